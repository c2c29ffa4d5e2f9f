// The dialog manager over the templates of qvdlgfix.dll: dialog units for a
// table of fonts, keyboard and mouse input with the notifications in
// Windows' order, modal loops, message boxes and damaged templates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dialog_fixture/dlgfix_ids.h"
#include "fresh_machine.h"
#include "user/internal/dialog.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/shlwapi.h"
#include "windows.h"

namespace ui = qvtest::ui;

namespace {

class DialogTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    module_ = LoadLibraryW(u"qvdlgfix.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    FreshMachine::TearDown();
  }
  HMODULE module_ = nullptr;
};

// Where a control stands in its dialog's client area.
RECT InDialog(HWND dlg, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

INT_PTR CALLBACK Quiet(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

TEST_F(DialogTest, ControlsStandWhereTheirDialogUnitsPutThemForEachFont) {
  const struct {
    int id, points;
    const char16_t* face;
  } fonts[] = {{200, 8, u"MS Shell Dlg"}, {201, 9, u"Tahoma"}, {202, 10, u"Arial"},
               {203, 12, u"Times New Roman"}, {204, 8, u"Courier New"}, {205, 9, u"MS UI Gothic"}};
  for (const auto& f : fonts) {
    SCOPED_TRACE(qvplat::ToUtf8(f.face));
    HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(f.id), nullptr, Quiet, 0);
    ASSERT_NE(dlg, nullptr) << GetLastError();
    // Windows' rule: the font at the template's point size on a 96-dpi screen;
    // x units are a quarter of the average width of the 52 Latin letters
    // (rounded), y units an eighth of the character height.
    HFONT font = CreateFontW(-MulDiv(f.points, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, f.face);
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(hdc, font);
    SIZE letters;
    GetTextExtentPoint32W(hdc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    TEXTMETRICW tm;
    GetTextMetricsW(hdc, &tm);
    SelectObject(hdc, old);
    DeleteDC(hdc);
    DeleteObject(font);
    const int bx = (letters.cx / 26 + 1) / 2, by = tm.tmHeight;
    auto x = [&](int v) { return MulDiv(v, bx, 4); };
    auto y = [&](int v) { return MulDiv(v, by, 8); };
    RECT client;
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, x(160));
    EXPECT_EQ(client.bottom, y(80));
    const struct {
      int id, l, t, w, h;
    } controls[] = {{10, 7, 9, 40, 8}, {11, 50, 7, 100, 14}, {12, 103, 59, 50, 14}};
    for (const auto& c : controls) {
      RECT r = InDialog(dlg, GetDlgItem(dlg, c.id));
      EXPECT_EQ(r.left, x(c.l)) << c.id;
      EXPECT_EQ(r.top, y(c.t)) << c.id;
      EXPECT_EQ(r.right, x(c.l) + x(c.w)) << c.id;
      EXPECT_EQ(r.bottom, y(c.t) + y(c.h)) << c.id;
    }
    RECT units{7, 9, 47, 17};
    ASSERT_TRUE(MapDialogRect(dlg, &units));
    EXPECT_EQ(units.left, x(7));
    EXPECT_EQ(units.bottom, y(17));
    // The font reaches the controls too.
    EXPECT_EQ(SendMessageW(GetDlgItem(dlg, 11), WM_GETFONT, 0, 0), SendMessageW(dlg, WM_GETFONT, 0, 0));
    DestroyWindow(dlg);
  }
  // The usual dialog font gives the usual base units.
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(200), nullptr, Quiet, 0);
  RECT four{0, 0, 4, 8};
  MapDialogRect(dlg, &four);
  EXPECT_GE(four.right, 5);
  EXPECT_LE(four.right, 7);
  EXPECT_GE(four.bottom, 12);
  EXPECT_LE(four.bottom, 14);
  DestroyWindow(dlg);
}

// "MS Shell Dlg" at 8 points has Windows' base units, 6 x 13 at 96 dpi, so a
// template's dialog units give the sizes it was laid out for.
TEST_F(DialogTest, ShellDialogFontHasWindowsBaseUnits) {
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(200), nullptr, Quiet, 0);
  ASSERT_NE(dlg, nullptr);
  RECT four{0, 0, 4, 8};
  ASSERT_TRUE(MapDialogRect(dlg, &four));
  EXPECT_EQ(four.right, 6);
  EXPECT_EQ(four.bottom, 13);
  RECT client;
  GetClientRect(dlg, &client);
  EXPECT_EQ(client.bottom, 130) << "80 units high";
  DestroyWindow(dlg);
}

std::vector<std::string>* g_events = nullptr;

std::string Code(int id, int code) {
  const char* names[][12] = {};
  (void)names;
  switch (id) {
    case IDC_NAME:
      switch (code) {
        case EN_SETFOCUS: return "name:EN_SETFOCUS";
        case EN_KILLFOCUS: return "name:EN_KILLFOCUS";
        case EN_CHANGE: return "name:EN_CHANGE";
        case EN_UPDATE: return "name:EN_UPDATE";
        default: break;
      }
      break;
    case IDC_PAPER:
      switch (code) {
        case CBN_SETFOCUS: return "paper:CBN_SETFOCUS";
        case CBN_KILLFOCUS: return "paper:CBN_KILLFOCUS";
        case CBN_SELCHANGE: return "paper:CBN_SELCHANGE";
        case CBN_DROPDOWN: return "paper:CBN_DROPDOWN";
        case CBN_CLOSEUP: return "paper:CBN_CLOSEUP";
        case CBN_SELENDOK: return "paper:CBN_SELENDOK";
        case CBN_SELENDCANCEL: return "paper:CBN_SELENDCANCEL";
        default: break;
      }
      break;
    default: break;
  }
  const char* control = id == IDC_COLLATE ? "collate" : id == IDC_PORTRAIT ? "portrait" : id == IDC_LANDSCAPE ? "landscape"
                        : id == IDOK ? "ok" : id == IDCANCEL ? "cancel" : "other";
  return std::string(control) + (code == BN_CLICKED ? ":BN_CLICKED" : ":" + std::to_string(code));
}

INT_PTR CALLBACK Recording(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      for (const char16_t* p : {u"A4", u"Letter", u"Legal"}) SendDlgItemMessageW(dlg, IDC_PAPER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
      CheckRadioButton(dlg, IDC_PORTRAIT, IDC_LANDSCAPE, IDC_PORTRAIT);
      if (g_events) g_events->push_back("INITDIALOG");
      return TRUE;
    case WM_COMMAND:
      if (g_events) g_events->push_back(Code(LOWORD(wp), HIWORD(wp)));
      return TRUE;
    case WM_HELP:
      if (g_events) g_events->push_back("HELP");
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogTest, ScriptedInputGivesTheNotificationsInWindowsOrder) {
  std::vector<std::string> events;
  g_events = &events;
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_ORDER), nullptr, Recording, 0);
  ASSERT_NE(dlg, nullptr) << GetLastError();
  ShowWindow(dlg, SW_SHOW);
  ui::Pump();
  HWND name = GetDlgItem(dlg, IDC_NAME), collate = GetDlgItem(dlg, IDC_COLLATE), paper = GetDlgItem(dlg, IDC_PAPER);
  HWND portrait = GetDlgItem(dlg, IDC_PORTRAIT), landscape = GetDlgItem(dlg, IDC_LANDSCAPE);
  EXPECT_EQ(GetFocus(), name) << "WM_INITDIALOG answered TRUE: the first tab stop has the focus";

  ui::Type(u"Ann");
  EXPECT_EQ(ui::TextOf(name), u"Ann");
  ui::Key(VK_TAB);
  EXPECT_EQ(GetFocus(), collate);
  ui::Key(VK_SPACE);
  EXPECT_TRUE(ui::IsChecked(collate));
  ui::Key(VK_TAB);
  EXPECT_EQ(GetFocus(), portrait) << "the tab stop of the radio group";
  ui::Key(VK_DOWN);
  EXPECT_EQ(GetFocus(), landscape);
  EXPECT_TRUE(ui::IsChecked(landscape));
  EXPECT_FALSE(ui::IsChecked(portrait));
  ui::Key(VK_TAB);
  EXPECT_EQ(GetFocus(), paper) << "the label in between is no tab stop";
  ui::Key(VK_DOWN);
  EXPECT_EQ(ui::SelectedIndex(paper), 0);
  ASSERT_TRUE(ui::PickItem(paper, u"Legal"));
  EXPECT_EQ(ui::SelectedIndex(paper), 2);
  EXPECT_EQ(ui::TextOf(paper), u"Legal");
  ui::Key(VK_TAB, {VK_SHIFT});
  EXPECT_EQ(GetFocus(), landscape) << "back to the checked radio button";
  ui::Key(VK_TAB, {VK_SHIFT});
  EXPECT_EQ(GetFocus(), collate) << "the group is one stop";
  ui::Key(VK_TAB);
  EXPECT_EQ(GetFocus(), landscape) << "into the group: the checked button, not the group's first";
  ui::Key('N', {VK_MENU});
  EXPECT_EQ(GetFocus(), name) << "the label's mnemonic gives the focus to the control after it";
  ui::Key(VK_F1);
  ui::Key(VK_RETURN);
  ui::Key(VK_ESCAPE);
  ui::Click(collate);
  EXPECT_FALSE(ui::IsChecked(collate));

  const std::vector<std::string> expected{
      "INITDIALOG", "name:EN_SETFOCUS",
      "name:EN_UPDATE", "name:EN_CHANGE", "name:EN_UPDATE", "name:EN_CHANGE", "name:EN_UPDATE", "name:EN_CHANGE",
      "name:EN_KILLFOCUS", "collate:BN_CLICKED",
      "landscape:BN_CLICKED",
      "paper:CBN_SETFOCUS", "paper:CBN_SELCHANGE",
      "paper:CBN_DROPDOWN", "paper:CBN_SELENDOK", "paper:CBN_CLOSEUP", "paper:CBN_SELCHANGE",
      "paper:CBN_KILLFOCUS",
      "name:EN_SETFOCUS", "HELP", "ok:BN_CLICKED", "cancel:BN_CLICKED",
      "name:EN_KILLFOCUS", "collate:BN_CLICKED"};
  EXPECT_EQ(events, expected);
  g_events = nullptr;
  DestroyWindow(dlg);
}

INT_PTR CALLBACK Answering(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_APP) {
    SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1234);  // the answer, with TRUE for "handled"
    return TRUE;
  }
  if (msg == WM_CTLCOLORDLG) return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));  // answered directly
  return FALSE;
}

TEST_F(DialogTest, DialogProceduresAnswerThroughDwlpMsgResult) {
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), nullptr, Answering, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(SendMessageW(dlg, WM_APP, 0, 0), 1234);
  EXPECT_EQ(SendMessageW(dlg, WM_CTLCOLORDLG, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(SendMessageW(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID)) << "not handled: the dialog manager answers";
  EXPECT_EQ(GetWindowLongPtrW(dlg, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(Answering));
  DestroyWindow(dlg);
}

struct ModalResult {
  UINT copies = 0;
  BOOL translated = FALSE;
};

INT_PTR CALLBACK Copies(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      // The user types "4x" and presses Enter while the dialog runs modally.
      HWND edit = GetDlgItem(dlg, IDC_COPIES);
      for (WPARAM key : {WPARAM('4'), WPARAM('X'), WPARAM(VK_RETURN)}) {
        PostMessageW(edit, WM_KEYDOWN, key, 1);
        PostMessageW(edit, WM_KEYUP, key, 0xC0000001);
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        auto* r = reinterpret_cast<ModalResult*>(GetWindowLongPtrW(dlg, DWLP_USER));
        r->copies = GetDlgItemInt(dlg, IDC_COPIES, &r->translated, FALSE);
        EndDialog(dlg, 77);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogTest, AModalDialogRunsItsOwnLoopUntilEndDialog) {
  HWND owner = CreateWindowExW(0, u"#32770", u"Owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  ModalResult r;
  // The classic DLGTEMPLATE form, with a number-only edit.
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), owner, Copies, reinterpret_cast<LPARAM>(&r)), 77);
  EXPECT_TRUE(r.translated);
  EXPECT_EQ(r.copies, 4u) << "ES_NUMBER refuses the letter";
  EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
  EXPECT_EQ(FindWindowW(nullptr, u"Classic"), nullptr) << "the dialog is gone";
  DestroyWindow(owner);
}

VOID CALLBACK AnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND box = FindWindowW(u"#32770", u"Delete Form");
  if (!box) return;
  // What the box shows: the text, and the buttons with "No" the default.
  HWND no = ui::FindByText(box, u"No"), yes = ui::FindByText(box, u"Yes");
  EXPECT_NE(ui::FindByText(box, u"Delete the form \"Custom 1\"?"), nullptr);
  ASSERT_TRUE(no && yes);
  EXPECT_EQ(GetFocus(), no);
  // Yes and No only: the box cannot be closed, and its close box says so.
  EXPECT_EQ(GetMenuState(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND) & MFS_GRAYED,
            static_cast<UINT>(MFS_GRAYED));
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  if (out) qvplat::WriteWindowPng(box, std::string(out) + "/messagebox.png");
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
}

// Ticks "do not show again" and answers Yes.
VOID CALLBACK TickAndAnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND box = FindWindowW(u"#32770", u"Forms");
  if (!box) return;
  HWND check = ui::FindByText(box, u"In the future, do not show me this dialog box");
  HWND yes = ui::FindByText(box, u"Yes");
  ASSERT_TRUE(check && yes);
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  if (out) qvplat::WriteWindowPng(box, std::string(out) + "/messagebox_check.png");
  ui::Click(check);
  ui::Click(yes);
}

TEST_F(DialogTest, MessageBoxIsARealDialogUnlessAScriptAnswers) {
  SetTimer(nullptr, 0, 10, AnswerBox);
  EXPECT_EQ(MessageBoxW(nullptr, u"Delete the form \"Custom 1\"?", u"Delete Form", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2),
            IDNO);
  {
    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"Replace?", u"Forms", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(boxes.Shown().at(0).text, u"Replace?");
  }
  SetLastError(0);
  EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(0x7777), u"x", u"y", MB_OK), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// The box with a check box: ticking it and answering stops the box for its
// value name. A worker thread that never used the window system has no
// desktop to show a box on.
TEST_F(DialogTest, CheckBoxOfTheRealBoxIsRemembered) {
  SetTimer(nullptr, 0, 10, TickAndAnswerBox);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"Go on?", u"Forms", MB_YESNO, 77, u"DialogTest"), IDYES);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"Go on?", u"Forms", MB_YESNO, 77, u"DialogTest"), 77);
  int answer = -5;
  DWORD error = 0;
  std::thread([&] {
    answer = MessageBoxW(nullptr, u"unseen", u"c", MB_OK);
    error = GetLastError();
  }).join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION));
}

// The box's buttons carry the system's words in the machine's UI language,
// or in the language MessageBoxExW names; English where the system has none.
struct BoxWords {
  std::u16string yes, no, cancel;
  std::string png;
};
BoxWords* g_words = nullptr;

VOID CALLBACK ReadBoxWords(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND box = FindWindowW(u"#32770", u"Forms");
  if (!box) return;
  g_words->yes = ui::TextOf(GetDlgItem(box, IDYES));
  g_words->no = ui::TextOf(GetDlgItem(box, IDNO));
  g_words->cancel = ui::TextOf(GetDlgItem(box, IDCANCEL));
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  if (out) qvplat::WriteWindowPng(box, std::string(out) + "/messagebox_" + g_words->png + ".png");
  ui::Key(VK_ESCAPE);
}

TEST_F(DialogTest, TheRealBoxSpeaksTheMachinesLanguage) {
  struct Case {
    const char* machine;
    WORD language;  // MessageBoxExW's
    const char16_t *yes, *no, *cancel;
    const char* png;
  } cases[] = {
      {"1031", 0, u"&Ja", u"&Nein", u"Abbrechen", "de"},
      {"1033", 0x0407, u"&Ja", u"&Nein", u"Abbrechen", "de_asked"},  // the caller's language wins
      {"1036", 0, u"&Oui", u"&Non", u"Annuler", "fr"},
      {"1041", 0, u"はい(&Y)", u"いいえ(&N)", u"キャンセル", "ja"},
      {"2052", 0, u"是(&Y)", u"否(&N)", u"取消", "zh_cn"},
      {"1031", 0x040E, u"&Yes", u"&No", u"Cancel", "hu"},  // a language without words: English
  };
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("locale", c.machine);
    BoxWords words;
    words.png = c.png;
    g_words = &words;
    SetTimer(nullptr, 0, 10, ReadBoxWords);
    EXPECT_EQ(MessageBoxExW(nullptr, u"Replace the form?", u"Forms", MB_YESNOCANCEL, c.language), IDCANCEL) << c.png;
    EXPECT_EQ(words.yes, c.yes) << c.png;
    EXPECT_EQ(words.no, c.no) << c.png;
    EXPECT_EQ(words.cancel, c.cancel) << c.png;
  }
  g_words = nullptr;
}

// A box over a dialog as a person meets it: centred on the dialog, its
// long text whole inside it; once it closes the dialog below has the keys
// back where they were, and a later Escape is the dialog's own.
struct OverDialog {
  RECT box{};
  bool textWhole = false;
  std::vector<int> commands;  // of the dialog below
};
OverDialog* g_over = nullptr;
constexpr char16_t kLongText[] =
    u"The settings could not be sent to the printer at the address typed in the field above: check that it is on, "
    u"that its cable is in and that the address is right, then try again. \\\\server\\share\\AVeryLongFolderName"
    u"WithoutAnySpaceInItAtAll\\printer-settings-backup.dat";

VOID CALLBACK LookAtLongBox(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND box = FindWindowW(u"#32770", u"Settings");
  if (!box) return;
  GetWindowRect(box, &g_over->box);
  HWND label = ui::FindByText(box, kLongText);
  if (label) {
    // Drawn as the label draws it, in its own font and width: all of it fits.
    RECT client, need;
    GetClientRect(label, &client);
    need = {0, 0, client.right, 0};
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    DrawTextW(dc, kLongText, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    g_over->textWhole = need.right <= client.right && need.bottom <= client.bottom;
  }
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  if (out) qvplat::WriteWindowPng(box, std::string(out) + "/messagebox_long.png");
  ui::Key(VK_RETURN);
}

INT_PTR CALLBACK RecordCommands(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && g_over && HIWORD(wp) == BN_CLICKED) g_over->commands.push_back(LOWORD(wp));
  return msg == WM_INITDIALOG;
}

TEST_F(DialogTest, ABoxOpensOverItsOwnerWholeAndGivesTheKeysBack) {
  OverDialog over;
  g_over = &over;
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), nullptr, RecordCommands, 0);
  ASSERT_NE(dlg, nullptr);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SetWindowPos(dlg, nullptr, work.left + 300, work.top + 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(dlg, SW_SHOWNORMAL);
  HWND edit = GetDlgItem(dlg, IDC_COPIES);
  SetFocus(edit);
  ui::Pump();
  SetTimer(nullptr, 0, 10, LookAtLongBox);
  EXPECT_EQ(MessageBoxW(dlg, kLongText, u"Settings", MB_OK | MB_ICONEXCLAMATION), IDOK);
  RECT owner;
  GetWindowRect(dlg, &owner);
  EXPECT_NEAR((over.box.left + over.box.right) / 2, (owner.left + owner.right) / 2, 1);
  EXPECT_NEAR((over.box.top + over.box.bottom) / 2, (owner.top + owner.bottom) / 2, 1);
  EXPECT_TRUE(over.textWhole) << "the text is cut";
  EXPECT_EQ(GetFocus(), edit) << "the dialog below takes the keys again";
  ui::Type(u"3");
  EXPECT_EQ(ui::TextOf(edit), u"3");
  ui::Key(VK_ESCAPE);
  EXPECT_EQ(over.commands, std::vector<int>{IDCANCEL});
  // Ownerless, the box opens in the middle of the work area.
  over = {};
  SetTimer(nullptr, 0, 10, LookAtLongBox);
  EXPECT_EQ(MessageBoxW(nullptr, kLongText, u"Settings", MB_OK), IDOK);
  EXPECT_NEAR((over.box.left + over.box.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((over.box.top + over.box.bottom) / 2, (work.top + work.bottom) / 2, 1);
  g_over = nullptr;
  DestroyWindow(dlg);
}

// A modal progress dialog of a window that another modal dialog of the same
// window opens over and closes again (the tool box's panel password during
// its exchange): the progress dialog goes on showing its text and bar.
struct Progress {
  HWND frame = nullptr, dialog = nullptr;
  std::vector<uint32_t> afterBox, fresh;
  int width = 0, height = 0;
  bool boxShown = false;
  HWND pointed = nullptr;
};
Progress* g_progress = nullptr;

std::vector<uint32_t> Surface(HWND hwnd, int* width, int* height) {
  RECT r;
  GetWindowRect(hwnd, &r);
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof bi.bmiHeader, *width, -*height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC screen = GetWindowDC(hwnd);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, *width, *height, screen, 0, 0, SRCCOPY);
  std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + *width * *height);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(hwnd, screen);
  return pixels;
}

INT_PTR CALLBACK AskedOver(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    g_progress->boxShown = true;
    PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    return TRUE;
  }
  if (msg == WM_COMMAND) EndDialog(dlg, IDOK);
  return FALSE;
}

INT_PTR CALLBACK ProgressProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  Progress& p = *g_progress;
  switch (msg) {
    case WM_INITDIALOG:
      p.dialog = dlg;
      SetDlgItemTextW(dlg, IDC_PROGRESS_LINE, u"Communication to printer.");
      SendDlgItemMessageW(dlg, IDC_PROGRESS_METER, PBM_SETPOS, 40, 0);
      PostMessageW(dlg, WM_APP, 0, 0);
      return TRUE;
    case WM_APP:
      // The exchange asks the frame's page: a dialog of the frame over us.
      DialogBoxParamW(GetModuleHandleW(u"qvdlgfix.dll"), MAKEINTRESOURCEW(IDD_CLASSIC), p.frame, AskedOver, 0);
      SendDlgItemMessageW(dlg, IDC_PROGRESS_METER, PBM_SETPOS, 70, 0);
      PostMessageW(dlg, WM_APP + 1, 0, 0);
      return TRUE;
    case WM_APP + 1: {
      ui::Pump();
      // Still on top of its owner: the pointer over it finds it.
      RECT r;
      GetWindowRect(GetDlgItem(dlg, IDC_PROGRESS_LINE), &r);
      p.pointed = WindowFromPoint({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      p.afterBox = Surface(dlg, &p.width, &p.height);
      RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
      p.fresh = Surface(dlg, &p.width, &p.height);
      EndDialog(dlg, IDOK);
      return TRUE;
    }
    default:
      return FALSE;
  }
  (void)wp;
}

TEST_F(DialogTest, AProgressDialogKeepsItsTextWhenADialogClosesOverIt) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  Progress progress;
  g_progress = &progress;
  progress.frame = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_ORDER), nullptr, Quiet, 0);
  ASSERT_NE(progress.frame, nullptr);
  ShowWindow(progress.frame, SW_SHOWNORMAL);
  ui::Pump();
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_PROGRESS_LIKE), progress.frame, ProgressProc, 0), IDOK);
  EXPECT_TRUE(progress.boxShown);
  ASSERT_FALSE(progress.fresh.empty());
  EXPECT_EQ(progress.afterBox, progress.fresh) << "the progress dialog does not show what it paints";
  EXPECT_TRUE(progress.pointed == progress.dialog || IsChild(progress.dialog, progress.pointed))
      << "the frame came over its own progress dialog";
  g_progress = nullptr;
  DestroyWindow(progress.frame);
}

// A window another window takes the activation from shows its caption
// inactive at once, as it draws it afresh: it is not left looking active.
TEST_F(DialogTest, AWindowThatLosesTheActivationShowsItsCaptionInactive) {
  HWND first = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_ORDER), nullptr, Quiet, 0);
  HWND second = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), nullptr, Quiet, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ShowWindow(first, SW_SHOWNORMAL);
  ui::Pump();
  ASSERT_EQ(GetActiveWindow(), first);
  SetWindowPos(second, nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(second, SW_SHOWNORMAL);
  ui::Pump();
  ASSERT_EQ(GetActiveWindow(), second);
  EXPECT_EQ(ui::PixelsUnlikeRedrawn(first), 0) << "the caption still shows the first window active";
  SetActiveWindow(first);
  ui::Pump();
  EXPECT_EQ(ui::PixelsUnlikeRedrawn(second), 0) << "and the second's, once the first has it back";
  DestroyWindow(second);
  // A modal dialog of the first takes the activation and gives it back.
  const DLGPROC answered = [](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    if (msg == WM_COMMAND) EndDialog(dlg, IDOK);
    return msg == WM_INITDIALOG;
  };
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), first, answered, 0), IDOK);
  ui::Pump();
  EXPECT_EQ(GetActiveWindow(), first);
  EXPECT_EQ(ui::PixelsUnlikeRedrawn(first), 0) << "the first, active again after the dialog";
  DestroyWindow(first);
}

// A window a program makes larger without redrawing and then repaints
// (client and children, not the frame: the status window's layout) shows
// its frame along its new edges.
TEST_F(DialogTest, AWindowGrownWithoutRedrawingShowsItsFrameOnItsNewEdges) {
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_ORDER), nullptr, Quiet, 0);
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg, SW_SHOWNORMAL);
  ui::Pump();
  RECT r;
  GetWindowRect(dlg, &r);
  MoveWindow(dlg, r.left, r.top, r.right - r.left + 40, r.bottom - r.top + 60, FALSE);
  RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(ui::PixelsUnlikeRedrawn(dlg), 0);
  DestroyWindow(dlg);
}

// Escape while a combo box's list is dropped closes the list and is not the
// dialog's Cancel; the next Escape is. The list dropped by F4 in the focused
// box, or by a click on the box while nothing has the focus (a window back
// from a modal dialog that had disabled it).
TEST_F(DialogTest, EscapeWithAListDroppedClosesTheListAlone) {
  for (const auto& [kind, click] : std::vector<std::pair<DWORD, bool>>{
           {CBS_DROPDOWNLIST, false}, {CBS_DROPDOWN, false}, {CBS_DROPDOWNLIST, true}, {CBS_DROPDOWN, true}}) {
    SCOPED_TRACE(testing::Message() << kind << (click ? " clicked" : " F4"));
    OverDialog over;
    g_over = &over;
    HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), nullptr, RecordCommands, 0);
    ASSERT_NE(dlg, nullptr);
    HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | kind, 4, 20, 100,
                                 120, dlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(77)), nullptr, nullptr);
    for (const char16_t* t : {u"A4", u"Letter"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    ShowWindow(dlg, SW_SHOWNORMAL);
    if (click) {
      SetFocus(nullptr);
      COMBOBOXINFO info{};
      info.cbSize = sizeof info;
      ASSERT_TRUE(GetComboBoxInfo(combo, &info));
      const RECT& arrow = info.rcButton;
      ui::ClickAt(combo, {(arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2});
      EXPECT_TRUE(GetFocus() == combo || GetFocus() == info.hwndItem);
    } else {
      SetFocus(combo);
      ui::Key(VK_F4);
    }
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    ui::Key(VK_ESCAPE);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(over.commands.empty()) << "the dialog heard the Escape";
    ui::Key(VK_ESCAPE);
    EXPECT_EQ(over.commands, std::vector<int>{IDCANCEL});
    g_over = nullptr;
    DestroyWindow(dlg);
  }
}

TEST_F(DialogTest, DamagedTemplatesAndUnknownClassesGiveWindowsErrors) {
  const struct {
    int id;
    DWORD error;
  } cases[] = {{IDD_CUT_SHORT, ERROR_INVALID_DATA},
               {IDD_BAD_STRING, ERROR_INVALID_DATA},
               {IDD_TOO_MANY, ERROR_INVALID_DATA},
               {IDD_UNKNOWN_CLASS, ERROR_CANNOT_FIND_WND_CLASS},
               {999, ERROR_RESOURCE_NAME_NOT_FOUND}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetLastError(0);
    EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(c.id), nullptr, Quiet, 0), -1);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(CreateDialogParamW(module_, MAKEINTRESOURCEW(c.id), nullptr, Quiet, 0), nullptr);
  }
  EXPECT_EQ(FindWindowW(u"#32770", nullptr), nullptr) << "a dialog that failed leaves no window behind";
  // A template cut anywhere before its end is refused, never read past.
  HRSRC res = FindResourceW(module_, MAKEINTRESOURCEW(IDD_ORDER), RT_DIALOG);
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, res)));
  const DWORD size = SizeofResource(module_, res);
  for (DWORD n = 0; n < size; ++n) {
    std::vector<uint8_t> cut(data, data + n);
    qvplat::user::DialogTemplate t;
    EXPECT_FALSE(qvplat::user::ParseTemplate(cut.data(), cut.size(), &t)) << n;
  }
  qvplat::user::DialogTemplate whole;
  ASSERT_TRUE(qvplat::user::ParseTemplate(data, size, &whole));
  EXPECT_EQ(whole.items.size(), 10u);
  // What a copy of it needs: its bytes end at the last control (the resource may pad after it).
  EXPECT_LE(whole.size, size);
  EXPECT_GT(whole.size + 4, size);
  // An owner that is no window: 0, not -1.
  HWND gone = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  SetLastError(0);
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_ORDER), gone, Quiet, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(EndDialog(gone, 1));
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_ORDER), nullptr, Quiet, 0);
  SetLastError(0);
  EXPECT_EQ(GetDlgItem(dlg, 4242), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  DestroyWindow(dlg);
}

}  // namespace
