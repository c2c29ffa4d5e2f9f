// The basic-tab, graphics and layout controls of the test model: the
// booklet rules, the graphics mode, the image type preview, the output bin
// text, the application zoom, the poster and booklet dialog and the paper
// navigator, worked by a scripted user in real windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "CstHandler.h"
#include "CtrCreator.h"
#include "DspBase.h"
#include "FavoriteStore.h"
#include "FinishingPreview.h"
#include "PageFeatureControls.h"
#include "PaperNavigator.h"
#include "PosterBookletDialog.h"
#include "joboptions_model.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "win/actctx.h"

namespace ui = qvtest::ui;

namespace {

TEST(DualColorHue, TheIconMovesByTheScreensDotsPerInch) {
  const POINT at96 = Kzpf::DualColorHueIconShift(96, 96);
  EXPECT_EQ(at96.x, 13);
  EXPECT_EQ(at96.y, -3);
  const POINT at144 = Kzpf::DualColorHueIconShift(144, 144);
  EXPECT_EQ(at144.x, 19);
  EXPECT_EQ(at144.y, -4) << "1.5 x -3 is cut towards zero";
}

TEST(CopiesMarlo, TheNumberSitsInTheMiddleOfTheBox) {
  EXPECT_EQ(Kzpf::CenteredTextMargin(24, 16, 96), 4);
  EXPECT_EQ(Kzpf::CenteredTextMargin(36, 16, 144), 6) << "the font scaled to the screen first";
  EXPECT_EQ(Kzpf::CenteredTextMargin(23, 16, 96), 4) << "half a pixel rounds up";
}

TEST(ImageTypePreview, TheSettingsNameTheSamplePicture) {
  using Preview = Kzpf::CBitmapCtrl_ImageTypePreview;
  struct Case {
    const char* language;
    std::vector<std::pair<const char*, const char*>> settings;
    int32_t picture;
  } cases[] = {
      {"PCL", {{"OutputColor", "Gray"}, {"ImageQuality", "HighQuality"}, {"ImageType", "Photo"}}, 59031},
      {"PS", {{"OutputColor", "Gray"}, {"ImageQuality", "HighSpeed"}}, 59029},
      {"PS",
       {{"OutputColor", "Auto"}, {"GraphicsMode", "Expert"}, {"RGBColorCorrection", "Saturation"},
        {"ImageQuality", "HighResolution"}},
       59048},
      {"PCL", {{"OutputColor", "Auto"}, {"ImageAdjustmentMode", "CMSAdjustment"}, {"ImageType", "CAD"}}, 59053},
      // High resolution and high quality change places between the languages.
      {"PS", {{"OutputColor", "Auto"}, {"ImageType", "Standard"}, {"ImageQuality", "HighResolution"}}, 59027},
      {"PS", {{"OutputColor", "Auto"}, {"ImageType", "Standard"}, {"ImageQuality", "HighQuality"}}, 59028},
      {"KOVA", {{"OutputColor", "Auto"}, {"ImageType", "Standard"}, {"ImageQuality", "HighResolution"}}, 59065},
      {"KOVA", {{"OutputColor", "Auto"}, {"ImageType", "Standard"}, {"ImageQuality", "HighQuality"}}, 59064},
      {"KOVA", {{"OutputColor", "Auto"}, {"ImageType", "Unlisted"}}, 59063},
      {"XPS", {{"OutputColor", "Gray"}}, 0},
  };
  for (const Case& c : cases) {
    auto read = [&](const char* feature) {
      for (const auto& [name, value] : c.settings) {
        if (std::string(name) == feature) return std::string(value);
      }
      return std::string();
    };
    const auto& pictures = Preview::Pictures(std::string(c.language) == "PS");
    EXPECT_EQ(Preview::PictureFor(pictures, c.language, read), c.picture) << c.language << " " << c.picture;
  }
}

class PageControls : public kzjobtest::JobOptionsSession {
 protected:
  int32_t KindOf(const Kzpf::CCstOptionsInfo& options, const std::string& option) {
    for (const auto& entry : options.GetList()) {
      if (entry.option == option) return entry.level;
    }
    return 0;
  }
};

TEST_F(PageControls, TheFactoryMakesTheClassesByName) {
  Kzpf::CCtrCreator creator(session(), data());
  for (const char* name : {"CMB_T013_Booklet", "CLI_T013_BOOKLET", "CMB_T013_DualColorHue", "LST_T017_DualColorHue",
                           "TXT_T016_OutputBin",
                           "BMP_T009_ImageTypePreview", "LST_T009_RGBColorCorrection", "CMB_D022_RGBColorCorrection",
                           "CHK_T013_ApplicationZoom", "EDT_T013_SpecifyZoomValue", "TXT_D061_CenterMarginInfo",
                           "RBN_D061_PageLayout", "SPN_D061_SheetsPerSubsets", "CMB_D061_PosterMode",
                           "BTN_D091_BACK", "BTN_D091_NEXT", "BTN_D091_FINISH", "RBN_D091_MFNaviObjectType",
                           "TXT_D091_MFNaviStatus_Info", "TXT_D091_MFNaviGuidance_Info",
                           "BMP_D091_MFNaviStatus_Step1", "TXT_D091_MFNaviStatus_Step2", "SPN_T013_Copies_Marlo", "BMP_D061_FinishingBitmap"}) {
    std::unique_ptr<Kzpf::CCtrlBase> made = creator.CreateControl(name, nullptr, "", nullptr);
    EXPECT_NE(made, nullptr) << name << ": " << creator.GetRefusal();
  }
  Kzpf::CDspCreator displays;
  EXPECT_NE(dynamic_cast<Kzpf::CTabBasic*>(displays.CreateTab(session(), data(), true, "TAB_T013_Basic").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<Kzpf::CTabPaperOutput*>(
                displays.CreateTab(session(), data(), true, "TAB_T003_PaperOutput").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<Kzpf::CDlgPosterBooklet*>(
                displays.CreateDlg(session(), data(), true, "DLG_D061_PosterBooklet").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<Kzpf::CDlgMFNavi*>(displays.CreateDlg(session(), data(), true, "DLG_D091_MFNavi").get()),
            nullptr);
}

// The basic tab cannot be left or applied while the job type lacks an input
// it needs: the user is told and led to the job type's dialog.
// The page as the sheet would leave it: holding an activation context.
template <class Tab>
class WithContext : public Tab {
 public:
  using Tab::Tab;
  void Give(HANDLE context) { this->AdoptActivationContext(context); }
};

// Each paper page gives its context back exactly once as it goes: the
// General page marks it given before the tab's own destructor runs. The
// platform counts the references: the test keeps one of its own, which
// must still activate after the page is gone and must be the last.
TEST_F(PageControls, APageGivesItsActivationContextBackOnce) {
  std::filesystem::create_directories(qvplat::ToHostPath(u"C:\\Apps"));
  std::ofstream(qvplat::ToHostPath(u"C:\\Apps\\page.manifest"))
      << "<assembly xmlns='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'/>";
  ACTCTXW source{};
  source.cbSize = sizeof source;
  source.lpSource = u"C:\\Apps\\page.manifest";

  struct Case {
    const char* page;
    bool given;
    std::function<std::unique_ptr<Kzpf::CDspTab>(HANDLE)> make;
  };
  auto maker = [this](auto tag) {
    using Tab = typename decltype(tag)::type;
    return [this](HANDLE context) -> std::unique_ptr<Kzpf::CDspTab> {
      auto tab = std::make_unique<WithContext<Tab>>(&session(), &data(), "TAB_T019_General", true);
      if (context != INVALID_HANDLE_VALUE) tab->Give(context);
      return tab;
    };
  };
  const Case cases[] = {
      {"General", true, maker(std::type_identity<Kzpf::CTabGeneral>{})},
      {"General", false, maker(std::type_identity<Kzpf::CTabGeneral>{})},
      {"basic", true, maker(std::type_identity<Kzpf::CTabBasic>{})},
      {"paper/output", true, maker(std::type_identity<Kzpf::CTabPaperOutput>{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + (c.given ? " holding a context" : " holding none"));
    const HANDLE context = CreateActCtxW(&source);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << GetLastError();
    if (c.given) AddRefActCtx(context);  // the page's reference
    {
      std::unique_ptr<Kzpf::CDspTab> tab = c.make(c.given ? context : INVALID_HANDLE_VALUE);
      EXPECT_EQ(tab->ActivationContext(), c.given ? context : INVALID_HANDLE_VALUE);
      EXPECT_NE(dynamic_cast<Kzpf::CBidiADCInitializer*>(tab.get()), nullptr);
    }
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(context, &cookie)) << "the page gave back more than its own reference";
    EXPECT_TRUE(DeactivateActCtx(0, cookie));
    ReleaseActCtx(context);
    SetLastError(0);
    EXPECT_FALSE(ActivateActCtx(context, &cookie)) << "the page kept its reference";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST_F(PageControls, TheBasicTabNeedsTheJobTypesInputs) {
  Kzpf::CDspCreator displays;
  std::unique_ptr<Kzpf::CDspTab> tab = displays.CreateTab(session(), data(), true, "TAB_T013_Basic");
  ASSERT_NE(tab, nullptr);
  Set("JobType", "SecurePrint");
  Set("SecurePrintUserID", "");
  Kzpf::CMsgInfo msg(WM_NOTIFY, 0, 0, nullptr);
  qvplat::ScriptedMessageBoxes boxes;
  bool dialogShown = false;
  const bool left = WithUser(
      [&](HWND dialog) {
        dialogShown = Item(dialog, "EDT_D002_SecurePrintUserID") != nullptr;
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return tab->Validate(msg); });
  EXPECT_FALSE(left);
  EXPECT_TRUE(dialogShown) << "the secure-print dialog opens for the user ID";
  EXPECT_EQ(boxes.Shown().size(), 1u);

  Set("SecurePrintUserID", "alice");
  Set("SecurePrintPasscode", "1234");
  EXPECT_TRUE(tab->Validate(msg));
}

// The booklet choices the page layout or the finishing cannot give are
// blocked (kind 10) on top of the description's own rules.
TEST_F(PageControls, BookletChoicesFollowPageLayoutAndFinishing) {
  Kzpf::CCstHandler_Booklet handler(data().GetCstHandler(), &data());
  struct Case {
    const char* paper;
    const char* paperType;
    std::vector<std::string> blocked;
  } cases[] = {
      {"A4", "Plain", {}},
      {"A6", "Plain", {"On", "OnFold", "OnFoldAndStaple"}},  // no booklet on A6
      {"A4", "OHP", {"OnFold"}},                             // no plain fold on transparencies
  };
  for (const Case& c : cases) {
    Set("PaperSize", c.paper);
    Set("PaperType", c.paperType);
    data().UpdateConstraintLevels();
    Kzpf::CCstOptionsInfo options;
    ASSERT_TRUE(handler.GetConstrainedOptions(nullptr, 0, "Booklet", options));
    for (const char* option : {"On", "OnFold", "OnFoldAndStaple"}) {
      const bool blocked = std::find(c.blocked.begin(), c.blocked.end(), option) != c.blocked.end();
      EXPECT_EQ(KindOf(options, option), blocked ? 10 : 0) << c.paper << " " << c.paperType << " " << option;
    }
  }
}

// The booklet combo offers only what its rules allow; the hue combo and the
// image type sample show.
TEST_F(PageControls, TheBookletComboOffersWhatItsRulesAllow) {
  struct Case {
    const char* paper;
    LRESULT rows;
  } cases[] = {{"A4", 4}, {"A6", 1}};
  for (const Case& c : cases) {
    Set("PaperSize", c.paper);
    Set("PaperType", "Plain");
    LRESULT rows = -1;
    int32_t sample = -1;
    WithUser(
        [&](HWND dialog) {
          rows = SendMessageW(Item(dialog, "CMB_T013_Booklet"), CB_GETCOUNT, 0, 0);
          sample = ControlOf<Kzpf::CBitmapCtrl_ImageTypePreview>(dialog, "BMP_T009_ImageTypePreview")->GetBitmapID();
          if (std::string(c.paper) == "A4") qvtest::Screenshot(dialog, "booklet-hue-image.png");
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D216_BookletAndImage"); });
    EXPECT_EQ(rows, c.rows) << c.paper;
    EXPECT_EQ(sample, 59029) << "the grey sample of the PCL model";
  }
}

// The hue list shows each hue with its own icon or the list's default, in
// rows of its own height, and a picked row is the hue.
TEST_F(PageControls, TheHueListShowsEachHueWithItsIcon) {
  std::vector<int> icons;
  int height = 0;
  WithUser(
      [&](HWND dialog) {
        auto* list = ControlOf<Kzpf::CListBox_DualColorHue>(dialog, "LST_T017_DualColorHue");
        ASSERT_NE(list, nullptr);
        for (int option = 0; option < 2; ++option) icons.push_back(list->IconIdOf(option));
        HWND window = Item(dialog, "LST_T017_DualColorHue");
        height = static_cast<int>(SendMessageW(window, LB_GETITEMHEIGHT, 0, 0));
        SendMessageW(window, LB_SETCURSEL, 1, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(window));
        ui::Pump();
        qvtest::Screenshot(dialog, "hue-list.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D216_BookletAndImage"); });
  EXPECT_EQ(icons, (std::vector<int>{28242, 3012})) << "Red has no icon of its own";
  EXPECT_EQ(height, 34);
  EXPECT_EQ(Value("DualColorHue"), "Blue");
}

// The edge-erase page says it is open while it is the active page.
TEST_F(PageControls, TheEdgeErasePageIsMarkedWhileActive) {
  Kzpf::CDspCreator displays;
  std::unique_ptr<Kzpf::CDspPropPage> page = displays.CreateChildTab(session(), data(), true, "CTAB_C004_EdgeErase");
  ASSERT_NE(dynamic_cast<Kzpf::CPropPageEdgeErase*>(page.get()), nullptr);
  Kzpf::CMsgInfo msg(WM_NOTIFY, 0, 0, nullptr);
  page->OnSetActive(msg);
  EXPECT_EQ(Value("IsOpenEdgeErasePropPage"), "True");
  EXPECT_EQ(page->OnKillActive(msg), 0);
  EXPECT_EQ(Value("IsOpenEdgeErasePropPage"), "False");
}

// The graphics mode: its colour-correction list is hidden in the general
// mode; the zoom box sets 100 and hands the focus on; the output tray text
// corrects a bin the installed trays do not give.
TEST_F(PageControls, ZoomGraphicsModeAndOutputTrayFollowTheirRules) {
  struct ZoomCase {
    const char* zoom;
    const char* layout;
    const char* pages;
    bool locked;
  } zoomCases[] = {{"Off", "None", "None", true},   {"Off", "None", "2Up", false}, {"Off", "Poster", "2Up", true},
                   {"On", "Poster", "None", false}, {"On", "None", "None", false}};
  for (const ZoomCase& c : zoomCases) {
    Set("ApplicationZoom", c.zoom);
    Set("PageLayout", c.layout);
    Set("MultipleUp", c.pages);
    EXPECT_EQ(Kzpf::IsZoomEditLocked(data()), c.locked) << c.zoom << " " << c.layout << " " << c.pages;
  }

  Set("ApplicationZoom", "Off");
  Set("PageLayout", "None");
  Set("MultipleUp", "None");
  Set("GraphicsMode", "General");
  Set("OutputBin", "RearTray");
  bool readOnly = false, listShownInGeneral = true, listShownInExpert = false, focusOnZoom = false;
  std::u16string trayText;
  WithUser(
      [&](HWND dialog) {
        const HWND zoom = Item(dialog, "EDT_T013_SpecifyZoomValue");
        readOnly = (GetWindowLongW(zoom, GWL_STYLE) & ES_READONLY) != 0;
        listShownInGeneral = IsWindowVisible(Item(dialog, "LST_T009_RGBColorCorrection")) != FALSE;
        trayText = ui::TextOf(Item(dialog, "TXT_T016_OutputBin"));
        ui::Click(Item(dialog, "CHK_T013_ApplicationZoom"));
        ui::Pump();
        focusOnZoom = GetFocus() == zoom;
        Set("GraphicsMode", "Expert");
        PostMessageW(dialog, Kzpf::WM_APP_REFRESH, 0, 0);
        ui::Pump();
        listShownInExpert = IsWindowVisible(Item(dialog, "LST_T009_RGBColorCorrection")) != FALSE;
        qvtest::Screenshot(dialog, "zoom-graphics-output.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D213_ApplicationZoom"); });
  EXPECT_TRUE(readOnly);
  EXPECT_FALSE(listShownInGeneral);
  EXPECT_TRUE(listShownInExpert);
  EXPECT_TRUE(focusOnZoom);
  EXPECT_EQ(Value("ApplicationZoom"), "On");
  EXPECT_EQ(Value("SpecifyZoomValue"), "100");
  EXPECT_EQ(Value("OutputBin"), "CenterTray") << "the bin the trays give";
  EXPECT_NE(trayText.find(u"Centre"), std::u16string::npos) << qvplat::ToUtf8(trayText);
}

// The centre-margin text fills in the most sheets and nothing else; a
// fold-and-staple booklet of more sheets a subset than that asks first.
TEST_F(PageControls, ThePosterAndBookletDialogAsksBeforeTooManySheets) {
  Set("PageLayout", "Booklet");
  Set("Divide", "CustomSubsets");
  Set("MaxBookletNumber", "Sheets_10");
  std::u16string sheets;
  data().GetOptionDisplayName(std::string("MaxBookletNumber"), std::string("Sheets_10"), sheets);
  EXPECT_EQ(Kzpf::CenterMarginInfoText(data()), u"Up to " + sheets + u" are folded (%d% of the %n stack).");

  struct Case {
    const char16_t* typed;
    int answer;  // 0: no question expected
    const char* finishing;
    const char* sheets;
  } cases[] = {
      {u"10", 0, "FoldAndStaple", "10"},
      {u"11", IDYES, "Off", "11"},
      {u"12", IDNO, "FoldAndStaple", "10"},
  };
  for (const Case& c : cases) {
    Set("BookletFinishing", "FoldAndStaple");
    Set("FoldingType", "BiFoldSingle");
    Set("SheetsPerSubsets", "10");
    qvplat::ScriptedMessageBoxes boxes;
    if (c.answer != 0) boxes.Press(c.answer);
    std::string open;
    std::u16string shownAfter, info;
    WithUser(
        [&](HWND dialog) {
          open = Value("IsOpenPosterBookletDialog");
          info = ui::TextOf(Item(dialog, "TXT_D061_CenterMarginInfo"));
          const HWND edit = Item(dialog, "SPN_D061_SheetsPerSubsets");
          TypeInto(edit, c.typed);
          SetFocus(GetDlgItem(dialog, IDOK));
          ui::Pump();
          shownAfter = ui::TextOf(edit);
          if (c.answer == IDYES) qvtest::Screenshot(dialog, "poster-booklet.png");
          ui::Click(GetDlgItem(dialog, IDOK));
        },
        [&] { return Open("DLG_D061_PosterBooklet"); });
    const std::string typed = qvplat::ToUtf8(c.typed);
    EXPECT_EQ(open, "True") << typed;
    EXPECT_EQ(Value("IsOpenPosterBookletDialog"), "False") << typed;
    EXPECT_EQ(info, Kzpf::CenterMarginInfoText(data())) << typed;
    EXPECT_EQ(boxes.Shown().size(), c.answer != 0 ? 1u : 0u) << typed;
    EXPECT_EQ(Value("BookletFinishing"), c.finishing) << typed;
    EXPECT_EQ(Value("FoldingType"), c.answer == IDYES ? "Off" : "BiFoldSingle") << typed;
    EXPECT_EQ(Value("SheetsPerSubsets"), c.sheets) << typed;
    if (c.answer == IDNO) {
      EXPECT_EQ(shownAfter, u"10") << "the number before goes back into the box";
    }
  }
}

// The navigator's steps: it starts from the real settings, Next and Back
// move between the steps, Finish shows on the last one only and copies the
// choices; Cancel copies nothing.
TEST_F(PageControls, ThePaperNavigatorLeadsThroughItsStepsAndFinishCopiesTheChoice) {
  struct Start {
    const char* paper;
    const char* object;
  } starts[] = {{"EnvDL", "Envelope"}, {"A6", "Postcard"}, {"A5", "Other"}};
  for (const Start& s : starts) {
    Set("PaperSize", s.paper);
    Set("OutputPaperSize", "SameAsPaperSize");
    std::string paper, object, status;
    WithUser(
        [&](HWND dialog) {
          paper = Value("MFNaviPaperSize");
          object = Value("MFNaviObjectType");
          status = Value("MFNaviStatus");
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D091_MFNavi"); });
    EXPECT_EQ(paper, s.paper);
    EXPECT_EQ(object, s.object) << s.paper << ": a paper in both lists is an envelope";
    EXPECT_EQ(status, "page1");
    EXPECT_EQ(Value("MFNaviStatus"), "page0");
    EXPECT_EQ(Value("PaperSize"), s.paper);
  }

  Set("PaperSize", "A5");
  Set("InputBin", "Tray1");
  std::vector<std::string> steps;
  std::vector<bool> finishShown;
  std::u16string guidance, info;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        const HWND finish = GetDlgItem(dialog, IDOK);
        auto note = [&] {
          ui::Pump();
          steps.push_back(Value("MFNaviStatus"));
          finishShown.push_back(IsWindowVisible(finish) != FALSE);
        };
        note();
        ui::Click(Item(dialog, "BTN_D091_BACK"));
        note();
        ui::Click(Item(dialog, "BTN_D091_NEXT"));
        note();
        Set("MFNaviPaperSize", "Letter");  // the size chosen on step 2
        ui::Click(Item(dialog, "BTN_D091_NEXT"));
        note();
        ui::Click(Item(dialog, "BTN_D091_BACK"));
        note();
        ui::Click(Item(dialog, "BTN_D091_NEXT"));
        note();
        guidance = ui::TextOf(GetDlgItem(dialog, 31163));
        info = ui::TextOf(GetDlgItem(dialog, 31109));
        qvtest::Screenshot(dialog, "paper-navigator.png");
        ui::Click(finish);
      },
      [&] { return Open("DLG_D091_MFNavi"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(steps, (std::vector<std::string>{"page1", "page1", "page2", "page3", "page2", "page3"}));
  EXPECT_EQ(finishShown, (std::vector<bool>{false, false, false, true, false, true}));
  std::u16string envelopeGuide, step3;
  data().GetOptionDisplayName(std::string("MFNaviGuidance"), std::string("EnvelopeGuide"), envelopeGuide);
  data().LoadString(31116, step3);
  EXPECT_EQ(guidance, envelopeGuide) << "the one guidance the rules name for step 3";
  EXPECT_EQ(info, step3);
  EXPECT_EQ(Value("PaperSize"), "Letter");
  EXPECT_EQ(Value("OutputPaperSize"), "Letter");
  EXPECT_EQ(Value("InputBin"), "Tray1");
  EXPECT_EQ(Value("MFNaviStatus"), "page0");
}

// The finishing preview of the poster and booklet dialog: what it keeps of
// the settings, when it draws again, and its tips.
TEST_F(PageControls, TheFinishingPreviewFollowsTheSettingsItShows) {
  Set("MultipleUp", "None");
  Set("ImageOrder", "Regular_Vert");
  Set("Duplex", "DuplexLongEdge");
  Set("Collate", "On");
  Kzpf::FinishingState first{};
  Kzpf::FinishingState afterNup{};
  int redrawsBefore = -1, redrawsAfterNup = -1, redrawsAfterOther = -1;
  std::u16string collateTip;
  bool mixedTipShown = true;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        auto* preview = ControlOf<Kzpf::CFinishingBitmap>(dialog, "BMP_D061_FinishingBitmap");
        ASSERT_NE(preview, nullptr);
        ASSERT_NE(preview->CachedState(), nullptr);
        first = *preview->CachedState();
        redrawsBefore = preview->RedrawCount();
        if (Kzpf::CFinishingBitmapTT* tips = preview->TipManager()) {
          collateTip = tips->Tips()[1].text;
          mixedTipShown = tips->Tips()[4].shown;
        }
        qvtest::Screenshot(dialog, "finishing-preview.png");
        Kzpf::CMsgInfo update(WM_APP + 1, 0, 0, dialog);
        Set("MultipleUp", "16Up");
        preview->Update(update);
        afterNup = *preview->CachedState();
        redrawsAfterNup = preview->RedrawCount();
        // A setting the picture does not show changes nothing.
        Set("SheetsPerSubsets", "3");
        preview->Update(update);
        redrawsAfterOther = preview->RedrawCount();
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D061_PosterBooklet"); });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(first.nup, 1);
  EXPECT_EQ(first.imageOrder, 4) << "the order's code does not wait for an N-up";
  EXPECT_EQ(first.duplex, 2);
  EXPECT_EQ(first.collate, 1u);
  EXPECT_EQ(afterNup.nup, 16);
  EXPECT_EQ(redrawsAfterNup, redrawsBefore + 1);
  EXPECT_EQ(redrawsAfterOther, redrawsAfterNup);
  std::u16string collate;
  data().GetFeatureDisplayName("Collate", collate);
  EXPECT_EQ(collateTip.rfind(collate + u": ", 0), 0u) << qvplat::ToUtf8(collateTip);
  EXPECT_FALSE(mixedTipShown) << "no mixed sizes, no finishing tip";
}

// Applying the basic tabs keeps the settings as the Previous favorite,
// except in a protected-mode process.
TEST_F(PageControls, ApplyingTheBasicTabKeepsThePreviousSettings) {
  for (const bool protectedMode : {false, true}) {
    SCOPED_TRACE(protectedMode ? "protected mode" : "ordinary process");
    Set("IsIEProtectedProcess", protectedMode ? "True" : "False");
    Set("Orientation", protectedMode ? "Portrait" : "Landscape");
    EXPECT_TRUE(Kzpf::InitPrintingUIFlags(data()));
    Kzpf::CUICmd_Favorite store(data());
    const std::u16string previous = store.GetPreviousSettingName();
    ASSERT_EQ(previous, u"Previous Settings");
    std::u16string kept;
    bool isDefault = true;
    ASSERT_TRUE(store.ReadFavoriteValue(previous, "Orientation", kept, isDefault));
    EXPECT_EQ(kept, u"Landscape") << "a protected-mode process leaves the favorite as it was";
    EXPECT_FALSE(isDefault);
  }
}

}  // namespace
