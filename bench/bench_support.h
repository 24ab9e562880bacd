// Shared pieces of the benchmark programs: context and module, the pass-through
// copy, timing, stderr capture, resident memory and the "GOAL" report lines.
#pragma once

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ffgl_host/gl_context.h"
#include "ffgl_host/plugin_module.h"

namespace qorbench {

// A headless context made current, or exit: without GL nothing can be measured.
inline std::unique_ptr<qor::host::HeadlessGLContext> MakeContextOrDie(const char* program) {
  std::string error;
  auto context = qor::host::HeadlessGLContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "%s: no headless GL context: %s\n", program, error.c_str());
    std::exit(2);
  }
  return context;
}

inline std::unique_ptr<qor::host::PluginModule> LoadModuleOrDie(const char* program, const std::string& path) {
  std::string error;
  auto module = qor::host::PluginModule::Load(path, &error);
  if (!module) {
    std::fprintf(stderr, "%s: cannot load %s: %s\n", program, path.c_str(), error.c_str());
    std::exit(3);
  }
  return module;
}

// The frames must be a pure function of host time so figures repeat from run
// to run; the effect's animation clock follows host time only with this set,
// and it is read once, so it has to be set before the module is loaded.
inline void SelectHostTimeClock() { setenv("FX_DEMO_CLOCK", "1", 1); }

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

inline double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One line per goal in a fixed shape, so run_bench.sh can gather them from
// every program into the summary: "GOAL PASS|MISS | figure | measured | goal".
inline void GoalLine(bool pass, const std::string& figure, const std::string& measured, const std::string& goal) {
  std::printf("GOAL %s | %s | %s | %s\n", pass ? "PASS" : "MISS", figure.c_str(), measured.c_str(), goal.c_str());
  std::fflush(stdout);
}

inline std::string Format(const char* fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  return buffer;
}

// Resident set size from /proc/self/statm (second field, in pages).
inline double ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1.0;
  long size = 0, resident = 0;
  const int read = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  if (read != 2) return -1.0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Sends this process's stderr (fd 2) to a temporary file while active, so
// the lines the module prints can be read back; the original stderr is
// restored by Stop() and by the destructor.
class StderrCapture {
 public:
  StderrCapture() = default;
  ~StderrCapture() { Stop(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  bool Start() {
    if (savedFd_ >= 0) return true;
    char path[] = "/tmp/qor_bench_stderr_XXXXXX";
    fileFd_ = mkstemp(path);
    if (fileFd_ < 0) return false;
    unlink(path);  // lives as long as the descriptor
    std::fflush(stderr);
    savedFd_ = dup(2);
    if (savedFd_ < 0 || dup2(fileFd_, 2) < 0) return false;
    readOffset_ = 0;
    return true;
  }

  // Everything written since the last call.
  std::string TakeNew() {
    std::fflush(stderr);
    std::string text;
    if (fileFd_ < 0) return text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = pread(fileFd_, buffer, sizeof(buffer), readOffset_);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      readOffset_ += n;
    }
    return text;
  }

  void Stop() {
    if (savedFd_ >= 0) {
      std::fflush(stderr);
      dup2(savedFd_, 2);
      close(savedFd_);
      savedFd_ = -1;
    }
    if (fileFd_ >= 0) {
      close(fileFd_);
      fileFd_ = -1;
    }
  }

 private:
  int savedFd_ = -1;
  int fileFd_ = -1;
  off_t readOffset_ = 0;
};

// The yardstick: the cheapest thing a host could do with the input, one
// textured full-screen triangle into the host framebuffer. Owned by the
// benchmark so its cost does not depend on the plug-in.
class PassThrough {
 public:
  bool Build() {
    static const char* kVertex =
        "#version 410 core\n"
        "out vec2 uv;\n"
        "void main() {\n"
        "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
        "  uv = p;\n"
        "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n";
    static const char* kFragment =
        "#version 410 core\n"
        "in vec2 uv;\n"
        "uniform sampler2D inputTexture;\n"
        "out vec4 colour;\n"
        "void main() { colour = texture(inputTexture, uv); }\n";
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragment);
    if (!vs || !fs) return false;
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) return false;
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "inputTexture"), 0);
    glUseProgram(0);
    glGenVertexArrays(1, &vao_);
    return true;
  }

  ~PassThrough() {
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (program_) glDeleteProgram(program_);
  }

  // Draws the texture over the whole framebuffer and leaves the default state.
  void Draw(GLuint framebuffer, int width, int height, GLuint texture) const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glUseProgram(program_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
  }

 private:
  static GLuint Compile(GLenum kind, const char* text) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
      std::fprintf(stderr, "pass-through shader: %s\n", log);
      glDeleteShader(shader);
      return 0;
    }
    return shader;
  }

  GLuint program_ = 0;
  GLuint vao_ = 0;
};

// Wall-clock and GPU time of one piece of GL work, drained before and after
// so each measurement holds that work and nothing else. The GPU query must
// not overlap the module's own timer queries, so callers switch it off when
// the module times its passes.
class FrameTimer {
 public:
  explicit FrameTimer(bool gpuQuery) : gpuQuery_(gpuQuery) {
    if (gpuQuery_) glGenQueries(1, &query_);
  }
  ~FrameTimer() {
    if (query_) glDeleteQueries(1, &query_);
  }

  template <typename Work>
  bool Measure(Work&& work, double* wallMs, double* gpuMs) {
    glFinish();
    const double start = NowSeconds();
    if (gpuQuery_) glBeginQuery(GL_TIME_ELAPSED, query_);
    const bool ok = work();
    if (gpuQuery_) glEndQuery(GL_TIME_ELAPSED);
    glFinish();
    *wallMs = (NowSeconds() - start) * 1000.0;
    *gpuMs = 0.0;
    if (gpuQuery_) {
      GLuint64 ns = 0;
      glGetQueryObjectui64v(query_, GL_QUERY_RESULT, &ns);
      *gpuMs = static_cast<double>(ns) / 1.0e6;
    }
    return ok;
  }

 private:
  bool gpuQuery_;
  GLuint query_ = 0;
};

}  // namespace qorbench
