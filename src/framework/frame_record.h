// The record of one frame, in two parts. `HostFrame` is what the host and
// the parameters give: filled in by the frame driver before any component
// runs and read-only to all of them. `PublishedTextures` is what the
// components make: each slot is written by one component and read by
// everything that runs after it (the main pass, the memories, debris).
#pragma once

#include "framework/frame_math.h"
#include "framework/pass_scope.h"
#include "kit/gl.h"

namespace ffglex {
class RenderTarget;
class ScreenQuad;
}  // namespace ffglex

namespace qor::framework {

class EffectLink;
class FrameComponent;

// The parameters the framework reads, once per frame, with their fallbacks.
struct FrameParameters {
  float edgeSmooth = 0.8f;
  double smoothing = 0.0;   // (0.9 Edge_Smooth)^(60 previous frame step)
  bool personScope = true;  // "Scope" is "Person"
  bool revealRequested = false;
  float maskMode = 0.0f;
  float lumaKey = 0.0f;
  float inertia = 0.0f;
  float motionSens = 0.6f;    // read only with motion analysis
  float motionDecay = 0.92f;  // read only with motion analysis
  // "Delay", when the effect declares it: the history's capture interval.
  bool hasDelay = false;
  float delay = 0.1f;
  // Debris: "Debris", the resolved "Material" row and whether it is one.
  float debrisAmount = 0.0f;
  int materialRow = 0;
  bool materialEnabled = false;
  float collide = 1.0f;  // "Collide" and "Ground": read only while debris may run
  float ground = 1.0f;
};

// The frame clock: host time and the frame steps derived from it.
struct FrameTime {
  double now = 0.0;
  float previousFrameStep = 1.0f / 60.0f;  // the smoothing and decays use this one
  float frameStep = 1.0f / 60.0f;          // physics, debris and everything later
  float barPhase = 0.0f;                   // the host's bar phase, 0..1
  float beatClockBefore = 0.0f;            // bars before this frame's update
};

struct HostFrame {
  // The host's input texture and the part of it that is visible.
  GLuint hostInput = 0;
  int hardwareWidth = 0;
  int hardwareHeight = 0;
  float maxUV[2] = {1.0f, 1.0f};
  // The analysis field size and one texel of it in uv.
  qor::frame::Size fieldSize;
  float fieldTexel[2] = {0.0f, 0.0f};
  // The host's framebuffer bindings and viewport, saved at the start of the
  // frame; every pass puts them back.
  HostBindings host;
  const ffglex::ScreenQuad* quad = nullptr;
  // The effect, for the passes that run its code with its standard uniforms.
  const EffectLink* effect = nullptr;

  float renderScale = 1.0f;
  qor::frame::Size renderSize;
  bool bigOutput = false;
  bool motionAnalysis = false;  // the framework owns the motion parameters and passes

  FrameTime time;
  FrameParameters params;
};

// What the effect memories offer the main pass; textures 0 when absent.
struct MemoryTextures {
  GLuint pre = 0;
  float preTexel[2] = {0.0f, 0.0f};
  GLuint state = 0;
  float stateTexel[2] = {0.0f, 0.0f};
  float stateDt = 1.0f / 60.0f;
  int echoCount = 0;  // 0: no echo slot to bind
  GLuint echo[4] = {0, 0, 0, 0};
  float echoAge[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct PublishedTextures {
  // Stabilised input: the input every later pass reads (the stabilised
  // copy, or the host's input when the stabilisation did not run) and the
  // motion-reveal history (0 when its pair does not exist).
  GLuint input = 0;
  GLuint revealField = 0;
  // Analysis fields.
  GLuint maskField = 0;
  GLuint motionField = 0;    // current motion texture; bound only with motion analysis
  bool motionReady = false;  // both motion textures exist
  GLuint physField = 0;
  GLuint inertiaField = 0;  // 0 when the inertia target does not exist
  // Effect memories.
  MemoryTextures memories;
  // Main pass: where the effect's image was drawn. Null target: straight
  // into the host's framebuffer. `effectImageOwner` is the component whose
  // target it is, which then finishes the frame.
  const ffglex::RenderTarget* effectImage = nullptr;
  const FrameComponent* effectImageOwner = nullptr;
};

}  // namespace qor::framework
