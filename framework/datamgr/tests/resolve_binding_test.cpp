// The perfect-binding group at print time, on a driver of its own whose
// description has the group's features and its layout: the group goes back
// to its defaults before "Printing" = "START" is resolved when one of its
// sizes is not offered or is marked by the rules, and stays otherwise.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceModelMgr.h"
#include "DxdSingleton.h"
#include "FakeCstHandler.h"
#include "driver_test_util.h"
#include "installed_p7410.h"
#include "qvcoredrv/CoreDriver.h"
#include "win/printcore.h"

namespace Kzpf {
namespace {

using cstfake::FakeCstHandler;

// Kept in memory; a paper size as its keyword (its feature offers sizes the
// description does not list).
std::string PickOne(const std::string& feature, const std::string& defaultOption,
                    const std::vector<std::string>& options, bool paper = false) {
  // For example, Collate with default "Off" becomes one Feature block holding a DefaultOption line
  // and two Option lines. A paper feature gets a CHAR(64) data type line in place of the PickOne
  // input type.
  std::string text = "*Feature: " + feature + "\n{\n    *OEMDataType: TEMPORARY\n" +
                     (paper ? "    *DataType: CHAR(64)\n" : "    *InputType: PickOne\n");
  text += "    *DefaultOption: " + defaultOption + "\n";
  for (const std::string& option : options) text += "    *Option: " + option + "\n";
  return text + "}\n";
}

// Builds the features first, then the layout that places them. EnablePerfectBinding sits on the
// perfect-binding tab itself, the three sizes and the edge in the dialog below that tab, and
// Collate on an unrelated tab, where it serves as the control that a group reset must not touch.
std::string Description() {
  std::string text;
  text += PickOne("EnablePerfectBinding", "False", {"False", "True"});
  for (const char* size : {"FinishingSize", "BodyPaperSize", "CoverPaperSize"}) {
    text += PickOne(size, "A4", {"A4", "A3"}, true);
  }
  text += PickOne("BindingEdge", "Left", {"Left", "Right"});
  text += PickOne("Collate", "Off", {"Off", "On"});  // outside the group
  text +=
      "*LayoutHierarchy: DOCPROP\n{\n"
      "    *Tab: TAB_T018_PerfectBinding\n    {\n        *Dialog: DLG_PerfectBinding\n    }\n"
      "    *Tab: TAB_Main\n"
      "}\n"
      "*Tab: TAB_T018_PerfectBinding\n{\n"
      "    *CheckBox: CHK_Enable\n    {\n        *Feature: EnablePerfectBinding\n    }\n"
      "}\n"
      "*Dialog: DLG_PerfectBinding\n{\n"
      "    *ComboBox: CMB_Finishing\n    {\n        *Feature: FinishingSize\n    }\n"
      "    *ComboBox: CMB_Body\n    {\n        *Feature: BodyPaperSize\n    }\n"
      "    *ComboBox: CMB_Cover\n    {\n        *Feature: CoverPaperSize\n    }\n"
      "    *RadioButtons: RBS_Edge\n    {\n        *Feature: BindingEdge\n    }\n"
      "}\n"
      "*Tab: TAB_Main\n{\n"
      "    *CheckBox: CHK_Collate\n    {\n        *Feature: Collate\n    }\n"
      "}\n";
  return text;
}

// Remembers, when "Printing" = "START" is resolved, the settings of that
// moment.
class RecordingHandler : public FakeCstHandler {
 public:
  // The manager is only borrowed: it owns this handler, so it outlives it.
  explicit RecordingHandler(IDeviceModelMgr* manager) : manager_(manager) {}
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override {
    // The snapshot is taken inside the call because values read after ResolveForPrinting returns
    // could not show whether the reset came before or after this step.
    if (feature == "Printing") {
      for (const char* f : {"CoverPaperSize", "BodyPaperSize", "BindingEdge", "Collate", "EnablePerfectBinding"}) {
        // A fresh string for each feature, so no value carries over from the previous one.
        std::string value;
        manager_->GetValue(std::string(f), value);
        atPrinting[f] = value;
      }
    }
    // The fake still gives the programmed answer; recording changes nothing in the outcome.
    return FakeCstHandler::ResolveChange(devmode, devmodeSize, feature, option, solutions);
  }
  std::map<std::string, std::string> atPrinting;

 private:
  IDeviceModelMgr* manager_;
};

class PerfectBinding : public desctest::DriverTest {
 protected:
  void SetUp() override {
    desctest::DriverTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    printer_ = Install(u"PB Driver", {{u"pb.dxd", Description()}});
    ASSERT_NE(printer_, nullptr);
    core_ = std::make_unique<qvcoredrv::CoreDriverInstance>(kzfwtest::ShippedDataFile("P7410.gpd"),
                                                            u"PB Driver Queue");
    ASSERT_TRUE(core_->Ok()) << core_->Error();
    ASSERT_NE(core_->Uni(), nullptr);

    mgr_ = std::make_unique<CDeviceModelMgr>();
    // The printer, description, core helper and DEVMODE are all handed over before Initialize,
    // which builds the features from the description and fails without one.
    mgr_->SetPrinterHandle(printer_);
    mgr_->SetDeviceDescription(CDXDSingleton::GetInstance()->GetDeviceDescription(printer_));
    mgr_->SetCoreHelperUni(core_->Uni());
    mgr_->SetPublicDevmode(core_->Devmode());
    ASSERT_EQ(mgr_->Initialize(0, 0, 0), S_OK);
    auto handler = std::make_unique<RecordingHandler>(mgr_.get());
    // Keep the raw pointer before the move; afterwards the unique_ptr here is empty and the
    // manager owns the handler.
    cst_ = handler.get();
    mgr_->AdoptConstraintHandler(std::move(handler));

    // The defaults are "False", "Left" and "Off".
    Set("EnablePerfectBinding", "True");
    Set("BindingEdge", "Right");
    Set("Collate", "On");
  }
  void TearDown() override {
    // The manager goes first because it was given the core's helper and DEVMODE. Its handler goes
    // with it, so cst_ must not be used from here on.
    mgr_.reset();
    core_.reset();
    desctest::DriverTest::TearDown();
  }

  // A failed assertion leaves only this helper; the calling test records the failure and runs on.
  void Set(const char* feature, const char* option) {
    ASSERT_EQ(mgr_->SetValue(std::string(feature), std::string(option)), S_OK) << feature;
  }
  std::string Value(const char* feature) {
    std::string value;
    // The marker is no option name, so a failed read cannot pass for an expected value.
    return SUCCEEDED(mgr_->GetValue(std::string(feature), value)) ? value : "<unreadable>";
  }
  std::string Default(const char* feature) {
    std::vector<std::string> defaults;
    if (FAILED(mgr_->GetFeatureAttribute(std::string(feature), std::string("DefaultOption"), defaults)) ||
        defaults.empty()) {
      // Differs from the marker in Value, so two failed reads do not compare equal.
      return "<no default>";
    }
    return defaults.front();
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<CDeviceModelMgr> mgr_;
  RecordingHandler* cst_ = nullptr;  // owned by the manager
};

// The group's sizes are the perfect-binding paper sizes, offered from the
// core driver's paper sizes ("A4", "LETTER", ...), with defaults of their
// own.
TEST_F(PerfectBinding, ASizeThatIsNotOfferedResetsTheGroupBeforePrinting) {
  // An offered size, so by itself it gives no reason for a reset; it must still go back because
  // the cover size is bad.
  Set("BodyPaperSize", "LETTER");
  Set("CoverPaperSize", "SRA3");  // not offered
  // Shows that the manager stores a size that is not offered, so the later change comes from
  // resolving and not from a refused write.
  ASSERT_EQ(Value("CoverPaperSize"), "SRA3");

  EXPECT_TRUE(mgr_->ResolveForPrinting());

  // Compares the whole snapshot. BindingEdge falls from "Right" to "Left", while
  // EnablePerfectBinding stays "True" although its default is "False", and Collate keeps "On".
  const std::map<std::string, std::string> expected = {{"CoverPaperSize", Default("CoverPaperSize")},
                                                       {"BodyPaperSize", Default("BodyPaperSize")},
                                                       {"BindingEdge", "Left"},
                                                       {"Collate", "On"},
                                                       {"EnablePerfectBinding", "True"}};
  EXPECT_EQ(cst_->atPrinting, expected);
  // Guards the comparison above: if the default were "LETTER" itself, a missing reset would go
  // unnoticed.
  EXPECT_NE(Value("BodyPaperSize"), "LETTER");
}

TEST_F(PerfectBinding, ASizeMarkedByTheRulesResetsTheGroup) {
  // "LETTER" is offered, so only the mark set below can cause the reset.
  Set("CoverPaperSize", "LETTER");
  CCstOptionsInfo marked;
  marked.Add("LETTER", kCstMarked, "");
  cst_->SetConstrainedOptions("CoverPaperSize", marked);

  EXPECT_TRUE(mgr_->ResolveForPrinting());
  EXPECT_EQ(Value("CoverPaperSize"), Default("CoverPaperSize"));
  EXPECT_EQ(Value("BindingEdge"), "Left");
}

TEST_F(PerfectBinding, AValidGroupOrBindingSwitchedOffStays) {
  Set("CoverPaperSize", "LETTER");
  CCstOptionsInfo other;
  other.Add("LETTER", kCstNotAllow, "");  // restricted, but not marked
  cst_->SetConstrainedOptions("CoverPaperSize", other);
  EXPECT_TRUE(mgr_->ResolveForPrinting());
  EXPECT_EQ(Value("CoverPaperSize"), "LETTER");
  EXPECT_EQ(Value("BindingEdge"), "Right");

  // With binding off, even "SRA3", the size that triggers the reset in the first test, is left
  // alone, and so is the edge.
  Set("EnablePerfectBinding", "False");
  Set("CoverPaperSize", "SRA3");
  EXPECT_TRUE(mgr_->ResolveForPrinting());
  EXPECT_EQ(Value("CoverPaperSize"), "SRA3");
  EXPECT_EQ(Value("BindingEdge"), "Right");
}

}  // namespace
}  // namespace Kzpf
