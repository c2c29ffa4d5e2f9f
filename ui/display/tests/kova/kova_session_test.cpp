// Session start on a KOVA model of the P7410 with an eco-print mode, whose
// rules allow two output sizes and keep A5 from the bypass paper type: the
// eco-print output size rule (an output size the rules do not allow goes
// back to its default and eco-print goes off; with the output size
// following the paper, a paper the rules keep out goes back to its default)
// and the job-type message. A program of its own: its driver's description
// differs from the shipped one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DevmodeHandler.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "SettingsSession.h"
#include "SystemUIInfo.h"
#include "PrinterSim.h"
#include "installed_p7410.h"
#include "../ui_session_fixture.h"
#include "qvplat/msgbox.h"

namespace {

const kzfwtest::InstalledTemplate& KovaTemplate() {
  static const std::string kEco =
      "*Feature: DarurOdureVirer\n{\n    *Name: \"Eco Print\"\n    *OEMDataType: TEMPORARY\n    *DataType: BYTE\n"
      "    *InputType: PickOne\n    *DefaultOption: Off\n"
      "    *Option: Off\n    {\n        *Name: \"Off\"\n        *Value: 0\n    }\n"
      "    *Option: On\n    {\n        *Name: \"On\"\n        *Value: 1\n    }\n}\n\n"
      // Two-way communication with the printer, off until a test turns it on.
      "*Feature: GetTrayInfomation\n{\n    *Name: \"Printer Communication\"\n    *OEMDataType: TEMPORARY\n"
      "    *DataType: BYTE\n    *InputType: PickOne\n    *DefaultOption: Off\n"
      "    *Option: Off\n    {\n        *Name: \"Off\"\n        *Value: 0\n    }\n"
      "    *Option: On\n    {\n        *Name: \"On\"\n        *Value: 1\n    }\n}\n\n";
  static const kzfwtest::InstalledTemplate made(
      {{"P7410_Model.dxi", "    *DefaultOption: PCL\n    *Option: PCL\n",
        "    *DefaultOption: KOVA\n    *Option: KOVA\n    {\n        *Name: \"KOVA\"\n        *Value: 2\n    }\n"
        "    *Option: PCL\n"},
       {"P7410_Model.dxi", "*Feature: pfsst_FeatureSet\n", kEco + "*Feature: pfsst_FeatureSet\n"},
       {"P7410_Constraints.dxi", "*ConstraintMacro: CM_OutputPaperSize\n",
        "*ConstraintMacro: CM_OutputPaperSize_CanSelectPaperSize\n{\n    *Return: LIST(SameAsPaperSize,A4)\n}\n"
        "*ConstraintMacro: CM_PaperSize_ForcePaperType_CannotSelectBy_BypassPaperType\n{\n"
        "    *Return: LIST(A5)\n}\n*ConstraintMacro: CM_OutputPaperSize\n"}},
      std::vector<std::filesystem::path>{}, std::vector<std::filesystem::path>{});
  return made;
}

class KovaSession : public kzuitest::UiSessionOn<> {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return KovaTemplate(); }
  // Starts the session as a document sheet's first page does; the number
  // of messages it queued for the page in `queued`.
  void Start(size_t* queued = nullptr) {
    Kzpf::CSystemUIInfo system(nullptr, &param_, nullptr, Kzpf::kSessionDocumentProperties);
    Kzpf::CDspSession session(system);
    std::unique_ptr<Kzpf::CDspTab> basic = Kzpf::CDspCreator().CreateTab(session, data(), true, "TAB_T013_Basic");
    ASSERT_NE(basic, nullptr);
    qvplat::ScriptedMessageBoxes boxes;
    basic->SetupSession(false, nullptr);
    if (queued != nullptr) *queued = basic->PendingMessages().size();
  }

};

TEST_F(KovaSession, AnOutputSizeTheRulesDoNotAllowEndsEcoPrint) {
  ASSERT_EQ(Value("PDLKind"), "KOVA");
  const struct {
    const char* eco;
    const char* output;
    const char* paper;
    const char* ecoAfter;
    const char* outputAfter;
    const char* paperAfter;
  } rows[] = {
      {"On", "Letter", "Letter", "Off", "SameAsPaperSize", "Letter"},
      {"On", "A4", "A5", "On", "A4", "A5"},
      // Back to the paper's default, the core driver's ("Letter").
      {"On", "SameAsPaperSize", "A5", "On", "SameAsPaperSize", "Letter"},
      {"On", "SameAsPaperSize", "A4", "On", "SameAsPaperSize", "A4"},
      {"Off", "Letter", "A5", "Off", "Letter", "A5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.eco) + " " + row.output + " " + row.paper);
    ASSERT_EQ(data().SetValue(std::string("PaperSize"), std::string(row.paper)), S_OK);
    ASSERT_EQ(data().SetValue(std::string("OutputPaperSize"), std::string(row.output)), S_OK);
    ASSERT_EQ(data().SetValue(std::string("DarurOdureVirer"), std::string(row.eco)), S_OK);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Value("DarurOdureVirer"), row.ecoAfter);
    EXPECT_EQ(Value("OutputPaperSize"), row.outputAfter);
    EXPECT_EQ(Value("PaperSize"), row.paperAfter);
  }
}

// Under KOVA a sample job of one copy, or a sample or secure job without
// a user ID, gets the job-type message once the page shows; the job type
// itself stays.
TEST_F(KovaSession, AKovaSampleJobOfOneCopyIsToldOfTheNormalJob) {
  const struct {
    const char* jobType;
    const char* copies;
    const char* user;
    size_t queued;
  } rows[] = {{"SamplePrint", "1", "kim", 1}, {"SamplePrint", "2", "kim", 0}, {"SecurePrint", "1", "", 1},
              {"SecurePrint", "1", "kim", 0}, {"NormalPrint", "1", "", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.jobType) + " " + row.copies + " '" + row.user + "'");
    ASSERT_EQ(data().SetValue(std::string("JobType"), std::string(row.jobType)), S_OK);
    ASSERT_EQ(data().SetValue(std::string("Copies"), std::string(row.copies)), S_OK);
    ASSERT_EQ(data().SetValue(std::string("SecurePrintUserID"), std::string(row.user)), S_OK);
    ASSERT_EQ(data().SetValue(std::string("SecurePrintPasscode"), std::string("1234")), S_OK);
    size_t queued = 0;
    ASSERT_NO_FATAL_FAILURE(Start(&queued));
    EXPECT_EQ(queued, row.queued);
    EXPECT_EQ(Value("JobType"), row.jobType);
  }
}

// With two-way communication on, the session first asks the printer for
// its configuration; with it off the printer hears nothing.
TEST_F(KovaSession, TwoWayCommunicationAsksThePrinterBeforeThePagesShow) {
  std::string why;
  if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  ASSERT_NO_FATAL_FAILURE(kzfwtest::InstallDriverModule("kzzadc.so", u"kzzadc.dll"));
  qvsim::SimulatorOptions options;
  options.rawPort = 0;
  options.v3User = false;
  qvsim::PrinterSimulator device(options);
  ASSERT_TRUE(device.Start(&why)) << why;
  for (const char* bidi : {"Off", "On"}) {
    SCOPED_TRACE(bidi);
    ASSERT_EQ(data().SetValue(std::string("GetTrayInfomation"), std::string(bidi)), S_OK);
    const size_t before = device.SnmpLog().size();
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(device.SnmpLog().size() > before, std::string(bidi) == "On");
  }
  device.Stop();
}

}  // namespace
