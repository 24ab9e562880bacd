// The headless host: drives one plug-in instance through plugMain exactly as a
// VJ host does, owns the host framebuffer and the input texture, and checks
// the GL state contract after every call that may touch GL.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ffgl_host/gl_state_check.h"
#include "ffgl_host/plugin_module.h"
#include "kit/ffgl_abi.h"
#include "media/image.h"

namespace qor::host {

enum class FramebufferFormat { RGBA8, RGBA32F };

// A parameter as the host learns it from the plug-in.
struct ParameterInfo {
  uint32_t index = 0;
  std::string name;         // code 5
  std::string displayName;  // code 51; empty when the plug-in gives none
  std::string group;        // code 50; empty when none
  uint32_t type = 0;        // code 15, ffgl::ParamType
  float defaultValue = 0;   // code 6, for all but text and file parameters
  std::string defaultText;  // code 6, for text and file parameters
  bool hasRange = false;    // code 41 answered success
  float min = 0;
  float max = 1;
  std::vector<std::string> optionLabels;  // codes 31 and 35
};

// What codes 0 and 13 report.
struct PluginIdentity {
  uint32_t apiMajor = 0;
  uint32_t apiMinor = 0;
  std::string uniqueId;  // the four identifier bytes
  std::string name;      // up to 16 bytes, cut at the first zero
  uint32_t pluginType = 0;
  uint32_t versionMajor = 0;
  uint32_t versionMinor = 0;
  std::string description;
  std::string about;
};

// One effect slot of a host. All methods need the GL context the host was
// used with to be current. A HeadlessHost owns at most one instance; make
// several hosts on one module for several instances.
class HeadlessHost {
 public:
  explicit HeadlessHost(PluginModule& module);
  // De-instantiates if an instance is still alive.
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // Calls that concern the library, not an instance.
  bool Initialise();    // code 34
  bool Deinitialise();  // code 2
  bool QueryIdentity(PluginIdentity* identity);
  // The full parameter list; display names come from the instance when there
  // is one, from the prototype otherwise.
  std::vector<ParameterInfo> QueryParameters();

  // Makes the host framebuffer (one colour texture of the format, width x
  // height) and instantiates (code 18) with viewport {0, 0, width, height}.
  // Fails for sizes the GL cannot allocate, when an instance already exists,
  // and when the plug-in refuses.
  bool Instantiate(int width, int height, FramebufferFormat format = FramebufferFormat::RGBA8);
  // Code 19; then frees every GL object the host made (framebuffer, its
  // texture, the input texture), so a census taken before Instantiate and
  // before any upload compares equal to one taken after this.
  bool DeInstantiate();
  // Re-makes the host framebuffer at the new size and sends code 23.
  bool Resize(int width, int height);

  bool SetParameter(uint32_t index, float value);  // code 8
  // By the name of code 5 (or, failing that, the display name of code 51);
  // false for a name the plug-in does not have. Names are read once.
  bool SetParameter(const std::string& name, float value);
  // Code 9. A failure result arrives as the all-ones pattern, a NaN.
  float GetParameter(uint32_t index);
  // Index of a parameter by name as above, -1 when there is none.
  int ParameterIndex(const std::string& name);

  bool SetTime(double seconds);              // code 20
  bool SetBeat(float bpm, float barPhase);  // code 38
  bool SetHostInfo(const char* name, const char* version);  // code 39

  // Uploads a premultiplied picture as the input texture: RGBA8, or RGBA16
  // for a picture deeper than 8 bits (image.depth), as hosts hand 10- and
  // 16-bit footage on. The texture
  // may be bigger than the picture (hardware size, 0 = the picture's size):
  // the picture sits at its bottom-left, the rest is transparent black, so
  // a plug-in sees maxUV below 1. The texture is kept between frames and
  // re-made only when a size or the depth changes.
  bool UploadInput(const Image& image, int hardwareWidth = 0, int hardwareHeight = 0);
  // Forgets the input: later frames are sent with no input texture.
  void ClearInput();

  // One frame (code 17): the host framebuffer bound for draw and read, the
  // viewport set, the rest of the context in its default state, and one
  // texture record for the uploaded input (none if nothing was uploaded).
  bool ProcessFrame();
  // Code 17 with a frame description of the caller's making, for tests of
  // bad input; the framebuffer and viewport are set up as for ProcessFrame.
  FFMixed ProcessFrameRaw(ffgl::ProcessOpenGLStruct* frame);

  // The host framebuffer as float RGBA, rows bottom-up as GL returns them.
  // RGBA8 framebuffers come back as n/255.
  Image ReadBack();

  // Any per-instance call with this host's instance handle (null before
  // Instantiate), and any call at all, for tests that speak the interface
  // directly.
  FFMixed CallInstance(uint32_t code, FFMixed input);
  FFMixed CallGlobal(uint32_t code, FFMixed input);

  // Contract violations found after the last Instantiate, Resize,
  // ProcessFrame or DeInstantiate; empty when that call left the context as
  // it should. Besides the lines of CheckGLStateContract, a GL error left
  // pending counts ("gl_error: 0x0502 left pending"): a real host would
  // otherwise blame its own next call for it. After a violation the host
  // puts the default state back, so a later call is judged on its own.
  const std::vector<std::string>& lastContractViolations() const { return lastViolations_; }
  // Every violation since construction, each prefixed with the call, e.g.
  // "ProcessFrame #12: program: program 3 left in use". State that the
  // calling code left dirty between calls is logged too, as "before
  // ProcessFrame, not the plug-in's: ...", and cleaned up before the call.
  const std::vector<std::string>& contractViolationLog() const { return violationLog_; }
  // The GL error the plug-in left pending after the last such call
  // (GL_NO_ERROR when none); the host clears it.
  GLenum lastPendingGLError() const { return lastPendingError_; }
  // The contract scan reads a few thousand GL values; benchmarks may switch
  // it off.
  void SetContractChecks(bool enabled) { contractChecks_ = enabled; }

  // Why the last failing host call failed (bad size, incomplete framebuffer,
  // no instance, the plug-in's failure result), for messages.
  const std::string& lastError() const { return lastError_; }

  void* instance() const { return instance_; }
  bool instantiated() const { return instance_ != nullptr; }
  GLuint framebuffer() const { return fbo_; }
  GLuint framebufferTexture() const { return fboTexture_; }
  GLuint inputTexture() const { return inputTexture_; }
  int width() const { return width_; }
  int height() const { return height_; }
  FramebufferFormat format() const { return format_; }
  ffgl::Viewport viewport() const;
  // The record sent with each frame (all zero before any upload).
  const ffgl::TextureRecord& inputRecord() const { return inputRecord_; }
  uint64_t framesProcessed() const { return frameCount_; }
  PluginModule& module() const { return module_; }

 private:
  bool MakeFramebuffer(int width, int height, FramebufferFormat format);
  void DeleteFramebuffer();
  void DeleteInput();
  // Binds the host framebuffer and viewport before a GL call and makes sure
  // the rest of the context is in its default state.
  void BindHostTarget(const char* call);
  // Contract check, error drain and clean-up after a GL call.
  void AfterGLCall(const char* call);
  bool BuildNameIndex();
  bool Fail(const std::string& why);

  PluginModule& module_;
  void* instance_ = nullptr;

  GLuint fbo_ = 0;
  GLuint fboTexture_ = 0;
  int width_ = 0;
  int height_ = 0;
  FramebufferFormat format_ = FramebufferFormat::RGBA8;

  GLuint inputTexture_ = 0;
  ffgl::TextureRecord inputRecord_{};
  bool hasInput_ = false;
  std::vector<uint8_t> uploadBytes_;  // reused so a steady upload allocates nothing
  std::vector<uint16_t> uploadWords_;  // the same for 16-bit input
  bool inputDeep_ = false;             // the input texture is RGBA16

  uint64_t frameCount_ = 0;
  bool contractChecks_ = true;
  std::vector<std::string> lastViolations_;
  std::vector<std::string> violationLog_;
  GLenum lastPendingError_ = GL_NO_ERROR;
  std::string lastError_;

  bool namesRead_ = false;
  std::unordered_map<std::string, uint32_t> indexByName_;
  std::unordered_map<std::string, uint32_t> indexByDisplayName_;
};

// True when an instantiation result (code 18) is the failure value or null.
bool IsInstantiateFailure(FFMixed result);

}  // namespace qor::host
