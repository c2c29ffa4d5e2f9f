// The printer-data storage and the printer's account settings: the two
// account values read and written, the account features loaded through them
// (and a user's change of one kept), and the values of the previous format
// carried over and removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeatureDataCache.h"
#include "PrinterDataStorage.h"
#include "storage_fixture.h"

using namespace Kzpf;
using storagetest::PickOne;
using storagetest::Read;
using storagetest::Value;

namespace {

// Binds storages of the PRINTERDATA kind one after another to the same printer. A test gets a new
// storage from each Bind, so a value it reads back has come through the printer's data and not
// from an earlier object.
class PrinterDataStorage : public storagetest::StorageTest {
 protected:
  std::unique_ptr<CPreservation_PrinterData_PS> Bind(CDeviceDescription_PlugIn* description) {
    auto storage = std::make_unique<CPreservation_PrinterData_PS>();
    EXPECT_TRUE(storage->Initialize(description, printer(), "PRINTERDATA", nullptr, nullptr, true));
    // The layout has to be known before the buffer can be sized, so this follows Initialize. The
    // spare byte gives data() something to point at when there are no features; it is not part of
    // the size passed on.
    buffers_.emplace_back(storage->GetDataSize() + 1, 0);  // never empty
    EXPECT_TRUE(storage->AttachBuffer(buffers_.back().data(), storage->GetDataSize()));
    return storage;
  }
  WideList AccountInfo() {
    WideList list;
    GetPrinterDataMultiSz(printer(), nullptr, kAccountInfoValue, &list);
    return list;
  }
  // Owns the bytes the storages work on, so they outlive every storage a test holds. When the
  // outer vector grows, the inner ones are moved and their memory stays in place, which keeps
  // attached pointers valid.
  std::vector<std::vector<BYTE>> buffers_;
};

TEST_F(PrinterDataStorage, TheAccountValuesAreReadAndWrittenAsThePrinterKeepsThem) {
  // Flags=5 sets bits 1 and 4. Bit 2 is clear, the one a save writes for AccountPopup_Admin, so
  // that key reads Off. Mode 2 reads as Administrator, and UserId arrives under the key
  // JobOwnerName_Admin.
  ASSERT_TRUE(SetPrinterDataMultiSz(printer(), nullptr, kAccountInfoValue, {u"Flags=5", u"UserId=abc", u"Stray"}));
  ASSERT_TRUE(SetPrinterDataDword(printer(), nullptr, kAccountModeValue, 2));
  CDevicePortal portal;
  ASSERT_TRUE(portal.LoadAccountSettings(printer()));
  const std::map<std::u16string, std::u16string> expected = {
      {u"AccountMode", u"Administrator"},
      {u"SpecifyJobOwnerName_Admin", u"EnterName"},
      {u"AccountPopup_Admin", u"Off"},
      {u"DisplayPreviousAccountSettings_Admin", u"True"},
      {u"HideJobOwnerName_Admin", u"False"},
      {u"HideAccountID_Admin", u"False"},
      {u"JobOwnerName_Admin", u"abc"},
  };
  // The whole map is compared, so an additional key would fail the test: Stray, which has no
  // equals sign, leaves no value.
  EXPECT_EQ(portal.Values(), expected);

  CDevicePortal noFlags;
  ASSERT_TRUE(SetPrinterDataMultiSz(printer(), nullptr, kAccountInfoValue, {u"AccountId=7"}));
  noFlags.LoadAccountSettings(printer());
  std::u16string value;
  EXPECT_FALSE(noFlags.GetAccountValue(u"AccountPopup_Admin", &value)) << "no flags: the flag keys stay unset";
  // A key that is not one of the account values is refused instead of being added.
  EXPECT_FALSE(noFlags.SetAccountValue(u"Other", u"x"));

  // This portal has loaded nothing, yet its save replaces what the printer held: the AccountId
  // entry from above is gone and mode 2 becomes 0.
  CDevicePortal empty;
  ASSERT_TRUE(empty.SaveAccountSettings(printer()));
  // Starts at a value the save does not write, so the 0 below must have been read.
  DWORD mode = 9;
  ASSERT_TRUE(GetPrinterDataDword(printer(), nullptr, kAccountModeValue, &mode));
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(AccountInfo(), (WideList{u"Flags=0"}));
  empty.SetAccountValue(u"AccountMode", u"user");
  empty.SetAccountValue(u"AccountPopup_Admin", u"On");
  empty.SetAccountValue(u"BillingID_Admin", u"b1");
  ASSERT_TRUE(empty.SaveAccountSettings(printer()));
  ASSERT_TRUE(GetPrinterDataDword(printer(), nullptr, kAccountModeValue, &mode));
  EXPECT_EQ(mode, 0u) << "\"user\" is not \"User\"";
  // AccountPopup_Admin set to On gives bit 2, and BillingID_Admin is stored under the name
  // ChargeUserId. Values that were not set add no entry.
  EXPECT_EQ(AccountInfo(), (WideList{u"Flags=2", u"ChargeUserId=b1"}));
}

TEST_F(PrinterDataStorage, OnAPostScriptModelAUsersAccountChangeSurvivesTheNextLoad) {
  // The portal's values win when an account feature is loaded; the change
  // must reach them.
  auto* description = Describe(PickOne("AccountMode", "PRINTERDATA", {"Administrator", "User"}) +
                               Value("JobOwnerNamePassword_Admin", "PRINTERDATA", "STR(33)", "\"\"",
                                     "  *Security: Encrypt\n") +
                               PickOne("PDLKind", "PRINTERDATA", {"PS", "PCL"}));
  {
    // The scope ends the first storage after its save, so the second one below can know the
    // changes only from the printer's data.
    auto storage = Bind(description);
    storage->Reload(printer(), kTargetPrinterData, 8);
    ASSERT_EQ(storage->UpdateFeature(nullptr, "AccountMode", "User"), S_OK);
    ASSERT_EQ(storage->UpdateFeature(nullptr, "JobOwnerNamePassword_Admin", "pw"), S_OK);
    ASSERT_TRUE(storage->SaveAllFeatures(printer(), kTargetPrinterData));
  }
  DWORD mode = 0;
  ASSERT_TRUE(GetPrinterDataDword(printer(), nullptr, kAccountModeValue, &mode));
  // User is stored as 1. Together with the 2 for Administrator and the 0 for an unknown text, this
  // gives the numbers of the mode value.
  EXPECT_EQ(mode, 1u);
  const WideList info = AccountInfo();
  ASSERT_EQ(info.size(), 2u);
  // rfind with position 0 matches only at the start, so this tests for the prefix and leaves the
  // scrambled rest open.
  EXPECT_EQ(info.back().rfind(u"Password=", 0), 0u);
  EXPECT_EQ(info.back().find(u"pw"), std::u16string::npos) << "kept scrambled";

  auto storage = Bind(description);
  storage->Reload(printer(), kTargetPrinterData, 8);
  // PDLKind is no account value and was not changed; it reads PS beside the two that come through
  // the portal.
  EXPECT_EQ(Read(*storage, "PDLKind"), "PS");
  EXPECT_EQ(Read(*storage, "AccountMode"), "User");
  // The password reads back in plain text, so the load undoes the scrambling of the stored entry.
  EXPECT_EQ(Read(*storage, "JobOwnerNamePassword_Admin"), "pw");
}

TEST_F(PrinterDataStorage, ThePreviousFormatIsCarriedOverAndRemoved) {
  // Written by an older version: the names without "_Ex".
  auto* old = Describe(PickOne("Memory", "PRINTERDATA", {"256MB", "512MB"}), 1);
  {
    // The data is first saved in the current format and then renamed, so the old values hold real
    // bytes and not a block made up by hand.
    auto storage = Bind(old);
    storage->Reload(printer(), kTargetPrinterData, 8);
    ASSERT_EQ(storage->UpdateFeature(nullptr, "Memory", "512MB"), S_OK);
    ASSERT_TRUE(storage->SaveAllFeatures(printer(), kTargetPrinterData));
  }
  // Copies the bytes to the old name before it deletes the new one. A failed ASSERT ends only the
  // lambda, and the steps after it still run.
  auto rename = [&](const char16_t* section, const char16_t* from, const char16_t* to) {
    std::vector<BYTE> bytes;
    ASSERT_TRUE(GetPrinterDataBinary(printer(), section, from, &bytes)) << WideToUtf8(from);
    ASSERT_TRUE(SetPrinterDataBinary(printer(), section, to, bytes.data(), static_cast<DWORD>(bytes.size())));
    ASSERT_TRUE(DeletePrinterDataValue(printer(), section, from));
  };
  rename(u"DriverSettings", u"PackageData_DriverSettings_Ex", u"PackageData_DriverSettings");
  rename(nullptr, u"FeatureDataCache_PrinterData_Ex", u"FeatureDataCache_PrinterData");
  WideList keywords;
  // The keyword list is a list of strings, so it is copied with the calls for that type and not
  // through the binary rename above.
  ASSERT_TRUE(GetPrinterDataMultiSz(printer(), nullptr, u"DriverSettingsFeatureKeywordCache_Ex", &keywords));
  ASSERT_TRUE(SetPrinterDataMultiSz(printer(), nullptr, u"DriverSettingsFeatureKeywordCache", keywords));
  ASSERT_TRUE(DeletePrinterDataValue(printer(), nullptr, u"DriverSettingsFeatureKeywordCache_Ex"));
  // Both identity values name the old description, 1, so the stored layout counts as belonging to
  // other files than the ones described next.
  const DWORD id = 1;
  ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), kFeatureDataCacheIdCheck, &id, 4));
  ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), kFeatureDataCacheId, &id, 4));

  // New description files: a feature added in front.
  auto* current = Describe(PickOne("Added", "PRINTERDATA", {"No", "Yes"}) +
                               PickOne("Memory", "PRINTERDATA", {"256MB", "512MB"}),
                           2);
  {
    // The storage is bound while the recorded identity is still 1, so it meets the data as that of
    // another description. Only then is 2 recorded and are the imported values applied.
    auto storage = Bind(current);
    const DWORD recorded = 2;
    ASSERT_TRUE(SetPrinterDataBinaryRaw(printer(), kFeatureDataCacheId, &recorded, 4));
    storage->ApplyImportedValues();
  }
  EXPECT_FALSE(HasPrinterValue(u"DriverSettings", u"PackageData_DriverSettings"));
  EXPECT_FALSE(HasPrinterValue(nullptr, u"FeatureDataCache_PrinterData"));
  EXPECT_FALSE(HasPrinterValue(nullptr, u"DriverSettingsFeatureKeywordCache"));
  // A new storage reads the values back, after the old names are gone, so 512MB can come only from
  // the current format. Added was not in the old data and has its default.
  auto storage = Bind(current);
  storage->Reload(printer(), kTargetPrinterData, 0);
  EXPECT_EQ(Read(*storage, "Memory"), "512MB");
  EXPECT_EQ(Read(*storage, "Added"), "No");
}

}  // namespace
