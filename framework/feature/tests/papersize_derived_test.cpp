// The features that take their papers from "PaperSize": the output size, the
// margin entries with their device-data codes, the preview paper and the
// free-size limits, over a small description and the installed queue's
// spooler forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "DerivedPaperSizeFeatures.h"
#include "Form.h"
#include "PaperSizeFeatures.h"
#include "ValueConversions.h"
#include "papersize_fixture.h"

namespace {

using Kzpf::CForm;
using Kzpf::FormRecord;

const char kDescription[] =
    "*DXDSpecVersion: 1.1\n"
    "*RegSubKey: \"Quorvel\\Quorvel Print Driver Data\"\n"
    "*MaxCommonForm: 20\n*MaxLocalForm: 20\n"
    "*DefaultStringDLL: StringRes\n"
    "*Feature: RESDLL\n{\n    *Option: StringRes\n    {\n        *Name: \"kzp7410s.dll\"\n    }\n}\n"
    "*Feature: PaperSize\n{\n    *GPDKeywordMap: PaperSize\n    *DefaultOption: A4\n"
    "    *Option: A4\n    {\n        *GPDKeywordMap: A4\n        *dmPaperSize: 9\n        *DdmMap: 0x2A\n    }\n"
    "    *Option: Letter\n    {\n        *GPDKeywordMap: LETTER\n        *dmPaperSize: 1\n        *DdmMap: 1\n    }\n"
    "    *Option: Legal\n    {\n        *GPDKeywordMap: LEGAL\n        *dmPaperSize: 5\n        *DdmMap: 5\n    }\n"
    "    *Option: SpecifySize\n    {\n        *GPDKeywordMap: CUSTOMSIZE\n        *DdmMap: 256\n    }\n}\n"
    "*Feature: CustomPageWidth\n{\n    *OEMDataType: TEMPORARY\n    *DataType: DWORD\n    *MinValue: 762\n    *MaxValue: 2159\n"
    "    *DefaultOption: 2100\n}\n"
    "*Feature: CustomPageLength\n{\n    *OEMDataType: TEMPORARY\n    *DataType: DWORD\n    *MinValue: 1270\n    *MaxValue: 3556\n"
    "    *DefaultOption: 2970\n}\n"
    "*Feature: OutputPaperSize\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *DefaultOption: SameAsPaperSize\n}\n"
    "*Feature: SelectedOutputFormCRC\n{\n    *OEMDataType: TEMPORARY\n    *DataType: LONG\n    *DefaultOption: 0\n}\n"
    "*Feature: MarginsEntry1_PaperSize\n{\n    *OEMDataType: TEMPORARY\n    *DataType: DWORD\n    *DefaultOption: 0\n}\n"
    "*Feature: MarginsEntry2_PaperSize\n{\n    *OEMDataType: TEMPORARY\n    *DataType: DWORD\n    *DefaultOption: 0\n}\n"
    "*Feature: MarginsEntry2_SelectedFormName\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *InputType: Text\n    *DefaultOption: \"\"\n}\n"
    "*Feature: wmPreviewPaperSize\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *Option: A4\n}\n"
    "*Feature: DisplayOversizedPaper\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *DefaultOption: On\n    *Option: On\n    *Option: Off\n}\n"
    "*Feature: pfsst_DisplayUserSize\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *DefaultOption: On\n    *Option: On\n    *Option: Off\n}\n"
    // What the paper-size macros answer, chosen by the tests through two
    // switch features: none answers while a switch is "None".
    "*Feature: FixedCase\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *DefaultOption: None\n    *Option: None\n"
    "    *Option: Legal\n}\n"
    "*Feature: OutputCase\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *DefaultOption: None\n    *Option: None\n"
    "    *Option: Letter\n    *Option: SameAndA4\n}\n"
    "*ConstraintMacro: CM_PaperSize_Fixed_CannotOutput\n{\n    *Switch: FixedCase\n    {\n"
    "        *Case: Legal\n        {\n            *Return: Legal\n        }\n    }\n}\n"
    "*ConstraintMacro: CM_PaperSize_LONGX\n{\n    *Switch: FixedCase\n    {\n"
    "        *Case: Legal\n        {\n            *Return: Legal\n        }\n    }\n}\n"
    "*ConstraintMacro: CM_OutputPaperSize\n{\n    *Switch: OutputCase\n    {\n"
    "        *Case: Letter\n        {\n            *Return: LIST(Letter)\n        }\n"
    "        *Case: SameAndA4\n        {\n            *Return: LIST(SameAsPaperSize,A4)\n        }\n    }\n}\n";

using papertest::Record;

class DerivedPapers : public papertest::InstalledPaper {
 protected:
  // The manager over the small description, with a local and a common form
  // within the free-size limits and a common form beyond them.
  Kzpf::CDeviceModelMgr& Wire(const char* locale = "de-DE") {
    qvplat::SetMachineSetting("locale", locale);
    Kzpf::CDeviceModelMgr& mgr = Manager("P7410.gpd", Describe(kDescription));
    auto* paper = dynamic_cast<Kzpf::CFeature_PaperSize*>(mgr.FindFeature("PaperSize"));
    EXPECT_NE(paper, nullptr);
    EXPECT_TRUE(forms_.Attach(&mgr));
    EXPECT_TRUE(forms_.Add(Record(Kzpf::kFormTypeLocal, u"Label", 101600, 152400)));
    EXPECT_TRUE(forms_.Add(Record(Kzpf::kFormTypeCommon, u"Shared", 200000, 300000)));
    EXPECT_TRUE(forms_.Add(Record(Kzpf::kFormTypeCommon, u"Too Wide", 300000, 300000)));
    if (paper) paper->SetCustomFormsSource(&forms_);
    local_ = Keyword(Kzpf::kFormTypeLocal, u"Label");
    common_ = Keyword(Kzpf::kFormTypeCommon, u"Shared");
    return mgr;
  }
  std::string Keyword(int kind, const std::u16string& name) {
    FormRecord record;
    EXPECT_TRUE(forms_.FindByName(name, kind, &record));
    return record.keyword;
  }

  // Makes the macros answer as the switch feature's option says.
  static void Answer(Kzpf::CDeviceModelMgr& mgr, const char* swtch, const char* option) {
    ASSERT_EQ(mgr.SetValue(std::string(swtch), std::string(option)), S_OK) << swtch;
  }

  CForm forms_;
  std::string local_, common_;
};

TEST_F(DerivedPapers, OutputSizeListsSameAsPaperSizeThenFixedThenCustomForms) {
  Kzpf::CDeviceModelMgr& mgr = Wire();
  Answer(mgr, "FixedCase", "Legal");
  EXPECT_EQ(Options(mgr, "OutputPaperSize"),
            (std::vector<std::string>{"SameAsPaperSize", "A4", "Letter", common_, local_}));
  EXPECT_EQ(Text(mgr, "OutputPaperSize", "DefaultOption"), "A4");

  // The macro of the output size filters the fixed part, "SameAsPaperSize"
  // included, but never the custom forms.
  Answer(mgr, "OutputCase", "Letter");
  EXPECT_EQ(Options(mgr, "OutputPaperSize"), (std::vector<std::string>{"Letter", common_, local_}));
  Answer(mgr, "OutputCase", "SameAndA4");
  EXPECT_EQ(Text(mgr, "OutputPaperSize", "DefaultOption"), "SameAsPaperSize");
}

TEST_F(DerivedPapers, OutputSizeFallsBackWhenItsFormChanged) {
  Kzpf::CDeviceModelMgr& mgr = Wire();
  DWORD result = 0;
  ASSERT_EQ(mgr.SetValue("OutputPaperSize", "Letter", &result), S_OK);
  int crc = 0;
  ASSERT_EQ(mgr.GetValue(std::string("SelectedOutputFormCRC"), crc), S_OK);
  const std::u16string name = Wide(mgr, "PaperSize", "Letter", "FormName");
  EXPECT_EQ(static_cast<WORD>(crc),
            Kzpf::ComputeCrc16(reinterpret_cast<const BYTE*>(name.data()), static_cast<DWORD>(name.size() * 2)));
  EXPECT_EQ(Value(mgr, "OutputPaperSize"), "Letter");

  // A checksum that differs only above bit 15 is the same form.
  ASSERT_EQ(mgr.SetValue(std::string("SelectedOutputFormCRC"), crc ^ 0x10000), S_OK);
  EXPECT_EQ(Value(mgr, "OutputPaperSize"), "Letter");
  // Another form under that option: back to the factory default.
  ASSERT_EQ(mgr.SetValue(std::string("SelectedOutputFormCRC"), crc ^ 0x1), S_OK);
  EXPECT_EQ(Value(mgr, "OutputPaperSize"), "A4");
  // No checksum stored: nothing to compare.
  ASSERT_EQ(mgr.SetValue("OutputPaperSize", "Letter", &result), S_OK);
  ASSERT_EQ(mgr.SetValue(std::string("SelectedOutputFormCRC"), 0), S_OK);
  EXPECT_EQ(Value(mgr, "OutputPaperSize"), "Letter");
}

TEST_F(DerivedPapers, MarginEntriesStoreDeviceDataCodes) {
  Kzpf::CDeviceModelMgr& mgr = Wire("en-US");
  EXPECT_EQ(Options(mgr, "MarginsEntry2_PaperSize"),
            (std::vector<std::string>{"NotDefined", "A4", "Letter", "Legal", common_}));
  EXPECT_EQ(Text(mgr, "MarginsEntry1_PaperSize", "DefaultOption"), "Letter");
  EXPECT_EQ(Text(mgr, "MarginsEntry2_PaperSize", "DefaultOption"), "NotDefined");
  EXPECT_EQ(Value(mgr, "MarginsEntry2_PaperSize"), "NotDefined");

  auto stored = [&]() {
    const char* text = nullptr;
    EXPECT_EQ(mgr.GetModel(Kzpf::kModelKindPlugIn)->GetValue("MarginsEntry2_PaperSize", &text), S_OK);
    return std::string(text ? text : "");
  };
  DWORD result = 0;
  // "*DdmMap: 0x2A" is stored as 42 and read back as its option.
  ASSERT_EQ(mgr.SetValue("MarginsEntry2_PaperSize", "A4", &result), S_OK);
  EXPECT_EQ(stored(), "42");
  EXPECT_EQ(Value(mgr, "MarginsEntry2_PaperSize"), "A4");
  std::u16string formName;
  EXPECT_EQ(mgr.GetValue(std::string("MarginsEntry2_SelectedFormName"), formName), S_OK);
  EXPECT_EQ(formName, u"A4");

  // A common form is coded from its display name up to the bracketed size:
  // the UTF-16 text of "Shared " and one zero character.
  std::u16string display;
  ASSERT_TRUE(mgr.GetOptionDisplayName("PaperSize", common_, display));
  ASSERT_EQ(display.substr(0, 8), u"Shared (");
  const char16_t head[] = u"Shared ";
  WORD crc = Kzpf::ComputeCrc16(reinterpret_cast<const BYTE*>(head), sizeof(head));
  const DWORD code = crc > 19999 ? crc : crc + 20000;
  ASSERT_EQ(mgr.SetValue("MarginsEntry2_PaperSize", common_.c_str(), &result), S_OK);
  EXPECT_EQ(stored(), std::to_string(code));
  EXPECT_EQ(Value(mgr, "MarginsEntry2_PaperSize"), common_);

  // A code that names no option reads as "NotDefined".
  ASSERT_EQ(mgr.GetModel(Kzpf::kModelKindPlugIn)->SetValue(
                std::vector<PRINT_FEATURE_OPTION>{{"MarginsEntry2_PaperSize", "77"}}.data(), &result),
            S_OK);
  EXPECT_EQ(Value(mgr, "MarginsEntry2_PaperSize"), "NotDefined");
}

// With oversized paper hidden the fixed sizes are those the printer can
// output; while that cannot be worked out no fixed size is listed at all.
TEST_F(DerivedPapers, HiddenOversizedPaperLeavesOutWhatCannotBeOutput) {
  Kzpf::CDeviceModelMgr& mgr = Wire();
  auto fixed = [&]() {
    std::vector<std::string> out;
    EXPECT_EQ(Kzpf::GetPaperSizeOptions(&mgr, Kzpf::kPaperKindFixed, &out), S_OK);
    return out;
  };
  EXPECT_EQ(fixed(), (std::vector<std::string>{"A4", "Letter", "Legal"}));
  ASSERT_EQ(mgr.SetValue(std::string("DisplayOversizedPaper"), std::string("Off")), S_OK);
  EXPECT_EQ(fixed(), std::vector<std::string>{});
  Answer(mgr, "FixedCase", "Legal");
  EXPECT_EQ(fixed(), (std::vector<std::string>{"A4", "Letter"}));
}

TEST_F(DerivedPapers, PreviewPaperHasNoFreeSizeAndNoLongPaper) {
  Kzpf::CDeviceModelMgr& mgr = Wire();
  EXPECT_EQ(Options(mgr, "wmPreviewPaperSize"),
            (std::vector<std::string>{"A4", "Letter", "Legal", common_, local_}));
  Answer(mgr, "FixedCase", "Legal");
  EXPECT_EQ(Options(mgr, "wmPreviewPaperSize"), (std::vector<std::string>{"A4", "Letter", common_, local_}));
}

// Under Pscript a description before version 1.2 takes the free-size limits
// from the PPD's custom page size parameters (micrometres / 100).
TEST_F(DerivedPapers, FreeSizeLimitsFromThePpdBeforeVersion12) {
  Kzpf::CDeviceModelMgr& ps = Manager("P7410.ppd", Describe(kDescription));
  EXPECT_EQ(Text(ps, "CustomPageWidth", "*MinValue:"), "762");
  EXPECT_EQ(Text(ps, "CustomPageWidth", "*MaxValue:"), "2159");
  EXPECT_EQ(Text(ps, "CustomPageLength", "*MinValue:"), "1270");
  EXPECT_EQ(Text(ps, "CustomPageLength", "*MaxValue:"), "3556");

  std::string text = kDescription;
  text.replace(text.find("1.1"), 3, "1.2");
  text.replace(text.find("*MaxValue: 2159"), 15, "*MaxValue: 2000");
  Kzpf::CDeviceModelMgr& ps12 = Manager("P7410.ppd", Describe(text));
  EXPECT_EQ(Text(ps12, "CustomPageWidth", "*MaxValue:"), "2000");
}

}  // namespace
