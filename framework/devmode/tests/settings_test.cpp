// The settings object of one printer over its nine storages: the row a value
// goes to, the devmode storage over a DEVMODE's private block (and DEVMODEs
// that do not hold a sound one), the save and load targets by settings kind,
// the recorded description identity, and every storage round-tripping its
// values into a new object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FeatureDataCache.h"
#include "HostFlag.h"
#include "PreservationStorages.h"
#include "PrinterDriverSettings.h"
#include "PrivateDevmode.h"
#include "storage_fixture.h"

using namespace Kzpf;
using storagetest::PickOne;
using storagetest::Value;

namespace {

// One feature in each storage kind (the device-settings rows with
// "*FeatureProperty:" given or not).
const std::string kEveryKind =
    PickOne("Toner", "OEMDM_MUST", {"Off", "On"}) + PickOne("Memory", "PRINTERDATA", {"256MB", "512MB"}) +
    Value("Owner", "EXTERNAL", "STR(16)", "nobody") +
    Value("Station", "EXTERNAL", "STR(16)", "none", "  *Featuretype: PRINTER_PROPERTY\n") +
    Value("Popup", "EXTERNAL", "STR(16)", "off", "  *Featuretype: POPUP\n") +
    PickOne("Units", "OEMDM", {"Millimeter", "Inches"}) + Value("SettingName", "TEMPORARY", "STR(32)", "\"\"") +
    PickOne("Trays", "EXTERNAL_PRINTERDATA", {"One", "Two"}) +
    PickOne("Link", "EXTERNAL_PRINTERDATA", {"Usb", "Net"}, "  *FeatureProperty: DEVICE_COMMUNICATION\n");

class Settings : public storagetest::StorageTest {
 protected:
  // A DEVMODE as the stand-in Unidrv lays it out: public part, the core
  // driver's part whose WORD at 8 is its own size, then the private block.
  std::vector<BYTE> Devmode(DWORD blockSize, DWORD coreSize = 16) {
    std::vector<BYTE> bytes(sizeof(DEVMODEW) + coreSize + blockSize, 0);
    auto* devmode = reinterpret_cast<DEVMODEW*>(bytes.data());
    devmode->dmSize = sizeof(DEVMODEW);
    devmode->dmDriverExtra = static_cast<WORD>(coreSize + blockSize);
    bytes[sizeof(DEVMODEW) + 8] = static_cast<BYTE>(coreSize);
    auto* block = reinterpret_cast<PrivateDevmodeBlock*>(bytes.data() + sizeof(DEVMODEW) + coreSize);
    block->dwSize = block->dwSizeCopy = blockSize;
    block->dwSignature = block->dwSignatureCopy = kPrivateDevmodeSignature;
    block->dwVersion = block->dwVersionCopy = kPrivateDevmodeVersion;
    return bytes;
  }
  static std::string Get(CPrinterDriverSettings& settings, const char* feature, const std::vector<BYTE>* devmode = nullptr,
                         DWORD size = 0) {
    const char* value = nullptr;
    const auto* dm = devmode != nullptr ? reinterpret_cast<const DEVMODEW*>(devmode->data()) : nullptr;
    if (FAILED(settings.GetValue(dm, devmode != nullptr ? (size ? size : static_cast<DWORD>(devmode->size())) : 0,
                                 feature, &value))) {
      return "<failed>";
    }
    return value;
  }
};

TEST_F(Settings, EveryStorageKeepsItsValuesIntoANewObject) {
  auto* description = Describe(kEveryKind);
  CPreservation_Devmode layout;
  ASSERT_TRUE(layout.Initialize(description, printer(), "OEMDM_MUST", nullptr, nullptr, false));
  std::vector<BYTE> devmode = Devmode(layout.GetDataSize() + 32);
  BYTE* block = devmode.data() + sizeof(DEVMODEW) + 16;
  const struct {
    const char* feature;
    const char* value;
  } changes[] = {{"Toner", "On"},     {"Memory", "512MB"}, {"Owner", "alice"}, {"Station", "desk"},
                 {"Popup", "on"},     {"Units", "Inches"}, {"Trays", "Two"},   {"Link", "Net"}};
  {
    CPrinterDriverSettings settings(description, printer(), block);
    ASSERT_TRUE(settings.LoadSettings(printer(), 0));
    for (const auto& c : changes) ASSERT_EQ(settings.SetValue(nullptr, 0, c.feature, c.value), S_OK) << c.feature;
    // The printer's sheet, the printer-wide defaults, the job-time prompt.
    EXPECT_TRUE(settings.SaveSettings(printer(), 0));
    EXPECT_TRUE(settings.SaveSettings(printer(), 1));
    EXPECT_TRUE(settings.SaveSettings(printer(), 4));
  }
  CPrinterDriverSettings settings(description, printer(), block);
  ASSERT_TRUE(settings.LoadSettings(printer(), 1));
  for (const auto& c : changes) EXPECT_EQ(Get(settings, c.feature), c.value) << c.feature;
  EXPECT_EQ(Get(settings, "SettingName"), "") << "memory only: the default in a new object";
}

TEST_F(Settings, AValueGoesToTheFirstRowThatHoldsIt) {
  // "Both" is in rows 2 and 5 (a document property and a non-devmode value).
  auto* description = Describe(Value("Both", "EXTERNAL", "STR(8)", "x") + kEveryKind);
  CPrinterDriverSettings settings(description, printer(), nullptr);
  ASSERT_EQ(settings.SetValue(nullptr, 0, "Units", "Inches"), S_OK);
  EXPECT_EQ(settings.GetFeatureState(5, "Units"), kCellWritten);
  EXPECT_EQ(settings.GetFeatureState(2, "Units"), CPrinterDriverSettings::kStateNotKept);
  EXPECT_EQ(settings.GetFeatureState(9, "Units"), CPrinterDriverSettings::kStateNotKept);
  EXPECT_EQ(Get(settings, "Toner"), "<failed>") << "no private block attached";
  EXPECT_EQ(settings.SetValue(nullptr, 0, "NoSuchFeature", "1"), E_FAIL);

  ASSERT_EQ(settings.SetBinaryValue("Owner", reinterpret_cast<const BYTE*>("\x0a\x0b"), 2), S_OK);
  EXPECT_EQ(Get(settings, "Owner"), "0a0b");
  BYTE one = 0;
  DWORD size = 1;
  EXPECT_EQ(settings.GetBinaryValue("Owner", &one, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 2u);
}

TEST_F(Settings, ADevmodeWithoutASoundPrivateBlockIsPassedOver) {
  auto* description = Describe(kEveryKind);
  CPrinterDriverSettings settings(description, printer(), nullptr);
  CPreservation* devmodeStorage = settings.Storage(0);
  const DWORD blockSize = devmodeStorage->GetDataSize() + 32;
  std::vector<BYTE> good = Devmode(blockSize);
  ASSERT_EQ(settings.SetValue(reinterpret_cast<DEVMODEW*>(good.data()), static_cast<DWORD>(good.size()), "Toner", "On"),
            S_OK);
  EXPECT_EQ(Get(settings, "Toner", &good), "On");

  // Outside input: every size and offset is checked against the bytes held.
  const size_t block = sizeof(DEVMODEW) + 16;
  struct Case {
    const char* name;
    void (*damage)(std::vector<BYTE>&, size_t block);
    DWORD size;  // the bytes the caller says it holds; 0: all
  };
  const Case cases[] = {
      {"wrong signature", [](std::vector<BYTE>& b, size_t at) { b[at + 4] ^= 0xFF; }, 0},
      {"huge dmDriverExtra", [](std::vector<BYTE>& b, size_t) { reinterpret_cast<DEVMODEW*>(b.data())->dmDriverExtra = 0xFFFF; }, 0},
      {"offset past the end", [](std::vector<BYTE>& b, size_t) { b[sizeof(DEVMODEW) + 8] = 0xF0; b[sizeof(DEVMODEW) + 9] = 0xFF; }, 0},
      {"block size past the end", [](std::vector<BYTE>& b, size_t at) { b[at + 1] = 0x7F; }, 0},
      {"block size below its header", [](std::vector<BYTE>& b, size_t at) { b[at] = 8; b[at + 1] = 0; }, 0},
      {"dmSize past the end", [](std::vector<BYTE>& b, size_t) { reinterpret_cast<DEVMODEW*>(b.data())->dmSize = 0xF000; }, 0},
      {"short of the whole devmode", [](std::vector<BYTE>&, size_t) {}, 1},
      {"just the data size and the header", [](std::vector<BYTE>&, size_t) {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> bytes = good;
    c.damage(bytes, block);
    DWORD size = static_cast<DWORD>(bytes.size());
    if (c.size == 1) size -= 1;
    if (c.size == 2) size = devmodeStorage->GetDataSize() + 32;
    const std::vector<BYTE> before = bytes;
    EXPECT_EQ(Get(settings, "Toner", &bytes, size), "<failed>");
    EXPECT_EQ(settings.SetValue(reinterpret_cast<DEVMODEW*>(bytes.data()), size, "Toner", "Off"), E_FAIL);
    EXPECT_EQ(bytes, before) << "nothing written";
    EXPECT_EQ(Get(settings, "Units", &bytes, size), "Millimeter") << "the other rows still answer";
  }

  // A block handed to the object whose size says it cannot hold the data is
  // not used, and the one before is let go.
  std::vector<BYTE> small = Devmode(32);
  settings.AttachPrivateDevmode(good.data() + block);
  EXPECT_EQ(Get(settings, "Toner"), "On");
  settings.AttachPrivateDevmode(small.data() + block);
  EXPECT_EQ(Get(settings, "Toner"), "<failed>");
}

TEST_F(Settings, TheKindOfASaveOrLoadChoosesEachStoragesTarget) {
  EXPECT_EQ(CPrinterDriverSettings::SaveTarget(5, 0), kTargetFavorite);
  EXPECT_EQ(CPrinterDriverSettings::SaveTarget(5, 5), kTargetFavorite);
  for (DWORD row : {1u, 2u, 3u, 4u, 6u, 7u, 8u}) EXPECT_EQ(CPrinterDriverSettings::SaveTarget(5, row), kTargetNone);
  for (DWORD row = 0; row < 9; ++row) {
    EXPECT_EQ(CPrinterDriverSettings::LoadTarget(10, row), kTargetNone);
    EXPECT_EQ(CPrinterDriverSettings::LoadTarget(9, row), kTargetNone) << "9 is a save kind only";
    EXPECT_EQ(CPrinterDriverSettings::SaveTarget(11, row), kTargetNone);
  }
  EXPECT_EQ(CPrinterDriverSettings::LoadTarget(6, 0), kTargetKeep);

  // A save that cannot reach its store reports it; the rest still save. The
  // printer's own settings are written only when they change, so a user who
  // may not change the printer saves the rest while they stay as they were.
  auto* description = Describe(kEveryKind);
  ASSERT_TRUE(GetPrinterId(printer(), nullptr)) << "the per-user key needs the printer's identity";
  HANDLE user = Open(u"Queue", PRINTER_ACCESS_USE);
  CPrinterDriverSettings settings(description, user, nullptr);
  ASSERT_TRUE(settings.LoadSettings(user, 0));
  ASSERT_EQ(settings.SetValue(nullptr, 0, "Station", "desk"), S_OK);
  ASSERT_EQ(settings.SetValue(nullptr, 0, "Memory", "256MB"), S_OK) << "its value already";
  EXPECT_TRUE(settings.SaveSettings(user, 0)) << "nothing of the printer's changed";
  EXPECT_EQ(UserString(u"UserInfo", u"Station"), u"desk");
  ASSERT_EQ(settings.SetValue(nullptr, 0, "Memory", "512MB"), S_OK);
  EXPECT_FALSE(settings.SaveSettings(user, 0)) << "the printer-wide settings need the right to change the printer";
  EXPECT_FALSE(HasPrinterValue(u"DriverSettings", u"PackageData_DriverSettings_Ex"));
  EXPECT_TRUE(settings.SaveSettings(user, 4));

  // Through a handle with the right the change is stored, and once stored
  // the same values are not written again.
  CPrinterDriverSettings admin(description, printer(), nullptr);
  ASSERT_TRUE(admin.LoadSettings(printer(), 0));
  ASSERT_EQ(admin.SetValue(nullptr, 0, "Memory", "512MB"), S_OK);
  ASSERT_TRUE(admin.SaveSettings(printer(), 0));
  ASSERT_TRUE(HasPrinterValue(u"DriverSettings", u"PackageData_DriverSettings_Ex"));
  CPrinterDriverSettings again(description, user, nullptr);
  ASSERT_TRUE(again.LoadSettings(user, 0));
  ASSERT_EQ(again.SetValue(nullptr, 0, "Memory", "512MB"), S_OK);
  EXPECT_TRUE(again.SaveSettings(user, 0)) << "stored as it is";
}

// An application's document keeps its values outside the DEVMODE in the
// document-property file the DEVMODE names. Without one the save cannot keep
// them: it says so, naming each value and its size, and what the printer's
// data held stays.
TEST_F(Settings, AValueItsPlaceRefusesIsNamedAndWhatWasStoredStays) {
  auto* description = Describe(PickOne("Units", "OEMDM", {"Millimeter", "Inches"}) +
                               Value("Summary", "OEMDM", "BYTE(300)", "0") +
                               Value("DocPropFileName", "OEMDM_MUST", "STR(260)", "\"\""));
  CPreservation_Devmode layout;
  ASSERT_TRUE(layout.Initialize(description, printer(), "OEMDM_MUST", nullptr, nullptr, false));
  std::vector<BYTE> devmode = Devmode(layout.GetDataSize() + 32);
  BYTE* block = devmode.data() + sizeof(DEVMODEW) + 16;
  const std::string summary = "04000000" + std::string(592, '0');
  {
    CPrinterDriverSettings settings(description, printer(), block);
    ASSERT_TRUE(settings.LoadSettings(printer(), 1));
    ASSERT_TRUE(settings.SaveSettings(printer(), 1)) << "the printer-wide defaults: the printer's data";
  }
  const std::u16string file = qvplat::TempDir() + u"\\kzdocument.tmp";
  const struct {
    const char* what;
    std::u16string fileName;
    bool saved;
  } cases[] = {{"no document-property file", u"", false}, {"its document-property file", file, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CPrinterDriverSettings settings(description, printer(), block);
    ASSERT_EQ(settings.SetValue(nullptr, 0, "DocPropFileName", WideToUtf8(c.fileName).c_str()), S_OK);
    ASSERT_TRUE(settings.LoadSettings(printer(), 3));
    ASSERT_EQ(settings.SetValue(nullptr, 0, "Units", "Inches"), S_OK);
    ASSERT_EQ(settings.SetValue(nullptr, 0, "Summary", summary.c_str()), S_OK);
    EXPECT_EQ(settings.SaveSettings(printer(), 3), c.saved);
    const std::vector<UnstoredValue> lost =
        c.saved ? std::vector<UnstoredValue>{}
                : std::vector<UnstoredValue>{{"Summary", 300, kTargetDocPropFile}, {"Units", 6, kTargetDocPropFile}};
    EXPECT_EQ(settings.LastUnstored(), lost);

    CPrinterDriverSettings document(description, printer(), block);
    ASSERT_TRUE(document.LoadSettings(printer(), 3));
    EXPECT_EQ(Get(document, "Units"), c.saved ? "Inches" : "Millimeter") << "else the printer's, as stored before";
    EXPECT_EQ(Get(document, "Summary").substr(0, 8), c.saved ? "04000000" : "00000000");
  }
}

TEST_F(Settings, TheIdentityIsRecordedOnceCheckFirst) {
  auto* description = Describe(kEveryKind, 0xABCD);
  { CPrinterDriverSettings settings(description, printer(), nullptr); }
  std::vector<BYTE> id, check;
  ASSERT_TRUE(GetPrinterDataBinary(printer(), nullptr, kFeatureDataCacheId, &id));
  ASSERT_TRUE(GetPrinterDataBinary(printer(), nullptr, kFeatureDataCacheIdCheck, &check));
  EXPECT_EQ(id, (std::vector<BYTE>{0xCD, 0xAB, 0, 0}));
  EXPECT_EQ(check, id);
  // Recorded already: neither value is written again.
  ASSERT_TRUE(DeletePrinterDataValue(printer(), nullptr, kFeatureDataCacheIdCheck));
  { CPrinterDriverSettings settings(description, printer(), nullptr); }
  EXPECT_FALSE(HasPrinterValue(nullptr, kFeatureDataCacheIdCheck));
}

}  // namespace
