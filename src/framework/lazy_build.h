// Programs built the first time a frame needs them. A failed build is not
// tried again until the GL release, so a program that cannot be had costs
// one flag test a frame, not a compile.
#pragma once

#include <utility>

#include "framework/pass_program.h"

namespace qor::framework {

// The state of something built on first need: not tried, ready or failed.
class LazyBuild {
 public:
  // Runs `build` unless it already succeeded or failed; true when ready.
  template <class Build>
  bool Ensure(Build&& build) {
    if (state_ == State::kNotTried) state_ = std::forward<Build>(build)() ? State::kReady : State::kFailed;
    return state_ == State::kReady;
  }
  bool Ready() const { return state_ == State::kReady; }
  bool Failed() const { return state_ == State::kFailed; }
  // With the GL release: the next frame that needs it tries again.
  void Reset() { state_ = State::kNotTried; }

 private:
  enum class State { kNotTried, kReady, kFailed };
  State state_ = State::kNotTried;
};

// One pass program of type `Program` built on first need.
template <class Program>
class LazyProgram {
 public:
  // The program, built by `build(program)` on the first call; null when
  // that build failed.
  template <class Build>
  const Program* Get(Build&& build) {
    const bool ready = state_.Ensure([&] {
      if (std::forward<Build>(build)(program_)) return true;
      program_.Release();
      return false;
    });
    return ready ? &program_ : nullptr;
  }
  // The program when it has been built, else null (no build attempt).
  const Program* IfReady() const { return state_.Ready() ? &program_ : nullptr; }
  // Whether its build was tried and failed (until the GL release).
  bool Failed() const { return state_.Failed(); }
  void Release() {
    program_.Release();
    state_.Reset();
  }

 private:
  Program program_;
  LazyBuild state_;
};

}  // namespace qor::framework
