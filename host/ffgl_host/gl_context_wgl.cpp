// Windows backend of HeadlessGLContext: a hidden window whose device context
// carries a 4.1 core context made with wglCreateContextAttribsARB.
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "ffgl_host/gl_context_backend.h"

namespace qor::host {
namespace {

// From WGL_ARB_create_context and WGL_ARB_create_context_profile; spelled out
// here so the build needs no wglext.h.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

const wchar_t kWindowClass[] = L"QorHeadlessGLWindow";

std::string WindowsErrorText(const char* step) {
  return std::string(step) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

// One hidden window per process, shared by every context like the EGL
// display; destroyed with the last context.
class SharedWindow {
 public:
  static std::shared_ptr<SharedWindow> Get(std::string* error) {
    static std::mutex mutex;
    static std::weak_ptr<SharedWindow> current;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto existing = current.lock()) return existing;

    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kWindowClass;
    // A second registration fails harmlessly once the class exists.
    RegisterClassW(&windowClass);

    HWND window = CreateWindowExW(0, kWindowClass, L"qor headless GL", WS_OVERLAPPEDWINDOW, 0, 0,
                                  64, 64, nullptr, nullptr, module, nullptr);
    if (!window) {
      if (error) *error = WindowsErrorText("CreateWindowEx");
      return nullptr;
    }
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = ChoosePixelFormat(dc, &format);
    if (!chosen || !SetPixelFormat(dc, chosen, &format)) {
      if (error) *error = WindowsErrorText("SetPixelFormat");
      ReleaseDC(window, dc);
      DestroyWindow(window);
      return nullptr;
    }
    std::shared_ptr<SharedWindow> made(new SharedWindow(window, dc));
    current = made;
    return made;
  }

  ~SharedWindow() {
    ReleaseDC(window_, dc_);
    DestroyWindow(window_);
  }
  HDC dc() const { return dc_; }

 private:
  SharedWindow(HWND window, HDC dc) : window_(window), dc_(dc) {}
  HWND window_;
  HDC dc_;
};

// wglCreateContextAttribsARB is only reachable through a current context, so
// a throw-away legacy context is made first.
CreateContextAttribsFn LoadCreateContextAttribs(HDC dc, std::string* error) {
  HGLRC dummy = wglCreateContext(dc);
  if (!dummy || !wglMakeCurrent(dc, dummy)) {
    if (error) *error = WindowsErrorText("wglCreateContext (bootstrap)");
    if (dummy) wglDeleteContext(dummy);
    return nullptr;
  }
  auto create = reinterpret_cast<CreateContextAttribsFn>(
      reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(dummy);
  if (!create && error) *error = "the driver has no wglCreateContextAttribsARB";
  return create;
}

class WGLBackend final : public HeadlessGLContext::Backend {
 public:
  static std::unique_ptr<WGLBackend> Make(std::shared_ptr<SharedWindow> window,
                                          std::string* error) {
    CreateContextAttribsFn create = LoadCreateContextAttribs(window->dc(), error);
    if (!create) return nullptr;
    const int attribs[] = {kContextMajorVersion, 4, kContextMinorVersion, 1, kContextProfileMask,
                           kContextCoreProfileBit, 0};
    HGLRC context = create(window->dc(), nullptr, attribs);
    if (!context) {
      if (error) *error = WindowsErrorText("wglCreateContextAttribsARB(4.1 core)");
      return nullptr;
    }
    std::unique_ptr<WGLBackend> backend(new WGLBackend(std::move(window), context));
    if (!backend->MakeCurrent()) {
      if (error) *error = WindowsErrorText("wglMakeCurrent");
      return nullptr;
    }
    return backend;
  }

  ~WGLBackend() override {
    if (IsCurrent()) ReleaseCurrent();
    wglDeleteContext(context_);
  }

  bool MakeCurrent() override { return wglMakeCurrent(window_->dc(), context_) == TRUE; }
  void ReleaseCurrent() override { wglMakeCurrent(nullptr, nullptr); }
  bool IsCurrent() const override { return wglGetCurrentContext() == context_; }
  void* context() const override { return context_; }
  void* display() const override { return window_->dc(); }

  std::unique_ptr<HeadlessGLContext::Backend> CreateSibling(std::string* error) const override {
    return Make(window_, error);
  }

 private:
  WGLBackend(std::shared_ptr<SharedWindow> window, HGLRC context)
      : window_(std::move(window)), context_(context) {}

  std::shared_ptr<SharedWindow> window_;
  HGLRC context_;
};

}  // namespace

std::unique_ptr<HeadlessGLContext::Backend> CreatePlatformBackend(std::string* error) {
  std::shared_ptr<SharedWindow> window = SharedWindow::Get(error);
  if (!window) return nullptr;
  return WGLBackend::Make(std::move(window), error);
}

}  // namespace qor::host
