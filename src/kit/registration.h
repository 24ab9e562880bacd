// The plug-in's one registration with the kit: its information blocks and
// the factory that makes instances. The plug-in defines gPluginRegistration.
#pragma once

#include "kit/ffgl_abi.h"
#include "kit/plugin.h"

namespace ffglkit {

using FactoryFn = FFResult (*)(CFFGLPlugin** instance);

struct PluginRegistration {
  ffgl::PluginInfoStruct info;
  ffgl::PluginExtendedInfoStruct extendedInfo;
  FactoryFn factory;
};

// Plain data, set before any code runs; never null in a built module.
extern const PluginRegistration* const gPluginRegistration;

// The dispatcher behind plugMain: answers every function code of the host
// interface. Never throws.
FFMixed Dispatch(uint32_t functionCode, FFMixed input, void* instance);

// For tests: the prototype currently alive, if any.
const CFFGLPlugin* CurrentPrototype();

}  // namespace ffglkit
