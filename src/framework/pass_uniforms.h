// Uniform slots of each pass program, in the order their names are given to
// PassProgram::Build (see gpu_resources.cpp).
#pragma once

namespace qor::slots {

enum Mask { kMaskInput, kMaskMaxUV, kMaskFieldTexel, kMaskMode, kMaskLumaKey };
enum Blur { kBlurSrc, kBlurDir, kBlurPassIndex };
enum Motion { kMotionInput, kMotionPrev, kMotionMaxUV, kMotionFieldTexel, kMotionSens, kMotionDecay, kMotionWarm };
enum Reveal { kRevealCur, kRevealPrev, kRevealHist, kRevealTexel, kRevealThr, kRevealDecay, kRevealWarm };
enum Physics {
  kPhysField, kPhysBody, kPhysSpring, kPhysFlowTerms, kPhysFieldTexel, kPhysFlowScale, kPhysFlowMargin, kPhysDt,
  kPhysWarm, kPhysInertia
};
enum FlowTerms { kFlowField, kFlowSpring, kFlowFieldTexel, kFlowDt, kFlowMargin };
enum Inertia { kInertiaPhys, kInertiaAspYX };
enum InputStab { kInStabInput, kInStabPrev, kInStabAmin, kInStabWarm };
enum FieldStab { kFieldStabCur, kFieldStabPrev, kFieldStabAmin, kFieldStabWarm };
enum Blit { kBlitSrc };
enum Echo { kEchoInput, kEchoMaxUV };
// Pre and state programs carry the effect library's uniforms.
enum Side {
  kSideMaxUV, kSideFieldTexel, kSideBeatClock, kSidePreTexel, kSideStateTexel, kSideStateDt, kSideStateIter,
  kSideInput, kSideMaskField, kSideMotionField, kSidePreTex, kSidePhysField, kSideStateTex
};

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
