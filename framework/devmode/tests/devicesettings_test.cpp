// The device-settings storage: the package in the printer's data and the
// user's copy, which of them wins, what the mode allows, the values carried
// over to new description files and the older versions' texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FeatureDataCache.h"
#include "UserDriverSettings.h"
#include "storage_fixture.h"

using namespace Kzpf;
using storagetest::PickOne;
using storagetest::Read;
using storagetest::Value;

namespace {

// The printer's data and the user's copy use the same section name, so a value such as UpdateTime
// can exist in both places and has to be asked for separately.
constexpr const char16_t* kSection = u"DriverSettings\\DeviceOptions";

// Keeps the buffers of all storages bound in a test. They belong to the fixture, so they outlive
// the storages that a test creates in its body.
class DeviceSettings : public storagetest::StorageTest {
 protected:
  // The size is asked for only after Initialize has bound the features. The checks are EXPECT and
  // not ASSERT because a fatal assertion cannot be used in a function that returns a value.
  std::unique_ptr<CPreservation_UserDriverSettings> Bind(CDeviceDescription_PlugIn* description, HANDLE printer) {
    auto storage = std::make_unique<CPreservation_UserDriverSettings>(true);
    EXPECT_TRUE(storage->Initialize(description, printer, "EXTERNAL_PRINTERDATA", nullptr, "DEVICE_OPTIONS", true));
    // The extra byte gives data() a real address even when no feature is stored; the storage is
    // told the size without it. Later calls may grow the outer vector, but that moves the inner
    // vectors and leaves their bytes in place, so earlier storages keep valid pointers.
    buffers_.emplace_back(storage->GetDataSize() + 1, 0);  // never empty
    EXPECT_TRUE(storage->AttachBuffer(buffers_.back().data(), storage->GetDataSize()));
    return storage;
  }
  // Two equal numbers mark the printer's data as completely written. The carry-over test makes
  // them differ to imitate a save that was interrupted.
  void RecordIdentity(DWORD id) {
    ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), kFeatureDataCacheIdCheck, &id, 4));
    ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), kFeatureDataCacheId, &id, 4));
  }
  bool HasUserValue(const char16_t* name) {
    std::vector<BYTE> bytes;
    return ReadUserPrinterBinary(printer(), DriverKey(), kSection, name, &bytes);
  }
  std::vector<std::vector<BYTE>> buffers_;
};

// The first option is the default: a Trays that reads "One" has not received any stored value.
const std::string kTrays = PickOne("Trays", "EXTERNAL_PRINTERDATA", {"One", "Two", "Three"});

TEST_F(DeviceSettings, AUserWithoutRightsKeepsACopyThatWinsForThemOnly) {
  auto* description = Describe(kTrays);
  {
    // The inner scope ends the administrator's storage before the user's is bound, so the value
    // can reach the user only through the printer's data.
    auto admin = Bind(description, printer());
    admin->SetMode(0);
    admin->Reload(printer(), kTargetPrinterAndUser, 0);
    ASSERT_EQ(admin->UpdateFeature(nullptr, "Trays", "Two"), S_OK);
    ASSERT_TRUE(admin->SaveAllFeatures(printer(), kTargetPrinterData));
  }
  // The administrator's save lies in the past (the clock counts milliseconds).
  const SYSTEMTIME past{2020, 1, 3, 1, 0, 0, 0, 0};
  // Two saves in the same millisecond would carry equal times, and then the printer's data win.
  // The third SYSTEMTIME member is the day of the week, so the 3 is a Wednesday and the 1 after it
  // is the day.
  ASSERT_TRUE(SetPrinterDataBinary(printer(), kSection, u"UpdateTime", &past, sizeof(past)));
  HANDLE user = Open(u"Queue", PRINTER_ACCESS_USE);
  {
    auto storage = Bind(description, user);
    storage->SetMode(0);
    storage->Reload(user, kTargetPrinterAndUser, 0);
    // The user has no copy yet and therefore sees the administrator's value.
    EXPECT_EQ(Read(*storage, "Trays"), "Two");
    ASSERT_EQ(storage->UpdateFeature(nullptr, "Trays", "Three"), S_OK);
    // The save succeeds as soon as the user's copy is stored. That the printer's data were refused
    // shows only in CanWritePrinterData, so a caller that needs to know must ask for it
    // afterwards.
    EXPECT_TRUE(storage->SaveAllFeatures(user, kTargetPrinterAndUser)) << "the user's copy was written";
    EXPECT_FALSE(storage->CanWritePrinterData()) << "the printer's data refused the write";
  }
  EXPECT_TRUE(HasUserValue(u"PackageData_DeviceOptions_Ex"));
  EXPECT_TRUE(HasUserValue(u"UpdateTime"));
  EXPECT_TRUE(HasUserValue(u"FeatureDataCache_UserDeviceOptions_Ex")) << "the copy's layout goes with it";

  // A new storage with its own buffer proves that "Three" comes from the stored copy and not from
  // the object that saved it.
  auto again = Bind(description, user);
  again->SetMode(0);
  again->Reload(user, kTargetPrinterAndUser, 0);
  EXPECT_TRUE(again->IsUserCopyNewer());
  EXPECT_EQ(Read(*again, "Trays"), "Three");
  // The printer's data still hold the administrator's value.
  again->Reload(user, kTargetPrinterData, 8);
  EXPECT_EQ(Read(*again, "Trays"), "Two");
}

// UpdateTime serves as the trace of each save: the mode and the target together decide whether it
// appears in the printer's data, in the user's copy or in neither.
TEST_F(DeviceSettings, TheModeDecidesWhetherThePrinterDataAreWritten) {
  auto* description = Describe(kTrays);
  auto storage = Bind(description, printer());
  storage->Reload(printer(), kTargetPrinterAndUser, 0);
  ASSERT_EQ(storage->UpdateFeature(nullptr, "Trays", "Two"), S_OK);
  storage->SetMode(kModeNone);
  ASSERT_TRUE(storage->SaveAllFeatures(printer(), kTargetPrinterData));
  EXPECT_TRUE(HasPrinterValue(kSection, u"PackageData_DeviceOptions_Ex")) << "target 0 writes whatever the mode";
  EXPECT_FALSE(HasPrinterValue(kSection, u"UpdateTime"));
  // With this mode the same target reaches only the user's copy, so the printer's data remain
  // without a time.
  storage->SetMode(2);  // a save of the user's document defaults
  ASSERT_EQ(storage->UpdateFeature(nullptr, "Trays", "Three"), S_OK);
  ASSERT_TRUE(storage->SaveAllFeatures(printer(), kTargetPrinterAndUser));
  EXPECT_FALSE(HasPrinterValue(kSection, u"UpdateTime"));
  EXPECT_TRUE(HasUserValue(u"UpdateTime"));
  // Only the mode differs from the save before; target and values are unchanged, and now the
  // printer's data receive their time too.
  storage->SetMode(0);
  ASSERT_TRUE(storage->SaveAllFeatures(printer(), kTargetPrinterAndUser));
  EXPECT_TRUE(HasPrinterValue(kSection, u"UpdateTime"));

  // Equal times: the printer's data win.
  std::vector<BYTE> time;
  // The printer's time is copied byte for byte into the user's copy. A tie is not enough for the
  // user's copy: it must be strictly later to win.
  ASSERT_TRUE(GetPrinterDataBinary(printer(), kSection, u"UpdateTime", &time));
  ASSERT_TRUE(WriteUserPrinterData(printer(), DriverKey(), kSection, u"UpdateTime", time.data(), static_cast<DWORD>(time.size())));
  storage->Reload(printer(), kTargetPrinterAndUser, 0);
  EXPECT_FALSE(storage->IsUserCopyNewer());
}

TEST_F(DeviceSettings, ValuesAreCarriedOverToNewDescriptionFiles) {
  auto* before = Describe(kTrays + PickOne("Gone", "EXTERNAL_PRINTERDATA", {"A", "B"}), 1);
  RecordIdentity(1);  // as the settings object records it once its storages are bound
  {
    auto storage = Bind(before, printer());
    storage->SetMode(0);
    storage->Reload(printer(), kTargetPrinterAndUser, 0);
    ASSERT_EQ(storage->UpdateFeature(nullptr, "Trays", "Three"), S_OK);
    ASSERT_EQ(storage->UpdateFeature(nullptr, "Gone", "B"), S_OK);
    ASSERT_TRUE(storage->SaveAllFeatures(printer(), kTargetPrinterAndUser));
  }
  // The new files add a feature before the kept one and drop another.
  const std::string after = PickOne("Added", "EXTERNAL_PRINTERDATA", {"X", "Y"}) + kTrays;
  {
    // Binding happens while the recorded identity is still 1, then 2 is recorded, and only then
    // are the old values applied. This is the order in which the settings object works.
    auto storage = Bind(Describe(after, 2), printer());
    RecordIdentity(2);
    storage->ApplyImportedValues();
  }
  // Nothing called SaveAllFeatures after the import, so what a fresh storage reads here was stored
  // by ApplyImportedValues itself. Added now stands before Trays, so the old bytes could not
  // simply be reused: values have to be matched by feature name.
  auto storage = Bind(Describe(after, 2), printer());
  storage->SetMode(0);
  storage->Reload(printer(), kTargetPrinterData, 0);
  EXPECT_EQ(Read(*storage, "Trays"), "Three") << "kept, at its new place";
  EXPECT_EQ(Read(*storage, "Added"), "X") << "new: its default";
  EXPECT_EQ(Read(*storage, "Gone"), "<failed>");
  storage->Reload(printer(), kTargetPrinterAndUser, 0);
  EXPECT_EQ(Read(*storage, "Trays"), "Three") << "the user's copy was carried over too";

  // Printer data that were left half-written carry nothing over.
  const DWORD check = 5;
  // The check number becomes 5 while the identity is still 2, which marks the printer's data as
  // unfinished. The user's copy loses its identity as well, so it cannot supply the values
  // instead.
  ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), kFeatureDataCacheIdCheck, &check, 4));
  ASSERT_TRUE(DeleteUserPrinterValue(printer(), DriverKey(), kSection, u"FeatureDataCache_ID"));
  auto halfWritten = Bind(Describe(kTrays, 3), printer());
  RecordIdentity(3);
  halfWritten->ApplyImportedValues();
  halfWritten->SetMode(0);
  halfWritten->Reload(printer(), kTargetPrinterData, 0);
  // The stored package held "Three", so reading the default shows that it was dropped and not read
  // with the wrong layout.
  EXPECT_EQ(Read(*halfWritten, "Trays"), "One") << "the package of the old layout does not fit";
}

TEST_F(DeviceSettings, OlderVersionsTrayTextsAreRenumberedForSomeModels) {
  const std::string trays = Value("PaperSize_Tray3", "EXTERNAL_PRINTERDATA", "STR(16)", "none") +
                            Value("PaperSize_Tray0", "EXTERNAL_PRINTERDATA", "STR(16)", "none") +
                            Value("TrayComposition", "EXTERNAL_PRINTERDATA", "STR(16)", "2Tray");
  // The composition decides the renumbering: with 4TrayHC the keyword of tray 3 is looked up as
  // tray 5, with 2Tray it keeps its number. Tray 0 becomes tray 1 in both passes.
  for (const char* composition : {"4TrayHC", "2Tray"}) {
    SCOPED_TRACE(composition);
    ASSERT_TRUE(SetPrinterDataString(printer(), kDriverSettingsSection, u"TrayComposition",
                                     Utf8ToWide(composition)));
    // Each text names its own tray, so the value read later tells which of the old entries was
    // taken.
    for (int n : {1, 3, 5}) {
      ASSERT_TRUE(SetPrinterDataString(printer(), kDriverSettingsSection,
                                       (u"PaperSize_Tray" + Utf8ToWide(std::to_string(n))).c_str(),
                                       u"Tray" + Utf8ToWide(std::to_string(n))));
    }
    auto storage = Bind(Describe("*ModelID: 0x7C2\n" + trays), printer());
    EXPECT_EQ(storage->MapLegacyTrayKeyword("PaperSize_Tray3"),
              std::string(composition) == std::string("4TrayHC") ? "PaperSize_Tray5" : "PaperSize_Tray3");
    EXPECT_EQ(storage->MapLegacyTrayKeyword("PaperSize_Tray0"), "PaperSize_Tray1");
    storage->Reload(printer(), kTargetPrinterData, 0);
    // No text was written for tray 0. Reading "Tray1" instead of the default "none" shows that
    // Reload itself goes through the renumbered keyword.
    EXPECT_EQ(Read(*storage, "PaperSize_Tray0"), "Tray1");
  }
}

}  // namespace
