// The layout handler over small descriptions made for each question: item
// discovery and precedence, the interpreters' choice, child order, switch
// evaluation, resource references, hierarchies and misuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LayoutLookup.h"
#include "MockDeviceModelMgr.h"
#include "DeviceDescription.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "LayoutHandler.h"
#include "desc_test_util.h"

using namespace Kzpf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Names = std::list<std::string>;

// Most tests read this one text, so an edit here can shift several expectations at once. MNU_Top
// occurs three times, as a hierarchy link, as a top-level block and nested in TAB_Main; the last
// two have different children so that a test can tell which one kept the name. The CHK_ items
// differ in the shape of their switch: no default, two defaults, a switch within a case, a direct
// feature beside a switch, and a switch on a setting that has no value.
const char kLayout[] =
    "*Feature: RESDLL\n{\n"
    "  *Option: Letter\n  {\n    *Name: \"letter.dll\"\n  }\n"
    "  *Option: Alpha\n  {\n    *Name: \"alpha.dll\"\n  }\n"
    "  *Option: Again\n  {\n    *Name: \"alpha.dll\"\n  }\n"
    "  *Option: NoName\n"
    "}\n"
    "*LayoutHierarchy: DOCPROP\n{\n"
    "  *Tab: TAB_Main\n  {\n    *Dialog: DLG_Details\n    {\n      *PropPage: PPG_Deep\n    }\n  }\n"
    "  *Tab: TAB_Extra\n"
    "  *Menu: MNU_Top\n"
    "}\n"
    "*LayoutHierarchy: DEVPROP\n{\n"
    "  *Tab: TAB_Device\n"
    "}\n"
    "*Menu: MNU_Top\n{\n"
    "  *MenuItem: MIT_One\n"
    "}\n"
    "*Tab: TAB_Main\n{\n"
    "  *Resource: RESDLL.Letter.120\n"
    "  *Title: RESDLL.NoName.7\n"
    "  *rcNameID: RESDLL.Letter.12x\n"
    "  *SubResource: RESDLL.Missing.5\n"
    "  *FavoriteName: no reference here\n"
    "  *HelpTopic: main.htm\n"
    "  *EditBox: EDT_Second\n  {\n    *Feature: Comment\n  }\n"
    "  *Feature: NotAChild\n"
    "  *ComboBox: CMB_First\n  {\n    *Feature: PaperSize\n  }\n"
    "  *Menu: MNU_Top\n  {\n    *MenuItem: MIT_Nested\n  }\n"
    "  *RadioButtons: RBS_Group\n  {\n"
    "    *RadioButton: RAD_A\n"
    "    *Node: NOD_InGroup\n  {\n      *SubNode: SUB_Deep\n    }\n"
    "  }\n"
    "  *CheckBox: CHK_Switched\n  {\n"
    "    *Switch: Duplex\n    {\n"
    "      *Case: Long\n      {\n        *Feature: DuplexLong\n        *HelpTopic: long.htm\n      }\n"
    "    }\n"
    "  }\n"
    "  *CheckBox: CHK_Default\n  {\n"
    "    *Switch: Duplex\n    {\n"
    "      *Case: Long\n      {\n        *Feature: DuplexLong\n      }\n"
    "      *Default: first\n      {\n        *Feature: DuplexOther\n      }\n"
    "      *Default: second\n      {\n        *Feature: DuplexIgnored\n      }\n"
    "    }\n"
    "  }\n"
    "  *CheckBox: CHK_Nested\n  {\n"
    "    *Switch: Duplex\n    {\n"
    "      *Case: None\n      {\n"
    "        *Switch: Staple\n        {\n"
    "          *Case: On\n          {\n            *Feature: StapleOn\n          }\n"
    "          *Default: x\n          {\n            *Feature: StapleOff\n          }\n"
    "        }\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "  *CheckBox: CHK_Direct\n  {\n"
    "    *Feature: Plain\n"
    "    *Switch: Duplex\n    {\n      *Case: None\n      {\n        *Feature: Hidden\n      }\n    }\n"
    "  }\n"
    "  *CheckBox: CHK_Unreadable\n  {\n"
    "    *Switch: Unknown\n    {\n      *Default: d\n      {\n        *Feature: FromDefault\n      }\n    }\n"
    "  }\n"
    "}\n"
    "*Dialog: DLG_Details\n{\n  *PushButton: BTN_Ok\n}\n"
    "*Tree: TRE_Top\n{\n  *Node: NOD_Top\n  {\n    *SubNode: SUB_Top\n  }\n}\n";

// Gives each test a handler already initialised over kLayout, with a table of settings that the
// test may change while the handler is in use.
class LayoutHandlerTest : public desctest::DescriptionTest {
 protected:
  // The base fixture is set up first, before Compile writes its file. "Unknown" deliberately gets
  // no value beside Duplex and Staple, because CHK_Unreadable needs a setting that cannot be read.
  void SetUp() override {
    desctest::DescriptionTest::SetUp();
    description_ = Compile(kLayout);
    manager_.values["Duplex"] = "None";
    manager_.values["Staple"] = "On";
    ASSERT_TRUE(handler_.Initialize(description_.get(), &manager_));
  }

  // The counter gives each description its own file name: SetUp writes layout1.dxd, and a test
  // that compiles another text gets layout2.dxd, so the two do not overwrite each other. The tree
  // is gone on return; the caller owns the description built from its compiled image.
  std::unique_ptr<CDeviceDescription_PlugIn_bin> Compile(const std::string& text) {
    CDxdTree tree(Write(u"layout" + qvplat::FromUtf8(std::to_string(++files_)) + u".dxd", text));
    return std::make_unique<CDeviceDescription_PlugIn_bin>(DxdBinaryImage::Compile(tree));
  }

  std::string Feature(const std::string& name) {
    std::string feature = "<none>";
    return handler_.GetFeature(name, feature) ? feature : "<none>";
  }

  // The handler is given plain pointers to this description and to the manager. Members are
  // destroyed in reverse order, so keeping handler_ declared after both means that it goes first.
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  datamgrtest::TableManager manager_;
  CLayoutHandler handler_;
  int files_ = 0;
};

// Runs the call and returns the text of the std::invalid_argument it throws. An exception of
// another type is not caught here and fails the test, and a call that returns normally yields a
// marker that matches no routine's name.
template <typename Call>
std::string ThrownText(Call call) {
  try {
    call();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

}  // namespace

// The level is the nesting depth in the description, not a property of the type. SUB_Deep is at 4
// through TAB_Main, RBS_Group and NOD_InGroup, while SUB_Top, of the same type, is at 3 through
// TRE_Top and NOD_Top.
TEST_F(LayoutHandlerTest, FindsItemsAtEveryDepthWithTheirTypeAndLevel) {
  struct Case {
    const char* name;
    DWORD type;
    int level;
  };
  const Case cases[] = {
      {"TAB_Main", kLayoutTab, 1},      {"DLG_Details", kLayoutDialog, 1}, {"TRE_Top", kLayoutTree, 1},
      {"CMB_First", 9, 2},              {"EDT_Second", 12, 2},             {"RBS_Group", 15, 2},
      {"RAD_A", 17, 3},                 {"NOD_InGroup", kLayoutNode, 3},   {"SUB_Deep", kLayoutSubNode, 4},
      {"NOD_Top", kLayoutNode, 2},      {"SUB_Top", kLayoutSubNode, 3},    {"BTN_Ok", 14, 2},
      {"MIT_One", kLayoutMenuItem, 2},  {"MIT_Nested", kLayoutMenuItem, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(handler_.GetLayoutTypeID(c.name), c.type);
    EXPECT_EQ(handler_.GetLayoutLevel(c.name), c.level);
  }
}

TEST_F(LayoutHandlerTest, TopLevelDefinitionWinsOverANestedReference) {
  // "*Menu:" is a level-1 and a level-2 keyword: the nested MNU_Top is found
  // too, but the top-level item keeps the name.
  EXPECT_EQ(handler_.GetLayoutTypeID("MNU_Top"), kLayoutMenu);
  EXPECT_EQ(handler_.GetLayoutLevel("MNU_Top"), 1);
  Names children;
  ASSERT_TRUE(handler_.EnumLayout("MNU_Top", children, false));
  // MIT_One is the child of the top-level block; MIT_Nested here would mean that the nested
  // reference had taken over the name.
  EXPECT_THAT(children, ElementsAre("MIT_One"));
  // What lay below the nested reference still counts through it.
  EXPECT_EQ(handler_.GetLayoutLevel("MIT_Nested"), 3);
}

TEST_F(LayoutHandlerTest, InterpretersFollowTheTypeRow) {
  // A top-level menu or tree is a control's, not a dialog's: no resource
  // attribute of a dialog reaches it, so ask what both answer alike and
  // check the choice through Accepts directly.
  CDXDLayoutAccess access(description_.get());
  CRootInterpreter root(&access, &manager_);
  CDlgInterpreter dialogs(&access, &manager_);
  CCtrlInterpreter controls(&access, &manager_);
  // The row is picked by its position in the table. The two assertions that follow stop the test
  // if the table is reordered, so that the checks on Accepts cannot silently run against another
  // row.
  const LayoutTypeRow& topMenu = LayoutTypeTable[5];
  ASSERT_EQ(topMenu.typeId, kLayoutMenu);
  ASSERT_EQ(topMenu.level, 1u);
  EXPECT_FALSE(dialogs.Accepts(topMenu));
  EXPECT_TRUE(controls.Accepts(topMenu));
  EXPECT_TRUE(dialogs.Accepts(LayoutTypeTable[1]));   // tab
  EXPECT_FALSE(controls.Accepts(LayoutTypeTable[1]));
  EXPECT_TRUE(root.Accepts(LayoutTypeTable[0]));
  EXPECT_FALSE(root.Accepts(LayoutTypeTable[1]));
  // Each row after the root's must have at least one interpreter that accepts it, or items of that
  // type would have nobody to answer for them. Row 0 is left out because it belongs to the root
  // interpreter, as checked above.
  for (size_t row = 1; row < kLayoutTypeCount; ++row) {
    EXPECT_TRUE(dialogs.Accepts(LayoutTypeTable[row]) || controls.Accepts(LayoutTypeTable[row])) << row;
  }
}

// The last argument chooses the order: false groups the children by type, true keeps them as
// written. EDT_Second is written before CMB_First, so the two swap places between the lists, while
// the five check boxes share a type and keep their file order in both. The groups do not follow
// the type numbers: RBS_Group (15) comes before CMB_First (9). The entry "*Feature: NotAChild" is
// in neither list, since it is an attribute and no layout item.
TEST_F(LayoutHandlerTest, EnumLayoutInTableOrderOrFileOrderWithoutOtherEntries) {
  Names grouped, inFile;
  ASSERT_TRUE(handler_.EnumLayout("TAB_Main", grouped, false));
  ASSERT_TRUE(handler_.EnumLayout("TAB_Main", inFile, true));
  EXPECT_THAT(grouped, ElementsAre("MNU_Top", "RBS_Group", "CMB_First", "EDT_Second", "CHK_Switched", "CHK_Default",
                                   "CHK_Nested", "CHK_Direct", "CHK_Unreadable"));
  EXPECT_THAT(inFile, ElementsAre("EDT_Second", "CMB_First", "MNU_Top", "RBS_Group", "CHK_Switched", "CHK_Default",
                                  "CHK_Nested", "CHK_Direct", "CHK_Unreadable"));
}

// With Duplex "None" and Staple "On", CHK_Nested takes the case None, enters the inner switch and
// ends at StapleOn. CHK_Direct also has a matching case None, but its direct feature is answered
// before the switch is looked at.
TEST_F(LayoutHandlerTest, GetFeatureFollowsTheCurrentSettings) {
  EXPECT_EQ(Feature("CMB_First"), "PaperSize");
  // Duplex is "None": no case matches and there is no default.
  EXPECT_EQ(Feature("CHK_Switched"), "<none>");
  EXPECT_EQ(Feature("CHK_Default"), "DuplexOther");  // the first default
  EXPECT_EQ(Feature("CHK_Nested"), "StapleOn");
  EXPECT_EQ(Feature("CHK_Direct"), "Plain");
  // A value that cannot be read selects no branch, not the default.
  EXPECT_EQ(Feature("CHK_Unreadable"), "<none>");

  // The table is changed without a new Initialize. The answers below must follow it, so a handler
  // that remembered an earlier evaluation would fail here.
  manager_.values["Duplex"] = "Long";
  manager_.values["Staple"] = "Off";
  EXPECT_EQ(Feature("CHK_Switched"), "DuplexLong");
  EXPECT_EQ(Feature("CHK_Default"), "DuplexLong");
  // The outer switch has no case Long and no default, so the inner switch on Staple is never
  // reached.
  EXPECT_EQ(Feature("CHK_Nested"), "<none>");
  // Now the outer case None matches again, and "Off" has no case of its own in the inner switch,
  // which leaves its default, StapleOff.
  manager_.values["Duplex"] = "None";
  EXPECT_EQ(Feature("CHK_Nested"), "StapleOff");
}

// Unlike GetFeature, this lookup does not depend on the settings: it gathers the features of cases
// and defaults alike, even the second default that GetFeature passes over. The result is in name
// order, which is why DuplexIgnored comes first although it is written last.
TEST_F(LayoutHandlerTest, GetFeaturesCollectsEveryBranch) {
  struct Case {
    const char* name;
    std::vector<std::string> features;
  };
  const Case cases[] = {
      {"CHK_Switched", {"DuplexLong"}},
      {"CHK_Default", {"DuplexIgnored", "DuplexLong", "DuplexOther"}},
      {"CHK_Nested", {"StapleOff", "StapleOn"}},
      {"CHK_Direct", {"Plain"}},  // a direct value stops the descent
      {"CHK_Unreadable", {"FromDefault"}},
      {"RAD_A", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> features;
    // True is expected for RAD_A as well: an item without features is found and has an empty list,
    // whereas false is kept for a name that is no item.
    EXPECT_TRUE(handler_.GetFeatures(c.name, features));
    EXPECT_EQ(features, c.features) << c.name;
  }
}

// The text comes back both as the return value and through the first argument. With Duplex "None"
// no branch of CHK_Switched applies, so "stale" must be overwritten with the empty text and not
// left for the caller to mistake for an answer.
TEST_F(LayoutHandlerTest, GetLayoutAttrIdNeverHandsBackAStaleText) {
  std::string text = "stale";
  EXPECT_EQ(handler_.GetLayoutAttrID(text, "*HelpTopic:", "CHK_Switched"), "");
  EXPECT_EQ(text, "");
  manager_.values["Duplex"] = "Long";
  EXPECT_EQ(handler_.GetLayoutAttrID(text, "*HelpTopic:", "CHK_Switched"), "long.htm");
  EXPECT_EQ(handler_.GetLayoutAttrID(text, "*HelpTopic:", "TAB_Main"), "main.htm");
  EXPECT_EQ(text, "main.htm");
}

// A reference has three parts. For "RESDLL.Letter.120" the option Letter of the feature RESDLL
// supplies the library letter.dll, and the last part is the id 120. The library is written as soon
// as the option names one, even if the id then fails, and is otherwise left as it was; the id is
// written in each case, with 0 for a failure.
TEST_F(LayoutHandlerTest, GetResourceResolvesReferences) {
  struct Case {
    const char* attribute;
    bool result;
    std::u16string library;
    DWORD id;
  };
  const Case cases[] = {
      {"Resource", true, u"letter.dll", 120},
      {"Title", true, u"kept", 7},        // the option names no library
      {"Name", false, u"letter.dll", 0},  // "12x" is no id; the library was found
      {"SubResource", false, u"kept", 0},  // no such option
      {"FavoriteName", false, u"kept", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    // Both outputs start from marker values in each round, so "kept" proves that the library was
    // not touched and a remaining 99 would prove that the id was not written.
    std::u16string library = u"kept";
    DWORD id = 99;
    EXPECT_EQ(handler_.GetResource("TAB_Main", c.attribute, library, id), c.result);
    EXPECT_EQ(library, c.library);
    EXPECT_EQ(id, c.id);
  }
  std::u16string library = u"kept";
  DWORD id = 99;
  EXPECT_FALSE(handler_.GetResource("CMB_First", "Resource", library, id));  // no key
  EXPECT_EQ(id, 0u);
}

// Names are added behind what the list already holds, and only the new ones are sorted: "before"
// stays in front of "alpha.dll". Four options give two libraries, because alpha.dll is named twice
// and NoName names none.
TEST_F(LayoutHandlerTest, ResourceLibrariesAreSortedWithoutDuplicates) {
  Names names{"before"};
  ASSERT_TRUE(handler_.EnumResourceDlls(names));
  EXPECT_THAT(names, ElementsAre("before", "alpha.dll", "letter.dll"));
}

// EnumTabs keeps the order of the file, while EnumTopLevels goes down through the nested links and
// returns the names sorted, so PPG_Deep appears although it lies two links below its sheet's tab.
TEST_F(LayoutHandlerTest, SheetHierarchies) {
  Names tabs, tops, devTabs;
  ASSERT_TRUE(handler_.EnumTabs("DOCPROP", tabs));
  EXPECT_THAT(tabs, ElementsAre("TAB_Main", "TAB_Extra"));  // file order
  ASSERT_TRUE(handler_.EnumTopLevels("DOCPROP", tops));
  EXPECT_THAT(tops, ElementsAre("DLG_Details", "MNU_Top", "PPG_Deep", "TAB_Extra", "TAB_Main"));
  ASSERT_TRUE(handler_.EnumTabs("DEVPROP", devTabs));
  EXPECT_THAT(devTabs, ElementsAre("TAB_Device"));

  Names entries, sorted, none;
  // Depth first through the links of both sheets.
  ASSERT_TRUE(handler_.GetLayoutEntries("Root", entries, false));
  EXPECT_THAT(entries, ElementsAre("TAB_Main", "DLG_Details", "PPG_Deep", "TAB_Extra", "MNU_Top", "TAB_Device"));
  // The item the walk starts from is not part of its own result.
  ASSERT_TRUE(handler_.GetLayoutEntries("TAB_Main", sorted, true));
  EXPECT_THAT(sorted, ElementsAre("DLG_Details", "PPG_Deep"));
  // CMB_First has no links below it in either hierarchy, which is a successful walk with nothing
  // to list and not a miss.
  ASSERT_TRUE(handler_.GetLayoutEntries("CMB_First", none, true));
  EXPECT_THAT(none, IsEmpty());
}

// A description may lack the hierarchies and the RESDLL feature altogether. The enumerations then
// return false and leave the list empty, yet the walk from "Root" still succeeds, because the root
// exists even when nothing hangs below it.
TEST_F(LayoutHandlerTest, MissingHierarchyOrResourceFeatureIsNoError) {
  auto bare = Compile("*Tab: TAB_Only\n{\n  *ComboBox: CMB_Only\n}\n");
  CLayoutHandler handler;
  ASSERT_TRUE(handler.Initialize(bare.get(), &manager_));
  Names names;
  EXPECT_FALSE(handler.EnumTabs("DOCPROP", names));
  EXPECT_FALSE(handler.EnumTopLevels("DEVPROP", names));
  EXPECT_FALSE(handler.EnumResourceDlls(names));
  EXPECT_THAT(names, IsEmpty());
  std::u16string library;
  DWORD id = 5;
  EXPECT_FALSE(handler.GetResource("TAB_Only", "Resource", library, id));
  ASSERT_TRUE(handler.GetLayoutEntries("Root", names, false));
  EXPECT_THAT(names, IsEmpty());
}

// TAB_Loop links to DLG_In, which links back to TAB_Loop. The repeated name is listed once more
// but not entered again; following it would go round without end.
TEST_F(LayoutHandlerTest, AnItemNestedBelowItsOwnNameEndsTheWalk) {
  auto looped = Compile(
      "*LayoutHierarchy: DOCPROP\n{\n"
      "  *Tab: TAB_Loop\n  {\n    *Dialog: DLG_In\n    {\n      *Tab: TAB_Loop\n    }\n  }\n"
      "}\n"
      "*Tab: TAB_Loop\n");
  CLayoutHandler handler;
  ASSERT_TRUE(handler.Initialize(looped.get(), &manager_));
  Names entries;
  ASSERT_TRUE(handler.GetLayoutEntries("Root", entries, false));
  EXPECT_THAT(entries, ElementsAre("TAB_Loop", "DLG_In", "TAB_Loop"));
  Names fromTab;
  ASSERT_TRUE(handler.GetLayoutEntries("TAB_Loop", fromTab, true));
  EXPECT_THAT(fromTab, ElementsAre("DLG_In", "TAB_Loop"));
}

// A name that is no item is a lookup that misses: an answer, not an
// exception (the property sheets read the layout by names from the
// description).
TEST_F(LayoutHandlerTest, LookupsOfNoItemAnswerAMiss) {
  std::string text = "before";
  std::u16string library;
  DWORD id = 0;
  Names names;
  std::vector<std::string> features;
  EXPECT_EQ(handler_.GetLayoutTypeID("NOPE"), Kzpf::kLayoutTypeUnknown);
  EXPECT_FALSE(handler_.GetFeature("NOPE", text));
  EXPECT_FALSE(handler_.GetFeatures("NOPE", features));
  EXPECT_FALSE(handler_.EnumLayout("NOPE", names, true));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(handler_.GetLayoutLevel("NOPE"), Kzpf::kLayoutLevelUnknown);
  EXPECT_EQ(handler_.GetLayoutAttrID(text, "*HelpTopic:", "NOPE"), "");
  EXPECT_FALSE(handler_.GetResource("NOPE", "Resource", library, id));
  // "Root" names the hierarchy's top, not an item.
  EXPECT_EQ(handler_.GetLayoutLevel("Root"), Kzpf::kLayoutLevelUnknown);
}

// These calls fail on arguments that come from the program and not from the description, so they
// throw instead of answering false. TAB_Main exists, which leaves "Picture" as the only cause of
// the first exception, and "docprop" shows that sheet names are compared with regard to case. The
// text names the interpreter routine that refused the call, not the handler's.
TEST_F(LayoutHandlerTest, MisuseThrowsTheRoutinesName) {
  std::u16string library;
  DWORD id = 0;
  Names names;
  EXPECT_EQ(ThrownText([&] { handler_.GetResource("TAB_Main", "Picture", library, id); }),
            "CDXDInterpreter::GetResource");
  EXPECT_EQ(ThrownText([&] { handler_.EnumTopLevels("docprop", names); }), "CRootInterpreter::EnumTopLevels");
  EXPECT_EQ(ThrownText([&] { handler_.EnumTabs("", names); }), "CRootInterpreter::EnumTabs");
}
