// A test rig for the debris system alone: hand-made analysis fields and
// effect image, piece states written straight into the state textures, the
// passes run on real GL and the state and output read back.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "framework/debris/debris_system.h"
#include "gl_support.h"
#include "kit/screen_quad.h"

namespace qortest {

// One piece, as the four state texels hold it.
struct Piece {
  float pos[2] = {0, 0}, vel[2] = {0, 0};
  float life = 0, grav = 0, angle = 0, spin = 0;
  float size = 0, seed = 0, spawned = 0, lifeS = 0;
  float z = 0, vz = 0, tilt = 0, tiltSpeed = 0;
};

using RgbaAt = std::function<void(float u, float v, float* rgba)>;

// The parameters of one debris frame, as the frame driver reads them.
struct DebrisStep {
  int materialRow = 0;
  float amount = 0.0f;
  float dt = 1.0f / 60.0f;
  float inertia = 1.0f;
  float collide = 1.0f;
  float ground = 1.0f;
  bool useMotion = false;  // the motion field is published; else the mask field stands in
};

class DebrisRig {
 public:
  // Output (and debris target) of width x height; fields of fieldW x fieldH.
  DebrisRig(int width, int height, int fieldW = 48, int fieldH = 27);
  ~DebrisRig();
  bool ok() const { return ok_; }
  qor::debris::DebrisSystem& system() { return system_; }

  // Analysis fields and the effect image, as functions of uv.
  void SetMaskField(const RgbaAt& fn) { Fill(maskField_, fieldW_, fieldH_, fn); }
  void SetMotionField(const RgbaAt& fn) { Fill(motionField_, fieldW_, fieldH_, fn); }
  void SetPhysField(const RgbaAt& fn) { Fill(physField_, fieldW_, fieldH_, fn); }
  void SetEffectImage(const RgbaAt& fn);

  // The current set's state; missing pieces are dead.
  void SetPieces(const std::vector<Piece>& pieces);
  std::vector<Piece> Pieces();

  // One debris frame; `step` supplies parameters, the rig its textures.
  void Step(const DebrisStep& step);
  qor::host::Image Output();

 private:
  static void Fill(GLuint texture, int w, int h, const RgbaAt& fn);
  qor::debris::DebrisSystem system_;
  ffglex::ScreenQuad quad_;
  int width_, height_, fieldW_, fieldH_;
  GLuint maskField_ = 0, motionField_ = 0, physField_ = 0;
  GLuint fbo_ = 0, fboTexture_ = 0;
  bool ok_ = false;
};

// The simulation's hash, as its double-precision reference (debris_hash_port.h).
float H21(float x, float y);

}  // namespace qortest
