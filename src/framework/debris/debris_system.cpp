// Debris resources and the per-frame debris passes (see debris_system.h).
#include "framework/debris/debris_system.h"

#include <algorithm>
#include <cmath>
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

// Uniform slots, in the order the names are given to PassProgram::Build.
enum Simulate {
  kSimUseMotion, kSimDt, kSimAmount, kSimInertia, kSimSeed, kSimStage, kSimAspect, kSimG, kSimTau, kSimInherit,
  kSimPop, kSimSpin, kSimLife, kSimSizeMin, kSimSizeMax, kSimSpawn, kSimDrip, kSimTurb, kSimSizeBy, kSimRest,
  kSimFric, kSimCollide, kSimFloor
};
enum Atlas { kAtlasAspect };
enum Render {
  kRenderAspect, kRenderTime, kRenderLife, kRenderLastDt, kRenderStretch, kRenderExpand, kRenderTwinkle,
  kRenderAdditive, kRenderQuant, kRenderFlutA, kRenderFlutW, kRenderShape, kRenderBinGrid, kRenderFirstRow
};
enum Bin { kBinAspect, kBinLastDt, kBinStretch, kBinExpand, kBinFlutA, kBinFlutW, kBinShape, kBinQuant, kBinGrid };

// Texture units of each pass; fixed, so the samplers are set once per build.
enum SimulateUnit : GLuint { kSimFx, kSimS0, kSimS1, kSimS2, kSimS3, kSimPhys, kSimField, kSimMotion };
enum AtlasUnit : GLuint { kAtlasFx, kAtlasPrev, kAtlasS0, kAtlasS2 };
enum RenderUnit : GLuint {
  kRenderFx, kRenderAtlas, kRenderS0, kRenderS1, kRenderS2, kRenderS3, kRenderBins, kRenderPieces
};
enum BinUnit : GLuint { kBinS0, kBinS1, kBinS2, kBinS3 };

bool BuildSimulate(qor::PassProgram& program, DebrisProgram variant) {
  return program.Build(DebrisProgramName(variant), shaders::kPassVertex, DebrisFragmentText(variant),
                       {"useMotion", "dt", "amount", "inertia", "seed", "stage", "aspect", "mG", "mTau", "mInherit",
                        "mPop", "mSpin", "mLife", "mSizeMin", "mSizeMax", "mSpawn", "mDrip", "mTurb", "mSizeBy",
                        "mRest", "mFric", "mCollide", "mFloor"},
                       {{"fxTex", kSimFx},
                        {"s0Tex", kSimS0},
                        {"s1Tex", kSimS1},
                        {"s2Tex", kSimS2},
                        {"s3Tex", kSimS3},
                        {"physTex", kSimPhys},
                        {"fieldTex", kSimField},
                        {"motionTex", kSimMotion}});
}

bool BuildRender(qor::PassProgram& program, const char* vertex, DebrisProgram variant,
                 const BinnedRenderKind& binned = {}) {
  return program.Build(DebrisProgramName(variant, binned), vertex, DebrisFragmentText(variant, binned),
                       {"aspect", "ptime", "mLife", "lastDt", "mStretch", "mExpand", "mTwinkle", "mAdditive",
                        "mQuant", "mFlutA", "mFlutW", "mShape", "binGrid", "firstRow"},
                       {{"fxTex", kRenderFx},
                        {"atlasTex", kRenderAtlas},
                        {"s0Tex", kRenderS0},
                        {"s1Tex", kRenderS1},
                        {"s2Tex", kRenderS2},
                        {"s3Tex", kRenderS3},
                        {"binTex", kRenderBins},
                        {"pieceTex", kRenderPieces}});
}

bool BuildAtlas(qor::PassProgram& program) {
  return program.Build(DebrisProgramName(DebrisProgram::kAtlas), shaders::kPassVertex,
                       DebrisFragmentText(DebrisProgram::kAtlas), {"aspect"},
                       {{"fxTex", kAtlasFx}, {"prevAtlas", kAtlasPrev}, {"s0Tex", kAtlasS0}, {"s2Tex", kAtlasS2}});
}

bool BuildBackdrop(qor::PassProgram& program, DebrisProgram variant) {
  return program.Build(DebrisProgramName(variant), shaders::kPassVertex, DebrisFragmentText(variant),
                       {"viewportOrigin"}, {{"fxTex", kRenderFx}});
}

bool BuildBin(qor::PassProgram& program) {
  return program.Build(DebrisProgramName(DebrisProgram::kBin), DebrisBinVertexText(),
                       DebrisFragmentText(DebrisProgram::kBin),
                       {"aspect", "lastDt", "mStretch", "mExpand", "mFlutA", "mFlutW", "mShape", "mQuant", "binGrid"},
                       {{"s0Tex", kBinS0}, {"s1Tex", kBinS1}, {"s2Tex", kBinS2}, {"s3Tex", kBinS3}});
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

float DebrisSystem::SeedFor(uint32_t frameCounter) {
  return static_cast<float>(frameCounter % 9973u) * 0.61803f + 1.0f;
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
  BuildSimulate(simulateAllStages_, DebrisProgram::kSimulateAllStages);
  return true;
}

bool DebrisSystem::BuildBinningPrograms() {
  bool built = BuildBin(bin_) &&
               BuildBackdrop(backdrop_, DebrisProgram::kBackdrop) &&
               BuildBackdrop(backdropTexels_, DebrisProgram::kBackdropTexels) &&
               BuildRender(pieceFramesProgram_, shaders::kPassVertex, DebrisProgram::kPieceFrames);
  // The tile quads need a vertex array bound, though they read no attribute.
  if (built) glGenVertexArrays(1, &tileVao_);
  built = built && tileVao_ != 0;
  if (!built) {
    for (qor::PassProgram* p : {&bin_, &backdrop_, &backdropTexels_, &pieceFramesProgram_}) p->Release();
  }
  return built;
}

const qor::PassProgram* DebrisSystem::PlainRender() {
  return plainRender_.Get([](qor::PassProgram& program) {
    return BuildRender(program, shaders::kPassVertex, DebrisProgram::kRender);
  });
}

void DebrisSystem::ReleasePrograms() {
  for (qor::PassProgram* p :
       {&simulate_, &simulateAllStages_, &atlas_, &bin_, &backdrop_, &backdropTexels_, &pieceFramesProgram_}) {
    p->Release();
  }
  if (tileVao_ != 0) glDeleteVertexArrays(1, &tileVao_);
  tileVao_ = 0;
  plainRender_.Release();
  for (qor::framework::LazyProgram& p : binnedRender_) p.Release();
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
  if (!Prepare(frame.renderSize.width, frame.renderSize.height)) return nullptr;
  // The main pass draws here only when the render can finish the frame.
  return ChooseRender(frame).CanDraw() ? Target() : nullptr;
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
  if (tileBinning_ && binningPrograms_.Ready() &&
      bins_.EnsureFor(frame.host.viewport[2], frame.host.viewport[3]) &&
      (pieceFrames_.HasFramebuffer() || pieceFrames_.Recreate(kPieceCount, kPieceFrameRows, GL_RGBA32F))) {
    choice.floorTiles = BinnedRenderFor(materialRow, false);
    if (choice.floorTiles != nullptr) {
      // Without its own program the upper tiles take the general one.
      choice.upperTiles = BinnedRenderFor(materialRow, true);
      if (choice.upperTiles == nullptr) choice.upperTiles = choice.floorTiles;
    }
  }
  if (choice.floorTiles == nullptr) choice.plain = PlainRender();
  return choice;
}

const qor::PassProgram* DebrisSystem::BinnedRenderFor(int row, bool aboveFloor) {
  if (row < 0 || row >= kMaterialCount) return nullptr;
  const size_t variant = static_cast<size_t>(2 * row + (aboveFloor ? 1 : 0));
  return binnedRender_[variant].Get([row, aboveFloor](qor::PassProgram& program) {
    const MaterialPreset& m = MaterialRow(row);
    BinnedRenderKind kind;
    kind.shape = m.mShape;
    kind.glowingClouds = CloudsGlow(m);
    kind.snaps = m.mQuant > 0.5f;
    kind.flutters = m.mFlutA != 0.0f;
    kind.aboveFloor = aboveFloor;
    return kind.shape >= 0 && kind.shape < kShapeCount &&
           BuildRender(program, shaders::kDebrisTileVertex, DebrisProgram::kRenderBinned, kind);
  });
}

void DebrisSystem::RunSimulation(const HostFrame& frame, const PublishedTextures& published, float aspect,
                                 float seed) {
  const qor::framework::FrameParameters& params = frame.params;
  const MaterialPreset& m = MaterialRow(params.materialRow);
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  StateSet& next = sets_[static_cast<size_t>(1 - current_)];
  const bool oneDraw = oneDrawSimulation_ && simulateAllStages_.IsReady() && next.allStagesFbo != 0;
  const qor::PassProgram& p = oneDraw ? simulateAllStages_ : simulate_;
  ffglex::ScopedShaderBinding program(p.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(kSimFx, Target()->GetTextureHandle());
  for (GLuint s = 0; s < 4; ++s) units.Bind(kSimS0 + s, now.stage[s].GetTextureHandle());
  // Without motion analysis the mask field stands in for the motion field.
  const bool useMotion = published.motionReady;
  units.Bind(kSimPhys, published.physField);
  units.Bind(kSimField, published.maskField);
  units.Bind(kSimMotion, useMotion ? published.motionField : published.maskField);

  glUniform1f(p[kSimUseMotion], useMotion ? 1.0f : 0.0f);
  glUniform1f(p[kSimDt], frame.time.frameStep);
  glUniform1f(p[kSimAmount], params.debrisAmount);
  glUniform1f(p[kSimInertia], params.inertia);
  glUniform1f(p[kSimSeed], seed);
  glUniform1f(p[kSimAspect], aspect);
  glUniform1f(p[kSimG], m.mG);
  glUniform1f(p[kSimTau], m.mTau);
  glUniform1f(p[kSimInherit], m.mInherit);
  glUniform1f(p[kSimPop], m.mPop);
  glUniform1f(p[kSimSpin], m.mSpin);
  glUniform1f(p[kSimLife], m.mLife);
  glUniform1f(p[kSimSizeMin], m.mSizeMin);
  glUniform1f(p[kSimSizeMax], m.mSizeMax);
  glUniform1f(p[kSimSpawn], m.mSpawn);
  glUniform1f(p[kSimDrip], m.mDrip);
  glUniform1f(p[kSimTurb], m.mTurb);
  glUniform1f(p[kSimSizeBy], m.mSizeBy);
  glUniform1f(p[kSimRest], m.mRest);
  glUniform1f(p[kSimFric], m.mFric);
  glUniform1f(p[kSimCollide], params.collide * m.mCollide);
  glUniform1f(p[kSimFloor], params.ground);
  if (oneDraw) {
    ScopedPass pass(PassDescription::IntoFramebuffer(next.allStagesFbo, kPieceCount, 1), frame.host);
    frame.quad->Draw();
    return;
  }
  for (size_t s = 0; s < 4; ++s) {
    glUniform1f(p[kSimStage], static_cast<float>(s));
    ScopedPass pass(PassDescription::Into(next.stage[s]), frame.host);
    frame.quad->Draw();
  }
}

void DebrisSystem::RunAtlas(const HostFrame& frame, float aspect) {
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  const StateSet& next = sets_[static_cast<size_t>(1 - current_)];
  ffglex::ScopedShaderBinding program(atlas_.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(kAtlasFx, Target()->GetTextureHandle());
  units.Bind(kAtlasPrev, now.atlas.GetTextureHandle());
  units.Bind(kAtlasS0, next.stage[0].GetTextureHandle());
  units.Bind(kAtlasS2, next.stage[2].GetTextureHandle());
  glUniform1f(atlas_[kAtlasAspect], aspect);
  ScopedPass pass(PassDescription::Into(next.atlas), frame.host);
  frame.quad->Draw();
}

void DebrisSystem::RunBinning(const HostFrame& frame, float aspect) {
  const MaterialPreset& m = MaterialRow(frame.params.materialRow);
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  ffglex::ScopedShaderBinding program(bin_.Id());
  ffglex::ScopedTextureUnits units;
  for (GLuint s = 0; s < 4; ++s) units.Bind(kBinS0 + s, now.stage[s].GetTextureHandle());
  glUniform1f(bin_[kBinAspect], aspect);
  glUniform1f(bin_[kBinLastDt], frame.time.frameStep);
  glUniform1f(bin_[kBinStretch], m.mStretch);
  glUniform1f(bin_[kBinExpand], m.mExpand);
  glUniform1f(bin_[kBinFlutA], m.mFlutA);
  glUniform1f(bin_[kBinFlutW], m.mFlutW);
  glUniform1i(bin_[kBinShape], m.mShape);
  glUniform1f(bin_[kBinQuant], m.mQuant);
  glUniform2i(bin_[kBinGrid], bins_.Columns(), bins_.Rows());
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
  BindRenderTextures(units);
  SetRenderUniforms(pieceFramesProgram_, frame, aspect);
  ScopedPass pass(PassDescription::Into(pieceFrames_), frame.host);
  frame.quad->Draw();
}

void DebrisSystem::SetRenderUniforms(const qor::PassProgram& p, const HostFrame& frame, float aspect) const {
  const MaterialPreset& m = MaterialRow(frame.params.materialRow);
  glUniform1f(p[kRenderAspect], aspect);
  glUniform1f(p[kRenderTime], clock_);
  glUniform1f(p[kRenderLife], m.mLife);
  glUniform1f(p[kRenderLastDt], frame.time.frameStep);
  glUniform1f(p[kRenderStretch], m.mStretch);
  glUniform1f(p[kRenderExpand], m.mExpand);
  glUniform1f(p[kRenderTwinkle], m.mTwinkle);
  glUniform1f(p[kRenderAdditive], m.mAdditive);
  glUniform1f(p[kRenderQuant], m.mQuant);
  glUniform1f(p[kRenderFlutA], m.mFlutA);
  glUniform1f(p[kRenderFlutW], m.mFlutW);
  glUniform1i(p[kRenderShape], m.mShape);
}

void DebrisSystem::BindRenderTextures(ffglex::ScopedTextureUnits& units) const {
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  units.Bind(kRenderFx, Target()->GetTextureHandle());
  units.Bind(kRenderAtlas, now.atlas.GetTextureHandle());
  for (GLuint s = 0; s < 4; ++s) units.Bind(kRenderS0 + s, now.stage[s].GetTextureHandle());
}

// Every piece for every pixel of the host's framebuffer.
void DebrisSystem::RunRender(const HostFrame& frame, float aspect, const qor::PassProgram& plain) {
  ffglex::ScopedShaderBinding program(plain.Id());
  ffglex::ScopedTextureUnits units;
  BindRenderTextures(units);
  SetRenderUniforms(plain, frame, aspect);
  ScopedPass pass(PassDescription::IntoHost(frame.host), frame.host);
  frame.quad->Draw();
}

// The tile quads of rows firstRow .. firstRow + rows - 1.
void DebrisSystem::DrawTiles(const HostFrame& frame, float aspect, const qor::PassProgram& tiles, int firstRow,
                             int rows) {
  if (rows <= 0) return;
  ffglex::ScopedShaderBinding program(tiles.Id());
  SetRenderUniforms(tiles, frame, aspect);
  glUniform2i(tiles[kRenderBinGrid], bins_.Columns(), bins_.Rows());
  glUniform1i(tiles[kRenderFirstRow], firstRow);
  glDrawArraysInstanced(GL_TRIANGLES, 0, 6, bins_.Columns() * rows);
}

// The plain composite everywhere, then the full render over the tiles that
// some piece can touch, each pixel visiting only that tile's pieces. Tiles
// whose pixels all lie above the contact-shadow band (uv.y < 0.08; rows from
// 9% of the height up, a margin for the rounding of uv) use a program
// without the shadow.
void DebrisSystem::RunBinnedRender(const HostFrame& frame, float aspect, const qor::PassProgram& floorTiles,
                                   const qor::PassProgram& upperTiles) {
  ffglex::ScopedTextureUnits units;
  BindRenderTextures(units);
  units.Bind(kRenderBins, bins_.Texture());
  units.Bind(kRenderPieces, pieceFrames_.GetTextureHandle());
  ScopedPass pass(PassDescription::IntoHost(frame.host), frame.host);
  const GLint* viewport = frame.host.viewport;
  {
    const bool sameSize = Target()->GetWidth() == viewport[2] && Target()->GetHeight() == viewport[3];
    const qor::PassProgram& backdrop = sameSize ? backdropTexels_ : backdrop_;
    ffglex::ScopedShaderBinding program(backdrop.Id());
    glUniform2i(backdrop[0], viewport[0], viewport[1]);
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
  for (StateSet& set : sets_) set.Release();
  bins_.Release();
  pieceFrames_.Release();
  qor::PoolRelease(target_);
  targetSize_ = qor::frame::Size{};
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
