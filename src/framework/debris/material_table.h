// The ten debris materials: how pieces fly and how they are drawn, chosen as
// one row by the "Material" option.
#pragma once

#include <array>
#include <cstdint>

namespace qor::debris {

// One material preset; every field feeds a uniform of the same name.
struct MaterialPreset {
  float mG;        // gravity; 0 <= mG < 0.5 makes each piece draw its own small drift gravity
  float mTau;      // drag time constant at the middle size, seconds
  float mInherit;  // share of the body's velocity a piece takes
  float mPop;      // ejection speed along the silhouette normal
  float mSpin;     // spin rate scale at spawn
  float mFlutA;    // flutter amplitude
  float mFlutW;    // flutter angular frequency
  float mStretch;  // stretch along the velocity
  float mExpand;   // growth over the life (gas)
  float mTwinkle;  // twinkle strength
  float mAdditive; // emissive share of the cloud shape
  float mLife;     // base lifetime, seconds
  float mSizeMin;  // smallest typical half-extent, frame heights
  float mSizeMax;  // largest typical half-extent
  float mSpawn;    // spawn-rate multiplier
  float mDrip;     // > 0: slow downward-facing edges drip
  float mQuant;    // > 0.5: pieces snap to a grid of their own size
  float mTurb;     // turbulent kicks
  int32_t mShape;  // shape code 0..8
  float mSizeBy;   // violence moves the size towards mSizeMax (> 0) or mSizeMin (< 0)
  float mRest;     // restitution
  float mFric;     // friction
  float mCollide;  // collision strength; 0 disables body, floor and sides
};

constexpr int kMaterialCount = 10;
constexpr int kShapeCount = 9;
constexpr int kCloudShape = 4;

// Clouds of this material are at least half emissive, and so never lit.
inline bool CloudsGlow(const MaterialPreset& m) { return m.mShape == kCloudShape && m.mAdditive >= 0.5f; }

// Rows in option order after "None" and "Auto": Fragment, Solid, Leaf Paper,
// Water, Viscous, Gas Fire, Light, Sparks, Sand Dust, Digital.
extern const std::array<MaterialPreset, kMaterialCount> kMaterials;

// The preset of a row, clamped to 0..9.
const MaterialPreset& MaterialRow(int row);

// The "Material" option as read this frame: its value rounded, halves away
// from zero. 0 ("None") means no debris; `row` is then meaningless.
struct MaterialChoice {
  bool enabled = false;
  int row = 0;
};
MaterialChoice ResolveMaterial(float optionValue, int effectDefaultRow);

}  // namespace qor::debris
