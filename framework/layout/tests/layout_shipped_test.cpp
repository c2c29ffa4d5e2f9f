// The layout handler over the description of the installed P7410 queue: the
// two property sheets, their tabs and controls, the features they are bound
// to and the resource libraries their templates and texts come from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "MockDeviceModelMgr.h"
#include "LayoutHandler.h"
#include "installed_p7410.h"

using namespace Kzpf;
using ::testing::ElementsAre;

namespace {

using Names = std::list<std::string>;

// Runs the handler over a real description instead of a made one, so the expected lists below
// change whenever that description does.
class LayoutShippedTest : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    // A fatal assertion in the base's SetUp only returns from that function. Without this check
    // Initialize would go on with a description that may never have been loaded.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(handler_.Initialize(description(), &manager_));
  }

  // No test here sets a value in this table; the lookups below are expected to succeed without
  // one.
  datamgrtest::TableManager manager_;
  CLayoutHandler handler_;
};

}  // namespace

// ElementsAre compares the whole list and its order, so an added, dropped or moved tab fails the
// test. The tabs come in the order of the sheet, with T013 ahead of T003, and reappear sorted by
// name at the end of the top levels.
TEST_F(LayoutShippedTest, SheetsAndTheirTabs) {
  Names docTabs, devTabs, docTops;
  ASSERT_TRUE(handler_.EnumTabs("DOCPROP", docTabs));
  EXPECT_THAT(docTabs,
              ElementsAre("TAB_T013_Basic", "TAB_T003_PaperOutput", "TAB_T006_LayoutWatermark", "TAB_T014_WatermarkForm",
                          "TAB_T005_Graphics", "TAB_T007_Advanced"));
  ASSERT_TRUE(handler_.EnumTabs("DEVPROP", devTabs));
  EXPECT_THAT(devTabs, ElementsAre("TAB_T001_Configuration", "TAB_T008_AdvancedConfiguration"));
  // The document sheet's top levels are its tabs and every dialog and menu they open, in name order.
  ASSERT_TRUE(handler_.EnumTopLevels("DOCPROP", docTops));
  EXPECT_THAT(docTops,
              ElementsAre("DLG_D001_Accounting", "DLG_D002_SecurePrint", "DLG_D003_SamplePrint",
                          "DLG_D026_EditWatermark", "DLG_D029_About", "DLG_D035_AddCovers", "DLG_D036_AddInserts", "DLG_D037_AddExceptions",
                          "DLG_D039_SPAdvancedPaperSelection", "DLG_D045_SpecialPages", "DLG_D048_EditSetting",
                          "DLG_D052_CustomForm", "DLG_D056_HeaderFooter", "DLG_D058_SaveSetting",
                          "DLG_D061_PosterBooklet", "DLG_D071_Margins", "DLG_D206_PageLayout", "DLG_D220_Zoom",
                          "MN_BackCoverSelectPaper", "MN_CoverSelectPaper", "MN_ExceptionSelectPaper",
                          "MN_InsertSelectPaper", "TAB_T003_PaperOutput", "TAB_T005_Graphics",
                          "TAB_T006_LayoutWatermark", "TAB_T007_Advanced", "TAB_T013_Basic", "TAB_T014_WatermarkForm"));
  // The Basic tab opens the accounting, secure and sample print dialogs and the favorites' save and edit
  // dialogs.
  Names opened;
  // The tab itself is absent from the result, since the walk lists only what lies below its
  // starting item.
  ASSERT_TRUE(handler_.GetLayoutEntries("TAB_T013_Basic", opened, true));
  EXPECT_THAT(opened, ElementsAre("DLG_D001_Accounting", "DLG_D002_SecurePrint", "DLG_D003_SamplePrint",
                                  "DLG_D048_EditSetting", "DLG_D058_SaveSetting"));
}

// A control's feature cannot be derived from the control's name: EDT_D001_JobOwnerName is bound to
// JobOwnerName_User. That is why the table states both.
TEST_F(LayoutShippedTest, ControlsOfATabAndTheirFeatures) {
  Names controls;
  // True asks for the order of the file, which is why combo boxes and buttons are expected just as
  // the tab lists them.
  ASSERT_TRUE(handler_.EnumLayout("TAB_T003_PaperOutput", controls, true));
  EXPECT_THAT(controls, ElementsAre("CMB_T003_InputBin", "CMB_T003_PaperType", "CMB_T003_PaperColor",
                                    "CMB_T003_OutputBin", "BTN_T003_CustomSizeSetup", "BTN_T003_ZoomSetup",
                                    "BTN_T003_SpecialPagesSetup", "BTN_T003_InvokeEWS"));
  struct Case {
    const char* control;
    const char* feature;
    DWORD type;
  };
  const Case cases[] = {
      {"CMB_T013_PaperSize", "PaperSize", 9},      {"ICB_T013_Duplex", "Duplex", 10},
      {"SPN_T013_Copies", "Copies", 19},           {"CHK_T013_Collate", "Collate", 18},
      {"BTN_T003_ZoomSetup", "ZoomSetup", 14},      {"EDT_D002_SecurePrintPasscode", "SecurePrintPasscode", 12},
      {"CMB_T001_InstalledMemory", "InstalledMemory", 9},
      {"BTN_T013_AccountingSetup", "AccountingSetup", 14},
      {"CMB_D001_AccountingSystem", "AccountingSystem", 9},
      {"EDT_D001_JobOwnerName", "JobOwnerName_User", 12},
      {"EDT_D001_JobOwnerNamePassword", "JobOwnerNamePassword_User", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    std::string feature;
    // This assertion ends the test at the first control without a feature, so the controls after
    // it in the table are then not examined. The expectations below it let the loop continue.
    ASSERT_TRUE(handler_.GetFeature(c.control, feature));
    EXPECT_EQ(feature, c.feature);
    EXPECT_EQ(handler_.GetLayoutTypeID(c.control), c.type);
    // Level 2 holds for controls of tabs and of dialogs alike, because both kinds of container are
    // top-level items.
    EXPECT_EQ(handler_.GetLayoutLevel(c.control), 2);
  }
}

// Template and caption of one item may come from different libraries, so each attribute is
// resolved on its own. The same two variables serve all four calls; neighbouring answers differ in
// both library and id, so a value left over from the call before would be noticed.
TEST_F(LayoutShippedTest, ResourcesComeFromTheNamedLibraries) {
  std::u16string library;
  DWORD id = 0;
  ASSERT_TRUE(handler_.GetResource("CMB_T013_PaperSize", "Resource", library, id));
  EXPECT_EQ(library, u"kzp7410l.dll");
  EXPECT_EQ(id, 1101u);
  ASSERT_TRUE(handler_.GetResource("TAB_T013_Basic", "Title", library, id));
  EXPECT_EQ(library, u"kzp7410s.dll");
  EXPECT_EQ(id, 44013u);
  // The watermark editor's template is the P7410's own, its caption from the P7410's strings.
  ASSERT_TRUE(handler_.GetResource("DLG_D026_EditWatermark", "Resource", library, id));
  EXPECT_EQ(library, u"kzp7410l.dll");
  EXPECT_EQ(id, 2026u);
  ASSERT_TRUE(handler_.GetResource("DLG_D026_EditWatermark", "Title", library, id));
  EXPECT_EQ(library, u"kzp7410s.dll");
  EXPECT_EQ(id, 44126u);

  // The libraries are collected from the whole description, so the list also holds some that none
  // of the lookups above returned.
  Names libraries;
  ASSERT_TRUE(handler_.EnumResourceDlls(libraries));
  EXPECT_THAT(libraries, ElementsAre("kzfavl.dll", "kzjobdlgl.dll", "kzp7410b.dll", "kzp7410l.dll", "kzp7410s.dll",
                                     "kzspdlgl.dll", "kztreetabl.dll"));
  std::u16string strings, layouts, other = u"kept";
  // Asking by kind must lead to the same libraries that the references gave above: kzp7410s.dll
  // for the captions and kzp7410l.dll for the templates.
  ASSERT_TRUE(handler_.GetResourceDllName("String", strings));
  EXPECT_EQ(strings, u"kzp7410s.dll");
  ASSERT_TRUE(handler_.GetResourceDllName("Layout", layouts));
  EXPECT_EQ(layouts, u"kzp7410l.dll");
  EXPECT_FALSE(handler_.GetResourceDllName("Bitmap", other));
}
