// The font substitution table on the installed P7410's queue: the stored
// block's layout and its walk, the choices and substitutions the Advanced
// configuration tab shows, the defaults of the description, and the
// PostScript form that leaves the table to the core driver. The device fonts
// are the test's (the P7410's description lists none); the TrueType fonts
// are the machine's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include "DataMgr.h"
#include "DeviceModel.h"
#include "FontSubstitute.h"
#include "MockDeviceModelMgr.h"
#include "PrinterData.h"
#include "installed_p7410.h"

namespace {

using ::testing::_;
using ::testing::A;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;
using Kzpf::FontSubstitutionMap;

// Writes each UTF-16 unit low byte first, so u"A" becomes 41 00. It goes by the string's length,
// not by a terminator, so NULs inside the text are kept.
std::vector<BYTE> Bytes(const std::u16string& text) {
  std::vector<BYTE> out;
  for (char16_t c : text) out.insert(out.end(), {static_cast<BYTE>(c & 0xFF), static_cast<BYTE>(c >> 8)});
  return out;
}

// Runs the table against the installed queue's real printer data, while the device fonts come from
// a mocked device model. SetUp must have run before Make, because the table reads the fonts
// through data_.
class FontSubstitute : public kzfwtest::InstalledP7410 {
 protected:
  struct DeviceFont {
    std::string keyword;
    std::u16string display;  // with its terminator in the block answer
    std::string xfm;         // empty: the font has none
    // TrueType faces that GetSubstFont reports for this font; ResetToDefaults builds its table
    // from them.
    std::vector<std::u16string> replaces;
  };

  // A fatal failure in the base SetUp only leaves that function, so it is tested here before the
  // mocks are set up.
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    // The fonts differ on purpose: Letter Gothic has no XFM name, Times lists a face that is not
    // installed, and Helvetica and Univers both claim Arial.
    Fonts({{"Courier", u"Courier (printer)", "Courier", {u"Courier New"}},
           {"Gothic", u"Letter Gothic", "", {}},
           {"Times", u"Times (printer)", "TimesPS", {u"Times New Roman", u"No Such Face"}},
           {"Helv", u"Helvetica", "HelvPS", {u"Arial"}},
           {"Univers", u"Univers", "UnivPS", {u"Arial"}}});  // a later font wins the face
    ON_CALL(manager_, GetFeatureDisplayName(std::string("DontSubstiture"), A<std::u16string&>()))
        .WillByDefault(DoAll(SetArgReferee<1>(std::u16string(u"Do not substitute")), Return(true)));
    data_.SetDeviceModelMgr(&manager_);
  }

  // The display name action keeps a reference to its element of fonts_. The list is therefore
  // moved into the member before the loop, and fonts_ must not grow or be replaced while those
  // actions can still run.
  void Fonts(std::vector<DeviceFont> fonts) {
    fonts_ = std::move(fonts);
    std::vector<std::string> keywords;
    for (const DeviceFont& font : fonts_) {
      keywords.push_back(font.keyword);
      // This overload takes C strings, so StrEq compares the characters. The answer points into
      // font.display, and its size counts the terminator: "Helvetica" gives (9 + 1) * 2 = 20
      // bytes.
      ON_CALL(manager_, GetDeviceFontAttribute(::testing::StrEq(font.keyword), ::testing::StrEq("DisplayName"), _, _, _))
          .WillByDefault([&font](const char*, const char*, DWORD* type, const BYTE** data, DWORD* size) {
            *type = Kzpf::kAttrTypeWideString;
            *data = reinterpret_cast<const BYTE*>(font.display.c_str());
            *size = static_cast<DWORD>((font.display.size() + 1) * sizeof(char16_t));
            return S_OK;
          });
      // A font without an XFM name answers E_FAIL with an empty list, which is how Letter Gothic
      // comes to be stored with an empty name.
      ON_CALL(manager_, GetDeviceFontAttribute(font.keyword, std::string("*XFMName:"), _))
          .WillByDefault(DoAll(SetArgReferee<2>(font.xfm.empty() ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{font.xfm}),
                               Return(font.xfm.empty() ? E_FAIL : S_OK)));
      ON_CALL(manager_, GetSubstFont(font.keyword, _))
          .WillByDefault(DoAll(SetArgReferee<1>(font.replaces), Return(S_OK)));
    }
    // The keywords keep the order of the list passed in, and the choices are expected in that same
    // order.
    ON_CALL(manager_, GetDeviceFontList(_)).WillByDefault(DoAll(SetArgReferee<0>(keywords), Return(S_OK)));
  }

  // A second table made here shares only the data manager and the printer with the first, so what
  // it loads must have come from the stored data.
  std::unique_ptr<Kzpf::CFontSubstitute> Make() { return Kzpf::CFontSubstitute::Create(data_, printer()); }

  // The result of the read is dropped; an empty vector is what the PostScript test takes to mean
  // that nothing was stored.
  std::vector<BYTE> Stored(const char16_t* name) {
    std::vector<BYTE> bytes;
    Kzpf::GetPrinterDataBinary(printer(), nullptr, reinterpret_cast<const WCHAR*>(name), &bytes);
    return bytes;
  }
  DWORD StoredSize() {
    DWORD size = 0;
    Kzpf::GetPrinterDataDword(printer(), nullptr, reinterpret_cast<const WCHAR*>(u"FontSubTableSize"), &size);
    return size;
  }

  // Declared before data_, which is given its address in SetUp, so it is destroyed after data_.
  datamgrtest::TableManager manager_;
  Kzpf::CDataMgr data_;
  std::vector<DeviceFont> fonts_;
};

TEST_F(FontSubstitute, TheMachinesTrueTypeFacesAreListedSortedOnceBeforeWhatTheCallerHas) {
  auto table = Make();
  ASSERT_NE(dynamic_cast<Kzpf::CFontSubstituteUni*>(table.get()), nullptr) << "no PluginType: the Unidrv form";
  const std::vector<std::u16string>& faces = table->TrueTypeFonts();
  ASSERT_FALSE(faces.empty());
  // is_sorted accepts equal neighbours, so the next check is needed to rule out duplicates.
  EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end()));
  EXPECT_EQ(std::adjacent_find(faces.begin(), faces.end()), faces.end());
  std::vector<std::u16string> list = {u"kept"};
  ASSERT_EQ(table->GetTrueTypeFonts(list), S_OK);
  EXPECT_EQ(list.size(), faces.size() + 1);
  EXPECT_EQ(list.back(), u"kept");
  EXPECT_EQ(list.front(), faces.front());

  // The stale entry shows that the call replaces the caller's list, unlike GetTrueTypeFonts, which
  // adds to it.
  std::vector<std::u16string> choices = {u"stale"};
  ASSERT_EQ(table->GetDeviceFontChoices(choices), S_OK);
  EXPECT_EQ(choices, (std::vector<std::u16string>{u"Do not substitute", u"Courier (printer)", u"Letter Gothic",
                                                  u"Times (printer)", u"Helvetica", u"Univers"}));
  // When the font list cannot be read the call fails, yet the first choice is still delivered.
  ON_CALL(manager_, GetDeviceFontList(_)).WillByDefault(Return(E_FAIL));
  EXPECT_EQ(table->GetDeviceFontChoices(choices), E_FAIL);
  EXPECT_EQ(choices, std::vector<std::u16string>{u"Do not substitute"});
}

TEST_F(FontSubstitute, TheStoredBlockIsPairsOfTrueTypeAndXfmNamesAndLoadsBack) {
  auto table = Make();
  // Five characters mapped to a font whose XFM name has seven: 2*6 + 2*8 + 2.
  ASSERT_EQ(table->SetSubstitution(u"Arial", u"Courier (printer)"), S_OK);
  table->SaveTable();
  // The length is given because the constructor would otherwise stop at the first NUL: 6 + 8 + 1 =
  // 15 characters, or 30 bytes.
  std::vector<BYTE> expected = Bytes(std::u16string(u"Arial\0Courier\0\0", 15));
  EXPECT_EQ(Stored(u"FontSubTable"), expected);
  EXPECT_EQ(expected.size(), 30u);
  EXPECT_EQ(StoredSize(), 30u);

  // A font without an XFM name is kept with an empty one and loads back
  // without a display name; "do not substitute" removes an entry.
  table->SetSubstitution(u"Courier New", u"Letter Gothic");
  table->SetSubstitution(u"Tahoma", u"Helvetica");
  // Tahoma was mapped one line earlier, so its absence from the block below proves the removal.
  table->SetSubstitution(u"Tahoma", u"Do not substitute");
  table->SetSubstitution(u"Verdana", u"Times (printer)");
  table->SaveTable();
  // 6 + 8 for Arial, 12 + 1 for Courier New with its empty font name, 8 + 8 for Verdana and 1
  // closing NUL make 44 characters.
  expected = Bytes(std::u16string(u"Arial\0Courier\0Courier New\0\0Verdana\0TimesPS\0\0", 44));
  EXPECT_EQ(Stored(u"FontSubTable"), expected);
  EXPECT_EQ(StoredSize(), expected.size());

  auto again = Make();
  again->LoadTable();
  FontSubstitutionMap loaded;
  again->GetTable(loaded);
  EXPECT_EQ(loaded, (FontSubstitutionMap{{u"Arial", u"Courier (printer)"}, {u"Courier New", u""},
                                         {u"Verdana", u"Times (printer)"}}));
  std::u16string device;
  EXPECT_EQ(again->GetSubstitution(u"Verdana", device), S_OK);
  EXPECT_EQ(device, u"Times (printer)");
  // No entry: the first choice, told apart by the result.
  EXPECT_EQ(again->GetSubstitution(u"Tahoma", device), S_FALSE);
  EXPECT_EQ(device, u"Do not substitute");
}

TEST_F(FontSubstitute, AStoredBlockIsWalkedWithinItsLength) {
  struct Case {
    const char* what;
    std::u16string block;
    // Adds one byte after the last whole character, so the block has an odd length; the walk must
    // ignore it.
    bool oddByte;
    FontSubstitutionMap table;
  };
  // A font name cut to "TimesP" matches no XFM name, so Verdana stays in the table with an empty
  // display name. In a stored block the first entry for a face wins, whereas among the defaults
  // the later font does.
  const std::vector<Case> cases = {
      {"ends at an empty name", std::u16string(u"Arial\0HelvPS\0\0Times New Roman\0TimesPS\0", 39), false,
       {{u"Arial", u"Helvetica"}}},
      {"last text without its NUL", std::u16string(u"Arial\0HelvPS\0Verdana\0TimesP", 27), false,
       {{u"Arial", u"Helvetica"}, {u"Verdana", u""}}},
      {"a name without a font", std::u16string(u"Arial\0HelvPS\0Verdana", 20), true,
       {{u"Arial", u"Helvetica"}, {u"Verdana", u""}}},
      {"a first name kept over a later one", std::u16string(u"Arial\0HelvPS\0Arial\0UnivPS\0\0", 27), false,
       {{u"Arial", u"Helvetica"}}},
      {"empty", std::u16string(u"\0", 1), false, {}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = Bytes(c.block);
    if (c.oddByte) bytes.push_back('x');
    // Only the block is written; the test sets no "FontSubTableSize" to go with it.
    ASSERT_TRUE(Kzpf::SetPrinterDataBytes(printer(), nullptr, reinterpret_cast<const WCHAR*>(u"FontSubTable"),
                                          std::move(bytes)));
    // A new table for each case keeps entries of the previous case out of the comparison.
    auto table = Make();
    table->LoadTable();
    FontSubstitutionMap loaded;
    table->GetTable(loaded);
    EXPECT_EQ(loaded, c.table) << c.what;
  }
}

TEST_F(FontSubstitute, DefaultsMapTheInstalledFacesEachDeviceFontReplaces) {
  auto table = Make();
  const std::vector<std::u16string>& faces = table->TrueTypeFonts();
  // The defaults hold only installed faces, so a machine lacking one of these would fail the
  // comparison below for the wrong reason.
  for (const char16_t* face : {u"Arial", u"Courier New", u"Times New Roman"}) {
    ASSERT_NE(std::find(faces.begin(), faces.end(), face), faces.end()) << "the machine has no face the test needs";
  }
  // This entry belongs to no default; the reset has to drop it.
  table->SetSubstitution(u"Verdana", u"Helvetica");
  table->ResetToDefaults();
  FontSubstitutionMap defaults;
  table->GetTable(defaults);
  // "No Such Face" is not installed; Arial goes to the later font.
  EXPECT_EQ(defaults, (FontSubstitutionMap{{u"Arial", u"Univers"}, {u"Courier New", u"Courier (printer)"},
                                           {u"Times New Roman", u"Times (printer)"}}));
  // SaveTable is not called in this test, so finding the defaults here shows that ResetToDefaults
  // stores them itself.
  auto again = Make();
  again->LoadTable();
  FontSubstitutionMap stored;
  again->GetTable(stored);
  EXPECT_EQ(stored, defaults);

  // A whole table handed in replaces the table; the map handed in is used up.
  FontSubstitutionMap handed = {{u"Arial", u"Helvetica"}};
  again->SetTable(std::move(handed));
  EXPECT_TRUE(handed.empty());
  again->GetTable(stored);
  EXPECT_EQ(stored, (FontSubstitutionMap{{u"Arial", u"Helvetica"}}));
}

TEST_F(FontSubstitute, UnderPostScriptTheCoreDriverKeepsTheTable) {
  // Must be set before Make, because Create chooses the form when the table is made.
  manager_.values["PluginType"] = "PScript";
  auto table = Make();
  ASSERT_NE(dynamic_cast<Kzpf::CFontSubstitutePS*>(table.get()), nullptr);
  // Static, so the pointer handed out by the action stays valid after the action returns.
  static const char16_t kCourier[] = u"Courier";
  ON_CALL(manager_, GetFontSubstitution(_, _)).WillByDefault([](const WCHAR*, const WCHAR** device) {
    *device = reinterpret_cast<const WCHAR*>(kCourier);
    return S_OK;
  });
  std::u16string device = u"stale";
  EXPECT_EQ(table->GetSubstitution(u"Courier New", device), S_OK);
  EXPECT_EQ(device, u"Courier");
  ON_CALL(manager_, GetFontSubstitution(_, _)).WillByDefault(Return(E_FAIL));
  // On failure the caller's text is emptied, not left at its former value.
  EXPECT_EQ(table->GetSubstitution(u"Courier New", device), E_FAIL);
  EXPECT_TRUE(device.empty());

  // "Do not substitute" and the empty text pass no device font.
  std::vector<std::pair<std::u16string, bool>> sent;
  // Records only whether a device font was passed, since a null pointer is what stands for no
  // substitution here.
  ON_CALL(manager_, SetFontSubstitution(_, _)).WillByDefault([&](const WCHAR* face, const WCHAR* font) {
    sent.emplace_back(reinterpret_cast<const char16_t*>(face), font != nullptr);
    return S_OK;
  });
  table->SetSubstitution(u"Arial", u"Do not substitute");
  table->SetSubstitution(u"Arial", u"");
  table->SetSubstitution(u"Arial", u"Helvetica");
  EXPECT_EQ(sent, (std::vector<std::pair<std::u16string, bool>>{{u"Arial", false}, {u"Arial", false}, {u"Arial", true}}));
  // Nothing of the plug-in's own table is kept.
  table->SaveTable();
  EXPECT_TRUE(Stored(u"FontSubTable").empty());
}

}  // namespace
