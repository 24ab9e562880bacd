// The debris system: a fixed pool of 96 pieces that break off the moving
// performer, simulated and drawn on the GPU. It owns its programs, its two
// state sets with their piece atlases, its hold on the shared debris target
// and its clock; the frame driver prepares it before the main pass and runs
// it after.
#pragma once

#include <array>
#include <cstdint>

#include "debris/material_table.h"
#include "debris/tile_bins.h"
#include "framework/frame_math.h"
#include "framework/pass_program.h"
#include "framework/render_target_pool.h"
#include "kit/gl_scopes.h"
#include "kit/render_target.h"
#include "kit/screen_quad.h"

namespace qor::debris {

constexpr int kPieceCount = 96;
constexpr int kAtlasWidth = 384;
constexpr int kAtlasHeight = 256;
constexpr float kClockWrap = 4096.0f;
// Rows of the per-piece frame values the binned render reads.
constexpr int kPieceFrameRows = 9;

// What one frame hands the debris passes.
struct DebrisFrame {
  // Analysis fields of this frame (texture names).
  GLuint maskField = 0;
  GLuint motionField = 0;  // read only with useMotion; the mask field stands in otherwise
  GLuint physField = 0;
  bool useMotion = false;
  float dt = 1.0f / 60.0f;  // this frame's step
  // Parameters, already read with their fallbacks.
  float amount = 0.0f;
  float inertia = 1.0f;
  float collide = 1.0f;
  float ground = 1.0f;
  int materialRow = 0;
  // Where the finished frame goes.
  GLint hostViewport[4] = {0, 0, 0, 0};
  GLint hostDrawFbo = 0;
  GLint hostReadFbo = 0;
};

class DebrisSystem {
 public:
  DebrisSystem() = default;
  DebrisSystem(const DebrisSystem&) = delete;
  DebrisSystem& operator=(const DebrisSystem&) = delete;

  // Programs (compiled on first need), the debris target of the render size
  // and the state sets. False when debris cannot run this frame.
  bool Prepare(int width, int height);
  // The target the main pass draws into while debris is active.
  const ffglex::RenderTarget* Target() const { return target_.Target(); }
  // Simulation, atlas and render; the last draw writes the finished frame
  // into the host framebuffer at its viewport.
  void Run(const DebrisFrame& frame, const ffglex::ScreenQuad& quad);
  // Frees every GL object and returns the debris target; counter, clock and
  // set index survive so a rebuilt system carries on.
  void Release();

  // The render pass visits only the pieces binned to each screen tile;
  // off, it visits every piece for every pixel (same picture, slower).
  void SetTileBinning(bool on) { tileBinning_ = on; }
  bool TileBinning() const { return tileBinning_; }
  // Whether the last frame's render went through the tile bins (false when
  // binning is off or its programs could not be built).
  bool LastRenderBinned() const { return lastRenderBinned_; }
  // The simulation writes the four stage textures in one draw with four
  // outputs; off, in four draws of one output each (same state).
  void SetOneDrawSimulation(bool on) { oneDrawSimulation_ = on; }

  // State, for tests, probes and the memory report.
  bool Failed() const { return failed_; }
  bool HasState() const { return sets_[0].stage[0].HasFramebuffer(); }
  int CurrentSet() const { return current_; }
  uint32_t FrameCounter() const { return frameCounter_; }
  float Clock() const { return clock_; }
  qor::frame::Size TargetSize() const { return targetSize_; }
  GLuint StageTexture(int set, int stage) const;
  GLuint AtlasTexture(int set) const;
  // Seed of the simulation for a frame counter value.
  static float SeedFor(uint32_t frameCounter);
  double MemoryBytes(const ffglex::RenderTarget* alreadyCounted) const;

 private:
  struct StateSet {
    std::array<ffglex::RenderTarget, 4> stage;  // 96 x 1 RGBA32F
    ffglex::RenderTarget atlas;                 // 384 x 256 RGBA8
    GLuint allStagesFbo = 0;                    // the four stage textures as four outputs
    bool MakeAllStagesFramebuffer();
    void Release();
  };

  bool BuildPrograms();
  void ReleasePrograms();
  bool CreateStateSets();
  void RunSimulation(const DebrisFrame& frame, const ffglex::ScreenQuad& quad, float aspect, float seed);
  void RunAtlas(const DebrisFrame& frame, const ffglex::ScreenQuad& quad, float aspect);
  void RunBinning(const DebrisFrame& frame, float aspect);
  void RunPieceFrames(const DebrisFrame& frame, const ffglex::ScreenQuad& quad, float aspect);
  void RunRender(const DebrisFrame& frame, const ffglex::ScreenQuad& quad, float aspect);
  // The tile rows from firstRow on with `tiles`.
  void DrawTiles(const DebrisFrame& frame, float aspect, const qor::PassProgram& tiles, int firstRow, int rows);
  void RunBinnedRender(const DebrisFrame& frame, const ffglex::ScreenQuad& quad, float aspect,
                       const qor::PassProgram& floorTiles, const qor::PassProgram& upperTiles);
  void SetRenderUniforms(const qor::PassProgram& program, const DebrisFrame& frame, float aspect) const;
  void BindRenderTextures(ffglex::ScopedTextureUnits& units) const;

  // The binned render for a material row, for the tiles of the contact-shadow
  // band or those above it, built on its first frame; null when it cannot be
  // had.
  const qor::PassProgram* BinnedRenderFor(int row, bool aboveFloor);

  qor::PassProgram simulate_, simulateAllStages_, atlas_, render_, bin_, backdrop_, backdropTexels_,
      pieceFramesProgram_;
  GLuint tileVao_ = 0;  // attribute-less, for the instanced tile quads
  // By material row, for the shadow band and above it.
  static constexpr size_t kBinnedVariants = 2 * kMaterialCount;
  std::array<qor::PassProgram, kBinnedVariants> binnedRender_;
  std::array<bool, kBinnedVariants> binnedRenderFailed_{};
  bool failed_ = false;
  bool binProgramFailed_ = false;
  bool tileBinning_ = true;
  bool lastRenderBinned_ = false;
  bool oneDrawSimulation_ = true;
  qor::PoolHolder target_;
  qor::frame::Size targetSize_;
  std::array<StateSet, 2> sets_;
  TileBins bins_;
  ffglex::RenderTarget pieceFrames_;  // 96 x kPieceFrameRows RGBA32F, made with the first binned frame
  int current_ = 0;
  uint32_t frameCounter_ = 0;
  float clock_ = 0.0f;
};

}  // namespace qor::debris
