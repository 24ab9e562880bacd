// Program building and the per-context program cache.
#include "kit/shader.h"

#include <cstdio>
#include <list>
#include <mutex>
#include <string>

#include "kit/platform.h"

namespace ffglex {
namespace {

struct CachedProgram {
  void* context;
  std::string vertex, geometry, fragment;
  GLuint program;
  int references;
};

// The one lock of the kit: guards the program cache.
std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}
std::list<CachedProgram>& Cache() {
  static std::list<CachedProgram> cache;
  return cache;
}

void LogBuildError(const char* prefix, const std::string& log) {
  // The driver's log can span lines; the message is one line.
  std::string line = prefix;
  for (char c : log) line += (c == '\n' || c == '\r') ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
  qor::platform::DebuggerOutput(line.c_str());
}

GLuint CompileStage(GLenum stage, const std::string& source, const char* errorPrefix) {
  GLuint shader = glCreateShader(stage);
  if (shader == 0) {
    LogBuildError(errorPrefix, "could not create shader object");
    return 0;
  }
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, length, nullptr, &log[0]);
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    LogBuildError(errorPrefix, log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint BuildProgram(const std::string& vs, const std::string& gs, const std::string& fs) {
  GLuint v = CompileStage(GL_VERTEX_SHADER, vs, "Vertex Shader error: ");
  if (v == 0) return 0;
  GLuint g = 0;
  if (!gs.empty()) {
    g = CompileStage(GL_GEOMETRY_SHADER, gs, "Geometry Shader error: ");
    if (g == 0) {
      glDeleteShader(v);
      return 0;
    }
  }
  GLuint f = CompileStage(GL_FRAGMENT_SHADER, fs, "Fragment Shader error: ");
  if (f == 0) {
    glDeleteShader(v);
    if (g) glDeleteShader(g);
    return 0;
  }
  GLuint program = glCreateProgram();
  if (program != 0) {
    glAttachShader(program, v);
    if (g) glAttachShader(program, g);
    glAttachShader(program, f);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    glDetachShader(program, v);
    if (g) glDetachShader(program, g);
    glDetachShader(program, f);
    if (ok != GL_TRUE) {
      GLint length = 0;
      glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
      std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
      glGetProgramInfoLog(program, length, nullptr, &log[0]);
      log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
      LogBuildError("Fragment Shader error: ", log);
      glDeleteProgram(program);
      program = 0;
    }
  } else {
    LogBuildError("Fragment Shader error: ", "could not create program object");
  }
  glDeleteShader(v);
  if (g) glDeleteShader(g);
  glDeleteShader(f);
  return program;
}

}  // namespace

Shader::~Shader() = default;

bool Shader::Compile(const std::string& vertexSource, const std::string& fragmentSource) {
  return Compile(vertexSource, std::string(), fragmentSource);
}

bool Shader::Compile(const std::string& vs, const std::string& gs, const std::string& fs) {
  FreeGLResources();
  void* context = qor::platform::CurrentGLContext();
  std::lock_guard<std::mutex> lock(CacheMutex());
  for (CachedProgram& entry : Cache()) {
    if (entry.context == context && entry.vertex == vs && entry.geometry == gs && entry.fragment == fs) {
      ++entry.references;
      program_ = entry.program;
      context_ = context;
      return true;
    }
  }
  GLuint program = BuildProgram(vs, gs, fs);
  if (program == 0) return false;
  Cache().push_back(CachedProgram{context, vs, gs, fs, program, 1});
  program_ = program;
  context_ = context;
  return true;
}

void Shader::FreeGLResources() {
  if (program_ == 0) return;
  std::lock_guard<std::mutex> lock(CacheMutex());
  auto& cache = Cache();
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->context == context_ && it->program == program_) {
      if (--it->references <= 0) {
        glDeleteProgram(it->program);
        cache.erase(it);
      }
      break;
    }
  }
  program_ = 0;
  context_ = nullptr;
}

GLint Shader::FindUniform(const char* name) const {
  return program_ != 0 ? glGetUniformLocation(program_, name) : -1;
}
void Shader::Set(const char* name, float v) const { glUniform1f(FindUniform(name), v); }
void Shader::Set(const char* name, float x, float y) const { glUniform2f(FindUniform(name), x, y); }
void Shader::Set(const char* name, float x, float y, float z) const { glUniform3f(FindUniform(name), x, y, z); }
void Shader::Set(const char* name, float x, float y, float z, float w) const {
  glUniform4f(FindUniform(name), x, y, z, w);
}
void Shader::Set(const char* name, int v) const { glUniform1i(FindUniform(name), v); }

size_t ProgramCacheSize() {
  std::lock_guard<std::mutex> lock(CacheMutex());
  return Cache().size();
}

}  // namespace ffglex
