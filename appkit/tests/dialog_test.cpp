// Dialogs of the framework, driven as a user would: modal and modeless ones
// from templates in their language, data exchange both ways with refused
// values, owner-drawn and reflected controls, and a property sheet.
#include <gtest/gtest.h>

#include <functional>

#include "akapp.h"
#include "akctrl.h"
#include "akdialog.h"
#include "akpropsheet.h"
#include "fresh_machine.h"
#include "ids.h"
#include "qvplat/msgbox.h"
#include "qvplat/windows.h"
#include "test_window.h"
#include "ui_driver.h"

namespace {

using qvtest::ui::Click;
using qvtest::ui::FindById;
using qvtest::ui::TextOf;

constexpr LANGID kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

// Pictures are written only when the environment names a directory, so an ordinary run leaves no
// files.
void Shot(HWND hwnd, const std::string& name) {
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR")) qvplat::WriteWindowPng(hwnd, std::string(out) + "/" + name);
}

// Runs `script` once, from the message loop of whatever modal loop runs.
std::function<void()> g_script;
void CALLBACK RunScript(HWND, UINT, UINT_PTR id, DWORD) {
  // A timer repeats until it is killed. It goes first, because the script handles messages itself
  // and could otherwise be interrupted by the next tick.
  KillTimer(nullptr, id);
  // The script runs from a local, so it may call Later again without overwriting the function that
  // is running.
  auto script = std::move(g_script);
  if (script) script();
}
// Call this before DoModal, which does not return until the dialog closes. The timer has no
// window, so whichever loop next dispatches the thread's messages runs the callback. There is one
// slot: a second call before the first has run replaces its script.
void Later(std::function<void()> script) {
  g_script = std::move(script);
  SetTimer(nullptr, 0, 1, &RunScript);
}

void SetText(HWND edit, const std::u16string& text) {
  SetWindowTextW(edit, text.c_str());
  qvtest::ui::Pump();
}

class COrderDlg : public CDialog {
 public:
  COrderDlg() : CDialog(IDD_ORDER) {}
  CString m_name = u"Ann";
  int m_copies = 2;
  int m_collate = 1;
  // Index within the radio group that starts at IDC_PORTRAIT: 0 is portrait, 1 is landscape.
  int m_orientation = 1;
  int m_paper = 1;
  CComboBox m_paperBox;

  BOOL OnInitDialog() override {
    // The list is filled before the members go into the controls.
    m_paperBox.SubclassDlgItem(IDC_PAPER, this);
    for (const char16_t* p : {u"A4", u"Letter", u"Legal"}) m_paperBox.AddString(p);
    // The base class moves the members into the controls, and DDX_CBIndex can select entry 1 only
    // if it exists.
    return CDialog::OnInitDialog();
  }
  // The same list runs in both directions. Each DDV check stands right after the DDX call of its
  // field, because a refusal goes to the field exchanged last. The check reads the member, so a
  // refused 700 is already in m_copies when it is turned down. A refusal ends the pass, and the
  // fields below it are not taken.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, IDC_NAME, m_name);
    DDV_MaxChars(pDX, m_name, 8);
    DDX_Text(pDX, IDC_COPIES, m_copies);
    DDV_MinMaxInt(pDX, m_copies, 1, 99);
    DDX_Check(pDX, IDC_COLLATE, m_collate);
    DDX_Radio(pDX, IDC_PORTRAIT, m_orientation);
    DDX_CBIndex(pDX, IDC_PAPER, m_paper);
  }
};

class DialogTest : public qvtest::FreshMachine {
 protected:
  void TearDown() override {
    // FromHandle makes temporary wrappers for windows and device contexts that have no object of
    // their own; they are dropped before the machine under them goes.
    AfxDeleteTempObjects();
    FreshMachine::TearDown();
  }
};

TEST_F(DialogTest, AModalDialogShowsItsMembersRefusesBadValuesAndTakesGoodOnes) {
  COrderDlg dlg;
  // The language has to be set before DoModal, which looks up the template.
  dlg.SetTemplateLanguage(kJapanese);
  // Takes the place of real message boxes while in scope and records their text, so a refusal does
  // not stop the script to wait for a user.
  qvplat::ScriptedMessageBoxes boxes;
  // An ASSERT inside the lambda leaves only the lambda. The flag shows that the script reached its
  // end.
  bool checked = false;
  Later([&] {
    // The handle is read inside the script, because the window exists only while DoModal runs.
    HWND h = dlg.m_hWnd;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TextOf(h), u"Order (Japanese)") << "the template of the dialog's language";
    EXPECT_EQ(TextOf(FindById(h, IDC_NAME)), u"Ann");
    EXPECT_EQ(TextOf(FindById(h, IDC_COPIES)), u"2");
    EXPECT_TRUE(qvtest::ui::IsChecked(FindById(h, IDC_COLLATE)));
    EXPECT_FALSE(qvtest::ui::IsChecked(FindById(h, IDC_PORTRAIT)));
    EXPECT_TRUE(qvtest::ui::IsChecked(FindById(h, IDC_LANDSCAPE)));
    EXPECT_EQ(qvtest::ui::SelectedIndex(FindById(h, IDC_PAPER)), 1);
    Shot(h, "appkit_order_modal.png");

    // A count that is no number: refused, the dialog stays, the field has the focus.
    SetText(FindById(h, IDC_COPIES), u"x7");
    Click(FindById(h, IDOK));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"Please enter an integer.");
    EXPECT_TRUE(IsWindow(h));
    EXPECT_EQ(GetFocus(), FindById(h, IDC_COPIES));
    // Out of range and too long are refused in turn.
    SetText(FindById(h, IDC_COPIES), u"700");
    Click(FindById(h, IDOK));
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].text, u"Enter an integer between 1 and 99.");
    SetText(FindById(h, IDC_COPIES), u"7");
    SetText(FindById(h, IDC_NAME), u"Bartholomew");
    // The count is good again, so this refusal is the name's: 11 letters against a limit of 8.
    Click(FindById(h, IDOK));
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[2].text, u"Enter no more than 8 characters.");

    SetText(FindById(h, IDC_NAME), u"Bart");
    Click(FindById(h, IDC_COLLATE));
    Click(FindById(h, IDC_PORTRAIT));
    qvtest::ui::PickItem(FindById(h, IDC_PAPER), 2);
    Click(FindById(h, IDOK));
    checked = true;
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(checked);
  EXPECT_EQ(dlg.m_hWnd, nullptr) << "the window goes with the loop";
  EXPECT_EQ(dlg.m_name, u"Bart");
  EXPECT_EQ(dlg.m_copies, 7);
  EXPECT_EQ(dlg.m_collate, 0);
  EXPECT_EQ(dlg.m_orientation, 0);
  EXPECT_EQ(dlg.m_paper, 2);
  // Still three, so the last OK was accepted without a message.
  EXPECT_EQ(boxes.Shown().size(), 3u);
}

TEST_F(DialogTest, TemplatesInMemoryAreChosenByLanguageWithEnglishForTheRest) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  // The first two languages have a template of their own; the third has none and gets the English
  // one.
  struct Case {
    LANGID language;
    const char16_t* caption;
  } cases[] = {{kJapanese, u"Order (Japanese)"},
               {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), u"Order"},
               {LANGID(2052), u"Order"}};
  for (const auto& c : cases) {
    LPCDLGTEMPLATE tmpl = CDialog::FindTemplate(self, MAKEINTRESOURCEW(IDD_ORDER), c.language);
    ASSERT_NE(tmpl, nullptr);
    COrderDlg dlg;
    // The template found here is used instead of the one the constructor named.
    ASSERT_TRUE(dlg.InitModalIndirect(tmpl));
    std::u16string caption;
    Later([&] {
      caption = TextOf(dlg.m_hWnd);
      // Cancelling closes the dialog without moving the controls back into the members, so
      // m_copies keeps its 2.
      qvtest::ui::Key(VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "Escape cancels";
    EXPECT_EQ(caption, c.caption) << c.language;
    EXPECT_EQ(dlg.m_copies, 2) << "a cancelled dialog leaves the members alone";
  }
  EXPECT_EQ(CDialog::FindTemplate(self, MAKEINTRESOURCEW(999), kJapanese), nullptr);
  COrderDlg none;
  none.InitModalIndirect(nullptr);
  CDialog missing(999);
  EXPECT_EQ(missing.DoModal(), -1) << "no template, no dialog";
}

// A modeless dialog of owner-drawn and reflected controls that deletes
// itself with its window.
class CColourLabel : public CStatic {
 public:
  // The parent receives the colour message, and reflection hands it back to the label's own
  // object. The text colour is left in the device context and the brush is returned for the
  // background. A stock brush belongs to the system and must not be deleted.
  afx_msg HBRUSH CtlColor(CDC* dc, UINT) {
    dc->SetTextColor(RGB(200, 0, 0));
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CColourLabel, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CSwatchButton : public CButton {
 public:
  // Counts the draws in the pressed state, so the test can tell that the button really was drawn
  // held down.
  int pressedDraws = 0;
  // The system draws nothing for an owner-drawn button, so background and text are both painted
  // here on each call. The wrapper from FromHandle is temporary and does not own the device
  // context.
  void DrawItem(LPDRAWITEMSTRUCT d) override {
    if (d->itemState & ODS_SELECTED) ++pressedDraws;
    CDC* dc = CDC::FromHandle(d->hDC);
    dc->FillSolidRect(&d->rcItem, (d->itemState & ODS_SELECTED) ? RGB(0, 0, 160) : RGB(0, 120, 215));
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkMode(TRANSPARENT);
    CString text;
    GetWindowText(text);
    dc->DrawText(text, &d->rcItem, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
};

class CStripeList : public CListBox {
 public:
  void MeasureItem(LPMEASUREITEMSTRUCT m) override { m->itemHeight = 18; }
  void DrawItem(LPDRAWITEMSTRUCT d) override {
    // A list box sends the index -1 when it has the focus but no items, and there is no text to
    // fetch.
    if (d->itemID == static_cast<UINT>(-1)) return;
    CDC* dc = CDC::FromHandle(d->hDC);
    const bool selected = (d->itemState & ODS_SELECTED) != 0;
    // Selection goes before the stripes; otherwise rows 1 and 3 are grey and rows 0 and 2 white.
    dc->FillSolidRect(&d->rcItem, selected ? RGB(255, 200, 0) : (d->itemID % 2 ? RGB(230, 230, 230) : RGB(255, 255, 255)));
    CString text;
    GetText(static_cast<int>(d->itemID), text);
    dc->SetBkMode(TRANSPARENT);
    // The indent is applied to a copy, so the rectangle in the system's structure stays as it was.
    CRect r(d->rcItem);
    r.left += 4;
    dc->DrawText(text, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
};

// Points at a flag in the running test. The dialog deletes itself, so it cannot be asked
// afterwards whether it has gone.
bool* g_partsGone = nullptr;

class CPartsDlg : public CDialog {
 public:
  CPartsDlg() : CDialog(IDD_PARTS) {}
  CSwatchButton m_button;
  CStripeList m_list;
  CColourLabel m_label;
  int plainClicks = 0;
  int selections = 0;

  void DoDataExchange(CDataExchange* pDX) override {
    // DDX_Control attaches the member to the control's window, after which DrawItem and CtlColor
    // of these classes are reached.
    DDX_Control(pDX, IDC_OWNER_BUTTON, m_button);
    DDX_Control(pDX, IDC_OWNER_LIST, m_list);
    DDX_Control(pDX, IDC_LABEL, m_label);
  }
  BOOL OnInitDialog() override {
    // The base class comes first here, unlike in COrderDlg: its exchange binds m_list, and the
    // calls below need the bound window.
    CDialog::OnInitDialog();
    // A fixed-height list measured itself while the template made it, before
    // it was bound: its height is set here.
    m_list.SetItemHeight(0, 18);
    for (const char16_t* s : {u"Toner", u"Drum", u"Fuser", u"Tray"}) m_list.AddString(s);
    return TRUE;
  }
  afx_msg void OnPlain() { ++plainClicks; }
  afx_msg void OnSelect() { ++selections; }
  // EndDialog, which the base class uses, ends a modal loop. A modeless dialog has none and must
  // destroy its window.
  void OnCancel() override { DestroyWindow(); }
  // The last call the object gets, once its window is gone. The dialog must therefore come from
  // new, and nothing may touch a member after the delete.
  void PostNcDestroy() override {
    if (g_partsGone) *g_partsGone = true;
    delete this;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CPartsDlg, CDialog)
  ON_BN_CLICKED(IDC_PLAIN, OnPlain)
  ON_LBN_SELCHANGE(IDC_OWNER_LIST, OnSelect)
END_MESSAGE_MAP()

// What OnInitDialog does with the place decides where a dialog opens: left
// where the template put it (resized or not) it is centred on its owner;
// moved, it stays where it was moved to.
class CPlacedDlg : public CDialog {
 public:
  // `how` selects the case: 0 leaves the window alone, 1 only resizes it, 2 only moves it.
  CPlacedDlg(CWnd* owner, int how) : CDialog(IDD_ORDER, owner), how_(how) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // SWP_NOMOVE makes the zero position meaningless, so only the size changes.
    if (how_ == 1) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    if (how_ == 2) ::SetWindowPos(m_hWnd, nullptr, 5, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return TRUE;
  }
  int how_;
};

TEST_F(DialogTest, ADialogOpensCentredOnItsOwnerUnlessMovedOnPurpose) {
  HWND owner = qvtest::MakeWindow(u"QvAppkitOwner", u"owner");
  SetWindowPos(owner, nullptr, 200, 150, 500, 400, SWP_NOZORDER);
  ShowWindow(owner, SW_SHOWNORMAL);
  CWnd* ownerWnd = CWnd::FromHandle(owner);
  for (int how : {0, 1, 2}) {
    SCOPED_TRACE(how);
    CPlacedDlg dlg(ownerWnd, how);
    ASSERT_TRUE(dlg.Create(IDD_ORDER, ownerWnd));
    RECT r;
    ::GetWindowRect(dlg.m_hWnd, &r);
    if (how == 2) {
      EXPECT_EQ(r.left, 5);
      EXPECT_EQ(r.top, 7);
    } else {
      // The owner starts at 200, 150 and measures 500 by 400, so its centre is 200 + 250 = 450 and
      // 150 + 200 = 350. One pixel is allowed for halving odd sizes.
      EXPECT_NEAR((r.left + r.right) / 2, 450, 1);
      EXPECT_NEAR((r.top + r.bottom) / 2, 350, 1);
    }
    // Destroyed in each round, while the dialog object is still in scope and before its owner
    // goes.
    dlg.DestroyWindow();
  }
  DestroyWindow(owner);
}

TEST_F(DialogTest, AModelessDialogOfOwnerDrawnControlsLivesUntilItIsClosed) {
  bool gone = false;
  g_partsGone = &gone;
  // On the heap, because PostNcDestroy deletes the object.
  auto* dlg = new CPartsDlg;
  ASSERT_TRUE(dlg->Create(IDD_PARTS));
  HWND h = dlg->m_hWnd;
  dlg->ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  // FromHandlePermanent finds only objects attached to a window and makes no temporary wrapper, so
  // a match proves the binding.
  EXPECT_EQ(CWnd::FromHandlePermanent(FindById(h, IDC_OWNER_LIST)), &dlg->m_list) << "bound by DDX_Control";
  Click(FindById(h, IDC_PLAIN));
  EXPECT_EQ(dlg->plainClicks, 1);
  EXPECT_TRUE(qvtest::ui::PickItem(FindById(h, IDC_OWNER_LIST), 2));
  EXPECT_EQ(dlg->selections, 1);
  EXPECT_EQ(dlg->m_list.GetCurSel(), 2);
  // The label asks its own object for its colours.
  HDC dc = GetDC(h);
  // This is the message a static control sends its parent before it paints. Sent to the dialog, it
  // must come back through the label's CtlColor, which shows in both the brush and the text
  // colour.
  EXPECT_EQ(reinterpret_cast<HBRUSH>(SendMessageW(h, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(dlg->m_label.m_hWnd))),
            GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetTextColor(dc), RGB(200, 0, 0));
  ReleaseDC(h, dc);
  // The owner-drawn button is drawn pressed while the mouse holds it.
  HWND button = FindById(h, IDC_OWNER_BUTTON);
  // A press without a release keeps the button down while the queue is pumped, so it is painted in
  // the selected state. The release follows after the picture.
  PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  qvtest::ui::Pump();
  Shot(h, "appkit_parts_modeless.png");
  PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  qvtest::ui::Pump();
  // How often a window repaints is not fixed, so one pressed draw is enough.
  EXPECT_GE(dlg->m_button.pressedDraws, 1);
  EXPECT_FALSE(gone);
  // Cancel leads through OnCancel and DestroyWindow to the delete in PostNcDestroy. From here on
  // `dlg` points at nothing, and only `h` and `gone` may be used.
  Click(FindById(h, IDCANCEL));
  EXPECT_TRUE(gone) << "the dialog deleted itself with its window";
  EXPECT_FALSE(IsWindow(h));
  // The flag is a local of this test, so the global must not keep its address.
  g_partsGone = nullptr;
}

class CTitlePage : public CPropertyPage {
 public:
  CTitlePage() : CPropertyPage(IDD_PAGE_ONE) {}
  CString m_title = u"Report";
  int applied = 0;
  void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_PAGE_EDIT, m_title); }
  // TRUE accepts the page's values and lets the sheet close; the count shows how often the sheet
  // asked.
  BOOL OnApply() override {
    ++applied;
    return TRUE;
  }
};

class CCopiesPage : public CPropertyPage {
 public:
  CCopiesPage() : CPropertyPage(IDD_PAGE_TWO) {}
  int m_copies = 1;
  int applied = 0;
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, IDC_PAGE_EDIT, m_copies);
    DDV_MinMaxInt(pDX, m_copies, 1, 9);
  }
  BOOL OnApply() override {
    ++applied;
    return TRUE;
  }
};

TEST_F(DialogTest, APropertySheetsPagesExchangeTheirValuesAndKeepABadOne) {
  // The sheet works with these very page objects, as GetActivePage shows, so they are declared
  // before it and outlive it.
  CTitlePage one;
  CCopiesPage two;
  CPropertySheet sheet(u"Settings");
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  qvplat::ScriptedMessageBoxes boxes;
  bool ran = false;
  Later([&] {
    HWND h = sheet.m_hWnd;
    ASSERT_NE(h, nullptr) << "the sheet's window is bound to its object";
    EXPECT_EQ(TextOf(h), u"Settings");
    EXPECT_EQ(sheet.GetActivePage(), &one);
    // Both pages use the same control id, so the search starts at the page's window and not at the
    // sheet's.
    EXPECT_EQ(TextOf(FindById(one.m_hWnd, IDC_PAGE_EDIT)), u"Report");
    SetText(FindById(one.m_hWnd, IDC_PAGE_EDIT), u"Summary");
    HWND tab = qvtest::ui::FindByClass(h, u"SysTabControl32");
    // A property sheet makes a page's window when the page is first shown, so the second page's
    // edit can be used only after this.
    ASSERT_TRUE(qvtest::ui::PickTab(tab, 1));
    EXPECT_EQ(sheet.GetActivePage(), &two);
    EXPECT_EQ(one.m_title, u"Summary") << "leaving a page takes its values";
    SetText(FindById(two.m_hWnd, IDC_PAGE_EDIT), u"12");
    Shot(h, "appkit_property_sheet.png");
    // 12 is outside 1 to 9. The refusal comes before any OnApply: OK is clicked twice in all, yet
    // each page counts one apply at the end.
    Click(FindById(h, IDOK));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"Enter an integer between 1 and 9.");
    EXPECT_TRUE(IsWindow(h)) << "the sheet stays on the refused page";
    SetText(FindById(two.m_hWnd, IDC_PAGE_EDIT), u"3");
    Click(FindById(h, IDOK));
    ran = true;
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(ran);
  EXPECT_EQ(sheet.m_hWnd, nullptr);
  EXPECT_EQ(two.m_copies, 3);
  EXPECT_EQ(one.m_title, u"Summary");
  EXPECT_EQ(one.applied, 1);
  EXPECT_EQ(two.applied, 1);
}

}  // namespace
