// ChildProcess: posix_spawnp with one pipe and standard error captured in an
// unlinked temporary file, which never fills up and blocks the child the way
// an unread second pipe would.
#include "media/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qor::host {
namespace {

// An anonymous file for the child's standard error: made, then unlinked, so
// it disappears with the last descriptor.
int MakeErrorFile() {
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/qor_render_err_XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd >= 0) unlink(buffer.data());
  return fd;
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& args,
                                                  Pipe pipe, std::string* error) {
  if (args.empty()) {
    if (error) *error = "no program to start";
    return nullptr;
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->errorFile_ = MakeErrorFile();
  if (child->errorFile_ < 0) {
    if (error) *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return nullptr;
  }
  // O_CLOEXEC keeps our ends out of this child and of any later one.
  int ends[2] = {-1, -1};
  if (pipe != Pipe::kNone && pipe2(ends, O_CLOEXEC) != 0) {
    if (error) *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  const int childEnd = pipe == Pipe::kToChild ? ends[0] : ends[1];
  child->pipe_ = pipe == Pipe::kToChild ? ends[1] : ends[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipe == Pipe::kToChild) {
    posix_spawn_file_actions_adddup2(&actions, childEnd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (pipe == Pipe::kFromChild) {
    posix_spawn_file_actions_adddup2(&actions, childEnd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, child->errorFile_, 2);

  // We ignore SIGPIPE while writing; the child must get the default back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Its own process group: Ctrl-C reaches only us, and we stop the child
  // after removing what it half wrote.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (childEnd >= 0) close(childEnd);
  if (spawned != 0) {
    if (error) *error = "cannot run " + args[0] + ": " + std::strerror(spawned);
    return nullptr;
  }
  child->pid_ = pid;
  child->reaped_ = false;
  if (pipe == Pipe::kToChild) signal(SIGPIPE, SIG_IGN);
  return child;
}

ChildProcess::~ChildProcess() {
  if (!reaped_) Stop();
  ClosePipe();
  if (errorFile_ >= 0) close(errorFile_);
}

void ChildProcess::ClosePipe() {
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
}

bool ChildProcess::WriteAll(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0 && pipe_ >= 0) {
    const ssize_t written = write(pipe_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return size == 0;
}

size_t ChildProcess::ReadFull(void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  size_t total = 0;
  while (total < size && pipe_ >= 0) {
    const ssize_t got = read(pipe_, bytes + total, size - total);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

std::string ChildProcess::ReadAll() {
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = ReadFull(buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  return text;
}

int ChildProcess::Wait() {
  ClosePipe();
  if (!reaped_) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ChildProcess::Stop() {
  ClosePipe();
  if (!reaped_ && pid_ > 0) kill(pid_, SIGTERM);
  Wait();
}

std::string ChildProcess::ErrorOutput(size_t maxBytes) const {
  if (errorFile_ < 0) return std::string();
  struct stat info;
  if (fstat(errorFile_, &info) != 0 || info.st_size <= 0) return std::string();
  const size_t size = static_cast<size_t>(info.st_size);
  const size_t start = size > maxBytes ? size - maxBytes : 0;
  std::string text(size - start, '\0');
  const ssize_t got = pread(errorFile_, &text[0], text.size(), static_cast<off_t>(start));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return Trim(text);
}

bool RunForOutput(const std::vector<std::string>& args, std::string* output,
                  std::string* error) {
  auto child = ChildProcess::Start(args, ChildProcess::Pipe::kFromChild, error);
  if (!child) return false;
  std::string text = child->ReadAll();
  const int status = child->Wait();
  if (output) *output = std::move(text);
  if (status != 0) {
    if (error) {
      const std::string said = child->ErrorOutput();
      *error = args[0] + " failed" + (said.empty() ? std::string() : ": " + said);
    }
    return false;
  }
  return true;
}

bool ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty()) return false;
  const std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace qor::host
