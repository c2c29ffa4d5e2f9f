// The page dialogs of the test model worked by a scripted user in real
// windows (separators, mixed sizes, page layout), their rules over the
// real data manager, and what they set in the job header.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "CstHandler.h"
#include "CstHandlerOverride.h"
#include "CtrCreator.h"
#include "DspBase.h"
#include "JclMaker.h"
#include "JobAttributeTable.h"
#include "PclXlReader.h"
#include "PrintHost.h"
#include "LayeredMixPreview.h"
#include "MixedSizeControls.h"
#include "PageLayoutControls.h"
#include "SeparatorDialogs.h"
#include "WatermarkTabs.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"

namespace ui = qvtest::ui;
using Kzpf::SeparatorListResult;

namespace {

// ---- Separator page lists ----------------------------------------------------------

TEST(SeparatorList, TypedListsParseToTheirPagesOrTheirFault) {
  const std::u16string twenty = u"2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21";
  struct Case {
    std::u16string text;
    SeparatorListResult result;
    std::vector<int32_t> pages;
  } cases[] = {
      {u"", SeparatorListResult::kValid, {}},
      {u"10,2,5", SeparatorListResult::kValid, {10, 2, 5}},
      {u"2,9999", SeparatorListResult::kValid, {2, 9999}},
      {u"5,5", SeparatorListResult::kValid, {5, 5}},
      {u",7,,8,", SeparatorListResult::kValid, {7, 8}},
      {twenty, SeparatorListResult::kValid, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
      {u",,,", SeparatorListResult::kOnlyCommas, {}},
      {u"2, 5", SeparatorListResult::kBadCharacter, {}},
      {u"3;4", SeparatorListResult::kBadCharacter, {}},
      {u"-3", SeparatorListResult::kBadCharacter, {}},
      {u"1", SeparatorListResult::kOutOfRange, {}},
      {u"2,10000", SeparatorListResult::kOutOfRange, {}},
      // Far more digits than a number holds is out of range, not a wrap.
      {u"4294967298", SeparatorListResult::kOutOfRange, {}},
      {twenty + u",22", SeparatorListResult::kTooMany, {}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> pages;
    EXPECT_EQ(Kzpf::ParseSeparatorList(c.text, pages), c.result) << qvplat::ToUtf8(c.text);
    if (c.result == SeparatorListResult::kValid) {
      EXPECT_EQ(pages, c.pages) << qvplat::ToUtf8(c.text);
    }
  }
}

// ---- Picture numbers ---------------------------------------------------------------

TEST(MixedSizePairs, EachSizeHasItsOnePartner) {
  struct Case {
    const char* paper;
    const char* partner;
  } cases[] = {{"A4", "A3"}, {"A3", "A4"}, {"B5", "B4"}, {"Letter", "Tabloid"}, {"16KAI", "8KAI"},
               {"8KAI_GCO", "16KAI_GCO"}, {"Legal", ""}, {"a4", ""}, {"", ""}};
  for (const Case& c : cases) {
    std::string partner = "stale";
    EXPECT_EQ(Kzpf::GetMixedSizePairPaper(c.paper, partner), *c.partner != 0) << c.paper;
    EXPECT_EQ(partner, c.partner) << c.paper;
  }
}

TEST(MixedSizePictures, TheKeyOfTheSettingsNamesItsPicture) {
  using Values = Kzpf::MixedPictureValues;
  auto with = [](std::initializer_list<std::pair<int, const char*>> changes) {
    Values v;
    for (const auto& [slot, value] : changes) v.values[slot] = value;
    return v;
  };
  // Slots: punch, Z-fold, Z-fold binding, partner orientation,
  // orientation, rotation, staple, paper.
  struct Case {
    Values values;
    uint32_t key;
    int32_t picture;
  } cases[] = {
      {with({}), 0x400, 55800},
      {with({{2, "RightBind"}}), 0x408, 55801},
      {with({{1, "On"}}), 0x404, 55808},
      {with({{1, "On"}, {2, "RightBind"}}), 0x40C, 55812},
      {with({{5, "Landscape"}}), 0x480, 55816},
      {with({{7, "A3"}}), 0x800, 55864},
      {with({{7, "A3"}, {1, "On"}}), 0x804, 55876},
      {with({{0, "2Hole"}}), 0x401, 55928},
      {with({{7, "B4"}, {6, "Staple4"}, {0, "4Hole"}, {1, "On"}, {2, "RightBind"}, {3, "Landscape"}, {4, "Landscape"},
             {5, "All"}}),
       0xAFD, 56567},
  };
  const auto& table = Kzpf::CBitmapCtrl_MixBitmap::PictureTable();
  EXPECT_EQ(table.size(), 770u);
  for (const Case& c : cases) {
    uint32_t key = 0;
    ASSERT_TRUE(Kzpf::CBitmapCtrl_MixBitmap::PictureKey(c.values, key)) << std::hex << c.key;
    EXPECT_EQ(key, c.key);
    ASSERT_EQ(table.count(key), 1u) << std::hex << key;
    EXPECT_EQ(table.at(key), c.picture) << std::hex << key;
  }
  // Four staples look as two; a paper of no pair has no key.
  uint32_t two = 0, four = 0, none = 0;
  Kzpf::CBitmapCtrl_MixBitmap::PictureKey(with({{6, "Staple2"}}), two);
  Kzpf::CBitmapCtrl_MixBitmap::PictureKey(with({{6, "Staple4"}}), four);
  EXPECT_EQ(two, four);
  EXPECT_FALSE(Kzpf::CBitmapCtrl_MixBitmap::PictureKey(with({{7, "Legal"}}), none));
  // Every picture number once.
  std::vector<int32_t> numbers;
  for (const auto& [key, picture] : table) numbers.push_back(picture);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  EXPECT_EQ(numbers.front(), 55800);
  EXPECT_EQ(numbers.back(), 56569);
}

TEST(MixedSizePictures, TheSecondPatternsCodesNameTheirPictures) {
  using Second = Kzpf::CBitmapCtrl_MixBitmap_Second;
  EXPECT_EQ(Second::PictureOfCode(0x21111), 27202) << "small, all portrait, no rotation, not fitted";
  EXPECT_EQ(Second::PictureOfCode(0x112212), 27230) << "big, portrait, partner landscape, portrait rotation, pattern 1";
  EXPECT_EQ(Second::PictureOfCode(0x218222), 27254) << "big, landscape, landscape, other rotation, pattern 2";
  EXPECT_EQ(Second::PictureOfCode(0), 0);
  EXPECT_EQ(Second::PictureOfCode(0x21113), 0) << "no such size part";
}

TEST(PageLayoutPictures, BookletsOfSeveralPagesASheetComeFromTheirOwnTable) {
  using Nup = Kzpf::CBitmapCtrl_NupBooklet;
  EXPECT_EQ(Nup::BookletNupPicture(0), 14000);
  EXPECT_EQ(Nup::BookletNupPicture(12), 0) << "two pages a sheet have no vertical order";
  EXPECT_EQ(Nup::BookletNupPicture(24), 14012);
  EXPECT_EQ(Nup::BookletNupPicture(48), 14024);
  EXPECT_EQ(Nup::BookletNupPicture(383), 14335);
  EXPECT_EQ(Nup::BookletNupPicture(384), 0);
  EXPECT_EQ(Nup::BookletNupPicture(-1), 0);
}

// ---- The dialogs -------------------------------------------------------------------

// The layered mixed-size picture of the "KOVA" language: the layers its
// settings choose, and the key pictures of a Z-folded pair.
Kzpf::MixLayerSettings PortraitA4Pair() {
  Kzpf::MixLayerSettings v;
  v.orientation = v.mixOrientation = "Portrait";
  v.paperSize = "A4";
  v.partnerPaper = "A3";
  v.staple = "Off";
  v.rotation = "Off";
  v.zFold = "Off";
  v.punch = "None";
  v.zFoldOrientation = "LeftBind";
  v.enabled = v.small = true;
  return v;
}

TEST(LayeredMixPreview, TheSettingsChooseTheLayers) {
  using Ids = std::vector<int32_t>;
  struct Case {
    const char* what;
    std::function<void(Kzpf::MixLayerSettings&)> change;
    Ids ids;
  } cases[] = {
      {"A4 and nothing else: both outlines, the A4 shape and its sheet", [](auto&) {}, {24034, 24040, 24036, 24140}},
      {"a paper of neither size is no mixed picture", [](auto& v) {
         v.paperSize = "Legal";
         v.small = false;
       }, {56568}},
      {"... shown in its orientation", [](auto& v) {
         v.paperSize = "Legal";
         v.small = false;
         v.orientation = "Landscape";
       }, {56569}},
      {"A3 upright is the big sheet turned", [](auto& v) {
         v.paperSize = "A3";
         v.partnerPaper = "A4";
         v.small = false;
         v.big = true;
       }, {24037, 24121, 24124, 24043}},
      {"a Z-folded pair takes its key pictures", [](auto& v) {
         v.zFold = "On";
         v.mixOrientation = "Landscape";
       }, {26178, 26166, 24036, 24140}},
      {"... the partner turned with the rotation", [](auto& v) {
         v.zFold = "On";
         v.mixOrientation = "Landscape";
         v.rotation = "Landscape";
       }, {26178, 26134, 24036, 24140}},
      {"... folded on the right: no such keys, the tables instead", [](auto& v) {
         v.zFold = "On";
         v.mixOrientation = "Landscape";
         v.zFoldOrientation = "RightBind";
       }, {24038, 24058, 24036, 24148}},
      {"four staples are drawn as two", [](auto& v) { v.staple = "Staple4"; }, {24034, 24040, 24036, 24140, 23805}},
      {"two holes", [](auto& v) { v.punch = "2Hole"; }, {24034, 24040, 24036, 24140, 23823}},
      {"three holes", [](auto& v) { v.punch = "3Hole"; }, {24034, 24040, 24036, 24140, 23827}},
      {"four holes", [](auto& v) { v.punch = "4Hole"; }, {24034, 24040, 24036, 24140, 23825}},
  };
  for (const Case& c : cases) {
    Kzpf::MixLayerSettings v = PortraitA4Pair();
    c.change(v);
    Ids ids;
    for (const Kzpf::FinishingLayer& layer : Kzpf::ComposeMixLayers(Kzpf::ComputeMixLayerState(v), v)) {
      ids.push_back(layer.id);
    }
    EXPECT_EQ(ids, c.ids) << c.what;
  }
  Kzpf::MixLayerSettings staples = PortraitA4Pair(), stapled = PortraitA4Pair();
  staples.staple = "Staple2";
  stapled.staple = "Staple4";
  EXPECT_EQ(Kzpf::ComputeMixLayerState(staples), Kzpf::ComputeMixLayerState(stapled));
  Kzpf::MixLayerSettings unknown = PortraitA4Pair();
  unknown.paperSize = "Foolscap";
  EXPECT_EQ(Kzpf::ComputeMixLayerState(unknown), Kzpf::ComputeMixLayerState(PortraitA4Pair()))
      << "a paper the table does not know is A4";
  const auto layers = Kzpf::ComposeMixLayers(Kzpf::ComputeMixLayerState(PortraitA4Pair()), PortraitA4Pair());
  EXPECT_EQ(layers[1], (Kzpf::FinishingLayer{24040, 80, 44, 3}));
}

class JobPages : public kzjobtest::JobOptionsSession {
 protected:
  // The control of the layout name in the display the dialog window shows.
  int Integer(const std::string& feature) {
    int value = -1;
    data().GetValue(feature, value);
    return value;
  }
  std::string HeaderOfTheJob() {
    Kzpf::JobAttributeTable table;
    table.SetDataSource(data().GetDeviceModelMgr());
    Kzpf::JobAttributeTableCollect(&table, 1);
    Kzpf::CJclMaker maker(data().GetDeviceModelMgr(), &table, nullptr);
    std::string header;
    EXPECT_TRUE(maker.MakeJobStart(header));
    return header;
  }
};

TEST_F(JobPages, TheFactoryMakesThePageClassesByName) {
  Kzpf::CCtrCreator creator(session(), data());
  for (const char* name : {"EDT_D008_SeparatorLocations", "TXT_D010_MixPageSize", "TXT_D010_MixSizeInfo",
                           "BMP_D010_MixBitmap", "RBN_T006_PageLayout", "CMB_T006_ImageOrder",
                           "BMP_T006_BookletFinishingBitmap"}) {
    std::unique_ptr<Kzpf::CCtrlBase> made = creator.CreateControl(name, nullptr, "", nullptr);
    EXPECT_NE(made, nullptr) << name << ": " << creator.GetRefusal();
  }
  Kzpf::CDspCreator displays;
  EXPECT_NE(dynamic_cast<Kzpf::CDlgSeparatorsCovers*>(
                displays.CreateDlg(session(), data(), true, "DLG_D008_SeparatorsCovers").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<Kzpf::CDlgTransparencySeparators*>(
                displays.CreateDlg(session(), data(), true, "DLG_D009_TransparencySeparators").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<Kzpf::CDlgMixedSizeSettings*>(
                displays.CreateDlg(session(), data(), true, "DLG_D010_MixedSizeSettings").get()),
            nullptr);
}

// The page list as the user types it: accepted lists are kept sorted in the
// twenty settings and shown again from them; refused ones bring their
// message, the stored list back and keep the dialog open.
TEST_F(JobPages, TheSeparatorPagesAreKeptSortedAndAWrongListIsTold) {
  struct Case {
    const char16_t* typed;
    bool accepted;
    UINT messageText;  // 0: no message
    std::vector<int> stored;
  } cases[] = {
      {u"10,2,5", true, 0, {2, 5, 10}},
      {u"5,5", true, 0, {5, 5}},
      {u"1,10000", false, 4044, {}},
      {u"2, 5", false, 4044, {}},
      {u",,,", false, 4044, {}},
      {u"2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22", false, 4046, {}},
      {u"", false, 4044, {}},  // separators on with no page
  };
  std::u16string message68, message70;
  data().LoadString(4044, message68);
  data().LoadString(4046, message70);
  for (const Case& c : cases) {
    Kzpf::StoreSeparatorPages(data(), {});
    Set("InsertSeparators", "On");
    qvplat::ScriptedMessageBoxes boxes;
    bool stayed = false;
    std::string openWhileShown;
    std::u16string shownAfterRefusal;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          openWhileShown = Value("IsOpenSeparatorsCoversDialog");
          TypeInto(Item(dialog, "EDT_D008_SeparatorLocations"), c.typed);
          if (c.accepted) qvtest::Screenshot(dialog, "separators.png");
          ui::Click(GetDlgItem(dialog, IDOK));
          ui::Pump();
          stayed = IsWindow(dialog) && IsWindowVisible(dialog);
          if (stayed) {
            shownAfterRefusal = ui::TextOf(Item(dialog, "EDT_D008_SeparatorLocations"));
            ui::Click(GetDlgItem(dialog, IDCANCEL));
          }
        },
        [&] { return Open("DLG_D008_SeparatorsCovers"); });
    const std::string typed = qvplat::ToUtf8(c.typed);
    EXPECT_EQ(openWhileShown, "True") << typed;
    EXPECT_EQ(Value("IsOpenSeparatorsCoversDialog"), "False") << typed;
    EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL) << typed;
    EXPECT_EQ(stayed, !c.accepted) << typed;
    const auto shown = boxes.Shown();
    if (c.messageText == 0) {
      EXPECT_TRUE(shown.empty()) << typed;
    } else {
      ASSERT_FALSE(shown.empty()) << typed;
      EXPECT_EQ(shown.front().text, c.messageText == 4044 ? message68 : message70) << typed;
      EXPECT_EQ(shownAfterRefusal, u"") << typed << ": the stored list back in the box";
    }
    for (int i = 0; i < Kzpf::kSeparatorSlots; ++i) {
      const int expected = i < static_cast<int>(c.stored.size()) ? c.stored[i] : 0;
      EXPECT_EQ(Integer(Kzpf::SeparatorFeatures()[i]), expected) << typed << " slot " << i + 1;
    }
  }
  // The stored list comes back as text, in order.
  Kzpf::StoreSeparatorPages(data(), {10, 2, 5});
  std::u16string shown;
  WithUser(
      [&](HWND dialog) {
        shown = ui::TextOf(Item(dialog, "EDT_D008_SeparatorLocations"));
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D008_SeparatorsCovers"); });
  EXPECT_EQ(shown, u"2,5,10");
}

// Leaving the box with a wrong list tells at once and keeps the focus; the
// transparency dialog is marked open while it shows.
TEST_F(JobPages, LeavingTheSeparatorBoxWithAWrongListKeepsTheFocus) {
  Kzpf::StoreSeparatorPages(data(), {4});
  qvplat::ScriptedMessageBoxes boxes;
  bool focusKept = false;
  std::u16string shown;
  WithUser(
      [&](HWND dialog) {
        const HWND edit = Item(dialog, "EDT_D008_SeparatorLocations");
        TypeInto(edit, u"3,1");
        SetFocus(Item(dialog, "CHK_D008_InsertSeparators"));
        ui::Pump();
        focusKept = GetFocus() == edit;
        shown = ui::TextOf(edit);
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D008_SeparatorsCovers"); });
  EXPECT_EQ(boxes.Shown().size(), 1u);
  EXPECT_TRUE(focusKept);
  EXPECT_EQ(shown, u"4");
  EXPECT_EQ(Integer("SeparatorLocation01"), 4);

  std::string open;
  WithUser(
      [&](HWND dialog) {
        open = Value("IsOpenTransparencySeparatorsDialog");
        qvtest::Screenshot(dialog, "transparency-separators.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D009_TransparencySeparators"); });
  EXPECT_EQ(open, "True");
  EXPECT_EQ(Value("IsOpenTransparencySeparatorsDialog"), "False");
}

// The explanation the mixed-size dialog shows for each combination, and the
// picture following the check box on screen before the setting is applied.
TEST_F(JobPages, TheMixedSizeTextsFollowPaperRotationAndOrientations) {
  std::u16string textA, textB;
  data().GetFeatureDisplayName(std::string("MixSizeInfo_A"), textA);
  data().GetFeatureDisplayName(std::string("MixSizeInfo_B"), textB);
  ASSERT_FALSE(textA.empty());
  struct Case {
    const char* enabled;
    const char* paper;
    const char* rotation;
    const char* orientation;
    const char* partner;
    bool showsB;
  } cases[] = {
      {"False", "A4", "Off", "Portrait", "Landscape", false},
      {"True", "A4", "Portrait", "Portrait", "Landscape", false},
      {"True", "A4", "Off", "Portrait", "Landscape", true},
      {"True", "A4", "Landscape", "Portrait", "Portrait", true},
      {"True", "A4", "All", "Landscape", "Portrait", false},
      {"True", "Legal", "Off", "Portrait", "Landscape", false},
  };
  for (const Case& c : cases) {
    Set("EnableMixSizePrint", c.enabled);
    Set("PaperSize", c.paper);
    Set("ImageRotation", c.rotation);
    Set("Orientation", c.orientation);
    Set("MixPageOrientation", c.partner);
    std::u16string shown;
    WithUser(
        [&](HWND dialog) {
          shown = ui::TextOf(Item(dialog, "TXT_D010_MixSizeInfo"));
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D010_MixedSizeSettings"); });
    EXPECT_EQ(shown, c.showsB ? textB : textA)
        << c.enabled << " " << c.paper << " " << c.rotation << " " << c.orientation << " " << c.partner;
  }
}

// A "KOVA" driver's mixed-size dialog shows the layered picture.
TEST_F(JobPages, TheKovaMixedSizePictureIsLayered) {
  Set("PDLKind", "KOVA");
  Set("PaperSize", "A4");
  Set("EnableMixSizePrint", "True");
  Set("ZFoldHalfSheet", "On");
  Set("MixPageOrientation", "Landscape");
  size_t layers = 0;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        auto* picture = ControlOf<Kzpf::CBitmapCtrl_MixBitmap_KOVA>(dialog, "BMP_D010_MixBitmap");
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(picture->LayerState(), nullptr);
        EXPECT_EQ(picture->LayerState()->mixedActive, 1);
        qvtest::Screenshot(dialog, "mixed-sizes-kova.png");
        picture->ClearLayers();
        picture->BuildLayers();
        layers = picture->Layers().size();
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D010_MixedSizeSettings"); });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_GE(layers, 3u);
}

TEST_F(JobPages, TheMixedSizeDialogIsMarkedOpenAndItsPictureFollowsTheCheckBox) {
  Set("EnableMixSizePrint", "False");
  Set("PaperSize", "A4");
  Set("Orientation", "Portrait");
  Set("ImageRotation", "Off");
  Set("MixPageOrientation", "Portrait");
  std::string open;
  int32_t before = 0, ticked = 0;
  std::string storedWhenTicked;
  std::u16string partner;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        open = Value("IsOpenMixSizeDialog");
        auto* picture = ControlOf<Kzpf::CBitmapCtrl_MixBitmap>(dialog, "BMP_D010_MixBitmap");
        ASSERT_NE(picture, nullptr);
        before = picture->GetBitmapID();
        // The box on screen, not yet the setting.
        SendMessageW(Item(dialog, "CHK_D010_EnableMixSizePrint"), BM_SETCHECK, BST_CHECKED, 0);
        storedWhenTicked = Value("EnableMixSizePrint");
        ticked = picture->GetBitmapID();
        SendMessageW(Item(dialog, "CHK_D010_EnableMixSizePrint"), BM_SETCHECK, BST_UNCHECKED, 0);
        ui::Click(Item(dialog, "CHK_D010_EnableMixSizePrint"));
        partner = ui::TextOf(Item(dialog, "TXT_D010_MixPageSize"));
        qvtest::Screenshot(dialog, "mixed-sizes.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D010_MixedSizeSettings"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(open, "True");
  EXPECT_EQ(Value("IsOpenMixSizeDialog"), "False");
  EXPECT_EQ(before, Kzpf::CBitmapCtrl_MixBitmap::kPlainPortrait);
  EXPECT_EQ(storedWhenTicked, "False");
  EXPECT_EQ(ticked, 55800) << "A4 with everything at its default";
  EXPECT_EQ(Value("EnableMixSizePrint"), "True");
  // The partner of A4 is A3, a size this model offers.
  EXPECT_EQ(partner, u"A3");

  // Cancel also clears the mark.
  WithUser([&](HWND dialog) { ui::Click(GetDlgItem(dialog, IDCANCEL)); },
           [&] { return Open("DLG_D010_MixedSizeSettings"); });
  EXPECT_EQ(Value("IsOpenMixSizeDialog"), "False");
}

// The paper summary's mixed-size line names the partner of the paper size
// once the user turns mixed sizes on, and only a partner the model offers
// (Letter's Tabloid is not one of this model's sizes): the summary of the
// transparency-separator dialog as the user sees it.
TEST_F(JobPages, ThePaperSummaryNamesTheMixedSizePartner) {
  Set("JobType", "NormalPrint");
  Set("InputBin", "Auto");
  Set("Orientation", "Portrait");
  Set("ImageRotation", "Off");
  struct Case {
    const char* paper;
    bool mixed;
    const char16_t* partner;  // what follows the label; null: no mixed-size line
  } cases[] = {
      {"A4", true, u"A3"},
      {"A3", true, u"A4"},
      {"Letter", true, u""},
      {"Legal", true, u""},
      {"A4", false, nullptr},
  };
  for (const Case& c : cases) {
    Set("EnableMixSizePrint", "False");
    Set("PaperSize", c.paper);
    if (c.mixed) {
      // The user ticks mixed sizes on in their dialog.
      const INT_PTR result = WithUser(
          [&](HWND dialog) {
            ui::Click(Item(dialog, "CHK_D010_EnableMixSizePrint"));
            ui::Click(GetDlgItem(dialog, IDOK));
          },
          [&] { return Open("DLG_D010_MixedSizeSettings"); });
      ASSERT_EQ(result, IDOK) << c.paper;
      ASSERT_EQ(Value("EnableMixSizePrint"), "True") << c.paper;
    }
    std::u16string text;
    WithUser(
        [&](HWND dialog) {
          text = ui::TextOf(Item(dialog, "EDT_D009_PaperSummary"));
          if (c.mixed && c.paper == std::string("A4")) qvtest::Screenshot(dialog, "paper-summary-mixed.png");
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D009_TransparencySeparators"); });
    std::vector<std::u16string> lines;
    for (size_t at = 0;;) {
      const size_t end = text.find(u"\r\n", at);
      lines.push_back(text.substr(at, end == std::u16string::npos ? end : end - at));
      if (end == std::u16string::npos) break;
      at = end + 2;
    }
    ASSERT_GE(lines.size(), 2u) << c.paper << ": " << qvplat::ToUtf8(text);
    if (c.partner == nullptr) {
      for (const std::u16string& line : lines) EXPECT_FALSE(line.ends_with(u": ")) << qvplat::ToUtf8(text);
      continue;
    }
    // The mixed-size line comes straight after the paper size.
    const std::u16string& mixed = lines[1];
    EXPECT_TRUE(mixed.ends_with(std::u16string(u": ") + c.partner)) << c.paper << ": " << qvplat::ToUtf8(mixed);
    EXPECT_GT(mixed.size(), std::char_traits<char16_t>::length(c.partner) + 2) << "the line has its label";
  }
}

// Two pictures at once keep their own last values: what one control read
// does not become the other's.
TEST_F(JobPages, EachMixedSizePictureKeepsItsOwnLastValues) {
  Kzpf::CBitmapCtrl_MixBitmap first(session(), data(), nullptr, "BMP_D010_MixBitmap");
  Kzpf::CBitmapCtrl_MixBitmap second(session(), data(), nullptr, "BMP_D010_MixBitmap");
  Set("StapleInMenu", "Staple1");
  first.GetMixedPictureId();
  EXPECT_EQ(first.CurrentValues().values[6], "Staple1");
  EXPECT_EQ(second.CurrentValues().values[6], "Off");
}

// The page-layout buttons have no booklet; a booklet shows as the first
// button; with the booklet layout on, applying keeps "Booklet".
TEST_F(JobPages, ThePageLayoutBindingHidesAndKeepsTheBooklet) {
  Kzpf::CDspInfo_PageLayout binding(data(), nullptr);
  ASSERT_TRUE(binding.SetFeature("PageLayout"));
  ASSERT_EQ(binding.GetOptionCount(), 2);
  EXPECT_EQ(binding.GetOptionName(0), "None");
  EXPECT_EQ(binding.GetOptionName(1), "Poster");

  Set("PageLayout", "Booklet");
  binding.SyncSelection();
  EXPECT_EQ(binding.GetSelectedIndex(), 0);

  Set("BookletLayout", "On");
  Set("PageLayout", "Poster");
  binding.SetSelectedIndex(0);
  EXPECT_TRUE(binding.ApplySelection());
  EXPECT_EQ(Value("PageLayout"), "Booklet");

  Set("BookletLayout", "Off");
  binding.SetSelectedIndex(1);
  EXPECT_TRUE(binding.ApplySelection());
  EXPECT_EQ(Value("PageLayout"), "Poster");
  EXPECT_FALSE(binding.ApplySelection()) << "nothing to write";
}

// The user works the page-layout controls: two pages a sheet rename the
// horizontal orders; a poster reaches the job header, and so does a
// mixed-size job on both sides.
TEST_F(JobPages, PageLayoutAndMixedSizesReachTheJob) {
  Set("MultipleUp", "2Up");
  std::vector<std::u16string> twoUpRows, fourUpRows;
  int32_t picture = -1;
  auto rows = [](HWND combo) {
    std::vector<std::u16string> out;
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      WCHAR text[128] = {};
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  };
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        twoUpRows = rows(Item(dialog, "CMB_T006_ImageOrder"));
        ui::Click(GetDlgItem(dialog, 2243));  // Poster
        ui::Pump();
        picture = ControlOf<Kzpf::CBitmapCtrl_NupBooklet>(dialog, "BMP_T006_BookletFinishingBitmap")->GetBitmapID();
        qvtest::Screenshot(dialog, "page-layout.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D206_PageLayout"); });
  ASSERT_EQ(result, IDOK);
  EXPECT_EQ(Value("PageLayout"), "Poster");
  EXPECT_EQ(picture, 21040) << "a grey 2 x 2 poster, portrait";
  ASSERT_EQ(twoUpRows.size(), 4u);
  EXPECT_EQ(twoUpRows[0], u"Left to Right");
  EXPECT_EQ(twoUpRows[1], u"Top to Bottom");
  EXPECT_EQ(twoUpRows[2], u"Right to Left");

  Set("MultipleUp", "4Up");
  Set("PageLayout", "None");
  WithUser(
      [&](HWND dialog) {
        fourUpRows = rows(Item(dialog, "CMB_T006_ImageOrder"));
        picture = ControlOf<Kzpf::CBitmapCtrl_NupBooklet>(dialog, "BMP_T006_BookletFinishingBitmap")->GetBitmapID();
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D206_PageLayout"); });
  ASSERT_EQ(fourUpRows.size(), 4u);
  EXPECT_EQ(fourUpRows[2], u"Right to Left") << "the option's own name";
  EXPECT_EQ(picture, 40532) << "grey, four pages, portrait, left to right";

  Set("PageLayout", "Poster");
  Set("PosterMode", "3x3");
  EXPECT_NE(HeaderOfTheJob().find("@NLPP=P9"), std::string::npos);

  Set("PageLayout", "None");
  Set("Duplex", "DuplexLongEdge");
  WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "CHK_D010_EnableMixSizePrint"));
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D010_MixedSizeSettings"); });
  EXPECT_NE(HeaderOfTheJob().find("BINDING=LONGEDGEADJ"), std::string::npos) << HeaderOfTheJob();
}

class JobPagesPrinted : public JobPages {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return kzjobtest::PrintingJobOptionsTemplate(); }
  // The job a document script prints through a printer DC on the queue, read
  // back from the printer's port file.
  kzrtest::PxlJob Print(const std::string& script) {
    kzprint::PrintOptions options;
    options.printerName = installed().printerName;
    options.outputFile = u"C:\\printed.prn";
    kzprint::PrintDocument(kzprint::ParseScript(script, "printed.kzp", "."), options);
    std::ifstream in(qvplat::ToHostPath(options.outputFile), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return kzrtest::ReadPxlJob(bytes);
  }
};

// What the mixed-size dialog set is printed: a document with those settings
// printed through a printer DC, and the job the printer gets read back.
// (A poster job stops at StartDoc on this layer; the poster's job header is
// checked through the header maker above.)
TEST_F(JobPagesPrinted, MixedSizesAreInThePrintedJob) {
  Set("Duplex", "DuplexLongEdge");
  WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "CHK_D010_EnableMixSizePrint"));
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D010_MixedSizeSettings"); });
  ASSERT_EQ(Value("EnableMixSizePrint"), "True");
  // The document carries the settings as the sheet hands them to the
  // application: into the DEVMODE it prints with.
  std::string script;
  for (const char* feature : {"Duplex", "EnableMixSizePrint"}) {
    script += std::string("set ") + feature + " " + Value(feature) + "\n";
  }
  const kzrtest::PxlJob job = Print(script + "page\ntext 20 20 \"pages\"\n");
  ASSERT_TRUE(job.ok) << job.error;
  auto has = [&](const std::string& text) {
    for (const std::string& line : job.pjlHeader) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("BINDING=LONGEDGEADJ")) << ::testing::PrintToString(job.pjlHeader);
}

// A booklet chosen in the poster and booklet dialog: eight pages come out
// as two sheets printed on both sides, each side two pages in booklet order
// (8 with 1 and 2 with 7 on the first sheet, 6 with 3 and 4 with 5 on the
// second; a back side is drawn in the other order of its two pages).
TEST_F(JobPagesPrinted, EightPagesOfABookletAreTwoSheetsInBookletOrder) {
  WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "RBN_D061_PageLayout_Booklet"));
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D061_PosterBooklet"); });
  ASSERT_EQ(Value("PageLayout"), "Booklet");
  std::string script = "set PageLayout " + Value("PageLayout") + "\n";
  for (int page = 1; page <= 8; ++page) script += "page\ntext 20 20 \"" + std::string(page, 'x') + "\"\n";
  const kzrtest::PxlJob job = Print(script);
  ASSERT_TRUE(job.ok) << job.error;
  // Each side's texts by their lengths, which are the page numbers.
  std::vector<std::vector<size_t>> sides;
  for (const kzrtest::PxlOperator& op : job.operators) {
    if (op.code == 0x43) sides.emplace_back();  // BeginPage
    if (op.code == 0xA8 && !sides.empty()) sides.back().push_back(op.Attribute(0xAB)->count);
  }
  EXPECT_EQ(sides, (std::vector<std::vector<size_t>>{{8, 1}, {7, 2}, {6, 3}, {5, 4}}));
  EXPECT_NE(std::find(job.pjlHeader.begin(), job.pjlHeader.end(), "@PJL SET DUPLEX=ON"), job.pjlHeader.end())
      << ::testing::PrintToString(job.pjlHeader);
}

class WatermarksPrinted : public JobPagesPrinted {
 protected:
  // Where the text of `length` characters starts on the first page of a
  // document printed with the current watermark at these offsets, in the
  // job's units; the units per inch too.
  POINT StampAt(const std::string& horizontal, const std::string& vertical, size_t length, double& unitsPerInch) {
    std::string script;
    for (const char* feature : {"wmName", "wmText", "wmPosition"}) {
      script += std::string("set ") + feature + " " + Value(feature) + "\n";
    }
    script += "set wmHorizontal " + horizontal + "\nset wmVertical " + vertical + "\npage\ntext 20 20 \"a\"\n";
    const kzrtest::PxlJob job = Print(script);
    EXPECT_TRUE(job.ok) << job.error;
    POINT cursor{-1, -1}, at{-1, -1};
    for (const kzrtest::PxlOperator& op : job.operators) {
      if (op.code == 0x41 && op.Attribute(0x89) != nullptr) unitsPerInch = op.Attribute(0x89)->Number(0);
      if (op.code == 0x6B && op.Attribute(0x4C) != nullptr) {  // SetCursor
        cursor = {static_cast<LONG>(op.Attribute(0x4C)->Number(0)), static_cast<LONG>(op.Attribute(0x4C)->Number(1))};
      }
      if (op.code == 0xA8 && op.Attribute(0xAB) != nullptr && op.Attribute(0xAB)->count == length) {
        at = cursor;
        break;
      }
    }
    return at;
  }
};

// A new text watermark dragged in the edit dialog's preview and printed:
// on the printed page it lies as far from where it would lie without the
// drag as the preview moved it (right and up).
TEST_F(WatermarksPrinted, ADraggedWatermarkIsPrintedWhereThePreviewPutIt) {
  const std::u16string text = u"MOVED";
  LONG previewWidth = 0;
  Set("IsNewWatermark", "True");
  const auto paste = [](HWND edit, const std::u16string& typed) {
    SetFocus(edit);
    SetWindowTextW(edit, typed.c_str());
    ui::Pump();
  };
  const INT_PTR result = WithUser([&](HWND dialog) {
    paste(Item(dialog, "EDT_D026_wmName"), u"Moved");
    paste(Item(dialog, "EDT_D026_wmText"), text);
    const HWND preview = Item(dialog, "BMP_D026_wmPreviewBitmap");
    ASSERT_NE(preview, nullptr);
    RECT client{};
    GetClientRect(preview, &client);
    previewWidth = client.right;
    const POINT centre{client.right / 2, client.bottom / 2};
    SendMessageW(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
    SendMessageW(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(centre.x + 30, centre.y - 40));
    SendMessageW(preview, WM_LBUTTONUP, 0, MAKELPARAM(centre.x + 30, centre.y - 40));
    ui::Pump();
    ui::Click(GetDlgItem(dialog, IDOK));
  }, [&] { return Open("DLG_D026_EditWatermark"); });
  ASSERT_EQ(result, IDOK);
  ASSERT_EQ(WideValue("wmName"), u"Moved");
  ASSERT_GT(previewWidth, 0);
  const int right = std::stoi(Value("wmHorizontal")), up = std::stoi(Value("wmVertical"));
  ASSERT_GT(right, 0);
  ASSERT_GT(up, 0);
  double unitsPerInch = 0;
  const POINT plain = StampAt("0", "0", text.size(), unitsPerInch);
  const POINT moved = StampAt(Value("wmHorizontal"), Value("wmVertical"), text.size(), unitsPerInch);
  ASSERT_GT(unitsPerInch, 0) << right << " " << up;
  ASSERT_GE(plain.x, 0) << "the watermark is on the page";
  ASSERT_GE(moved.x, 0);
  // Offsets are tenths of a millimetre; the preview shows the 210 mm of an
  // A4 sheet in at most its width, so one of its pixels is the precision.
  const double perTenth = unitsPerInch / 254.0;
  const double previewPixel = 2100.0 / previewWidth * perTenth;
  EXPECT_NEAR(moved.x - plain.x, right * perTenth, previewPixel);
  EXPECT_NEAR(plain.y - moved.y, up * perTenth, previewPixel);
}

// The layout tab's booklet finishing button: when the settings its dialog
// leaves disable it, the focus goes to the control before it.
class DisablesTheButton : public Kzpf::CCstHandler_Override {
 public:
  using CCstHandler_Override::CCstHandler_Override;
  int32_t GetConstraintLevel(const std::string& feature) override {
    return feature == "OpenBookletFinishing" ? 9 : CCstHandler_Override::GetConstraintLevel(feature);
  }
};

TEST_F(JobPages, ABookletFinishingButtonLeftDisabledGivesUpTheFocus) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled afterwards" : "still usable");
    Kzpf::ICstHandler* real = data().GetCstHandler();
    DisablesTheButton rules(real);
    HWND focus = nullptr, button = nullptr, previous = nullptr;
    WithUser(
        [&](HWND dialog) {
          button = Item(dialog, "BTN_T006_OpenBookletFinishing");
          ASSERT_NE(button, nullptr);
          ASSERT_NE(ControlOf<Kzpf::CButton_OpenBookletFinishing>(dialog, "BTN_T006_OpenBookletFinishing"), nullptr);
          previous = GetNextDlgTabItem(dialog, button, TRUE);
          SetFocus(button);
          if (disabled) data().SetCstHandler(&rules);
          ui::Click(button);
          ui::Pump();
          focus = GetFocus();
          data().SetCstHandler(real);
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D206_PageLayout"); });
    ASSERT_NE(previous, nullptr);
    EXPECT_NE(previous, button);
    EXPECT_EQ(focus, disabled ? previous : button);
  }
}

// Run as a second process by the test below (the machine comes with the
// environment): prints the size of the printer's form QV_FORM_NAME names.
TEST(SharedFormReader, PrintsTheSizeOfAForm) {
  const char* name = std::getenv("QV_FORM_NAME");
  if (name == nullptr) GTEST_SKIP() << "only as the second process of a custom form test";
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P7410"), &printer, nullptr));
  const std::u16string form = qvplat::FromUtf8(name);
  DWORD needed = 0;
  GetFormW(printer, const_cast<LPWSTR>(form.c_str()), 1, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetFormW(printer, const_cast<LPWSTR>(form.c_str()), 1, buffer.data(), needed, &needed));
  ClosePrinter(printer);
  const auto* info = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  std::printf("form size: %ld x %ld\n", static_cast<long>(info->Size.cx), static_cast<long>(info->Size.cy));
}

// A custom size saved and shared in the custom paper size dialog: another
// process finds it among the printer's forms, and a document printed with
// it chosen comes out at that size.
TEST_F(JobPagesPrinted, ASharedCustomFormIsReadElsewhereAndPrintedAtItsSize) {
  Set("Units", "Millimeter");
  qvplat::ScriptedMessageBoxes boxes;
  boxes.SetAnswerer([](const qvplat::MessageBoxShown&) { return qvplat::MessageBoxPress{IDOK}; });
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "RBN_D052_CustomFormUnits_mm"));
        ui::Pump();
        TypeInto(Item(dialog, "EDT_D052_CustomFormName"), u"Wide Envelope");
        TypeInto(Item(dialog, "SPN_D052_CustomFormWidth"), u"110");
        TypeInto(Item(dialog, "SPN_D052_CustomFormLength"), u"220");
        const HWND shared = Item(dialog, "CHK_D052_ShareCustomForm");
        if (!ui::IsChecked(shared)) ui::Click(shared);
        ui::Click(Item(dialog, "BTN_D052_SaveCustomForm"));
        ui::Pump();
        // The size as typed, not the listed form: the job's size is typed.
        const HWND list = Item(dialog, "LST_D052_CustomFormListView");
        LVITEMW none{};
        none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
        ui::Pump();
        TypeInto(Item(dialog, "SPN_D052_CustomFormWidth"), u"110");
        TypeInto(Item(dialog, "SPN_D052_CustomFormLength"), u"220");
        ui::Click(GetDlgItem(dialog, IDOK));
        ui::Pump();
      },
      [&] { return Open("DLG_D052_CustomForm"); });
  ASSERT_EQ(result, IDOK);
  EXPECT_EQ(Value("PaperSize"), "SpecifySize");
  EXPECT_EQ(Value("CustomPageWidth"), "1100");
  EXPECT_EQ(Value("CustomPageLength"), "2200");
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string output;
  if (FILE* child = popen(("QV_FORM_NAME='Wide Envelope' '" + program +
                           "' --gtest_filter=SharedFormReader.* 2>/dev/null").c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, child) != nullptr) output += line;
    pclose(child);
  }
  EXPECT_NE(output.find("form size: 110000 x 220000"), std::string::npos) << output;
  std::string script;
  for (const char* feature : {"PaperSize", "CustomPageWidth", "CustomPageLength"}) {
    script += std::string("set ") + feature + " " + Value(feature) + "\n";
  }
  const kzrtest::PxlJob job = Print(script + "page\ntext 20 20 \"a\"\n");
  ASSERT_TRUE(job.ok) << job.error;
  // The page asks for the printer's DL envelope, which is 110 x 220 mm.
  std::vector<double> media;
  for (const kzrtest::PxlOperator& op : job.operators) {
    if (op.code == 0x43 && op.Attribute(0x25) != nullptr) media.push_back(op.Attribute(0x25)->Number());
  }
  EXPECT_EQ(media, std::vector<double>{9});
}

}  // namespace
