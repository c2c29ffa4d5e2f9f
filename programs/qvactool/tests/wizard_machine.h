// A test machine the wizard's windows can open on: the common controls
// registered and the skinned controls' fonts loaded, as the tool's start
// leaves them.
#pragma once

#include "UXState.h"
#include "fresh_machine.h"
#include "win/commctrl.h"

namespace qvactool_test {

class WizardMachine : public qvtest::FreshMachine {
 public:
  void SetUp() override {
    FreshMachine::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, 0xFF};
    ::InitCommonControlsEx(&icc);
    UXStyle::UXLoadEmbeddedFonts(UXStyle::UXGetFontState());
  }
};

}  // namespace qvactool_test
