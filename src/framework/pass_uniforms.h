// Uniform slots of each pass program, in the order their names are given to
// PassProgram::Build, and the units of the textures effect code reads.
#pragma once

namespace qor::slots {

enum Mask { kMaskMaxUV, kMaskFieldTexel, kMaskMode, kMaskLumaKey };
enum Blur { kBlurDir, kBlurPassIndex };
enum Motion { kMotionMaxUV, kMotionFieldTexel, kMotionSens, kMotionDecay, kMotionWarm };
enum Reveal { kRevealTexel, kRevealThr, kRevealDecay, kRevealWarm };
enum Physics { kPhysFieldTexel, kPhysFlowScale, kPhysFlowMargin, kPhysDt, kPhysWarm, kPhysInertia };
enum FlowTerms { kFlowFieldTexel, kFlowDt, kFlowMargin };
enum Inertia { kInertiaAspYX };
enum InputStab { kInStabAmin, kInStabWarm };
enum FieldStab { kFieldStabAmin, kFieldStabWarm };
enum Echo { kEchoMaxUV };
// Pre and state programs carry the effect library's uniforms.
enum Side { kSideMaxUV, kSideFieldTexel, kSideBeatClock, kSidePreTexel, kSideStateTexel, kSideStateDt, kSideStateIter };

// Texture units seen by effect code.
enum Unit : unsigned {
  kUnitInput = 0,
  kUnitMaskField = 1,
  kUnitMotionField = 3,
  kUnitPre = 4,
  kUnitPhysField = 5,
  kUnitReveal = 6,
  kUnitState = 8,
  kUnitEcho0 = 9,
  kUnitInertia = 15,
};

}  // namespace qor::slots
