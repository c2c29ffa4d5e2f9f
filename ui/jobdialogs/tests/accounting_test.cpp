// The accounting dialog and the print-time user-details prompt of the test
// model, worked by a scripted user; the accounting tool's stand-in decides
// whether "UseTool" is offered; the job-owner helper stand-in gives the
// owner's text.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "AccountingControls.h"
#include "ComputedFeatures.h"
#include "CstHandler.h"
#include "CstRecords.h"
#include "JobOwnerHelper.h"
#include "Margins.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"
#include "win/com.h"

namespace ui = qvtest::ui;

namespace {

class Accounting : public kzjobtest::JobOptionsSession {
 protected:
  void TearDown() override {
    CoFreeUnusedLibraries();
    kzjobtest::JobOptionsSession::TearDown();
  }
  static void RegisterTool() {
    WCHAR clsid[40] = {};
    ASSERT_EQ(StringFromGUID2(Kzpf::kAccountingToolClsid, clsid, 40), 39);
    const std::u16string key = u"CLSID\\" + std::u16string(clsid) + u"\\InprocServer32";
    const std::u16string module = qvplat::FromUtf8(KZACCTOOLFIX_MODULE);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, module.c_str(),
                              static_cast<DWORD>((module.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
  }
  // The options the accounting combo box lists.
  std::vector<std::u16string> Listed(HWND combo) {
    std::vector<std::u16string> items;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      WCHAR text[128] = {};
      SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
};

// An empty job owner name is refused at OK with message 75; a typed one is
// kept; the passwords show stars.
TEST_F(Accounting, OkAsksForTheJobOwnerNameAndKeepsWhatWasTyped) {
  qvplat::ScriptedMessageBoxes boxes;
  int stayed = 0;
  bool masked = false;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        masked = SendMessageW(Item(dialog, "EDT_D001_JobOwnerNamePassword"), EM_GETPASSWORDCHAR, 0, 0) == u'*' &&
                 SendMessageW(Item(dialog, "EDT_D001_BillingIDPassword"), EM_GETPASSWORDCHAR, 0, 0) == u'*';
        ui::Click(GetDlgItem(dialog, IDOK));
        ui::Pump();
        if (IsWindowVisible(dialog)) ++stayed;
        EXPECT_EQ(GetFocus(), Item(dialog, "EDT_D001_JobOwnerName")) << "the focus is on the missing entry";
        TypeInto(Item(dialog, "EDT_D001_JobOwnerName"), u"erin");
        TypeInto(Item(dialog, "EDT_D001_AccountID"), u"A-17");
        qvtest::Screenshot(dialog, "accounting.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D001_Accounting"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(stayed, 1);
  EXPECT_TRUE(masked);
  ASSERT_FALSE(boxes.Shown().empty());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, u"Job Owner Name Missing");
  EXPECT_EQ(qvplat::ToUtf8(WideValue("JobOwnerName_User")), "erin");
  EXPECT_EQ(Value("AccountID_User"), "A-17");
}

// "UseTool" is offered only while the accounting tool is installed; without
// it a stored "UseTool" becomes "None" when the dialog opens.
TEST_F(Accounting, TheToolChoiceFollowsTheAccountingToolStandIn) {
  for (bool installed : {false, true}) {
    if (installed) RegisterTool();
    Set("AccountingSystem", "UseTool");
    std::vector<std::u16string> listed;
    std::string atOpening;
    WithUser(
        [&](HWND dialog) {
          atOpening = Value("AccountingSystem");
          listed = Listed(Item(dialog, "CMB_D001_AccountingSystem"));
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D001_Accounting"); });
    const bool offered = std::find(listed.begin(), listed.end(), u"Accounting Tool") != listed.end();
    EXPECT_EQ(offered, installed) << (installed ? "with the tool" : "without the tool");
    EXPECT_EQ(atOpening, installed ? "UseTool" : "None");
  }
}

// Emptying the billing id disables its password and the password's title;
// the stored password must have "MinDigitPasscode" (4) characters at OK.
TEST_F(Accounting, TheBillingPasswordFollowsItsIdAndNeedsTheLeastDigits) {
  qvplat::ScriptedMessageBoxes boxes;
  bool disabledWhenEmpty = false, enabledWhenTyped = false;
  int refused = 0;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        TypeInto(Item(dialog, "EDT_D001_JobOwnerName"), u"erin");
        const HWND password = Item(dialog, "EDT_D001_BillingIDPassword");
        const HWND title = Item(dialog, "EDT_D001_BillingIDPassword", "Title");
        TypeInto(Item(dialog, "EDT_D001_BillingID"), u"B1");
        TypeInto(Item(dialog, "EDT_D001_BillingID"), u"");
        disabledWhenEmpty = !IsWindowEnabled(password) && !IsWindowEnabled(title);
        TypeInto(Item(dialog, "EDT_D001_BillingID"), u"B2");
        enabledWhenTyped = IsWindowEnabled(password) && IsWindowEnabled(title);
        TypeInto(password, u"123");
        SetFocus(Item(dialog, "EDT_D001_AccountID"));
        ui::Pump();
        ui::Click(GetDlgItem(dialog, IDOK));
        ui::Pump();
        if (IsWindowVisible(dialog)) ++refused;
        TypeInto(password, u"1234");
        SetFocus(Item(dialog, "EDT_D001_AccountID"));
        ui::Pump();
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D001_Accounting"); });
  EXPECT_TRUE(disabledWhenEmpty);
  EXPECT_TRUE(enabledWhenTyped);
  EXPECT_EQ(refused, 1) << "three digits are fewer than four";
  EXPECT_EQ(result, IDOK);
  ASSERT_FALSE(boxes.Shown().empty());
  EXPECT_EQ(boxes.Shown()[0].caption, u"Passcode Not Accepted");
  EXPECT_EQ(Value("BillingID_User"), "B2");
}

// A new way of giving the job owner clears the password of the account
// mode only.
TEST_F(Accounting, ChangingHowTheOwnerIsGivenClearsThatModesPassword) {
  Set("AccountMode", "Administrator");
  ASSERT_EQ(data().SetValue(std::string("JobOwnerNamePassword_Admin"), std::u16string(u"adminpw")), S_OK);
  ASSERT_EQ(data().SetValue(std::string("JobOwnerNamePassword_User"), std::u16string(u"userpw")), S_OK);
  Kzpf::CCstHandler_SpecifyJobOwnerName_ComboBox handler(data().GetCstHandler(), &data());
  ASSERT_TRUE(data().ChangeOption("SpecifyJobOwnerName_User", "LoginName", &handler, static_cast<HWND>(nullptr)));
  EXPECT_EQ(Value("SpecifyJobOwnerName_User"), "LoginName");
  EXPECT_EQ(WideValue("JobOwnerNamePassword_Admin"), u"");
  EXPECT_EQ(WideValue("JobOwnerNamePassword_User"), u"userpw");
}

// A user without the right to change settings resets exactly the user
// mode's accounting entries: five choices to their defaults, five texts
// emptied, nothing else.
TEST_F(Accounting, TheResetOfAUserWithoutPermissionTouchesOnlyTheUsersEntries) {
  Set("SpecifyJobOwnerName_User", "LoginName");
  Set("HideAccountID_User", "True");
  Set("AccountingSystem", "UseDevice");
  for (const char* text : {"JobOwnerName_User", "AccountID_User", "BillingID_User", "AccountID_Admin"}) {
    ASSERT_EQ(data().SetValue(std::string(text), std::u16string(u"kept")), S_OK) << text;
  }
  session().WithdrawChangePermission();
  Kzpf::CButton_DefaultAccounting button(session(), data(), nullptr, "BTN_D001_Defaults", "DLG_D001_Accounting");
  EXPECT_EQ(button.RestrictState(Kzpf::kStateNormal), Kzpf::kStateNormal) << "the button stays usable";
  ASSERT_TRUE(button.ExecuteDefault());
  EXPECT_EQ(Value("SpecifyJobOwnerName_User"), "EnterName");
  EXPECT_EQ(Value("HideAccountID_User"), "False");
  for (const char* text : {"JobOwnerName_User", "AccountID_User", "BillingID_User"}) {
    EXPECT_EQ(WideValue(text), u"") << text;
  }
  EXPECT_EQ(WideValue("AccountID_Admin"), u"kept");
  EXPECT_EQ(Value("AccountingSystem"), "UseDevice") << "not one of the user's entries";
}

// The print-time prompt: with every id used and no accounting id, the
// billing id is asked for, and OK waits for it.
TEST_F(Accounting, TheUserDetailsPromptWaitsForTheBillingId) {
  Set("AccountIDSelection", "UseAll");
  Set("SelectAccountingID", "None");
  qvplat::ScriptedMessageBoxes boxes;
  bool okBefore = true, okAfter = false;
  std::string specify;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        specify = Value("AccountSpecify");
        okBefore = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
        TypeInto(Item(dialog, "EDT_D030_BillingID_Popup"), u"B-99");
        TypeInto(Item(dialog, "EDT_D030_BillingIDPassword_Popup"), u"5678");
        SetFocus(Item(dialog, "EDT_D030_AccountID_Popup"));
        ui::Pump();
        okAfter = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
        qvtest::Screenshot(dialog, "enter-user-details.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D030_EnterUserDetails"); });
  EXPECT_EQ(specify, "BillingID");
  EXPECT_FALSE(okBefore);
  EXPECT_TRUE(okAfter);
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(Value("BillingID_Popup"), "B-99");
}

// The prompt hides the job owner name and billing id in administrator mode
// when told to, but not the account id.
TEST_F(Accounting, TheHiddenEntriesOfThePromptShowStars) {
  Set("AccountMode", "Administrator");
  Set("HideJobOwnerName_Admin", "True");
  bool owner = false, billing = false, account = true;
  WithUser(
      [&](HWND dialog) {
        owner = SendMessageW(Item(dialog, "EDT_D030_JobOwnerName_Popup"), EM_GETPASSWORDCHAR, 0, 0) == u'*';
        billing = SendMessageW(Item(dialog, "EDT_D030_BillingID_Popup"), EM_GETPASSWORDCHAR, 0, 0) == u'*';
        account = SendMessageW(Item(dialog, "EDT_D030_AccountID_Popup"), EM_GETPASSWORDCHAR, 0, 0) == u'*';
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D030_EnterUserDetails"); });
  EXPECT_TRUE(owner);
  EXPECT_TRUE(billing);
  EXPECT_FALSE(account);
}

// The job-owner helper is taken from the plug-in's folder by the model's
// bare name; the settings choose what it is asked.
TEST_F(Accounting, TheJobOwnerHelperGivesTheTextTheSettingsAskFor) {
  // The driver's own folder, where the plug-in and the helper lie.
  ASSERT_FALSE(installed().dependentFiles.empty());
  const std::u16string& first = installed().dependentFiles.front();
  const std::u16string folder = first.substr(0, first.rfind(u'\\') + 1);
  struct Case {
    const char* specify;
    const char16_t* typed;
    bool made;
    const char* text;
  } cases[] = {
      {"EnterName", u"frank", true, "owner:frank"},
      {"LoginName", u"", true, "login:user"},
  };
  for (const Case& c : cases) {
    Set("SpecifyJobOwnerName_Admin", c.specify);
    ASSERT_EQ(data().SetValue(std::string("JobOwnerName_User"), std::u16string(c.typed)), S_OK);
    Kzpf::JobOwnerHelperBinding binding;
    binding.manager = data().GetDeviceModelMgr();
    binding.folder = folder;
    char out[256] = "unchanged";
    EXPECT_EQ(Kzpf::GetJobOwnerFromHelper(binding, out, 12), c.made) << c.specify;
    EXPECT_STREQ(out, c.text) << c.specify << ": the helper keeps to the capacity";
    Kzpf::FreeJobOwnerHelper(binding);
  }
  // A folder without the helper: nothing, the buffer as it was.
  Set("SpecifyJobOwnerName_Admin", "LoginName");
  Kzpf::JobOwnerHelperBinding elsewhere;
  elsewhere.manager = data().GetDeviceModelMgr();
  elsewhere.folder = u"C:\\Windows\\";
  char out[32] = "unchanged";
  EXPECT_FALSE(Kzpf::GetJobOwnerFromHelper(elsewhere, out, sizeof out));
  EXPECT_STREQ(out, "unchanged");
  EXPECT_EQ(elsewhere.library, nullptr);
}

}  // namespace

namespace {

class MarginEntries : public kzjobtest::JobOptionsSession {};

// The snapshot holds seven entries whatever the model defines; a reset
// puts the entry's four margins back, entry 7 and beyond the default set.
TEST_F(MarginEntries, TheSnapshotHoldsSevenEntriesAndAResetTakesTheDefaults) {
  ASSERT_EQ(data().SetValue(std::string("MarginsEntry1_Left"), 120), S_OK);
  ASSERT_EQ(data().SetValue(std::string("Margins_Top"), 99), S_OK);
  Kzpf::CMargins margins(&data());
  RECT rect{};
  ASSERT_TRUE(margins.GetMargins(1, rect));
  EXPECT_EQ(rect.left, 120);
  EXPECT_EQ(rect.top, 70);
  EXPECT_EQ(rect.right, 60);
  EXPECT_EQ(rect.bottom, 80);
  EXPECT_EQ(margins.GetPaperSize(1), Value("MarginsEntry1_PaperSize"));
  for (int entry = 2; entry <= 6; ++entry) EXPECT_TRUE(margins.GetMargins(entry, rect)) << entry;
  ASSERT_TRUE(margins.GetMargins(7, rect));
  EXPECT_EQ(margins.GetPaperSize(7), "dummy");
  EXPECT_EQ(rect.top, 99);
  EXPECT_FALSE(margins.GetMargins(8, rect));

  margins.ResetToDefaults(1);
  EXPECT_EQ(Value("MarginsEntry1_Left"), "50");
  margins.ResetToDefaults(9);
  EXPECT_EQ(Value("Margins_Top"), "44") << "any entry past six is the default set";
  EXPECT_TRUE(margins.GetMargins(7, rect));
  EXPECT_EQ(rect.top, 99) << "the snapshot stays as it was taken";
}

}  // namespace
