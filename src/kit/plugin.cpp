// The kit's plug-in classes (see plugin.h).
#include "kit/plugin.h"

#include <cmath>
#include <cstdio>

#include "kit/gl_scopes.h"
#include "shader_sources.h"

FFResult CFFGLPlugin::SetFloatParameter(uint32_t index, float value) {
  ffglqs::Param* param = GetParamAt(index);
  if (param == nullptr) return ffgl::kFailure;
  return param->SetValue(value) ? ffgl::kSuccess : ffgl::kFailure;
}

float CFFGLPlugin::GetFloatParameter(uint32_t index) const {
  const ffglqs::Param* param = GetParamAt(index);
  return param != nullptr ? param->GetValue() : 0.0f;
}

const char* CFFGLPlugin::GetParameterDisplay(uint32_t index) {
  const ffglqs::Param* param = GetParamAt(index);
  if (param == nullptr) return nullptr;
  const auto& labels = param->GetLabels();
  if (!labels.empty()) {
    const float value = param->GetValue();
    const long rounded = std::lround(value);
    const std::string& label = (rounded >= 0 && static_cast<size_t>(rounded) < labels.size())
                                   ? labels[static_cast<size_t>(rounded)]
                                   : labels[0];
    std::snprintf(displayText_, sizeof(displayText_), "%s", label.c_str());
  } else {
    std::snprintf(displayText_, sizeof(displayText_), "%.3f", static_cast<double>(param->GetValue()));
  }
  return displayText_;
}

namespace ffglqs {

uint32_t Plugin::AddParam(std::unique_ptr<Param> param) {
  params_.push_back(std::move(param));
  return static_cast<uint32_t>(params_.size() - 1);
}

void Plugin::SetParamDisplayName(uint32_t index, const std::string& displayName) {
  if (Param* param = GetParamAt(index)) param->SetDisplayName(displayName);
}

Param* Plugin::GetParam(const std::string& name) const {
  const int index = FindParamIndex(name);
  return index >= 0 ? params_[static_cast<size_t>(index)].get() : nullptr;
}

int Plugin::FindParamIndex(const std::string& name) const {
  for (size_t i = 0; i < params_.size(); ++i) {
    if (params_[i]->GetName() == name) return static_cast<int>(i);
  }
  return -1;
}

std::string Plugin::BuildFragmentSource(const std::string& code) const {
  std::string text = fragmentHeader_;
  for (const auto& param : params_) {
    const uint32_t type = param->GetType();
    const bool isBool = type == ffgl::kTypeBoolean || type == ffgl::kTypeEvent;
    text += isBool ? "uniform bool " : "uniform float ";
    text += param->GetName();
    text += ";\n";
  }
  text += code;
  return text;
}

void Plugin::ResolveStandardLocations(GLuint program, StandardLocations& out) const {
  out.program = program;
  out.time = glGetUniformLocation(program, "time");
  out.deltaTime = glGetUniformLocation(program, "deltaTime");
  out.frame = glGetUniformLocation(program, "frame");
  out.resolution = glGetUniformLocation(program, "resolution");
  out.bpm = glGetUniformLocation(program, "bpm");
  out.phase = glGetUniformLocation(program, "phase");
  out.params.assign(params_.size(), -1);
  for (size_t i = 0; i < params_.size(); ++i) {
    out.params[i] = glGetUniformLocation(program, params_[i]->GetName().c_str());
  }
}

void Plugin::SendStandardUniforms(const StandardLocations& at, float width, float height) const {
  const ClockState& clock = clock_.State();
  glUniform1f(at.time, clock.time);
  glUniform1f(at.deltaTime, clock.deltaTime);
  glUniform1i(at.frame, clock.frame);
  glUniform2f(at.resolution, width, height);
  glUniform1f(at.bpm, bpm_);
  glUniform1f(at.phase, barPhase_);
  const size_t count = at.params.size() < params_.size() ? at.params.size() : params_.size();
  for (size_t i = 0; i < count; ++i) {
    const Param& param = *params_[i];
    const uint32_t type = param.GetType();
    if (type == ffgl::kTypeBoolean || type == ffgl::kTypeEvent) {
      glUniform1i(at.params[i], param.GetValue() > 0.5f ? 1 : 0);
    } else {
      glUniform1f(at.params[i], param.GetValue());
    }
  }
}

FFResult Plugin::InitGL(const ffgl::Viewport* viewport) {
  if (viewport == nullptr) return ffgl::kFailure;
  viewport_ = *viewport;
  if (!mainShader_.Compile("main", vertexShader_, BuildFragmentSource(fragmentCode_)) || !quad_.Initialise()) {
    DeInitGL();
    return ffgl::kFailure;
  }
  ResolveStandardLocations(mainShader_.GetGLID(), mainLocations_);
  if (!Init()) {
    DeInitGL();
    return ffgl::kFailure;
  }
  return ffgl::kSuccess;
}

FFResult Plugin::ProcessOpenGL(const ffgl::ProcessOpenGLStruct* frame) {
  if (frame == nullptr || !mainShader_.IsReady()) return ffgl::kFailure;
  clock_.Update(hostTime_);
  const StandardLocations& main = FrameMainProgram();
  ffglex::ScopedShaderBinding shaderBinding(main.program);
  SendStandardUniforms(main, static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
  return Render(frame) ? ffgl::kSuccess : ffgl::kFailure;
}

FFResult Plugin::DeInitGL() {
  mainShader_.FreeGLResources();
  quad_.Release();
  mainLocations_ = StandardLocations();
  Clean();
  return ffgl::kSuccess;
}

Effect::Effect() {
  SetMinInputs(1);
  SetMaxInputs(1);
  SetVertexShader(qor::shaders::kEffectVertex);
  SetFragmentHeader(std::string(qor::shaders::kKitFragmentHeader) + qor::shaders::kKitEffectInputs);
}

}  // namespace ffglqs
