// Runs a program (qor_render, ffmpeg) the way a user does and keeps its exit
// code and output, for the tests that drive qor_render as a process.
#pragma once

#include <string>
#include <vector>

namespace qor::test {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// args[0] is the program; its standard output and error are collected.
RunResult RunProgram(const std::vector<std::string>& args);

// The built qor_render with these arguments.
RunResult Render(std::vector<std::string> args);

// Exit code and both outputs, for a failure message.
std::string Describe(const RunResult& run);

}  // namespace qor::test
