// The framework parameter block, the grid-skin parameter list and the
// host's parameter value rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/imag_gridskin.h"
#include "probe_effect.h"

namespace {

std::vector<std::string> Names(const CFFGLPluginManager& p) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < p.GetNumParams(); ++i) names.push_back(p.GetParamAt(i)->GetName());
  return names;
}

const ffglqs::Param* Find(const CFFGLPluginManager& p, const std::string& name) {
  for (uint32_t i = 0; i < p.GetNumParams(); ++i) {
    if (p.GetParamAt(i)->GetName() == name) return p.GetParamAt(i);
  }
  return nullptr;
}

}  // namespace

TEST(GridSkinParameters, TwentyThreeInHostOrder) {
  IMAG_GridSkin effect;
  const std::vector<std::string> expected = {
      "Grid",   "Line",     "Wrap",   "Rainbow",     "Glitter", "Collage", "Background",  "Volume_3D",
      "Mix",    "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay", "Debris", "Collide", "Ground",
      "Material", "Edge_Smooth", "Inertia", "Scope", "Mask_Source", "Luma_Key", "Render_Scale"};
  EXPECT_EQ(Names(effect), expected);
  EXPECT_EQ(effect.GetParamAt(7)->GetDisplayName(), "Volume 3D");
  EXPECT_EQ(effect.GetParamAt(22)->GetDisplayName(), "Render Scale");
  EXPECT_EQ(effect.GetParamAt(0)->GetDisplayName(), "Grid");
  EXPECT_EQ(effect.GetParamAt(20)->GetLabels().at(0), "Alpha (QorAlpha)");
  EXPECT_EQ(effect.GetParamAt(16)->GetLabels().size(), 12u);
  EXPECT_EQ(effect.DefaultMaterialPreset(), 6);
  const auto& s = effect.Switches();
  EXPECT_TRUE(s.genericInertia);
  EXPECT_FALSE(s.make3D);
  EXPECT_TRUE(s.motionReveal);
  EXPECT_FALSE(s.brand);
  EXPECT_TRUE(effect.PreProgramText().empty());
  EXPECT_TRUE(effect.StateProgramText().empty());
}

TEST(GridSkinParameters, RangesAndDefaults) {
  IMAG_GridSkin effect;
  const struct {
    const char* name;
    float def, min, max;
    uint32_t type;
  } cases[] = {
      {"Grid", 32.f, 8.f, 120.f, ffgl::kTypeStandard},      {"Mix", 1.f, 0.f, 1.f, ffgl::kTypeStandard},
      {"Motion_Mode", 0.f, 0.f, 1.f, ffgl::kTypeOption},    {"Motion_Sens", 0.6f, 0.f, 1.f, ffgl::kTypeStandard},
      {"Motion_Decay", 0.92f, 0.f, 0.99f, ffgl::kTypeStandard}, {"Debris", 0.35f, 0.f, 1.f, ffgl::kTypeStandard},
      {"Material", 0.f, 0.f, 11.f, ffgl::kTypeOption},      {"Inertia", 1.f, 0.f, 2.f, ffgl::kTypeStandard},
      {"Scope", 1.f, 0.f, 1.f, ffgl::kTypeOption},          {"Mask_Source", 0.f, 0.f, 1.f, ffgl::kTypeOption},
      {"Luma_Key", 0.12f, 0.f, 1.f, ffgl::kTypeStandard},   {"Render_Scale", 0.f, 0.f, 3.f, ffgl::kTypeOption},
  };
  for (const auto& c : cases) {
    const ffglqs::Param* p = Find(effect, c.name);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_FLOAT_EQ(p->GetDefault(), c.def) << c.name;
    EXPECT_FLOAT_EQ(p->GetMin(), c.min) << c.name;
    EXPECT_FLOAT_EQ(p->GetMax(), c.max) << c.name;
    EXPECT_EQ(p->GetType(), c.type) << c.name;
  }
}

TEST(FrameworkParameters, SetupArgumentsShapeTheBlock) {
  const struct {
    int make3D, material, keying;
    int expectedMaterial;
    float scope, maskSource;
  } cases[] = {
      {0, 6, 0, 6, 1.f, 0.f}, {0, -3, 0, 0, 1.f, 0.f}, {0, 42, 0, 9, 1.f, 0.f},
      {0, 6, 2, 6, 0.f, 0.f}, {0, 6, 1, 6, 1.f, 1.f},  {0, 6, 7, 6, 1.f, 0.f},
  };
  for (const auto& c : cases) {
    ProbeOptions o;
    o.source = kPassThroughSource;
    o.make3D = c.make3D;
    o.materialPreset = c.material;
    o.keyingDefault = c.keying;
    ProbeEffect effect(o);
    EXPECT_EQ(effect.DefaultMaterialPreset(), c.expectedMaterial) << c.material;
    EXPECT_FLOAT_EQ(Find(effect, "Scope")->GetDefault(), c.scope) << c.keying;
    EXPECT_FLOAT_EQ(Find(effect, "Mask_Source")->GetDefault(), c.maskSource) << c.keying;
    EXPECT_EQ(Find(effect, "Studio_3D"), nullptr);
  }
}

TEST(FrameworkParameters, MakeThreeDAddsStudio3DAfterTheMotionBlock) {
  ProbeOptions o;
  o.source = kPassThroughSource;
  o.make3D = 5;
  ProbeEffect effect(o);
  const auto names = Names(effect);
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names[4], "Studio_3D");
  EXPECT_EQ(names[5], "Debris");
  EXPECT_TRUE(effect.Switches().make3D);
  EXPECT_NE(effect.MainProgram().Text().find("#define FX_MAKE_3D 1\n"), std::string::npos);
}

TEST(FrameworkParameters, AnEffectOwnMotionSensSuppressesTheMotionBlock) {
  const struct {
    const char* ownName;
    bool motionOwned;
  } cases[] = {{"Motion_Sens", false}, {"Motion_Sensitivity", true}, {"motion_sens", true}};
  for (const auto& c : cases) {
    ProbeOptions o;
    o.source = kPassThroughSource;
    o.ownParams = {c.ownName};
    ProbeEffect effect(o);
    EXPECT_EQ(effect.MotionAnalysisEnabled(), c.motionOwned) << c.ownName;
    EXPECT_EQ(Find(effect, "Motion_Mode") != nullptr, c.motionOwned) << c.ownName;
    EXPECT_EQ(Find(effect, "Motion_Decay") != nullptr, c.motionOwned) << c.ownName;
    EXPECT_EQ(effect.MainProgram().Text().find(std::string("#define FX_MOTION_REVEAL ") + (c.motionOwned ? "1" : "0")) !=
                  std::string::npos,
              true)
        << c.ownName;
  }
}

TEST(ParameterValues, HostValueRules) {
  IMAG_GridSkin effect;
  const uint32_t grid = 0, line = 1, renderScale = 22, motionMode = 9;
  EXPECT_EQ(effect.SetFloatParameter(line, 3.0f), ffgl::kSuccess);
  EXPECT_FLOAT_EQ(effect.GetFloatParameter(line), 3.0f) << "ranged values are not clamped";
  EXPECT_EQ(effect.SetFloatParameter(renderScale, 1.6f), ffgl::kSuccess);
  EXPECT_FLOAT_EQ(effect.GetFloatParameter(renderScale), 1.6f);
  EXPECT_EQ(effect.SetFloatParameter(renderScale, 3.9f), ffgl::kSuccess);
  EXPECT_FLOAT_EQ(effect.GetFloatParameter(renderScale), 3.9f) << "whole part 3 is below 4 labels";
  EXPECT_EQ(effect.SetFloatParameter(renderScale, 4.0f), ffgl::kSuccess);
  EXPECT_FLOAT_EQ(effect.GetFloatParameter(renderScale), 0.0f) << "at the label count falls back to 0";
  EXPECT_EQ(effect.SetFloatParameter(motionMode, 7.0f), ffgl::kSuccess);
  EXPECT_FLOAT_EQ(effect.GetFloatParameter(motionMode), 0.0f);
  // Out of range index: failure, nothing changes.
  EXPECT_EQ(effect.SetFloatParameter(23, 1.0f), ffgl::kFailure);
  EXPECT_FLOAT_EQ(effect.GetFloatParameter(23), 0.0f);
  // Non-finite values are refused and the last good value stays.
  EXPECT_EQ(effect.SetFloatParameter(grid, std::numeric_limits<float>::quiet_NaN()), ffgl::kFailure);
  EXPECT_EQ(effect.SetFloatParameter(grid, std::numeric_limits<float>::infinity()), ffgl::kFailure);
  EXPECT_FLOAT_EQ(effect.GetFloatParameter(grid), 32.0f);
}

TEST(ParameterValues, DisplayTextShowsLabelsAndValues) {
  IMAG_GridSkin effect;
  EXPECT_STREQ(effect.GetParameterDisplay(22), "Auto");
  effect.SetFloatParameter(22, 2.6f);
  EXPECT_STREQ(effect.GetParameterDisplay(22), "50%");
  EXPECT_STREQ(effect.GetParameterDisplay(0), "32.000");
  EXPECT_EQ(effect.GetParameterDisplay(99), nullptr);
}
