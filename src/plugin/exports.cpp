// The module's two exported entry points; everything else is internal.
#include "kit/host_log.h"
#include "kit/registration.h"

#if defined(_WIN32)
#define QOR_EXPORT __declspec(dllexport)
#else
#define QOR_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

QOR_EXPORT FFMixed FFGL_CALL plugMain(uint32_t functionCode, FFMixed input, void* instance) {
  return ffglkit::Dispatch(functionCode, input, instance);
}

QOR_EXPORT void FFGL_CALL SetLogCallback(HostLogFn log) { ffglkit::StoreLogCallback(log); }

}
