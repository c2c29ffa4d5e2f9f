// The build of the manager's keyword map over a compiled description, the
// description-data model and a core driver of either kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "ComputedFeatures.h"
#include "DerivedFeatures.h"
#include "DerivedPaperSizeFeatures.h"
#include "DeviceModelMgr.h"
#include "DxdImage.h"
#include "FeatureFactory.h"
#include "KzFile.h"
#include "PaperSizeFeatures.h"
#include "PerfectBindingFeatures.h"
#include "SystemFeatures.h"
#include "feature_doubles.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/printcore.h"

using namespace Kzpf;

namespace {

// Unidrv's helper as far as the Unidrv model asks it while the features are
// built: the feature list; everything else is not implemented.
class FakeUnidrvHelper final : public IPrintCoreHelperUni {
 public:
  explicit FakeUnidrvHelper(std::vector<std::string> features) : features_(std::move(features)) {
    for (auto& f : features_) list_.push_back(f.c_str());
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetOption(const DEVMODEW*, DWORD, PCSTR, PCSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOptions(DEVMODEW*, DWORD, BOOL, const PRINT_FEATURE_OPTION*, DWORD, DWORD*,
                                       DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(const DEVMODEW*, DWORD, PCSTR, PCSTR**, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE WhyConstrained(const DEVMODEW*, DWORD, PCSTR, PCSTR, const PRINT_FEATURE_OPTION**,
                                           DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumFeatures(PCSTR** list, DWORD* count) override {
    *list = list_.data();
    *count = static_cast<DWORD>(list_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumOptions(PCSTR, PCSTR**, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFontSubstitution(PCWSTR, PCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFontSubstitution(PCWSTR, PCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateInstanceOfMSXMLObject(REFCLSID, IUnknown*, DWORD, REFIID, LPVOID*) override {
    return E_NOTIMPL;
  }

 private:
  std::vector<std::string> features_;
  std::vector<PCSTR> list_;
};

// The description: one feature per keyword, with the map entries of both
// core kinds where `mapped` gives one.
std::string Description(const std::vector<std::string>& keywords,
                        const std::vector<std::pair<std::string, std::string>>& mapped = {}) {
  std::string text;
  for (const auto& k : keywords) {
    text += "*Feature: " + k + "\n{\n    *Option: One\n";
    for (const auto& [feature, core] : mapped) {
      if (feature == k) text += "    *GPDKeywordMap: " + core + "\n    *PPDKeywordMap: " + core + "\n";
    }
    text += "}\n";
  }
  return text;
}

const std::vector<std::string> kCore = {"Resolution", "RESDLL", "%Comment", "InputSlot", "Duplex", "Toner"};

class FactoryTest : public qvtest::FreshMachine, public ::testing::WithParamInterface<bool> {
 protected:
  bool Unidrv() const { return GetParam(); }

  // Compiles the description text and wires the manager's models: the
  // description model over it and the core driver with `core` features.
  void Wire(const std::string& text, const std::vector<std::string>& core = kCore) {
    std::u16string path = qvplat::TempDir() + u"\\model.dxd";
    CKzFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CKzFile::kWrite));
    ASSERT_EQ(file.Write(text.data(), static_cast<DWORD>(text.size())), text.size());
    file.Close();
    description_ = std::make_unique<CDeviceDescription_PlugIn_bin>(CompileDescriptionFiles({path}));
    manager_.SetDeviceDescription(description_.get());
    CDeviceModelContainer* container = manager_.GetContainer();
    container->CreatePlugInModel(description_.get(), nullptr, nullptr);
    if (Unidrv()) {
      helper_ = std::make_unique<FakeUnidrvHelper>(core);
      container->CreateGpdModel(helper_.get());
    } else {
      auto* model = new featuretest::FakeModel;
      for (const auto& k : core) model->Add(k);
      container->SetModel(kModelKindCore, std::unique_ptr<Kzpf::CDeviceModel>(model));
    }
    ASSERT_EQ(container->IsUnidrvCore(), Unidrv());
  }

  std::vector<std::string> Keywords() {
    std::vector<std::string> out;
    for (const char* k : manager_.FeatureKeywords()) out.push_back(k);
    return out;
  }

  template <typename T>
  bool Is(const char* keyword) {
    return dynamic_cast<T*>(FindFeatureObject(&manager_, keyword)) != nullptr;
  }

  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  std::unique_ptr<FakeUnidrvHelper> helper_;
  CDeviceModelMgr manager_;
};

TEST_P(FactoryTest, KeywordListHoldsDescriptionThenCoreFeatures) {
  Wire(Description({"Orientation", "Tray", "Ghost", "Toner"}, {{"Tray", "InputSlot"}, {"Ghost", "NoSuchCore"}}));
  ASSERT_TRUE(BuildFeatures(&manager_));
  // "Ghost" maps onto nothing; "InputSlot" is taken by "Tray"; "Toner" is in
  // both lists and keeps its description object.
  EXPECT_EQ(Keywords(),
            (std::vector<std::string>{"Orientation", "Tray", "Toner", "Resolution", "Duplex", "Toner"}));
  EXPECT_EQ(manager_.GetFirstCoreIndex(), 3u);
  EXPECT_EQ(FindFeatureObject(&manager_, "Ghost"), nullptr);
  EXPECT_EQ(FindFeatureObject(&manager_, "InputSlot"), nullptr);
  EXPECT_EQ(FindFeatureObject(&manager_, "RESDLL"), nullptr);
  EXPECT_EQ(FindFeatureObject(&manager_, "%Comment"), nullptr);
  EXPECT_TRUE(Is<CFeature_PlugIn>("Toner"));
  EXPECT_TRUE(Is<CFeature_GpdPpd>("Resolution"));
  EXPECT_TRUE(Is<CFeature_GpdPpd>("Duplex"));
  auto* tray = dynamic_cast<CFeature_PlugIn*>(FindFeatureObject(&manager_, "Tray"));
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->GetMappedKeyword(), "InputSlot");
}

TEST_P(FactoryTest, FirstCoreIndexWithoutRemainingCoreFeatures) {
  Wire(Description({"A", "B"}), {"RESDLL", "%x"});
  ASSERT_TRUE(BuildFeatures(&manager_));
  EXPECT_EQ(Keywords(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(manager_.GetFirstCoreIndex(), 2u);
}

TEST_P(FactoryTest, ClassesByKeyword) {
  Wire(Description({"PaperSize", "OutputPaperSize", "CustomPageWidth", "SPPaperSize", "AccountingSystem",
                    "wmPreviewPaperSize", "wmLogfont", "FormFolder", "SpecialPagesSummary", "InputBin",
                    "WarningDisplaying", "MarginsEntry6_PaperSize", "DefaultSource", "FunctionSettings",
                    "TrueTypeFont", "TTOption", "SpecifyZoomValue", "IndependentScaling", "wmPreviewInColor",
                    "PerfectBindingUnits", "RegionalPaperSetting", "SwitchPaperSize", "MarginShiftPosition",
                    "FinishingSize", "BodyPaperSize", "CoverPaperSize", "MFNaviPaperSize", "Plain"}));
  ASSERT_TRUE(BuildFeatures(&manager_));
  if (Unidrv()) {
    EXPECT_TRUE(Is<CFeature_PaperSize_Uni>("PaperSize"));
    EXPECT_TRUE(Is<CFeature_TrueTypeFont>("TrueTypeFont"));
  } else {
    EXPECT_TRUE(Is<CFeature_PaperSize_PS>("PaperSize"));
    EXPECT_FALSE(Is<CFeature_TrueTypeFont>("TrueTypeFont"));
    EXPECT_TRUE(Is<CFeature_PlugIn>("TrueTypeFont"));
  }
  EXPECT_TRUE(Is<CFeature_TrueTypeFont>("TTOption"));
  EXPECT_TRUE(Is<CFeature_OutputPaperSize>("OutputPaperSize"));
  EXPECT_TRUE(Is<CFeature_CustomSize>("CustomPageWidth"));
  EXPECT_TRUE(Is<CFeature_PaperSize_Common>("SPPaperSize"));
  EXPECT_TRUE(Is<CFeature_wmPreviewPaperSize>("wmPreviewPaperSize"));
  EXPECT_TRUE(Is<CFeature_LogFont>("wmLogfont"));
  EXPECT_TRUE(Is<CFeature_FormFolder>("FormFolder"));
  EXPECT_TRUE(Is<CFeature_SpecialPageSummary>("SpecialPagesSummary"));
  EXPECT_TRUE(Is<CFeature_InputBin>("InputBin"));
  EXPECT_TRUE(Is<CFeature_WarningDisplaying>("WarningDisplaying"));
  EXPECT_TRUE(Is<CFeature_MarginsPaperSize>("MarginsEntry6_PaperSize"));
  EXPECT_TRUE(Is<CFeature_FunctionSettings>("FunctionSettings"));
  EXPECT_TRUE(Is<CFeature_SpecifyZoomValue>("SpecifyZoomValue"));
  EXPECT_TRUE(Is<CFeature_IndependentScaling>("IndependentScaling"));
  EXPECT_TRUE(Is<CFeature_PreviewInColor>("wmPreviewInColor"));
  EXPECT_TRUE(Is<CFeature_Units>("PerfectBindingUnits"));
  EXPECT_TRUE(Is<CFeature_RegionalPaperSetting>("RegionalPaperSetting"));
  EXPECT_TRUE(Is<CFeature_SwitchPaperSize>("SwitchPaperSize"));
  EXPECT_TRUE(Is<CFeature_MarginShiftPosition>("MarginShiftPosition"));
  EXPECT_TRUE(Is<CFeature_PaperSize_PerfectBinding_FinishingSize>("FinishingSize"));
  EXPECT_TRUE(Is<CFeature_PaperSize_PerfectBinding>("BodyPaperSize"));
  EXPECT_TRUE(Is<CFeature_PaperSize_PerfectBinding_CoverPaperSize>("CoverPaperSize"));
  EXPECT_TRUE(Is<CFeature_MFNaviPaperSize>("MFNaviPaperSize"));
  EXPECT_FALSE(Is<CFeature_PaperSize_Common>("Plain"));

  auto* accounting = dynamic_cast<CFeature_AccountingSystem*>(FindFeatureObject(&manager_, "AccountingSystem"));
  ASSERT_NE(accounting, nullptr);
  EXPECT_EQ(accounting->FallbackDefault(), "Standard");
  auto* source = dynamic_cast<CFeature_DefaultSource*>(FindFeatureObject(&manager_, "DefaultSource"));
  ASSERT_NE(source, nullptr);
  EXPECT_STREQ(source->FormSource(), "FormSource");
  // The text lives in a 16-byte buffer: a longer one is refused whole.
  EXPECT_FALSE(source->SetFormSource("SixteenCharsLong"));
  EXPECT_STREQ(source->FormSource(), "FormSource");
  EXPECT_TRUE(source->SetFormSource("FifteenCharLong"));
  EXPECT_STREQ(source->FormSource(), "FifteenCharLong");

  // The paper-size family asks for option updates; others do not.
  for (const auto& [keyword, flag] :
       std::vector<std::pair<const char*, BYTE>>{{"PaperSize", 1}, {"CoverPaperSize", 1}, {"Plain", 0}, {"InputBin", 0}}) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    ASSERT_EQ(FindFeatureObject(&manager_, keyword)->GetAttribute("NeedOptionUpdate", &type, &data, &size), S_OK);
    EXPECT_EQ(*data, flag) << keyword;
  }
}

TEST_P(FactoryTest, SystemPseudoFeaturesUnlessTheDescriptionHasThem) {
  Wire(Description({"OSType"}));
  ASSERT_TRUE(BuildFeatures(&manager_));
  EXPECT_FALSE(Is<CFeature_OSType>("OSType"));
  EXPECT_TRUE(Is<CFeature_PlugIn>("OSType"));
  EXPECT_TRUE(Is<CFeature_CPUType>("CPUType"));
  ASSERT_TRUE(Is<CFeature_PluginType>("PluginType"));
  const char* option = nullptr;
  ASSERT_EQ(FindFeatureObject(&manager_, "PluginType")->GetValue(&option), S_OK);
  EXPECT_STREQ(option, Unidrv() ? "UniDrv" : "PScript");
  // The pseudo-features are in the map, not in the keyword list.
  EXPECT_EQ(Keywords().size(), 1u + 4u);
}

TEST_P(FactoryTest, BuildNeedsBothModels) {
  std::u16string path = qvplat::TempDir() + u"\\model.dxd";
  CKzFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CKzFile::kWrite));
  std::string text = Description({"A"});
  file.Write(text.data(), static_cast<DWORD>(text.size()));
  file.Close();
  description_ = std::make_unique<CDeviceDescription_PlugIn_bin>(CompileDescriptionFiles({path}));
  manager_.SetDeviceDescription(description_.get());
  manager_.GetContainer()->CreatePlugInModel(description_.get(), nullptr, nullptr);
  EXPECT_FALSE(BuildFeatures(&manager_));
  EXPECT_TRUE(Keywords().empty());
  EXPECT_EQ(FindFeatureObject(&manager_, "A"), nullptr);
  EXPECT_EQ(FindFeatureObject(&manager_, "OSType"), nullptr);
  EXPECT_FALSE(BuildFeatures(nullptr));
  EXPECT_EQ(FindFeatureObject(&manager_, nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cores, FactoryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unidrv" : "Pscript"; });

}  // namespace
