// Writing a paper size back into the settings in the form the core driver
// expects: fixed sizes through the core driver, custom forms and the free
// size in the public devmode (Unidrv), the free size as "%CustomPageSize"
// (Pscript); and reading the chosen option back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "Form.h"
#include "PaperSizeFeatures.h"
#include "feature_doubles.h"
#include "papersize_fixture.h"

namespace {

using Kzpf::CFeature_PaperSize;
using Kzpf::CForm;
using Kzpf::FormRecord;

using papertest::Record;

class PaperWrite : public papertest::InstalledPaper {};

TEST_F(PaperWrite, UnidrvSizesGoWhereTheCoreDriverReadsThem) {
  Kzpf::CDeviceModelMgr& mgr = Manager();
  DEVMODEW* dm = Core().Devmode();
  auto* paper = dynamic_cast<CFeature_PaperSize*>(mgr.FindFeature("PaperSize"));
  ASSERT_NE(paper, nullptr);
  CForm forms;
  ASSERT_TRUE(forms.Attach(&mgr));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeLocal, u"Label", 101600, 152400)));
  ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeCommon, u"Shared", 200000, 300000)));
  paper->SetCustomFormsSource(&forms);
  FormRecord local, common;
  ASSERT_TRUE(forms.FindByName(u"Label", Kzpf::kFormTypeLocal, &local));
  ASSERT_TRUE(forms.FindByName(u"Shared", Kzpf::kFormTypeCommon, &common));
  ASSERT_GT(common.id, 118);  // after the spooler's built-in forms

  struct Case {
    std::string option;
    int paperSize;
    int length, width;  // tenths of a millimetre; -1: not checked
    DWORD setFields, clearFields;
    const char* formType;
    std::u16string formName;
  };
  ASSERT_EQ(mgr.SetValue(std::string("CustomPageWidth"), std::string("1500")), S_OK);
  ASSERT_EQ(mgr.SetValue(std::string("CustomPageLength"), std::string("2500")), S_OK);
  const DWORD sizeFields = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
  const std::vector<Case> cases = {
      {"Letter", DMPAPER_LETTER, -1, -1, DM_PAPERSIZE, 0, "Fixed", u"Letter"},
      {local.keyword, 256, 1524, 1016, sizeFields, DM_FORMNAME, "Local", u"Label"},
      {"A4", DMPAPER_A4, -1, -1, DM_PAPERSIZE, 0, "Fixed", u"A4"},
      {common.keyword, common.id, -1, -1, DM_PAPERSIZE, DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME, "Common",
       u"Shared"},
      {"SpecifySize", 256, 2500, 1500, sizeFields, DM_FORMNAME, "Custom", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    dm->dmFields |= DM_FORMNAME;
    DWORD result = 0;
    ASSERT_EQ(mgr.SetValue("PaperSize", c.option.c_str(), &result), S_OK);
    EXPECT_EQ(dm->dmPaperSize, c.paperSize);
    if (c.length >= 0) {
      EXPECT_EQ(dm->dmPaperLength, c.length);
      EXPECT_EQ(dm->dmPaperWidth, c.width);
    }
    EXPECT_EQ(dm->dmFields & c.setFields, c.setFields);
    EXPECT_EQ(dm->dmFields & c.clearFields, 0u);
    EXPECT_EQ(Value(mgr, "SelectedFormType"), c.formType);
    std::u16string name;
    EXPECT_EQ(mgr.GetValue(std::string("SelectedFormName"), name), S_OK);
    EXPECT_EQ(name, c.formName);
    // Once settings are loaded, the option comes from the form chosen.
    mgr.SetLoadedStorageKind(1);
    EXPECT_EQ(Value(mgr, "PaperSize"), c.option);
    mgr.SetLoadedStorageKind(Kzpf::kStorageKindNotLoaded);
  }
  EXPECT_TRUE(paper->IsFormSelected());

  // The option handed out stays readable when the next list rebuilds the
  // custom forms it came from (with more forms than before).
  ASSERT_EQ(mgr.SetValue("PaperSize", local.keyword.c_str(), nullptr), S_OK);
  mgr.SetLoadedStorageKind(1);
  const char* chosen = nullptr;
  ASSERT_EQ(mgr.GetValue("PaperSize", &chosen), S_OK);
  for (const char16_t* name : {u"More 1", u"More 2", u"More 3"})
    ASSERT_TRUE(forms.Add(Record(Kzpf::kFormTypeLocal, name, 101600, 152400)));
  Options(mgr, "PaperSize");
  EXPECT_EQ(std::string(chosen), local.keyword);
  mgr.SetLoadedStorageKind(Kzpf::kStorageKindNotLoaded);

  // Without a selected form the devmode decides: dmPaperSize 256 with the
  // local form's size finds the local form, one tenth more finds none.
  DEVMODEW copy = *dm;
  copy.dmSize = sizeof(DEVMODEW);
  copy.dmDriverExtra = 0;
  copy.dmFields = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
  copy.dmPaperSize = 256;
  copy.dmPaperLength = 1524;
  copy.dmPaperWidth = 1016;
  mgr.SetLoadedStorageKind(1);
  const char* option = nullptr;
  ASSERT_EQ(mgr.GetValue(&copy, sizeof(copy), "PaperSize", &option), S_OK);
  EXPECT_EQ(std::string(option), local.keyword);
  copy.dmPaperWidth = 1017;
  ASSERT_EQ(mgr.GetValue(&copy, sizeof(copy), "PaperSize", &option), S_OK);
  EXPECT_EQ(std::string(option), "SpecifySize");  // the free size takes any size
  copy.dmFields = DM_PAPERLENGTH | DM_PAPERWIDTH;
  ASSERT_EQ(mgr.GetValue(&copy, sizeof(copy), "PaperSize", &option), S_OK);
  EXPECT_NE(std::string(option), local.keyword);
}

// The devmode keeps the user size in 16-bit fields: a length they cannot
// hold is refused whole instead of being written cut short.
TEST_F(PaperWrite, UserSizeBeyondTheDevmodeFieldsIsRefused) {
  Kzpf::CDeviceModelMgr& mgr = Manager();
  DEVMODEW* dm = Core().Devmode();
  auto* paper = dynamic_cast<CFeature_PaperSize*>(mgr.FindFeature("PaperSize"));
  ASSERT_NE(paper, nullptr);
  const DEVMODEW before = *dm;
  EXPECT_EQ(paper->SetDevmodeUserSize(nullptr, 0, 210000, 3276800), E_INVALIDARG);
  EXPECT_EQ(dm->dmPaperSize, before.dmPaperSize);
  EXPECT_EQ(dm->dmPaperLength, before.dmPaperLength);
  EXPECT_EQ(dm->dmFields, before.dmFields);
  EXPECT_EQ(paper->SetDevmodeUserSize(nullptr, 0, 210000, 3276700), S_OK);
  EXPECT_EQ(dm->dmPaperLength, 32767);
}

// The Pscript free size goes to the core driver as one write of two
// settings, in points.
TEST(PaperWritePscript, FreeSizeBecomesCustomPageSize) {
  featuretest::TestContainer container;
  featuretest::FakeModel* description = container.Put(Kzpf::kModelKindPlugIn);
  featuretest::FakeModel* core = container.Put(Kzpf::kModelKindCore);
  core->Add("PageSize", {"A4", "CustomPageSize"});
  core->Add("%CustomPageSize");
  Kzpf::DxdNodeKey node = description->Add("PaperSize", {"A4", "SpecifySize"});
  featuretest::TestManager manager;
  Kzpf::CFeature_PaperSize_PS paper(&manager, &container, "PaperSize", node, 1);

  EXPECT_EQ(paper.SetCustomPaperSize(nullptr, 0, 210000, 297000), S_OK);
  EXPECT_EQ(core->writes, (std::vector<std::string>{"PageSize=CustomPageSize", "%CustomPageSize=595 842 0 0 ShortEdge"}));
  EXPECT_EQ(paper.GetCustomPaperSizeId(), 0x7FFF);

  struct Points {
    int32_t value;
    bool rounding;
    int32_t points;
  };
  for (const Points& p : {Points{-210000, true, -595}, Points{-210000, false, -595}, Points{100, true, 0},
                          Points{297000, true, 842}, Points{297000, false, 841}}) {
    EXPECT_EQ(paper.ToPoints(p.value, 1000, p.rounding), p.points) << p.value << " " << p.rounding;
  }
  EXPECT_EQ(paper.ToPoints(210000, 0, true), 0);  // no divisor: nothing to work out
}

}  // namespace
