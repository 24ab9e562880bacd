// The plug-in's identity and factory, registered with the kit as plain data.
#include <new>

#include "kit/registration.h"
#include "plugin/imag_gridskin.h"

namespace {

FFResult CreateGridSkin(CFFGLPlugin** instance) {
  if (instance == nullptr) return ffgl::kFailure;
  *instance = new (std::nothrow) IMAG_GridSkin();
  return *instance != nullptr ? ffgl::kSuccess : ffgl::kFailure;
}

const ffglkit::PluginRegistration kRegistration = {
    {2, 1, {'Z', 'Q', '2', '7'}, "Qor GridSkin", ffgl::kPluginTypeEffect},
    {1, 0, "", "", 0, nullptr},
    &CreateGridSkin,
};

}  // namespace

namespace ffglkit {
const PluginRegistration* const gPluginRegistration = &kRegistration;
}
