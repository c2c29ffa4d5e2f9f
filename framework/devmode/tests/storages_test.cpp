// The five plain storage classes: where each keeps its values per target,
// favorites, the per-user preference of the non-devmode values, the binary
// special-pages summary and the values older versions kept elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeatureDataCache.h"
#include "PreservationStorages.h"
#include "storage_fixture.h"

using namespace Kzpf;
using storagetest::PickOne;
using storagetest::Read;
using storagetest::Value;

namespace {

// Saves values through one storage object, then reads them back through the raw printer and
// per-user store or through a second storage, so that each place is checked independently of the
// class that wrote it. Bind prepares a storage in a fixed order: initialize against a description,
// ask the data size, attach a zeroed buffer. After that a test updates features, saves to a
// target, or reloads from one and reads. The fixture owns the buffers, which have to outlive the
// storages using them, and the queue and store are shared by all storages within a test.
class Storages : public storagetest::StorageTest {
 protected:
  // An ASSERT in this helper ends only the helper, not the calling test, so a failed binding is
  // reported but the test goes on.
  void Bind(CPreservation& storage, CDeviceDescription_PlugIn* description, const char* kind,
            const char* featureType = nullptr) {
    ASSERT_TRUE(storage.Initialize(description, printer(), kind, featureType, nullptr, true));
    // The size is known only after Initialize. Growing the outer vector moves the inner ones
    // without relocating their bytes, so pointers attached for earlier storages stay valid when a
    // test binds several.
    buffers_.emplace_back(storage.GetDataSize() + 1, 0);  // never empty
    ASSERT_TRUE(storage.AttachBuffer(buffers_.back().data(), storage.GetDataSize()));
  }
  std::vector<std::vector<BYTE>> buffers_;
};

// A favorite is written to the per-user store under a key built from the SettingName property. The
// two features naming the file and the preference steer loading and saving themselves, so they
// must not come back with a favorite.
TEST_F(Storages, AFavoriteKeepsEveryDevmodeValueButTheFileAndThePreference) {
  auto* description = Describe(PickOne("TonerSave", "OEMDM_MUST", {"Off", "On"}) +
                               Value("DocPropFileName", "OEMDM_MUST", "STR(64)", "x") +
                               Value("PrinterPreference", "OEMDM_MUST", "STR(8)", "False"));
  CPreservation_Devmode storage;
  Bind(storage, description, "OEMDM_MUST");
  ASSERT_EQ(storage.UpdateFeature(nullptr, "TonerSave", "On"), S_OK);
  EXPECT_FALSE(storage.SaveAllFeatures(printer(), kTargetFavorite)) << "no favorite named";
  storage.SetProperty(u"SettingName", u"Draft");
  ASSERT_TRUE(storage.SaveAllFeatures(printer(), kTargetFavorite));
  // The favorite's name goes into the key as hexadecimal text, so the test computes the same key
  // to look into the store directly.
  const std::u16string favorite = GetFavoriteSubKey(u"Draft");
  EXPECT_EQ(favorite, u"Favorite\\" + WideToHex(u"Draft"));
  EXPECT_EQ(UserString(favorite, u"TonerSave"), u"On");
  std::u16string missing;
  EXPECT_FALSE(ReadUserPrinterString(printer(), DriverKey(), favorite.c_str(), u"DocPropFileName", &missing));
  EXPECT_FALSE(ReadUserPrinterString(printer(), DriverKey(), favorite.c_str(), u"PrinterPreference", &missing));
  EXPECT_TRUE(storage.SaveAllFeatures(printer(), kTargetNone)) << "the block itself is the store";

  CPreservation_Devmode other;
  Bind(other, description, "OEMDM_MUST");
  other.SetProperty(u"SettingName", u"Draft");
  // This storage has its own zeroed buffer, where 0 means "Off", and "Off" is the default too.
  // Reading "On" can therefore come only from the saved favorite.
  other.Reload(printer(), kTargetFavorite, 5);
  EXPECT_EQ(Read(other, "TonerSave"), "On");
}

// Both stores hold a value and only the PrinterPreference property chooses between them. The
// comparison is case-sensitive: "True" gives the user's "Inches", while "true" or no property at
// all gives the printer's "Millimeter".
TEST_F(Storages, TheUsersNonDevmodeCopyWinsOnlyWhenPreferred) {
  auto* description = Describe(PickOne("Units", "OEMDM", {"Millimeter", "Inches"}));
  ASSERT_TRUE(SetPrinterDataString(printer(), kNonDevSection, u"Units", u"Millimeter"));
  ASSERT_TRUE(WriteUserPrinterString(printer(), DriverKey(), kNonDevSection, u"Units", u"Inches"));
  for (const char16_t* preference : {u"True", u"true", u""}) {
    // A new storage for each pass keeps a value loaded under one preference from answering for the
    // next.
    CPreservation_NonDev storage;
    Bind(storage, description, "OEMDM");
    if (*preference) storage.SetProperty(u"PrinterPreference", preference);
    storage.Reload(printer(), kTargetUser, 0);
    EXPECT_EQ(Read(storage, "Units"), std::u16string(preference) == u"True" ? "Inches" : "Millimeter")
        << WideToUtf8(preference);
  }
}

// The old text has to be in the printer's data before Bind, because binding does the conversion:
// "0a0b" becomes the two bytes 0A 0B under the name with the "_Ex" suffix.
TEST_F(Storages, TheSpecialPagesSummaryIsBinaryAndAnOldTextIsConvertedOnce) {
  const std::string text = Value("SpecialPagesSummary", "OEMDM", "BYTE(2)", "0000");
  // Left by an older version, before the description files changed.
  ASSERT_TRUE(SetPrinterDataString(printer(), kNonDevSection, u"SpecialPagesSummary", u"0a0b"));
  CPreservation_NonDev storage;
  Bind(storage, Describe(text, 0x777), "OEMDM");
  std::vector<BYTE> bytes;
  ASSERT_TRUE(GetPrinterDataBinary(printer(), kNonDevSection, u"SpecialPagesSummary_Ex", &bytes));
  EXPECT_EQ(bytes, (std::vector<BYTE>{0x0A, 0x0B}));
  EXPECT_FALSE(HasPrinterValue(kNonDevSection, u"SpecialPagesSummary")) << "removed by an administrator's binding";

  storage.Reload(printer(), kTargetPrinterData, 8);
  // Callers still see hexadecimal text; only the stored form is binary.
  EXPECT_EQ(Read(storage, "SpecialPagesSummary"), "0a0b");
  ASSERT_EQ(storage.UpdateFeature(nullptr, "SpecialPagesSummary", "ff01"), S_OK);
  ASSERT_TRUE(storage.SaveAllFeatures(printer(), kTargetPrinterData));
  ASSERT_TRUE(GetPrinterDataBinary(printer(), kNonDevSection, u"SpecialPagesSummary_Ex", &bytes));
  EXPECT_EQ(bytes, (std::vector<BYTE>{0xFF, 0x01}));
  // "xyz" is not hexadecimal, so there are no bytes to store and the write fails.
  EXPECT_FALSE(storage.WritePrinterDataValue(kNonDevSection, u"SpecialPagesSummary", u"xyz"));
}

// The value lies only in the non-devmode section, not in the section this class normally uses.
// Model 0x7B5 still finds "On" there, while 0x900 does not look and answers its default "Off".
TEST_F(Storages, MailNotifyOfTheOlderModelsIsStillFoundInNonDev) {
  ASSERT_TRUE(WriteUserPrinterString(printer(), DriverKey(), kNonDevSection, u"MailNotify", u"On"));
  for (const char* model : {"0x7B5", "0x900"}) {
    auto* description = Describe(std::string("*ModelID: ") + model + "\n" +
                                 Value("MailNotify", "EXTERNAL", "STR(8)", "Off"));
    CPreservation_UserInfo_DocProp storage;
    Bind(storage, description, "EXTERNAL", "DOC_PROPERTY");
    storage.Reload(printer(), kTargetUser, 0);
    EXPECT_EQ(Read(storage, "MailNotify"), std::string(model) == "0x7B5" ? "On" : "Off") << model;
  }
}

// Three classes are bound to one description and each takes its features by storage kind and
// feature type. Every saved value differs from its default ("dd" against "d"), so a default cannot
// pass for a stored value.
TEST_F(Storages, EachClassStoresWhereItsTargetsSay) {
  auto* description = Describe(Value("Doc", "EXTERNAL", "STR(8)", "d") +
                               Value("Prn", "EXTERNAL", "STR(8)", "p", "  *Featuretype: PRINTER_PROPERTY\n") +
                               Value("Tmp", "TEMPORARY", "STR(8)", "t"));
  CPreservation_UserInfo_DocProp doc;
  CPreservation_UserInfo_UserOnly prn;
  CPreservation_Temp tmp;
  Bind(doc, description, "EXTERNAL", "DOC_PROPERTY");
  Bind(prn, description, "EXTERNAL", "PRINTER_PROPERTY");
  Bind(tmp, description, "TEMPORARY");
  ASSERT_EQ(doc.UpdateFeature(nullptr, "Doc", "dd"), S_OK);
  ASSERT_EQ(prn.UpdateFeature(nullptr, "Prn", "pp"), S_OK);
  ASSERT_EQ(tmp.UpdateFeature(nullptr, "Tmp", "tt"), S_OK);
  EXPECT_TRUE(doc.SaveAllFeatures(printer(), kTargetPrinterData));
  EXPECT_TRUE(prn.SaveAllFeatures(printer(), kTargetUser));
  EXPECT_TRUE(tmp.SaveAllFeatures(printer(), kTargetPrinterData)) << "done, and nothing written";
  EXPECT_EQ(PrinterString(kUserInfoSection, u"Doc"), u"dd");
  EXPECT_EQ(UserString(kUserInfoSection, u"Prn"), u"pp");
  // Both the section and the root of the printer's data are checked, since the save reports
  // success without writing.
  EXPECT_FALSE(HasPrinterValue(kUserInfoSection, u"Tmp"));
  EXPECT_FALSE(HasPrinterValue(nullptr, u"Tmp"));

  // The user-only storage loads no printer-data target of its own.
  CPreservation_UserInfo_UserOnly reader;
  Bind(reader, description, "EXTERNAL", "PRINTER_PROPERTY");
  reader.Reload(printer(), kTargetPrinterData, 8);
  // An unloaded text reads as empty, not as the default "p", because the answer comes straight
  // from the buffer.
  EXPECT_EQ(Read(reader, "Prn"), "") << "not loaded: the zeroed buffer";
  reader.Reload(printer(), kTargetUser, 8);
  EXPECT_EQ(Read(reader, "Prn"), "pp");
  // The temporary storage reads its default after a load of kind 8.
  tmp.Reload(printer(), kTargetNone, 8);
  // The "tt" written earlier is dropped by this load; without that the read would still give it.
  EXPECT_EQ(Read(tmp, "Tmp"), "t");
}

}  // namespace
