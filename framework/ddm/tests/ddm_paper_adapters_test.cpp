// Output paper size, perfect binding, N-up order, binding edge, page
// composition, mixed-page orientation, stamp scale, the paper navigator and
// the custom-form fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CustomizeRecords.h"
#include "DdmAdapters.h"
#include "Form.h"
#include "ddm_description.h"
#include "ddm_fake_manager.h"
#include "installed_p7410.h"

namespace {

using ddmtest::FakeDdm;

class DdmPaper : public testing::Test {
 protected:
  // Call this before any other helper, because m_ is null until then. A second call in the same
  // test builds a new manager, so values, writes and refusals from the first are gone.
  void Start(const char* pdlKind) {
    m_ = std::make_unique<FakeDdm>();
    m_->values = {{"PDLKind", pdlKind}, {"FitToNewPage", "On"}, {"OutputPaperSize", "A4"}};
    m_->PaperSizes({{"A4", 9}, {"Letter", 1}, {"A5", 11}});
    // The options and the numbered sizes differ on purpose: A5 has a number but is no option here,
    // and NoMap is an option without a number.
    m_->Options("OutputPaperSize", {"SameAsPaperSize", "A4", "Letter", "NoMap"});
    m_->Build();
  }
  HRESULT Set(WORD id, int32_t value) { return m_->SetDdmValue(nullptr, 0, id, value); }
  // The result of the query is dropped, so a failed query and an empty list look the same to the
  // caller.
  std::vector<int32_t> Possible(WORD id) {
    std::vector<int32_t> values;
    m_->GetDdmPossibleValues(id, values);
    return values;
  }
  std::unique_ptr<FakeDdm> m_;
};

TEST_F(DdmPaper, OutputSizeFollowsFittingOnPclAndTheSizeOnKova) {
  Start("PCL");
  EXPECT_EQ(m_->Field(0x0106), 9);
  m_->values["FitToNewPage"] = "Off";
  // With fitting off, PCL reads 267 although the output size still holds A4, whose number is 9.
  EXPECT_EQ(m_->Field(0x0106), 267);  // whatever the output size holds
  m_->values["FitToNewPage"] = "On";
  // On PCL, 267 is stored only by turning fitting off and the size keeps A4. Writing a real size,
  // such as 1 for Letter, has to turn fitting on again or it would still read as 267.
  EXPECT_EQ(Set(0x0106, 267), S_OK);
  EXPECT_EQ(m_->Value("FitToNewPage"), "Off");
  EXPECT_EQ(m_->Value("OutputPaperSize"), "A4");
  EXPECT_EQ(Set(0x0106, 1), S_OK);
  EXPECT_EQ(m_->Value("FitToNewPage"), "On");
  EXPECT_EQ(m_->Value("OutputPaperSize"), "Letter");
  EXPECT_EQ(Set(0x0106, 311), S_OK);  // no paper size has it
  EXPECT_EQ(m_->Value("OutputPaperSize"), "LONG_A");
  m_->writes.clear();
  // An unknown number is ignored yet reported as S_OK, so only the list of writes, cleared just
  // before, shows that nothing was stored.
  EXPECT_EQ(Set(0x0106, 4242), S_OK);
  EXPECT_TRUE(m_->writes.empty());
  // The values follow the order of the options: SameAsPaperSize gives 267, A4 gives 9, Letter
  // gives 1, and NoMap is left out.
  EXPECT_EQ(Possible(0x0106), (std::vector<int32_t>{267, 9, 1}));
  // A refused write is reported.
  m_->refused.insert("OutputPaperSize");
  EXPECT_EQ(Set(0x0106, 11), E_FAIL);

  Start("KOVA");
  // Fitting plays no part on KOVA: the size is read even when it is off, and 267 is stored as the
  // SameAsPaperSize option instead.
  m_->values["FitToNewPage"] = "Off";
  EXPECT_EQ(m_->Field(0x0106), 9);
  EXPECT_EQ(Set(0x0106, 267), S_OK);
  EXPECT_EQ(m_->Value("OutputPaperSize"), "SameAsPaperSize");
  EXPECT_EQ(m_->Value("FitToNewPage"), "Off");
}

TEST_F(DdmPaper, PostScriptOutputSizeReadsBookletFirstThenTheFittedSize) {
  Start("PS");
  m_->values["BookletFitToNewPage"] = "On";
  m_->values["BookletOutputPaperSize"] = "BookletA4";
  m_->Options("BookletOutputPaperSize", {"BookletA5", "BookletA4"});
  // Booklet sizes take their numbers from the option's own map attribute, not from the table
  // filled in Start, so BookletA4 reads 2 and not 9.
  m_->OptionAttribute("BookletOutputPaperSize", "BookletA4", "*DdmMap:", {"2"});
  m_->OptionAttribute("BookletOutputPaperSize", "BookletA5", "*DdmMap:", {"3"});
  EXPECT_EQ(m_->Field(0x0106), 2);
  EXPECT_EQ(Set(0x0106, 3), S_OK);
  EXPECT_EQ(m_->Value("BookletOutputPaperSize"), "BookletA5");
  // Writing 267 while the booklet is fitted turns off only the booklet's fitting, so the next read
  // falls through to the ordinary output size.
  EXPECT_EQ(Set(0x0106, 267), S_OK);
  EXPECT_EQ(m_->Value("BookletFitToNewPage"), "Off");
  EXPECT_EQ(m_->Field(0x0106), 9);  // "A4" in "PaperSize"
  m_->values["OutputPaperSize"] = "NoMap";
  // A fitted size without a number reads as 256 instead of failing.
  EXPECT_EQ(m_->Field(0x0106), 256);
  m_->values["OutputPaperSize"] = "SameAsPaperSize";
  m_->values["pfsst_DevicePF"] = "Morvane";
  EXPECT_EQ(m_->Field(0x0106), 267);
  m_->values["FitToNewPage"] = "Off";
  EXPECT_EQ(m_->Field(0x0106), 267);
}

TEST_F(DdmPaper, PerfectBindingAndNavigatorSizesGoByPaperNumber) {
  Start("PCL");
  m_->values["CoverPaperSize"] = "Letter";
  m_->Options("CoverPaperSize", {"A4", "Letter"});
  EXPECT_EQ(m_->Field(0x7273), 1);
  EXPECT_EQ(Set(0x7273, 9), S_OK);
  EXPECT_EQ(m_->Value("CoverPaperSize"), "A4");
  m_->writes.clear();
  // The cover size ignores an unknown number with S_OK, whereas the navigator size below answers
  // E_FAIL to a value it cannot store.
  EXPECT_EQ(Set(0x7273, 70), S_OK);
  EXPECT_TRUE(m_->writes.empty());
  EXPECT_EQ(Possible(0x7273), (std::vector<int32_t>{9, 1}));

  m_->values["MFNaviPaperSize"] = "A5";
  m_->Options("MFNaviPaperSize", {"SameAsPaperSize", "A5", "NoMap", "Letter"});
  EXPECT_EQ(m_->Field(0x075B), 11);
  EXPECT_EQ(Set(0x075B, 267), E_FAIL);
  EXPECT_EQ(Set(0x075B, 1), S_OK);
  EXPECT_EQ(m_->Value("MFNaviPaperSize"), "Letter");
  // Unlike the output size, the navigator does not offer SameAsPaperSize as 267; that option is
  // dropped along with NoMap.
  EXPECT_EQ(Possible(0x075B), (std::vector<int32_t>{11, 1}));
}

TEST_F(DdmPaper, NupOrderWritesOnlyTheOrder) {
  Start("PCL");
  struct Case {
    const char* up;
    const char* order;
    int32_t value;
  };
  // The value depends on both features: Regular_Vert is 1 with 2Up but 4 with 4Up, and None reads
  // 0 whatever the order.
  for (const Case& c : {Case{"None", "Converse_Vert", 0}, Case{"2Up", "Converse_Horz", 2}, Case{"2Up", "Regular_Vert", 1},
                        Case{"4Up", "Regular_Horz", 3}, Case{"4Up", "Regular_Vert", 4},
                        Case{"4Up", "Converse_Horz", 5}, Case{"4Up", "Converse_Vert", 6}}) {
    m_->values["MultipleUp"] = c.up;
    m_->values["ImageOrder"] = c.order;
    EXPECT_EQ(m_->Field(0x0108), c.value) << c.up << " " << c.order;
  }
  // The loop leaves MultipleUp at 4Up and the write does not touch it. Writing 0 therefore does
  // not read back as 0: 4Up with Regular_Horz is 3.
  EXPECT_EQ(Set(0x0108, 0), S_OK);
  EXPECT_EQ(m_->Value("ImageOrder"), "Regular_Horz");
  EXPECT_EQ(m_->Value("MultipleUp"), "4Up");
  EXPECT_EQ(Set(0x0108, 7), E_FAIL);
  EXPECT_EQ(Set(0x0108, -1), E_FAIL);
  m_->refused.insert("ImageOrder");
  EXPECT_EQ(Set(0x0108, 5), E_FAIL);  // the refusal is not reported as done
}

class DdmBindingEdge : public qvtest::FreshMachine {};

TEST_F(DdmBindingEdge, EdgeBecomesTheCodeOfOrientationAndPagesPerSheet) {
  // Fields 7, 267 and 295 as the description declares them.
  auto description = ddmtest::Describe(
      ddmtest::Feature("Turned", "    *DdmMap: 7\n    *InputType: Integer\n") +
      ddmtest::Feature("BindingCode", "    *DdmMap: 0x010B\n    *InputType: Integer\n") +
      ddmtest::Feature("PerSheet", "    *DdmMap: 0x0127\n    *InputType: Integer\n"));
  FakeDdm m;
  // The manager gets a raw pointer, so the description is declared before it and is destroyed
  // after it.
  m.SetDeviceDescription(description.get());
  m.values = {{"PDLKind", "PCL"}, {"Turned", "2"}, {"BindingCode", "0"}, {"PerSheet", "4"}};
  m.Build();
  // The edge has no feature of its own. With Turned 2 and four pages per sheet, edge 2 is stored
  // as binding code 4, and the read below turns that code back into 2.
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x0145, 2), S_OK);
  EXPECT_EQ(m.Value("BindingCode"), "4");
  EXPECT_EQ(m.Field(0x0145), 2);
  m.values["Turned"] = "1";
  m.values["PerSheet"] = "8";
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x0145, 4), S_OK);
  EXPECT_EQ(m.Value("BindingCode"), "7");
  m.values["PerSheet"] = "3";
  // Three pages per sheet has no code for this edge, so the write fails and the old code stays.
  // Edge 0 needs no such match and stores 0 even then.
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x0145, 2), E_FAIL);
  EXPECT_EQ(m.Value("BindingCode"), "7");
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x0145, 0), S_OK);
  EXPECT_EQ(m.Value("BindingCode"), "0");
  // A stored code that matches no edge makes the read fail instead of returning a default.
  m.values["BindingCode"] = "9";
  HRESULT hr = S_OK;
  m.Field(0x0145, &hr);
  EXPECT_EQ(hr, E_FAIL);
}

TEST_F(DdmPaper, PageCompositionOrientationAndStampScale) {
  Start("PS");
  m_->values["PageLayout"] = "Poster";
  m_->values["BookletLayout"] = "Off";
  // A poster can be read but not chosen on PostScript, which is why 1 is also absent from the
  // possible values.
  EXPECT_EQ(m_->Field(0x0141), 1);
  EXPECT_EQ(Set(0x0141, 1), E_FAIL);  // no posters on PostScript
  // Composition is spread over two features, and a write has to keep both in step: 2 sets the
  // booklet in each, 0 clears each.
  EXPECT_EQ(Set(0x0141, 2), S_OK);
  EXPECT_EQ(m_->Value("BookletLayout"), "On");
  EXPECT_EQ(m_->Value("PageLayout"), "Booklet");
  EXPECT_EQ(Set(0x0141, 0), S_OK);
  EXPECT_EQ(m_->Value("PageLayout"), "None");
  EXPECT_EQ(m_->Value("BookletLayout"), "Off");
  EXPECT_EQ(Possible(0x0141), (std::vector<int32_t>{0, 2}));
  // A first write the manager refuses is not hidden by the second.
  m_->refused.insert("BookletLayout");
  EXPECT_EQ(Set(0x0141, 2), E_FAIL);

  m_->values["wmScale"] = "25";
  EXPECT_EQ(m_->Field(0x0740), 250);
  // The field counts in tenths of the stored scale and the division drops the remainder: 255
  // becomes 25, and 9 becomes 0.
  EXPECT_EQ(Set(0x0740, 255), S_OK);
  EXPECT_EQ(m_->Value("wmScale"), "25");
  EXPECT_EQ(Set(0x0740, 9), S_OK);
  EXPECT_EQ(m_->Value("wmScale"), "0");

  // Models of the groups 0x7B0 to 0x860 store the orientation inverted.
  for (const char* model : {"0x7D2", "0xA40"}) {
    SCOPED_TRACE(model);
    const bool inverted = std::string(model) == "0x7D2";
    // The model is changed after the manager was built and again on the second pass, so the
    // adapter must not keep the answer for an earlier model.
    m_->globals["*ModelID:"] = model;
    m_->values["MixPageOrientation"] = "Landscape";
    EXPECT_EQ(m_->Field(0x0148), inverted ? 0 : 2);
    // On the inverted model, 2 is stored as Portrait, while a stored Landscape reads as 0.
    // Reading, writing and the possible values must all apply the same inversion.
    EXPECT_EQ(Set(0x0148, 2), S_OK);
    EXPECT_EQ(m_->Value("MixPageOrientation"), inverted ? "Portrait" : "Landscape");
    EXPECT_EQ(Possible(0x0148), inverted ? (std::vector<int32_t>{0, 1}) : (std::vector<int32_t>{2, 1}));
  }
}

// The custom-form fields over the forms of the installed queue's machine.
class DdmCustomForms : public kzfwtest::InstalledP7410 {};

TEST_F(DdmCustomForms, FormsNumberedInListOrderAndMissingOnesReadEmpty) {
  FakeDdm m;
  m.values["PDLKind"] = "PCL";
  m.globals = {{"*MaxLocalForm:", "20"}, {"*MaxCommonForm:", "20"}};
  m.SetPrinterHandle(printer());
  m.SetDeviceDescription(description());
  m.Build();
  Kzpf::CForm* forms = Kzpf::CForm::GetInstance(&m);
  forms->Reload();
  // Forms may already be present, so the expected positions are counted from here and not from
  // zero.
  const int existing = forms->GetCommonFormCount() + forms->GetLocalFormCount();
  for (int i = 0; i < 3; ++i) {
    Kzpf::FormRecord form;
    form.formType = Kzpf::kFormTypeLocal;
    form.formName = u"Form " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    // Stored dimensions are a hundred times the field's unit: the third form's width of 102000
    // reads as 1020.
    form.width = 100000 + 1000 * i;
    form.length = 200000 + 1000 * i;
    ASSERT_TRUE(forms->Add(form));
  }
  // The zero-based place in the list is added to the first id of each group. The groups for width,
  // length and name start 20 ids apart, so a place of 20 or more would run into the next group.
  const WORD third = static_cast<WORD>(existing + 2);
  EXPECT_EQ(m.Field(0x1701 + third), 1020);
  EXPECT_EQ(m.Field(0x1715 + third), 2020);
  EXPECT_EQ(m.Field(0x1701 + third + 1), 0);
  char name[32] = {};
  unsigned length = sizeof name;
  ASSERT_EQ(m.GetDdmStringA(nullptr, 0, 0x1729 + third, name, &length), S_OK);
  EXPECT_EQ(std::string(name), "Form C");
  // The length is passed by pointer and the first call may have changed it, so the full buffer
  // size is set again.
  length = sizeof name;
  ASSERT_EQ(m.GetDdmStringA(nullptr, 0, 0x1729 + third + 1, name, &length), S_OK);
  EXPECT_EQ(std::string(name), "");
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x1701, 5), S_OK);  // read-only
  EXPECT_EQ(m.SetDdmStringA(nullptr, 0, 0x1729, "x", 2), S_OK);
}

}  // namespace
