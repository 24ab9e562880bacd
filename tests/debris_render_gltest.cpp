// Debris drawing on real GL: the composite with no piece alive, the front
// and back layers, valid premultiplied output for every material, and the
// tile-binned render against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "framework/debris/debris_programs.h"
#include "framework/debris/material_table.h"
#include "debris_rig.h"
#include "framework/pass_program.h"
#include "in_process/read_back.h"
#include "kit/screen_quad.h"
#include "shader_sources.h"

using qortest::DebrisStep;
using qor::host::Image;
using qortest::DebrisRig;
using qortest::Piece;

namespace {

constexpr int kW = 160, kH = 90;
enum Row { kFragment, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital };

DebrisStep Frame(int row, float amount) {
  DebrisStep f;
  f.materialRow = row;
  f.amount = amount;
  return f;
}

// A live piece at rest, face-on, at the body's depth.
Piece AtRest(float x, float y, float size) {
  Piece p;
  p.pos[0] = x;
  p.pos[1] = y;
  p.life = 1.0f;
  p.size = size;
  p.lifeS = 1.0f;
  return p;
}

float Quantised(float v) { return std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f) / 255.0f; }

// Colour in the upper half brighter than its alpha, to see the clamp.
void Pattern(float u, float v, float* p) {
  const float a = v < 0.25f ? 0.0f : 0.25f + 0.75f * u;
  p[0] = v > 0.5f ? std::min(1.0f, a + 0.3f) : a * 0.8f;
  p[1] = a * 0.5f * v;
  p[2] = a * (1.0f - u);
  p[3] = a;
}

TEST(DebrisRender, WithEveryPieceDeadTheOutputIsTheEffectImageClampedToItsAlpha) {
  DebrisRig rig(kW, kH);
  ASSERT_TRUE(rig.ok());
  rig.SetEffectImage(Pattern);
  rig.Step(Frame(kSparks, 0.0005f));
  const Image out = rig.Output();
  float worst = 0.0f;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      float f[4];
      Pattern((x + 0.5f) / kW, (y + 0.5f) / kH, f);
      const float a = Quantised(f[3]);
      for (int c = 0; c < 4; ++c) {
        const float want = c == 3 ? a : std::min(Quantised(f[c]), a);
        worst = std::max(worst, std::fabs(out.at(x, y)[c] - want));
      }
    }
  }
  EXPECT_LT(worst, 1e-5f);
}

struct LayerCase {
  const char* name;
  float x;  // piece centre; the left half of the effect image is opaque
  float z;
  bool visible;
};

TEST(DebrisRender, PiecesFlyingAtTheCameraLieOverTheBodyAndTheOthersBehindIt) {
  const LayerCase cases[] = {
      {"front, over the opaque half", 0.25f, -0.5f, true},
      {"behind, under the opaque half", 0.25f, 0.5f, false},
      {"just behind the -0.05 line", 0.25f, -0.04f, false},
      {"behind, in the transparent half", 0.75f, 0.5f, true},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.name);
    DebrisRig rig(kW, kH);
    ASSERT_TRUE(rig.ok());
    rig.SetEffectImage([](float u, float, float* p) {
      const float a = u < 0.5f ? 1.0f : 0.0f;
      p[0] = a;
      p[1] = p[2] = 0.0f;
      p[3] = a;
    });
    // A sand grain: opaque, lit, no atlas colour needed.
    Piece grain;
    grain.pos[0] = c.x;
    grain.pos[1] = 0.5f;
    grain.life = 1.0f;
    grain.size = 0.08f;
    grain.lifeS = 1.0f;
    grain.z = c.z;
    rig.SetPieces({grain});
    rig.Step(Frame(kSandDust, 0.0005f));
    const Image out = rig.Output();
    // Perspective about the frame centre, the camera two frame heights away.
    const float seenX = 0.5f + (c.x - 0.5f) * 2.0f / (2.0f + c.z);
    const float* p = out.at(static_cast<int>(seenX * kW), kH / 2);
    const float* q = out.at(static_cast<int>(seenX * kW), kH / 10);  // far from the piece
    if (c.visible) {
      EXPECT_GT(p[1], 0.05f) << "grey grain missing";
      EXPECT_GT(p[3], 0.5f);
    } else {
      EXPECT_NEAR(p[0], 1.0f, 1e-6f);
      EXPECT_NEAR(p[1], 0.0f, 1e-6f);
      EXPECT_NEAR(p[3], 1.0f, 1e-6f);
    }
    EXPECT_EQ(q[1], 0.0f);
  }
}

// A pool of pieces everywhere, at every depth, tumbling, near the floor too;
// half of them dead, to be born on the first frame.
std::vector<Piece> ScatteredPool(int row, unsigned seed) {
  const auto& m = qor::debris::kMaterials[static_cast<size_t>(row)];
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<Piece> pool(qor::debris::kPieceCount);
  for (size_t i = 0; i < pool.size(); ++i) {
    if (i % 2 == 1) continue;
    Piece& p = pool[i];
    p.pos[0] = u(rng) * 1.1f - 0.05f;
    p.pos[1] = i % 8 == 0 ? 0.02f + 0.2f * u(rng) : u(rng);
    p.vel[0] = (u(rng) - 0.5f) * 1.5f;
    p.vel[1] = (u(rng) - 0.5f) * 1.5f;
    p.life = 0.05f + 0.95f * u(rng);
    p.grav = m.mG;
    p.angle = u(rng) * 6.0f;
    p.spin = (u(rng) - 0.5f) * 8.0f;
    p.size = (m.mSizeMin + (m.mSizeMax - m.mSizeMin) * u(rng)) * (0.5f + 1.5f * u(rng));
    p.seed = u(rng) * 97.0f;
    p.lifeS = 0.6f + 0.8f * u(rng);
    p.z = -0.9f + 2.5f * u(rng);
    p.vz = (u(rng) - 0.5f);
    p.tilt = u(rng) * 6.0f;
    p.tiltSpeed = (u(rng) - 0.5f) * 4.0f;
  }
  return pool;
}

void BodyImage(float u, float v, float* p) {
  const float a = v < 0.55f ? 1.0f : 0.3f * u;
  p[0] = a * (0.2f + 0.8f * u);
  p[1] = a * v;
  p[2] = a * 0.6f;
  p[3] = a;
}

// A moving silhouette: a blurred band across the middle going up fast.
void MovingBody(DebrisRig& rig) {
  rig.SetMaskField([](float, float v, float* p) {
    const float inside = v < 0.5f ? 1.0f : 0.0f;
    p[0] = inside;
    p[1] = inside;
    p[2] = std::min(std::max(1.0f - (v - 0.2f) / 0.6f, 0.0f), 1.0f);
    p[3] = 0.5f;
  });
  rig.SetMotionField([](float, float, float* p) { p[0] = 1.0f; p[1] = p[2] = p[3] = 0.0f; });
  rig.SetPhysField([](float u, float, float* p) {
    p[0] = 0.3f * (u - 0.5f);
    p[1] = 0.4f;
    p[2] = p[3] = 0.0f;
  });
  rig.SetEffectImage(BodyImage);
}

TEST(DebrisRender, EveryMaterialGivesFinitePremultipliedOutputAndBinningDoesNotChangeThePicture) {
  for (int row = 0; row < qor::debris::kMaterialCount; ++row) {
    SCOPED_TRACE("material row " + std::to_string(row));
    DebrisRig plain(kW, kH), binned(kW, kH);
    ASSERT_TRUE(plain.ok() && binned.ok());
    plain.system().SetTileBinning(false);
    ASSERT_TRUE(binned.system().TileBinning());
    for (DebrisRig* rig : {&plain, &binned}) {
      MovingBody(*rig);
      rig->SetPieces(ScatteredPool(row, 7u + static_cast<unsigned>(row)));
    }
    int drawn = 0;
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      plain.Step(Frame(row, 1.0f));
      binned.Step(Frame(row, 1.0f));
      ASSERT_TRUE(binned.system().LastRenderBinned());
      ASSERT_FALSE(plain.system().LastRenderBinned());
      const Image a = plain.Output();
      const Image b = binned.Output();
      float worst = 0.0f;
      int bad = 0;
      for (size_t i = 0; i < a.rgba.size(); i += 4) {
        const float* p = &a.rgba[i];
        const bool valid = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
                           std::isfinite(p[3]) && p[3] >= 0.0f && p[3] <= 1.0f && p[0] >= 0.0f && p[1] >= 0.0f &&
                           p[2] >= 0.0f && p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3];
        bad += valid ? 0 : 1;
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(a.rgba[i + c] - b.rgba[i + c]));
      }
      EXPECT_EQ(bad, 0);
      // Raw floats, as a float host framebuffer sees them. The two renders
      // reach the same pixel through different quads, so uv differs in its
      // last bits; at the effect image's sharp edges the filtered reads then
      // differ by up to about 5e-5.
      EXPECT_LE(worst, 1e-4f);
      // Pieces changed the picture somewhere.
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          float f[4];
          BodyImage((x + 0.5f) / kW, (y + 0.5f) / kH, f);
          for (int c = 0; c < 4; ++c) {
            if (std::fabs(a.at(x, y)[c] - Quantised(f[c])) > 0.02f) {
              ++drawn;
              break;
            }
          }
        }
      }
    }
    EXPECT_GT(drawn, 0);
  }
}

// The covered width of one face-on piece at rest, in piece sizes: twice the
// distance from the centre at which its coverage (the output's alpha over a
// transparent effect image) crosses 0.5, measured along x through the centre.
struct ShapeSizeCase {
  const char* name;
  int row;
  float phase;   // stage 2 G
  float width;   // across x, in piece sizes
  float height;  // along y, 0 to skip
  float pixels;  // tolerance: smooth edges are found within a fraction of a pixel
};

// Positions at which a row of alpha values crosses 0.5, linearly interpolated
// between pixel centres, in pixels: the first rising and the last falling.
bool HalfCrossings(const std::vector<float>& alpha, float* first, float* last) {
  int a = -1, b = -1;
  for (size_t i = 1; i < alpha.size(); ++i) {
    if (alpha[i - 1] < 0.5f && alpha[i] >= 0.5f && a < 0) a = static_cast<int>(i);
    if (alpha[i - 1] >= 0.5f && alpha[i] < 0.5f) b = static_cast<int>(i);
  }
  if (a < 0 || b < 0) return false;
  *first = static_cast<float>(a - 1) + (0.5f - alpha[a - 1]) / (alpha[a] - alpha[a - 1]);
  *last = static_cast<float>(b - 1) + (alpha[b - 1] - 0.5f) / (alpha[b - 1] - alpha[b]);
  return true;
}

TEST(DebrisRender, FaceOnPiecesCoverTheSizeTheirShapeGives) {
  const ShapeSizeCase cases[] = {
      // Rim 0.72 (phase 0, along x), coverage half way 0.03 inside it.
      {"fragment", kFragment, 0.0f, 2.0f * 0.69f, 0.0f, 0.6f},
      // Triangle (phase 0) with a corner at +x: 0.82 there and 0.41 at -x,
      // each 0.015 inside.
      {"polygon", kSolid, 0.0f, 0.805f + 0.395f, 0.0f, 0.6f},
      // Half-width 0.42 at the middle, 0.025 inside. The phase stills the
      // flutter's turn at the age of one frame (1/60 s).
      {"leaf", kLeafPaper, -5.0f / 60.0f / 1.3f, 2.0f * 0.395f, 0.0f, 0.6f},
      {"grain", kSandDust, 0.0f, 2.0f * 0.85f, 2.0f * 0.85f, 0.6f},
      // A square of half-side 0.7 with a hard edge: within a pixel.
      {"digital", kDigital, 0.0f, 1.4f, 1.4f, 1.0f},
  };
  constexpr int kSizeW = 320, kSizeH = 181;  // a pixel row through the centre
  constexpr float kSize = 0.2f;
  const float sizePx = kSize * kSizeH;
  // A piece that is not blinked out in the first 1/15 s slot (digital).
  int piece = 0;
  while (qortest::H21(static_cast<float>(piece), 0.0f) < 0.18f) ++piece;
  for (const ShapeSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DebrisRig rig(kSizeW, kSizeH);
    ASSERT_TRUE(rig.ok());
    Piece p = AtRest(0.5f, 0.5f, kSize);
    p.seed = c.phase;
    std::vector<Piece> pieces(static_cast<size_t>(piece) + 1);
    pieces[static_cast<size_t>(piece)] = p;
    rig.SetPieces(pieces);
    // An opaque atlas, so that coverage alone sets the alpha.
    const std::vector<uint8_t> grey(static_cast<size_t>(qor::debris::kAtlasWidth) * qor::debris::kAtlasHeight * 4,
                                    200);
    glBindTexture(GL_TEXTURE_2D, rig.system().AtlasTexture(rig.system().CurrentSet()));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, qor::debris::kAtlasWidth, qor::debris::kAtlasHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, grey.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    rig.Step(Frame(c.row, 0.0005f));
    const Image out = rig.Output();
    std::vector<float> across, along;
    for (int x = 0; x < kSizeW; ++x) across.push_back(out.at(x, kSizeH / 2)[3]);
    for (int y = 0; y < kSizeH; ++y) along.push_back(out.at(kSizeW / 2, y)[3]);
    float first = 0.0f, last = 0.0f;
    ASSERT_TRUE(HalfCrossings(across, &first, &last));
    EXPECT_NEAR((last - first) / sizePx, c.width, c.pixels / sizePx) << "across";
    if (c.height > 0.0f) {
      ASSERT_TRUE(HalfCrossings(along, &first, &last));
      EXPECT_NEAR((last - first) / sizePx, c.height, c.pixels / sizePx) << "along";
    }
  }
}

// A light point's halo and star arms fade out within the piece's reach, where
// the render stops visiting the piece: no faint disc with a hard rim around
// it. Checked on the ring of pixels just inside the reach and beyond it, in
// the plain and the binned render.
TEST(DebrisRender, LightPointsFadeOutAtTheirReach) {
  constexpr int kRingW = 320, kRingH = 181;
  constexpr float kSize = 0.1f;
  const float aspect = static_cast<float>(kRingW) / kRingH;
  const float reach = kSize * 1.7f;  // at rest, face-on, at the body's depth
  for (bool binned : {false, true}) {
    SCOPED_TRACE(binned ? "binned" : "plain");
    DebrisRig rig(kRingW, kRingH);
    ASSERT_TRUE(rig.ok());
    rig.system().SetTileBinning(binned);
    rig.SetEffectImage([](float, float, float* q) { q[0] = q[1] = q[2] = q[3] = 0.0f; });
    Piece light = AtRest(0.5f, 0.5f, kSize);
    light.seed = 0.3f;
    rig.SetPieces({light});
    rig.Step(Frame(kLight, 0.0005f));
    const Image out = rig.Output();
    float ring = 0.0f, outside = 0.0f, core = 0.0f;
    for (int y = 0; y < kRingH; ++y) {
      for (int x = 0; x < kRingW; ++x) {
        const float dx = ((x + 0.5f) / kRingW - 0.5f) * aspect, dy = (y + 0.5f) / kRingH - 0.5f;
        const float d = std::sqrt(dx * dx + dy * dy) / reach;
        const float a = out.at(x, y)[3];
        if (d < 0.1f) core = std::max(core, a);
        if (d >= 0.95f && d < 0.99f) ring = std::max(ring, a);
        if (d >= 1.01f) outside = std::max(outside, a);
      }
    }
    EXPECT_GT(core, 0.5f) << "the light point itself";
    EXPECT_LT(ring, 1e-3f) << "glow just inside the reach";
    EXPECT_EQ(outside, 0.0f);
  }
}

// The plain render tests each piece's reach on its projected position before
// anything else: a pixel out of every piece's reach reads no stage 1 texel
// and no atlas texel. Drawn with the render built to write, per pixel, how
// many of each it read (r stage 1, g atlas) instead of its colour.
TEST(DebrisRender, ThePlainRenderReadsStageOneAndTheAtlasOnlyForPiecesWithinReach) {
  constexpr int kReadW = 160, kReadH = 90;
  DebrisRig rig(kReadW, kReadH);
  ASSERT_TRUE(rig.ok());
  // A light point in the middle of the frame, one close to the floor, which
  // casts a contact shadow; the other 94 are dead.
  rig.SetPieces({AtRest(0.3f, 0.5f, 0.05f), AtRest(0.8f, 0.1f, 0.05f)});

  std::string text = qor::debris::DebrisFragmentText(qor::debris::DebrisProgram::kRender);
  text.insert(text.find('\n') + 1, "#define FX_DEBRIS_COUNT_READS\n");
  qor::PassProgram program;
  ASSERT_TRUE(program.Build("debris render probe", qor::shaders::kPassVertex, text));
  const auto& m = qor::debris::kMaterials[kLight];
  glUseProgram(program.Id());
  const char* samplers[6] = {"fxTex", "atlasTex", "s0Tex", "s1Tex", "s2Tex", "s3Tex"};
  const int set = rig.system().CurrentSet();
  const GLuint textures[6] = {rig.system().Target()->GetTextureHandle(), rig.system().AtlasTexture(set),
                              rig.system().StageTexture(set, 0), rig.system().StageTexture(set, 1),
                              rig.system().StageTexture(set, 2), rig.system().StageTexture(set, 3)};
  for (int u = 0; u < 6; ++u) {
    glUniform1i(glGetUniformLocation(program.Id(), samplers[u]), u);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
    glBindTexture(GL_TEXTURE_2D, textures[u]);
  }
  const struct {
    const char* name;
    float value;
  } uniforms[] = {{"aspect", static_cast<float>(kReadW) / kReadH}, {"ptime", 1.0f}, {"mLife", m.mLife},
                  {"lastDt", 1.0f / 60.0f}, {"mStretch", m.mStretch}, {"mExpand", m.mExpand},
                  {"mTwinkle", m.mTwinkle}, {"mAdditive", m.mAdditive}, {"mQuant", m.mQuant},
                  {"mFlutA", m.mFlutA}, {"mFlutW", m.mFlutW}};
  for (const auto& u : uniforms) glUniform1f(glGetUniformLocation(program.Id(), u.name), u.value);
  glUniform1i(glGetUniformLocation(program.Id(), "mShape"), m.mShape);
  GLuint target = 0, fbo = 0;
  glGenTextures(1, &target);
  glActiveTexture(GL_TEXTURE0 + 6);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kReadW, kReadH, 0, GL_RGBA, GL_FLOAT, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glViewport(0, 0, kReadW, kReadH);
  ffglex::ScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  quad.Draw();
  const Image reads = qor::host::ReadFramebuffer(fbo, kReadW, kReadH);
  quad.Release();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  for (int u = 0; u <= 6; ++u) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
  program.Release();

  const struct {
    const char* name;
    float u, v;
    float stage1, atlas;
  } pixels[] = {
      {"far from both", 0.6f, 0.8f, 0, 0},
      {"on the light point", 0.3f, 0.5f, 1, 1},  // its life, and its colour from the atlas centre
      {"in the floor band, under the high piece", 0.3f, 0.02f, 0, 0},
      {"in the floor band, under the low piece", 0.8f, 0.005f, 1, 0},  // its life, for the shadow
  };
  for (const auto& p : pixels) {
    const float* r = reads.at(static_cast<int>(p.u * kReadW), static_cast<int>(p.v * kReadH));
    EXPECT_EQ(r[0], p.stage1) << p.name << ": stage 1 reads";
    EXPECT_EQ(r[1], p.atlas) << p.name << ": atlas reads";
  }
}

// The faintest contact shadows, far out in a shadow's tail, are drawn by the
// binned render as by the plain one: tiles in the floor band are binned for
// every piece whose shadow's float value is above 0 there.
TEST(DebrisRender, TheBinnedRenderKeepsTheFaintestContactShadows) {
  DebrisRig plain(kW, kH), binned(kW, kH);
  ASSERT_TRUE(plain.ok() && binned.ok());
  plain.system().SetTileBinning(false);
  for (DebrisRig* rig : {&plain, &binned}) {
    rig->SetEffectImage([](float, float, float* q) { q[0] = q[1] = q[2] = q[3] = 0.0f; });
    Piece p = AtRest(0.4f, 0.05f, 0.06f);  // a big grain just above the floor, behind the (transparent) body
    p.z = 0.5f;
    rig->SetPieces({p});
    rig->Step(Frame(kSandDust, 0.0005f));
  }
  const Image a = plain.Output(), b = binned.Output();
  ASSERT_TRUE(binned.system().LastRenderBinned());
  // Away from the piece itself (seen at x 0.747 in frame heights, reach
  // under 0.09), where only its shadow's tails are.
  const float aspect = static_cast<float>(kW) / kH;
  float worst = 0.0f, faintest = 1.0f;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (std::fabs((x + 0.5f) / kW * aspect - 0.747f) < 0.12f) continue;
      worst = std::max(worst, std::fabs(a.at(x, y)[3] - b.at(x, y)[3]));
      if (a.at(x, y)[3] > 0.0f) faintest = std::min(faintest, a.at(x, y)[3]);
    }
  }
  EXPECT_LT(faintest, 1e-6f) << "the case has no faint shadow to lose";
  EXPECT_LE(worst, 1e-7f);
}

}  // namespace
