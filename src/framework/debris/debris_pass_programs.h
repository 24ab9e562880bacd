// The uniforms and textures of each debris pass, declared once by name: the
// simulation, the atlas, the binning, the backdrop and the renders.
#pragma once

#include <initializer_list>

#include "framework/pass_program.h"

namespace qor::debris {

// Names a variant's switches may compile out.
constexpr qor::Presence kIfUsed = qor::Presence::kIfUsed;

// The simulation writes stage s of the next state set from the current one;
// the one-draw build writes all four at once and has no `stage`.
struct SimulationProgram : qor::PassProgram {
  qor::PassUniform useMotion{*this, "useMotion"}, dt{*this, "dt"}, amount{*this, "amount"},
      inertia{*this, "inertia"}, seed{*this, "seed"}, stage{*this, "stage", kIfUsed}, aspect{*this, "aspect"};
  // The material's row.
  qor::PassUniform mG{*this, "mG"}, mTau{*this, "mTau"}, mInherit{*this, "mInherit"}, mPop{*this, "mPop"},
      mSpin{*this, "mSpin"}, mLife{*this, "mLife"}, mSizeMin{*this, "mSizeMin"}, mSizeMax{*this, "mSizeMax"},
      mSpawn{*this, "mSpawn"}, mDrip{*this, "mDrip"}, mTurb{*this, "mTurb"}, mSizeBy{*this, "mSizeBy"},
      mRest{*this, "mRest"}, mFric{*this, "mFric"}, mCollide{*this, "mCollide"}, mFloor{*this, "mFloor"};
  qor::PassTexture fxTex{*this, "fxTex"};
  qor::PassTexture stages[4]{{*this, "s0Tex"}, {*this, "s1Tex"}, {*this, "s2Tex"}, {*this, "s3Tex"}};
  qor::PassTexture physTex{*this, "physTex"}, fieldTex{*this, "fieldTex"}, motionTex{*this, "motionTex"};
};

// The piece atlas: each piece's patch of the effect image, cut when it
// breaks off.
struct AtlasProgram : qor::PassProgram {
  qor::PassUniform aspect{*this, "aspect"};
  qor::PassTexture fxTex{*this, "fxTex"}, prevAtlas{*this, "prevAtlas"}, s0Tex{*this, "s0Tex"},
      s2Tex{*this, "s2Tex"};
};

// The binning: one quad per piece over the tiles it can touch.
struct BinProgram : qor::PassProgram {
  qor::PassUniform aspect{*this, "aspect"}, lastDt{*this, "lastDt"}, mStretch{*this, "mStretch"},
      mExpand{*this, "mExpand"}, mFlutA{*this, "mFlutA"}, mFlutW{*this, "mFlutW"}, mShape{*this, "mShape"},
      mQuant{*this, "mQuant"}, binGrid{*this, "binGrid"};
  qor::PassTexture stages[4]{{*this, "s0Tex"}, {*this, "s1Tex"}, {*this, "s2Tex"}, {*this, "s3Tex"}};
};

// The binned render's first draw; only the texel build reads the viewport's
// origin.
struct BackdropProgram : qor::PassProgram {
  qor::PassUniform viewportOrigin{*this, "viewportOrigin", kIfUsed};
  qor::PassTexture fxTex{*this, "fxTex"};
};

// Every piece for every pixel.
struct RenderProgram : qor::PassProgram {
  qor::PassUniform aspect{*this, "aspect"}, ptime{*this, "ptime"}, lastDt{*this, "lastDt"};
  // The material's row.
  qor::PassUniform mLife{*this, "mLife"}, mStretch{*this, "mStretch"}, mExpand{*this, "mExpand"},
      mTwinkle{*this, "mTwinkle"}, mAdditive{*this, "mAdditive"}, mQuant{*this, "mQuant"}, mFlutA{*this, "mFlutA"},
      mFlutW{*this, "mFlutW"}, mShape{*this, "mShape"};
  qor::PassTexture fxTex{*this, "fxTex"}, atlasTex{*this, "atlasTex"};
  qor::PassTexture stages[4]{{*this, "s0Tex"}, {*this, "s1Tex"}, {*this, "s2Tex"}, {*this, "s3Tex"}};
};

// Each live piece's frame values, one texel row each, for the binned
// render; it composites nothing.
struct PieceFramesProgram : RenderProgram {
  PieceFramesProgram() {
    fxTex.MayBeLeftOut();
    mAdditive.MayBeLeftOut();
  }
};

// The binned render: tile quads from row `firstRow` on, each pixel visiting
// only its tile's pieces. It reads a piece's values from the piece frames,
// and a shape's build drops what its material never uses.
struct BinnedRenderProgram : RenderProgram {
  qor::PassUniform binGrid{*this, "binGrid"}, firstRow{*this, "firstRow"};
  qor::PassTexture binTex{*this, "binTex"}, pieceTex{*this, "pieceTex"};
  BinnedRenderProgram() {
    for (qor::PassUniform* readFromPieceFrames :
         {&ptime, &lastDt, &mLife, &mStretch, &mExpand, &mTwinkle, &mFlutA, &mFlutW, &mShape}) {
      readFromPieceFrames->MayBeLeftOut();
    }
    for (qor::PassTexture& stage : stages) stage.MayBeLeftOut();
    atlasTex.MayBeLeftOut();
    mAdditive.MayBeLeftOut();
    mQuant.MayBeLeftOut();
  }
};

}  // namespace qor::debris
