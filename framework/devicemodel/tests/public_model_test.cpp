// The public-devmode model: the eighteen DEVMODE fields as features, read and
// written only inside the block the caller gave.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DeviceModelPublic.h"
#include "DxdSingleton.h"
#include "UserRegistry.h"
#include "installed_p7410.h"

namespace {

// Everything not set here is zero, so tests can compare whole structures byte by byte. dmSize
// covers the full structure, which puts each field in reach unless a test passes a smaller size.
DEVMODEW MakeDevmode() {
  DEVMODEW dm{};
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_COPIES;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmCopies = 1;
  return dm;
}

// Checks the result code without stopping the test and returns the text. On an expected failure
// the "<null>" answer also shows that the output pointer was left null.
std::string Read(CDeviceModel_public& model, const char* keyword, HRESULT expect = S_OK) {
  const char* value = nullptr;
  EXPECT_EQ(model.GetValue(keyword, &value), expect) << keyword;
  return value != nullptr ? value : "<null>";
}

// Returns the result code unchecked, because the tests expect failures as well as successes. The
// pair lives only for the duration of the call.
HRESULT Write(CDeviceModel_public& model, const char* keyword, const char* value, DWORD* changed = nullptr) {
  const PRINT_FEATURE_OPTION pair = {keyword, value};
  return model.SetValue(&pair, changed);
}

TEST(PublicModel, FieldsReadAsTheirTexts) {
  DEVMODEW dm = MakeDevmode();
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  // DMRES_MEDIUM is negative, so the field has to be read as a signed number to give "-3".
  dm.dmPrintQuality = DMRES_MEDIUM;
  // 0xD701 is 215 * 256 + 1 = 55041. Read as a signed 16-bit number it would come out as -10495,
  // so the expected text also checks the width.
  dm.dmFields = 0x0000D701;
  dm.dmMediaType = 0x00010005;  // only the low word is the feature's
  dm.dmTTOption = DMTT_DOWNLOAD_OUTLINE;
  dm.dmICMIntent = 3;
  // sizeof counts the terminating zero, so seven 16-bit units, 14 bytes, are copied.
  std::memcpy(dm.dmFormName, u"Letter", sizeof(u"Letter"));
  CDeviceModel_public model(&dm);

  struct Case {
    const char* keyword;
    const char* text;
  };
  const Case cases[] = {
      {"Orientation", "Landscape"},    {"PrintQuality", "-3"},        {"DMFields", "55041"},    {"PaperType", "5"},
      {"TTOption", "DownloadOutline"}, {"ICMIntent", "ColorIMetric"}, {"dmFormName", "Letter"}, {"Copies", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(model, c.keyword), c.text) << c.keyword;

  // A value that names no option is an empty text, not the first option.
  dm.dmDuplex = 9;
  // The field was changed after the model was built, so this also shows that the model reads the
  // caller's block at each call and keeps no copy of the values. The call itself still succeeds.
  EXPECT_EQ(Read(model, "Duplex"), "");
  EXPECT_EQ(Read(model, "NotAField", E_FAIL), "<null>");
}

TEST(PublicModel, WritesChangeOnlyTheirField) {
  DEVMODEW dm = MakeDevmode();
  dm.dmCollate = DMCOLLATE_TRUE;
  CDeviceModel_public model(&dm);
  // Taken after dmCollate is set, so it holds the exact state before the first write.
  const DEVMODEW before = dm;

  DWORD changed = 7;
  EXPECT_EQ(Write(model, "Orientation", "Landscape", &changed), S_OK);
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(Write(model, "Collate", "Off"), S_OK);
  EXPECT_EQ(dm.dmCollate, DMCOLLATE_FALSE);
  // A name that is not an option changes nothing and still succeeds.
  EXPECT_EQ(Write(model, "Collate", "Sometimes"), S_OK);
  EXPECT_EQ(dm.dmCollate, DMCOLLATE_FALSE);
  // Leading spaces are skipped and the sign is accepted; the number goes into the field without a
  // range check.
  EXPECT_EQ(Write(model, "Copies", "  -7"), S_OK);
  EXPECT_EQ(dm.dmCopies, -7);
  // The number replaces the whole mask and is not combined with the orientation and copies bits
  // set by MakeDevmode.
  EXPECT_EQ(Write(model, "DMFields", "4096"), S_OK);
  EXPECT_EQ(dm.dmFields, 4096u);
  EXPECT_EQ(Write(model, "ICMMethod", "Device"), S_OK);
  EXPECT_EQ(dm.dmICMMethod, 4u);
  EXPECT_EQ(Write(model, "dmFormName", "A5"), S_OK);
  EXPECT_EQ(std::u16string(dm.dmFormName), u"A5");

  // Nothing but those fields moved: the field mask only where written.
  DEVMODEW expected = before;
  expected.dmOrientation = DMORIENT_LANDSCAPE;
  expected.dmCollate = DMCOLLATE_FALSE;
  expected.dmCopies = -7;
  // ICMMethod and dmFormName are written after the mask, and it must still be 4096: writing a
  // field does not set that field's bit in dmFields.
  expected.dmFields = 4096;
  expected.dmICMMethod = 4;
  // The comparison covers the whole array, so the units behind "A5" and its terminating zero must
  // be zero too.
  std::memset(expected.dmFormName, 0, sizeof(expected.dmFormName));
  std::memcpy(expected.dmFormName, u"A5", sizeof(u"A5"));
  EXPECT_EQ(std::memcmp(&dm, &expected, sizeof(dm)), 0);
}

TEST(PublicModel, FormNameLongerThanTheFieldIsRefusedWhole) {
  DEVMODEW dm = MakeDevmode();
  std::memcpy(dm.dmFormName, u"A4", sizeof(u"A4"));
  const DEVMODEW before = dm;
  CDeviceModel_public model(&dm);

  // CCHFORMNAME counts the terminating zero. One character fewer is the longest name that fits; a
  // name of CCHFORMNAME characters leaves no room for the zero and is refused, not cut short.
  const std::string fits(CCHFORMNAME - 1, 'x');
  const std::string tooLong(CCHFORMNAME, 'x');
  EXPECT_EQ(Write(model, "dmFormName", tooLong.c_str()), E_INVALIDARG);
  EXPECT_EQ(std::memcmp(&dm, &before, sizeof(dm)), 0);
  EXPECT_EQ(Write(model, "dmFormName", fits.c_str()), S_OK);
  EXPECT_EQ(Read(model, "dmFormName"), fits);
  // dmLogPixels follows the form name directly in DEVMODEW, so a character too many would land in
  // it.
  EXPECT_EQ(dm.dmLogPixels, before.dmLogPixels);
}

// An older DEVMODE ends before its ICM fields; a DEVMODE may also claim more
// than the block the caller holds. Neither is read or written past its end
// (the sanitizer build sees any byte beyond the allocation).
TEST(PublicModel, FieldsPastTheBlockAreNotTouched) {
  constexpr WORD kShortSize = offsetof(DEVMODEW, dmICMMethod);
  // The allocation is exactly kShortSize bytes and zeroed. Through dm, the test itself may touch
  // only the fields before dmICMMethod.
  std::unique_ptr<BYTE[]> block(new BYTE[kShortSize]());
  auto* dm = reinterpret_cast<DEVMODEW*>(block.get());
  dm->dmSize = kShortSize;
  dm->dmDuplex = DMDUP_VERTICAL;
  CDeviceModel_public model(dm);

  EXPECT_EQ(Read(model, "Duplex"), "DuplexLongEdge");
  // These three fields lie at or behind the end of the short block. Reading and writing both fail
  // with E_FAIL, whereas a model with no devmode at all answers E_INVALIDARG.
  for (const char* keyword : {"ICMMethod", "ICMIntent", "PaperType"}) {
    EXPECT_EQ(Read(model, keyword, E_FAIL), "<null>");
    EXPECT_EQ(Write(model, keyword, "1"), E_FAIL) << keyword;
  }

  // dmSize says 220, the caller's size says 100: the form name (at 102) is
  // outside, Copies (at 86) inside.
  DEVMODEW full = MakeDevmode();
  const char* value = nullptr;
  // The model still holds the short block, but this call works on the one passed in. Copies takes
  // bytes 86 and 87, inside the 100 given, although dmSize claims more.
  EXPECT_EQ(model.GetValueFromDevmode(&full, 100, "Copies", &value), S_OK);
  EXPECT_EQ(model.GetValueFromDevmode(&full, 100, "dmFormName", &value), E_FAIL);
  const PRINT_FEATURE_OPTION pair = {"dmFormName", "A4"};
  EXPECT_EQ(model.SetValueInDevmode(&full, 100, &pair, nullptr), E_FAIL);
  // A size too small to hold dmSize itself.
  EXPECT_EQ(model.GetValueFromDevmode(&full, 40, "DMFields", &value), E_FAIL);
}

TEST(PublicModel, WithoutADevmodeEveryValueCallIsRefused) {
  CDeviceModel_public model;
  const char* value = nullptr;
  EXPECT_EQ(model.GetValue("Copies", &value), E_INVALIDARG);
  EXPECT_EQ(Write(model, "Copies", "2"), E_INVALIDARG);

  DEVMODEW dm = MakeDevmode();
  // Attaches the block without copying it, so the next write shows up directly in dm.
  model.SetPublicDevmode(&dm);
  EXPECT_EQ(Write(model, "Copies", "2"), S_OK);
  EXPECT_EQ(dm.dmCopies, 2);
}

TEST(PublicModel, FeatureAndOptionLists) {
  CDeviceModel_public model;
  const char* const* list = nullptr;
  DWORD count = 0;
  // No devmode is attached in this test: the feature and option lists do not depend on one.
  ASSERT_EQ(model.GetFeatureList(&list, &count), S_OK);
  ASSERT_EQ(count, 18u);
  EXPECT_STREQ(list[0], "DMFields");
  EXPECT_STREQ(list[17], "YResolution");

  // Both outputs start with junk, a non-null pointer and 5, so the checks show that the failing
  // call resets them. Copies holds a number and has no options to list.
  list = reinterpret_cast<const char* const*>(&count);
  count = 5;
  EXPECT_EQ(model.GetOptionList("Copies", &list, &count), E_FAIL);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);

  ASSERT_EQ(model.GetOptionList("TTOption", &list, &count), S_OK);
  std::vector<std::string> names(list, list + count);
  // The order is the model's own and does not follow the field's values: DMTT_SUBDEV is 3 and
  // DMTT_DOWNLOAD is 2, yet SubDev comes first. A list position must not be used as a dmTTOption
  // value.
  EXPECT_EQ(names, (std::vector<std::string>{"Bitmap", "SubDev", "Download", "DownloadOutline"}));
}

TEST(PublicModel, Attributes) {
  CDeviceModel_public model;
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;

  ASSERT_EQ(model.GetFeatureAttribute("Duplex", "DisplayName", &type, &data, &size), S_OK);
  EXPECT_EQ(type, 6u);
  // Type 6 goes with 16-bit text and the size is in bytes with the terminating zero: (6 + 1) * 2 =
  // 14. Type 5 below is narrow text, so "210" takes 3 + 1 = 4.
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data)), u"Duplex");

  ASSERT_EQ(model.GetFeatureAttribute("PaperLength", "DefaultOption", &type, &data, &size), S_OK);
  EXPECT_EQ(type, 5u);
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "210");

  // Both bytes of the size exist.
  ASSERT_EQ(model.GetFeatureAttribute("Copies", "OpenGroupType", &type, &data, &size), S_OK);
  ASSERT_EQ(size, 2u);
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[1], 0);

  EXPECT_EQ(model.GetFeatureAttribute("Copies", "Other", &type, &data, &size), E_FAIL);
  // An unknown feature gives E_INVALIDARG, while an unknown attribute of a known feature gives
  // E_FAIL.
  EXPECT_EQ(model.GetFeatureAttribute("Nope", "DisplayName", &type, &data, &size), E_INVALIDARG);
  EXPECT_EQ(model.GetGlobalAttribute("Product", &type, &data, &size), E_FAIL);

  ASSERT_EQ(model.GetOptionAttribute("Orientation", "Landscape", "DisplayName", &type, &data, &size), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data)), u"Landscape");
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(model.GetOptionAttribute("Orientation", "Upside", "DisplayName", &type, &data, &size), E_INVALIDARG);
  // "1" is a valid value of Copies but not an option, since the feature has none. For options an
  // unknown attribute also gives E_INVALIDARG, unlike the feature call above.
  EXPECT_EQ(model.GetOptionAttribute("Copies", "1", "DisplayName", &type, &data, &size), E_INVALIDARG);
  EXPECT_EQ(model.GetOptionAttribute("Orientation", "Landscape", "Other", &type, &data, &size), E_INVALIDARG);
}

TEST(PublicModel, SetValuesStoresOnePair) {
  DEVMODEW dm = MakeDevmode();
  // The model has no devmode of its own; SetValues works on the block passed with each call.
  CDeviceModel_public model;
  const PRINT_FEATURE_OPTION pairs[] = {{"Copies", "3"}, {"Orientation", "Landscape"}};
  DWORD written = 0, result = 9;
  EXPECT_EQ(model.SetValues(&dm, sizeof(dm), TRUE, pairs, 2, &written, &result), E_FAIL);
  EXPECT_EQ(dm.dmCopies, 1);
  EXPECT_EQ(model.SetValues(&dm, sizeof(dm), FALSE, pairs, 2, &written, &result), S_OK);
  // The second pair is left out without an error, so the written count is how a caller learns that
  // one of the two was stored.
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(dm.dmCopies, 3);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_PORTRAIT);
  // No pairs: nothing to read.
  EXPECT_EQ(model.SetValues(&dm, sizeof(dm), FALSE, pairs, 0, &written, &result), E_INVALIDARG);
}

// The installed queue through a handle that may change the printer's data
// (the printer identity of the per-user store is made there).
class PublicFavorites : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the code would go on with a queue that was not installed.
    if (HasFatalFailure()) return;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // OpenPrinterW takes a pointer to non-const text, so it gets a local copy of the name.
    std::u16string name = installed().printerName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &admin_, &defaults)) << GetLastError();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp failed, so the handle may still be null. It is
    // closed before the base class cleans up.
    if (admin_ != nullptr) ClosePrinter(admin_);
    admin_ = nullptr;
    kzfwtest::InstalledP7410::TearDown();
  }
  // Takes the place of the base class's printer(), so the tests of this fixture use the handle
  // opened with full access.
  HANDLE printer() const { return admin_; }

 private:
  HANDLE admin_ = nullptr;
};

TEST_F(PublicFavorites, SavedFieldsComeBackIntoAnotherDevmode) {
  DEVMODEW saved = MakeDevmode();
  saved.dmOrientation = DMORIENT_LANDSCAPE;
  saved.dmCopies = 12;
  saved.dmDuplex = DMDUP_HORIZONTAL;
  std::memcpy(saved.dmFormName, u"Legal", sizeof(u"Legal"));
  CDeviceModel_public model(&saved);
  // The name contains a backslash, the registry's path separator. The direct read below builds its
  // key with GetFavoriteSubKey, so it does not depend on how such a name is mapped.
  model.SaveToFavorite(printer(), u"My\\Set");

  std::u16string stored;
  ASSERT_TRUE(Kzpf::ReadUserPrinterString(printer(), Kzpf::GetDriverRegKeyPath(printer()), Kzpf::GetFavoriteSubKey(u"My\\Set").c_str(), u"Copies", &stored));
  EXPECT_EQ(stored, u"12");

  DEVMODEW loaded = MakeDevmode();
  // The model must be pointed at the second devmode before loading, or the values would go back
  // into saved. This one starts as portrait with one copy, so matching values can only come from
  // the store.
  model.SetPublicDevmode(&loaded);
  model.LoadFromFavorite(printer(), u"My\\Set");
  EXPECT_EQ(loaded.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(loaded.dmCopies, 12);
  EXPECT_EQ(loaded.dmDuplex, DMDUP_HORIZONTAL);
  EXPECT_EQ(std::u16string(loaded.dmFormName), u"Legal");

  // No name or no printer: nothing is read or written.
  DEVMODEW untouched = MakeDevmode();
  model.SetPublicDevmode(&untouched);
  model.LoadFromFavorite(printer(), u"");
  model.LoadFromFavorite(nullptr, u"My\\Set");
  // The stored set has 12 copies, so a remaining 1 shows that neither call loaded it.
  EXPECT_EQ(untouched.dmCopies, 1);
}

}  // namespace
