// The skinned controls, driven as a user would: the faces by language, the
// buttons' colours in each state, the dialog base's caption buttons and
// Alt underlines, the labels' text and link runs, the message box and the
// link opener's command.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "akapp.h"
#include "fresh_machine.h"
#include "qvplat/windows.h"
#include "skin_ids.h"
#include "ui_driver.h"
#include "UXMessageBox.h"
#include "UXProgress.h"
#include "UXRadio.h"
#include "UXRichEdit.h"
#include "UXEdit.h"
#include "UXCombo.h"
#include "UXScrollBar.h"
#include "UXSkinScroll.h"
#include "UXList.h"
#include "UXUrl.h"
#include "win/shellapi.h"

// Rectangles in failure messages.
void PrintTo(const CRect& r, std::ostream* os) { *os << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")"; }

namespace {

using namespace UXStyle;
using qvtest::ui::FindById;

// Writes a picture for a person to look at, and only where QV_SCREENSHOT_DIR is set. No assertion
// depends on it.
void Shot(HWND hwnd, const std::string& name) {
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR")) qvplat::WriteWindowPng(hwnd, std::string(out) + "/" + name);
}

// The one script that waits for its timer. A timer callback gets no pointer to data of the test's
// own, so the script has to sit in a global; calling Later again before it has run replaces it.
std::function<void()> g_script;
// Stops the timer first, so that the script runs once although timers repeat. The script is moved
// out before the call, so it may call Later itself without overwriting the function that is
// running.
void CALLBACK RunScript(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto script = std::move(g_script);
  if (script) script();
}
// Lets a test act inside a call that blocks. UXMessageBox returns only when its box is closed, but
// its message loop still serves this timer, which then runs the script.
void Later(std::function<void()> script) {
  g_script = std::move(script);
  SetTimer(nullptr, 0, 1, &RunScript);
}

// Loads the embedded fonts once for the whole suite. The font state is shared between tests and
// some of them change its language, so SetUp puts it back to 1033 before each one.
class SkinTest : public qvtest::FreshMachine {
 protected:
  static void SetUpTestSuite() { UXLoadEmbeddedFonts(UXGetFontState()); }
  void SetUp() override {
    FreshMachine::SetUp();
    UXGetFontState().language = 1033;
  }
  void TearDown() override {
    AfxDeleteTempObjects();
    FreshMachine::TearDown();
  }
};

TEST_F(SkinTest, TheEmbeddedFacesLoadAndTheLanguageChoosesTheFace) {
  for (HANDLE h : UXGetFontState().fonts) EXPECT_NE(h, nullptr);
  // The language alone decides the face here: 0, 1033 and 1031 get the library's own, 1041 and
  // 2052 the system's.
  struct Case {
    LANGID language;
    const char16_t* face;
  } cases[] = {{0, u"Quorvel Display"}, {1033, u"Quorvel Display"}, {1031, u"Quorvel Display"},
               {1041, u"Microsoft Sans Serif"}, {2052, u"Microsoft Sans Serif"}};
  for (const auto& c : cases) {
    UXGetFontState().language = c.language;
    EXPECT_EQ(std::u16string(UXLibraryFace()), c.face) << c.language;
  }
  // The renamed fonts answer to their own names.
  HDC dc = CreateCompatibleDC(nullptr);
  for (const char16_t* face : {u"Quorvel Display", u"Quorvel Sans"}) {
    // CreateFontW succeeds for an unknown name too and picks some other font. Only GetTextFaceW on
    // the selected font tells whether the embedded face was really found.
    HFONT font = CreateFontW(UXPointsToHeight(14), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc, font);
    WCHAR got[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, got);
    EXPECT_EQ(std::u16string(got), face);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
  // 14 * 96 / 72 is 18.67, so the height is rounded and not cut.
  EXPECT_EQ(UXPointsToHeight(14), 19);
}

TEST_F(SkinTest, TextsSplitIntoRunsAtSemicolons) {
  // A text without a semicolon, or with one in front, gives no pieces at all, not one piece. In
  // "a;;b" the second semicolon stands where a piece begins, so it becomes part of that piece:
  // ";b".
  struct Case {
    const char16_t* text;
    std::vector<CString> pieces;
  } cases[] = {
      {u"", {}},
      {u"no separator", {}},
      {u";starts with one", {}},
      {u"Read;the guide;now", {u"Read", u"the guide", u"now"}},
      {u"two;words;", {u"two", u"words"}},
      {u"a;;b", {u"a", u";b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(UXSplitText(c.text), c.pieces) << CStringA(CString(c.text)).GetString();
}

TEST_F(SkinTest, ButtonSchemesFillTheirTableAndASystemColourChangeKeepsTheBorders) {
  // Schemes 0, 4 and 99 share the same greys, so a number without colours of its own falls back to
  // them. Schemes 1 and 2 do not differ in the four colours read here.
  struct Case {
    int scheme;
    COLORREF normalBack, normalBorder, hoverBack, focusBorder;
  } cases[] = {
      {1, RGB(42, 172, 233), RGB(42, 172, 233), RGB(82, 197, 250), RGB(255, 255, 255)},
      {2, RGB(42, 172, 233), RGB(42, 172, 233), RGB(82, 197, 250), RGB(255, 255, 255)},
      {3, RGB(42, 172, 233), RGB(255, 255, 255), RGB(82, 197, 250), RGB(255, 255, 255)},
      {6, RGB(240, 240, 240), RGB(240, 240, 240), RGB(218, 218, 218), RGB(240, 240, 240)},
      {0, RGB(204, 204, 204), RGB(204, 204, 204), RGB(225, 225, 225), RGB(204, 204, 204)},
      {4, RGB(204, 204, 204), RGB(204, 204, 204), RGB(225, 225, 225), RGB(204, 204, 204)},
      {99, RGB(204, 204, 204), RGB(204, 204, 204), RGB(225, 225, 225), RGB(204, 204, 204)},
  };
  for (const auto& c : cases) {
    CUXButton b;
    b.SetColorScheme(c.scheme);
    // The colours sit in one table read by index: 0 is the fill at rest, 2 the border at rest, 12
    // the fill under the pointer and 17 the border with the focus. No window is needed to fill it.
    EXPECT_EQ(b.Colour(0), c.normalBack) << c.scheme;
    EXPECT_EQ(b.Colour(2), c.normalBorder) << c.scheme;
    EXPECT_EQ(b.Colour(12), c.hoverBack) << c.scheme;
    EXPECT_EQ(b.Colour(17), c.focusBorder) << c.scheme;
  }
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_POPUP, CRect(0, 0, 300, 100), nullptr, 0));
  CUXButton b;
  ASSERT_TRUE(b.Create(u"Go", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 30), &parent, 7));
  // Create was not asked for owner drawing; the button adds that style itself.
  EXPECT_EQ(b.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
  // Fill and border both start as grey 204 in this scheme, so it shows which of the two the colour
  // change resets.
  b.SetColorScheme(0);
  b.SendMessage(WM_SYSCOLORCHANGE);
  EXPECT_EQ(b.Colour(0), RGB(42, 172, 233)) << "the fill goes back to blue";
  EXPECT_EQ(b.Colour(2), RGB(204, 204, 204)) << "the border stays";
  // The dialog manager's default-button style keeps it owner-drawn.
  b.SendMessage(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(b.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
}

TEST_F(SkinTest, AnImageButtonSwapsItsPicturesWithThePointerAndClicksOnRelease) {
  CUXDialog page(IDD_SKIN_PAGE_MAX, nullptr);
  ASSERT_TRUE(page.Create(IDD_SKIN_PAGE_MAX));
  CUXButtonImage image;
  ASSERT_TRUE(image.Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(40, 60, 68, 88), &page, 0x77));
  // 2020 is the picture at rest, 2022 the one under the pointer and 2024 the one while pressed.
  // The two zeros leave pictures out.
  ASSERT_TRUE(image.LoadBitmaps(2020, 0, 2022, 2024, 0));
  EXPECT_EQ(image.ShownId(), 2020u);
  image.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(image.ShownId(), 2022u) << "hover";
  image.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(image.ShownId(), 2024u) << "pressed shows the focus picture";
  image.SendMessage(WM_MOUSELEAVE);
  EXPECT_EQ(image.ShownId(), 2020u);
  // The message is made by hand and given straight to the filter. TRUE means that the key goes no
  // further, so a dialog would not also use it for its default button.
  MSG enter{image.m_hWnd, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  EXPECT_TRUE(image.PreTranslateMessage(&enter)) << "Enter is taken by the button";
}

// A page of the tool's kind: texts and buttons bound to skinned objects.
class CPage : public CUXDialog {
 public:
  explicit CPage(UINT id = IDD_SKIN_PAGE) : CUXDialog(id, nullptr) {}
  CUXStaticText m_title, m_body;
  CUXButton m_next, m_back, m_grey, m_light;
  int nextClicks = 0;
  int cancels = 0;
  // Set this before Create, because OnInitDialog reads it while the window is being made.
  BOOL noCloseButton = FALSE;
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, IDC_TITLE, m_title);
    DDX_Control(pDX, IDC_BODY, m_body);
    DDX_Control(pDX, IDC_NEXT, m_next);
    DDX_Control(pDX, IDC_BACK, m_back);
    DDX_Control(pDX, IDC_GREY, m_grey);
    DDX_Control(pDX, IDC_LIGHT, m_light);
  }
  BOOL OnInitDialog() override {
    // The wish must stand before the base class runs, since that is where the caption buttons are
    // made. The colours and fonts come after it: the base call also runs DoDataExchange, and
    // before that the members have no windows.
    if (noCloseButton) m_closeButtonWanted = FALSE;
    CUXDialog::OnInitDialog();
    m_title.SetTextColor(RGB(0, 133, 195), TRUE);
    m_title.SetFontSize(20, TRUE);
    m_body.SetTextColor(RGB(78, 78, 78), TRUE);
    m_next.SetColorScheme(1);
    m_back.SetColorScheme(2);
    m_grey.SetColorScheme(0);
    m_light.SetColorScheme(6);
    return TRUE;
  }
  // Counts and does not call the base, so the page stays open after its close button and the test
  // can go on using it.
  void OnCancel() override { ++cancels; }
  afx_msg void OnNext() { ++nextClicks; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CPage, CUXDialog)
  ON_BN_CLICKED(IDC_NEXT, OnNext)
END_MESSAGE_MAP()

CRect ChildRect(HWND dialog, UINT id) {
  // Gives the child's place in client coordinates of the dialog. The rectangle is mapped from the
  // screen as two points, its top left and bottom right corners.
  CRect r;
  GetWindowRect(GetDlgItem(dialog, static_cast<int>(id)), &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&r), 2);
  return r;
}

TEST_F(SkinTest, TheDialogBaseIsFramelessWithCaptionButtonsInTheirPlaces) {
  CPage page;
  ASSERT_TRUE(page.Create(IDD_SKIN_PAGE));
  page.ShowWindow(SW_SHOW);
  CRect client;
  page.GetClientRect(&client);
  // Without a caption or frame the client area is the whole window.
  EXPECT_EQ(client, CRect(0, 0, 1024, 600));
  EXPECT_FALSE(page.GetStyle() & WS_DLGFRAME);
  // Caption buttons are 20 by 22 and are placed from the right edge inwards: 1024 - 20 = 1004 for
  // the close button, then 984 for the next one.
  EXPECT_EQ(ChildRect(page.m_hWnd, kCloseButtonId), CRect(1004, 0, 1024, 22));
  EXPECT_EQ(ChildRect(page.m_hWnd, kMinimizeButtonId), CRect(984, 0, 1004, 22));
  EXPECT_EQ(page.GetMinimizeButton()->m_hWnd, GetDlgItem(page.m_hWnd, static_cast<int>(kMinimizeButtonId)));
  qvtest::ui::Click(GetDlgItem(page.m_hWnd, static_cast<int>(kCloseButtonId)));
  EXPECT_EQ(page.cancels, 1) << "the close button runs the dialog's own OnCancel";

  CUXDialog withMax(IDD_SKIN_PAGE_MAX, nullptr);
  ASSERT_TRUE(withMax.Create(IDD_SKIN_PAGE_MAX));
  // A maximize button takes the place next to the close button and pushes minimize one step of 20
  // to the left, to 964.
  EXPECT_EQ(ChildRect(withMax.m_hWnd, kMaximizeButtonId), CRect(984, 0, 1004, 22));
  EXPECT_EQ(ChildRect(withMax.m_hWnd, kMinimizeButtonId), CRect(964, 0, 984, 22));
  // WM_COMMAND has the id in its low word and the notification code in the high one, so the mask
  // keeps upper bits of the constant from being read as a code. The same command maximizes and
  // then restores.
  withMax.SendMessage(WM_COMMAND, kMaximizeButtonId & 0xFFFF);
  EXPECT_TRUE(withMax.IsZoomed());
  withMax.SendMessage(WM_COMMAND, kMaximizeButtonId & 0xFFFF);
  EXPECT_FALSE(withMax.IsZoomed());

  CPage closeless;
  closeless.noCloseButton = TRUE;
  ASSERT_TRUE(closeless.Create(IDD_SKIN_PAGE));
  EXPECT_EQ(GetDlgItem(closeless.m_hWnd, static_cast<int>(kCloseButtonId)), nullptr);
  EXPECT_EQ(ChildRect(closeless.m_hWnd, kMinimizeButtonId), CRect(984, 0, 1004, 22)) << "nothing moves into its place";
}

TEST_F(SkinTest, LabelsAnswerTheirOwnTextAndAZeroBufferGetsNothing) {
  CPage page;
  ASSERT_TRUE(page.Create(IDD_SKIN_PAGE));
  page.m_body.SetText(TRUE, u"Hello world");
  // The size counts the closing zero: 5 leaves room for the four letters of "Hell", and 1 for the
  // zero alone. With 0 nothing may be written, not even that zero.
  struct Case {
    WPARAM size;
    LRESULT copied;
    std::u16string text;
  } cases[] = {{5, 4, u"Hell"}, {12, 11, u"Hello world"}, {100, 11, u"Hello world"}, {1, 0, u""}, {0, 0, u"untouched"}};
  for (const auto& c : cases) {
    char16_t buffer[100];
    // Ten characters are the nine letters and the closing zero. A call that writes nothing
    // therefore leaves a readable "untouched" behind.
    std::copy_n(u"untouched", 10, buffer);
    EXPECT_EQ(page.m_body.SendMessage(WM_GETTEXT, c.size, reinterpret_cast<LPARAM>(buffer)), c.copied) << c.size;
    EXPECT_EQ(std::u16string(buffer), c.text) << c.size;
  }
  // Alignment from the template's styles.
  CUXStaticText centred;
  ASSERT_TRUE(centred.Create(u"x", WS_CHILD | SS_CENTER, CRect(0, 0, 50, 20), &page, 9));
  EXPECT_EQ(centred.GetAlignment(), 0xA);
  CUXStaticText middle;
  ASSERT_TRUE(middle.Create(u"x", WS_CHILD | SS_CENTER | SS_CENTERIMAGE, CRect(0, 0, 50, 20), &page, 10));
  EXPECT_EQ(middle.GetAlignment(), 0x12);
}

TEST_F(SkinTest, ALabelSplitsIntoALinkRunAndMismatchedListsChangeNothing) {
  CPage page;
  ASSERT_TRUE(page.Create(IDD_SKIN_PAGE));
  page.ShowWindow(SW_SHOW);
  page.m_body.SetText(TRUE, u"Read;the guide;first;");
  // The text has three pieces and these lists have one and two entries, so the call must leave the
  // label whole: no run is made and the semicolons stay in the text.
  page.m_body.SetHyperLinks({u"Dialog"}, {2, 1});
  EXPECT_EQ(page.m_body.GetText(), u"Read;the guide;first;") << "lists of different lengths";
  EXPECT_EQ(page.m_body.NextRun(), nullptr);
  // The first piece stays in the label itself, so the first entries belong to the second piece: 2
  // makes "the guide" a link to "Dialog", and the 1 after it makes "first" a plain label.
  page.m_body.SetHyperLinks({u"Dialog", u"", u""}, {2, 1, 1});
  EXPECT_EQ(page.m_body.GetText(), u"Read");
  // The runs form a chain through NextRun, and each is a child window of the run before it. The
  // cast tells a link from a plain label.
  auto* link = dynamic_cast<CUXHyperLink*>(page.m_body.NextRun());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetText(), u"the guide");
  EXPECT_EQ(link->GetTarget(), u"Dialog");
  EXPECT_EQ(link->GetParent(), &page.m_body);
  CUXStaticText* plain = link->NextRun();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(dynamic_cast<CUXHyperLink*>(plain), nullptr);
  EXPECT_EQ(plain->GetText(), u"first");
  EXPECT_EQ(plain->NextRun(), nullptr) << "the trailing ';' adds nothing";
  // A click on the link reaches the page as message 0 with its own id (the
  // run's parents are labels, not dialogs).
  link->SendMessage(WM_MOUSEHOVER);
  EXPECT_TRUE(link->IsUnderlined());
  link->SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(link->IsUnderlined());
  // Fitted to their texts, each run starts just after the text before it and
  // the line ends with the sentence.
  page.m_body.LayoutLinkRuns();
  // Computes the width a run should get: its text in its own font plus 6 pixels. The old font goes
  // back into the DC before the local one is destroyed.
  auto textWidth = [](CUXStaticText& run) {
    CClientDC dc(&run);
    CFont font;
    font.CreateFontIndirect(&run.LogFont());
    CFont* old = dc.SelectObject(&font);
    const int width = dc.GetTextExtent(run.GetText()).cx + 6;
    dc.SelectObject(old);
    return width;
  };
  const int read = textWidth(page.m_body), guide = textWidth(*link), first = textWidth(*plain);
  // Gives the place relative to the parent window. For a run that is the run before it, not the
  // page, so each left edge equals the width of the preceding text.
  auto placed = [](CWnd& run) {
    CRect r;
    run.GetWindowRect(&r);
    run.GetParent()->ScreenToClient(&r);
    return r;
  };
  EXPECT_EQ(placed(*link).left, read);
  EXPECT_EQ(placed(*link).Width(), guide + first);
  EXPECT_EQ(placed(*plain).left, guide);
  EXPECT_EQ(placed(*plain).Width(), first);
  CRect whole;
  page.m_body.GetWindowRect(&whole);
  EXPECT_EQ(whole.Width(), read + guide + first);
  Shot(page.m_hWnd, "skin_link_runs.png");
}

TEST_F(SkinTest, EnterClicksAButtonOnceAndAltBringsTheUnderlines) {
  CPage page;
  ASSERT_TRUE(page.Create(IDD_SKIN_PAGE));
  page.ShowWindow(SW_SHOW);
  page.m_next.SetFocus();
  // Takes the way a message loop gives each message before dispatching it. Both the button and the
  // dialog may act on Enter there, and together they must cause one click.
  MSG enter{page.m_next.m_hWnd, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  EXPECT_TRUE(AfxPreTranslateMessage(&enter));
  EXPECT_EQ(page.nextClicks, 1);
  EXPECT_FALSE(page.ShowsAccelerators());
  // Bit 29 of lParam says that Alt is held down, as it is in a real WM_SYSKEYDOWN.
  MSG alt{page.m_next.m_hWnd, WM_SYSKEYDOWN, VK_MENU, 1 << 29, 0, {}};
  AfxPreTranslateMessage(&alt);
  EXPECT_TRUE(page.ShowsAccelerators());
  // A control learns from its parent whether to draw the underlines, so one key press on the page
  // serves them all.
  EXPECT_TRUE(UXParentShowsAccelerators(&page.m_title));
}

void ShootPage(LANGID language, const std::string& name) {
  // The language goes to two places: the font state chooses the face and SetTemplateLanguage the
  // template. Both come before Create, which uses them. The next test's SetUp puts the font state
  // back.
  UXGetFontState().language = language;
  CPage page;
  page.SetTemplateLanguage(language);
  ASSERT_TRUE(page.Create(IDD_SKIN_PAGE));
  page.ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  // The states side by side: Back pressed (and so focused), Light disabled,
  // Next under the pointer, Grey plain.
  page.m_light.EnableWindow(FALSE);
  // The pressed look outlasts the release of the button and ends when the pointer leaves. That is
  // why it can still be pictured here and is checked again at the end.
  page.m_back.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  page.m_back.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  // Moves the real pointer as well, so that code which asks for its position agrees with the mouse
  // message sent by hand.
  POINT p{5, 5};
  page.m_next.ClientToScreen(&p);
  SetCursorPos(p.x, p.y);
  page.m_next.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  page.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_TRUE(page.m_next.IsHover());
  EXPECT_TRUE(page.m_back.IsPressed());
  Shot(page.m_hWnd, name);
  page.m_back.SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(page.m_back.IsPressed()) << "leaving ends the pressed look";
}

TEST_F(SkinTest, PagesDrawInEachLanguagesFace) {
  ShootPage(1033, "skin_page_1033.png");
  ShootPage(1041, "skin_page_1041.png");
  ShootPage(2052, "skin_page_2052.png");
}

struct BoxCase {
  int kind;
  std::vector<std::u16string> shown;  // captions of the visible buttons, left to right
  int escape;                         // what Escape answers
};

TEST_F(SkinTest, MessageBoxesShowTheirButtonsAndEscapeNeverSaysYes) {
  CPage owner;
  ASSERT_TRUE(owner.Create(IDD_SKIN_PAGE));
  owner.ShowWindow(SW_SHOW);
  // 77 is no known kind and gets a lone OK. Escape answers IDOK only where OK is the single
  // button; with two buttons it answers IDCANCEL, even for Yes and No, where no button is labelled
  // Cancel.
  const BoxCase cases[] = {
      {kUXBoxOk, {u"OK"}, IDOK},
      {kUXBoxOkCancel, {u"OK", u"Cancel"}, IDCANCEL},
      {kUXBoxYesNo, {u"Yes", u"No"}, IDCANCEL},
      {kUXBoxRetryCancel, {u"Retry", u"Cancel"}, IDCANCEL},
      {kUXBoxReturnExit, {u"Return", u"Exit"}, IDCANCEL},
      {77, {u"OK"}, IDOK},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> shown;
    bool dimmed = false;
    CRect band, first;
    // The script runs inside UXMessageBox's loop and fills locals of this turn by reference. They
    // outlive it, because the call returns only after the box is closed, and the checks follow
    // then.
    Later([&] {
      HWND box = GetActiveWindow();
      std::vector<std::pair<int, std::u16string>> buttons;
      // Looks for the three ids that the box's buttons use and keeps the visible ones. Sorting by
      // the left edge gives the order on the screen, not the order of the ids.
      for (int id : {IDOK, IDCANCEL, 4}) {
        HWND b = GetDlgItem(box, id);
        if (b && IsWindowVisible(b)) {
          CRect r;
          GetWindowRect(b, &r);
          buttons.push_back({r.left, qvtest::ui::TextOf(b)});
        }
      }
      std::sort(buttons.begin(), buttons.end());
      for (auto& b : buttons) shown.push_back(b.second);
      dimmed = owner.OverlayShown() && IsWindowVisible(owner.Overlay().m_hWnd);
      GetWindowRect(box, &band);
      MapWindowPoints(nullptr, owner.m_hWnd, reinterpret_cast<LPPOINT>(&band), 2);
      if (c.kind == kUXBoxYesNo) {
        Shot(box, "skin_message_box.png");
        Shot(owner.m_hWnd, "skin_message_box_owner.png");
      }
      // Posted and not sent, so that the key passes through the box's own message loop, as a
      // pressed key would, after this script has returned.
      PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
    });
    EXPECT_EQ(UXMessageBox(&owner, u"Stop the set-up?", u"The printer keeps its settings.", {}, c.kind, 0, 18, 14, 40, 0),
              c.escape)
        << c.kind;
    EXPECT_EQ(shown, c.shown) << c.kind;
    EXPECT_TRUE(dimmed) << "the owner is dimmed while the box is up";
    EXPECT_FALSE(owner.OverlayShown()) << "and no longer after";
    EXPECT_FALSE(IsWindowVisible(owner.Overlay().m_hWnd));
    // The box spans the owner's full width of 1024, and its height of 300 is centred: (600 - 300)
    // / 2 = 150.
    EXPECT_EQ(band, CRect(0, 150, 1024, 450)) << "a band over the owner";
  }
  // Retry answers 1, a click on Cancel 2.
  Later([&] { qvtest::ui::Click(GetDlgItem(GetActiveWindow(), 4)); });
  EXPECT_EQ(UXMessageBox(&owner, u"Retry?", u"", {}, kUXBoxRetryCancel, 0, 18, 14, 40, 0), IDOK);
  Later([&] { qvtest::ui::Click(GetDlgItem(GetActiveWindow(), IDCANCEL)); });
  EXPECT_EQ(UXMessageBox(&owner, u"Retry?", u"", {}, kUXBoxRetryCancel, 1, 18, 14, 40, 0), IDCANCEL);
}

TEST_F(SkinTest, TheProgressBarFillsItsShareAndAnEmptyRangeDrawsNoBar) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 240, 60), nullptr, 0));
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  CUXProgressBar bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 210, 40), &parent, 1));
  // Both ends of the gradient have the same colour, so the filled part is flat and one pixel can
  // be compared with one value.
  EXPECT_EQ(bar.GradientColours(), (std::vector<COLORREF>{RGB(15, 178, 38), RGB(15, 178, 38)}));
  // Paints at once and reads a pixel half-way down the 30-pixel bar, so each value reflects the
  // range and position just set.
  auto pixelAt = [&](int x) {
    bar.RedrawWindow();
    HDC dc = GetDC(bar.m_hWnd);
    const COLORREF c = GetPixel(dc, x, 15);
    ReleaseDC(bar.m_hWnd, dc);
    return c;
  };
  const COLORREF green = RGB(15, 178, 38), white = RGB(255, 255, 255);
  // The bar is 200 wide, so the probes at x = 50 and x = 150 lie at a quarter and at three
  // quarters. Position 50 of 0 to 100 fills up to x = 100: the first probe is green, the second
  // white.
  struct Case {
    int lower, upper, position;
    COLORREF at25, at75;
  } cases[] = {
      {0, 100, 50, green, white},
      {0, 100, 100, green, green},
      {0, 100, 0, white, white},
      {0, 0, 0, white, white},      // an empty range: no bar, no division by nothing
      {10, 10, 10, white, white},
  };
  for (const auto& c : cases) {
    // The range comes first, because a progress bar holds its position within the range it has at
    // that moment.
    bar.SetRange32(c.lower, c.upper);
    bar.SetPos(c.position);
    EXPECT_EQ(pixelAt(50), c.at25) << c.lower << ".." << c.upper << " at " << c.position;
    EXPECT_EQ(pixelAt(150), c.at75) << c.lower << ".." << c.upper << " at " << c.position;
  }
  // One colour given: the whole bar in it.
  bar.SendMessage(PBM_SETBARCOLOR, 0, RGB(200, 0, 0));
  bar.SetRange32(0, 100);
  bar.SetPos(100);
  EXPECT_EQ(pixelAt(20), RGB(200, 0, 0));
  EXPECT_EQ(pixelAt(180), RGB(200, 0, 0));
  bar.SetPos(40);
  Shot(parent.m_hWnd, "skin_progress.png");
}

TEST_F(SkinTest, TheSummaryAppendsItsPiecesAndKeepsItsFace) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 120), nullptr, 0));
  // Loading this library registers the rich edit window class; without it Create would fail.
  ASSERT_NE(LoadLibraryW(u"riched20.dll"), nullptr);
  CUXRichEdit summary;
  ASSERT_TRUE(summary.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, CRect(0, 0, 300, 120), &parent, 3));
  CHARFORMATW cf{};
  summary.GetDefaultCharFormat(cf);
  EXPECT_EQ(std::u16string(cf.szFaceName), u"Quorvel Display") << "set as its window is created";
  // Rich edit heights are in twentieths of a point: 180 is 9 points, and the 11 points set below
  // become 220.
  EXPECT_EQ(cf.yHeight, 180);
  summary.AppendText(u"IP address: ", RGB(177, 177, 177), FALSE, FALSE, FALSE);
  // The middle one of the three flags is the one that makes this piece bold, as the CFE_BOLD check
  // below shows.
  summary.AppendText(u"192.168.7.41", RGB(0, 0, 160), FALSE, TRUE, FALSE);
  CString text;
  summary.GetWindowText(text);
  EXPECT_EQ(text, CString(u"IP address: 192.168.7.41"));
  CHARFORMATW piece{};
  summary.GetSelectionCharFormat(piece);
  EXPECT_EQ(piece.crTextColor, RGB(0, 0, 160)) << "the last piece is selected with its own format";
  EXPECT_TRUE(piece.dwEffects & CFE_BOLD);
  // szFaceName holds 32 characters with the closing zero, so 31 of this name can stay.
  summary.SetFontName(u"A face name far longer than thirty-one characters");
  summary.SetFontSize(11);
  summary.GetDefaultCharFormat(cf);
  EXPECT_EQ(std::u16string(cf.szFaceName).size(), 31u) << "cut to what the record holds";
  EXPECT_EQ(cf.yHeight, 220);
}

TEST_F(SkinTest, TheRichTextFileStreamsInAndAMissingFileThrows) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 60), nullptr, 0));
  ASSERT_NE(LoadLibraryW(u"riched20.dll"), nullptr);
  CUXRichEdit licence;
  ASSERT_TRUE(licence.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL, CRect(0, 0, 300, 60), &parent, 3));
  {
    // The block ends the file object's life, and with it the open handle, before LoadRTFFile opens
    // the same path.
    CFile file(u"C:\\licence.rtf", CFile::modeCreate | CFile::modeWrite);
    std::string rtf = "{\\rtf1\\ansi ";
    // Twenty paragraphs are more than the 60-pixel control can show, so it really can be scrolled
    // by a line.
    for (int i = 1; i <= 20; ++i) rtf += "Clause " + std::to_string(i) + "\\par ";
    rtf += "}";
    file.Write(rtf.data(), static_cast<UINT>(rtf.size()));
  }
  licence.LoadRTFFile(u"C:\\licence.rtf");
  CString text;
  licence.GetWindowText(text);
  EXPECT_EQ(text.Left(8), CString(u"Clause 1"));
  EXPECT_NE(text.Find(u"Clause 20"), -1);
  EXPECT_EQ(licence.SendMessage(EM_GETFIRSTVISIBLELINE), 1) << "scrolled a line down";
  bool thrown = false;
  try {
    licence.LoadRTFFile(u"C:\\absent.rtf");
  } catch (CFileException* e) {
    thrown = true;
    // MFC throws its exceptions by pointer, and the one who catches such an object has to release
    // it with Delete.
    e->Delete();
  }
  EXPECT_TRUE(thrown);
}

// A dialog that records what its controls report: clicks holds the ids in the order they came,
// changes the number of edits in the address box. OnCommand only notes a message and then passes
// it to the base, so the recording does not alter the dialog's behaviour.
class CChoices : public CUXDialog {
 public:
  CChoices() : CUXDialog(IDD_SKIN_CHOICES, nullptr) {}
  CUXRadioButton m_usb, m_network, m_file;
  CUXCheckBox m_remember;
  CUXEditBox m_address, m_plain;
  CUXComboBox m_speed;
  std::vector<int> clicks;
  int changes = 0;
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, IDC_USB, m_usb);
    DDX_Control(pDX, IDC_NETWORK, m_network);
    DDX_Control(pDX, IDC_FILE, m_file);
    DDX_Control(pDX, IDC_REMEMBER, m_remember);
    DDX_Control(pDX, IDC_ADDRESS, m_address);
    DDX_Control(pDX, IDC_PLAIN_EDIT, m_plain);
    DDX_Control(pDX, IDC_SPEED, m_speed);
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // The edit boxes' clear button is left out, so the list holds only clicks on the dialog's own
    // controls.
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) != kClearButtonId) clicks.push_back(LOWORD(wParam));
    if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == IDC_ADDRESS) ++changes;
    return CUXDialog::OnCommand(wParam, lParam);
  }
};

TEST_F(SkinTest, RadioButtonsKeepTheirGroupAndTheCheckBoxToggles) {
  CChoices dlg;
  ASSERT_TRUE(dlg.Create(IDD_SKIN_CHOICES));
  dlg.ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  auto states = [&] { return std::vector<int>{dlg.m_usb.GetCheck(), dlg.m_network.GetCheck(), dlg.m_file.GetCheck()}; };
  qvtest::ui::Click(dlg.m_network.m_hWnd);
  EXPECT_EQ(states(), (std::vector<int>{0, 1, 0}));
  qvtest::ui::Click(dlg.m_file.m_hWnd);
  EXPECT_EQ(states(), (std::vector<int>{0, 0, 1}));
  // The focus moved onto a radio button turns it on.
  dlg.m_usb.SetFocus();
  EXPECT_EQ(states(), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(dlg.m_remember.GetCheck(), 0) << "the check box is no member of the group";
  EXPECT_TRUE(dlg.m_remember.UsesImages()) << "the check box's state pictures come with the library";
  qvtest::ui::Click(dlg.m_remember.m_hWnd);
  EXPECT_EQ(dlg.m_remember.GetCheck(), 1);
  Sleep(GetDoubleClickTime() + 20);  // a second click, not a double click
  qvtest::ui::Click(dlg.m_remember.m_hWnd);
  EXPECT_EQ(dlg.m_remember.GetCheck(), 0) << ::testing::PrintToString(dlg.clicks);
  EXPECT_EQ(dlg.clicks, (std::vector<int>{IDC_NETWORK, IDC_FILE, IDC_REMEMBER, IDC_REMEMBER}))
      << "the parent hears of every click";
  // SetColor answers 0 when it has stored the colour and 1 for an index it does not take, such as
  // 6 here.
  EXPECT_EQ(dlg.m_usb.SetColor(6, RGB(1, 2, 3), true), 1);
  EXPECT_EQ(dlg.m_usb.SetColor(1, RGB(207, 207, 207), true), 0);
  EXPECT_EQ(dlg.m_usb.Color(1), RGB(207, 207, 207));
  // Two lines make the control two lines and 2 pixels high.
  CRect one, two;
  dlg.m_usb.GetWindowRect(&one);
  dlg.m_file.GetWindowRect(&two);
  // Take the 2 extra pixels off and two lines must be twice one line: with lines of 16 the heights
  // would be 18 and 34, and 34 - 2 = 2 * (18 - 2).
  EXPECT_EQ(two.Height() - 2, 2 * (one.Height() - 2));
  dlg.m_network.SendMessage(WM_MOUSEMOVE, 0, 0);
  Shot(dlg.m_hWnd, "skin_choices.png");
}

TEST_F(SkinTest, AnEditBoxShowsItsClearButtonOnlyWithTextAndFocus) {
  CChoices dlg;
  ASSERT_TRUE(dlg.Create(IDD_SKIN_CHOICES));
  dlg.ShowWindow(SW_SHOW);
  // This call is what gives a box the clear button and the caret picture. m_plain goes without it
  // and is used below to show the difference.
  dlg.m_address.ReserveButtonArea();
  dlg.m_address.SetFocus();
  qvtest::ui::Pump();
  EXPECT_EQ(dlg.m_address.FrameColour(), RGB(78, 78, 78)) << "focused";
  // The button's window is made only when the text first changes, so its handle has to be tested
  // before its visibility.
  EXPECT_FALSE(dlg.m_address.ClearButton().m_hWnd && dlg.m_address.ClearButton().IsWindowVisible()) << "no text yet";
  qvtest::ui::Type(u"1");
  // The box's own caret picture blinks where the text goes on.
  bool shown = dlg.m_address.CaretShown(), hidden = !shown;
  for (int i = 0; i < 150 && !(shown && hidden); ++i) {
    Sleep(10);
    qvtest::ui::Pump();
    (dlg.m_address.CaretShown() ? shown : hidden) = true;
    if (dlg.m_address.CaretShown()) {
      const CRect caret = dlg.m_address.CaretRect();
      HDC dc = GetDC(dlg.m_address.m_hWnd);
      EXPECT_EQ(GetPixel(dc, caret.left + 2, caret.top + 8), RGB(40, 40, 40))
          << "the caret picture at " << caret.left << "," << caret.top << " " << caret.Width() << "x" << caret.Height();
      ReleaseDC(dlg.m_address.m_hWnd, dc);
    }
  }
  EXPECT_TRUE(shown && hidden) << "it blinks";
  EXPECT_GT(dlg.m_address.CaretRect().left, 2) << "behind the typed character";
  ASSERT_NE(dlg.m_address.ClearButton().m_hWnd, nullptr) << "made with the first change";
  EXPECT_TRUE(dlg.m_address.ClearButton().IsWindowVisible());
  // Typing has raised the count already; from 0 on it shows the notices of the clearing alone.
  dlg.changes = 0;
  qvtest::ui::Click(dlg.m_address.ClearButton().m_hWnd);
  CString text;
  dlg.m_address.GetWindowText(text);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(GetFocus(), dlg.m_address.m_hWnd) << "the focus stays in the box";
  EXPECT_EQ(dlg.changes, 1) << "one change notice for one clear";
  EXPECT_FALSE(dlg.m_address.ClearButton().IsWindowVisible()) << "empty again";
  // Without the reserved area there is never a button, and the platform's own caret.
  dlg.m_plain.SetFocus();
  EXPECT_FALSE(dlg.m_address.CaretShown()) << "the caret went with the focus";
  qvtest::ui::Type(u"abc");
  EXPECT_EQ(dlg.m_plain.ClearButton().m_hWnd, nullptr);
  EXPECT_FALSE(dlg.m_plain.CaretShown());
  // DrawFrame is called by hand after each change, so the colours read next belong to the new
  // state, whether or not a paint message has arrived.
  dlg.m_plain.EnableWindow(FALSE);
  dlg.m_plain.DrawFrame();
  EXPECT_EQ(dlg.m_plain.CurrentBackground(), RGB(234, 234, 234));
  EXPECT_EQ(dlg.m_plain.FrameColour(), RGB(217, 217, 217));
  dlg.m_plain.EnableWindow(TRUE);
  dlg.m_plain.SetBkColor(RGB(250, 240, 200), true);
  dlg.m_plain.SetTextColor(RGB(0, 0, 160), true);
  dlg.m_plain.DrawFrame();
  EXPECT_EQ(dlg.m_plain.CurrentBackground(), RGB(250, 240, 200)) << "the configured background back";
  EXPECT_EQ(dlg.m_plain.CurrentText(), RGB(0, 0, 160)) << "a coloured box keeps its text colour";
}

TEST_F(SkinTest, TheComboBoxShowsItsFieldInTheLibrarysColoursWhileFocused) {
  CChoices dlg;
  ASSERT_TRUE(dlg.Create(IDD_SKIN_CHOICES));
  dlg.ShowWindow(SW_SHOW);
  for (const char16_t* s : {u"Auto", u"10 Mbps", u"100 Mbps"}) dlg.m_speed.AddString(s);
  // Puts the item height in place; the box's own record and the control must then agree on 20.
  dlg.m_speed.ApplyItemLayout();
  EXPECT_EQ(dlg.m_speed.ItemHeight(), 20);
  EXPECT_EQ(dlg.m_speed.GetItemHeight(0), 20);
  dlg.m_speed.SetCurSel(1);
  // Repaints and reads a pixel near the field's top left corner, which shows the background
  // colour.
  auto fieldColour = [&] {
    dlg.m_speed.RedrawWindow();
    HDC dc = GetDC(dlg.m_speed.m_hWnd);
    const COLORREF c = GetPixel(dc, 6, 6);
    ReleaseDC(dlg.m_speed.m_hWnd, dc);
    return c;
  };
  // Gives the focus to another control first, so that the box is surely seen without it.
  dlg.m_plain.SetFocus();
  EXPECT_EQ(fieldColour(), GetSysColor(COLOR_WINDOW));
  dlg.m_speed.SetFocus();
  EXPECT_EQ(fieldColour(), RGB(42, 172, 233));
  dlg.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Shot(dlg.m_hWnd, "skin_combo.png");
  EXPECT_TRUE(qvtest::ui::PickItem(dlg.m_speed.m_hWnd, 2));
  EXPECT_EQ(dlg.m_speed.GetCurSel(), 2);
}

TEST_F(SkinTest, TheDropDownListOpensInTheSkinnedFrameBelowTheBoxWithItsItemsDrawn) {
  CChoices dlg;
  ASSERT_TRUE(dlg.Create(IDD_SKIN_CHOICES));
  dlg.ShowWindow(SW_SHOW);
  for (const char16_t* s : {u"Auto", u"10 Mbps", u"100 Mbps"}) dlg.m_speed.AddString(s);
  dlg.m_speed.ApplyItemLayout();
  dlg.m_speed.SetCurSel(1);
  // The drop-down list is not a child of the combo box, so its handle has to be asked for this
  // way. cbSize must be filled in or the call fails.
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(dlg.m_speed.m_hWnd, &info));
  // FrameOf leads from the list's handle to the frame around it. The list sits in the frame's
  // limit window, and showing or hiding the frame opens or closes it.
  CUXSkinScrollWnd* frame = CUXSkinScrollWnd::FrameOf(info.hwndList);
  ASSERT_NE(frame, nullptr) << "the list is wrapped when the box is subclassed";
  EXPECT_EQ(GetParent(info.hwndList), frame->LimitWindow().m_hWnd);
  EXPECT_FALSE(frame->IsWindowVisible()) << "closed";
  CRect dropped;
  dlg.m_speed.GetDroppedControlRect(&dropped);
  // Three items of 20 and the frame's 2 pixels need 62. With more room than that, the height found
  // below comes from the items and is not cut by the dropped size.
  ASSERT_GT(dropped.Height(), 64);

  dlg.m_speed.ShowDropDown(TRUE);
  qvtest::ui::Pump();
  ASSERT_TRUE(frame->IsWindowVisible());
  CRect box, place, list;
  dlg.m_speed.GetWindowRect(&box);
  frame->GetWindowRect(&place);
  // The frame takes its left and top from the box's lower edge and its width from the dropped
  // rectangle.
  EXPECT_EQ(place, CRect(box.left, box.bottom, box.left + dropped.Width(), box.bottom + 3 * 20 + 2))
      << "three items of 20 and the frame's two pixels";
  EXPECT_TRUE(GetWindowLongW(frame->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  GetWindowRect(info.hwndList, &list);
  // Both rectangles are in screen coordinates. The combo box positions its list itself when it
  // opens, and that must not move the list out of its frame.
  EXPECT_TRUE(place.PtInRect(list.TopLeft())) << "the box's own placing of its list is kept out of the frame";
  // The items as the box draws them: the chosen one in the library's blue,
  // the others with their text in grey on white.
  RedrawWindow(info.hwndList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  HDC dc = GetDC(info.hwndList);
  EXPECT_EQ(dlg.m_speed.SendMessage(CB_GETTOPINDEX), 0) << "all three fit";
  // Item 1 covers y = 20 to 39, and x = 150 lies right of its short text, so this pixel shows the
  // fill of the chosen item.
  EXPECT_EQ(GetPixel(dc, 150, 20 + 3), RGB(42, 172, 233));
  // Counts the pixels inside item 0 that differ from the background. Item 0 is not the chosen one,
  // so these can only be its text.
  int ink = 0;
  for (int x = 2; x < 40; ++x)
    for (int y = 2; y < 18; ++y) ink += GetPixel(dc, x, y) != GetSysColor(COLOR_WINDOW);
  EXPECT_GT(ink, 20) << "the first item's text is drawn";
  ReleaseDC(info.hwndList, dc);
  Shot(frame->m_hWnd, "skin_combo_dropped.png");

  dlg.m_speed.ShowDropDown(FALSE);
  qvtest::ui::Pump();
  EXPECT_FALSE(frame->IsWindowVisible());
  // PickItem works on a box that is closed again, so the choice goes through a new opening, and
  // the frame must be hidden once more after it.
  EXPECT_TRUE(qvtest::ui::PickItem(dlg.m_speed.m_hWnd, 0));
  EXPECT_EQ(dlg.m_speed.GetCurSel(), 0) << "an item clicked in the frame is chosen";
  EXPECT_FALSE(frame->IsWindowVisible());
}

TEST(SkinScrollBar, TheThumbTakesItsShareAndAnEmptyRangeHasNone) {
  // A bar 200 long with 17-pixel tiles: a track of 166.
  struct Case {
    // A page of 10 in 100 rows gets 10 * 166 / 100 = 16 pixels, from 17 to 33. At position 90, the
    // last one, the thumb ends where the track does: 17 + 166 = 183. Where there is no thumb, both
    // edges lie at 100, the middle of the bar. One row in 10000 would give 0 pixels, so the
    // minimum of 6 applies.
    UXScrollState state;
    int position;
    int thumbStart, thumbEnd;
  } cases[] = {
      {{0, 99, 10, 0}, 0, 17, 33},        // 10 of 100 rows: a tenth of the track
      {{0, 99, 10, 90}, 90, 167, 183},    // at the end
      {{0, 99, 100, 0}, 0, 100, 100},     // the page covers it all: no thumb
      {{0, -1, 0, 0}, 0, 100, 100},       // an empty range: no thumb, no division
      {{5, 4, 3, 5}, 5, 100, 100},        // max below min
      {{0, 9999, 1, 0}, 0, 17, 23},       // a tiny share: at least 6 pixels
  };
  for (const auto& c : cases) {
    const UXScrollLayout l = UXScrollGeometry(200, 17, c.state, c.position);
    EXPECT_EQ(l.thumbStart, c.thumbStart) << c.state.min << ".." << c.state.max << " page " << c.state.page;
    EXPECT_EQ(l.thumbEnd, c.thumbEnd) << c.state.min << ".." << c.state.max << " page " << c.state.page;
  }
  const UXScrollLayout l = UXScrollGeometry(200, 17, {0, 99, 10, 0}, 0);
  // The arrows cover 0 to 16 and 183 to 199 and the thumb 17 to 32. So 20 hits the thumb, 100 the
  // track after it, and -1 lies outside the bar.
  EXPECT_EQ(UXScrollHitTest(l, 5), kPartFirstArrow);
  EXPECT_EQ(UXScrollHitTest(l, 20), kPartThumb);
  EXPECT_EQ(UXScrollHitTest(l, 100), kPartTrackAfter);
  EXPECT_EQ(UXScrollHitTest(l, 195), kPartSecondArrow);
  EXPECT_EQ(UXScrollHitTest(l, -1), kPartNone);
  // A bar too short for a track: two half-length arrows.
  const UXScrollLayout shortBar = UXScrollGeometry(20, 17, {0, 99, 10, 0}, 0);
  // Two tiles would need 34 pixels and there are 20, so the arrows meet in the middle at 10.
  EXPECT_EQ(shortBar.firstArrowEnd, 10);
  EXPECT_EQ(shortBar.secondArrowStart, 10);
}

TEST_F(SkinTest, TheBrowserGetsTheAddressAsOneQuotedArgumentAndQuotesAreRefused) {
  // The command is what is registered for the browser, with %1 where the address goes. The address
  // ends up in exactly one pair of quotes, whether %1 had its own or not, and is added at the end
  // if there is no %1. What follows %1 is dropped. An address holding a quote is refused, since it
  // would end the argument early.
  struct Case {
    const char16_t* command;
    const char16_t* url;
    bool ok;
    const char16_t* program;
    const char16_t* parameters;
  } cases[] = {
      {u"\"C:\\Web\\browse.exe\" -nohome \"%1\"", u"http://a.example/x", true, u"C:\\Web\\browse.exe",
       u"-nohome \"http://a.example/x\""},
      {u"C:\\Web\\browse.exe %1 --then-this", u"http://a.example/", true, u"C:\\Web\\browse.exe",
       u"\"http://a.example/\""},
      {u"\"C:\\Web\\browse.exe\"", u"http://a.example/", true, u"C:\\Web\\browse.exe", u"\"http://a.example/\""},
      {u"\"C:\\Web\\browse.exe\" \"%1\"", u"http://a.example/\" --evil", false, u"", u""},
      {u"\"unclosed %1", u"http://a.example/", false, u"", u""},
      {u"", u"http://a.example/", false, u"", u""},
  };
  for (const auto& c : cases) {
    CString program, parameters;
    EXPECT_EQ(UXBrowserCommand(c.command, c.url, &program, &parameters), c.ok) << CStringA(CString(c.command)).GetString();
    if (!c.ok) continue;
    EXPECT_EQ(program, c.program);
    EXPECT_EQ(parameters, c.parameters);
  }
  // Forgets earlier calls, so that the count below belongs to this one address.
  qvplat::ClearRecordedShellCalls();
  // ShellExecute reports success by a value above 32.
  EXPECT_GT(UXOpenUrl(u"https://printer.example/help"), 32);
  const auto calls = qvplat::RecordedShellCalls();
  ASSERT_EQ(calls.size(), 1u) << "the shell opened it: nothing else was started";
  EXPECT_EQ(calls[0].call, u"ShellExecuteW");
}

}  // namespace

namespace {

// The window procedure cannot see the test's locals, so it reaches the list through this pointer.
// It is set only while that test runs; otherwise BarOwner leaves the messages to the default
// procedure.
std::vector<std::pair<int, int>>* g_scrolls = nullptr;  // (code, position) the owner heard
// Notes each vertical scroll message and moves the bar itself only for a line down. Thumb codes
// are just recorded, so in a drag the thumb follows by the bar's own doing. The position is read
// as a signed 16-bit value.
LRESULT CALLBACK BarOwner(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_VSCROLL && g_scrolls) {
    g_scrolls->push_back({LOWORD(wp), static_cast<short>(HIWORD(wp))});
    if (LOWORD(wp) == SB_LINEDOWN) {
      // The owner moves on a line, as a list does.
      SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
      // Asks the bar named in lParam for its position and sets it one further with SIF_POS alone,
      // which leaves range and page untouched.
      SendMessageW(reinterpret_cast<HWND>(lp), SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&si));
      si.fMask = SIF_POS;
      ++si.nPos;
      SendMessageW(reinterpret_cast<HWND>(lp), SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&si));
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A skin of 9 x 3 tiles of 17 pixels, each tile one colour of its column and row.
COLORREF TileColour(int column, int row) { return RGB(20 * column, 80 * row, 100); }
// Nine tiles of 17 make a width of 153 and three rows a height of 51. The bitmap is taken out of
// the memory DC before it is returned, so the caller can use it in another DC; the caller also
// deletes it.
HBITMAP MakeSkin() {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP skin = CreateCompatibleBitmap(screen, 153, 51);
  HGDIOBJ old = SelectObject(mem, skin);
  for (int c = 0; c < 9; ++c)
    for (int r = 0; r < 3; ++r) {
      RECT t{c * 17, r * 17, c * 17 + 17, r * 17 + 17};
      HBRUSH b = CreateSolidBrush(TileColour(c, r));
      FillRect(mem, &t, b);
      DeleteObject(b);
    }
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return skin;
}

}  // namespace

TEST_F(SkinTest, TheSkinnedBarDrawsItsTilesDragsItsThumbAndRepeatsItsArrow) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BarOwner;
  wc.lpszClassName = u"QvBarOwner";
  RegisterClassExW(&wc);
  HWND owner = CreateWindowExW(0, u"QvBarOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 60, 220, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(owner, nullptr);
  std::vector<std::pair<int, int>> heard;
  g_scrolls = &heard;
  HBITMAP skin = MakeSkin();
  CSkinScrollBar bar;
  // Asks for a width of 30; the skin then narrows the bar to the 17 pixels of a tile.
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, CRect(0, 0, 30, 200), CWnd::FromHandle(owner), 101));
  bar.SetBitmap(skin);
  CRect r;
  bar.GetClientRect(&r);
  EXPECT_EQ(r.Width(), 17) << "as thick as a tile";
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 10, 0, 0};
  bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&si));
  const UXScrollLayout l = bar.Layout();
  EXPECT_EQ(l.thumbEnd - l.thumbStart, 16) << "a tenth of the track";

  auto pixel = [&](int y) {
    bar.RedrawWindow();
    HDC dc = GetDC(bar.m_hWnd);
    const COLORREF c = GetPixel(dc, 8, y);
    ReleaseDC(bar.m_hWnd, dc);
    return c;
  };
  // The column of the skin names the part: 0 the first arrow, 1 the second, 2 the thumb, 3 the
  // track. The row names the state: 0 at rest, 1 under the pointer, 2 pressed.
  EXPECT_EQ(pixel(8), TileColour(0, 0));
  EXPECT_EQ(pixel(25), TileColour(2, 0)) << "the thumb";
  EXPECT_EQ(pixel(100), TileColour(3, 0)) << "the track";
  EXPECT_EQ(pixel(195), TileColour(1, 0));
  bar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(8, 8));
  EXPECT_EQ(pixel(8), TileColour(0, 1)) << "the pointer over the first arrow";

  // The press at y = 25 is inside the thumb, which covers 17 to 32, and so starts a drag. The
  // track of 166 leaves 150 pixels beside a thumb of 16; moving 50 of them over positions 0 to 90
  // gives 50 * 90 / 150 = 30.
  bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 25));
  bar.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, 75));
  EXPECT_EQ(pixel(75), TileColour(2, 2)) << "the dragged thumb follows, pressed";
  bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(8, 75));
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{SB_THUMBTRACK, 30}, {SB_THUMBPOSITION, 30}}))
      << "50 pixels of a 150-pixel run over 90 positions";

  heard.clear();
  // Only the position is set, so the range of 0 to 99 stays. From 96 there are three lines left
  // before the end.
  si = {sizeof si, SIF_POS, 0, 0, 0, 96, 0};
  bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&si));
  // The pointer itself rests on the arrow: the captured bar hears where it is.
  POINT onArrow{8, 195};
  ClientToScreen(bar.m_hWnd, &onArrow);
  SetCursorPos(onArrow.x, onArrow.y);
  bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 195));
  // The repeat timer's ticks, more of them than the lines left.
  for (int i = 0; i < 6; ++i) bar.SendMessage(WM_TIMER, 100, 0);
  bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(8, 195));
  EXPECT_EQ(bar.State().pos, 99);
  EXPECT_EQ(heard.size(), 3u) << "one line at the press, then one each 100 ms until the end";
  // The vector is a local of this test, so the pointer is cleared before later messages could
  // reach it.
  g_scrolls = nullptr;
  bar.DestroyWindow();
  DestroyWindow(owner);
  DeleteObject(skin);
}

TEST_F(SkinTest, AWrappedListShowsSkinnedBarsThatDriveItAndItsFrameGoesWithIt) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 320, 280), nullptr, 0));
  CUXListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 290, 250), &host, 9));
  ASSERT_TRUE(list.InsertColumns(u"Printer,200"));
  for (int i = 0; i < 100; ++i) {
    CString name;
    name.Format(u"Printer %d", i);
    list.AddItem({{name, u"-1"}});
  }
  HBITMAP skin = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2089));  // the library's own skin
  ASSERT_NE(skin, nullptr);
  // Puts two windows between host and list: the frame, which carries the skinned bars, and inside
  // it the limit window that holds the list. The checks below walk up that chain.
  CUXSkinScrollWnd* frame = SkinWindowScrollBars(&list, skin);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(::GetParent(list.m_hWnd), frame->LimitWindow().m_hWnd);
  EXPECT_EQ(::GetParent(frame->LimitWindow().m_hWnd), frame->m_hWnd);
  EXPECT_EQ(frame->GetDlgCtrlID(), 9) << "the frame takes the list's place and id";
  CString title;
  frame->LimitWindow().GetWindowText(title);
  EXPECT_EQ(title, CString(u"LIMIT"));
  // Lets waiting messages run, so that the bars have taken over the list's range before they are
  // read.
  qvtest::ui::Pump();
  ASSERT_TRUE(frame->VerticalBar().IsWindowVisible());
  EXPECT_FALSE(frame->HorizontalBar().IsWindowVisible()) << "the list has no horizontal bar";
  EXPECT_EQ(frame->CornerKind(), 0);
  const UXScrollState& state = frame->VerticalBar().State();
  EXPECT_EQ(state.max, 99);
  const UXScrollLayout l = frame->VerticalBar().Layout();
  // The track is the bar without its two 17-pixel arrows. With 100 rows, a page of 10 on a track
  // of 200 would give a thumb of 20.
  const int track = l.length - 2 * 17;
  EXPECT_EQ(l.thumbEnd - l.thumbStart, std::max<int>(6, static_cast<int>(state.page * track / 100)))
      << "the thumb's share is the page's";

  // Takes the thumb by its middle and pulls it 80 pixels down. The bar drives the list, and the
  // position the list then has must come back to the bar.
  const int mid = (l.thumbStart + l.thumbEnd) / 2;
  frame->VerticalBar().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, mid));
  frame->VerticalBar().SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, mid + 80));
  frame->VerticalBar().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(8, mid + 80));
  EXPECT_GT(list.GetTopIndex(), 10) << "the list follows the thumb";
  EXPECT_EQ(frame->VerticalBar().State().pos, list.GetScrollPos(SB_VERT)) << "and the bar the list";

  Shot(host.m_hWnd, "skin_scroll_frame.png");
  // Only the list is destroyed here. The frame must notice that and go too; the search by class
  // name among the host's children shows whether it did.
  list.DestroyWindow();
  EXPECT_EQ(::FindWindowExW(host.m_hWnd, nullptr, nullptr, u"CUXSkinScrollWnd"), nullptr) << "no frame left behind";
  host.DestroyWindow();
  // The windows that draw from the skin are gone by now, so the bitmap can be deleted.
  DeleteObject(skin);
}

// What a wrapped list tells its parent (here its notifications and the
// owner-drawn list box's drawing) reaches the window it was taken from,
// as Windows' controls tell the parent they were made in.
namespace {
// Notes what arrives and then lets CWnd handle it as usual. Drawing requests are counted only for
// control 8, the list box of the test below; notifications are kept from every sender.
struct HearingHost : CWnd {
  std::vector<UINT> notifications;
  int draws = 0;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) notifications.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
    if (message == WM_DRAWITEM && wParam == 8) ++draws;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};
}  // namespace

TEST_F(SkinTest, AWrappedListsNotificationsReachTheWindowItWasTakenFrom) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  HearingHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 320, 280), nullptr, 0));
  CUXListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 290, 120), &host, 9));
  ASSERT_TRUE(list.InsertColumns(u"Printer,200"));
  list.AddItem({{u"Printer 1", u"-1"}});
  CListBox box;
  // A list view tells its parent things by WM_NOTIFY and an owner-drawn list box by WM_DRAWITEM.
  // One control of each sort covers both ways back to the host.
  ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_VSCROLL,
                         CRect(10, 130, 290, 250), &host, 8));
  for (int i = 0; i < 30; ++i) box.AddString(u"Line");
  HBITMAP skin = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2089));
  ASSERT_NE(skin, nullptr);
  ASSERT_NE(SkinWindowScrollBars(&list, skin), nullptr);
  ASSERT_NE(SkinWindowScrollBars(&box, skin), nullptr);
  // Creating, filling and wrapping have sent messages already. Starting again from nothing makes
  // the checks count only what comes after the wrapping.
  host.notifications.clear();
  host.draws = 0;
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_NE(std::find(host.notifications.begin(), host.notifications.end(), static_cast<UINT>(LVN_ITEMCHANGED)),
            host.notifications.end());
  // UpdateWindow paints at once, so the drawing requests have reached the host before the count is
  // read.
  box.Invalidate();
  box.UpdateWindow();
  EXPECT_GT(host.draws, 0) << "the owner-drawn box's items are drawn by the host";
  list.DestroyWindow();
  box.DestroyWindow();
  host.DestroyWindow();
  DeleteObject(skin);
}
