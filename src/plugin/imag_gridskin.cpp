// The grid-skin effect: its parameters and its shader source.
#include "plugin/imag_gridskin.h"

#include <memory>

#include "shader_sources.h"

IMAG_GridSkin::IMAG_GridSkin() {
  using ffglqs::ParamRange;
  AddParam(std::make_unique<ParamRange>("Grid", 32.0f, 8.0f, 120.0f));
  AddParam(std::make_unique<ParamRange>("Line", 0.5f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Wrap", 0.7f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Rainbow", 0.7f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Glitter", 0.5f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Collage", 0.5f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Background", 0.0f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Volume_3D", 0.0f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Mix", 1.0f, 0.0f, 1.0f));
  // No Studio 3D; debris Auto means the Light preset; keyed by alpha.
  SetupFramework(qor::shaders::kGridSkin, 0, 6, 0);
}

IMAG_GridSkin::~IMAG_GridSkin() = default;
