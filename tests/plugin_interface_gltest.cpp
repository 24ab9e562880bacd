// The built module driven through plugMain exactly as a host drives it:
// identity, parameter queries, instance life, the GL state contract, bad
// input and churn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gl_support.h"

using qor::host::FramebufferFormat;
using qor::host::HeadlessHost;
using qor::host::Image;

namespace {

FFMixed Call(uint32_t code, FFMixed input = ffgl::MixedUInt(0), void* instance = nullptr) {
  return qortest::Module().Call(code, input, instance);
}
bool IsFailure(FFMixed r) { return r.UIntValue == ffgl::kFailure; }
float AsFloat(FFMixed r) {
  float f;
  std::memcpy(&f, &r.UIntValue, sizeof(f));
  return f;
}

Image Performer(int w, int h) { return qor::host::RenderDemoPerformer(0.0, w, h); }

bool AnyNaN(const Image& img) {
  for (float v : img.rgba) {
    if (!std::isfinite(v)) return true;
  }
  return false;
}

}  // namespace

TEST(PluginIdentity, InformationBlocks) {
  qortest::Context();
  const auto* info = static_cast<const uint8_t*>(Call(ffgl::kGetInfo).PointerValue);
  ASSERT_NE(info, nullptr);
  uint32_t major, minor, type;
  std::memcpy(&major, info + 0, 4);
  std::memcpy(&minor, info + 4, 4);
  std::memcpy(&type, info + 28, 4);
  EXPECT_EQ(major, 2u);
  EXPECT_EQ(minor, 1u);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(std::memcmp(info + 8, "ZQ27", 4), 0);
  EXPECT_EQ(std::memcmp(info + 12, "Qor GridSkin\0\0\0\0", 16), 0);

  const auto* ext = static_cast<const ffgl::PluginExtendedInfoStruct*>(Call(ffgl::kGetExtendedInfo).PointerValue);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->PluginMajorVersion, 1u);
  EXPECT_EQ(ext->PluginMinorVersion, 0u);
  ASSERT_NE(ext->Description, nullptr);
  EXPECT_STREQ(ext->Description, "");
  ASSERT_NE(ext->About, nullptr);
  EXPECT_STREQ(ext->About, "");
  EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
  EXPECT_EQ(ext->FreeFrameExtendedDataBlock, nullptr);
}

TEST(PluginIdentity, CapabilitiesAndRetiredCodes) {
  qortest::Context();
  const struct {
    uint32_t capability, answer;
  } caps[] = {{5, 1}, {10, 1}, {11, 1}, {16, 0}, {0, 0}, {4, 0}, {99, 0}};
  for (const auto& c : caps) EXPECT_EQ(Call(ffgl::kGetPluginCaps, ffgl::MixedUInt(c.capability)).UIntValue, c.answer);
  for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 37u, 44u, 48u, 52u, 1000u}) {
    EXPECT_TRUE(IsFailure(Call(code))) << code;
  }
  EXPECT_TRUE(IsFailure(Call(ffgl::kGetThumbnail)));
  EXPECT_EQ(Call(ffgl::kGetPluginShortName).PointerValue, nullptr);
}

TEST(PluginIdentity, PrototypeLifecycle) {
  qortest::Context();
  // A parameter question before initialise makes the prototype.
  EXPECT_TRUE(!IsFailure(Call(ffgl::kDeinitialise)));
  EXPECT_EQ(Call(ffgl::kGetNumParameters).UIntValue, 23u);
  EXPECT_EQ(Call(ffgl::kInitialise).UIntValue, ffgl::kSuccess);
  EXPECT_EQ(Call(ffgl::kInitialise).UIntValue, ffgl::kSuccess);
  EXPECT_EQ(Call(ffgl::kDeinitialise).UIntValue, ffgl::kSuccess);
  EXPECT_STREQ(static_cast<const char*>(Call(ffgl::kGetParameterName, ffgl::MixedUInt(22)).PointerValue),
               "Render_Scale");
  // SetLogCallback may be called any number of times; the last function
  // wins, and while every program builds nothing is logged through it.
  static int calls = 0;
  auto log = [](const char*) { ++calls; };
  EXPECT_TRUE(qortest::Module().SetLogCallback(log));
  EXPECT_TRUE(qortest::Module().SetLogCallback(nullptr));
  EXPECT_TRUE(qortest::Module().SetLogCallback(log));
  HeadlessHost host(qortest::Module());
  ASSERT_TRUE(host.Instantiate(64, 36));
  host.UploadInput(Performer(64, 36));
  EXPECT_TRUE(host.ProcessFrame());
  EXPECT_TRUE(host.DeInstantiate());
  EXPECT_EQ(calls, 0);
}

TEST(PluginParameters, AllTwentyThreeAsAHostSeesThem) {
  qortest::Context();
  HeadlessHost host(qortest::Module());
  const auto params = host.QueryParameters();
  ASSERT_EQ(params.size(), 23u);
  const struct {
    uint32_t index;
    const char* name;
    const char* display;
    uint32_t type;
    float def, min, max;
    int labels;
  } cases[] = {
      {0, "Grid", "Grid", 10, 32.f, 8.f, 120.f, 0},
      {7, "Volume_3D", "Volume 3D", 10, 0.f, 0.f, 1.f, 0},
      {8, "Mix", "Mix", 10, 1.f, 0.f, 1.f, 0},
      {9, "Motion_Mode", "Motion Mode", 11, 0.f, 0.f, 1.f, 2},
      {12, "Motion_Decay", "Motion Decay", 10, 0.92f, 0.f, 0.99f, 0},
      {16, "Material", "Material", 11, 0.f, 0.f, 11.f, 12},
      {18, "Inertia", "Inertia", 10, 1.f, 0.f, 2.f, 0},
      {19, "Scope", "Scope", 11, 1.f, 0.f, 1.f, 2},
      {20, "Mask_Source", "Mask Source", 11, 0.f, 0.f, 1.f, 2},
      {22, "Render_Scale", "Render Scale", 11, 0.f, 0.f, 3.f, 4},
  };
  for (const auto& c : cases) {
    const auto& p = params[c.index];
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.displayName, c.display);
    EXPECT_EQ(p.type, c.type) << c.name;
    EXPECT_FLOAT_EQ(p.defaultValue, c.def) << c.name;
    EXPECT_TRUE(p.hasRange) << c.name;
    EXPECT_FLOAT_EQ(p.min, c.min) << c.name;
    EXPECT_FLOAT_EQ(p.max, c.max) << c.name;
    EXPECT_EQ(static_cast<int>(p.optionLabels.size()), c.labels) << c.name;
  }
  EXPECT_EQ(params[16].optionLabels[8], "Light");
  EXPECT_EQ(params[22].optionLabels[2], "75%");
  // Element values are the label indices.
  ffgl::ElementRequest element{16, 11};
  EXPECT_FLOAT_EQ(AsFloat(Call(ffgl::kGetElementValue, ffgl::MixedPointer(&element))), 11.0f);
  element.ElementNumber = 12;
  EXPECT_TRUE(IsFailure(Call(ffgl::kGetElementValue, ffgl::MixedPointer(&element))));
  EXPECT_EQ(Call(ffgl::kGetElementName, ffgl::MixedPointer(&element)).PointerValue, nullptr);
  // Out-of-range indices fail cleanly on every query.
  for (uint32_t code : {ffgl::kGetParameterDefault, ffgl::kGetParameterType, ffgl::kGetParameterVisibility,
                        ffgl::kGetParameterUsage}) {
    EXPECT_TRUE(IsFailure(Call(code, ffgl::MixedUInt(23)))) << code;
  }
  EXPECT_EQ(Call(ffgl::kGetParameterName, ffgl::MixedUInt(23)).PointerValue, nullptr);
  EXPECT_EQ(Call(ffgl::kGetNumElements, ffgl::MixedUInt(23)).UIntValue, 0u);
  ffgl::RangeRequest range{23, 0.f, 0.f};
  EXPECT_TRUE(IsFailure(Call(ffgl::kGetRange, ffgl::MixedPointer(&range))));
  EXPECT_TRUE(IsFailure(Call(ffgl::kGetRange, ffgl::MixedPointer(nullptr))));
  // Display names are written without a terminator and cut at maxToWrite.
  char buffer[8];
  std::memset(buffer, '#', sizeof(buffer));
  ffgl::StringRequest request{22, buffer, 6};
  EXPECT_EQ(Call(ffgl::kGetParameterDisplayName, ffgl::MixedPointer(&request)).UIntValue, ffgl::kSuccess);
  EXPECT_EQ(std::string(buffer, 8), "Render##");
}

TEST(PluginInstance, FrameKeepsTheGLStateContract) {
  qortest::Context();
  for (FramebufferFormat format : {FramebufferFormat::RGBA8, FramebufferFormat::RGBA32F}) {
    HeadlessHost host(qortest::Module());
    ASSERT_TRUE(host.Instantiate(320, 180, format));
    EXPECT_TRUE(host.lastContractViolations().empty()) << host.lastContractViolations()[0];
    for (int i = 0; i < 4; ++i) {
      host.UploadInput(qor::host::RenderDemoPerformer(i / 30.0, 320, 180));
      host.SetTime(i / 30.0);
      ASSERT_TRUE(host.ProcessFrame());
      EXPECT_TRUE(host.lastContractViolations().empty()) << host.lastContractViolations()[0];
    }
    const Image out = host.ReadBack();
    EXPECT_FALSE(AnyNaN(out));
    ASSERT_TRUE(host.DeInstantiate());
    EXPECT_TRUE(host.lastContractViolations().empty()) << host.lastContractViolations()[0];
  }
}

TEST(PluginInstance, NewInstanceStartsWithPrototypeDefaults) {
  qortest::Context();
  HeadlessHost a(qortest::Module());
  ASSERT_TRUE(a.Instantiate(64, 36));
  ASSERT_TRUE(a.SetParameter("Grid", 100.0f));
  HeadlessHost b(qortest::Module());
  ASSERT_TRUE(b.Instantiate(64, 36));
  EXPECT_FLOAT_EQ(a.GetParameter(0), 100.0f);
  EXPECT_FLOAT_EQ(b.GetParameter(0), 32.0f);
}

TEST(PluginInstance, BadInputFailsCleanly) {
  qortest::Context();
  // Instantiation with a null viewport fails.
  EXPECT_TRUE(IsFailure(Call(ffgl::kInstantiateGL, ffgl::MixedPointer(nullptr))));
  EXPECT_EQ(Call(ffgl::kInstantiateGL, ffgl::MixedPointer(nullptr)).PointerValue,
            reinterpret_cast<void*>(uintptr_t{0xFFFFFFFFu}));

  // Every per-instance code with a null or unknown handle fails.
  int notAnInstance = 0;
  for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(&notAnInstance)}) {
    for (uint32_t code : {7u, 8u, 9u, 16u, 17u, 19u, 20u, 21u, 22u, 23u, 38u, 39u, 40u, 46u, 49u}) {
      EXPECT_TRUE(IsFailure(Call(code, ffgl::MixedUInt(0), handle))) << code;
    }
  }

  HeadlessHost host(qortest::Module());
  ASSERT_TRUE(host.Instantiate(64, 36, FramebufferFormat::RGBA32F));
  host.UploadInput(Performer(64, 36));
  ASSERT_TRUE(host.ProcessFrame());

  // Frame descriptions a broken host might send.
  ffgl::TextureRecord record = host.inputRecord();
  ffgl::TextureRecord* records[1] = {&record};
  ffgl::TextureRecord* nullRecord[1] = {nullptr};
  ffgl::ProcessOpenGLStruct zeroInputs{0, records, host.framebuffer()};
  ffgl::ProcessOpenGLStruct nullRecords{1, nullptr, host.framebuffer()};
  ffgl::ProcessOpenGLStruct nullFirst{1, nullRecord, host.framebuffer()};
  EXPECT_TRUE(IsFailure(host.ProcessFrameRaw(nullptr)));
  EXPECT_TRUE(IsFailure(host.ProcessFrameRaw(&zeroInputs)));
  EXPECT_TRUE(IsFailure(host.ProcessFrameRaw(&nullRecords)));
  EXPECT_TRUE(IsFailure(host.ProcessFrameRaw(&nullFirst)));
  EXPECT_TRUE(host.lastContractViolations().empty());

  // Parameters: out of range and non-finite values.
  EXPECT_FALSE(host.SetParameter(23u, 1.0f));
  EXPECT_FALSE(host.SetParameter(0u, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(host.SetParameter(1u, std::numeric_limits<float>::infinity()));
  EXPECT_FLOAT_EQ(host.GetParameter(0), 32.0f);
  EXPECT_FLOAT_EQ(host.GetParameter(23), 0.0f);
  EXPECT_TRUE(IsFailure(host.CallInstance(ffgl::kSetParameter, ffgl::MixedPointer(nullptr))));
  EXPECT_TRUE(IsFailure(host.CallInstance(ffgl::kSetTime, ffgl::MixedPointer(nullptr))));
  EXPECT_TRUE(IsFailure(host.CallInstance(ffgl::kResize, ffgl::MixedPointer(nullptr))));
  EXPECT_TRUE(IsFailure(host.CallInstance(ffgl::kSetBeatInfo, ffgl::MixedPointer(nullptr))));
  const double nanTime = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(IsFailure(host.CallInstance(ffgl::kSetTime, ffgl::MixedPointer(&nanTime))));
  EXPECT_EQ(host.CallInstance(ffgl::kGetInputStatus, ffgl::MixedUInt(0)).UIntValue, 1u);
  EXPECT_TRUE(IsFailure(host.CallInstance(ffgl::kGetInputStatus, ffgl::MixedUInt(1))));
  EXPECT_TRUE(IsFailure(host.CallInstance(ffgl::kEnablePluginCap, ffgl::MixedUInt(16))));

  // Extreme but finite values still give a picture without NaN.
  for (const char* name : {"Grid", "Line", "Wrap", "Inertia", "Edge_Smooth", "Luma_Key", "Motion_Decay"}) {
    EXPECT_TRUE(host.SetParameter(name, 1e30f));
  }
  host.SetTime(1.0);
  ASSERT_TRUE(host.ProcessFrame());
  EXPECT_FALSE(AnyNaN(host.ReadBack()));
  for (const char* name : {"Grid", "Line", "Wrap", "Inertia", "Edge_Smooth", "Luma_Key", "Motion_Decay"}) {
    EXPECT_TRUE(host.SetParameter(name, -1e30f));
  }
  host.SetTime(2.0);
  ASSERT_TRUE(host.ProcessFrame());
  EXPECT_FALSE(AnyNaN(host.ReadBack()));
  EXPECT_TRUE(host.contractViolationLog().empty()) << host.contractViolationLog()[0];
}

TEST(PluginInstance, ChurnLeavesNoGLObjectBehind) {
  qortest::Context();
  {
    // Warm the per-process state (GLEW, pools) before the census.
    HeadlessHost host(qortest::Module());
    ASSERT_TRUE(host.Instantiate(96, 54));
    host.UploadInput(Performer(96, 54));
    host.ProcessFrame();
    host.DeInstantiate();
  }
  const auto before = qor::host::CountGLObjects();
  for (int i = 0; i < 100; ++i) {
    HeadlessHost host(qortest::Module());
    ASSERT_TRUE(host.Instantiate(96, 54));
    host.UploadInput(Performer(96, 54));
    host.SetParameter("Motion_Mode", 1.0f);
    host.SetParameter("Render_Scale", (i % 2) ? 3.0f : 0.0f);
    ASSERT_TRUE(host.ProcessFrame());
    ASSERT_TRUE(host.DeInstantiate());
  }
  const auto after = qor::host::CountGLObjects();
  EXPECT_EQ(before, after) << before.ToString() << " vs " << after.ToString();
}

TEST(PluginInstance, ViewportTallerThanAnyTextureDrawsAndRecovers) {
  qortest::Context();
  HeadlessHost host(qortest::Module());
  ASSERT_TRUE(host.Instantiate(64, 36, FramebufferFormat::RGBA32F));
  host.UploadInput(Performer(64, 36));
  ASSERT_TRUE(host.ProcessFrame());
  // A declared viewport 1 wide and 100000 tall, taller than any texture:
  // the field's height is bounded, so the frame still draws, finite, and
  // leaves the context as it was.
  ffgl::Viewport tall{0, 0, 1, 100000};
  ASSERT_EQ(host.CallInstance(ffgl::kResize, ffgl::MixedPointer(&tall)).UIntValue, ffgl::kSuccess);
  EXPECT_TRUE(host.ProcessFrame());
  EXPECT_FALSE(AnyNaN(host.ReadBack()));
  EXPECT_TRUE(host.lastContractViolations().empty()) << host.lastContractViolations()[0];
  // Back to a sane size, the next frame draws again.
  ASSERT_TRUE(host.Resize(64, 36));
  ASSERT_TRUE(host.ProcessFrame());
  EXPECT_FALSE(AnyNaN(host.ReadBack()));
  EXPECT_TRUE(host.contractViolationLog().empty()) << host.contractViolationLog()[0];
}
