// The one interface of the framework's components: each owns its programs,
// targets, warm-up counters and state; is built at the GL set-up from a
// context that carries what it needs of the effect; runs once a frame,
// reading the frame's record and publishing its textures; is released with
// the GL context; and reports the memory of its targets.
#pragma once

#include <string>
#include <vector>

#include "assembly/program_variants.h"
#include "framework/frame_record.h"
#include "framework/render_target_pool.h"
#include "framework/target_pair.h"
#include "kit/plugin.h"

namespace qor::framework {

// What the components that run effect code need of the effect: its vertex
// stage, its fragment text around a body, and its standard uniforms (time,
// resolution, every parameter).
class EffectLink {
 public:
  using StandardLocations = ffglqs::Plugin::StandardLocations;
  virtual ~EffectLink() = default;
  virtual const std::string& VertexShader() const = 0;
  virtual std::string FragmentSource(const std::string& body) const = 0;
  virtual void ResolveStandardLocations(GLuint program, StandardLocations& out) const = 0;
  virtual void SendStandardUniforms(const StandardLocations& at, float width, float height) const = 0;
};

// The GL set-up builds programs in one fixed order, in these steps; each
// component builds its own programs of a step (most have programs in one).
enum class BuildStep {
  kFieldPasses,          // mask, blur, motion
  kEffectMemories,       // state, pre, echo copy
  kBodyPhysics,          // physics, flow terms
  kInputStabilisation,   // both builds of the input stabilisation
  kFieldStabilisation,   // field stabilisation, inertia
};
constexpr BuildStep kBuildOrder[] = {BuildStep::kFieldPasses, BuildStep::kEffectMemories, BuildStep::kBodyPhysics,
                                     BuildStep::kInputStabilisation, BuildStep::kFieldStabilisation};

struct BuildContext {
  const EffectLink& effect;
  const qor::assembly::Switches& switches;
  bool motionAnalysis = false;
  const std::string& preText;
  const std::string& stateText;
};

// Adds up the render-target memory of the components; a pooled target is
// counted once however many holders share it.
class TargetMemory {
 public:
  void Add(const ffglex::RenderTarget& target) { bytes_ += target.MemoryBytes(); }
  void Add(const TargetPair& pair) { bytes_ += pair.MemoryBytes(); }
  void Add(double bytes) { bytes_ += bytes; }
  void Add(const qor::PoolHolder& holder) {
    if (pooledCount_ < kMaxPooled) pooled_[pooledCount_++] = &holder;
  }
  double Bytes() const { return bytes_ + qor::PoolHeldBytes(pooled_, pooledCount_); }

 private:
  static constexpr size_t kMaxPooled = 8;
  double bytes_ = 0.0;
  const qor::PoolHolder* pooled_[kMaxPooled] = {};
  size_t pooledCount_ = 0;
};

class FrameComponent {
 public:
  virtual ~FrameComponent() = default;

  // GL set-up: this component's programs of one build step; true when it
  // has none there (the default: components that build on first need).
  virtual bool Build(BuildStep /*step*/, const BuildContext& /*context*/) { return true; }
  // Offers a target for the main pass to draw into, when this component
  // wants to finish the frame from it; null otherwise (the default).
  virtual const ffglex::RenderTarget* OfferEffectTarget(const HostFrame& /*frame*/) { return nullptr; }
  // Its passes for the frame, after those of the components before it.
  virtual void Run(const HostFrame& frame, PublishedTextures& published) = 0;
  // Frees every GL object it holds; what carries over between GL contexts
  // (clocks, counters) stays.
  virtual void Release() = 0;
  virtual void CountMemory(TargetMemory& memory) const = 0;
};

}  // namespace qor::framework
