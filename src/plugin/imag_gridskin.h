// IMAG_GridSkin: a luminous grid skin over the keyed performer.
#pragma once

#include "framework/fx_base.h"

class IMAG_GridSkin : public FXBase {
 public:
  IMAG_GridSkin();
  ~IMAG_GridSkin() override;
};
