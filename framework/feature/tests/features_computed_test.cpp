// Features whose default is computed: from the locale, the customisation
// file, the resource libraries, other features and the accounting tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "ComputedFeatures.h"
#include "buffer_calls.h"
#include "KzText.h"
#include "ResourceHandler.h"
#include "qvplat/machine.h"
#include "features_fixture.h"

using namespace Kzpf;
using specialtest::SpecialFeatureTest;

namespace {

using ComputedDefaults = SpecialFeatureTest;

// Only the US locale of the three gives inches.
TEST_F(ComputedDefaults, UnitsFollowTheMeasurementSystemAndStay) {
  struct Case {
    const char* locale;
    const char* units;
  };
  for (const Case& c : {Case{"en-US", "Inches"}, Case{"de-DE", "Millimeter"}, Case{"ja-JP", "Millimeter"}}) {
    UseLocale(c.locale);
    // Made with new and deleted below, so each locale gets an object that has not computed its
    // default yet.
    auto* units = new CFeature_Units(&*manager_, &container_, "Units", description_->Add("Units"), 0);
    EXPECT_EQ(DefaultText(units), c.units) << c.locale;
    // Computed once: a later change of the locale does not move it.
    UseLocale(std::string(c.units) == "Inches" ? "de-DE" : "en-US");
    // The locale was just switched to one with the opposite unit, so a recomputed default would
    // differ here.
    EXPECT_EQ(DefaultText(units), c.units) << c.locale;
    delete units;
  }
}

// Both features read the same country but by separate rules: zh-CN is the one case that changes
// the 16K size to GCO, while the paper system differs in all five.
TEST_F(ComputedDefaults, RegionalPaperDefaultsFollowTheCountry) {
  struct Case {
    const char* locale;
    const char* paperSystem;
    const char* size16K;
  };
  for (const Case& c : {Case{"en-US", "Inch", "Taiwan"}, Case{"zh-CN", "Kai", "GCO"},
                        Case{"de-DE", "Legal13", "Taiwan"}, Case{"ja-JP", "Mm", "Taiwan"},
                        Case{"pt-BR", "Legal", "Taiwan"}}) {
    UseLocale(c.locale);
    // The description's default "X" matches no expected text, so a pass proves that the computed
    // value replaced it.
    CFeature_RegionalPaperSetting regional(&*manager_, &container_, "RegionalPaperSetting",
                                           description_->Add("RegionalPaperSetting", {}, {{"DefaultOption", "X"}}), 0);
    CFeature_SwitchPaperSize sw(&*manager_, &container_, "SwitchPaperSize",
                                description_->Add("SwitchPaperSize", {}, {{"DefaultOption", "X"}}), 0);
    EXPECT_EQ(DefaultText(&regional), c.paperSystem) << c.locale;
    EXPECT_EQ(DefaultText(&sw), c.size16K) << c.locale;
  }
}

TEST_F(ComputedDefaults, CustomisationFileComesBeforeTheCountry) {
  UseLocale("en-US");
  // Settings by number: Paper_Setting 1 "Mm", 2 "Kai"; Paper_Switch_8K16K 1
  // "GCO"; Font_subst 2 "UsePrinterFont".
  Customize("Paper_Setting.default=1\nPaper_Setting.enforced=2\nPaper_Switch_8K16K.enforced=1\nFont_subst.enforced=2");
  // Both a default (1) and an enforced value (2) are in the file. The default wins, giving "Mm"
  // rather than "Kai"; the US locale alone would have given "Inch".
  auto* regional = Make<CFeature_RegionalPaperSetting>("RegionalPaperSetting");
  auto* sw = Make<CFeature_SwitchPaperSize>("SwitchPaperSize");
  EXPECT_EQ(DefaultText(regional), "Mm");
  EXPECT_EQ(DefaultText(sw), "GCO") << "the enforced value when there is no default";
  // "TTOption" takes the "TrueTypeFont" entries of the file.
  Set("PDLKind", "PCL");
  // Font_subst has only an enforced value, 2, which beats both the description's "SubDev" and the
  // rule by region.
  auto* tt = Make<CFeature_TrueTypeFont>("TTOption", {}, {{"DefaultOption", "SubDev"}});
  EXPECT_EQ(DefaultText(tt), "UsePrinterFont");
}

TEST_F(ComputedDefaults, TrueTypeDefaultWhilePclByRegion) {
  UseLocale("de-DE");  // country 49
  Set("PDLKind", "PCL");
  // Two keywords of one class: they share the PCL condition but take their texts from different
  // option sets, SubDev here and UseTrueTypeFontReplacePrinterFont for "TrueTypeFont".
  auto* tt = Make<CFeature_TrueTypeFont>("TTOption", {}, {{"DefaultOption", "FromDescription"}});
  auto* font = Make<CFeature_TrueTypeFont>("TrueTypeFont", {}, {{"DefaultOption", "FromDescription"}});
  EXPECT_EQ(DefaultText(tt), "SubDev");
  EXPECT_EQ(DefaultText(font), "UseTrueTypeFontReplacePrinterFont");

  // Not PCL: the description's default; the cached one comes back with PCL.
  description_->values["PDLKind"] = "PS";
  EXPECT_EQ(DefaultText(tt), "FromDescription");
  // Removes the entry altogether, so the read fails instead of returning another language.
  description_->values.erase("PDLKind");
  EXPECT_EQ(DefaultText(font), "FromDescription") << "a failed PDLKind read is not PCL";
  description_->values["PDLKind"] = "PCL";
  EXPECT_EQ(DefaultText(tt), "SubDev");

  // The regional rule itself, for the countries the machine has no locale of
  // (Russia 7, Greece 30, Bulgaria 359) and for a failed query.
  for (DWORD country : {7u, 30u, 359u}) {
    // Called as a static function with the country number, so no locale has to be installed for
    // these countries.
    EXPECT_STREQ(CFeature_TrueTypeFont::RegionalTrueTypeOption("TTOption", country), "Bitmap");
    EXPECT_STREQ(CFeature_TrueTypeFont::RegionalTrueTypeOption("TrueTypeFont", country), "UseTrueTypeFont");
  }
  // An empty optional stands for the failed country query and gets the same text as an ordinary
  // country such as Germany.
  EXPECT_STREQ(CFeature_TrueTypeFont::RegionalTrueTypeOption("TTOption", std::nullopt), "SubDev");
  EXPECT_STREQ(CFeature_TrueTypeFont::RegionalTrueTypeOption("TrueTypeFont", 1u), "UseTrueTypeFontReplacePrinterFont");
}

// ---- The accounting tool ------------------------------------------------------------

class AccountingSystem : public SpecialFeatureTest {
 protected:
  void SetUp() override {
    SpecialFeatureTest::SetUp();
    // The environment belongs to the whole process, so events left by an earlier test would
    // otherwise show up in this one.
    unsetenv("KZACCTOOLFIX_EVENTS");
  }
  void TearDown() override {
    // Lets COM unload the tool's module once no object uses it, before the base fixture is taken
    // down.
    CoFreeUnusedLibraries();
    SpecialFeatureTest::TearDown();
  }
  // Writes the in-process server entry COM uses to find the tool. It returns void because the
  // ASSERT macros need that; a failed one leaves only this helper, not the calling test.
  static void Register(const std::u16string& module) {
    WCHAR clsid[40] = {};
    // A GUID in braces has 38 characters, and the returned count includes the terminator: 39,
    // which fits the 40 reserved.
    ASSERT_EQ(StringFromGUID2(kAccountingToolClsid, clsid, 40), 39);
    std::u16string key = u"CLSID\\" + std::u16string(clsid) + u"\\InprocServer32";
    // The registry wants the size in bytes, terminator included: a path of 10 characters gives (10
    // + 1) * 2 = 22.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, module.c_str(),
                              static_cast<DWORD>((module.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
  }
  static std::u16string ToolModule() { return qvplat::FromUtf8(KZACCTOOLFIX_MODULE); }
  // An unset variable reads as no events, which is the state SetUp leaves.
  static std::string Events() {
    const char* e = std::getenv("KZACCTOOLFIX_EVENTS");
    return e ? e : "";
  }
  // The description's default "Tool" and the fallback "Standard" differ, so the text read shows
  // which path was taken. Pass an empty map for a description without a default.
  CFeature_AccountingSystem* MakeFeature(std::map<std::string, std::string> attributes = {{"DefaultOption", "Tool"}}) {
    auto* f = Make<CFeature_AccountingSystem>("AccountingSystem", {"Standard", "Tool"}, std::move(attributes));
    f->SetFallbackDefault("Standard");
    return f;
  }
};

// Two conditions stand in order: the feature set must be KZ, and only then is the tool probed.
// With XY the registered tool is not even created.
TEST_F(AccountingSystem, StandardUnlessTheToolAnswersForTheKzFeatureSet) {
  auto* accounting = MakeFeature();
  Set("pfsst_FeatureSet", "XY");
  Register(ToolModule());
  EXPECT_EQ(DefaultText(accounting), "Standard") << "another feature set";
  EXPECT_EQ(Events(), "") << "the tool is not asked for another feature set";

  description_->values["pfsst_FeatureSet"] = "KZ";
  EXPECT_EQ(DefaultText(accounting), "Tool");
  EXPECT_EQ(Events(), "create;destroy;") << "the probe releases the object at once";
  // CoInitialize returns S_OK only on a thread where COM is not initialised; a reference left over
  // from the probe would make it S_FALSE.
  EXPECT_EQ(CoInitialize(nullptr), S_OK) << "the probe leaves COM as it found it";
  // Balances the successful check above, so that the thread is left uninitialised.
  CoUninitialize();

  // Without the feature-set feature, the description answers.
  description_->values.erase("pfsst_FeatureSet");
  EXPECT_EQ(DefaultText(accounting), "Tool");

  // Other attributes are the description's.
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // The description has no "*Name:" entry, and the fallback text must not stand in for it.
  EXPECT_EQ(accounting->GetAttribute("*Name:", &type, &data, &size), E_FAIL);
}

// The same static probe is asked after each change of the registration, so its answer must not be
// remembered between calls.
TEST_F(AccountingSystem, ProbeFailsWhenTheToolIsMissing) {
  Set("pfsst_FeatureSet", "KZ");
  auto* accounting = MakeFeature();
  EXPECT_FALSE(CFeature_AccountingSystem::IsAccountingToolInstalled()) << "not registered";
  EXPECT_EQ(DefaultText(accounting), "Standard");
  Register(u"C:\\Program Files\\Accounting\\missing.dll");
  EXPECT_FALSE(CFeature_AccountingSystem::IsAccountingToolInstalled()) << "registered, module gone";
  Register(ToolModule());
  EXPECT_TRUE(CFeature_AccountingSystem::IsAccountingToolInstalled());
  // A thread that already uses COM keeps it afterwards.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_TRUE(CFeature_AccountingSystem::IsAccountingToolInstalled());
  IUnknown* tool = nullptr;
  // Creating the object works only while COM is still initialised, so this shows that the probe
  // did not undo the caller's own CoInitialize.
  EXPECT_EQ(CoCreateInstance(kAccountingToolClsid, nullptr, CLSCTX_INPROC_SERVER, kAccountingToolIid,
                             reinterpret_cast<void**>(&tool)),
            S_OK);
  // The object has to be released before the CoUninitialize that follows.
  if (tool) tool->Release();
  CoUninitialize();
}

// The feature set XY calls for the fallback text "Standard", but the description read fails first
// and that failure is what the caller sees.
TEST_F(AccountingSystem, SubstitutedTextKeepsTheDescriptionsResult) {
  Set("pfsst_FeatureSet", "XY");
  auto* accounting = MakeFeature({});
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  EXPECT_EQ(accounting->GetAttribute("DefaultOption", &type, &data, &size), E_FAIL)
      << "no default in the description stays a failure";
}

// ---- Resource-library defaults ----------------------------------------------------

TEST_F(ComputedDefaults, FormFolderIsBelowTheDriversDocumentsFolder) {
  auto* folder = Make<CFeature_FormFolder>("FormFolder");
  // The expected path is built from the machine's common documents folder, so the test does not
  // depend on where that lies.
  std::string expected = qvplat::ToUtf8(qvplat::CommonDocumentsDir()) + "\\Quorvel P7410\\Forms";
  EXPECT_EQ(DefaultText(folder), expected);
  // Without a description there is no folder to answer.
  featuretest::TestManager bare;
  // The bare manager has no device description, so the middle part of the path cannot be found and
  // the read fails.
  CFeature_FormFolder none(&bare, &container_, "FormFolder", description_->Node("FormFolder"), 0);
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  EXPECT_EQ(none.GetAttribute("DefaultOption", &type, &data, &size), E_FAIL);
}

class LogFont : public SpecialFeatureTest {
 protected:
  void SetUp() override {
    SpecialFeatureTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function; without this check the feature
    // would be made on a half-built fixture.
    if (HasFatalFailure()) return;
    // The description's default is "0", which has to be replaced by the built font.
    font_ = Make<CFeature_LogFont>("wmLogfont", {}, {{"DefaultOption", "0"}});
  }
  // The font the description's string libraries give: character set 1,
  // face "Arial".
  static std::vector<BYTE> ExpectedFont() {
    // 92 bytes are a LOGFONTW: 28 bytes of numeric fields, then 32 UTF-16 characters of face name,
    // 64 bytes.
    std::vector<BYTE> f(92, 0);
    f[0] = 72;                   // lfHeight
    // The weight is stored low byte first: 400 is 0x190, so offset 16 holds 0x90 and offset 17
    // holds 0x01.
    f[16] = 400 & 0xFF;          // lfWeight
    f[17] = 400 >> 8;
    f[23] = 1;                   // lfCharSet
    f[26] = 2;                   // lfQuality
    const char16_t face[] = u"Arial";
    // Each character takes two bytes from offset 28: 'A' at 28, 'r' at 30. The high bytes and the
    // terminator are zero from the start.
    for (size_t i = 0; i < 5; ++i) f[28 + 2 * i] = static_cast<BYTE>(face[i]);
    return f;
  }
  static std::string Hex(const std::vector<BYTE>& b) { return BytesToHex(b.data(), b.size()); }

  CFeature_LogFont* font_ = nullptr;
};

// Although the description states its default as text, the attribute comes back as a binary block
// holding the whole font.
TEST_F(LogFont, DefaultFontFromTheStringLibraries) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  ASSERT_EQ(font_->GetAttribute("DefaultOption", &type, &data, &size), S_OK);
  EXPECT_EQ(type, kAttrTypeBinary);
  ASSERT_EQ(size, 92u);
  EXPECT_EQ(std::vector<BYTE>(data, data + size), ExpectedFont());
}

TEST_F(LogFont, ZeroValuesStandForTheDefaultFont) {
  const std::string defaultText = Hex(ExpectedFont());
  // Two hex digits per byte: 92 * 2 = 184, the length of the all-zero text in the first case.
  ASSERT_EQ(defaultText.size(), 184u);
  for (const std::string& stored : {std::string(184, '0'), std::string("0"), std::string()}) {
    description_->values["wmLogfont"] = stored;
    EXPECT_EQ(Value(font_), defaultText) << "stored '" << stored << "'";
    const char* option = nullptr;
    // The devmode overload has to substitute the same text as the plain read.
    ASSERT_EQ(font_->GetValue(nullptr, 0, &option), S_OK);
    EXPECT_EQ(option, defaultText);
  }
  // 184 digits with a single 1 at the very end: the whole text must be examined, not just its
  // beginning.
  std::string own = std::string(182, '0') + "01";
  description_->values["wmLogfont"] = own;
  EXPECT_EQ(Value(font_), own) << "a value with any other digit is kept";

  DWORD result = 0;
  // Writes are replaced as well as reads: storing "0" puts the full font text into the model.
  ASSERT_EQ(font_->SetValue("0", &result), S_OK);
  EXPECT_EQ(description_->values["wmLogfont"], defaultText);
  // "000" shows that the length of the zero text does not matter. The "0" of the second keyword
  // must not be taken for a font.
  PRINT_FEATURE_OPTION pairs[] = {{"wmLogfont", "000"}, {"wmColor", "0"}};
  DWORD written = 0;
  // Clears the result of the first write, so the check below can pass only if the pair write
  // stored the font.
  description_->values.erase("wmLogfont");
  ASSERT_EQ(font_->SetValue(nullptr, 0, FALSE, pairs, 2, &written, &result), S_OK);
  EXPECT_EQ(description_->values["wmLogfont"], defaultText);
  EXPECT_EQ(description_->values["wmColor"], "0") << "further pairs go on as they are";
  EXPECT_STREQ(pairs[0].pszOption, "000") << "the caller's pairs are not changed";
  ASSERT_EQ(font_->SetValue(own.c_str(), &result), S_OK);
  EXPECT_EQ(description_->values["wmLogfont"], own);
}

TEST_F(LogFont, BinaryZerosStandForTheDefaultFont) {
  description_->binary["wmLogfont"] = std::vector<BYTE>(92, 0);
  // The buffer is larger than the font, so the returned size has to shrink from 100 to 92.
  std::vector<BYTE> buffer = qvtest::Prefilled(100);
  DWORD size = static_cast<DWORD>(buffer.size());
  ASSERT_EQ(font_->GetValue(buffer.data(), &size), S_OK);
  ASSERT_EQ(size, 92u);
  EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 92), ExpectedFont());

  // A zero value read into a buffer too small for the font: the size needed,
  // never a write past the buffer.
  description_->binary["wmLogfont"] = std::vector<BYTE>(4, 0);
  std::vector<BYTE> small = qvtest::Prefilled(8);
  size = 8;
  EXPECT_EQ(font_->GetValue(small.data(), &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 92u);

  // Writes of zeros store the font at the caller's size.
  std::vector<BYTE> zeros(92, 0);
  ASSERT_EQ(font_->SetValue(zeros.data(), 92), S_OK);
  EXPECT_EQ(description_->binary["wmLogfont"], ExpectedFont());
  // 28 bytes more than the font has. They must be stored as zeros, and the stored length must
  // remain 120.
  std::vector<BYTE> longer(120, 0);
  ASSERT_EQ(font_->SetValue(longer.data(), 120), S_OK);
  std::vector<BYTE> expected = ExpectedFont();
  expected.resize(120, 0);
  EXPECT_EQ(description_->binary["wmLogfont"], expected) << "the font, then zeros: nothing read past it";
  // Shorter than the font: its first 10 bytes are stored, which hold the height 72 and otherwise
  // zeros.
  std::vector<BYTE> shorter(10, 0);
  ASSERT_EQ(font_->SetValue(shorter.data(), 10), S_OK);
  expected = ExpectedFont();
  expected.resize(10);
  EXPECT_EQ(description_->binary["wmLogfont"], expected);
}

// The bare manager has no description and so no string libraries. The read still succeeds: height,
// weight and quality stay, while character set and face remain zero.
TEST_F(LogFont, WithoutStringLibrariesTheFontHasNoFace) {
  featuretest::TestManager bare;
  CFeature_LogFont font(&bare, &container_, "wmLogfont", description_->Node("wmLogfont"), 0);
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  ASSERT_EQ(font.GetAttribute("DefaultOption", &type, &data, &size), S_OK);
  std::vector<BYTE> expected(92, 0);
  expected[0] = 72;
  expected[16] = 400 & 0xFF;
  expected[17] = 400 >> 8;
  expected[26] = 2;
  EXPECT_EQ(std::vector<BYTE>(data, data + size), expected);
}

// The face name has room for 31 characters: a longer one would be cut to the
// name of another font, so there is no default font at all.
class FontStrings : public CResourceHandler {
 public:
  FontStrings(std::u16string charSet, std::u16string face)
      : CResourceHandler(u""), charSet_(std::move(charSet)), face_(std::move(face)) {}
  // Tells the two strings apart by number: 21090 is the character set, and any other number gets
  // the face. It reports success for both, so a rejection in the test comes from the text itself.
  bool LoadDefaultDllString(CDeviceDescription_PlugIn*, DWORD number, std::u16string* out) override {
    *out = number == 21090 ? charSet_ : face_;
    return true;
  }

 private:
  std::u16string charSet_, face_;
};

// Takes over the base constructors so the fixture can make it like the plain feature, and adds a
// way to exchange the string source.
class LogFontWithStrings : public CFeature_LogFont {
 public:
  using CFeature_LogFont::CFeature_LogFont;
  // Replaces the resource handler the base class reads from. The test calls it before the first
  // read, so the default is built from these strings.
  void UseStrings(std::u16string charSet, std::u16string face) {
    resources_ = std::make_unique<FontStrings>(std::move(charSet), std::move(face));
  }
};

TEST_F(LogFont, FaceOrCharacterSetThatDoesNotFitGivesNoDefault) {
  struct Case {
    std::u16string charSet;
    std::u16string face;
    bool built;
  };
  // 31 characters plus the terminator fill the 32 places exactly, and one more is too long. The
  // character set is a single byte, so 128 is accepted while 300 and the non-number "x" are not.
  const std::u16string face31(31, u'F');
  for (const Case& c : {Case{u"128", face31, true}, Case{u"1", face31 + u"G", false}, Case{u"300", u"Arial", false},
                        Case{u"x", u"Arial", false}}) {
    // A manager of its own for each case: one object per keyword.
    manager_.p = std::make_unique<featuretest::TestManager>();
    // The new manager knows neither printer nor description, so both are handed over again before
    // the feature is made.
    manager_.SetPrinterHandle(printer());
    manager_.SetDeviceDescription(description());
    auto* font = Make<LogFontWithStrings>("wmLogfont");
    font->UseStrings(c.charSet, c.face);
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    HRESULT hr = font->GetAttribute("DefaultOption", &type, &data, &size);
    // A zero value forces the read and the write below to ask for the default font.
    description_->values["wmLogfont"] = "0";
    const char* option = nullptr;
    HRESULT read = font->GetValue(&option);
    DWORD result = 0;
    HRESULT write = font->SetValue("0", &result);
    if (c.built) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(data[23], 128);
      // The 31st character, index 30, lies at offset 28 + 60 = 88; the next place, offset 90, is
      // the terminator.
      EXPECT_EQ(data[28 + 2 * 30], 'F');
      EXPECT_EQ(data[28 + 2 * 31], 0) << "the terminator stays";
      EXPECT_EQ(read, S_OK);
      EXPECT_EQ(write, S_OK);
    } else {
      EXPECT_EQ(hr, E_FAIL) << qvplat::ToUtf8(c.charSet) << " " << c.face.size();
      EXPECT_EQ(read, E_FAIL);
      // The failed read must leave the caller's pointer as it was, not hand out the stored "0".
      EXPECT_EQ(option, nullptr);
      EXPECT_EQ(write, E_FAIL);
      EXPECT_EQ(description_->values["wmLogfont"], "0") << "nothing written";
    }
  }
}

// ---- Blocks and values of other features --------------------------------------

TEST_F(ComputedDefaults, SpecialPagesSummaryIsAZeroBlockOfTheDeclaredSize) {
  struct Case {
    const char* dataType;  // null: no entry
    DWORD size;
  };
  // The number in the brackets is the block size. A missing entry, zero, missing brackets and a
  // non-number all lead to the same standard size of 8283 bytes.
  for (const Case& c : {Case{"BYTE(512)", 512}, Case{nullptr, 8283}, Case{"BYTE(0)", 8283}, Case{"BYTE", 8283},
                        Case{"BYTE(many)", 8283}}) {
    std::map<std::string, std::string> attributes;
    if (c.dataType) attributes["*DataType:"] = c.dataType;
    featuretest::TestContainer container;  // a description of its own for each case
    featuretest::FakeModel* model = container.Put(kModelKindPlugIn);
    CFeature_SpecialPageSummary summary(&*manager_, &container, "SpecialPagesSummary",
                                        model->Add("SpecialPagesSummary", {}, attributes), 0);
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    // ASSERT, because the loop over the data below needs a valid pointer and size.
    ASSERT_EQ(summary.GetAttribute("DefaultOption", &type, &data, &size), S_OK) << (c.dataType ? c.dataType : "none");
    EXPECT_EQ(type, kAttrTypeBinary);
    EXPECT_EQ(size, c.size) << (c.dataType ? c.dataType : "none");
    EXPECT_TRUE(std::all_of(data, data + size, [](BYTE b) { return b == 0; }));
  }
}

// Either feature can turn the preview off: ColorSwitch at "Mono" or OutputColor at "Gray". The
// comparison is exact, so "mono" with "gray" leaves the description's "On".
TEST_F(ComputedDefaults, PreviewInColorFollowsTheColourFeatures) {
  auto* preview = Make<CFeature_PreviewInColor>("wmPreviewInColor", {"On", "Off"}, {{"DefaultOption", "On"}});
  EXPECT_EQ(DefaultText(preview), "On") << "neither feature reads";
  struct Case {
    const char* colorSwitch;  // null: not set
    const char* outputColor;
    const char* preview;
  };
  for (const Case& c : {Case{"Mono", "Color", "Off"}, Case{"Mono", nullptr, "Off"}, Case{"Color", "Gray", "Off"},
                        Case{nullptr, "Gray", "Off"}, Case{"Color", "Color", "On"}, Case{"mono", "gray", "On"}}) {
    // Both values are removed before each case; otherwise a null entry would inherit the setting
    // of the case before.
    description_->values.erase("ColorSwitch");
    description_->values.erase("OutputColor");
    if (c.colorSwitch) Set("ColorSwitch", c.colorSwitch);
    if (c.outputColor) Set("OutputColor", c.outputColor);
    EXPECT_EQ(DefaultText(preview), c.preview) << (c.colorSwitch ? c.colorSwitch : "-") << "/"
                                               << (c.outputColor ? c.outputColor : "-");
  }
}

// A customised default still wins over every computed one.
TEST_F(ComputedDefaults, CustomisedDefaultComesFirst) {
  // The customised default is set up in two places: this flag on the manager and the
  // "*CustomizeFlag:" entry, which names the attribute that is replaced.
  manager_->customized = true;
  UseLocale("de-DE");
  // The German locale computes Millimeter and the customised default is Inches, so the two sources
  // cannot be confused.
  auto* units = Make<CFeature_Units>("PerfectBindingUnits", {"Millimeter", "Inches"},
                                     {{"*CustomizeFlag:", "DefaultOption"}, {"*CustomizedDefault:", "Inches"}});
  EXPECT_EQ(DefaultText(units), "Inches");
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // The computed value is not lost: "*FactoryDefault:" still returns the default as it would be
  // without the customisation.
  ASSERT_EQ(units->GetAttribute("*FactoryDefault:", &type, &data, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "Millimeter");
}

}  // namespace
