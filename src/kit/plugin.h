// The kit's plug-in classes, base first: parameter bookkeeping
// (CFFGLPluginManager), the host-facing instance (CFFGLPlugin), the
// quick-start plug-in that owns the main program and sends the standard
// uniforms (ffglqs::Plugin), and the one-input effect (ffglqs::Effect).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/animation_clock.h"
#include "kit/ffgl_abi.h"
#include "kit/params.h"
#include "kit/screen_quad.h"
#include "kit/shader.h"

using FFResult = uint32_t;

class CFFGLPluginManager {
 public:
  virtual ~CFFGLPluginManager() = default;

  uint32_t GetNumParams() const { return static_cast<uint32_t>(params_.size()); }
  ffglqs::Param* GetParamAt(uint32_t index) const {
    return index < params_.size() ? params_[index].get() : nullptr;
  }
  uint32_t GetMinInputs() const { return minInputs_; }
  uint32_t GetMaxInputs() const { return maxInputs_; }

 protected:
  void SetMinInputs(uint32_t n) { minInputs_ = n; }
  void SetMaxInputs(uint32_t n) { maxInputs_ = n; }

  std::vector<std::unique_ptr<ffglqs::Param>> params_;

 private:
  uint32_t minInputs_ = 1;
  uint32_t maxInputs_ = 1;
};

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  // GL life, driven by the dispatcher.
  virtual FFResult InitGL(const ffgl::Viewport* viewport) = 0;
  virtual FFResult ProcessOpenGL(const ffgl::ProcessOpenGLStruct* frame) = 0;
  virtual FFResult DeInitGL() = 0;

  // Host state.
  FFResult SetFloatParameter(uint32_t index, float value);
  float GetFloatParameter(uint32_t index) const;
  void SetTime(double seconds) { hostTime_ = seconds; }
  void SetBeatInfo(float bpm, float barPhase) {
    bpm_ = bpm;
    barPhase_ = barPhase;
  }
  void Resize(const ffgl::Viewport& viewport) { viewport_ = viewport; }

  const ffgl::Viewport& GetViewport() const { return viewport_; }
  // Text of a parameter's current value, kept until the next call.
  const char* GetParameterDisplay(uint32_t index);
  double GetHostTime() const { return hostTime_; }
  float GetBpm() const { return bpm_; }
  float GetBarPhase() const { return barPhase_; }

 protected:
  ffgl::Viewport viewport_{0, 0, 0, 0};
  double hostTime_ = 0.0;
  float bpm_ = 120.0f;
  float barPhase_ = 0.0f;

 private:
  char displayText_[64] = {0};
};

namespace ffglqs {

class Plugin : public CFFGLPlugin {
 public:
  ~Plugin() override = default;

  FFResult InitGL(const ffgl::Viewport* viewport) override;
  FFResult ProcessOpenGL(const ffgl::ProcessOpenGLStruct* frame) override;
  FFResult DeInitGL() override;

  // Parameter declaration; each gets the next index.
  uint32_t AddParam(std::unique_ptr<Param> param);
  void SetParamDisplayName(uint32_t index, const std::string& displayName);
  // First parameter with exactly this name, or null.
  Param* GetParam(const std::string& name) const;
  int FindParamIndex(const std::string& name) const;

  const AnimationClock& GetClock() const { return clock_; }
  // The complete main fragment text as compiled (for tests and tools).
  std::string BuildFragmentSource(const std::string& code) const;
  // The effect vertex stage, shared by the programs that run effect code.
  const std::string& GetVertexShader() const { return vertexShader_; }
  // Locations of the kit's standard uniforms and of every parameter in one
  // program built with the kit's fragment header; found once after a build.
  struct StandardLocations {
    GLint time = -1, deltaTime = -1, frame = -1, resolution = -1, bpm = -1, phase = -1;
    std::vector<GLint> params;
    GLuint program = 0;
  };
  void ResolveStandardLocations(GLuint program, StandardLocations& out) const;
  // Sends time, deltaTime, frame, bpm, phase, the given resolution and every
  // parameter's value to the current program.
  void SendStandardUniforms(const StandardLocations& at, float width, float height) const;

 protected:
  // Framework hooks: GL set-up after the main program and quad exist, the
  // per-frame render with the main program current, GL release.
  virtual bool Init() { return true; }
  virtual bool Render(const ffgl::ProcessOpenGLStruct* frame) = 0;
  virtual void Clean() {}
  // The main program this frame runs, made current with its standard
  // uniforms before Render: the kit's own unless the framework keeps
  // variants of it.
  virtual const StandardLocations& FrameMainProgram() { return mainLocations_; }

  void SetFragmentShader(std::string code) { fragmentCode_ = std::move(code); }
  void SetVertexShader(std::string code) { vertexShader_ = std::move(code); }
  void SetFragmentHeader(std::string header) { fragmentHeader_ = std::move(header); }
  const StandardLocations& MainLocations() const { return mainLocations_; }

  ffglex::Shader mainShader_;
  ffglex::ScreenQuad quad_;

 private:
  std::string fragmentHeader_;
  std::string vertexShader_;
  std::string fragmentCode_;
  AnimationClock clock_;
  StandardLocations mainLocations_;
};

class Effect : public Plugin {
 public:
  Effect();
};

}  // namespace ffglqs
