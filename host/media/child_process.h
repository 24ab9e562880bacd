// A helper program (ffmpeg, ffprobe) started with an argument vector, never
// through a shell, so file names with spaces or quotes pass through as they
// are. POSIX only; the Windows host does not build this file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qor::host {

class ChildProcess {
 public:
  enum class Pipe {
    kNone,       // standard input and output from and to /dev/null
    kToChild,    // we write the child's standard input
    kFromChild,  // we read the child's standard output
  };

  // Starts args[0], looked up on PATH, with args as its argument vector. Its
  // standard error goes to an anonymous temporary file (see ErrorOutput).
  // Null, with *error filled, when it cannot start (e.g. not installed).
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args, Pipe pipe,
                                             std::string* error);

  // Stops a child that is still running and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all bytes to the child's standard input; false when the child has
  // gone (a closed pipe does not raise SIGPIPE here).
  bool WriteAll(const void* data, size_t size);
  // Reads until size bytes have come or the child's output ends; returns the
  // number of bytes read.
  size_t ReadFull(void* data, size_t size);
  // Reads the child's whole standard output (kFromChild).
  std::string ReadAll();

  // Closes our end of the pipe, waits for the child and returns its exit
  // status, or -1 when it died from a signal.
  int Wait();
  // Asks the child to stop (SIGTERM), then waits for it.
  void Stop();

  // The last maxBytes the child wrote to its standard error, trimmed.
  std::string ErrorOutput(size_t maxBytes = 1500) const;

 private:
  ChildProcess() = default;
  void ClosePipe();

  pid_t pid_ = -1;
  int pipe_ = -1;
  int errorFile_ = -1;
  int status_ = 0;
  bool reaped_ = true;  // until a child is running
};

// Runs the program to its end and collects its standard output; false, with
// *error filled, when it cannot start or exits with a non-zero status.
bool RunForOutput(const std::vector<std::string>& args, std::string* output,
                  std::string* error);

// Whether PATH holds an executable of that name.
bool ProgramOnPath(const std::string& name);

}  // namespace qor::host
