// HeadlessHost: the host side of the FFGL interface, one instance at a time,
// with the host framebuffer, the input texture and the contract checks.
#include "ffgl_host/host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qor::host {
namespace {

// A misbehaving plug-in could report any count; reading more than this many
// parameters or labels would only be reading garbage.
constexpr uint32_t kMaxParameters = 4096;
constexpr uint32_t kMaxOptionLabels = 4096;
// Plug-in texts are expected to be zero-terminated; never read further.
constexpr size_t kMaxTextLength = 4096;
// Hosts hand display-name and group requests a buffer of this size.
constexpr uint32_t kNameBufferSize = 64;

uint64_t Bits(FFMixed value) {
  uint64_t bits = 0;
  static_assert(sizeof(bits) == sizeof(value), "");
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

bool IsSuccess(FFMixed result) { return result.UIntValue == ffgl::kSuccess; }

// A pointer result, or null for the failure value.
const void* ResultPointer(FFMixed result) {
  if (Bits(result) == ffgl::kFailure) return nullptr;
  return result.PointerValue;
}

std::string Text(const void* pointer) {
  if (!pointer) return std::string();
  const char* text = static_cast<const char*>(pointer);
  const void* end = std::memchr(text, 0, kMaxTextLength);
  const size_t length =
      end ? static_cast<size_t>(static_cast<const char*>(end) - text) : kMaxTextLength;
  return std::string(text, length);
}

float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

uint32_t BitsFromFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

uint8_t ToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

uint16_t ToWord(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  return static_cast<uint16_t>(std::lround(v * 65535.0f));
}

GLint GetInt(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

std::string Hex(GLenum value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%04X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

bool IsInstantiateFailure(FFMixed result) {
  return result.PointerValue == nullptr || Bits(result) == ffgl::kFailure;
}

HeadlessHost::HeadlessHost(PluginModule& module) : module_(module) {}

HeadlessHost::~HeadlessHost() {
  if (instance_) DeInstantiate();
  DeleteFramebuffer();
  DeleteInput();
}

FFMixed HeadlessHost::CallInstance(uint32_t code, FFMixed input) {
  return module_.Call(code, input, instance_);
}

FFMixed HeadlessHost::CallGlobal(uint32_t code, FFMixed input) {
  return module_.Call(code, input, nullptr);
}

bool HeadlessHost::Fail(const std::string& why) {
  lastError_ = why;
  return false;
}

bool HeadlessHost::Initialise() {
  if (!IsSuccess(CallGlobal(ffgl::kInitialise, ffgl::MixedUInt(0)))) {
    return Fail("plug-in failed to initialise (code 34)");
  }
  return true;
}

bool HeadlessHost::Deinitialise() {
  if (!IsSuccess(CallGlobal(ffgl::kDeinitialise, ffgl::MixedUInt(0)))) {
    return Fail("plug-in failed to de-initialise (code 2)");
  }
  return true;
}

bool HeadlessHost::QueryIdentity(PluginIdentity* identity) {
  if (!identity) return Fail("no identity to fill");
  const auto* info = static_cast<const ffgl::PluginInfoStruct*>(
      ResultPointer(CallGlobal(ffgl::kGetInfo, ffgl::MixedUInt(0))));
  if (!info) return Fail("plug-in gave no information block (code 0)");
  PluginIdentity result;
  result.apiMajor = info->APIMajorVersion;
  result.apiMinor = info->APIMinorVersion;
  result.uniqueId.assign(info->PluginUniqueID, sizeof(info->PluginUniqueID));
  const char* nameEnd = static_cast<const char*>(
      std::memchr(info->PluginName, 0, sizeof(info->PluginName)));
  result.name.assign(info->PluginName, nameEnd ? static_cast<size_t>(nameEnd - info->PluginName)
                                               : sizeof(info->PluginName));
  result.pluginType = info->PluginType;
  const auto* extended = static_cast<const ffgl::PluginExtendedInfoStruct*>(
      ResultPointer(CallGlobal(ffgl::kGetExtendedInfo, ffgl::MixedUInt(0))));
  if (extended) {
    result.versionMajor = extended->PluginMajorVersion;
    result.versionMinor = extended->PluginMinorVersion;
    result.description = Text(extended->Description);
    result.about = Text(extended->About);
  }
  *identity = std::move(result);
  return true;
}

std::vector<ParameterInfo> HeadlessHost::QueryParameters() {
  std::vector<ParameterInfo> parameters;
  const uint32_t count = CallGlobal(ffgl::kGetNumParameters, ffgl::MixedUInt(0)).UIntValue;
  if (count == ffgl::kFailure || count > kMaxParameters) return parameters;
  parameters.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ParameterInfo p;
    p.index = i;
    p.name = Text(ResultPointer(CallGlobal(ffgl::kGetParameterName, ffgl::MixedUInt(i))));
    p.type = CallGlobal(ffgl::kGetParameterType, ffgl::MixedUInt(i)).UIntValue;

    const FFMixed def = CallGlobal(ffgl::kGetParameterDefault, ffgl::MixedUInt(i));
    if (p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile) {
      p.defaultText = Text(ResultPointer(def));
    } else {
      p.defaultValue = FloatFromBits(def.UIntValue);
    }

    // The plug-in writes at most maxToWrite bytes and no terminator, so the
    // buffer has one byte more that stays zero.
    char buffer[kNameBufferSize + 1] = {};
    ffgl::StringRequest request{i, buffer, kNameBufferSize};
    if (IsSuccess(CallInstance(ffgl::kGetParameterDisplayName, ffgl::MixedPointer(&request)))) {
      p.displayName = buffer;
    }
    char groupBuffer[kNameBufferSize + 1] = {};
    ffgl::StringRequest groupRequest{i, groupBuffer, kNameBufferSize};
    if (IsSuccess(CallGlobal(ffgl::kGetParameterGroup, ffgl::MixedPointer(&groupRequest)))) {
      p.group = groupBuffer;
    }

    ffgl::RangeRequest range{i, 0.0f, 0.0f};
    if (IsSuccess(CallGlobal(ffgl::kGetRange, ffgl::MixedPointer(&range)))) {
      p.hasRange = true;
      p.min = range.min;
      p.max = range.max;
    }

    const uint32_t labels = CallGlobal(ffgl::kGetNumElements, ffgl::MixedUInt(i)).UIntValue;
    if (labels != ffgl::kFailure && labels <= kMaxOptionLabels) {
      for (uint32_t e = 0; e < labels; ++e) {
        ffgl::ElementRequest element{i, e};
        p.optionLabels.push_back(
            Text(ResultPointer(CallGlobal(ffgl::kGetElementName, ffgl::MixedPointer(&element)))));
      }
    }
    parameters.push_back(std::move(p));
  }
  return parameters;
}

bool HeadlessHost::BuildNameIndex() {
  if (namesRead_) return true;
  const std::vector<ParameterInfo> parameters = QueryParameters();
  for (const ParameterInfo& p : parameters) {
    indexByName_.emplace(p.name, p.index);  // emplace keeps the first of equal names
    if (!p.displayName.empty()) indexByDisplayName_.emplace(p.displayName, p.index);
  }
  namesRead_ = !parameters.empty();
  return namesRead_;
}

int HeadlessHost::ParameterIndex(const std::string& name) {
  if (!BuildNameIndex()) return -1;
  auto found = indexByName_.find(name);
  if (found != indexByName_.end()) return static_cast<int>(found->second);
  found = indexByDisplayName_.find(name);
  if (found != indexByDisplayName_.end()) return static_cast<int>(found->second);
  return -1;
}

bool HeadlessHost::SetParameter(uint32_t index, float value) {
  ffgl::SetParameterStruct set{index, ffgl::MixedUInt(BitsFromFloat(value))};
  if (!IsSuccess(CallInstance(ffgl::kSetParameter, ffgl::MixedPointer(&set)))) {
    return Fail("plug-in refused parameter " + std::to_string(index) + " (code 8)");
  }
  return true;
}

bool HeadlessHost::SetParameter(const std::string& name, float value) {
  const int index = ParameterIndex(name);
  if (index < 0) return Fail("plug-in has no parameter named \"" + name + "\"");
  return SetParameter(static_cast<uint32_t>(index), value);
}

float HeadlessHost::GetParameter(uint32_t index) {
  return FloatFromBits(CallInstance(ffgl::kGetParameter, ffgl::MixedUInt(index)).UIntValue);
}

bool HeadlessHost::SetTime(double seconds) {
  if (!IsSuccess(CallInstance(ffgl::kSetTime, ffgl::MixedPointer(&seconds)))) {
    return Fail("plug-in refused the time (code 20)");
  }
  return true;
}

bool HeadlessHost::SetBeat(float bpm, float barPhase) {
  ffgl::BeatInfo beat{bpm, barPhase};
  if (!IsSuccess(CallInstance(ffgl::kSetBeatInfo, ffgl::MixedPointer(&beat)))) {
    return Fail("plug-in refused the beat information (code 38)");
  }
  return true;
}

bool HeadlessHost::SetHostInfo(const char* name, const char* version) {
  ffgl::HostInfo info{name, version};
  if (!IsSuccess(CallInstance(ffgl::kSetHostInfo, ffgl::MixedPointer(&info)))) {
    return Fail("plug-in refused the host information (code 39)");
  }
  return true;
}

ffgl::Viewport HeadlessHost::viewport() const {
  return ffgl::Viewport{0, 0, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)};
}

bool HeadlessHost::MakeFramebuffer(int width, int height, FramebufferFormat format) {
  const GLint maxTexture = GetInt(GL_MAX_TEXTURE_SIZE);
  GLint maxViewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
  if (width <= 0 || height <= 0 || width > maxTexture || height > maxTexture ||
      width > maxViewport[0] || height > maxViewport[1]) {
    return Fail("framebuffer size " + std::to_string(width) + "x" + std::to_string(height) +
                " is outside what the GL allows");
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  const bool isFloat = format == FramebufferFormat::RGBA32F;
  glActiveTexture(GL_TEXTURE0);
  glGenTextures(1, &fboTexture_);
  glBindTexture(GL_TEXTURE_2D, fboTexture_);
  glTexImage2D(GL_TEXTURE_2D, 0, isFloat ? GL_RGBA32F : GL_RGBA8, width, height, 0, GL_RGBA,
               isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  const GLenum allocation = glGetError();

  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fboTexture_, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (allocation != GL_NO_ERROR || status != GL_FRAMEBUFFER_COMPLETE) {
    DeleteFramebuffer();
    return Fail("cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
                " host framebuffer (GL error " + Hex(allocation) + ", status " + Hex(status) +
                ")");
  }
  width_ = width;
  height_ = height;
  format_ = format;
  // A host hands the plug-in a cleared target; transparent black is GL's
  // default clear colour, so no clear state changes.
  glViewport(0, 0, width, height);
  glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

void HeadlessHost::DeleteFramebuffer() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (fboTexture_) glDeleteTextures(1, &fboTexture_);
  fbo_ = 0;
  fboTexture_ = 0;
  width_ = 0;
  height_ = 0;
}

void HeadlessHost::DeleteInput() {
  if (inputTexture_) glDeleteTextures(1, &inputTexture_);
  inputTexture_ = 0;
  inputRecord_ = ffgl::TextureRecord{};
  hasInput_ = false;
}

void HeadlessHost::ClearInput() { DeleteInput(); }

void HeadlessHost::BindHostTarget(const char* call) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
  // Our own (or the calling test's) mistakes must not be charged to the
  // plug-in: drain errors, and hand over the default state even if someone
  // between two calls left a binding behind, saying so in the log.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!contractChecks_) return;
  const std::vector<std::string> dirty = CheckGLStateContract(fbo_, viewport());
  if (dirty.empty()) return;
  for (const std::string& violation : dirty) {
    violationLog_.push_back(std::string("before ") + call + ", not the plug-in's: " + violation);
  }
  ResetGLStateToDefault(fbo_, viewport());
}

void HeadlessHost::AfterGLCall(const char* call) {
  lastViolations_.clear();
  if (contractChecks_) lastViolations_ = CheckGLStateContract(fbo_, viewport());
  lastPendingError_ = glGetError();
  if (lastPendingError_ != GL_NO_ERROR) {
    lastViolations_.push_back("gl_error: " + Hex(lastPendingError_) + " left pending");
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  if (lastViolations_.empty()) return;
  std::string prefix = call;
  if (std::strcmp(call, "ProcessFrame") == 0) prefix += " #" + std::to_string(frameCount_);
  for (const std::string& violation : lastViolations_) {
    violationLog_.push_back(prefix + ": " + violation);
  }
  ResetGLStateToDefault(fbo_, viewport());
}

bool HeadlessHost::Instantiate(int width, int height, FramebufferFormat format) {
  if (instance_) return Fail("already instantiated");
  if (!MakeFramebuffer(width, height, format)) return false;
  BindHostTarget("Instantiate");
  ffgl::Viewport vp = viewport();
  const FFMixed result = CallGlobal(ffgl::kInstantiateGL, ffgl::MixedPointer(&vp));
  AfterGLCall("Instantiate");
  if (IsInstantiateFailure(result)) {
    DeleteFramebuffer();
    return Fail("plug-in refused to instantiate (code 18)");
  }
  instance_ = result.PointerValue;
  frameCount_ = 0;
  return true;
}

bool HeadlessHost::DeInstantiate() {
  if (!instance_) return Fail("no instance to de-instantiate");
  BindHostTarget("DeInstantiate");
  const FFMixed result = CallInstance(ffgl::kDeinstantiateGL, ffgl::MixedUInt(0));
  AfterGLCall("DeInstantiate");
  instance_ = nullptr;
  // The name index may hold display names answered by this instance.
  namesRead_ = false;
  indexByName_.clear();
  indexByDisplayName_.clear();
  DeleteFramebuffer();
  DeleteInput();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!IsSuccess(result)) return Fail("plug-in failed to de-instantiate (code 19)");
  return true;
}

bool HeadlessHost::Resize(int width, int height) {
  if (!instance_) return Fail("no instance to resize");
  const FramebufferFormat format = format_;
  GLuint oldFbo = fbo_, oldTexture = fboTexture_;
  const int oldWidth = width_, oldHeight = height_;
  fbo_ = fboTexture_ = 0;
  if (!MakeFramebuffer(width, height, format)) {
    // Keep the old target so the instance still has somewhere to draw.
    fbo_ = oldFbo;
    fboTexture_ = oldTexture;
    width_ = oldWidth;
    height_ = oldHeight;
    return false;
  }
  glDeleteFramebuffers(1, &oldFbo);
  glDeleteTextures(1, &oldTexture);
  BindHostTarget("Resize");
  ffgl::Viewport vp = viewport();
  const FFMixed result = CallInstance(ffgl::kResize, ffgl::MixedPointer(&vp));
  AfterGLCall("Resize");
  if (!IsSuccess(result)) return Fail("plug-in refused the resize (code 23)");
  return true;
}

bool HeadlessHost::UploadInput(const Image& image, int hardwareWidth, int hardwareHeight) {
  if (image.empty() ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return Fail("input picture is empty or its data does not match its size");
  }
  const int hw = hardwareWidth > 0 ? hardwareWidth : image.width;
  const int hh = hardwareHeight > 0 ? hardwareHeight : image.height;
  const GLint maxTexture = GetInt(GL_MAX_TEXTURE_SIZE);
  if (hw < image.width || hh < image.height || hw > maxTexture || hh > maxTexture) {
    return Fail("input hardware size " + std::to_string(hw) + "x" + std::to_string(hh) +
                " cannot hold a " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " picture");
  }

  const bool deep = image.depth > 8;
  if (deep) {
    uploadWords_.resize(image.rgba.size());
    for (size_t i = 0; i < image.rgba.size(); ++i) uploadWords_[i] = ToWord(image.rgba[i]);
  } else {
    uploadBytes_.resize(image.rgba.size());
    for (size_t i = 0; i < image.rgba.size(); ++i) uploadBytes_[i] = ToByte(image.rgba[i]);
  }

  const bool remake = !inputTexture_ || deep != inputDeep_ ||
                      inputRecord_.Width != static_cast<uint32_t>(image.width) ||
                      inputRecord_.Height != static_cast<uint32_t>(image.height) ||
                      inputRecord_.HardwareWidth != static_cast<uint32_t>(hw) ||
                      inputRecord_.HardwareHeight != static_cast<uint32_t>(hh);
  while (glGetError() != GL_NO_ERROR) {
  }
  glActiveTexture(GL_TEXTURE0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  if (remake) {
    DeleteInput();
    glGenTextures(1, &inputTexture_);
    glBindTexture(GL_TEXTURE_2D, inputTexture_);
    // The unused part of a bigger texture must be transparent, not garbage.
    const std::vector<uint16_t> clear(static_cast<size_t>(hw) * hh * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, deep ? GL_RGBA16 : GL_RGBA8, hw, hh, 0, GL_RGBA,
                 GL_UNSIGNED_SHORT, clear.data());
    inputDeep_ = deep;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glBindTexture(GL_TEXTURE_2D, inputTexture_);
  }
  // RGBA rows are whole multiples of 4 bytes, so the default alignment fits.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA,
                  deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE,
                  deep ? static_cast<const void*>(uploadWords_.data()) : uploadBytes_.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    DeleteInput();
    return Fail("input upload failed with GL error " + Hex(error));
  }
  inputRecord_ = ffgl::TextureRecord{static_cast<uint32_t>(image.width),
                                     static_cast<uint32_t>(image.height),
                                     static_cast<uint32_t>(hw), static_cast<uint32_t>(hh),
                                     inputTexture_};
  hasInput_ = true;
  return true;
}

FFMixed HeadlessHost::ProcessFrameRaw(ffgl::ProcessOpenGLStruct* frame) {
  BindHostTarget("ProcessFrame");
  const FFMixed result = CallInstance(ffgl::kProcessOpenGL, ffgl::MixedPointer(frame));
  ++frameCount_;
  AfterGLCall("ProcessFrame");
  return result;
}

bool HeadlessHost::ProcessFrame() {
  if (!instance_) return Fail("no instance to process a frame");
  // The plug-in gets copies, so whatever it does to them cannot change what
  // the host sends next frame.
  ffgl::TextureRecord record = inputRecord_;
  ffgl::TextureRecord* records[1] = {&record};
  ffgl::ProcessOpenGLStruct frame{hasInput_ ? 1u : 0u, hasInput_ ? records : nullptr, fbo_};
  if (!IsSuccess(ProcessFrameRaw(&frame))) return Fail("plug-in failed the frame (code 17)");
  return true;
}

Image HeadlessHost::ReadBack() {
  if (!fbo_) {
    Fail("no host framebuffer to read");
    return Image();
  }
  Image image(width_, height_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, image.rgba.data());
  return image;
}

}  // namespace qor::host
