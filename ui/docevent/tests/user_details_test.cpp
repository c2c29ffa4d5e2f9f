// The user details asked of the accounting tool's stand-in (kzacctool.dll),
// registered as its class is and worked as its user would: the rules and the
// language it is told, and what of its answer reaches the caller's record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "AccountPrompts.h"
#include "AccountingToolScript.h"
#include "KzText.h"
#include "KzpsPrinterDll.h"
#include "UserDetails.h"
#include "featurestate_fake_manager.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

using namespace Kzpf;

class UserDetailsTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(kzacctool::RegisterTool(qvplat::FromUtf8(KZACCTOOL_MODULE)));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    // Unloading idle COM servers needs COM still initialised, so this comes before CoUninitialize,
    // and both come before the base class takes the machine down.
    CoFreeUnusedLibraries();
    CoUninitialize();
    FreshMachine::TearDown();
  }
  // The user's entries; a null text is a field the user left out.
  static void Typed(const char* answer, const char* user, const char* password, const char* account) {
    kzacctool::SetScript("Answer", answer);
    const std::pair<const char*, const char*> fields[] = {{"UserID", user}, {"Password", password}, {"AccountID", account}};
    for (const auto& [name, text] : fields) {
      // A field left out has to be cleared, since a table-driven test calls this repeatedly and
      // the text of the previous case would otherwise still be scripted. An empty text is
      // different: it is set, and counts as a field the user emptied.
      if (text != nullptr)
        kzacctool::SetScript(name, text);
      else
        kzacctool::ClearScript(name);
    }
  }
  static UserDetails Filled() {
    UserDetails details{};
    // The sizes are bytes and include the terminator: three UTF-16 units and a null make 8, two
    // and a null make 6.
    std::memcpy(details.userId, u"old", 8);
    std::memcpy(details.password, u"pw", 6);
    std::memcpy(details.accountId, u"acc", 8);
    return details;
  }
};

TEST_F(UserDetailsTest, TheToolIsToldTheRulesOfEachFieldInOrder) {
  Typed("OK", "abc", nullptr, "");
  UserDetails details = Filled();
  // Starts as true so that the check below proves the call writes false, and does not just leave
  // the flag alone.
  bool cancelled = true;
  ASSERT_TRUE(UserDetailsValidator(false, &details).Validate(nullptr, &cancelled));
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(kzacctool::Received("Calls"), "SetLanguage;SetFieldRules;SetFieldRules;SetFieldRules;ShowUserDetailsDialog;");
  using namespace std::string_literals;
  // The rules are a list of null-terminated entries closed by one more null. The s suffix keeps
  // the embedded nulls in the expected string; a plain literal would end at the first one.
  EXPECT_EQ(kzacctool::Received("Rules.UserID"),
            "CodeRange=0x20-0x7e,0xa1-0xdf,0x8140-0xfcfc\0ValidLength=1-32\0NullValid=False\0\0"s);
  EXPECT_EQ(kzacctool::Received("Rules.Password"), "CodeRange=0x20-0x7e\0ValidLength=4-12\0NullValid=True\0\0"s);
  EXPECT_EQ(kzacctool::Received("Rules.AccountID"), "CodeRange=0x20-0x7e\0ValidLength=0-32\0NullValid=True\0\0"s);
  EXPECT_EQ(kzacctool::ReceivedNumber("Language"), 0u) << "no printer library, no language";
  EXPECT_EQ(kzacctool::Received("DialogField"), "UserID");
  EXPECT_EQ(kzacctool::ReceivedNumber("DialogSize"), 1024u);
  // The user ID entered, the account ID emptied, the password left alone.
  EXPECT_EQ(std::u16string(details.userId), u"abc");
  EXPECT_EQ(std::u16string(details.accountId), u"");
  EXPECT_EQ(std::u16string(details.password), u"pw");
}

// The language of the tool's dialogs is string 8308 of the printer
// library ("17" in the fixture library).
TEST_F(UserDetailsTest, TheToolSpeaksThePrinterLibrarysLanguage) {
  // The fixture library is used twice: a copy with the .fpl extension in the drivers folder is
  // what the folder setting finds, and the module loaded by name serves as the resource module.
  const std::u16string folder = qvplat::SpoolDriversDir();
  std::filesystem::copy_file(qvplat::ModuleOutputDir() / "kzps_test_printer.so",
                             qvplat::ToHostPath(folder + u"\\kzps_test_printer.fpl"));
  HMODULE names = LoadLibraryW(u"kzps_test_printer.dll");
  ASSERT_NE(names, nullptr);
  Kzps::SetPrinterDllResourceModule(names);
  ASSERT_TRUE(Kzps::SetPrinterDllFolder(folder));
  Typed("OK", "jo", nullptr, nullptr);
  UserDetails details{};
  EXPECT_TRUE(UserDetailsValidator(false, &details).Validate(nullptr, nullptr));
  EXPECT_EQ(kzacctool::ReceivedNumber("Language"), 17u);
  // The printer library settings belong to no object and would outlast this test, where others
  // expect language 0. The module is freed last, once nothing is set to use it.
  Kzps::UnloadPrinterDll();
  Kzps::SetPrinterDllResourceModule(nullptr);
  Kzps::SetPrinterDllFolder(u"");
  FreeLibrary(names);
}

// Each case starts from a filled record, so a field that still reads old, pw or acc was not
// written.
TEST_F(UserDetailsTest, WhatOfTheAnswerReachesTheRecord) {
  struct Case {
    const char* what;
    const char* answer;
    const char* user;
    const char* password;
    bool protect;
    bool entered, cancelled;
    std::u16string userId, storedPassword;
  };
  // Built with the same encoder the expected record depends on, so the cases check that the
  // protected form is stored, not what it looks like.
  const std::u16string protectedForm = Utf8ToWide(EncodeScrambledText("4711abcd"));
  // A password left out is treated differently by mode: with protection the stored one becomes
  // empty, without it pw stays. A user ID of 33 characters is skipped while the password x is
  // still taken and the call succeeds. In the 13-byte case the call fails although jo is already
  // in the record, so a false result does not mean an unchanged record.
  const Case cases[] = {
      {"protected password", "OK", "jo", "4711abcd", true, true, false, u"jo", protectedForm},
      {"protected, none given", "OK", "jo", nullptr, true, true, false, u"jo", u""},
      {"a password of 12 fills the field", "OK", "jo", "123456789012", true, true, false, u"jo",
       Utf8ToWide(EncodeScrambledText("123456789012"))},
      // 13 bytes have a protected form of 20 characters: no room in the
      // record, and no job goes without it.
      {"a password beyond the rules", "OK", "jo", "1234567890123", true, false, false, u"jo", u"pw"},
      {"user ID of 33 characters", "OK", "abcdefghijklmnopqrstuvwxyz0123456", "x", false, true, false, u"old", u"x"},
      {"user ID of 32 characters", "OK", "abcdefghijklmnopqrstuvwxyz012345", nullptr, false, true, false,
       u"abcdefghijklmnopqrstuvwxyz012345", u"pw"},
      {"cancelled", "Cancel", "jo", "x", false, false, true, u"old", u"pw"},
      {"the dialog failed", "Fail", "jo", "x", false, false, false, u"old", u"pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Typed(c.answer, c.user, c.password, nullptr);
    UserDetails details = Filled();
    bool cancelled = false;
    EXPECT_EQ(UserDetailsValidator(c.protect, &details).Validate(nullptr, &cancelled), c.entered);
    EXPECT_EQ(cancelled, c.cancelled);
    EXPECT_EQ(std::u16string(details.userId), c.userId);
    EXPECT_EQ(std::u16string(details.password), c.storedPassword);
    // The account ID is left out in every case, so the earlier one must survive all of them.
    EXPECT_EQ(std::u16string(details.accountId), u"acc");
  }
}

TEST_F(UserDetailsTest, ARefusedRuleOrAMissingToolAsksNothing) {
  Typed("OK", "jo", nullptr, nullptr);
  // Rules are sent in the order user ID, password, account ID. Refusing the second stops the
  // sequence there: the third is not sent and no dialog is shown.
  kzacctool::SetScript("RefuseRules", "Password");
  UserDetails details = Filled();
  EXPECT_FALSE(UserDetailsValidator(true, &details).Validate(nullptr, nullptr));
  EXPECT_EQ(kzacctool::Received("Calls"), "SetLanguage;SetFieldRules;SetFieldRules;");
  EXPECT_EQ(std::u16string(details.userId), u"old");

  // A GUID in text form takes 38 characters and a null, so 40 is enough. Deleting the class key
  // makes the tool impossible to create.
  WCHAR clsid[40] = {};
  StringFromGUID2(kAccountingToolClass, clsid, 40);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(clsid)).c_str()), ERROR_SUCCESS);
  // A missing tool must report false here too, so that a caller can tell a failure from a user who
  // cancelled.
  bool cancelled = true;
  EXPECT_FALSE(UserDetailsValidator(true, &details).Validate(nullptr, &cancelled));
  EXPECT_FALSE(cancelled);
}

// The print-time form leaves COM as it found it: initialised where the
// caller had initialised it, not initialised where it had not.
TEST_F(UserDetailsTest, ThePromptLeavesTheCallersComAsItWas) {
  Typed("OK", "jo", "4711", nullptr);
  UserDetails details{};
  // COM is already initialised by SetUp at this point. The object created next succeeds only if
  // the prompt did not undo that initialisation.
  ASSERT_TRUE(AskAccountingTool(nullptr, &details, nullptr));
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kAccountingToolClass, nullptr, CLSCTX_INPROC_SERVER, kAccountingToolInterface, &object),
            S_OK);
  // The object has to go before COM is shut down on the next line.
  static_cast<IUnknown*>(object)->Release();
  // Drops the initialisation made in SetUp, so the second prompt starts without COM and has to
  // bring it up itself. The CO_E_NOTINITIALIZED below shows that it also took it down again.
  CoUninitialize();
  EXPECT_TRUE(AskAccountingTool(nullptr, &details, nullptr));
  EXPECT_EQ(CoCreateInstance(kAccountingToolClass, nullptr, CLSCTX_INPROC_SERVER, kAccountingToolInterface, &object),
            CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);  // for TearDown
}

// When the account mode's pop-up asks for the user's details, by job type
// and account-ID selection.
TEST(AccountPopup, AsksWhereTheSelectionLeavesSomethingToAsk) {
  struct Case {
    const char* mode;
    const char* userPopup;
    const char* adminPopup;
    const char* selection;
    const char* accounting;
    const char* jobType;
    bool asked;
  };
  // The mode picks which pop-up switch counts: with User off and Administrator on, only the
  // Administrator row asks. With UseAll and accounting None, a Fax job asks nothing but a Form job
  // does; setting accounting to AccountID makes the Fax job ask as well.
  const Case cases[] = {
      {"User", "On", "Off", "BillingID", "BillingID", "NormalPrint", true},
      {"User", "Off", "On", "BillingID", "BillingID", "NormalPrint", false},
      {"Administrator", "Off", "On", "BillingID", "BillingID", "NormalPrint", true},
      {nullptr, "On", "On", "BillingID", "BillingID", "NormalPrint", false},  // no account mode
      {"User", "On", "Off", "UserID_AccountID", "None", "NormalPrint", false},
      {"User", "On", "Off", "UserID_AccountID", "AccountID", "NormalPrint", true},
      {"User", "On", "Off", "BillingID", "AccountID", "Fax", false},
      {"User", "On", "Off", "UseAll", "None", "Fax", false},
      {"User", "On", "Off", "UseAll", "None", "Form", true},
      {"User", "On", "Off", "UseAll", "AccountID", "Fax", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode ? c.mode : "-") + " " + c.selection + " " + c.accounting + " " + c.jobType);
    Kzpf::helperstest::FakeManager manager;
    // Without a mode the key stays absent from the fake manager, which is not the same as an empty
    // value.
    if (c.mode != nullptr) manager.values["AccountMode"] = c.mode;
    manager.values["AccountPopup_User"] = c.userPopup;
    manager.values["AccountPopup_Admin"] = c.adminPopup;
    manager.values["AccountIDSelection"] = c.selection;
    manager.values["SelectAccountingID"] = c.accounting;
    EXPECT_EQ(IsAccountPopupRequired(manager, c.jobType), c.asked);
  }
}

TEST(AccountingWebPage, OnlyAnAbsoluteWebAddressIsOpened) {
  struct Case {
    std::u16string url, user, expected;
  };
  // The user is appended as a form-encoded UTF-8 query value: a space becomes +, a slash %2F, and
  // é its two bytes %C3%A9. The scheme matches in any case and keeps its spelling. An empty result
  // means nothing is opened: for an empty user or UnknownUser, another scheme or none, a missing
  // host, or an address with spaces and quotes in it.
  const Case cases[] = {
      {u"http://acct.example/in", u"Jo Doe", u"http://acct.example/in?kzid=Jo+Doe"},
      {u"HTTPS://acct.example", u"a/b\u00e9", u"HTTPS://acct.example?kzid=a%2Fb%C3%A9"},
      {u"http://acct.example", u"UnknownUser", u""},
      {u"http://acct.example", u"", u""},
      {u"file:///C:/Windows/System32/calc.exe", u"jo", u""},
      {u"C:\\Tools\\run.exe", u"jo", u""},
      {u"acct.example/in", u"jo", u""},
      {u"http:///local", u"jo", u""},
      {u"http://", u"jo", u""},
      {u"http://acct.example/ \"-x\"", u"jo", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.url));
    EXPECT_EQ(AccountingWebAddress(c.url, c.user), c.expected);
  }
}

}  // namespace
