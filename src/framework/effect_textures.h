// The texture units of the textures effect code reads (the main, pre and
// state programs), each next to its sampler's name in the effect library.
#pragma once

#include "kit/gl.h"

namespace qor::effect_textures {

enum Unit : GLuint {
  kUnitInput = 0,        // inputTexture
  kUnitMaskField = 1,    // maskField
  kUnitMotionField = 3,  // motionField
  kUnitPre = 4,          // preTex
  kUnitPhysField = 5,    // physField
  kUnitReveal = 6,       // revealField
  kUnitState = 8,        // stateTex
  kUnitEcho0 = 9,        // echoTex0 .. echoTex3 on 9 .. 12
  kUnitInertia = 15,     // inertiaField
};

}  // namespace qor::effect_textures
