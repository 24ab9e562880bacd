// A full, deterministic pool of debris pieces written straight into the
// debris system's current state set, for benchmarks that draw a known pool.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <vector>

#include "framework/debris/debris_system.h"
#include "framework/debris/material_table.h"

namespace qorbench {

// Deterministic numbers in 0..1 (xorshift32), the same on every toolchain.
class Unit {
 public:
  explicit Unit(uint32_t seed) : state_(seed ? seed : 1u) {}
  float operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_ >> 8) / 16777216.0f;
  }

 private:
  uint32_t state_;
};

// The four 96x1 RGBA32F stage rows: stage0 pos.xy vel.xy; stage1 life, grav,
// angle, spin; stage2 size, seed, spawned, lifeS; stage3 z, vz, tilt,
// tiltSpeed. Dead pool: all zero.
using Pool = std::array<std::vector<float>, 4>;

inline Pool MakePool(const qor::debris::MaterialPreset& m, bool live, uint32_t seed) {
  Pool pool;
  for (auto& stage : pool) stage.assign(static_cast<size_t>(qor::debris::kPieceCount) * 4, 0.0f);
  if (!live) return pool;
  Unit u(seed);
  for (size_t i = 0; i < static_cast<size_t>(qor::debris::kPieceCount); ++i) {
    const bool moving = i % 2 == 0;
    const float values[4][4] = {
        {u(), u(), moving ? (u() - 0.5f) * 0.4f : 0.0f, moving ? (u() - 0.5f) * 0.6f : 0.0f},
        {0.5f + 0.5f * u(), (m.mG >= 0.0f && m.mG < 0.5f) ? 0.02f + 0.12f * u() : m.mG * (0.8f + 0.4f * u()),
         u() * 6.2832f, moving ? (u() - 0.5f) * 2.0f * m.mSpin : 0.0f},
        {m.mSizeMin + (m.mSizeMax - m.mSizeMin) * u(), u() * 97.0f, 0.0f, 0.6f + 0.8f * u()},
        {-0.5f + 1.5f * u(), moving ? (u() - 0.5f) * 0.4f : 0.0f, u() * 6.2832f, moving ? (u() - 0.5f) * 2.0f : 0.0f},
    };
    for (size_t s = 0; s < 4; ++s) {
      for (size_t c = 0; c < 4; ++c) pool[s][i * 4 + c] = values[s][c];
    }
  }
  return pool;
}

inline void WritePool(qor::debris::DebrisSystem& debris, const Pool& pool) {
  const int set = debris.CurrentSet();
  for (int s = 0; s < 4; ++s) {
    glBindTexture(GL_TEXTURE_2D, debris.StageTexture(set, s));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, qor::debris::kPieceCount, 1, GL_RGBA, GL_FLOAT, pool[static_cast<size_t>(s)].data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace qorbench
