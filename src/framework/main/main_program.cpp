// The main program's set-up, GL life, per-frame choice and beat clock; the
// pass it draws is in main_pass.cpp.
#include "framework/main/main_program.h"

#include "framework/frame_math.h"

namespace qor::framework {

void MainProgram::Prepare(const std::string& effectSource, const qor::assembly::Switches& switches, bool hasVolume3D,
                          bool hasInertia) {
  switches_ = switches;
  text_ = qor::assembly::BuildMainProgramText(effectSource, switches);
  unsigned skippable = 0;
  if (hasVolume3D && qor::assembly::RelightingGatedByVolume3D(effectSource)) {
    skippable |= qor::assembly::kSkipRelighting;
  }
  if (switches.genericInertia && hasInertia) skippable |= qor::assembly::kSkipInertia;
  variants_.Prepare(text_, skippable);
}

void MainProgram::AdoptFullProgram(const StandardLocations& kitProgram) {
  full_ = &kitProgram;
  variants_.AdoptFullProgram(kitProgram.program);
}

void MainProgram::Build(const EffectLink& effect) { variants_.Build(effect); }

void MainProgram::WarmUp(const ffglex::ScreenQuad& quad, const ffgl::Viewport& declared, int renderScaleOption,
                         const EffectLink& effect) {
  if (full_ == nullptr) return;
  warmed_ = MainPassTextures(switches_, declared, renderScaleOption);
  variants_.WarmUp(quad, warmed_, effect, *full_);
}

void MainProgram::Release() {
  variants_.Release();
  full_ = nullptr;
}

const MainProgram::StandardLocations& MainProgram::ForFrame(const MainSkipValues& values) {
  static const StandardLocations kNone;
  const StandardLocations* variant = variants_.Choose(values);
  if (variant != nullptr) return *variant;
  return full_ != nullptr ? *full_ : kNone;
}

void MainProgram::Run(const HostFrame& frame, const PublishedTextures& published, MainDrawHooks& hooks) {
  qor::frame::UpdateBarCounter(barCounter_, lastBarPhase_, frame.time.barPhase);
  DrawMainPass(frame, published,
               MainDraw{variants_.ChosenProgram(), variants_.ChosenExtras(), switches_,
                        barCounter_ + frame.time.barPhase, hooks});
}

}  // namespace qor::framework
