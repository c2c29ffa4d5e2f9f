// Session start over the test model of data/joboptions (passcode digits,
// margins per paper): the repairs of what cannot stand for a document
// session. A program of its own: its driver's description is the model's.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "DriverInfo.h"
#include "DspCreator.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"

namespace {

class SessionRepairs : public kzjobtest::JobOptionsSession {
 protected:
  // Starts the session as the first page of a document sheet does.
  void Start() {
    std::unique_ptr<Kzpf::CDspTab> basic = Kzpf::CDspCreator().CreateTab(session(), data(), true, "TAB_T013_Basic");
    ASSERT_NE(basic, nullptr);
    qvplat::ScriptedMessageBoxes boxes;
    basic->SetupSession(false, nullptr);
    EXPECT_TRUE(boxes.Shown().empty());
  }
};

// A secure job keeps its type only with a passcode of at least the
// minimum digits, or when the administrator's file enforces the type.
TEST_F(SessionRepairs, ASecureJobWithAShortPasscodePrintsAsANormalJob) {
  ASSERT_EQ(Value("MinDigitPasscode"), "4");
  const struct {
    const char16_t* passcode;
    bool enforced;
    const char* jobType;
  } rows[] = {{u"123", false, "NormalPrint"}, {u"1234", false, "SecurePrint"}, {u"", false, "NormalPrint"},
              {u"12", true, "SecurePrint"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(qvplat::ToUtf8(row.passcode));
    if (row.enforced) {
      const std::u16string cfg = Kzpf::FindDependentFile(printer(), u".cfg");
      ASSERT_FALSE(cfg.empty());
      std::ofstream(qvplat::ToHostPath(cfg), std::ios::app | std::ios::binary) << "JobType.enforced=secure_print\r\n";
    }
    Set("JobType", "SecurePrint");
    Set("SecurePrintUserID", "kim");
    ASSERT_EQ(data().SetValue(std::string("SecurePrintPasscode"), std::u16string(row.passcode)), S_OK);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Value("JobType"), row.jobType);
  }
}

// A paper entry whose margins leave nothing of its paper takes its default
// margins again: A4 is 2100 tenths of a millimetre wide, 2970 long.
TEST_F(SessionRepairs, MarginsThatFillTheirPaperGoBackToTheirDefaults) {
  const struct {
    const char* paper;
    const char* left;
    const char* right;
    const char* top;
    const char* bottom;
    bool reset;
  } rows[] = {
      {"A4", "1050", "1050", "100", "100", true},  // left and right exactly the width
      {"A4", "1050", "1049", "100", "100", false},
      {"A4", "100", "100", "1500", "1470", true},  // top and bottom exactly the length
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.paper) + " " + row.left + "+" + row.right + ", " + row.top + "+" + row.bottom);
    Set("MarginsEntry2_PaperSize", row.paper);
    Set("MarginsEntry2_Left", row.left);
    Set("MarginsEntry2_Right", row.right);
    Set("MarginsEntry2_Top", row.top);
    Set("MarginsEntry2_Bottom", row.bottom);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Value("MarginsEntry2_Left"), row.reset ? "10" : row.left);
    EXPECT_EQ(Value("MarginsEntry2_Top"), row.reset ? "30" : row.top);
  }
}

}  // namespace
