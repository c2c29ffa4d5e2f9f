// Operations the tabs and their controls share: the job-type input check,
// which keeps the user on the sheet while the chosen job type lacks an
// input it needs and leads them to the dialog and field where it belongs;
// the dialog opener it uses; whether the printer's two-way communication
// may be used; and the shift some controls take when no finisher is there.
#pragma once

#include <string>

#include <windows.h>

#include "DataMgr.h"
#include "FeatureControls.h"

namespace Kzpf {

class CDspSession;

// True when every input the current job type needs is there; false after
// the user was told what is missing and its dialog was shown.
bool CheckJobTypeInputs(IDataMgr& data, CDspSession& session, HWND owner);
// Opens the dialog modally with the focus on the control, under the UI
// command that undoes a cancel.
void OpenDialogForInput(IDataMgr& data, CDspSession& session, HWND owner, const std::string& dialogName,
                        const std::string& focusControl);
// Two-way communication with the printer may be used from this process.
bool CanUseBidi(IDataMgr& data);
// The vertical shift of the controls below a missing finisher (the number
// in string 352501); false, {0, 0}, when there is none to make.
bool GetLayoutShiftWithoutFinisher(IDataMgr& data, POINT& shift);
// The fewest characters a passcode takes: the control library's
// GetMinDigitPasscode (FeatureControls.h), shared with the passcode boxes.

}  // namespace Kzpf
