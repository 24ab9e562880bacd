// A configurable effect for tests: any source, any set-up arguments, any
// extra parameters declared before the framework's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/fx_base.h"

struct ProbeOptions {
  std::string source;
  int make3D = 0;
  int materialPreset = 6;
  int keyingDefault = 0;
  std::vector<std::string> ownParams;  // ranged 0..1, default 0.5
  int historyFrames = 0;
  bool pre = false;
  bool state = false;
  int stateIterations = 1;
};

class ProbeEffect : public FXBase {
 public:
  explicit ProbeEffect(const ProbeOptions& options) {
    for (const std::string& name : options.ownParams) {
      AddParam(std::make_unique<ffglqs::ParamRange>(name, 0.5f, 0.0f, 1.0f));
    }
    if (options.historyFrames > 0) EnableHistory(options.historyFrames);
    if (options.pre) EnablePre();
    if (options.state) EnableState(1.0f, options.stateIterations);
    SetupFramework(options.source, options.make3D, options.materialPreset, options.keyingDefault);
  }
};

// The smallest effect that compiles.
inline const char* kPassThroughSource = "void main()\n{\n    fragColor = srcPM(i_uv / maxUV);\n}\n";
