// Customised drivers: the driver's state, the customisation flags of a
// feature and its customised default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "CustomizeRecords.h"
#include "DMLiteAccess.h"
#include "DriverCustomizeInfo.h"
#include "DxdSingleton.h"
#include "PrinterData.h"
#include "container_fake_manager.h"
#include "driver_test_util.h"
#include "installed_p7410.h"

namespace {

using containertest::ProgrammedManager;
using Kzpf::CCustomizeInfo;
using Kzpf::CCustomizeState;
using Kzpf::CDriverCustomizeInfo;

// ---- Flag keywords ---------------------------------------------------------------------
TEST(CustomizeFlagTest, KeywordsAddOrReplaceBits) {
  struct Case {
    std::vector<const char*> keywords;
    WORD flags;
  };
  // DefaultOption adds 0x02 to the flags already present, so None followed by DefaultOption gives
  // 0x01 | 0x02 = 0x03. None replaces them, so NotChange followed by None drops from 0x06 to 0x01.
  // Keywords in another case, unknown words and null change nothing.
  const Case cases[] = {
      {{"DefaultOption"}, 0x02},          {{"NotChange"}, 0x06},
      {{"DefaultOption", "NotChange"}, 0x06}, {{"NotChange", "None"}, 0x01},
      {{"DefaultOption", "None"}, 0x01},  {{"None", "DefaultOption"}, 0x03},
      {{"none"}, 0x00},                   {{"NOTCHANGE"}, 0x00},
      {{"Other", nullptr}, 0x00},
  };
  for (const Case& c : cases) {
    // One state takes the keywords of a row in turn, which is what makes their order count; a new
    // one per row keeps flags from leaking into the next.
    CCustomizeState state;
    std::string trace;
    for (const char* keyword : c.keywords) {
      Kzpf::ParseSpecialOptionKeyword(&state, keyword);
      trace += std::string(keyword ? keyword : "(null)") + " ";
    }
    EXPECT_EQ(state.flags, c.flags) << trace;
  }
}

// ---- Questions through the manager -----------------------------------------------------
class CustomizeManagerTest : public ::testing::Test {
 protected:
  // A null argument leaves that attribute out of the table, which differs from storing an empty
  // answer. The customised default is filed under "DefaultOption", the key the class asks the
  // manager for.
  void Feature(const std::string& feature, const char* flag, const char* customizedDefault) {
    if (flag != nullptr) manager.attributes[{feature, "*CustomizeFlag:"}] = {flag};
    if (customizedDefault != nullptr) manager.attributes[{feature, "DefaultOption"}] = {customizedDefault};
  }
  ProgrammedManager manager;
};

// A customised default counts when the flags contain 0x02. NotChange is 0x06 and so brings both
// the lock and the default; Collate and Punch have a default stored, but without that bit it is
// ignored.
TEST_F(CustomizeManagerTest, FlagsTellLockAndDefault) {
  Feature("Duplex", "NotChange", "None");
  Feature("Staple", "DefaultOption", "Left");
  Feature("Collate", "None", "On");
  Feature("Punch", nullptr, "Off");  // no "*CustomizeFlag:" answer at all
  CCustomizeInfo info(&manager);
  struct Case {
    const char* feature;
    bool locked, hasDefault;
  };
  for (const Case& c : {Case{"Duplex", true, true}, Case{"Staple", false, true}, Case{"Collate", false, false},
                        Case{"Punch", false, false}}) {
    EXPECT_EQ(info.IsNotChange(c.feature), c.locked) << c.feature;
    EXPECT_EQ(info.HasCustomizedDefault(c.feature), c.hasDefault) << c.feature;
  }
  std::string option;
  EXPECT_TRUE(info.GetCustomizedDefault("Duplex", &option));
  EXPECT_EQ(option, "None");
  // Being locked to an option takes both the lock and a customised default equal to the option
  // asked about.
  EXPECT_TRUE(info.IsLockedTo("Duplex", "None"));
  EXPECT_FALSE(info.IsLockedTo("Duplex", "DuplexLongEdge"));
  EXPECT_FALSE(info.IsLockedTo("Staple", "Left"));  // a default, but no lock
}

TEST_F(CustomizeManagerTest, AnEmptyAnswerIsNoValue) {
  // A read that succeeds without a value must not pass for a value.
  manager.attributes[{"Duplex", "*CustomizeFlag:"}] = {};
  manager.attributes[{"Duplex", "DefaultOption"}] = {};
  CCustomizeInfo info(&manager);
  CCustomizeState state;
  // The flags start at 0x06 so that a leftover lock would be noticed if it were passed off as the
  // answer. The 0xAAAA below is a marker: finding it unchanged proves that the failed read did not
  // write the output.
  state.flags = 0x06;
  WORD flags = 0xAAAA;
  EXPECT_FALSE(state.ReadCustomizeFlag(&info, "Duplex", &flags));
  EXPECT_EQ(flags, 0xAAAA);
  std::string option = "kept";
  EXPECT_FALSE(info.GetCustomizedDefault("Duplex", &option));
  EXPECT_EQ(option, "kept");
}

TEST_F(CustomizeManagerTest, ReadingAgainStartsFromNoFlags) {
  Feature("Duplex", "NotChange", "None");
  Feature("Staple", "DefaultOption", "Left");
  CCustomizeInfo info(&manager);
  // The same state object is used for both reads on purpose. If the second read merely added its
  // bits, 0x06 | 0x02 would remain 0x06 and Staple would seem locked.
  CCustomizeState state;
  WORD flags = 0;
  ASSERT_TRUE(state.ReadCustomizeFlag(&info, "Duplex", &flags));
  EXPECT_EQ(flags, 0x06);
  ASSERT_TRUE(state.ReadCustomizeFlag(&info, "Staple", &flags));
  EXPECT_EQ(flags, 0x02);  // not the lock of the feature read before
  EXPECT_EQ(state.flags, 0x02);
}

// The option asked about has to equal the current value and the customised default alike.
TEST_F(CustomizeManagerTest, CurrentCustomizedDefaultNeedsBothToMatch) {
  Feature("Duplex", "NotChange", "None");
  CCustomizeInfo info(&manager);
  manager.values["Duplex"] = "None";
  EXPECT_TRUE(info.IsCurrentCustomizedDefault("Duplex", "None"));
  EXPECT_FALSE(info.IsCurrentCustomizedDefault("Duplex", "DuplexLongEdge"));
  // Now the current value matches the question, but the customised default is still None, so the
  // answer turns false.
  manager.values["Duplex"] = "DuplexLongEdge";
  EXPECT_FALSE(info.IsCurrentCustomizedDefault("Duplex", "DuplexLongEdge"));
  // With the current value gone, the matching customised default is not enough.
  manager.values.erase("Duplex");
  EXPECT_FALSE(info.IsCurrentCustomizedDefault("Duplex", "None"));
}

TEST(CustomizeNoSourceTest, EveryQuestionFails) {
  CCustomizeInfo info(static_cast<Kzpf::IDeviceModelMgr*>(nullptr));
  std::vector<std::string> values;
  EXPECT_EQ(info.GetCustomizeAttribute("Duplex", "*CustomizeFlag:", &values), E_FAIL);
  EXPECT_FALSE(info.IsNotChange("Duplex"));
  EXPECT_FALSE(info.HasCustomizedDefault("Duplex"));
  std::string option;
  EXPECT_FALSE(info.GetCustomizedDefault("Duplex", &option));
  // The empty option is the interesting one: two failed reads leave empty strings, and comparing
  // those without checking the reads would give a false match.
  EXPECT_FALSE(info.IsCurrentCustomizedDefault("Duplex", ""));
}

// ---- The driver's own state ------------------------------------------------------------
TEST(DriverCustomizeManagerTest, DescriptionDecidesTheState) {
  struct Case {
    const char* pdctid;       // null: no such key
    const char* customized;  // null: no such key
    DWORD state;
  };
  // The id is looked at first and counts when it is not empty; after that the flag counts when it
  // is exactly "True".
  const Case cases[] = {
      {"ACME-01", "True", Kzpf::kCustomizedById},  // the id wins over the flag
      {"ACME-01", nullptr, Kzpf::kCustomizedById},
      {"", "True", Kzpf::kCustomizedByFlag},  // an empty id names none
      {nullptr, "True", Kzpf::kCustomizedByFlag},
      {nullptr, "true", Kzpf::kNotCustomized},  // case matters
      {nullptr, "False", Kzpf::kNotCustomized},
      {nullptr, nullptr, Kzpf::kNotCustomized},
  };
  for (const Case& c : cases) {
    // A manager per row, because a key set for one row would otherwise still answer in the rows
    // where it should be missing.
    ProgrammedManager manager;
    if (c.pdctid != nullptr) manager.globals["*PDCTID:"] = c.pdctid;
    if (c.customized != nullptr) manager.globals["*CustomizedDriver:"] = c.customized;
    // The printer handle is null, so the state can come from the description alone and not from
    // stored printer data.
    CDriverCustomizeInfo info(&manager, nullptr);
    bool determined = false;
    EXPECT_EQ(info.IsCustomized(&determined), c.state != Kzpf::kNotCustomized) << (c.pdctid ? c.pdctid : "-");
    // True in every row, even with both keys missing: a description that names no customisation is
    // a definite "no", unlike the unknown state of a printer with nothing stored.
    EXPECT_TRUE(determined);
    EXPECT_EQ(info.GetState(), c.state) << (c.pdctid ? c.pdctid : "-") << " " << (c.customized ? c.customized : "-");
  }
}

class DriverCustomizeStoredTest : public desctest::DriverTest {
 protected:
  void SetUp() override {
    desctest::DriverTest::SetUp();
    // A minimal description is enough, as the tests of this fixture take the state from a manager
    // or from the stored value.
    printer_ = Install(u"Stored State", {{u"m.dxd", "*M: 1\n"}});
  }
  HANDLE printer_ = nullptr;
};

TEST_F(DriverCustomizeStoredTest, WithoutSourceThePrinterDataDecide) {
  {
    CDriverCustomizeInfo info(printer_);
    // Preset to the opposite of the expected result, so the check below shows that the call really
    // wrote false.
    bool determined = true;
    EXPECT_FALSE(info.IsCustomized(&determined));
    EXPECT_FALSE(determined);
    EXPECT_FALSE(info.SaveToPrinterData());  // nothing known, nothing written
    // Reads the value directly to show that the refused save did not create it, not even as "not
    // customised".
    DWORD value = 0;
    EXPECT_FALSE(Kzpf::GetPrinterDataDword(printer_, nullptr, u"CustomizedDriver", &value));
  }
  for (DWORD stored : {Kzpf::kNotCustomized, Kzpf::kCustomizedById, Kzpf::kCustomizedByFlag}) {
    ASSERT_TRUE(Kzpf::SetPrinterDataDword(printer_, nullptr, u"CustomizedDriver", stored));
    // Constructed after the value is stored and anew in each pass, so no state kept from the
    // previous pass can answer.
    CDriverCustomizeInfo info(printer_);
    bool determined = false;
    EXPECT_EQ(info.IsCustomized(&determined), stored != 0) << stored;
    EXPECT_TRUE(determined);
    EXPECT_EQ(info.GetState(), stored);
  }
}

TEST_F(DriverCustomizeStoredTest, ADamagedStoredValueIsRefused) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> bytes;
  };
  // The rows fail for different reasons: 7 is a DWORD but none of the three states; the text is
  // "1" in UTF-16 with its terminator, as long as a DWORD; one binary is too short; the last has
  // the bytes of a valid 1 but the wrong type. Length and content alone therefore do not make a
  // value acceptable.
  const Case cases[] = {
      {"unknown state", REG_DWORD, {7, 0, 0, 0}},
      {"text", REG_SZ, {'1', 0, 0, 0}},
      {"short binary", REG_BINARY, {1}},
      {"binary dword", REG_BINARY, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Each row overwrites the value of the row before. The cast is needed because the API takes a
    // non-const pointer for data it just reads.
    ASSERT_EQ(SetPrinterDataExW(printer_, u"PrinterDriverData", u"CustomizedDriver", c.type,
                                const_cast<BYTE*>(c.bytes.data()), static_cast<DWORD>(c.bytes.size())),
              static_cast<DWORD>(ERROR_SUCCESS))
        << c.what;
    CDriverCustomizeInfo info(printer_);
    bool determined = true;
    EXPECT_FALSE(info.IsCustomized(&determined)) << c.what;
    EXPECT_FALSE(determined) << c.what;
  }
}

TEST_F(DriverCustomizeStoredTest, SaveStoresTheDescriptionState) {
  ProgrammedManager manager;
  manager.globals["*CustomizedDriver:"] = "True";
  // Has both a source and a printer: the state is taken from the manager's flag, and the printer
  // is where it is saved.
  CDriverCustomizeInfo fromDescription(&manager, printer_);
  EXPECT_TRUE(fromDescription.SaveToPrinterData());
  DWORD value = 0;
  ASSERT_TRUE(Kzpf::GetPrinterDataDword(printer_, nullptr, u"CustomizedDriver", &value));
  EXPECT_EQ(value, Kzpf::kCustomizedByFlag);
  // Has no manager, so its answer can come from nothing but the value just saved. The null passed
  // below shows that the "determined" output is optional.
  CDriverCustomizeInfo fromPrinterData(printer_);
  EXPECT_TRUE(fromPrinterData.IsCustomized(nullptr));
}

// ---- The lightweight devmode access as the source ----------------------------------------
class CustomizeLiteTest : public desctest::DriverTest {
 protected:
  // Installs a driver with the given description text and returns the parsed description, or null
  // if the installation failed. The handle is kept in printer_ because the tests need it again for
  // CDMLiteAccess; the description comes from the singleton and the tests do not free it.
  Kzpf::CDeviceDescription_PlugIn_bin* Describe(const std::u16string& driver, const std::string& text) {
    HANDLE printer = Install(driver, {{u"model.dxd", text}});
    if (printer == nullptr) return nullptr;
    printer_ = printer;
    return Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(printer);
  }
  HANDLE printer_ = nullptr;
};

// Duplex has a customised default, None, that differs from its ordinary default, DuplexLongEdge,
// so a test can tell which of the two was read. Staple carries the flag None and serves as the
// feature without a lock.
constexpr const char* kCustomizedFeatures =
    "*Feature: Duplex\n{\n  *CustomizeFlag: NotChange\n  *CustomizedDefault: None\n"
    "  *DefaultOption: DuplexLongEdge\n  *Option: None\n  *Option: DuplexLongEdge\n}\n"
    "*Feature: Staple\n{\n  *CustomizeFlag: None\n  *DefaultOption: Off\n  *Option: Off\n  *Option: Left\n}\n";

TEST_F(CustomizeLiteTest, ACustomisedDescriptionLocksItsFeatures) {
  // The id line in front of the shared feature text is what makes this driver a customised one.
  Kzpf::CDeviceDescription_PlugIn_bin* description =
      Describe(u"Lite Customised", std::string("*PDCTID: ACME-01\n") + kCustomizedFeatures);
  ASSERT_NE(description, nullptr);
  Kzpf::CDMLiteAccess lite(printer_, description, nullptr, nullptr, nullptr);
  lite.Load(false);

  CDriverCustomizeInfo driver(&lite, printer_);
  EXPECT_TRUE(driver.IsCustomized(nullptr));
  EXPECT_EQ(driver.GetState(), Kzpf::kCustomizedById);

  CCustomizeInfo info(&lite);
  EXPECT_TRUE(info.IsNotChange("Duplex"));
  EXPECT_TRUE(info.HasCustomizedDefault("Duplex"));
  std::string option;
  // The answer is the option on the "*CustomizedDefault:" line, not the one on the
  // "*DefaultOption:" line.
  ASSERT_TRUE(info.GetCustomizedDefault("Duplex", &option));
  EXPECT_EQ(option, "None");
  EXPECT_TRUE(info.IsLockedTo("Duplex", "None"));
  EXPECT_FALSE(info.IsLockedTo("Duplex", "DuplexLongEdge"));
  EXPECT_FALSE(info.IsNotChange("Staple"));
  EXPECT_FALSE(info.HasCustomizedDefault("Staple"));
}

TEST_F(CustomizeLiteTest, AnOrdinaryDriverHasNoLocks) {
  // The lower-case "true" does not count as the flag, so the driver is not customised although its
  // features carry customisation lines. The feature text is the same as in the test above, which
  // leaves the driver's state as the cause of the different answers.
  Kzpf::CDeviceDescription_PlugIn_bin* description =
      Describe(u"Lite Ordinary", std::string("*CustomizedDriver: true\n") + kCustomizedFeatures);
  ASSERT_NE(description, nullptr);
  Kzpf::CDMLiteAccess lite(printer_, description, nullptr, nullptr, nullptr);
  lite.Load(false);
  CDriverCustomizeInfo driver(&lite, printer_);
  bool determined = false;
  EXPECT_FALSE(driver.IsCustomized(&determined));
  EXPECT_TRUE(determined);
  CCustomizeInfo info(&lite);
  EXPECT_FALSE(info.IsNotChange("Duplex"));  // "*CustomizeFlag:" reads "None"
  EXPECT_FALSE(info.HasCustomizedDefault("Duplex"));
}

class CustomizeShippedTest : public kzfwtest::InstalledP7410 {};

TEST_F(CustomizeShippedTest, TheShippedDriverIsNotCustomised) {
  // Load is not called here, unlike in the two tests above: the driver's state can be determined
  // without it.
  Kzpf::CDMLiteAccess lite(printer(), description(), nullptr, nullptr, nullptr);
  CDriverCustomizeInfo info(&lite, printer());
  bool determined = false;
  EXPECT_FALSE(info.IsCustomized(&determined));
  EXPECT_TRUE(determined);
  EXPECT_EQ(info.GetState(), Kzpf::kNotCustomized);
}

}  // namespace
