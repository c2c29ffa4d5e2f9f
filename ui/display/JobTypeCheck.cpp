/*
 * Stops a job from going ahead while a setting its type depends on is empty, and takes the user to
 * the place to fill it in. CheckJobTypeInputs reads the current settings from the data manager,
 * returns at the first gap, and on most gaps shows a message before OpenDialogForInput builds the
 * matching dialog and runs it under a UI command. Two independent helpers answer whether
 * bidirectional communication can be used and how far controls move without a finisher. Nothing is
 * remembered between calls.
 */
#include "JobTypeCheck.h"

#include <cstdlib>
#include <memory>

#include "CstDialogMessages.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "FeatureState.h"
#include "UICommand.h"

namespace Kzpf {

namespace {

std::string Text(IDataMgr& data, const char* feature) {
  std::string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

// Counts UTF-16 units, so a character outside the basic plane counts as two. A failed read counts
// as 0, which is too short for any minimum of 1 or more.
size_t Characters(IDataMgr& data, const char* feature) {
  std::u16string value;
  if (FAILED(data.GetValue(std::string(feature), value))) return 0;
  return value.size();
}

}  // namespace

void OpenDialogForInput(IDataMgr& data, CDspSession& session, HWND owner, const std::string& dialogName,
                        const std::string& focusControl) {
  CDspCreator creator;
  // The dialog must outlive the command that is handed its raw pointer. The command is local to
  // the inner block below, so it is destroyed first.
  std::unique_ptr<CDspDlg> dialog = creator.CreateDlg(session, data, session.HasChangePermission(), dialogName);
  if (dialog == nullptr) return;
  dialog->SetParentWindow(owner);
  dialog->SetFocusControl(focusControl);
  // The customised job types' own command comes with the driver
  // customisation's dialogs; the plain command undoes a cancel.
  if ((dialogName == "DLG_D002_SecurePrint" || dialogName == "DLG_D003_SamplePrint") && Text(data, "PDLKind") == "KOVA") {
    CUICmd_OpenDlg_JobType command(dialog.get(), data, dialogName);
    command.Execute();
  } else {
    CUICmd_OpenDlg command(dialog.get(), data);
    command.Execute();
  }
}

// The user ID is tested before the passcode, so a job lacking both reports the user ID. The result
// is false even if the user fills in the field while the dialog is open; the caller has to check
// again.
bool CheckJobTypeInputs(IDataMgr& data, CDspSession& session, HWND owner) {
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  const std::string jobType = Text(data, "JobType");
  // Runs the message first and the dialog after it, and its constant false lets a branch return
  // the call directly.
  auto fail = [&](auto&& show, const char* dialog, const char* focus) {
    show();
    OpenDialogForInput(data, session, owner, dialog, focus);
    return false;
  };
  auto noUserId = [&](const char* dialog, const char* focus) {
    return fail([&] { CCstMessage_07_forNullUserID(&data, libraries, owner).ShowFor("JobType", jobType); }, dialog,
                focus);
  };
  auto shortPasscode = [&](const char* dialog, const char* focus) {
    const int minimum = GetMinDigitPasscode(data);
    return fail([&] { CCstMessage_55(&data, libraries, owner).ShowFor("SecurePrintPasscode", minimum); }, dialog,
                focus);
  };
  // With a minimum of 4, a three-character passcode gives 3 < 4 and fails, while four characters
  // pass.
  auto passcodeShort = [&] { return Characters(data, "SecurePrintPasscode") < static_cast<size_t>(GetMinDigitPasscode(data)); };
  if (jobType == "SaveToMailBox") {
    int number = 0;
    // An unreadable number ends the check without a message; a number read as 0 counts as not
    // entered and leads to the dialog.
    if (FAILED(data.GetValue(std::string("MailboxNumber"), number))) return false;
    if (number == 0)
      return fail([&] { CCstMessage_42_forNullMailboxNumber(&data, libraries, owner).ShowFor("JobType", jobType); },
                  "DLG_D005_SaveToMailbox", "EDT_D005_MailboxNumber");
    // A document name is required only for manual retrieval; with other values an empty name
    // passes.
    if (Text(data, "RetrieveDocType") == "Manual" && Text(data, "RetrieveDocName").empty())
      return fail([&] { CCstMessage_42_forNullDocName(&data, libraries, owner).ShowFor(12300, "RetrieveDocType"); },
                  "DLG_D005_SaveToMailbox", "EDT_D005_RetrieveDocName");
    return true;
  }
  if (jobType == "SamplePrint") {
    if (Text(data, "SecurePrintUserID").empty()) return noUserId("DLG_D003_SamplePrint", "EDT_D003_SecurePrintUserID");
    return true;
  }
  if (jobType == "PrivateMailBox") {
    if (Text(data, "SecurePrintUserID").empty())
      return noUserId("DLG_D092_PrivateMailBox", "EDT_D092_SecurePrintUserID");
    if (passcodeShort()) return shortPasscode("DLG_D092_PrivateMailBox", "EDT_D092_SecurePrintPasscode");
    return true;
  }
  if (jobType == "PublicMailBox") {
    if (Text(data, "SecurePrintUserID").empty()) return noUserId("DLG_D093_PublicMailBox", "EDT_D093_SecurePrintUserID");
    return true;
  }
  if (jobType == "SecurePrint") {
    if (Text(data, "SecurePrintUserID").empty()) return noUserId("DLG_D002_SecurePrint", "EDT_D002_SecurePrintUserID");
    if (passcodeShort()) return shortPasscode("DLG_D002_SecurePrint", "EDT_D002_SecurePrintPasscode");
    return true;
  }
  if (jobType == "Form") {
    if (Text(data, "FormName").empty()) {
      return fail(
          [&] {
            CCstMessage_41 message(&data, libraries, owner);
            message.feature = "FormName";
            message.Show();
          },
          "DLG_D047_CreateBackgroundForm", "EDT_D047_FormName");
    }
    return true;
  }
  // Job types without a branch above need no input, and a type that could not be read arrives here
  // as an empty string.
  return true;
}

bool CanUseBidi(IDataMgr& data) {
  if (Text(data, "IsIEProtectedProcess") == "True") return false;
  std::string feature;
  // The setting that holds the switch is itself looked up first, then read by that name; only the
  // exact value "On" counts.
  if (FAILED(GetBidiFeatureKeyword(&data, &feature))) return false;
  return Text(data, feature.c_str()) == "On";
}

bool GetLayoutShiftWithoutFinisher(IDataMgr& data, POINT& shift) {
  // Cleared before any test, so each false return leaves a zero shift.
  shift = {0, 0};
  if (Text(data, "PDLKind") == "KOVA") return false;
  if (Text(data, "Finisher") != "None" || Text(data, "pfsst_FeatureSet") == "KZ" || Text(data, "CoilPunch") == "True")
    return false;
  std::u16string libraries, text;
  data.GetResourceDllName("String", libraries);
  data.LoadString(libraries, 352501, text);
  long value = 0;
  // Reads the text as a decimal number: "120" goes 1, 12, 120. One character that is not a digit,
  // a minus sign included, drops the whole number to 0, and the function still returns true.
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') {
      value = 0;
      break;
    }
    value = value * 10 + (c - u'0');
  }
  shift.y = value;
  return true;
}

}  // namespace Kzpf
