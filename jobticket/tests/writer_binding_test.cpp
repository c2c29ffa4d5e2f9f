// The perfect-binding writer: the sizes of the book, body and cover with
// their kinds, the trimming mode, the cover's media and the fine shifts,
// and that nothing at all is written unless every size can be had.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TableModelMgr.h"
#include "writer_cases.h"

namespace {

using namespace Kzpf;
using namespace jobtest;

class PerfectBinding : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    settings_.values = {{"EnablePerfectBinding", "True"}, {"FinishingSize", "A4"}, {"BodyPaperSize", "A4"},
                        {"CoverPaperSize", "A3W"},        {"CutMethod", "Auto"},   {"BindingPosition", "LeftBind"}};
    Size("FinishingSize", "A4", "210000", "297000");
    Size("BodyPaperSize", "A4", "210000", "297000");
    Size("BodyPaperSize", "Wide", "297000", "220000");
    Size("CoverPaperSize", "A3W", "450000", "320000");
    macros_ = cstfake::CompileDescriptionText(
        cstfake::MacroText({{"CM_PaperSize_Fixed_PerfectBinding_FinishingPaper", "LIST(A4,A5)"},
                            {"CM_PaperSize_Fixed_PerfectBinding_BodyPaper", "LIST(A4)"},
                            {"CM_PaperSize_Fixed_PerfectBinding_CoverPaper", "LIST()"}}));
    ASSERT_NE(macros_, nullptr);
    settings_.SetDeviceDescription(macros_.get());
  }
  void TearDown() override {
    settings_.SetDeviceDescription(nullptr);
    qvtest::FreshMachine::TearDown();
  }
  void Size(const char* feature, const char* option, const char* a, const char* b) {
    settings_.OptionAttribute(feature, option, "PaperDimension", {a, b});
  }
  std::string Write() {
    JobAttributeTable table;
    if (jobType_ != nullptr) JobAttributeTableSetText(&table, kJobAttrJobType, jobType_);
    return RunWriter<CJclWriter_PBRE>(settings_, table, kPdlPcl);
  }
  static std::string Sizes(const char* trimming) {
    std::string lines = Attr("PBRE", "LEFT");
    if (trimming != nullptr) lines += Attr("PBTC", trimming);
    return lines + Attr("PBBP", "FORMALSIZE") + Attr("PBBW", "2100") + Attr("PBBH", "2970") +
           Attr("PBTP", "FORMALSIZE") + Attr("PBTW", "2100") + Attr("PBTH", "2970");
  }
  static std::string Shift(int x, int y) {
    return Attr("ISXO", std::to_string(x)) + Attr("ISXT", std::to_string(-x)) + Attr("ISYO", std::to_string(y)) +
           Attr("ISYT", std::to_string(y));
  }

  FakeSettings settings_;
  std::unique_ptr<CDeviceDescription_PlugIn_bin> macros_;
  const char* jobType_ = nullptr;
};

TEST_F(PerfectBinding, EveryLineInItsOrder) {
  settings_.values.insert({{"CoverPaperPrintingOptions", "Both"},
                           {"CoverPaperType", "Thick2"},
                           {"CoverPaperColor", "Custom02"},
                           {"CoverPaperTray", "Vellum Tray"},
                           {"EnableFinishingSizeShift", "True"},
                           {"FinishingSizeShift_HeadTail", "3"},
                           {"FinishingSizeShift_Fore", "-2"},
                           {"EnableTrimAngleShift_HeadTail", "True"},
                           {"TrimAngleShift_Head", "1"},
                           {"TrimAngleShift_Tail", "2"},
                           {"EnableTrimAngleShift_Fore", "True"},
                           {"TrimAngleShift_Fore", "4"},
                           {"EnableTrimPositionShift", "True"},
                           {"TrimPositionShift_HeadTail", "5"},
                           {"EnableCoverPositionShift", "True"},
                           {"CoverPositionShift_Vertical", "6"},
                           {"CoverPositionShift_Horizontal", "7"}});
  // The cover's height key carries its short side, its width key the long one;
  // the finisher's "Thick2" is SUPERTHICK, and a tray it does not know is empty.
  EXPECT_EQ(Write(), Sizes("OFF") + Attr("PBCI", "BOTH") + Attr("PBCP", "CUSTOM") + Attr("PBCH", "3200") +
                         Attr("PBCW", "4500") + Attr("PBCQ", "SUPERTHICK") + Attr("PBCC", "CUSTOM2") +
                         Attr("PBCT", "") + Attr("PBAH", "3") + Attr("PBAW", "-2") + Shift(0, 0) + Attr("PBAT", "1") +
                         Attr("PBAB", "2") + Attr("PBAF", "4") + Attr("PBAV", "5") + Attr("PBAX", "7") +
                         Attr("PBAY", "-6"));

  // Bound on the right: head and tail change places, the fore and position
  // shifts and the cover position change sign.
  settings_.values["BindingPosition"] = "RightBind";
  const std::string right = Write();
  EXPECT_NE(right.find(Attr("PBAT", "2") + Attr("PBAB", "1") + Attr("PBAF", "-4") + Attr("PBAV", "-5") +
                       Attr("PBAX", "-7") + Attr("PBAY", "6")),
            std::string::npos)
      << right;
  EXPECT_EQ(right.find(Attr("PBRE", "RIGHT")), 0u);
}

TEST_F(PerfectBinding, TrimmingAndImageShiftFollowTheSizes) {
  Size("FinishingSize", "A4", "210000", "297000");
  Size("BodyPaperSize", "A4", "220000", "297000");  // 50 wider on each side
  EXPECT_NE(Write().find(Attr("PBTC", "FACE")), std::string::npos);
  EXPECT_NE(Write().find(Shift(-50, 0)), std::string::npos);
  settings_.values["BindingPosition"] = "RightBind";
  EXPECT_NE(Write().find(Shift(50, 0)), std::string::npos);
  // Bound at the top with the image shifted: X from the height, Y from the width.
  settings_.values.insert({{"EnableImagePositionShift", "True"},
                           {"ImagePositionShift_Height", "8"},
                           {"ImagePositionShift_Width", "3"}});
  settings_.values["BindingPosition"] = "TopBind";
  EXPECT_NE(Write().find(Attr("PBRE", "TOP")), std::string::npos);
  EXPECT_NE(Write().find(Shift(8 - 50, 3)), std::string::npos);
  // An unreadable shift leaves the four lines out, not the others.
  settings_.values.erase("ImagePositionShift_Width");
  EXPECT_EQ(Write().find("ISXO"), std::string::npos);
  EXPECT_NE(Write().find("PBTC"), std::string::npos);

  Size("BodyPaperSize", "A4", "200000", "297000");  // the book larger than its body
  EXPECT_EQ(Write().find("PBTC"), std::string::npos);
  Size("BodyPaperSize", "A4", "220000", "300000");
  EXPECT_NE(Write().find(Attr("PBTC", "FULLBLEED")), std::string::npos);
  settings_.values["CutMethod"] = "CutMinForeEdge";
  EXPECT_NE(Write().find(Attr("PBTC", "FACE")), std::string::npos);
  settings_.values["CutMethod"] = "Manual";
  EXPECT_NE(Write().find(Attr("PBTC", "")), std::string::npos);
}

TEST_F(PerfectBinding, NothingWithoutEverySize) {
  ASSERT_NE(Write(), "");
  jobType_ = "Fax";
  EXPECT_EQ(Write(), "");
  jobType_ = nullptr;
  settings_.values["EnablePerfectBinding"] = "False";
  EXPECT_EQ(Write(), "");
  settings_.values["EnablePerfectBinding"] = "True";
  settings_.optionAttributes.erase({"CoverPaperSize", "A3W", "PaperDimension"});
  EXPECT_EQ(Write(), "");
  Size("CoverPaperSize", "A3W", "450000", "320000");
  settings_.values.erase("BindingPosition");
  EXPECT_EQ(Write(), "");
  settings_.values["BindingPosition"] = "LeftBind";
  // Macros that cannot be evaluated (no description holds them).
  settings_.SetDeviceDescription(nullptr);
  EXPECT_EQ(Write(), "");
  settings_.SetDeviceDescription(macros_.get());
  EXPECT_NE(Write(), "");
}

}  // namespace
