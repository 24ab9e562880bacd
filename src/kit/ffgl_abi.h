// Wire-level declarations of the FFGL 2.x plug-in interface: function codes,
// result values and the structures a host passes through plugMain.
// Shared by the plug-in's dispatcher and the headless host, so both sides
// agree on one layout (checked by static_asserts below).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define FFGL_CALL __stdcall
#else
#define FFGL_CALL
#endif

union FFMixed {
  uint32_t UIntValue;
  void* PointerValue;
};
static_assert(sizeof(FFMixed) == 8, "FFMixed must be 8 bytes on a 64-bit host");

namespace ffgl {

// Results.
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFailure = 0xFFFFFFFFu;
constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;

// Function codes a host sends.
enum FunctionCode : uint32_t {
  kGetInfo = 0,
  kDeinitialise = 2,
  kGetNumParameters = 4,
  kGetParameterName = 5,
  kGetParameterDefault = 6,
  kGetParameterDisplay = 7,
  kSetParameter = 8,
  kGetParameter = 9,
  kGetPluginCaps = 10,
  kGetExtendedInfo = 13,
  kGetParameterType = 15,
  kGetInputStatus = 16,
  kProcessOpenGL = 17,
  kInstantiateGL = 18,
  kDeinstantiateGL = 19,
  kSetTime = 20,
  kConnect = 21,
  kDisconnect = 22,
  kResize = 23,
  kGetNumElements = 31,
  kGetParameterUsage = 32,
  kGetPluginShortName = 33,
  kInitialise = 34,
  kGetElementName = 35,
  kGetElementValue = 36,
  kSetBeatInfo = 38,
  kSetHostInfo = 39,
  kSetSampleRate = 40,
  kGetRange = 41,
  kGetThumbnail = 42,
  kGetParameterVisibility = 45,
  kGetParameterEvents = 46,
  kGetNumSeparators = 47,
  kEnablePluginCap = 49,
  kGetParameterGroup = 50,
  kGetParameterDisplayName = 51,
};

// Capabilities (code 10 and 49).
enum Capability : uint32_t {
  kCapSetTime = 5,
  kCapMinInputFrames = 10,
  kCapMaxInputFrames = 11,
  kCapTopLeftTextureOrientation = 16,
};

// Parameter types (code 15).
enum ParamType : uint32_t {
  kTypeBoolean = 0,
  kTypeEvent = 1,
  kTypeStandard = 10,
  kTypeOption = 11,
  kTypeInteger = 13,
  kTypeFile = 14,
  kTypeText = 100,
};

constexpr uint32_t kPluginTypeEffect = 0;

struct PluginInfoStruct {
  uint32_t APIMajorVersion;
  uint32_t APIMinorVersion;
  char PluginUniqueID[4];
  char PluginName[16];
  uint32_t PluginType;
};
static_assert(sizeof(PluginInfoStruct) == 32, "information block is 32 bytes");

struct PluginExtendedInfoStruct {
  uint32_t PluginMajorVersion;
  uint32_t PluginMinorVersion;
  const char* Description;
  const char* About;
  uint32_t FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};
static_assert(sizeof(PluginExtendedInfoStruct) == 40, "extended block is 40 bytes");
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32, "");

struct Viewport {
  uint32_t x, y, width, height;
};

struct TextureRecord {
  uint32_t Width;
  uint32_t Height;
  uint32_t HardwareWidth;
  uint32_t HardwareHeight;
  uint32_t Handle;
};

struct ProcessOpenGLStruct {
  uint32_t numInputTextures;
  TextureRecord** inputTextures;
  uint32_t HostFBO;
};
static_assert(offsetof(ProcessOpenGLStruct, HostFBO) == 16, "");

struct SetParameterStruct {
  uint32_t ParameterNumber;
  FFMixed NewParameterValue;
};
static_assert(sizeof(SetParameterStruct) == 16, "set-parameter record is 16 bytes");
static_assert(offsetof(SetParameterStruct, NewParameterValue) == 8, "");

struct ElementRequest {
  uint32_t ParameterNumber;
  uint32_t ElementNumber;
};

struct BeatInfo {
  float bpm;
  float barPhase;
};

struct HostInfo {
  const char* name;
  const char* version;
};

struct RangeRequest {
  uint32_t parameterNumber;
  float min;
  float max;
};

struct ThumbnailRequest {
  uint32_t width;
  uint32_t height;
  void* rgba;
};

struct ParameterEvents {
  uint32_t numEvents;
  void* events;
};

struct StringRequest {
  uint32_t parameterNumber;
  char* address;
  uint32_t maxToWrite;
};
static_assert(sizeof(StringRequest) == 24, "string request is 24 bytes");
static_assert(offsetof(StringRequest, address) == 8, "");
static_assert(offsetof(StringRequest, maxToWrite) == 16, "");

inline FFMixed MixedUInt(uint32_t v) {
  FFMixed m;
  m.PointerValue = nullptr;  // clear all 8 bytes
  m.UIntValue = v;
  return m;
}
inline FFMixed MixedPointer(const void* p) {
  FFMixed m;
  m.PointerValue = const_cast<void*>(p);
  return m;
}

}  // namespace ffgl

extern "C" {
typedef FFMixed(FFGL_CALL* PlugMainFn)(uint32_t functionCode, FFMixed input, void* instance);
typedef void (*HostLogFn)(const char*);
typedef void(FFGL_CALL* SetLogCallbackFn)(HostLogFn log);
}
