// The GL state contract check, default-state reset and object census used by
// the headless host after every plug-in call that may touch GL.
#include "ffgl_host/gl_state_check.h"

#include <algorithm>
#include <cstdio>

namespace qor::host {
namespace {

struct NamedEnum {
  GLenum value;
  const char* name;
};

// Texture targets of a 4.1 core context with the query for each binding.
struct TextureTarget {
  GLenum target;
  GLenum binding;
  const char* name;
};
constexpr TextureTarget kTextureTargets[] = {
    {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, "GL_TEXTURE_1D"},
    {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, "GL_TEXTURE_2D"},
    {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D, "GL_TEXTURE_3D"},
    {GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY, "GL_TEXTURE_1D_ARRAY"},
    {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY, "GL_TEXTURE_2D_ARRAY"},
    {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE, "GL_TEXTURE_RECTANGLE"},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, "GL_TEXTURE_CUBE_MAP"},
    {GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, "GL_TEXTURE_CUBE_MAP_ARRAY"},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BINDING_BUFFER, "GL_TEXTURE_BUFFER"},
    {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE, "GL_TEXTURE_2D_MULTISAMPLE"},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY,
     "GL_TEXTURE_2D_MULTISAMPLE_ARRAY"},
};

struct BufferTarget {
  GLenum target;
  GLenum binding;
  const char* name;
};
// The element binding belongs to the bound vertex array; it is read here
// after the vertex array check, so with no array bound it is the default's.
constexpr BufferTarget kBufferTargets[] = {
    {GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, "GL_ARRAY_BUFFER"},
    {GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING, "GL_ELEMENT_ARRAY_BUFFER"},
    {GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING, "GL_UNIFORM_BUFFER"},
    {GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, "GL_PIXEL_PACK_BUFFER"},
    {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, "GL_PIXEL_UNPACK_BUFFER"},
    {GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER_BINDING, "GL_COPY_READ_BUFFER"},
    {GL_COPY_WRITE_BUFFER, GL_COPY_WRITE_BUFFER_BINDING, "GL_COPY_WRITE_BUFFER"},
    {GL_DRAW_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER_BINDING, "GL_DRAW_INDIRECT_BUFFER"},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BUFFER_BINDING, "GL_TEXTURE_BUFFER (buffer)"},
    {GL_TRANSFORM_FEEDBACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING,
     "GL_TRANSFORM_FEEDBACK_BUFFER"},
};

constexpr NamedEnum kCapabilities[] = {
    {GL_BLEND, "GL_BLEND"},
    {GL_DEPTH_TEST, "GL_DEPTH_TEST"},
    {GL_STENCIL_TEST, "GL_STENCIL_TEST"},
    {GL_SCISSOR_TEST, "GL_SCISSOR_TEST"},
    {GL_CULL_FACE, "GL_CULL_FACE"},
    {GL_COLOR_LOGIC_OP, "GL_COLOR_LOGIC_OP"},
};

GLint GetInt(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

GLint TextureUnitCount() {
  GLint units = GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  return units > 0 ? units : 1;
}

std::string Format(const char* pattern, long a, long b = 0, long c = 0, long d = 0) {
  char text[160];
  std::snprintf(text, sizeof(text), pattern, a, b, c, d);
  return text;
}

}  // namespace

std::vector<std::string> CheckGLStateContract(GLuint expectedFramebuffer,
                                              const ffgl::Viewport& expectedViewport) {
  std::vector<std::string> violations;

  if (GLint program = GetInt(GL_CURRENT_PROGRAM)) {
    violations.push_back(Format("program: program %ld left in use", program));
  }
  const GLint activeUnit = GetInt(GL_ACTIVE_TEXTURE);
  if (activeUnit != GL_TEXTURE0) {
    violations.push_back(
        Format("active_texture: unit %ld left active", activeUnit - GL_TEXTURE0));
  }

  const GLint units = TextureUnitCount();
  for (GLint unit = 0; unit < units; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    for (const TextureTarget& t : kTextureTargets) {
      if (GLint texture = GetInt(t.binding)) {
        violations.push_back("texture: unit " + std::to_string(unit) + " " + t.name +
                             " has texture " + std::to_string(texture) + " bound");
      }
    }
    if (GLint sampler = GetInt(GL_SAMPLER_BINDING)) {
      violations.push_back(Format("sampler: unit %ld has sampler %ld bound", unit, sampler));
    }
  }
  glActiveTexture(static_cast<GLenum>(activeUnit));

  if (GLint vertexArray = GetInt(GL_VERTEX_ARRAY_BINDING)) {
    violations.push_back(Format("vertex_array: vertex array %ld left bound", vertexArray));
  }
  for (const BufferTarget& b : kBufferTargets) {
    if (GLint buffer = GetInt(b.binding)) {
      violations.push_back(std::string("buffer: ") + b.name + " has buffer " +
                           std::to_string(buffer) + " bound");
    }
  }

  for (const NamedEnum& cap : kCapabilities) {
    if (glIsEnabled(cap.value)) {
      violations.push_back(std::string("capability: ") + cap.name + " left enabled");
    }
  }
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  if (!mask[0] || !mask[1] || !mask[2] || !mask[3]) {
    violations.push_back(Format("color_mask: colour write mask left at %ld%ld%ld%ld", mask[0],
                                mask[1], mask[2], mask[3]));
  }

  const GLint draw = GetInt(GL_DRAW_FRAMEBUFFER_BINDING);
  if (static_cast<GLuint>(draw) != expectedFramebuffer) {
    violations.push_back(Format("draw_framebuffer: %ld bound, host's is %ld", draw,
                                static_cast<long>(expectedFramebuffer)));
  }
  const GLint read = GetInt(GL_READ_FRAMEBUFFER_BINDING);
  if (static_cast<GLuint>(read) != expectedFramebuffer) {
    violations.push_back(Format("read_framebuffer: %ld bound, host's is %ld", read,
                                static_cast<long>(expectedFramebuffer)));
  }
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (viewport[0] != static_cast<GLint>(expectedViewport.x) ||
      viewport[1] != static_cast<GLint>(expectedViewport.y) ||
      viewport[2] != static_cast<GLint>(expectedViewport.width) ||
      viewport[3] != static_cast<GLint>(expectedViewport.height)) {
    violations.push_back(Format("viewport: left at %ld,%ld %ldx%ld", viewport[0], viewport[1],
                                viewport[2], viewport[3]) +
                         Format(", host's is %ld,%ld %ldx%ld", expectedViewport.x,
                                expectedViewport.y, expectedViewport.width,
                                expectedViewport.height));
  }
  return violations;
}

void ResetGLStateToDefault(GLuint framebuffer, const ffgl::Viewport& viewport) {
  glUseProgram(0);
  const GLint units = TextureUnitCount();
  for (GLint unit = 0; unit < units; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    for (const TextureTarget& t : kTextureTargets) glBindTexture(t.target, 0);
    glBindSampler(static_cast<GLuint>(unit), 0);
  }
  glActiveTexture(GL_TEXTURE0);
  // The element binding lives in the vertex array, so clear it with none bound.
  glBindVertexArray(0);
  for (const BufferTarget& b : kBufferTargets) glBindBuffer(b.target, 0);
  for (const NamedEnum& cap : kCapabilities) glDisable(cap.value);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y),
             static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
}

bool GLObjectCensus::operator==(const GLObjectCensus& o) const {
  return textures == o.textures && framebuffers == o.framebuffers &&
         renderbuffers == o.renderbuffers && buffers == o.buffers &&
         vertexArrays == o.vertexArrays && programs == o.programs && shaders == o.shaders &&
         queries == o.queries && samplers == o.samplers;
}

int GLObjectCensus::total() const {
  return textures + framebuffers + renderbuffers + buffers + vertexArrays + programs + shaders +
         queries + samplers;
}

std::string GLObjectCensus::ToString() const {
  char text[256];
  std::snprintf(text, sizeof(text),
                "textures %d, framebuffers %d, renderbuffers %d, buffers %d, vertex arrays %d, "
                "programs %d, shaders %d, queries %d, samplers %d",
                textures, framebuffers, renderbuffers, buffers, vertexArrays, programs, shaders,
                queries, samplers);
  return text;
}

namespace {

void CountName(GLuint name, GLObjectCensus& census, bool* found) {
  const int before = census.total();
  census.textures += glIsTexture(name) ? 1 : 0;
  census.framebuffers += glIsFramebuffer(name) ? 1 : 0;
  census.renderbuffers += glIsRenderbuffer(name) ? 1 : 0;
  census.buffers += glIsBuffer(name) ? 1 : 0;
  census.vertexArrays += glIsVertexArray(name) ? 1 : 0;
  census.programs += glIsProgram(name) ? 1 : 0;
  census.shaders += glIsShader(name) ? 1 : 0;
  census.queries += glIsQuery(name) ? 1 : 0;
  census.samplers += glIsSampler(name) ? 1 : 0;
  *found = census.total() != before;
}

// The highest of the names the GL would hand out next, one of each kind. A
// driver that never reuses names has every live object below it; one that
// reuses the lowest free name may not, which the gap rule below covers.
GLuint NextNamesBound() {
  GLuint highest = 0;
  // One name of a kind made and deleted again; the GL's own entry points
  // differ in calling convention between platforms, hence the generic lambda.
  const auto probe = [&highest](auto make, auto remove) {
    GLuint name = 0;
    make(1, &name);
    highest = std::max(highest, name);
    remove(1, &name);
  };
  probe(glGenTextures, glDeleteTextures);
  probe(glGenFramebuffers, glDeleteFramebuffers);
  probe(glGenRenderbuffers, glDeleteRenderbuffers);
  probe(glGenBuffers, glDeleteBuffers);
  probe(glGenVertexArrays, glDeleteVertexArrays);
  probe(glGenQueries, glDeleteQueries);
  probe(glGenSamplers, glDeleteSamplers);
  GLuint name = glCreateProgram();
  highest = std::max(highest, name);
  glDeleteProgram(name);
  name = glCreateShader(GL_FRAGMENT_SHADER);
  highest = std::max(highest, name);
  glDeleteShader(name);
  return highest;
}

// Names past the last object found that are scanned before the census ends.
constexpr GLuint kEmptyNamesBeforeStop = 4096;

}  // namespace

GLObjectCensus CountGLObjects(GLuint upTo) {
  GLObjectCensus census;
  bool found = false;
  if (upTo != 0) {
    for (GLuint name = 1; name <= upTo; ++name) CountName(name, census, &found);
    return census;
  }
  // Up to the next names the GL would give and on until a long run of names
  // holds nothing, so objects with high names are counted too.
  const GLuint bound = NextNamesBound();
  GLuint lastFound = 0;
  for (GLuint name = 1; name <= bound || name - lastFound <= kEmptyNamesBeforeStop; ++name) {
    CountName(name, census, &found);
    if (found) lastFound = name;
  }
  return census;
}

}  // namespace qor::host

