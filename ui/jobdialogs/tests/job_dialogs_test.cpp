// The job-type and job-storage dialogs of the test model, worked by a
// scripted user in real windows: the factory makes their classes by name;
// secure print with passcodes around the least length; the private mailbox
// and the mailbox number; the CAC password; a PNG of each dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "CtrCreator.h"
#include "CtrlBase.h"
#include "JclMaker.h"
#include "JobAttributeTable.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"

namespace ui = qvtest::ui;

namespace {

class JobDialogs : public kzjobtest::JobOptionsSession {};

// Each name of the test model's dialogs is made as the name table says.
TEST_F(JobDialogs, TheFactoryMakesTheJobOptionClassesByName) {
  Kzpf::CCtrCreator creator(session(), data());
  for (const char* name :
       {"CMB_D001_AccountingSystem", "CMB_D001_SpecifyJobOwnerName", "EDT_D001_JobOwnerName",
        "EDT_D001_JobOwnerNamePassword", "EDT_D001_BillingID", "EDT_D001_BillingIDPassword", "BTN_D001_Defaults",
        "EDT_D003_RetrieveDocName", "EDT_D005_MailboxNumber", "EDT_D030_JobOwnerName_Popup",
        "EDT_D030_AccountID_Popup", "EDT_D030_BillingID_Popup", "BTN_D030_OK", "EDT_D092_SecurePrintUserID",
        "BTN_T014_OpenTrustmarkSettings"}) {
    std::unique_ptr<Kzpf::CCtrlBase> made = creator.CreateControl(name, nullptr, "", nullptr);
    EXPECT_NE(made, nullptr) << name << ": " << creator.GetRefusal();
  }

  Kzpf::CDspCreator displays;
  for (const char* name : {"DLG_D001_Accounting", "DLG_D003_SamplePrint", "DLG_D030_EnterUserDetails",
                           "DLG_D092_PrivateMailBox", "DLG_D094_CACPassword", "DLG_D005_SaveToMailbox"}) {
    EXPECT_NE(displays.CreateDlg(session(), data(), true, name), nullptr) << name;
  }
}

// An empty user id in a "KOVA" driver: OK names the job type and keeps the
// dialog open; Cancel of a dialog opened without one says the job prints
// normally. Other drivers say nothing.
TEST_F(JobDialogs, AKovaDriverWantsTheSecurePrintUserId) {
  for (const char* language : {"KOVA", "PCL"}) {
    SCOPED_TRACE(language);
    Set("PDLKind", language);
    Set("JobType", "SecurePrint");
    data().SetValue(std::string("SecurePrintUserID"), std::u16string());
    qvplat::ScriptedMessageBoxes boxes;
    size_t afterOk = 0;
    bool openAfterOk = false;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          TypeInto(Item(dialog, "EDT_D002_SecurePrintPasscode"), u"1234");
          ui::Click(GetDlgItem(dialog, IDOK));
          ui::Pump();
          afterOk = boxes.Shown().size();
          openAfterOk = IsWindow(dialog) && IsWindowVisible(dialog);
          if (openAfterOk) ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D002_SecurePrint"); });
    const bool kova = std::string(language) == "KOVA";
    EXPECT_EQ(result, kova ? IDCANCEL : IDOK);
    EXPECT_EQ(openAfterOk, kova);
    EXPECT_EQ(afterOk, kova ? 1u : 0u);
    ASSERT_EQ(boxes.Shown().size(), kova ? 2u : 0u);
    if (kova) {
      std::u16string normal;
      data().GetOptionDisplayName("JobType", "NormalPrint", normal);
      EXPECT_NE(boxes.Shown()[1].text.find(normal), std::u16string::npos) << qvplat::ToUtf8(boxes.Shown()[1].text);
      EXPECT_EQ(Value("JobType"), "NormalPrint");
    }
  }
}

// Secure print: the passcode shows stars although its template does not ask
// for them, and it must have "MinDigitPasscode" (4) characters.
TEST_F(JobDialogs, SecurePrintTakesAPasscodeOfTheLeastLengthAndShowsItAsStars) {
  struct Case {
    const char16_t* passcode;
    bool accepted;
  } cases[] = {{u"123", false}, {u"1234", true}, {u"12345678", true}};
  for (const Case& c : cases) {
    Set("JobType", "SecurePrint");
    qvplat::ScriptedMessageBoxes boxes;
    bool masked = false;
    int stayedOpen = 0;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          TypeInto(Item(dialog, "EDT_D002_SecurePrintUserID"), u"alice");
          const HWND passcode = Item(dialog, "EDT_D002_SecurePrintPasscode");
          masked = SendMessageW(passcode, EM_GETPASSWORDCHAR, 0, 0) == u'*';
          TypeInto(passcode, c.passcode);
          if (c.accepted) qvtest::Screenshot(dialog, "secure-print.png");
          ui::Click(GetDlgItem(dialog, IDOK));
          ui::Pump();
          if (IsWindow(dialog) && IsWindowVisible(dialog)) {
            ++stayedOpen;
            ui::Click(GetDlgItem(dialog, IDCANCEL));
          }
        },
        [&] { return Open("DLG_D002_SecurePrint"); });
    EXPECT_TRUE(masked);
    EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL) << qvplat::ToUtf8(c.passcode);
    EXPECT_EQ(stayedOpen, c.accepted ? 0 : 1) << qvplat::ToUtf8(c.passcode);
    EXPECT_EQ(boxes.Shown().empty(), c.accepted) << "a short passcode is told";
    if (c.accepted) {
      EXPECT_EQ(Value("SecurePrintUserID"), "alice");
      EXPECT_EQ(Value("JobType"), "SecurePrint");
    }
  }
}

// What the user typed as passcode is in the job header only encoded, and
// once the settings are saved in no file of the machine (settings,
// registry, logs) as it was typed.
TEST_F(JobDialogs, APasscodeInClearIsInNoFileOfTheMachine) {
  Set("JobType", "SecurePrint");
  const std::u16string passcode = u"86420975";
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        TypeInto(Item(dialog, "EDT_D002_SecurePrintUserID"), u"alice");
        TypeInto(Item(dialog, "EDT_D002_SecurePrintPasscode"), passcode);
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D002_SecurePrint"); });
  ASSERT_EQ(result, IDOK);
  // The job header the settings make: a secure job of the user, its
  // passcode only in the printer's encoded form.
  Kzpf::JobAttributeTable table;
  table.SetDataSource(data().GetDeviceModelMgr());
  Kzpf::JobAttributeTableCollect(&table, 1);
  Kzpf::CJclMaker maker(data().GetDeviceModelMgr(), &table, nullptr);
  std::string header;
  ASSERT_TRUE(maker.MakeJobStart(header));
  EXPECT_NE(header.find("HOLDTYPE=SECURE"), std::string::npos) << header;
  EXPECT_NE(header.find("USERNAME=\"alice\""), std::string::npos) << header;
  EXPECT_EQ(header.find(qvplat::ToUtf8(passcode)), std::string::npos) << header;
  ASSERT_TRUE(data().SaveSettings(printer(), 0));
  const std::string narrow = qvplat::ToUtf8(passcode);
  const std::string wide(reinterpret_cast<const char*>(passcode.data()), passcode.size() * sizeof(char16_t));
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(narrow), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find(wide), std::string::npos) << entry.path();
  }
  EXPECT_GT(files, 0u);
}

// Sample print stores its document name, cut to its bytes as it is typed.
TEST_F(JobDialogs, SamplePrintKeepsTheUserIdAndADocumentNameCutToItsLimit) {
  Set("Copies", "2");
  Set("JobType", "SamplePrint");
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        TypeInto(Item(dialog, "EDT_D003_SecurePrintUserID"), u"bob");
        TypeInto(Item(dialog, "EDT_D003_RetrieveDocName"), u"quarterly-report-2026-final-v2");
        qvtest::Screenshot(dialog, "sample-print.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D003_SamplePrint"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Value("SecurePrintUserID"), "bob");
  EXPECT_EQ(Value("RetrieveDocName"), "quarterly-report-2026-fi") << "24 bytes";
}

// The private mailbox: emptying the user id clears the stored passcode at
// once and disables the passcode; typing again enables it, empty.
TEST_F(JobDialogs, EmptyingTheMailboxUserIdClearsThePasscodeAtOnce) {
  Set("SecurePrintUserID", "carol");
  Set("SecurePrintPasscode", "9876");
  std::string passcodeWhileEmpty;
  bool enabledWhileEmpty = true, enabledAgain = false, masked = false;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        const HWND passcode = Item(dialog, "EDT_D092_SecurePrintPasscode");
        masked = SendMessageW(passcode, EM_GETPASSWORDCHAR, 0, 0) == u'*';
        TypeInto(Item(dialog, "EDT_D092_SecurePrintUserID"), u"");
        passcodeWhileEmpty = Value("SecurePrintPasscode");
        enabledWhileEmpty = IsWindowEnabled(passcode) != FALSE;
        TypeInto(Item(dialog, "EDT_D092_SecurePrintUserID"), u"dave");
        enabledAgain = IsWindowEnabled(passcode) != FALSE;
        TypeInto(passcode, u"2468");
        qvtest::Screenshot(dialog, "private-mailbox.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D092_PrivateMailBox"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(masked);
  EXPECT_EQ(passcodeWhileEmpty, "");
  EXPECT_FALSE(enabledWhileEmpty);
  EXPECT_TRUE(enabledAgain);
  EXPECT_EQ(Value("SecurePrintUserID"), "dave");
}

// The mailbox number (0 to 100): 0 shows empty, a digit that leaves the
// range is taken back as it is typed.
TEST_F(JobDialogs, AMailboxDigitOutOfRangeIsTakenBack) {
  struct Case {
    const char16_t* typed;
    const char16_t* shown;
  } cases[] = {{u"7", u"7"}, {u"100", u"100"}, {u"101", u"10"}, {u"999", u"99"}};
  std::vector<std::u16string> shown;
  std::u16string initially;
  bool masked = false;
  WithUser(
      [&](HWND dialog) {
        const HWND number = Item(dialog, "EDT_D005_MailboxNumber");
        initially = ui::TextOf(number);
        masked = SendMessageW(Item(dialog, "EDT_D005_MailboxPassword"), EM_GETPASSWORDCHAR, 0, 0) == u'*';
        for (const Case& c : cases) {
          SetFocus(number);
          SendMessageW(number, EM_SETSEL, 0, -1);
          for (const char16_t* at = c.typed; *at != 0; ++at) ui::Type(std::u16string(1, *at));
          ui::Pump();
          shown.push_back(ui::TextOf(number));
        }
        qvtest::Screenshot(dialog, "save-to-mailbox.png");
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D005_SaveToMailbox"); });
  EXPECT_EQ(initially, u"") << "mailbox 0 shows as an empty box";
  EXPECT_TRUE(masked) << "the mailbox password shows stars";
  ASSERT_EQ(shown.size(), std::size(cases));
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], cases[i].shown) << qvplat::ToUtf8(cases[i].typed);
}

// The CAC password is compared with the salted hash the settings hold; a
// wrong one keeps the dialog open; Cancel switches the mode and closes.
TEST_F(JobDialogs, TheCacPasswordIsCheckedAgainstItsHash) {
  struct Case {
    const char16_t* typed;
    bool accepted;
  } cases[] = {{u"cac-123", false}, {u"CAC-1234", false}, {u"cac-1234", true}};
  for (const Case& c : cases) {
    qvplat::ScriptedMessageBoxes boxes;
    bool stayed = false, masked = false;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          const HWND edit = Item(dialog, "EDT_D094_CACPassword");
          masked = SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0) == u'*';
          TypeInto(edit, c.typed);
          if (c.accepted) qvtest::Screenshot(dialog, "cac-password.png");
          ui::Click(GetDlgItem(dialog, IDOK));
          ui::Pump();
          stayed = IsWindow(dialog) && IsWindowVisible(dialog);
          if (stayed) ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D094_CACPassword"); });
    EXPECT_TRUE(masked);
    EXPECT_EQ(stayed, !c.accepted) << qvplat::ToUtf8(c.typed);
    EXPECT_EQ(boxes.Shown().size(), c.accepted ? 0u : 1u) << qvplat::ToUtf8(c.typed);
    // Cancel closes as accepted too, having switched the mode.
    EXPECT_EQ(result, IDOK);
  }
  const std::string before = Value("CACMode");
  WithUser([&](HWND dialog) { ui::Click(GetDlgItem(dialog, IDCANCEL)); },
           [&] { return Open("DLG_D094_CACPassword"); });
  EXPECT_NE(Value("CACMode"), before);
}

}  // namespace
