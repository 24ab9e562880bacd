// FXBase construction, set-up and parameter reading.
#include "framework/fx_base.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "assembly/program_variants.h"

FXBase::FXBase() = default;

// GL objects are gone by now (GL release runs before destruction); only
// memory is freed here.
FXBase::~FXBase() = default;

void FXBase::EnableHistory(int frames, float scale, float captureInterval) {
  memories_.EnableHistory(frames, scale, captureInterval);
}

void FXBase::EnablePre(float scale, double maxPixels, int fixedWidth, int fixedHeight) {
  memories_.EnablePre(scale, maxPixels, fixedWidth, fixedHeight);
}

void FXBase::EnableState(float scale, int iterationsPerFrame) {
  memories_.EnableState(scale, iterationsPerFrame);
}

void FXBase::AppendFrameworkParameters(int make3D, int keyingDefault) {
  using ffglqs::ParamOption;
  using ffglqs::ParamRange;
  motionOwned_ = FindParamIndex("Motion_Sens") < 0;
  if (motionOwned_) {
    AddParam(std::make_unique<ParamOption>("Motion_Mode", std::vector<std::string>{"No Motion", "Motion"}, 0));
    AddParam(std::make_unique<ParamRange>("Motion", 1.0f, 0.0f, 1.0f));
    AddParam(std::make_unique<ParamRange>("Motion_Sens", 0.6f, 0.0f, 1.0f));
    AddParam(std::make_unique<ParamRange>("Motion_Decay", 0.92f, 0.0f, 0.99f));
  }
  if (make3D != 0) AddParam(std::make_unique<ParamRange>("Studio_3D", 0.0f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Debris", 0.35f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Collide", 1.0f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Ground", 1.0f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamOption>(
      "Material",
      std::vector<std::string>{"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                               "Light", "Sparks", "Sand Dust", "Digital"},
      0));
  AddParam(std::make_unique<ParamRange>("Edge_Smooth", 0.8f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamRange>("Inertia", 1.0f, 0.0f, 2.0f));
  AddParam(std::make_unique<ParamOption>("Scope", std::vector<std::string>{"Full Frame", "Person"},
                                         keyingDefault == 2 ? 0 : 1));
  AddParam(std::make_unique<ParamOption>("Mask_Source", std::vector<std::string>{"Alpha (QorAlpha)", "Luma Key"},
                                         keyingDefault == 1 ? 1 : 0));
  AddParam(std::make_unique<ParamRange>("Luma_Key", 0.12f, 0.0f, 1.0f));
  AddParam(std::make_unique<ParamOption>("Render_Scale", std::vector<std::string>{"Auto", "Full", "75%", "50%"}, 0));
}

void FXBase::SetupFramework(const std::string& effectSource, int make3D, int defaultMaterialPreset,
                            int keyingDefault) {
  defaultMaterial_ = std::min(std::max(defaultMaterialPreset, 0), 9);
  AppendFrameworkParameters(make3D, keyingDefault);
  for (uint32_t i = 0; i < GetNumParams(); ++i) {
    std::string display = GetParamAt(i)->GetName();
    std::replace(display.begin(), display.end(), '_', ' ');
    SetParamDisplayName(i, display);
  }

  // The framework reads its parameters by name; the list is fixed from here
  // on, so the first match of each name is found once.
  slots_.motionMode = FindParamIndex("Motion_Mode");
  slots_.motion = FindParamIndex("Motion");
  slots_.motionSens = FindParamIndex("Motion_Sens");
  slots_.motionDecay = FindParamIndex("Motion_Decay");
  slots_.studio3D = FindParamIndex("Studio_3D");
  slots_.debris = FindParamIndex("Debris");
  slots_.collide = FindParamIndex("Collide");
  slots_.ground = FindParamIndex("Ground");
  slots_.material = FindParamIndex("Material");
  slots_.edgeSmooth = FindParamIndex("Edge_Smooth");
  slots_.inertia = FindParamIndex("Inertia");
  slots_.scope = FindParamIndex("Scope");
  slots_.maskSource = FindParamIndex("Mask_Source");
  slots_.lumaKey = FindParamIndex("Luma_Key");
  slots_.renderScale = FindParamIndex("Render_Scale");
  slots_.delay = FindParamIndex("Delay");
  slots_.volume3D = FindParamIndex("Volume_3D");

  effectSource_ = effectSource;
  switches_.motionReveal = motionOwned_;
  switches_.genericInertia = qor::assembly::GenericInertiaFor(effectSource);
  switches_.make3D = make3D != 0;
  switches_.brand = false;
  main_.Prepare(effectSource, switches_, slots_.volume3D >= 0, slots_.inertia >= 0);
  if (memories_.PreEnabled()) preText_ = qor::assembly::BuildPreProgramText(effectSource);
  if (memories_.StateEnabled()) stateText_ = qor::assembly::BuildStateProgramText(effectSource);
  SetFragmentShader(main_.Text());
}

float FXBase::ReadParam(int slot, float fallback) const {
  const ffglqs::Param* param = slot >= 0 ? GetParamAt(static_cast<uint32_t>(slot)) : nullptr;
  return param != nullptr ? param->GetValue() : fallback;
}

int FXBase::ReadOption(int slot, int fallback) const {
  const ffglqs::Param* param = slot >= 0 ? GetParamAt(static_cast<uint32_t>(slot)) : nullptr;
  return param != nullptr ? qor::frame::RoundHalfAway(param->GetValue()) : fallback;
}
