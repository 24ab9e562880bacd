// The draw recorder (see gl_draw_recorder.h).
#include "gl_draw_recorder.h"

#include <cmath>
#include <map>

namespace qorbench {
namespace {

struct State {
  bool recording = false;
  GLuint query = 0;
  std::map<GLuint, std::string> fragmentShaders;  // shader name -> text
  std::map<GLuint, std::string> vertexShaders;
  std::map<GLuint, std::string> programTexts;     // program name -> fragment text
  std::map<GLuint, std::string> vertexTexts;      // program name -> vertex text
  std::vector<DrawRecord> draws;
  PFNGLSHADERSOURCEPROC realShaderSource = nullptr;
  PFNGLATTACHSHADERPROC realAttachShader = nullptr;
  PFNGLDRAWARRAYSINSTANCEDPROC realDrawArraysInstanced = nullptr;
};

State& Recorder() {
  static State state;
  return state;
}

struct TypeInfo {
  GLenum type;
  const char* glsl;
  int components;
  char kind;  // f float, i int, u unsigned, b bool
};

const TypeInfo kTypes[] = {
    {GL_FLOAT, "float", 1, 'f'},      {GL_FLOAT_VEC2, "vec2", 2, 'f'},  {GL_FLOAT_VEC3, "vec3", 3, 'f'},
    {GL_FLOAT_VEC4, "vec4", 4, 'f'},  {GL_INT, "int", 1, 'i'},          {GL_INT_VEC2, "ivec2", 2, 'i'},
    {GL_INT_VEC3, "ivec3", 3, 'i'},   {GL_INT_VEC4, "ivec4", 4, 'i'},   {GL_UNSIGNED_INT, "uint", 1, 'u'},
    {GL_UNSIGNED_INT_VEC2, "uvec2", 2, 'u'}, {GL_UNSIGNED_INT_VEC3, "uvec3", 3, 'u'},
    {GL_UNSIGNED_INT_VEC4, "uvec4", 4, 'u'}, {GL_BOOL, "bool", 1, 'b'},  {GL_BOOL_VEC2, "bvec2", 2, 'b'},
    {GL_BOOL_VEC3, "bvec3", 3, 'b'},  {GL_BOOL_VEC4, "bvec4", 4, 'b'},
};

const TypeInfo* FindType(GLenum type) {
  for (const TypeInfo& t : kTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

std::vector<UniformValue> ReadUniforms(GLuint program) {
  std::vector<UniformValue> out;
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[256] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
    const TypeInfo* info = FindType(type);
    const GLint location = glGetUniformLocation(program, name);
    // Samplers, matrices, arrays and block members stay uniforms.
    if (info == nullptr || size != 1 || location < 0) continue;
    UniformValue u{info->glsl, name, {}};
    if (info->kind == 'f') {
      float v[4] = {};
      glGetUniformfv(program, location, v);
      u.values.assign(v, v + info->components);
    } else if (info->kind == 'u') {
      GLuint v[4] = {};
      glGetUniformuiv(program, location, v);
      u.values.assign(v, v + info->components);
    } else {
      GLint v[4] = {};
      glGetUniformiv(program, location, v);
      u.values.assign(v, v + info->components);
    }
    out.push_back(u);
  }
  return out;
}

const UniformValue* Find(const std::vector<UniformValue>& uniforms, const char* name) {
  for (const UniformValue& u : uniforms) {
    if (u.name == name) return &u;
  }
  return nullptr;
}

// Pixel centres below grid line k of n over `pixels` pixels.
int PixelEdge(int k, int n, int pixels) {
  const double edge = std::ceil(static_cast<double>(k) * pixels / n - 0.5);
  return static_cast<int>(std::fmin(std::fmax(edge, 0.0), pixels));
}

// Tile quads over a per-tile piece mask: which tiles drew and how many bits
// their masks hold, read back from the mask texture.
void MeasureTileMask(GLuint program, DrawRecord& record) {
  const GLint binTex = glGetUniformLocation(program, "binTex");
  const UniformValue* grid = Find(record.uniforms, "binGrid");
  const UniformValue* firstRow = Find(record.uniforms, "firstRow");
  if (binTex < 0 || grid == nullptr || firstRow == nullptr) return;
  const int columns = static_cast<int>(grid->values[0]), rows = static_cast<int>(grid->values[1]);
  if (columns < 1 || rows < 1) return;
  GLint unit = 0, activeUnit = 0, texture = 0;
  glGetUniformiv(program, binTex, &unit);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  std::vector<GLuint> masks(static_cast<size_t>(columns) * rows * 4);
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  const bool fits = texture != 0 && width == columns && height == rows;
  if (fits) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, masks.data());
  glActiveTexture(static_cast<GLenum>(activeUnit));
  if (!fits) return;
  const int first = static_cast<int>(firstRow->values[0]);
  const int drawnRows = record.instances / columns;
  double pixels = 0.0, bits = 0.0;
  for (int ty = first; ty < first + drawnRows && ty < rows; ++ty) {
    for (int tx = 0; tx < columns; ++tx) {
      const GLuint* m = &masks[(static_cast<size_t>(ty) * columns + tx) * 4];
      const int set = __builtin_popcount(m[0]) + __builtin_popcount(m[1]) + __builtin_popcount(m[2]);
      if (set == 0) continue;
      const double area =
          static_cast<double>(PixelEdge(tx + 1, columns, record.viewport[2]) - PixelEdge(tx, columns, record.viewport[2])) *
          (PixelEdge(ty + 1, rows, record.viewport[3]) - PixelEdge(ty, rows, record.viewport[3]));
      pixels += area;
      bits += area * set;
    }
  }
  record.tilePixels = pixels;
  record.maskBitsPerPixel = pixels > 0 ? bits / pixels : 0.0;
}

// Bytes per texel of the texture bound to `target` on the active unit.
double TexelBytes(GLenum target) {
  const GLenum sizes[] = {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE};
  GLint bits = 0;
  for (GLenum which : sizes) {
    GLint b = 0;
    glGetTexLevelParameteriv(target, 0, which, &b);
    bits += b;
  }
  return bits / 8.0;
}

// The colour targets' bytes per pixel and what the samplers can read.
void MeasureTraffic(GLuint program, DrawRecord& record) {
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  if (framebuffer == 0) {
    record.bytesWrittenPerPixel = 4.0;
  } else {
    for (GLenum i = 0; i < 8; ++i) {
      GLint buffer = GL_NONE;
      glGetIntegerv(static_cast<GLenum>(GL_DRAW_BUFFER0 + i), &buffer);
      if (buffer == GL_NONE) continue;
      GLint bits = 0;
      const GLenum sizes[] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                              GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE};
      for (GLenum which : sizes) {
        GLint b = 0;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, static_cast<GLenum>(buffer), which, &b);
        bits += b;
      }
      record.bytesWrittenPerPixel += bits / 8.0;
    }
  }
  GLint count = 0, activeUnit = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  for (GLint i = 0; i < count; ++i) {
    char name[256] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
    if (type != GL_SAMPLER_2D && type != GL_UNSIGNED_INT_SAMPLER_2D && type != GL_INT_SAMPLER_2D) continue;
    GLint unit = 0, texture = 0, width = 0, height = 0;
    glGetUniformiv(program, glGetUniformLocation(program, name), &unit);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    if (texture == 0) continue;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    const double texel = TexelBytes(GL_TEXTURE_2D);
    const double share = std::fmin(1.0, static_cast<double>(record.samples) /
                                            std::fmax(1.0, static_cast<double>(record.viewport[2]) * record.viewport[3]));
    // A tiny draw over a big texture reads only around its taps: at most
    // kTexelsPerPixel texels per pixel reach memory, the rest hit the cache.
    constexpr double kTexelsPerPixel = 16.0;
    record.bytesRead += texel * std::fmin(static_cast<double>(width) * height * share,
                                          kTexelsPerPixel * static_cast<double>(record.samples));
  }
  glActiveTexture(static_cast<GLenum>(activeUnit));
}

template <typename Draw>
void Record(int vertices, int instances, Draw draw) {
  State& s = Recorder();
  if (!s.recording) {
    draw();
    return;
  }
  DrawRecord record;
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  record.program = static_cast<GLuint>(program);
  glGetIntegerv(GL_VIEWPORT, record.viewport);
  record.vertices = vertices;
  record.instances = instances;
  record.uniforms = ReadUniforms(record.program);
  if (s.query == 0) glGenQueries(1, &s.query);
  glBeginQuery(GL_SAMPLES_PASSED, s.query);
  draw();
  glEndQuery(GL_SAMPLES_PASSED);
  GLuint64 samples = 0;
  glGetQueryObjectui64v(s.query, GL_QUERY_RESULT, &samples);
  record.samples = samples;
  MeasureTileMask(record.program, record);
  MeasureTraffic(record.program, record);
  s.draws.push_back(record);
}

void GLAPIENTRY ShaderSourceHook(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  State& s = Recorder();
  s.realShaderSource(shader, count, strings, lengths);
  GLint type = 0;
  glGetShaderiv(shader, GL_SHADER_TYPE, &type);
  if (type != GL_FRAGMENT_SHADER && type != GL_VERTEX_SHADER) return;
  std::string text;
  for (GLsizei i = 0; i < count; ++i) {
    if (strings[i] == nullptr) continue;
    if (lengths != nullptr && lengths[i] >= 0) {
      text.append(strings[i], static_cast<size_t>(lengths[i]));
    } else {
      text.append(strings[i]);
    }
  }
  (type == GL_FRAGMENT_SHADER ? s.fragmentShaders : s.vertexShaders)[shader] = text;
}

void GLAPIENTRY AttachShaderHook(GLuint program, GLuint shader) {
  State& s = Recorder();
  s.realAttachShader(program, shader);
  const auto found = s.fragmentShaders.find(shader);
  if (found != s.fragmentShaders.end()) s.programTexts[program] = found->second;
  const auto vertex = s.vertexShaders.find(shader);
  if (vertex != s.vertexShaders.end()) s.vertexTexts[program] = vertex->second;
}

void GLAPIENTRY DrawArraysInstancedHook(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  Record(count, instances, [&] { Recorder().realDrawArraysInstanced(mode, first, count, instances); });
}

}  // namespace

void DrawRecorder::Install() {
  State& s = Recorder();
  if (s.realShaderSource != nullptr) return;
  s.realShaderSource = __glewShaderSource;
  s.realAttachShader = __glewAttachShader;
  s.realDrawArraysInstanced = __glewDrawArraysInstanced;
  __glewShaderSource = ShaderSourceHook;
  __glewAttachShader = AttachShaderHook;
  __glewDrawArraysInstanced = DrawArraysInstancedHook;
}

void DrawRecorder::SetRecording(bool on) { Recorder().recording = on; }

std::vector<DrawRecord> DrawRecorder::TakeDraws() {
  std::vector<DrawRecord> out;
  out.swap(Recorder().draws);
  return out;
}

std::string DrawRecorder::FragmentText(GLuint program) {
  const auto found = Recorder().programTexts.find(program);
  return found == Recorder().programTexts.end() ? std::string() : found->second;
}

std::string DrawRecorder::VertexText(GLuint program) {
  const auto found = Recorder().vertexTexts.find(program);
  return found == Recorder().vertexTexts.end() ? std::string() : found->second;
}

}  // namespace qorbench

// The linker sends every glDrawArrays call of the program here (--wrap).
extern "C" void __real_glDrawArrays(GLenum mode, GLint first, GLsizei count);
extern "C" void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  qorbench::Record(count, 1, [&] { __real_glDrawArrays(mode, first, count); });
}
