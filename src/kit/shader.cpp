// Program building and the per-context program cache.
#include "kit/shader.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kit/host_log.h"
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

// The programs named for the tests to break, and how often they were built.
struct TestBreakage {
  std::vector<std::string> names;
  TestBreak how = TestBreak::kCompile;
  int builds = 0;
};
TestBreakage& Breakage() {
  static TestBreakage breakage;
  return breakage;
}

// The fragment text that fails as the tests asked: an #error line after the
// #version line, or `main` renamed so that only the link fails.
std::string BrokenForTests(const std::string& fragment, TestBreak how) {
  std::string text = fragment;
  if (how == TestBreak::kLink) {
    const size_t at = text.find("void main(");
    if (at != std::string::npos) return text.replace(at, 10, "void brokenOnPurposeMain(");
  }
  const size_t lineEnd = text.find('\n');
  return text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1,
                     "#error broken on purpose by a test\n");
}

// What failed in a build, and where its line for the host's log goes.
struct Failure {
  const char* program;    // the readable name its owner gave
  const char* what;       // "compile (vertex shader)", ..., "link"
  const char* prefix;     // the kit's prefix of the standard-output line
  std::string* hostLine;  // sent once the cache's lock is released
  bool optional;          // the effect goes on without the program
};

void LogBuildError(const Failure& failure, const std::string& log) {
  // The driver's log can span lines; the message is one line.
  std::string line = failure.prefix;
  for (char c : log) line += (c == '\n' || c == '\r') ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
  qor::platform::DebuggerOutput(line.c_str());
  // Neither of those reaches a VJ; the host's log does.
  *failure.hostLine = failure.optional ? ffglkit::OptionalProgramFailureLine(failure.program, failure.what, log)
                                       : ffglkit::ProgramFailureLine(failure.program, failure.what, log);
}

GLuint CompileStage(GLenum stage, const std::string& source, const Failure& failure) {
  GLuint shader = glCreateShader(stage);
  if (shader == 0) {
    LogBuildError(failure, "could not create shader object");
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
    LogBuildError(failure, log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint BuildProgram(const char* name, const std::string& vs, const std::string& gs, const std::string& fs,
                    std::string* hostLine, bool optional) {
  GLuint v = CompileStage(GL_VERTEX_SHADER, vs,
                          {name, "compile (vertex shader)", "Vertex Shader error: ", hostLine, optional});
  if (v == 0) return 0;
  GLuint g = 0;
  if (!gs.empty()) {
    g = CompileStage(GL_GEOMETRY_SHADER, gs,
                     {name, "compile (geometry shader)", "Geometry Shader error: ", hostLine, optional});
    if (g == 0) {
      glDeleteShader(v);
      return 0;
    }
  }
  GLuint f = CompileStage(GL_FRAGMENT_SHADER, fs,
                          {name, "compile (fragment shader)", "Fragment Shader error: ", hostLine, optional});
  if (f == 0) {
    glDeleteShader(v);
    if (g) glDeleteShader(g);
    return 0;
  }
  // Link errors take the fragment prefix, as the kit always wrote them.
  const Failure linkFailure{name, "link", "Fragment Shader error: ", hostLine, optional};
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
      LogBuildError(linkFailure, log);
      glDeleteProgram(program);
      program = 0;
    }
  } else {
    LogBuildError(linkFailure, "could not create program object");
  }
  glDeleteShader(v);
  if (g) glDeleteShader(g);
  glDeleteShader(f);
  return program;
}

}  // namespace

Shader::~Shader() = default;

bool Shader::Compile(const char* name, const std::string& vertexSource, const std::string& fragmentSource) {
  return Compile(name, vertexSource, std::string(), fragmentSource);
}

bool Shader::Compile(const char* name, const std::string& vs, const std::string& gs, const std::string& text) {
  FreeGLResources();
  std::string hostLine;
  const bool built = CompileLocked(name, vs, gs, text, &hostLine);
  // Outside the lock: the host's log function is the host's code.
  if (!hostLine.empty()) ffglkit::LogToHost(hostLine.c_str());
  return built;
}

bool Shader::CompileLocked(const char* name, const std::string& vs, const std::string& gs, const std::string& text,
                           std::string* hostLine) {
  void* context = qor::platform::CurrentGLContext();
  std::lock_guard<std::mutex> lock(CacheMutex());
  TestBreakage& breakage = Breakage();
  const bool broken =
      name != nullptr && std::find(breakage.names.begin(), breakage.names.end(), name) != breakage.names.end();
  // A broken text never builds, so it never meets the cache.
  std::string brokenText;
  if (broken) {
    brokenText = BrokenForTests(text, breakage.how);
    ++breakage.builds;
  }
  const std::string& fs = broken ? brokenText : text;
  for (CachedProgram& entry : Cache()) {
    if (entry.context == context && entry.vertex == vs && entry.geometry == gs && entry.fragment == fs) {
      ++entry.references;
      program_ = entry.program;
      context_ = context;
      return true;
    }
  }
  GLuint program = BuildProgram(name, vs, gs, fs, hostLine, optional_);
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

void BreakProgramForTests(const char* name, TestBreak how) { BreakProgramsForTests({name}, how); }

void BreakProgramsForTests(std::initializer_list<const char*> names, TestBreak how) {
  std::lock_guard<std::mutex> lock(CacheMutex());
  TestBreakage breakage{{}, how, 0};
  for (const char* name : names) {
    if (name != nullptr) breakage.names.emplace_back(name);
  }
  Breakage() = std::move(breakage);
}

int BrokenProgramBuildsForTests() {
  std::lock_guard<std::mutex> lock(CacheMutex());
  return Breakage().builds;
}

}  // namespace ffglex
