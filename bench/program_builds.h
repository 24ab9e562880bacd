// Counts the GL programs this process links and the wall time spent in shader
// compiles and program links, by wrapping GLEW's entry points: every program
// the effect builds, through the kit's program cache or not, passes there.
#pragma once

#include <GL/glew.h>

#include "bench_support.h"

namespace qorbench {

struct ProgramBuilds {
  int programsLinked = 0;
  int shadersCompiled = 0;
  double buildMs = 0.0;  // inside glCompileShader and glLinkProgram

  ProgramBuilds operator-(const ProgramBuilds& before) const {
    return ProgramBuilds{programsLinked - before.programsLinked, shadersCompiled - before.shadersCompiled,
                         buildMs - before.buildMs};
  }
};

namespace program_builds_detail {

inline PFNGLCOMPILESHADERPROC realCompileShader = nullptr;
inline PFNGLLINKPROGRAMPROC realLinkProgram = nullptr;
inline ProgramBuilds counted;

inline void GLAPIENTRY CountedCompileShader(GLuint shader) {
  const double start = NowSeconds();
  realCompileShader(shader);
  counted.buildMs += (NowSeconds() - start) * 1000.0;
  ++counted.shadersCompiled;
}

inline void GLAPIENTRY CountedLinkProgram(GLuint program) {
  const double start = NowSeconds();
  realLinkProgram(program);
  counted.buildMs += (NowSeconds() - start) * 1000.0;
  ++counted.programsLinked;
}

}  // namespace program_builds_detail

// Puts the counting wrappers in place of GLEW's pointers. Call once GLEW has
// loaded the entry points (a later glewInit would put the plain ones back);
// false when the entry points are missing.
inline bool InstallProgramBuildCounter() {
  namespace d = program_builds_detail;
  if (d::realLinkProgram != nullptr) return true;
  if (__glewCompileShader == nullptr || __glewLinkProgram == nullptr) return false;
  d::realCompileShader = __glewCompileShader;
  d::realLinkProgram = __glewLinkProgram;
  __glewCompileShader = &d::CountedCompileShader;
  __glewLinkProgram = &d::CountedLinkProgram;
  return true;
}

// Totals since the wrappers went in; subtract two readings for one span.
inline ProgramBuilds ProgramBuildsSoFar() { return program_builds_detail::counted; }

}  // namespace qorbench
