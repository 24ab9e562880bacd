// The dispatcher behind plugMain: function codes in, kit results out.
// Process-wide state (prototype, live instances) is touched
// only from the host's GL thread, so it is not locked.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kit/gl_loader.h"
#include "kit/registration.h"

namespace ffglkit {
namespace {

CFFGLPlugin* gPrototype = nullptr;

std::vector<CFFGLPlugin*>& LiveInstances() {
  static std::vector<CFFGLPlugin*> instances;
  return instances;
}

FFMixed Fail() { return ffgl::MixedUInt(ffgl::kFailure); }
FFMixed Ok() { return ffgl::MixedUInt(ffgl::kSuccess); }
FFMixed UInt(uint32_t v) { return ffgl::MixedUInt(v); }
FFMixed Pointer(const void* p) { return ffgl::MixedPointer(p); }
FFMixed FloatBits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof(bits));
  return ffgl::MixedUInt(bits);
}

CFFGLPlugin* MakeInstance() {
  if (gPluginRegistration == nullptr || gPluginRegistration->factory == nullptr) return nullptr;
  CFFGLPlugin* instance = nullptr;
  if (gPluginRegistration->factory(&instance) != ffgl::kSuccess) return nullptr;
  return instance;
}

CFFGLPlugin* EnsurePrototype() {
  if (gPrototype == nullptr) gPrototype = MakeInstance();
  return gPrototype;
}

// A handle the host gives back must be one we handed out and still alive.
CFFGLPlugin* LiveInstance(void* handle) {
  if (handle == nullptr) return nullptr;
  auto& live = LiveInstances();
  for (CFFGLPlugin* instance : live) {
    if (instance == handle) return instance;
  }
  return nullptr;
}

const ffglqs::Param* PrototypeParam(uint32_t index) {
  CFFGLPlugin* prototype = EnsurePrototype();
  return prototype != nullptr ? prototype->GetParamAt(index) : nullptr;
}

// Copies text into a host buffer: at most maxToWrite bytes, no terminator.
bool WriteHostString(const ffgl::StringRequest* request, const std::string& text) {
  if (request == nullptr) return false;
  if (request->maxToWrite == 0 || text.empty()) return true;
  if (request->address == nullptr) return false;
  const size_t count = std::min<size_t>(text.size(), request->maxToWrite);
  std::memcpy(request->address, text.data(), count);
  return true;
}

FFMixed Instantiate(const ffgl::Viewport* viewport) {
  if (gPluginRegistration == nullptr || viewport == nullptr) return Fail();
  CFFGLPlugin* prototype = EnsurePrototype();
  if (prototype == nullptr) return Fail();
  CFFGLPlugin* instance = MakeInstance();
  if (instance == nullptr) return Fail();
  for (uint32_t i = 0; i < prototype->GetNumParams(); ++i) {
    if (instance->SetFloatParameter(i, prototype->GetParamAt(i)->GetDefault()) != ffgl::kSuccess) {
      delete instance;
      return Fail();
    }
  }
  if (!ffglex::LoadGLEntryPointsOnce()) {
    delete instance;
    return Fail();
  }
  FFResult initialised = ffgl::kFailure;
  try {
    initialised = instance->InitGL(viewport);
  } catch (...) {
    initialised = ffgl::kFailure;
  }
  if (initialised != ffgl::kSuccess) {
    instance->DeInitGL();
    delete instance;
    return Fail();
  }
  LiveInstances().push_back(instance);
  return Pointer(instance);
}

FFMixed DeInstantiate(CFFGLPlugin* instance) {
  auto& live = LiveInstances();
  live.erase(std::remove(live.begin(), live.end(), instance), live.end());
  instance->DeInitGL();
  delete instance;
  return Ok();
}

FFMixed Capability(uint32_t capability) {
  switch (capability) {
    case ffgl::kCapSetTime: return UInt(ffgl::kTrue);
    case ffgl::kCapMinInputFrames: return UInt(1);
    case ffgl::kCapMaxInputFrames: return UInt(1);
    default: return UInt(ffgl::kFalse);
  }
}

// Codes that need a live instance.
FFMixed InstanceCall(uint32_t code, FFMixed input, CFFGLPlugin* instance) {
  switch (code) {
    case ffgl::kGetParameterDisplay: return Pointer(instance->GetParameterDisplay(input.UIntValue));
    case ffgl::kSetParameter: {
      const auto* set = static_cast<const ffgl::SetParameterStruct*>(input.PointerValue);
      if (set == nullptr) return Fail();
      float value = 0.0f;
      std::memcpy(&value, &set->NewParameterValue.UIntValue, sizeof(value));
      return UInt(instance->SetFloatParameter(set->ParameterNumber, value));
    }
    case ffgl::kGetParameter: return FloatBits(instance->GetFloatParameter(input.UIntValue));
    case ffgl::kGetInputStatus:
      return input.UIntValue < instance->GetMaxInputs() ? UInt(1) : Fail();
    case ffgl::kProcessOpenGL:
      return UInt(instance->ProcessOpenGL(static_cast<const ffgl::ProcessOpenGLStruct*>(input.PointerValue)));
    case ffgl::kDeinstantiateGL: return DeInstantiate(instance);
    case ffgl::kSetTime: {
      const auto* seconds = static_cast<const double*>(input.PointerValue);
      if (seconds == nullptr || !std::isfinite(*seconds)) return Fail();
      instance->SetTime(*seconds);
      return Ok();
    }
    case ffgl::kConnect:
    case ffgl::kDisconnect:
    case ffgl::kSetHostInfo:
    case ffgl::kSetSampleRate: return Ok();
    case ffgl::kResize: {
      const auto* viewport = static_cast<const ffgl::Viewport*>(input.PointerValue);
      if (viewport == nullptr) return Fail();
      instance->Resize(*viewport);
      return Ok();
    }
    case ffgl::kSetBeatInfo: {
      const auto* beat = static_cast<const ffgl::BeatInfo*>(input.PointerValue);
      if (beat == nullptr || !std::isfinite(beat->bpm) || !std::isfinite(beat->barPhase)) return Fail();
      instance->SetBeatInfo(beat->bpm, beat->barPhase);
      return Ok();
    }
    case ffgl::kGetParameterEvents: {
      auto* events = static_cast<ffgl::ParameterEvents*>(input.PointerValue);
      if (events == nullptr) return Fail();
      events->numEvents = 0;
      return Ok();
    }
    case ffgl::kEnablePluginCap:
      // Only set-time can be switched on; top-left orientation is refused.
      return input.UIntValue == ffgl::kCapSetTime ? Ok() : Fail();
    default: return Fail();
  }
}

bool IsInstanceCode(uint32_t code) {
  switch (code) {
    case ffgl::kGetParameterDisplay:
    case ffgl::kSetParameter:
    case ffgl::kGetParameter:
    case ffgl::kGetInputStatus:
    case ffgl::kProcessOpenGL:
    case ffgl::kDeinstantiateGL:
    case ffgl::kSetTime:
    case ffgl::kConnect:
    case ffgl::kDisconnect:
    case ffgl::kResize:
    case ffgl::kSetBeatInfo:
    case ffgl::kSetHostInfo:
    case ffgl::kSetSampleRate:
    case ffgl::kGetParameterEvents:
    case ffgl::kEnablePluginCap: return true;
    default: return false;
  }
}

FFMixed DispatchUnguarded(uint32_t code, FFMixed input, void* handle) {
  if (IsInstanceCode(code)) {
    CFFGLPlugin* instance = LiveInstance(handle);
    if (instance == nullptr) return Fail();
    return InstanceCall(code, input, instance);
  }
  const PluginRegistration* reg = gPluginRegistration;
  switch (code) {
    case ffgl::kGetInfo: return reg != nullptr ? Pointer(&reg->info) : Pointer(nullptr);
    case ffgl::kGetExtendedInfo: return reg != nullptr ? Pointer(&reg->extendedInfo) : Pointer(nullptr);
    case ffgl::kInitialise: return EnsurePrototype() != nullptr ? Ok() : Fail();
    case ffgl::kDeinitialise:
      delete gPrototype;
      gPrototype = nullptr;
      return Ok();
    case ffgl::kGetPluginCaps: return Capability(input.UIntValue);
    case ffgl::kGetNumParameters: {
      CFFGLPlugin* prototype = EnsurePrototype();
      return prototype != nullptr ? UInt(prototype->GetNumParams()) : Fail();
    }
    case ffgl::kGetParameterName: {
      const ffglqs::Param* param = PrototypeParam(input.UIntValue);
      return Pointer(param != nullptr ? param->GetName().c_str() : nullptr);
    }
    case ffgl::kGetParameterDefault: {
      const ffglqs::Param* param = PrototypeParam(input.UIntValue);
      return param != nullptr ? FloatBits(param->GetDefault()) : Fail();
    }
    case ffgl::kGetParameterType: {
      const ffglqs::Param* param = PrototypeParam(input.UIntValue);
      return param != nullptr ? UInt(param->GetType()) : Fail();
    }
    case ffgl::kGetNumElements: {
      const ffglqs::Param* param = PrototypeParam(input.UIntValue);
      return UInt(param != nullptr ? static_cast<uint32_t>(param->GetLabels().size()) : 0);
    }
    case ffgl::kGetElementName:
    case ffgl::kGetElementValue: {
      const auto* request = static_cast<const ffgl::ElementRequest*>(input.PointerValue);
      const ffglqs::Param* param = request != nullptr ? PrototypeParam(request->ParameterNumber) : nullptr;
      const bool valid = param != nullptr && request->ElementNumber < param->GetLabels().size();
      if (code == ffgl::kGetElementName) {
        return Pointer(valid ? param->GetLabels()[request->ElementNumber].c_str() : nullptr);
      }
      return valid ? FloatBits(static_cast<float>(request->ElementNumber)) : Fail();
    }
    case ffgl::kGetRange: {
      auto* range = static_cast<ffgl::RangeRequest*>(input.PointerValue);
      const ffglqs::Param* param = range != nullptr ? PrototypeParam(range->parameterNumber) : nullptr;
      if (param == nullptr) return Fail();
      range->min = param->GetMin();
      range->max = param->GetMax();
      return Ok();
    }
    case ffgl::kGetParameterUsage:
    case ffgl::kGetNumSeparators: return PrototypeParam(input.UIntValue) != nullptr ? UInt(0) : Fail();
    case ffgl::kGetParameterVisibility: return PrototypeParam(input.UIntValue) != nullptr ? UInt(1) : Fail();
    case ffgl::kGetPluginShortName: return Pointer(nullptr);
    case ffgl::kInstantiateGL: return Instantiate(static_cast<const ffgl::Viewport*>(input.PointerValue));
    case ffgl::kGetParameterGroup: {
      const auto* request = static_cast<const ffgl::StringRequest*>(input.PointerValue);
      if (request == nullptr || PrototypeParam(request->parameterNumber) == nullptr) return Fail();
      return WriteHostString(request, std::string()) ? Ok() : Fail();
    }
    case ffgl::kGetParameterDisplayName: {
      const auto* request = static_cast<const ffgl::StringRequest*>(input.PointerValue);
      if (request == nullptr) return Fail();
      // Hosts ask with an instance handle; without one the prototype answers.
      const CFFGLPlugin* owner = handle != nullptr ? LiveInstance(handle) : EnsurePrototype();
      if (owner == nullptr) return Fail();
      const ffglqs::Param* param = owner->GetParamAt(request->parameterNumber);
      if (param == nullptr) return Fail();
      return WriteHostString(request, param->GetDisplayName()) ? Ok() : Fail();
    }
    default: return Fail();  // the retired CPU codes and anything unknown
  }
}

}  // namespace

FFMixed Dispatch(uint32_t functionCode, FFMixed input, void* instance) {
  try {
    return DispatchUnguarded(functionCode, input, instance);
  } catch (...) {
    return Fail();
  }
}

const CFFGLPlugin* CurrentPrototype() { return gPrototype; }

}  // namespace ffglkit
