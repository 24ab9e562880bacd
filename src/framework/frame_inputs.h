// The one record of a frame: the frame driver fills in what it reads from the
// host and the parameters, and each component adds the textures it publishes
// for the components that run after it.
#pragma once

#include "framework/frame_math.h"
#include "kit/gl.h"

namespace ffglex {
class ScreenQuad;
}

namespace qor::framework {

// The analysis fields of this frame (texture names), published by the
// analysis-fields component when its group has run.
struct AnalysisTextures {
  GLuint maskField = 0;
  GLuint motionField = 0;      // current motion texture; bound only with motion analysis
  bool motionAnalysis = false;  // the framework owns the motion parameters and passes
  bool motionReady = false;     // both motion textures exist
  GLuint physField = 0;
  GLuint inertiaField = 0;  // 0 when the inertia target does not exist
};

struct FrameInputs {
  // Host input; the stabilised input replaces the texture once it has run.
  GLuint inputTexture = 0;
  int hardwareWidth = 0;
  int hardwareHeight = 0;
  float maxUV[2] = {1.0f, 1.0f};
  float fieldTexel[2] = {0.0f, 0.0f};
  // The host's viewport and framebuffer bindings, saved at the start of the
  // frame; every pass puts them back when it is done.
  GLint viewport[4] = {0, 0, 0, 0};
  GLint hostDrawFbo = 0;
  GLint hostReadFbo = 0;
  const ffglex::ScreenQuad* quad = nullptr;

  float renderScale = 1.0f;
  qor::frame::Size renderSize;
  bool bigOutput = false;
  double now = 0.0;
  float previousFrameStep = 1.0f / 60.0f;
  float frameStep = 1.0f / 60.0f;  // this frame's, set by the fields group
  float beatClockBefore = 0.0f;

  // Parameters, read once with their fallbacks.
  float edgeSmooth = 0.8f;
  double smoothing = 0.0;  // (0.9 Edge_Smooth)^(60 previous frame step)
  bool personScope = true;  // "Scope" is "Person"
  float maskMode = 0.0f;
  float lumaKey = 0.0f;
  float inertia = 0.0f;
  float motionSens = 0.6f;   // read only with motion analysis
  float motionDecay = 0.92f;  // read only with motion analysis

  // Published by the components.
  AnalysisTextures fields;
  GLuint revealField = 0;  // 0 when the reveal pair does not exist
};

}  // namespace qor::framework
