// The debris test rig (see debris_rig.h).
#include "debris_rig.h"

#include <cmath>

#include "debris_hash_port.h"
#include "in_process/read_back.h"
#include "kit/gl_loader.h"
#include "kit/gl_scopes.h"

namespace qortest {
namespace {

GLuint MakeFloatTexture(int w, int h) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

}  // namespace

float H21(float x, float y) { return H21Reference(x, y); }

DebrisRig::DebrisRig(int width, int height, int fieldW, int fieldH)
    : width_(width), height_(height), fieldW_(fieldW), fieldH_(fieldH) {
  Context();
  if (!ffglex::LoadGLEntryPointsOnce() || !quad_.Initialise()) return;
  maskField_ = MakeFloatTexture(fieldW, fieldH);
  motionField_ = MakeFloatTexture(fieldW, fieldH);
  physField_ = MakeFloatTexture(fieldW, fieldH);
  fboTexture_ = MakeFloatTexture(width, height);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fboTexture_, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  auto zero = [](float, float, float* p) { p[0] = p[1] = p[2] = p[3] = 0.0f; };
  Fill(maskField_, fieldW, fieldH, zero);
  Fill(motionField_, fieldW, fieldH, zero);
  Fill(physField_, fieldW, fieldH, zero);
  ok_ = system_.Prepare(width, height);
}

DebrisRig::~DebrisRig() {
  system_.Release();
  quad_.Release();
  for (GLuint t : {maskField_, motionField_, physField_, fboTexture_}) {
    if (t != 0) glDeleteTextures(1, &t);
  }
  if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
}

void DebrisRig::Fill(GLuint texture, int w, int h, const RgbaAt& fn) {
  std::vector<float> data(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) fn((x + 0.5f) / w, (y + 0.5f) / h, &data[(static_cast<size_t>(y) * w + x) * 4]);
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, data.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

void DebrisRig::SetEffectImage(const RgbaAt& fn) {
  const ffglex::RenderTarget* t = system_.Target();
  if (t != nullptr) Fill(t->GetTextureHandle(), t->GetWidth(), t->GetHeight(), fn);
}

void DebrisRig::SetPieces(const std::vector<Piece>& pieces) {
  std::array<std::vector<float>, 4> stage;
  for (auto& s : stage) s.assign(qor::debris::kPieceCount * 4, 0.0f);
  for (size_t i = 0; i < pieces.size() && i < static_cast<size_t>(qor::debris::kPieceCount); ++i) {
    const Piece& p = pieces[i];
    const float values[4][4] = {{p.pos[0], p.pos[1], p.vel[0], p.vel[1]},
                                {p.life, p.grav, p.angle, p.spin},
                                {p.size, p.seed, p.spawned, p.lifeS},
                                {p.z, p.vz, p.tilt, p.tiltSpeed}};
    for (int s = 0; s < 4; ++s) {
      for (int c = 0; c < 4; ++c) stage[static_cast<size_t>(s)][i * 4 + static_cast<size_t>(c)] = values[s][c];
    }
  }
  const int set = system_.CurrentSet();
  for (int s = 0; s < 4; ++s) {
    glBindTexture(GL_TEXTURE_2D, system_.StageTexture(set, s));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, qor::debris::kPieceCount, 1, GL_RGBA, GL_FLOAT,
                    stage[static_cast<size_t>(s)].data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

std::vector<Piece> DebrisRig::Pieces() {
  std::array<std::vector<float>, 4> stage;
  const int set = system_.CurrentSet();
  for (int s = 0; s < 4; ++s) {
    stage[static_cast<size_t>(s)].assign(qor::debris::kPieceCount * 4, 0.0f);
    glBindTexture(GL_TEXTURE_2D, system_.StageTexture(set, s));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, stage[static_cast<size_t>(s)].data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<Piece> pieces(qor::debris::kPieceCount);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const float* s0 = &stage[0][i * 4];
    const float* s1 = &stage[1][i * 4];
    const float* s2 = &stage[2][i * 4];
    const float* s3 = &stage[3][i * 4];
    pieces[i] = Piece{{s0[0], s0[1]}, {s0[2], s0[3]}, s1[0], s1[1], s1[2], s1[3],
                      s2[0], s2[1], s2[2], s2[3], s3[0], s3[1], s3[2], s3[3]};
  }
  return pieces;
}

void DebrisRig::Step(const DebrisStep& step) {
  qor::framework::HostFrame frame;
  frame.quad = &quad_;
  frame.renderSize = qor::frame::Size{width_, height_};
  frame.host.viewport[2] = width_;
  frame.host.viewport[3] = height_;
  frame.host.drawFbo = static_cast<GLint>(fbo_);
  frame.host.readFbo = static_cast<GLint>(fbo_);
  frame.time.frameStep = step.dt;
  frame.params.materialRow = step.materialRow;
  frame.params.materialEnabled = true;
  frame.params.debrisAmount = step.amount;
  frame.params.inertia = step.inertia;
  frame.params.collide = step.collide;
  frame.params.ground = step.ground;
  qor::framework::PublishedTextures published;
  published.maskField = maskField_;
  published.motionField = motionField_;
  published.motionReady = step.useMotion;
  published.physField = physField_;
  // As if the main pass had drawn the effect image into the debris target.
  published.effectImage = system_.Target();
  published.effectImageOwner = &system_;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
  system_.Run(frame, published);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

qor::host::Image DebrisRig::Output() { return qor::host::ReadFramebuffer(fbo_, width_, height_); }

}  // namespace qortest
