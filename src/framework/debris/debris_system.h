// The debris system (group "debris"): a fixed pool of 96 pieces that break
// off the moving performer, simulated and drawn on the GPU. It owns its
// programs, its two state sets with their piece atlases, its hold on the
// shared debris target and its clock. While "Material" and "Debris" ask for
// it, it offers the main pass its target and finishes the frame from it.
#pragma once

#include <array>
#include <cstdint>

#include "framework/debris/debris_programs.h"
#include "framework/debris/debris_pass_programs.h"
#include "framework/debris/material_table.h"
#include "framework/debris/tile_bins.h"
#include "framework/frame_component.h"
#include "framework/frame_math.h"
#include "framework/lazy_build.h"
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
constexpr int kPieceFrameRows = 10;

class DebrisSystem : public qor::framework::FrameComponent {
 public:
  using HostFrame = qor::framework::HostFrame;
  using PublishedTextures = qor::framework::PublishedTextures;

  DebrisSystem() = default;
  DebrisSystem(const DebrisSystem&) = delete;
  DebrisSystem& operator=(const DebrisSystem&) = delete;

  // Nothing at the GL set-up (the interface's default): the programs are
  // built when debris first runs.
  // When "Material" is one and "Debris" is above 0.001: the debris target at
  // the render size, for the main pass to draw into; null when debris is off
  // or cannot run this frame (no render program can draw it).
  const ffglex::RenderTarget* OfferEffectTarget(const HostFrame& frame) override;
  // Programs (compiled on first need), the debris target of the given size
  // and the state sets. False when debris cannot run. The render programs
  // are built by the first frame that draws with them (ChooseRender).
  bool Prepare(int width, int height);
  // The target the main pass draws into while debris is active.
  const ffglex::RenderTarget* Target() const { return target_.Target(); }
  // When the main pass drew into the debris target: simulation, atlas and
  // render; the last draw writes the finished frame into the host
  // framebuffer at its viewport.
  void Run(const HostFrame& frame, PublishedTextures& published) override;
  // Frees every GL object and returns the debris target; counter, clock and
  // set index survive so a rebuilt system carries on.
  void Release() override;
  void CountMemory(qor::framework::TargetMemory& memory) const override;

  // The render pass visits only the pieces binned to each screen tile;
  // off, it visits every piece for every pixel (same picture, slower; the
  // plain render is built on the first frame that needs it).
  void SetTileBinning(bool on) { tileBinning_ = on; }
  bool TileBinning() const { return tileBinning_; }
  // Whether the last frame's render went through the tile bins (false when
  // binning is off or its programs could not be built).
  bool LastRenderBinned() const { return lastRenderBinned_; }
  // Whether the plain render's program has been built.
  bool PlainRenderBuilt() const { return plainRender_.IfReady() != nullptr; }
  // The simulation writes the four stage textures in one draw with four
  // outputs; off, in four draws of one output each (same state).
  void SetOneDrawSimulation(bool on) { oneDrawSimulation_ = on; }

  // State, for tests and probes.
  bool HasState() const { return sets_[0].stage[0].HasFramebuffer(); }
  int CurrentSet() const { return current_; }
  uint32_t FrameCounter() const { return frameCounter_; }
  float Clock() const { return clock_; }
  qor::frame::Size TargetSize() const { return targetSize_; }
  GLuint StageTexture(int set, int stage) const;
  GLuint AtlasTexture(int set) const;
  // Seed of the simulation for a frame counter value.
  static float SeedFor(uint32_t frameCounter);

 private:
  struct StateSet {
    std::array<ffglex::RenderTarget, 4> stage;  // 96 x 1 RGBA32F
    ffglex::RenderTarget atlas;                 // 384 x 256 RGBA8
    GLuint allStagesFbo = 0;                    // the four stage textures as four outputs
    bool MakeAllStagesFramebuffer();
    void Release();
  };

  bool BuildPrograms();
  bool BuildBinningPrograms();
  void ReleasePrograms();
  bool CreateStateSets();
  void RunSimulation(const HostFrame& frame, const PublishedTextures& published, float aspect, float seed);
  void RunAtlas(const HostFrame& frame, float aspect);
  void RunBinning(const HostFrame& frame, float aspect);
  void RunPieceFrames(const HostFrame& frame, float aspect);
  void RunRender(const HostFrame& frame, float aspect, const RenderProgram& plain);
  // The tile rows from firstRow on with `tiles`.
  void DrawTiles(const HostFrame& frame, float aspect, const BinnedRenderProgram& tiles, int firstRow, int rows);
  void RunBinnedRender(const HostFrame& frame, float aspect, const BinnedRenderProgram& floorTiles,
                       const BinnedRenderProgram& upperTiles);
  void SetRenderUniforms(const RenderProgram& program, const HostFrame& frame, float aspect) const;
  // The programs that draw this frame's pieces: the binned render's pair for
  // the material, or else the plain render; none when neither can be had.
  struct RenderChoice {
    const BinnedRenderProgram* floorTiles = nullptr;
    const BinnedRenderProgram* upperTiles = nullptr;
    const RenderProgram* plain = nullptr;
    bool CanDraw() const { return floorTiles != nullptr || plain != nullptr; }
  };
  RenderChoice ChooseRender(const HostFrame& frame);
  // Built on its first call; null when it cannot be had.
  const RenderProgram* PlainRender();
  void BindRenderTextures(ffglex::ScopedTextureUnits& units, const RenderProgram& program) const;

  // The binned render for a material row, for the tiles of the contact-shadow
  // band or those above it, built on its first frame; null when it cannot be
  // had.
  const BinnedRenderProgram* BinnedRenderFor(int row, bool aboveFloor);
  static size_t BinnedVariant(int row, bool aboveFloor);
  static BinnedRenderKind BinnedKindFor(int row, bool aboveFloor);
  // The debris target, state sets, bins and piece frames; programs stay.
  void ReleaseTargetAndState();

  SimulationProgram simulate_, simulateAllStages_;
  AtlasProgram atlas_;
  BinProgram bin_;
  BackdropProgram backdrop_, backdropTexels_;
  PieceFramesProgram pieceFramesProgram_;
  // Every piece for every pixel: the same picture as the binned render,
  // far dearer, so built only for frames that cannot bin.
  qor::framework::LazyProgram<RenderProgram> plainRender_;
  GLuint tileVao_ = 0;  // attribute-less, for the instanced tile quads
  // The programs every debris frame needs, and those of the binned render
  // (bin, backdrops, piece frames), each set built once on first need.
  qor::framework::LazyBuild corePrograms_, binningPrograms_;
  // By material row, for the shadow band and above it.
  static constexpr size_t kBinnedVariants = 2 * kMaterialCount;
  std::array<qor::framework::LazyProgram<BinnedRenderProgram>, kBinnedVariants> binnedRender_;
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
