// Debris resources and the per-frame debris passes (see debris_system.h).
#include "debris/debris_system.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "debris/debris_programs.h"
#include "debris/material_table.h"
#include "kit/gl_scopes.h"
#include "shader_sources.h"

namespace qor::debris {
namespace {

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

constexpr const char* kStageSamplers[4] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};

void SetSampler(GLuint program, const char* name, GLuint unit) {
  const GLint location = glGetUniformLocation(program, name);
  if (location >= 0) glUniform1i(location, static_cast<GLint>(unit));
}

void SetStageSamplers(GLuint program, GLuint firstUnit) {
  for (GLuint s = 0; s < 4; ++s) SetSampler(program, kStageSamplers[s], firstUnit + s);
}

bool BuildSimulate(qor::PassProgram& program, DebrisProgram variant) {
  if (!program.Build(shaders::kPassVertex, DebrisFragmentText(variant),
                     {"useMotion", "dt", "amount", "inertia", "seed", "stage", "aspect", "mG", "mTau", "mInherit",
                      "mPop", "mSpin", "mLife", "mSizeMin", "mSizeMax", "mSpawn", "mDrip", "mTurb", "mSizeBy",
                      "mRest", "mFric", "mCollide", "mFloor"}))
    return false;
  ffglex::ScopedShaderBinding binding(program.Id());
  SetSampler(program.Id(), "fxTex", kSimFx);
  SetStageSamplers(program.Id(), kSimS0);
  SetSampler(program.Id(), "physTex", kSimPhys);
  SetSampler(program.Id(), "fieldTex", kSimField);
  SetSampler(program.Id(), "motionTex", kSimMotion);
  return true;
}

bool BuildRender(qor::PassProgram& program, const char* vertex, const std::string& fragment) {
  if (!program.Build(vertex, fragment,
                     {"aspect", "ptime", "mLife", "lastDt", "mStretch", "mExpand", "mTwinkle", "mAdditive", "mQuant",
                      "mFlutA", "mFlutW", "mShape", "binGrid", "firstRow"}))
    return false;
  ffglex::ScopedShaderBinding binding(program.Id());
  SetSampler(program.Id(), "fxTex", kRenderFx);
  SetSampler(program.Id(), "atlasTex", kRenderAtlas);
  SetStageSamplers(program.Id(), kRenderS0);
  SetSampler(program.Id(), "binTex", kRenderBins);
  SetSampler(program.Id(), "pieceTex", kRenderPieces);
  return true;
}

bool BuildAtlas(qor::PassProgram& program) {
  if (!program.Build(shaders::kPassVertex, DebrisFragmentText(DebrisProgram::kAtlas), {"aspect"})) return false;
  ffglex::ScopedShaderBinding binding(program.Id());
  SetSampler(program.Id(), "fxTex", kAtlasFx);
  SetSampler(program.Id(), "prevAtlas", kAtlasPrev);
  SetSampler(program.Id(), "s0Tex", kAtlasS0);
  SetSampler(program.Id(), "s2Tex", kAtlasS2);
  return true;
}

bool BuildBackdrop(qor::PassProgram& program, DebrisProgram variant) {
  if (!program.Build(shaders::kPassVertex, DebrisFragmentText(variant), {"viewportOrigin"})) return false;
  ffglex::ScopedShaderBinding binding(program.Id());
  SetSampler(program.Id(), "fxTex", kRenderFx);
  return true;
}

bool BuildBin(qor::PassProgram& program) {
  if (!program.Build(DebrisBinVertexText(), DebrisFragmentText(DebrisProgram::kBin),
                     {"aspect", "lastDt", "mStretch", "mExpand", "mFlutA", "mFlutW", "mShape", "mQuant", "binGrid"}))
    return false;
  ffglex::ScopedShaderBinding binding(program.Id());
  SetStageSamplers(program.Id(), kBinS0);
  return true;
}

}  // namespace

bool DebrisSystem::StateSet::MakeAllStagesFramebuffer() {
  glGenFramebuffers(1, &allStagesFbo);
  if (allStagesFbo == 0) return false;
  ffglex::ScopedFBOBinding binding(allStagesFbo);
  GLenum buffers[4];
  for (GLuint s = 0; s < 4; ++s) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + s, GL_TEXTURE_2D, stage[s].GetTextureHandle(), 0);
    buffers[s] = GL_COLOR_ATTACHMENT0 + s;
  }
  glDrawBuffers(4, buffers);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
  glDeleteFramebuffers(1, &allStagesFbo);
  allStagesFbo = 0;
  return false;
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
  if (!BuildSimulate(simulate_, DebrisProgram::kSimulate) || !BuildRender(render_, shaders::kPassVertex, DebrisFragmentText(DebrisProgram::kRender)) || !BuildAtlas(atlas_)) {
    ReleasePrograms();
    failed_ = true;
    return false;
  }
  // Binning is a faster form of the same picture; without it the plain
  // render still works.
  binProgramFailed_ = !BuildBin(bin_) || !BuildBackdrop(backdrop_, DebrisProgram::kBackdrop) ||
                      !BuildBackdrop(backdropTexels_, DebrisProgram::kBackdropTexels) ||
                      !BuildRender(pieceFramesProgram_, shaders::kPassVertex,
                                   DebrisFragmentText(DebrisProgram::kPieceFrames));
  if (!binProgramFailed_) {
    // The tile quads need a vertex array bound, though they read no attribute.
    glGenVertexArrays(1, &tileVao_);
    binProgramFailed_ = tileVao_ == 0;
  }
  // Likewise the one-draw simulation; without it the four draws run.
  BuildSimulate(simulateAllStages_, DebrisProgram::kSimulateAllStages);
  return true;
}

void DebrisSystem::ReleasePrograms() {
  for (qor::PassProgram* p :
       {&simulate_, &simulateAllStages_, &render_, &atlas_, &bin_, &backdrop_, &backdropTexels_, &pieceFramesProgram_}) {
    p->Release();
  }
  if (tileVao_ != 0) glDeleteVertexArrays(1, &tileVao_);
  tileVao_ = 0;
  for (qor::PassProgram& p : binnedRender_) p.Release();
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
  ffglex::ScopedViewport viewport;
  ffglex::ScopedFBOBinding binding(0);
  for (StateSet& set : sets_) {
    for (auto& t : set.stage) ffglex::ClearRenderTarget(t);
    ffglex::ClearRenderTarget(set.atlas);
  }
  return true;
}

bool DebrisSystem::Prepare(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (!simulate_.IsReady() || !render_.IsReady() || !atlas_.IsReady()) {
    if (failed_ || !BuildPrograms()) return false;
  }
  if (!qor::PoolAcquire(target_, width, height)) return false;
  const qor::frame::Size size{width, height};
  if (size == targetSize_ && HasState()) return true;
  if (!HasState() && !CreateStateSets()) return false;
  targetSize_ = size;
  return true;
}

void DebrisSystem::Run(const DebrisFrame& frame, const ffglex::ScreenQuad& quad) {
  const ffglex::RenderTarget* fx = Target();
  if (fx == nullptr || !HasState()) return;
  const float aspect =
      fx->GetHeight() < 1 ? 1.7778f : static_cast<float>(fx->GetWidth()) / static_cast<float>(fx->GetHeight());
  clock_ = std::fmod(clock_ + frame.dt, kClockWrap);
  if (!std::isfinite(clock_)) clock_ = 0.0f;
  ++frameCounter_;
  const float seed = SeedFor(frameCounter_);

  RunSimulation(frame, quad, aspect, seed);
  RunAtlas(frame, quad, aspect);
  current_ = 1 - current_;

  glViewport(frame.hostViewport[0], frame.hostViewport[1], frame.hostViewport[2], frame.hostViewport[3]);
  const qor::PassProgram* floorTiles = nullptr;
  const qor::PassProgram* upperTiles = nullptr;
  if (tileBinning_ && !binProgramFailed_ && bins_.EnsureFor(frame.hostViewport[2], frame.hostViewport[3]) &&
      (pieceFrames_.HasFramebuffer() || pieceFrames_.Recreate(kPieceCount, kPieceFrameRows, GL_RGBA32F))) {
    floorTiles = BinnedRenderFor(frame.materialRow, false);
    // Without its own program the upper tiles take the general one.
    upperTiles = BinnedRenderFor(frame.materialRow, true);
    if (upperTiles == nullptr) upperTiles = floorTiles;
  }
  lastRenderBinned_ = floorTiles != nullptr;
  if (floorTiles != nullptr) {
    RunPieceFrames(frame, quad, aspect);
    RunBinning(frame, aspect);
    glViewport(frame.hostViewport[0], frame.hostViewport[1], frame.hostViewport[2], frame.hostViewport[3]);
    RunBinnedRender(frame, quad, aspect, *floorTiles, *upperTiles);
  } else {
    RunRender(frame, quad, aspect);
  }
}

const qor::PassProgram* DebrisSystem::BinnedRenderFor(int row, bool aboveFloor) {
  if (row < 0 || row >= kMaterialCount) return nullptr;
  const size_t variant = static_cast<size_t>(2 * row + (aboveFloor ? 1 : 0));
  if (binnedRender_[variant].IsReady()) return &binnedRender_[variant];
  if (binnedRenderFailed_[variant]) return nullptr;
  const MaterialPreset& m = MaterialRow(row);
  BinnedRenderKind kind;
  kind.shape = m.mShape;
  kind.glowingClouds = CloudsGlow(m);
  kind.snaps = m.mQuant > 0.5f;
  kind.flutters = m.mFlutA != 0.0f;
  kind.aboveFloor = aboveFloor;
  if (kind.shape < 0 || kind.shape >= kShapeCount ||
      !BuildRender(binnedRender_[variant], shaders::kDebrisTileVertex,
                   DebrisFragmentText(DebrisProgram::kRenderBinned, kind))) {
    binnedRenderFailed_[variant] = true;
    return nullptr;
  }
  return &binnedRender_[variant];
}

void DebrisSystem::RunSimulation(const DebrisFrame& frame, const ffglex::ScreenQuad& quad, float aspect,
                                 float seed) {
  const MaterialPreset& m = MaterialRow(frame.materialRow);
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  StateSet& next = sets_[static_cast<size_t>(1 - current_)];
  const bool oneDraw = oneDrawSimulation_ && simulateAllStages_.IsReady() && next.allStagesFbo != 0;
  const qor::PassProgram& p = oneDraw ? simulateAllStages_ : simulate_;
  ffglex::ScopedShaderBinding program(p.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(kSimFx, Target()->GetTextureHandle());
  for (GLuint s = 0; s < 4; ++s) units.Bind(kSimS0 + s, now.stage[s].GetTextureHandle());
  units.Bind(kSimPhys, frame.physField);
  units.Bind(kSimField, frame.maskField);
  units.Bind(kSimMotion, frame.useMotion ? frame.motionField : frame.maskField);

  glUniform1f(p[kSimUseMotion], frame.useMotion ? 1.0f : 0.0f);
  glUniform1f(p[kSimDt], frame.dt);
  glUniform1f(p[kSimAmount], frame.amount);
  glUniform1f(p[kSimInertia], frame.inertia);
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
  glUniform1f(p[kSimCollide], frame.collide * m.mCollide);
  glUniform1f(p[kSimFloor], frame.ground);
  if (oneDraw) {
    ffglex::ScopedFBOBinding binding(next.allStagesFbo, frame.hostDrawFbo, frame.hostReadFbo);
    glViewport(0, 0, kPieceCount, 1);
    quad.Draw();
    return;
  }
  for (int s = 0; s < 4; ++s) {
    glUniform1f(p[kSimStage], static_cast<float>(s));
    ffglex::ScopedFBOBinding binding(next.stage[static_cast<size_t>(s)].GetFBOHandle(), frame.hostDrawFbo,
                                     frame.hostReadFbo);
    glViewport(0, 0, kPieceCount, 1);
    quad.Draw();
  }
}

void DebrisSystem::RunAtlas(const DebrisFrame& frame, const ffglex::ScreenQuad& quad, float aspect) {
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  const StateSet& next = sets_[static_cast<size_t>(1 - current_)];
  ffglex::ScopedShaderBinding program(atlas_.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(kAtlasFx, Target()->GetTextureHandle());
  units.Bind(kAtlasPrev, now.atlas.GetTextureHandle());
  units.Bind(kAtlasS0, next.stage[0].GetTextureHandle());
  units.Bind(kAtlasS2, next.stage[2].GetTextureHandle());
  glUniform1f(atlas_[kAtlasAspect], aspect);
  ffglex::ScopedFBOBinding binding(next.atlas.GetFBOHandle(), frame.hostDrawFbo, frame.hostReadFbo);
  glViewport(0, 0, kAtlasWidth, kAtlasHeight);
  quad.Draw();
}

void DebrisSystem::RunBinning(const DebrisFrame& frame, float aspect) {
  const MaterialPreset& m = MaterialRow(frame.materialRow);
  const StateSet& now = sets_[static_cast<size_t>(current_)];
  ffglex::ScopedShaderBinding program(bin_.Id());
  ffglex::ScopedTextureUnits units;
  for (GLuint s = 0; s < 4; ++s) units.Bind(kBinS0 + s, now.stage[s].GetTextureHandle());
  glUniform1f(bin_[kBinAspect], aspect);
  glUniform1f(bin_[kBinLastDt], frame.dt);
  glUniform1f(bin_[kBinStretch], m.mStretch);
  glUniform1f(bin_[kBinExpand], m.mExpand);
  glUniform1f(bin_[kBinFlutA], m.mFlutA);
  glUniform1f(bin_[kBinFlutW], m.mFlutW);
  glUniform1i(bin_[kBinShape], m.mShape);
  glUniform1f(bin_[kBinQuant], m.mQuant);
  glUniform2i(bin_[kBinGrid], bins_.Columns(), bins_.Rows());
  ffglex::ScopedFBOBinding binding(bins_.Framebuffer(), frame.hostDrawFbo, frame.hostReadFbo);
  glViewport(0, 0, bins_.Columns(), bins_.Rows());
  const GLuint empty[4] = {0, 0, 0, 0};
  glClearBufferuiv(GL_COLOR, 0, empty);
  // Each piece sets its own bit over the tiles it touches; dead pieces draw
  // nothing, so an empty pool costs only the clear.
  ffglex::ScopedLogicOp orBits(GL_OR);
  ffglex::ScopedVAOBinding vao(tileVao_);
  glDrawArraysInstanced(GL_TRIANGLES, 0, 6, 2 * kPieceCount);
}

// Each live piece's frame values, worked out once for the binned render.
void DebrisSystem::RunPieceFrames(const DebrisFrame& frame, const ffglex::ScreenQuad& quad, float aspect) {
  ffglex::ScopedShaderBinding program(pieceFramesProgram_.Id());
  ffglex::ScopedTextureUnits units;
  BindRenderTextures(units);
  SetRenderUniforms(pieceFramesProgram_, frame, aspect);
  ffglex::ScopedFBOBinding binding(pieceFrames_.GetFBOHandle(), frame.hostDrawFbo, frame.hostReadFbo);
  glViewport(0, 0, kPieceCount, kPieceFrameRows);
  quad.Draw();
}

void DebrisSystem::SetRenderUniforms(const qor::PassProgram& p, const DebrisFrame& frame, float aspect) const {
  const MaterialPreset& m = MaterialRow(frame.materialRow);
  glUniform1f(p[kRenderAspect], aspect);
  glUniform1f(p[kRenderTime], clock_);
  glUniform1f(p[kRenderLife], m.mLife);
  glUniform1f(p[kRenderLastDt], frame.dt);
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
void DebrisSystem::RunRender(const DebrisFrame& frame, const ffglex::ScreenQuad& quad, float aspect) {
  ffglex::ScopedShaderBinding program(render_.Id());
  ffglex::ScopedTextureUnits units;
  BindRenderTextures(units);
  SetRenderUniforms(render_, frame, aspect);
  // The host's framebuffer as it was bound for the frame.
  ffglex::ScopedFBOBinding binding(static_cast<GLuint>(frame.hostDrawFbo), frame.hostDrawFbo, frame.hostReadFbo);
  quad.Draw();
}

// The tile quads of rows firstRow .. firstRow + rows - 1.
void DebrisSystem::DrawTiles(const DebrisFrame& frame, float aspect, const qor::PassProgram& tiles, int firstRow,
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
void DebrisSystem::RunBinnedRender(const DebrisFrame& frame, const ffglex::ScreenQuad& quad, float aspect,
                                   const qor::PassProgram& floorTiles, const qor::PassProgram& upperTiles) {
  ffglex::ScopedTextureUnits units;
  BindRenderTextures(units);
  units.Bind(kRenderBins, bins_.Texture());
  units.Bind(kRenderPieces, pieceFrames_.GetTextureHandle());
  ffglex::ScopedFBOBinding binding(static_cast<GLuint>(frame.hostDrawFbo), frame.hostDrawFbo, frame.hostReadFbo);
  {
    const bool sameSize = Target()->GetWidth() == frame.hostViewport[2] && Target()->GetHeight() == frame.hostViewport[3];
    const qor::PassProgram& backdrop = sameSize ? backdropTexels_ : backdrop_;
    ffglex::ScopedShaderBinding program(backdrop.Id());
    glUniform2i(backdrop[0], frame.hostViewport[0], frame.hostViewport[1]);
    quad.Draw();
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
  failed_ = false;
  binProgramFailed_ = false;
  binnedRenderFailed_.fill(false);
}

GLuint DebrisSystem::StageTexture(int set, int stage) const {
  if (set < 0 || set > 1 || stage < 0 || stage > 3) return 0;
  return sets_[static_cast<size_t>(set)].stage[static_cast<size_t>(stage)].GetTextureHandle();
}

GLuint DebrisSystem::AtlasTexture(int set) const {
  if (set < 0 || set > 1) return 0;
  return sets_[static_cast<size_t>(set)].atlas.GetTextureHandle();
}

double DebrisSystem::MemoryBytes(const ffglex::RenderTarget* alreadyCounted) const {
  double bytes = bins_.MemoryBytes() + pieceFrames_.MemoryBytes();
  for (const StateSet& set : sets_) {
    for (const auto& t : set.stage) bytes += t.MemoryBytes();
    bytes += set.atlas.MemoryBytes();
  }
  const ffglex::RenderTarget* t = Target();
  if (t != nullptr && t != alreadyCounted) bytes += t->MemoryBytes();
  return bytes;
}

}  // namespace qor::debris
