// Debris resources and the per-frame debris passes (see debris_system.h).
#include "framework/debris/debris_system.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "diagnostics/pass_timer.h"
#include "framework/debris/debris_programs.h"
#include "framework/debris/material_table.h"
#include "kit/gl_scopes.h"
#include "shader_sources.h"

namespace qor::debris {
namespace {

using qor::framework::HostFrame;
using qor::framework::PassDescription;
using qor::framework::PublishedTextures;
using qor::framework::ScopedPass;

namespace shaders = qor::shaders;

bool BuildSimulate(SimulationProgram& program, DebrisProgram variant) {
  return program.Build(DebrisProgramName(variant), shaders::kPassVertex, DebrisFragmentText(variant));
}

bool BuildRender(RenderProgram& program, const char* vertex, DebrisProgram variant,
                 const BinnedRenderKind& binned = {}) {
  return program.Build(DebrisProgramName(variant, binned), vertex, DebrisFragmentText(variant, binned));
}

bool BuildAtlas(AtlasProgram& program) {
  return program.Build(DebrisProgramName(DebrisProgram::kAtlas), shaders::kPassVertex,
                       DebrisFragmentText(DebrisProgram::kAtlas));
}

bool BuildBackdrop(BackdropProgram& program, DebrisProgram variant) {
  return program.Build(DebrisProgramName(variant), shaders::kPassVertex, DebrisFragmentText(variant));
}

bool BuildBin(BinProgram& program) {
  return program.Build(DebrisProgramName(DebrisProgram::kBin), DebrisBinVertexText(),
                       DebrisFragmentText(DebrisProgram::kBin));
}

}  // namespace

bool DebrisSystem::StateSet::MakeAllStagesFramebuffer() {
  GLuint textures[4];
  for (size_t s = 0; s < 4; ++s) textures[s] = stage[s].GetTextureHandle();
  allStagesFbo = ffglex::CreateMultiTextureFramebuffer(textures, 4);
  return allStagesFbo != 0;
}

void DebrisSystem::StateSet::Release() {
  if (allStagesFbo != 0) glDeleteFramebuffers(1, &allStagesFbo);
  allStagesFbo = 0;
  for (auto& t : stage) t.Release();
  atlas.Release();
}

// n * 0.61803f + 1 as two float operations give it, the product rounded
// before the sum, worked in integers: a build that fuses multiply-adds
// would round once and change some seeds.
float DebrisSystem::SeedFor(uint32_t frameCounter) {
  constexpr uint64_t kGoldenMantissa = 10368823;  // 0.61803f is exactly this / 2^24
  uint64_t product = static_cast<uint64_t>(frameCounter % 9973u) * kGoldenMantissa;
  // To the float's 24 significant bits: to nearest, ties to even.
  int shift = 0;
  while ((product >> shift) >= (uint64_t{1} << 24)) ++shift;
  if (shift > 0) {
    const uint64_t kept = product >> shift;
    const uint64_t rest = product & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    product = kept + ((rest > half || (rest == half && (kept & 1u) != 0)) ? 1u : 0u);
  }
  // Exact: at most 25 bits, scaled by a power of two.
  const float rounded = std::ldexp(static_cast<float>(product), shift - 24);
  return rounded + 1.0f;
}

bool DebrisSystem::BuildPrograms() {
  if (!BuildSimulate(simulate_, DebrisProgram::kSimulate) || !BuildAtlas(atlas_)) {
    ReleasePrograms();
    return false;
  }
  // The binned render draws on every frame its programs build for; without
  // them the frame's render choice builds the plain one.
  binningPrograms_.Ensure([this] { return BuildBinningPrograms(); });
  // The one-draw simulation is optional too; without it the four draws run.
  simulateAllStages_.Shader().SetOptional(true);
  BuildSimulate(simulateAllStages_, DebrisProgram::kSimulateAllStages);
  return true;
}

bool DebrisSystem::BuildBinningPrograms() {
  for (qor::PassProgram* p : std::initializer_list<qor::PassProgram*>{&bin_, &backdrop_, &backdropTexels_,
                                                                        &pieceFramesProgram_}) {
    p->Shader().SetOptional(true);
  }
  bool built = BuildBin(bin_) &&
               BuildBackdrop(backdrop_, DebrisProgram::kBackdrop) &&
               BuildBackdrop(backdropTexels_, DebrisProgram::kBackdropTexels) &&
               BuildRender(pieceFramesProgram_, shaders::kPassVertex, DebrisProgram::kPieceFrames);
  // The tile quads need a vertex array bound, though they read no attribute.
  if (built) glGenVertexArrays(1, &tileVao_);
  built = built && tileVao_ != 0;
  if (!built) {
    for (qor::PassProgram* p : std::initializer_list<qor::PassProgram*>{&bin_, &backdrop_, &backdropTexels_,
                                                                          &pieceFramesProgram_}) {
      p->Release();
    }
  }
  return built;
}

const RenderProgram* DebrisSystem::PlainRender() {
  return plainRender_.Get([](RenderProgram& program) {
    return BuildRender(program, shaders::kPassVertex, DebrisProgram::kRender);
  });
}

void DebrisSystem::ReleasePrograms() {
  for (qor::PassProgram* p : std::initializer_list<qor::PassProgram*>{
           &simulate_, &simulateAllStages_, &atlas_, &bin_, &backdrop_, &backdropTexels_, &pieceFramesProgram_}) {
    p->Release();
  }
  if (tileVao_ != 0) glDeleteVertexArrays(1, &tileVao_);
  tileVao_ = 0;
  plainRender_.Release();
  for (auto& p : binnedRender_) p.Release();
}

bool DebrisSystem::CreateStateSets() {
  for (StateSet& set : sets_) {
    bool made = true;
    for (auto& t : set.stage) made = made && t.Recreate(kPieceCount, 1, GL_RGBA32F);
    made = made && set.atlas.Recreate(kAtlasWidth, kAtlasHeight, GL_RGBA8);
    if (!made) {
      for (StateSet& s : sets_) s.Release();
      return false;
    }
  }
  // Optional: without it the simulation runs as four draws.
  for (StateSet& set : sets_) set.MakeAllStagesFramebuffer();
  // All zero: every piece dead, every tile transparent.
  const qor::framework::HostBindings restore = qor::framework::HostBindings::Current();
  for (StateSet& set : sets_) {
    for (auto& t : set.stage) ScopedPass clear(PassDescription::Into(t, true), restore);
    ScopedPass clear(PassDescription::Into(set.atlas, true), restore);
  }
  return true;
}

const ffglex::RenderTarget* DebrisSystem::OfferEffectTarget(const HostFrame& frame) {
  const qor::framework::FrameParameters& p = frame.params;
  if (!p.materialEnabled || !(p.debrisAmount > 0.001f)) return nullptr;
  // Asked for inside the main pass's group; the builds are debris work.
  const qor::diagnostics::PassTimerInterlude debrisWork(qor::diagnostics::kGroupDebris);
  // The programs first: while none can draw the pieces, debris holds no
  // target and no state, as when its simulation fails to build.
  if (!corePrograms_.Ensure([this] { return BuildPrograms(); }) || !ChooseRender(frame).CanDraw()) {
    ReleaseTargetAndState();
    return nullptr;
  }
  return Prepare(frame.renderSize.width, frame.renderSize.height) ? Target() : nullptr;
}

void DebrisSystem::ReleaseTargetAndState() {
  for (StateSet& set : sets_) set.Release();
  bins_.Release();
  pieceFrames_.Release();
  qor::PoolRelease(target_);
  targetSize_ = qor::frame::Size{};
}

bool DebrisSystem::Prepare(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (!corePrograms_.Ensure([this] { return BuildPrograms(); })) return false;
  if (!qor::PoolAcquire(target_, width, height)) return false;
  const qor::frame::Size size{width, height};
  if (size == targetSize_ && HasState()) return true;
  if (!HasState() && !CreateStateSets()) return false;
  targetSize_ = size;
  return true;
}

void DebrisSystem::Run(const HostFrame& frame, PublishedTextures& published) {
  qor::diagnostics::PassTimerMarker(qor::diagnostics::kGroupDebris);
  const ffglex::RenderTarget* fx = Target();
  if (published.effectImageOwner != this || fx == nullptr || !HasState()) return;
  const RenderChoice render = ChooseRender(frame);
  if (!render.CanDraw()) return;
  const float aspect =
      fx->GetHeight() < 1 ? 1.7778f : static_cast<float>(fx->GetWidth()) / static_cast<float>(fx->GetHeight());
  clock_ = std::fmod(clock_ + frame.time.frameStep, kClockWrap);
  if (!std::isfinite(clock_)) clock_ = 0.0f;
  ++frameCounter_;
  const float seed = SeedFor(frameCounter_);

  RunSimulation(frame, published, aspect, seed);
  RunAtlas(frame, aspect);
  current_ = 1 - current_;

  lastRenderBinned_ = render.floorTiles != nullptr;
  if (lastRenderBinned_) {
    RunPieceFrames(frame, aspect);
    RunBinning(frame, aspect);
    RunBinnedRender(frame, aspect, *render.floorTiles, *render.upperTiles);
  } else {
    RunRender(frame, aspect, *render.plain);
  }
}

// Asked by the offer and again by the run; the second finds everything made.
DebrisSystem::RenderChoice DebrisSystem::ChooseRender(const HostFrame& frame) {
  RenderChoice choice;
  const int materialRow = frame.params.materialRow;
  // The program before the bins, so that a material that cannot bin makes none.
  const BinnedRenderProgram* floorTiles =
      tileBinning_ && binningPrograms_.Ready() ? BinnedRenderFor(materialRow, false) : nullptr;
  if (floorTiles != nullptr && bins_.EnsureFor(frame.host.viewport[2], frame.host.viewport[3]) &&
      (pieceFrames_.HasFramebuffer() || pieceFrames_.Recreate(kPieceCount, kPieceFrameRows, GL_RGBA32F))) {
    choice.floorTiles = floorTiles;
    // Without its own program the upper tiles take the general one.
    choice.upperTiles = BinnedRenderFor(materialRow, true);
    if (choice.upperTiles == nullptr) choice.upperTiles = choice.floorTiles;
  }
  if (choice.floorTiles == nullptr) choice.plain = PlainRender();
  return choice;
}

const BinnedRenderProgram* DebrisSystem::BinnedRenderFor(int row, bool aboveFloor) {
  if (row < 0 || row >= kMaterialCount) return nullptr;
  return binnedRender_[BinnedVariant(row, aboveFloor)].Get([this, row, aboveFloor](BinnedRenderProgram& program) {
    const BinnedRenderKind kind = BinnedKindFor(row, aboveFloor);
    if (kind.shape < 0 || kind.shape >= kShapeCount) return false;
    // Rows with the same text (Water and Viscous) share its failure: one
    // build, one line in the host's log.
    const std::string text = DebrisFragmentText(DebrisProgram::kRenderBinned, kind);
    for (int other = 0; other < kMaterialCount; ++other) {
      if (other != row && binnedRender_[BinnedVariant(other, aboveFloor)].Failed() &&
          DebrisFragmentText(DebrisProgram::kRenderBinned, BinnedKindFor(other, aboveFloor)) == text) {
        return false;
      }
    }
    // Optional: without it the upper tiles take the floor's, the floor's
    // the plain render.
    program.Shader().SetOptional(true);
    return BuildRender(program, shaders::kDebrisTileVertex, DebrisProgram::kRenderBinned, kind);
  });
}

size_t DebrisSystem::BinnedVariant(int row, bool aboveFloor) {
  return static_cast<size_t>(2 * row + (aboveFloor ? 1 : 0));
}

BinnedRenderKind DebrisSystem::BinnedKindFor(int row, bool aboveFloor) {
  const MaterialPreset& m = MaterialRow(row);
  BinnedRenderKind kind;
  kind.shape = m.mShape;
  kind.glowingClouds = CloudsGlow(m);
  kind.snaps = m.mQuant > 0.5f;
  kind.flutters = m.mFlutA != 0.0f;
  kind.aboveFloor = aboveFloor;
  return kind;
}

void DebrisSystem::RunSimulation(const HostFrame& frame, const PublishedTextures& published, float aspect,
                                 float seed) {
  const qor::framework::FrameParameters& params = frame.params;
  const MaterialPreset& m = MaterialRow(params.materialRow);
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  StateSet& next = sets_[static_cast<size_t>(1 - current_)];
  const bool oneDraw = oneDrawSimulation_ && simulateAllStages_.IsReady() && next.allStagesFbo != 0;
  const SimulationProgram& p = oneDraw ? simulateAllStages_ : simulate_;
  ffglex::ScopedShaderBinding program(p.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(p.fxTex.Unit(), Target()->GetTextureHandle());
  for (size_t s = 0; s < 4; ++s) units.Bind(p.stages[s].Unit(), now.stage[s].GetTextureHandle());
  // Without motion analysis the mask field stands in for the motion field.
  const bool useMotion = published.motionReady;
  units.Bind(p.physTex.Unit(), published.physField);
  units.Bind(p.fieldTex.Unit(), published.maskField);
  units.Bind(p.motionTex.Unit(), useMotion ? published.motionField : published.maskField);

  glUniform1f(p.useMotion, useMotion ? 1.0f : 0.0f);
  glUniform1f(p.dt, frame.time.frameStep);
  glUniform1f(p.amount, params.debrisAmount);
  glUniform1f(p.inertia, params.inertia);
  glUniform1f(p.seed, seed);
  glUniform1f(p.aspect, aspect);
  glUniform1f(p.mG, m.mG);
  glUniform1f(p.mTau, m.mTau);
  glUniform1f(p.mInherit, m.mInherit);
  glUniform1f(p.mPop, m.mPop);
  glUniform1f(p.mSpin, m.mSpin);
  glUniform1f(p.mLife, m.mLife);
  glUniform1f(p.mSizeMin, m.mSizeMin);
  glUniform1f(p.mSizeMax, m.mSizeMax);
  glUniform1f(p.mSpawn, m.mSpawn);
  glUniform1f(p.mDrip, m.mDrip);
  glUniform1f(p.mTurb, m.mTurb);
  glUniform1f(p.mSizeBy, m.mSizeBy);
  glUniform1f(p.mRest, m.mRest);
  glUniform1f(p.mFric, m.mFric);
  glUniform1f(p.mCollide, params.collide * m.mCollide);
  glUniform1f(p.mFloor, params.ground);
  if (oneDraw) {
    ScopedPass pass(PassDescription::IntoFramebuffer(next.allStagesFbo, kPieceCount, 1), frame.host);
    frame.quad->Draw();
    return;
  }
  for (size_t s = 0; s < 4; ++s) {
    glUniform1f(p.stage, static_cast<float>(s));
    ScopedPass pass(PassDescription::Into(next.stage[s]), frame.host);
    frame.quad->Draw();
  }
}

void DebrisSystem::RunAtlas(const HostFrame& frame, float aspect) {
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  const StateSet& next = sets_[static_cast<size_t>(1 - current_)];
  ffglex::ScopedShaderBinding program(atlas_.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(atlas_.fxTex.Unit(), Target()->GetTextureHandle());
  units.Bind(atlas_.prevAtlas.Unit(), now.atlas.GetTextureHandle());
  units.Bind(atlas_.s0Tex.Unit(), next.stage[0].GetTextureHandle());
  units.Bind(atlas_.s2Tex.Unit(), next.stage[2].GetTextureHandle());
  glUniform1f(atlas_.aspect, aspect);
  ScopedPass pass(PassDescription::Into(next.atlas), frame.host);
  frame.quad->Draw();
}

void DebrisSystem::RunBinning(const HostFrame& frame, float aspect) {
  const MaterialPreset& m = MaterialRow(frame.params.materialRow);
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  ffglex::ScopedShaderBinding program(bin_.Id());
  ffglex::ScopedTextureUnits units;
  for (size_t s = 0; s < 4; ++s) units.Bind(bin_.stages[s].Unit(), now.stage[s].GetTextureHandle());
  glUniform1f(bin_.aspect, aspect);
  glUniform1f(bin_.lastDt, frame.time.frameStep);
  glUniform1f(bin_.mStretch, m.mStretch);
  glUniform1f(bin_.mExpand, m.mExpand);
  glUniform1f(bin_.mFlutA, m.mFlutA);
  glUniform1f(bin_.mFlutW, m.mFlutW);
  glUniform1i(bin_.mShape, m.mShape);
  glUniform1f(bin_.mQuant, m.mQuant);
  glUniform2i(bin_.binGrid, bins_.Columns(), bins_.Rows());
  ScopedPass pass(PassDescription::IntoFramebuffer(bins_.Framebuffer(), bins_.Columns(), bins_.Rows()), frame.host);
  const GLuint empty[4] = {0, 0, 0, 0};
  glClearBufferuiv(GL_COLOR, 0, empty);
  // Each piece sets its own bit over the tiles it touches; dead pieces draw
  // nothing, so an empty pool costs only the clear.
  ffglex::ScopedLogicOp orBits(GL_OR);
  ffglex::ScopedVAOBinding vao(tileVao_);
  glDrawArraysInstanced(GL_TRIANGLES, 0, 6, 2 * kPieceCount);
}

// Each live piece's frame values, worked out once for the binned render.
void DebrisSystem::RunPieceFrames(const HostFrame& frame, float aspect) {
  ffglex::ScopedShaderBinding program(pieceFramesProgram_.Id());
  ffglex::ScopedTextureUnits units;
  BindRenderTextures(units, pieceFramesProgram_);
  SetRenderUniforms(pieceFramesProgram_, frame, aspect);
  ScopedPass pass(PassDescription::Into(pieceFrames_), frame.host);
  frame.quad->Draw();
}

void DebrisSystem::SetRenderUniforms(const RenderProgram& p, const HostFrame& frame, float aspect) const {
  const MaterialPreset& m = MaterialRow(frame.params.materialRow);
  glUniform1f(p.aspect, aspect);
  glUniform1f(p.ptime, clock_);
  glUniform1f(p.mLife, m.mLife);
  glUniform1f(p.lastDt, frame.time.frameStep);
  glUniform1f(p.mStretch, m.mStretch);
  glUniform1f(p.mExpand, m.mExpand);
  glUniform1f(p.mTwinkle, m.mTwinkle);
  glUniform1f(p.mAdditive, m.mAdditive);
  glUniform1f(p.mQuant, m.mQuant);
  glUniform1f(p.mFlutA, m.mFlutA);
  glUniform1f(p.mFlutW, m.mFlutW);
  glUniform1i(p.mShape, m.mShape);
}

void DebrisSystem::BindRenderTextures(ffglex::ScopedTextureUnits& units, const RenderProgram& p) const {
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  units.Bind(p.fxTex.Unit(), Target()->GetTextureHandle());
  units.Bind(p.atlasTex.Unit(), now.atlas.GetTextureHandle());
  for (size_t s = 0; s < 4; ++s) units.Bind(p.stages[s].Unit(), now.stage[s].GetTextureHandle());
}

// Every piece for every pixel of the host's framebuffer.
void DebrisSystem::RunRender(const HostFrame& frame, float aspect, const RenderProgram& plain) {
  ffglex::ScopedShaderBinding program(plain.Id());
  ffglex::ScopedTextureUnits units;
  BindRenderTextures(units, plain);
  SetRenderUniforms(plain, frame, aspect);
  ScopedPass pass(PassDescription::IntoHost(frame.host), frame.host);
  frame.quad->Draw();
}

// The tile quads of rows firstRow .. firstRow + rows - 1.
void DebrisSystem::DrawTiles(const HostFrame& frame, float aspect, const BinnedRenderProgram& tiles, int firstRow,
                             int rows) {
  if (rows <= 0) return;
  ffglex::ScopedShaderBinding program(tiles.Id());
  SetRenderUniforms(tiles, frame, aspect);
  glUniform2i(tiles.binGrid, bins_.Columns(), bins_.Rows());
  glUniform1i(tiles.firstRow, firstRow);
  glDrawArraysInstanced(GL_TRIANGLES, 0, 6, bins_.Columns() * rows);
}

// The plain composite everywhere, then the full render over the tiles that
// some piece can touch, each pixel visiting only that tile's pieces. Tiles
// whose pixels all lie above the contact-shadow band (uv.y < 0.08; rows from
// 9% of the height up, a margin for the rounding of uv) use a program
// without the shadow.
void DebrisSystem::RunBinnedRender(const HostFrame& frame, float aspect, const BinnedRenderProgram& floorTiles,
                                   const BinnedRenderProgram& upperTiles) {
  // The two tile programs are one type, so their units agree.
  ffglex::ScopedTextureUnits units;
  BindRenderTextures(units, floorTiles);
  units.Bind(floorTiles.binTex.Unit(), bins_.Texture());
  units.Bind(floorTiles.pieceTex.Unit(), pieceFrames_.GetTextureHandle());
  ScopedPass pass(PassDescription::IntoHost(frame.host), frame.host);
  const GLint* viewport = frame.host.viewport;
  {
    const bool sameSize = Target()->GetWidth() == viewport[2] && Target()->GetHeight() == viewport[3];
    const BackdropProgram& backdrop = sameSize ? backdropTexels_ : backdrop_;
    ffglex::ScopedShaderBinding program(backdrop.Id());
    units.Bind(backdrop.fxTex.Unit(), Target()->GetTextureHandle());
    glUniform2i(backdrop.viewportOrigin, viewport[0], viewport[1]);
    frame.quad->Draw();
  }
  const int rows = bins_.Rows();
  const int floorRows = std::min((9 * rows + 99) / 100, rows);
  ffglex::ScopedVAOBinding vao(tileVao_);
  DrawTiles(frame, aspect, floorTiles, 0, floorRows);
  DrawTiles(frame, aspect, upperTiles, floorRows, rows - floorRows);
}

void DebrisSystem::Release() {
  ReleasePrograms();
  ReleaseTargetAndState();
  corePrograms_.Reset();
  binningPrograms_.Reset();
}

GLuint DebrisSystem::StageTexture(int set, int stage) const {
  if (set < 0 || set > 1 || stage < 0 || stage > 3) return 0;
  return sets_[static_cast<size_t>(set)].stage[static_cast<size_t>(stage)].GetTextureHandle();
}

GLuint DebrisSystem::AtlasTexture(int set) const {
  if (set < 0 || set > 1) return 0;
  return sets_[static_cast<size_t>(set)].atlas.GetTextureHandle();
}

void DebrisSystem::CountMemory(qor::framework::TargetMemory& memory) const {
  memory.Add(bins_.MemoryBytes());
  memory.Add(pieceFrames_);
  for (const StateSet& set : sets_) {
    for (const auto& t : set.stage) memory.Add(t);
    memory.Add(set.atlas);
  }
  memory.Add(target_);
}

}  // namespace qor::debris
