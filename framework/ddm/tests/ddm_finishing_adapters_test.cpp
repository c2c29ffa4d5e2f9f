// Punching and stapling: kind of punching, tab paper, mixed-size jobs and
// the punch and staple positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddm_fake_manager.h"

namespace {

using ddmtest::FakeDdm;

class DdmFinishing : public testing::Test {
 protected:
  void SetUp() override {
    m_.values = {{"PDLKind", "PCL"},        {"PunchHoleInMenu", "2Hole"}, {"EnableMixSizePrint", "False"},
                 {"StapleInMenu", "Off"},   {"1Staple", "P_TL_L_TR"},     {"2Staple", "P_T_L_R"}};
    m_.Options("StapleInMenu", {"Off", "Staple1", "Staple2", "Staple4"});
    m_.Build();
  }
  HRESULT Set(WORD id, int32_t value) { return m_.SetDdmValue(nullptr, 0, id, value); }
  std::vector<int32_t> Possible(WORD id) {
    std::vector<int32_t> values;
    m_.GetDdmPossibleValues(id, values);
    return values;
  }
  FakeDdm m_;
};

TEST_F(DdmFinishing, PunchKindKeepsCoilPunchingWithOrWithoutTabPaper) {
  // Both coil options count as kind 3; field 0x0550 carries the tab paper. Writing 3 over either
  // one must leave it alone, or "CoilPunchTab" would lose its tab paper.
  m_.values["PunchHoleInMenu"] = "CoilPunch";
  EXPECT_EQ(m_.Field(0x01BD), 3);
  EXPECT_EQ(m_.Field(0x0550), 0);
  EXPECT_EQ(Set(0x01BD, 3), S_OK);
  EXPECT_EQ(m_.Value("PunchHoleInMenu"), "CoilPunch");
  m_.values["PunchHoleInMenu"] = "CoilPunchTab";
  EXPECT_EQ(Set(0x01BD, 3), S_OK);
  EXPECT_EQ(m_.Value("PunchHoleInMenu"), "CoilPunchTab");

  m_.values["PunchHoleInMenu"] = "3Hole";
  EXPECT_EQ(Set(0x01BD, 3), S_OK);
  EXPECT_EQ(m_.Value("PunchHoleInMenu"), "CoilPunch");
  EXPECT_EQ(Set(0x0550, 1), S_OK);
  EXPECT_EQ(m_.Value("PunchHoleInMenu"), "CoilPunchTab");
  EXPECT_EQ(Set(0x0550, 0), S_OK);
  EXPECT_EQ(m_.Value("PunchHoleInMenu"), "CoilPunch");
  m_.values["PunchHoleInMenu"] = "2Hole";
  // Clearing the log limits the check to the next call: switching tab paper off must not turn
  // "2Hole" into a coil option.
  m_.writes.clear();
  EXPECT_EQ(Set(0x0550, 0), S_OK);
  EXPECT_TRUE(m_.writes.empty());
  EXPECT_EQ(Set(0x01BD, 4), E_FAIL);
  EXPECT_EQ(Possible(0x01BD), (std::vector<int32_t>{0, 2, 1}));
  // Writing 0 selects two holes: punching is switched off by position only.
  m_.values["PunchHoleInMenu"] = "None";
  // "None" also reads as 0, so writing back the value just read selects "2Hole".
  EXPECT_EQ(m_.Field(0x01BD), 0);
  EXPECT_EQ(Set(0x01BD, 0), S_OK);
  EXPECT_EQ(m_.Value("PunchHoleInMenu"), "2Hole");
  m_.refused.insert("PunchHoleInMenu");
  EXPECT_EQ(Set(0x01BD, 1), E_FAIL);  // reported, not taken as done
}

TEST_F(DdmFinishing, MixedSizeJobsReadTheirOwnPositionCodes) {
  m_.values["EnableMixSizePrint"] = "False";
  m_.values["StapleInMenu"] = "Staple2";
  EXPECT_EQ(m_.Field(0x0156), 0);
  EXPECT_EQ(m_.Field(0x0157), 0);
  m_.values["EnableMixSizePrint"] = "True";
  EXPECT_EQ(m_.Field(0x0157), 1);
  // The same "P_T_L_R" reads as 257 when mixed sizes are off.
  EXPECT_EQ(m_.Field(0x0158), 1542);  // whatever "2Staple" holds
  EXPECT_EQ(m_.Field(0x0156), 2);
  EXPECT_EQ(m_.Field(0x0146), 1799);
  EXPECT_EQ(Set(0x0156, 7), S_OK);
  EXPECT_EQ(m_.Value("StapleInMenu"), "Off");
  m_.writes.clear();
  EXPECT_EQ(Set(0x0158, 1542), S_OK);  // field 343 is read-only
  EXPECT_TRUE(m_.writes.empty());
  EXPECT_EQ(Set(0x0146, 1542), S_OK);
  EXPECT_EQ(m_.Value("StapleInMenu"), "Staple1");
}

TEST_F(DdmFinishing, PunchPositionUsesTheTwoStaplePositions) {
  EXPECT_EQ(m_.Field(0x0158), 257);
  EXPECT_EQ(Set(0x0158, 771), S_OK);
  EXPECT_EQ(m_.Value("2Staple"), "P_L_L_T");
  EXPECT_EQ(m_.Value("PunchHoleInMenu"), "2Hole");
  EXPECT_EQ(Set(0x0158, 0), S_OK);
  EXPECT_EQ(m_.Value("PunchHoleInMenu"), "None");
  EXPECT_EQ(m_.Field(0x0158), 0);
  EXPECT_EQ(Set(0x0158, 259), E_FAIL);  // a one-staple position
  m_.values["PunchHoleInMenu"] = "2Hole";
  // An unknown position fails the punch read, while the staple read below falls back to a code.
  m_.values["2Staple"] = "P_X";
  HRESULT hr = S_OK;
  m_.Field(0x0158, &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(Possible(0x0158), (std::vector<int32_t>{0, 257, 514, 771, 1028, 1542}));
}

TEST_F(DdmFinishing, StaplePositionWritesMenuAndPosition) {
  struct Case {
    int32_t code;
    const char* menu;
    const char* feature;
    const char* position;
  };
  // Two and four staples both keep their position in "2Staple", so the menu option is needed to
  // tell 2827 from a two-staple code.
  for (const Case& c : {Case{774, "Staple1", "1Staple", "P_TL_L_TL"}, Case{516, "Staple1", "1Staple", "P_BR_L_BL"},
                        Case{1028, "Staple2", "2Staple", "P_R_L_B"}, Case{2827, "Staple4", "2Staple", "P_L_L_T"}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Set(0x0146, c.code), S_OK);
    EXPECT_EQ(m_.Value("StapleInMenu"), c.menu);
    EXPECT_EQ(m_.Value(c.feature), c.position);
    EXPECT_EQ(m_.Field(0x0146), c.code);
  }
  // The menu still holds "Staple4" from the last case, so these positions read as four-staple
  // codes.
  m_.values["2Staple"] = "P_B_L_L";
  EXPECT_EQ(m_.Field(0x0146), 2570);
  m_.values["2Staple"] = "P_Other";
  EXPECT_EQ(m_.Field(0x0146), 3084);  // the last code of its menu
  EXPECT_EQ(Set(0x0146, 0), S_OK);
  EXPECT_EQ(m_.Value("StapleInMenu"), "Off");
  EXPECT_EQ(Set(0x0146, 5), E_FAIL);
  EXPECT_EQ(Possible(0x0146),
            (std::vector<int32_t>{0, 774, 259, 260, 516, 515, 257, 514, 771, 1028, 2313, 2570, 2827, 3084, 1542, 1799}));
  // Without "Staple4" the codes 2313, 2570, 2827 and 3084 drop out and the order of the rest
  // stays.
  m_.Options("StapleInMenu", {"Off", "Staple1", "Staple2"});
  EXPECT_EQ(Possible(0x0146), (std::vector<int32_t>{0, 774, 259, 260, 516, 515, 257, 514, 771, 1028, 1542, 1799}));
  // A refused menu choice is reported although the position was written.
  m_.refused.insert("StapleInMenu");
  EXPECT_EQ(Set(0x0146, 257), E_FAIL);
}

}  // namespace
