// The paper-size option lists of the installed P7410 queue: the description's
// sizes whose forms the spooler knows, the custom forms of both stores and
// the free size, and the country defaults in a Letter and an A4 locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "Form.h"
#include "PaperSizeFeatures.h"
#include "TableModelMgr.h"
#include "papersize_fixture.h"

namespace {

using Kzpf::CFeature_PaperSize;
using Kzpf::CForm;
using Kzpf::FormRecord;

const std::vector<std::string> kShippedSizes = {"A4",    "Letter", "Legal",  "Executive", "Folio",
                                                "Statement", "A5", "A6", "B5", "Env10", "EnvDL", "EnvC5",
                                                "EnvMonarch"};

using papertest::Record;

class PaperLists : public papertest::InstalledPaper {
 protected:
  CFeature_PaperSize* Paper(Kzpf::CDeviceModelMgr& mgr) {
    auto* paper = dynamic_cast<CFeature_PaperSize*>(mgr.FindFeature("PaperSize"));
    EXPECT_NE(paper, nullptr);
    return paper;
  }
  std::string Keyword(CForm& forms, int kind, const std::u16string& name) {
    FormRecord record;
    EXPECT_TRUE(forms.FindByName(name, kind, &record));
    return record.keyword;
  }
};

struct LocaleCase {
  const char* locale;
  const char* paperDefault;
  const char16_t* localName;  // the local form's display name in the locale's units
};
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.locale; }

class PaperListsByLocale : public PaperLists, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(PaperListsByLocale, ListMergesDescriptionSpoolerAndCustomForms) {
  const LocaleCase& c = GetParam();
  qvplat::SetMachineSetting("locale", c.locale);
  Kzpf::CDeviceModelMgr& mgr = Manager();
  CFeature_PaperSize* paper = Paper(mgr);
  ASSERT_NE(paper, nullptr);

  // The free-size limits of the description are 76.2-215.9 x 127-355.6 mm.
  CForm forms;
  ASSERT_TRUE(forms.Attach(&mgr));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeLocal, u"Label", 101600, 152400)));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeCommon, u"Shared", 200000, 300000)));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeCommon, u"Too Wide", 300000, 300000)));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeLocal, u"Too Short", 100000, 100000)));
  paper->SetCustomFormsSource(&forms);
  const std::string local = Keyword(forms, Kzpf::kFormTypeLocal, u"Label");
  const std::string common = Keyword(forms, Kzpf::kFormTypeCommon, u"Shared");

  std::vector<std::string> expected = kShippedSizes;
  expected.push_back(common);  // custom common forms within the limits
  expected.push_back(local);   // then local forms within the limits
  expected.push_back("SpecifySize");
  EXPECT_EQ(Options(mgr, "PaperSize"), expected);

  EXPECT_EQ(Text(mgr, "PaperSize", "DefaultOption"), c.paperDefault);
  EXPECT_EQ(Wide(mgr, "PaperSize", local.c_str(), "DisplayName"), c.localName);
  EXPECT_EQ(Wide(mgr, "PaperSize", local.c_str(), "FormName"), u"Label");
  EXPECT_EQ(Ints(mgr, "PaperSize", local.c_str(), "PaperDimension"), (std::vector<int32_t>{101600, 152400}));

  // A fixed size is the spooler's built-in form of its "*dmPaperSize:", its
  // size from the description (master units of 1/1200 inch).
  EXPECT_EQ(Ints(mgr, "PaperSize", "Letter", "FormID"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "A4", "FormID"), (std::vector<int32_t>{9}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "A4", "PaperDimension"), (std::vector<int32_t>{209994, 296989}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "A4", "FormType"), (std::vector<int32_t>{Kzpf::kFormTypeFixed}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "SpecifySize", "FormType"), (std::vector<int32_t>{Kzpf::kFormTypeCustom}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "SpecifySize", "FormID"), (std::vector<int32_t>{256}));
  // The printable area of A4: origin (200, 200) and 9521 x 13631 master units.
  EXPECT_EQ(Ints(mgr, "PaperSize", "A4", "ImageableArea"), (std::vector<int32_t>{4233, 292755, 205760, 4233}));

}

INSTANTIATE_TEST_SUITE_P(Locales, PaperListsByLocale,
                         ::testing::Values(LocaleCase{"en-US", "Letter", u"Label (4 x 6 in)"},
                                           LocaleCase{"de-DE", "A4", u"Label (101 x 152 mm)"}),
                         [](const auto& info) { return std::string(info.param.locale[0] == 'e' ? "Letter" : "A4"); });

// The kinds of the list select its parts; the derived features ask for them.
TEST_F(PaperLists, KindsSelectTheirParts) {
  qvplat::SetMachineSetting("locale", "en-US");
  Kzpf::CDeviceModelMgr& mgr = Manager();
  CFeature_PaperSize* paper = Paper(mgr);
  ASSERT_NE(paper, nullptr);
  CForm forms;
  ASSERT_TRUE(forms.Attach(&mgr));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeLocal, u"Label", 101600, 152400)));
  paper->SetCustomFormsSource(&forms);
  const std::string local = Keyword(forms, Kzpf::kFormTypeLocal, u"Label");

  auto list = [&](int kind) {
    std::vector<std::string> out;
    EXPECT_EQ(Kzpf::GetPaperSizeOptions(&mgr, kind, &out), S_OK);
    return out;
  };
  EXPECT_EQ(list(Kzpf::kPaperKindFixed), kShippedSizes);
  EXPECT_EQ(list(Kzpf::kPaperKindFreeSize), (std::vector<std::string>{"SpecifySize"}));
  EXPECT_EQ(list(Kzpf::kPaperKindLocal | Kzpf::kPaperKindCommon), (std::vector<std::string>{local}));
  EXPECT_EQ(list(0).size(), kShippedSizes.size() + 2);

  // The feature's macro filters the fixed sizes unless the kind says not to.
  {
    auto macros = Kzpf::cstfake::CompileDescriptionText(Kzpf::cstfake::MacroText({{"CM_PaperSize", "LIST(A4,Legal)"}}));
    ASSERT_NE(macros, nullptr);
    mgr.SetDeviceDescription(macros.get());
    EXPECT_EQ(list(Kzpf::kPaperKindFixed), (std::vector<std::string>{"A4", "Legal"}));
    EXPECT_EQ(list(Kzpf::kPaperKindFixed | Kzpf::kPaperKindNoMacro), kShippedSizes);
    mgr.SetDeviceDescription(description());
  }

  FormRecord record;
  ASSERT_TRUE(forms.FindByName(u"Label", Kzpf::kFormTypeLocal, &record));
  ASSERT_TRUE(forms.Delete(record));
  EXPECT_EQ(list(Kzpf::kPaperKindLocal), std::vector<std::string>{});
}

}  // namespace

namespace {

// Under Pscript the forms are found by the core driver's display names
// alone, and sizes and printable areas come from the PPD data.
TEST_F(PaperLists, PscriptFindsFormsByTheCoreDriversNames) {
  const char text[] =
      "*Feature: PaperSize\n{\n    *PPDKeywordMap: PageSize\n    *DefaultOption: A4\n"
      // A wrong "*dmPaperSize:" does not matter: Pscript compares names.
      "    *Option: A4\n    {\n        *PPDKeywordMap: A4\n        *dmPaperSize: 1\n    }\n"
      "    *Option: Letter\n    {\n        *PPDKeywordMap: Letter\n    }\n"
      "    *Option: SpecifySize\n    {\n        *PPDKeywordMap: CustomPageSize\n    }\n}\n";
  Kzpf::CDeviceModelMgr& mgr = Manager("P7410.ppd", Describe(text));
  ASSERT_NE(dynamic_cast<Kzpf::CFeature_PaperSize_PS*>(mgr.FindFeature("PaperSize")), nullptr);
  EXPECT_EQ(Options(mgr, "PaperSize"), (std::vector<std::string>{"A4", "Letter", "SpecifySize"}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "A4", "FormID"), (std::vector<int32_t>{DMPAPER_A4}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "Letter", "FormID"), (std::vector<int32_t>{DMPAPER_LETTER}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "SpecifySize", "FormID"), (std::vector<int32_t>{0x7FFF}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "Letter", "PaperDimension"), (std::vector<int32_t>{215900, 279400}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "A4", "ImageableArea"), (std::vector<int32_t>{4233, 4233, 205767, 292767}));
  EXPECT_EQ(Wide(mgr, "PaperSize", "SpecifySize", "FormName"), u"PostScript Custom Page Size");
}

}  // namespace
