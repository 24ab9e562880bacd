// libFuzzer target: plugMain driven through arbitrary sequences of host calls
// on a live headless GL context. The fuzzer plays a host that keeps only its
// real obligations (pointers valid for what they point at, or null; texture
// records whose sizes match the textures it made; instance handles it was
// given, or null, or ones it was given before) and otherwise sends anything:
// any function code, index, float bit pattern, viewport, time or tempo, to
// up to three instances on two GL contexts.
//
// After every call it holds the plug-in to the GL state contract (host
// framebuffer and viewport put back, nothing bound, no error left pending);
// after every frame, to finite pixels in what it wrote; at the end of every
// input, when every instance is gone, to the GL object census taken before
// the first input. Any breach aborts, so libFuzzer keeps the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <GL/glew.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ffgl_host/gl_context.h"
#include "ffgl_host/gl_state_check.h"
#include "kit/ffgl_abi.h"
#include "render/demo_performer.h"

// The module's entry point, linked in from the plug-in's exports.
extern "C" FFMixed plugMain(uint32_t functionCode, FFMixed input, void* instance);

namespace {

using qor::host::CheckGLStateContract;
using qor::host::CountGLObjects;
using qor::host::GLObjectCensus;

// Per input: enough calls to reach deep sequences, few enough frames and
// instantiations that one input runs in a second or so on llvmpipe.
constexpr int kMaxCalls = 96;
constexpr int kMaxFrames = 40;
constexpr int kMaxInstantiations = 4;
constexpr int kSlots = 3;

// A framebuffer of the host's: what a slot draws into.
struct HostTarget {
  int width;
  int height;
  bool isFloat;  // RGBA32F targets show NaN and infinity; RGBA8 ones clamp
  GLuint fbo = 0;
  GLuint texture = 0;
};

// An input texture of the host's. Records sent with frames always carry
// these sizes: width x height of picture inside hardware size.
struct HostInput {
  int width;
  int height;
  int hardwareWidth;
  int hardwareHeight;
  int kind;  // 0: the performer, 1: extreme but finite floats, 2: NaN and infinity
  GLuint texture = 0;
};

// One GL context of the host's with its framebuffers and input textures.
// The host has two, as one with two outputs may: slots 0 and 1 live on the
// first, slot 2 on the second, and every call for a slot is made with its
// context current. Nothing is shared between the two.
struct Side {
  std::unique_ptr<qor::host::HeadlessGLContext> context;
  std::vector<HostTarget> targets;
  std::vector<HostInput> inputs;
  GLObjectCensus baseline;
};
constexpr int kSides = 2;
Side* gSides = nullptr;
int gCurrentSide = 0;
// QOR_FUZZ_TRACE set: every call is printed, for reading a finding.
bool gTrace = false;

void MakeSideCurrent(int side) {
  if (side == gCurrentSide) return;
  if (!gSides[side].context->MakeCurrent()) {
    std::fprintf(stderr, "qor_fuzz: cannot make context %d current\n", side);
    std::abort();
  }
  gCurrentSide = side;
}

struct Slot {
  void* handle = nullptr;
  int side = 0;
  int target = 0;
  double time = 0.0;
};

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "\n==qor_fuzz== FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void FatalSetup(const std::string& what) {
  std::fprintf(stderr, "qor_fuzz: set-up failed: %s\n", what.c_str());
  std::exit(2);
}

uint64_t Bits(FFMixed value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

FFMixed UInt(uint32_t v) { return ffgl::MixedUInt(v); }
FFMixed Pointer(const void* p) { return ffgl::MixedPointer(p); }

// Reads a text the plug-in handed back, as a host shows it; the address
// sanitizer catches a pointer into nothing or text without its terminator.
void ReadText(FFMixed result) {
  if (Bits(result) == ffgl::kFailure || result.PointerValue == nullptr) return;
  volatile size_t length = std::strlen(static_cast<const char*>(result.PointerValue));
  (void)length;
}

void MakeTarget(HostTarget& t) {
  glGenTextures(1, &t.texture);
  glBindTexture(GL_TEXTURE_2D, t.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, t.isFloat ? GL_RGBA32F : GL_RGBA8, t.width, t.height, 0, GL_RGBA,
               t.isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &t.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    FatalSetup("host framebuffer incomplete");
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void MakeInput(HostInput& in) {
  std::vector<float> pixels(static_cast<size_t>(in.hardwareWidth) * in.hardwareHeight * 4, 0.0f);
  const qor::host::Image performer = qor::host::RenderDemoPerformer(0.7, in.width, in.height);
  const float extremes[] = {1e30f, -1e30f, 1e-40f, 0.0f, 65504.0f, -3.0f, 1.0f, 2.5f};
  const float poison[] = {NAN, INFINITY, -INFINITY, 0.5f};
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float* p = &pixels[(static_cast<size_t>(y) * in.hardwareWidth + x) * 4];
      for (int c = 0; c < 4; ++c) {
        const size_t i = static_cast<size_t>(x + y * 7 + c);
        if (in.kind == 0) p[c] = performer.rgba[(static_cast<size_t>(y) * in.width + x) * 4 + c];
        if (in.kind == 1) p[c] = extremes[i % 8];
        if (in.kind == 2) p[c] = poison[i % 4];
      }
    }
  }
  glGenTextures(1, &in.texture);
  glBindTexture(GL_TEXTURE_2D, in.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, in.kind == 0 ? GL_RGBA8 : GL_RGBA32F, in.hardwareWidth,
               in.hardwareHeight, 0, GL_RGBA, GL_FLOAT, pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Values a host may send where a float goes: the edges of float, the
// values options turn on, and halves that round either way.
constexpr float kSpecialFloats[] = {
    0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1.5f, 2.5f, -0.5f, 0.49999997f, 11.0f, 11.5f, 12.0f, 3.0f,
    0.001f, 0.99f, 2.0f, 1e-45f, 1e-38f, 3.4028235e38f, -3.4028235e38f, 1e30f, -1e30f, 2147483648.0f,
    -2147483904.0f, 4294967296.0f, 16777217.0f, NAN, INFINITY, -INFINITY, 65504.0f, 1e6f, 0.35f};

float ConsumeFloat(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.PickValueInArray(kSpecialFloats);
  const uint32_t bits = in.ConsumeIntegral<uint32_t>();
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

double ConsumeTime(FuzzedDataProvider& in, double current) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return current + 1.0 / 60.0;
    case 1: return current + in.ConsumeIntegralInRange<int>(-100, 400) / 30.0;
    case 2: {
      constexpr double kTimes[] = {0.0, -1.0, 4096.0, 5000.5, 1e12, -1e12, 1e300, 4095.999,
                                   NAN, INFINITY, -INFINITY, 2.0e9};
      return in.PickValueInArray(kTimes);
    }
    default: {
      const uint64_t bits = in.ConsumeIntegral<uint64_t>();
      double value;
      std::memcpy(&value, &bits, sizeof(value));
      return value;
    }
  }
}

// A parameter index: mostly the real ones, sometimes just past them or
// anywhere at all.
uint32_t ConsumeIndex(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return in.ConsumeIntegral<uint32_t>();
    case 1: return in.ConsumeIntegralInRange<uint32_t>(23, 40);
    default: return in.ConsumeIntegralInRange<uint32_t>(0, 22);
  }
}

uint32_t ConsumeExtent(FuzzedDataProvider& in) {
  constexpr uint32_t kExtents[] = {0u, 1u, 2u, 15u, 16u, 17u, 1000u, 16384u, 16385u, 100000u,
                                   0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) return in.PickValueInArray(kExtents);
  return in.ConsumeIntegralInRange<uint32_t>(1, 200);
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in) { slots_[kSlots - 1].side = 1; }

  void Run() {
    for (int call = 0; call < kMaxCalls && in_.remaining_bytes() > 0; ++call) Step();
    // The host closes every slot it opened; then nothing of the plug-in's
    // may remain on the context.
    for (int s = 0; s < kSlots; ++s) {
      if (slots_[s].handle) DeInstantiate(s, slots_[s].handle);
    }
    for (int side = 0; side < kSides; ++side) {
      MakeSideCurrent(side);
      const GLObjectCensus now = CountGLObjects();
      if (now != gSides[side].baseline) {
        Finding("GL objects left on context " + std::to_string(side) +
                " after every instance was de-instantiated: " + now.ToString() + " against " +
                gSides[side].baseline.ToString() + " before");
      }
    }
  }

 private:
  Side& SideOf(int slot) const { return gSides[slots_[slot].side]; }
  const HostTarget& TargetOf(int slot) const { return SideOf(slot).targets[slots_[slot].target]; }
  int TargetCount(int slot) const { return static_cast<int>(SideOf(slot).targets.size()); }

  bool IsLive(void* handle) const {
    for (const Slot& slot : slots_) {
      if (slot.handle == handle) return true;
    }
    return false;
  }

  // The handle a call goes out with: the slot's own, or a null or stale one.
  void* ConsumeHandle(int slot) {
    switch (in_.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: return nullptr;
      case 1: {
        // One it was given before, unless the plug-in has since handed the
        // same address to another instance, which lives in another slot and
        // perhaps on the other context.
        if (stale_.empty()) return nullptr;
        void* stale = stale_[in_.ConsumeIntegralInRange<size_t>(0, stale_.size() - 1)];
        return IsLive(stale) ? nullptr : stale;
      }
      default: return slots_[slot].handle;
    }
  }

  // Binds the slot's framebuffer and a viewport on it, as the host does
  // before any call, and clears errors that are the host's own.
  void BindHost(int slot) {
    MakeSideCurrent(slots_[slot].side);
    const HostTarget& t = TargetOf(slot);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    viewport_ = ffgl::Viewport{0, 0, static_cast<uint32_t>(t.width), static_cast<uint32_t>(t.height)};
    fbo_ = t.fbo;
    glViewport(0, 0, t.width, t.height);
    while (glGetError() != GL_NO_ERROR) {
    }
  }

  void SetGLViewport(int x, int y, int w, int h) {
    viewport_ = ffgl::Viewport{static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                               static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    glViewport(x, y, w, h);
  }

  FFMixed Call(uint32_t code, FFMixed input, void* handle) {
    if (gTrace) {
      std::fprintf(stderr, "qor_fuzz: context %d, target %ux%u at %u,%u, code %u, input %#llx, handle %p\n",
                   gCurrentSide, viewport_.width, viewport_.height, viewport_.x, viewport_.y, code,
                   static_cast<unsigned long long>(Bits(input)), handle);
      if (code == ffgl::kInstantiateGL || code == ffgl::kResize) {
        if (const auto* v = static_cast<const ffgl::Viewport*>(input.PointerValue)) {
          std::fprintf(stderr, "qor_fuzz:   declared viewport %u,%u %ux%u\n", v->x, v->y, v->width, v->height);
        }
      }
      if (code == ffgl::kSetParameter && input.PointerValue) {
        const auto* set = static_cast<const ffgl::SetParameterStruct*>(input.PointerValue);
        float value;
        std::memcpy(&value, &set->NewParameterValue.UIntValue, sizeof(value));
        std::fprintf(stderr, "qor_fuzz:   parameter %u = %g\n", set->ParameterNumber, static_cast<double>(value));
      }
    }
    const FFMixed result = plugMain(code, input, handle);
    const std::vector<std::string> violations = CheckGLStateContract(fbo_, viewport_);
    if (!violations.empty()) {
      Finding("code " + std::to_string(code) + " broke the GL state contract: " + violations[0]);
    }
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
      Finding("code " + std::to_string(code) + " left GL error " + std::to_string(error) + " pending");
    }
    return result;
  }

  void ExpectFinitePixels(int slot, const char* what) {
    const HostTarget& t = TargetOf(slot);
    if (!t.isFloat) return;
    pixels_.resize(static_cast<size_t>(t.width) * t.height * 4);
    glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_FLOAT, pixels_.data());
    for (size_t i = 0; i < pixels_.size(); ++i) {
      if (!std::isfinite(pixels_[i])) {
        Finding(std::string(what) + " wrote a non-finite value at pixel " + std::to_string(i / 4) +
                " of a " + std::to_string(t.width) + "x" + std::to_string(t.height) + " target");
      }
    }
  }

  void ClearTarget(int slot) {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    (void)slot;
  }

  void Instantiate(int slot) {
    if (slots_[slot].handle || instantiations_ >= kMaxInstantiations) return;
    ++instantiations_;
    slots_[slot].target = in_.ConsumeIntegralInRange<int>(0, TargetCount(slot) - 1);
    BindHost(slot);
    ClearTarget(slot);
    ffgl::Viewport declared = viewport_;
    const int form = in_.ConsumeIntegralInRange<int>(0, 7);
    if (form == 0) {
      Call(ffgl::kInstantiateGL, Pointer(nullptr), nullptr);
      return;
    }
    if (form == 1) declared = ffgl::Viewport{ConsumeExtent(in_), ConsumeExtent(in_), ConsumeExtent(in_), ConsumeExtent(in_)};
    const FFMixed result = Call(ffgl::kInstantiateGL, Pointer(&declared), nullptr);
    if (Bits(result) == ffgl::kFailure || result.PointerValue == nullptr) return;
    slots_[slot].handle = result.PointerValue;
    slots_[slot].time = 0.0;
  }

  void DeInstantiate(int slot, void* handle) {
    BindHost(slot);
    Call(ffgl::kDeinstantiateGL, UInt(0), handle);
    if (handle && handle == slots_[slot].handle) {
      stale_.push_back(handle);
      slots_[slot].handle = nullptr;
    }
  }

  void SetParameter(int slot) {
    void* handle = ConsumeHandle(slot);
    BindHost(slot);
    ffgl::SetParameterStruct set{ConsumeIndex(in_), UInt(0)};
    const float value = ConsumeFloat(in_);
    std::memcpy(&set.NewParameterValue.UIntValue, &value, sizeof(value));
    Call(ffgl::kSetParameter, in_.ConsumeIntegralInRange<int>(0, 15) == 0 ? Pointer(nullptr) : Pointer(&set), handle);
  }

  // A frame as a host sends it; the record array and records are valid or
  // null, and every record names a texture of the host's with its sizes.
  void Frame(int slot, void* handle, int records, int firstInput, bool nullArray, bool nullRecord,
             bool emptyRecord, int viewportForm) {
    BindHost(slot);
    ClearTarget(slot);
    const HostTarget& t = TargetOf(slot);
    if (viewportForm == 1 && t.width > 2 && t.height > 2) {
      SetGLViewport(1, 1, t.width - 2, t.height - 1);
    }
    std::array<ffgl::TextureRecord, 3> store{};
    std::array<ffgl::TextureRecord*, 3> pointers{};
    for (int r = 0; r < records; ++r) {
      const std::vector<HostInput>& inputs = SideOf(slot).inputs;
      const HostInput& input = inputs[(firstInput + r) % inputs.size()];
      store[r] = ffgl::TextureRecord{static_cast<uint32_t>(input.width), static_cast<uint32_t>(input.height),
                                     static_cast<uint32_t>(input.hardwareWidth),
                                     static_cast<uint32_t>(input.hardwareHeight), input.texture};
      pointers[r] = &store[r];
    }
    if (records > 0 && nullRecord) pointers[0] = nullptr;
    if (records > 0 && emptyRecord) store[0] = ffgl::TextureRecord{};
    ffgl::ProcessOpenGLStruct frame{static_cast<uint32_t>(records), nullArray ? nullptr : pointers.data(), fbo_};
    Call(ffgl::kProcessOpenGL, Pointer(&frame), handle);
    ExpectFinitePixels(slot, "a frame");
  }

  void FrameBurst(int slot) {
    if (frames_ >= kMaxFrames) return;
    void* handle = ConsumeHandle(slot);
    int records = 1;
    bool nullArray = false, nullRecord = false, emptyRecord = false;
    switch (in_.ConsumeIntegralInRange<int>(0, 11)) {
      case 0: records = 0; break;
      case 1: records = 0; nullArray = true; break;
      case 2: nullArray = true; break;
      case 3: nullRecord = true; break;
      case 4: emptyRecord = true; break;
      case 5: records = in_.ConsumeIntegralInRange<int>(2, 3); break;
      default: break;
    }
    const int inputCount = static_cast<int>(SideOf(slot).inputs.size());
    const int firstInput = in_.ConsumeIntegralInRange<int>(0, inputCount - 1);
    const int viewportForm = in_.ConsumeIntegralInRange<int>(0, 3);
    const int count = in_.ConsumeIntegralInRange<int>(1, 8);
    const bool moving = in_.ConsumeBool();
    const double step = in_.ConsumeBool() ? 1.0 / 60.0 : in_.ConsumeIntegralInRange<int>(0, 30) / 30.0;
    for (int i = 0; i < count && frames_ < kMaxFrames; ++i, ++frames_) {
      if (handle == slots_[slot].handle && handle) {
        slots_[slot].time += step;
        BindHost(slot);
        Call(ffgl::kSetTime, Pointer(&slots_[slot].time), handle);
      }
      // A moving picture: the two performer textures alternate.
      const int input = moving && firstInput < 2 ? (firstInput + i) % 2 : firstInput;
      Frame(slot, handle, records, input, nullArray, nullRecord, emptyRecord, viewportForm);
    }
  }

  void Resize(int slot) {
    void* handle = ConsumeHandle(slot);
    // Mostly a real move to another of the host's framebuffers.
    if (in_.ConsumeBool()) {
      slots_[slot].target = in_.ConsumeIntegralInRange<int>(0, TargetCount(slot) - 1);
    }
    BindHost(slot);
    ffgl::Viewport declared = viewport_;
    switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: Call(ffgl::kResize, Pointer(nullptr), handle); return;
      case 1: declared = ffgl::Viewport{ConsumeExtent(in_), ConsumeExtent(in_), ConsumeExtent(in_), ConsumeExtent(in_)}; break;
      case 2: declared.width = ConsumeExtent(in_); declared.height = ConsumeExtent(in_); break;
      default: break;
    }
    Call(ffgl::kResize, Pointer(&declared), handle);
  }

  void SetTime(int slot) {
    void* handle = ConsumeHandle(slot);
    BindHost(slot);
    double time = ConsumeTime(in_, slots_[slot].time);
    if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) {
      Call(ffgl::kSetTime, Pointer(nullptr), handle);
      return;
    }
    if (handle && handle == slots_[slot].handle) slots_[slot].time = std::isfinite(time) ? time : slots_[slot].time;
    Call(ffgl::kSetTime, Pointer(&time), handle);
  }

  void SetBeat(int slot) {
    void* handle = ConsumeHandle(slot);
    BindHost(slot);
    ffgl::BeatInfo beat{ConsumeFloat(in_), ConsumeFloat(in_)};
    Call(ffgl::kSetBeatInfo, in_.ConsumeIntegralInRange<int>(0, 15) == 0 ? Pointer(nullptr) : Pointer(&beat), handle);
  }

  // Codes whose input is a plain number, asked of an instance or of none.
  void NumberCall(int slot) {
    constexpr uint32_t kCodes[] = {0, 1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 19, 21, 22,
                                   24, 25, 31, 32, 33, 37, 40, 43, 44, 45, 47, 48, 49, 52, 100, 0xFFFFFFFFu};
    const uint32_t code = in_.PickValueInArray(kCodes);
    void* handle = in_.ConsumeBool() ? ConsumeHandle(slot) : nullptr;
    if (code == ffgl::kDeinstantiateGL) {
      if (handle) DeInstantiate(slot, handle);
      return;
    }
    const uint32_t number = in_.ConsumeBool() ? ConsumeIndex(in_) : in_.ConsumeIntegral<uint32_t>();
    BindHost(slot);
    const FFMixed result = Call(code, UInt(number), handle);
    switch (code) {
      case ffgl::kGetParameterName:
      case ffgl::kGetParameterDisplay:
      case ffgl::kGetPluginShortName: ReadText(result); break;
      case ffgl::kGetInfo:
        if (Bits(result) != ffgl::kFailure && result.PointerValue) {
          ffgl::PluginInfoStruct info;
          std::memcpy(&info, result.PointerValue, sizeof(info));
        }
        break;
      case ffgl::kGetExtendedInfo:
        if (Bits(result) != ffgl::kFailure && result.PointerValue) {
          const auto* info = static_cast<const ffgl::PluginExtendedInfoStruct*>(result.PointerValue);
          ReadText(Pointer(info->Description));
          ReadText(Pointer(info->About));
        }
        break;
      default: break;
    }
  }

  // Codes whose input points at a structure: always a real one of the
  // right size, or null.
  void StructureCall(int slot) {
    void* handle = in_.ConsumeBool() ? ConsumeHandle(slot) : nullptr;
    const bool null = in_.ConsumeIntegralInRange<int>(0, 9) == 0;
    BindHost(slot);
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
      case 1: {
        ffgl::ElementRequest request{ConsumeIndex(in_), in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 13)
                                                                          : in_.ConsumeIntegral<uint32_t>()};
        const uint32_t code = in_.ConsumeBool() ? ffgl::kGetElementName : ffgl::kGetElementValue;
        const FFMixed result = Call(code, null ? Pointer(nullptr) : Pointer(&request), handle);
        if (code == ffgl::kGetElementName) ReadText(result);
        break;
      }
      case 2: {
        ffgl::RangeRequest range{ConsumeIndex(in_), 0.0f, 0.0f};
        Call(ffgl::kGetRange, null ? Pointer(nullptr) : Pointer(&range), handle);
        break;
      }
      case 3:
      case 4: {
        // The plug-in may write maxToWrite bytes, so exactly that many are
        // allocated: one byte more is out of bounds for the sanitizer.
        const uint32_t size = in_.ConsumeIntegralInRange<uint32_t>(0, 80);
        std::unique_ptr<char[]> buffer(size ? new char[size] : nullptr);
        ffgl::StringRequest request{ConsumeIndex(in_), buffer.get(), size};
        const uint32_t code = in_.ConsumeBool() ? ffgl::kGetParameterGroup : ffgl::kGetParameterDisplayName;
        Call(code, null ? Pointer(nullptr) : Pointer(&request), handle);
        break;
      }
      case 5: {
        ffgl::ParameterEvents events{7, nullptr};
        Call(ffgl::kGetParameterEvents, null ? Pointer(nullptr) : Pointer(&events), handle);
        break;
      }
      case 6: {
        std::vector<uint8_t> pixels(16 * 16 * 4);
        ffgl::ThumbnailRequest thumbnail{16, 16, pixels.data()};
        Call(ffgl::kGetThumbnail, null ? Pointer(nullptr) : Pointer(&thumbnail), handle);
        break;
      }
      default: {
        const char* names[] = {"Arena", nullptr, ""};
        ffgl::HostInfo info{in_.PickValueInArray(names), in_.PickValueInArray(names)};
        Call(ffgl::kSetHostInfo, null ? Pointer(nullptr) : Pointer(&info), handle);
        break;
      }
    }
  }

  void Step() {
    const int slot = in_.ConsumeIntegralInRange<int>(0, kSlots - 1);
    switch (in_.ConsumeIntegralInRange<int>(0, 11)) {
      case 0: Instantiate(slot); break;
      case 1: DeInstantiate(slot, ConsumeHandle(slot)); break;
      case 2:
      case 3: SetParameter(slot); break;
      case 4:
      case 5: FrameBurst(slot); break;
      case 6: Resize(slot); break;
      case 7: SetTime(slot); break;
      case 8: SetBeat(slot); break;
      case 9: NumberCall(slot); break;
      case 10: StructureCall(slot); break;
      default:
        BindHost(slot);
        Call(in_.ConsumeBool() ? ffgl::kInitialise : ffgl::kDeinitialise, UInt(0), nullptr);
        break;
    }
  }

  FuzzedDataProvider& in_;
  Slot slots_[kSlots];
  std::vector<void*> stale_;
  int instantiations_ = 0;
  int frames_ = 0;
  GLuint fbo_ = 0;
  ffgl::Viewport viewport_{};
  std::vector<float> pixels_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The animation follows the host's clock, so an input replays the same way.
  setenv("FX_DEMO_CLOCK", "1", 1);
  gTrace = std::getenv("QOR_FUZZ_TRACE") != nullptr;
  gSides = new Side[kSides];
  for (int side = 0; side < kSides; ++side) {
    Side& w = gSides[side];
    std::string error;
    w.context = side == 0 ? qor::host::HeadlessGLContext::Create(&error)
                          : gSides[0].context->CreateSibling(&error);
    if (!w.context) FatalSetup(error);
    gCurrentSide = side;  // each is current once made
    // Wide targets: the plug-in's analysis fields are 480 wide with the
    // viewport's proportions, so these keep a frame cheap on llvmpipe; 1x1
    // (a square field) is the odd one out.
    w.targets = {{64, 16, true}, {33, 9, true}, {96, 32, false}, {1, 1, true}, {128, 20, true}};
    for (HostTarget& t : w.targets) MakeTarget(t);
    // The first two alternate as a moving picture. A host may pass on any
    // pixels an effect before this one made, NaN and infinity included.
    w.inputs = {{64, 36, 64, 36, 0}, {48, 27, 64, 32, 0}, {1, 1, 1, 1, 0},
                {7, 300, 8, 512, 0}, {64, 36, 64, 36, 1}, {32, 18, 32, 18, 2}};
    for (HostInput& in : w.inputs) MakeInput(in);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR) FatalSetup("GL error while making the host's objects");
    w.baseline = CountGLObjects();
  }
  MakeSideCurrent(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Session session(in);
  session.Run();
  return 0;
}
