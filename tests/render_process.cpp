// Running qor_render and other programs for the tests (see render_process.h).
#include "render_process.h"

#include "media/child_process.h"

namespace qor::test {

RunResult RunProgram(const std::vector<std::string>& args) {
  RunResult run;
  std::string error;
  auto child = qor::host::ChildProcess::Start(args, qor::host::ChildProcess::Pipe::kFromChild, &error);
  if (!child) {
    run.err = error;
    return run;
  }
  run.out = child->ReadAll();
  run.code = child->Wait();
  run.err = child->ErrorOutput(100000);
  return run;
}

RunResult Render(std::vector<std::string> args) {
  args.insert(args.begin(), QOR_RENDER_PATH);
  return RunProgram(args);
}

std::string Describe(const RunResult& run) {
  return "exit " + std::to_string(run.code) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

}  // namespace qor::test
