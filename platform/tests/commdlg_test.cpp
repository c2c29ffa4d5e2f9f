// The common dialogs: the file dialogs' checks of a typed name as a table
// of scripted answers, what a dialog shows of the machine's folder, the
// Explorer-style hook's notifications, the errors of bad records, and each
// dialog run by a scripted person with a screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/commdlg.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "windows.h"
#include "test_window.h"

namespace ui = qvtest::ui;

namespace {

using qvtest::Screenshot;

// CREATE_ALWAYS empties a file that is already there. A failed ASSERT leaves only this helper, not
// the test that called it.
void PutFile(const std::u16string& path, const std::string& data) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(h);
}

// Pairs of label and pattern, each ended by a null. The literal's own terminator adds the extra
// null that closes the list, so index 1 is *.prn and index 2 is *.*.
constexpr char16_t kFilter[] = u"Form files (*.prn)\0*.prn\0All files (*.*)\0*.*\0";

// Gives a test a small folder tree, an owner window and the buffers that the file dialogs write
// to. Of the two files in C:\Forms just letter.prn matches the first filter, so a listing shows
// whether the filter was applied.
class CommonDialogTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Forms", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Forms\\Sub", nullptr));
    PutFile(u"C:\\Forms\\letter.prn", "form");
    PutFile(u"C:\\Forms\\memo.txt", "memo");
    PutFile(u"C:\\Forms\\Sub\\inner.prn", "inner");
    // The owner has the same window class as the dialogs. Code that looks for a dialog therefore
    // has to go by the caption as well.
    owner_ = CreateWindowExW(0, u"#32770", u"Owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    FreshMachine::TearDown();
  }

  // Builds a valid record for C:\Forms. The record points at the fixture's buffers and empties
  // them, so a result has to be read before the next call, and an offered name has to be put into
  // file_ after it. The sizes are in characters, not bytes.
  OPENFILENAMEW Record(DWORD flags, const char16_t* defExt = nullptr) {
    file_[0] = 0;
    title_[0] = 0;
    OPENFILENAMEW o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = owner_;
    o.lpstrFilter = kFilter;
    o.nFilterIndex = 1;
    o.lpstrFile = file_;
    o.nMaxFile = 260;
    o.lpstrFileTitle = title_;
    o.nMaxFileTitle = 260;
    o.lpstrInitialDir = u"C:\\Forms";
    o.lpstrDefExt = defExt;
    o.Flags = flags;
    return o;
  }

  HWND owner_ = nullptr;
  char16_t file_[260] = {};
  char16_t title_[260] = {};
};

TEST_F(CommonDialogTest, TypedNamesAreCheckedAsTheFlagsAsk) {
  // One typed name and the reply to any question it raises. The default extension is given once as
  // "prn" and once as ".xml", and the path must have a single dot in both cases.
  const struct {
    const char* what;
    bool save;
    DWORD flags;
    const char16_t* defExt;
    std::u16string typed;
    int confirm;
    bool ok;
    std::u16string path;       // the answer, when ok
    std::u16string firstMessage;  // the start of the first question or warning, if any
  } cases[] = {
      {"an existing file", false, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, nullptr, u"letter.prn", IDYES,
       true, u"C:\\Forms\\letter.prn", u""},
      {"a missing file is refused", false, OFN_FILEMUSTEXIST, nullptr, u"missing.prn", IDYES, false, u"",
       u"missing.prn\nFile not found."},
      {"open adds the default extension", false, OFN_FILEMUSTEXIST, u"prn", u"letter", IDYES, true,
       u"C:\\Forms\\letter.prn", u""},
      {"a relative path below the folder", false, OFN_FILEMUSTEXIST, nullptr, u"Sub\\inner.prn", IDYES, true,
       u"C:\\Forms\\Sub\\inner.prn", u""},
      {"a path that does not exist", false, OFN_PATHMUSTEXIST, nullptr, u"C:\\Nowhere\\x.prn", IDYES, false, u"",
       u"C:\\Nowhere\\x.prn\nThe path does not exist."},
      {"create prompt answered yes", false, OFN_CREATEPROMPT, nullptr, u"new.prn", IDYES, true, u"C:\\Forms\\new.prn",
       u"new.prn\nThis file does not exist."},
      {"save over a file answered no", true, OFN_OVERWRITEPROMPT, nullptr, u"letter.prn", IDNO, false, u"",
       u"letter.prn already exists."},
      {"save over a file answered yes", true, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, nullptr, u"letter.prn", IDYES,
       true, u"C:\\Forms\\letter.prn", u"letter.prn already exists."},
      {"save adds the default extension", true, OFN_PATHMUSTEXIST, u".xml", u"fav", IDYES, true, u"C:\\Forms\\fav.xml",
       u""},
      {"an invalid name", true, 0, nullptr, u"a|b", IDYES, false, u"", u"a|b\nThe file name is not valid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new script for each row, so that Shown() holds this row's dialog alone. One answer is
    // queued, so a refused name finds no second one and the call ends in FALSE.
    qvplat::ScriptedCommonDialogs dialogs;
    qvplat::CommonDialogAnswer a;
    a.fileName = c.typed;
    a.confirm = c.confirm;
    dialogs.Answer(a);
    OPENFILENAMEW o = Record(c.flags, c.defExt);
    const BOOL ok = c.save ? GetSaveFileNameW(&o) : GetOpenFileNameW(&o);
    EXPECT_EQ(ok, c.ok ? TRUE : FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u) << "a refusal or a cancel is no error";
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    const auto shown = dialogs.Shown()[0];
    EXPECT_EQ(shown.accepted, c.ok);
    if (c.firstMessage.empty()) {
      EXPECT_TRUE(shown.messages.empty());
    } else {
      ASSERT_FALSE(shown.messages.empty());
      // Compares just the start of the message, which leaves the rest of its wording free.
      EXPECT_EQ(shown.messages[0].substr(0, c.firstMessage.size()), c.firstMessage);
    }
    if (!c.ok) continue;
    EXPECT_EQ(std::u16string(file_), c.path);
    EXPECT_EQ(shown.result, c.path);
    // For C:\Forms\letter.prn the last backslash is at 8, so the name starts at 9. The dot is at
    // 15, so the extension starts at 16.
    const size_t slash = c.path.find_last_of(u'\\');
    EXPECT_EQ(o.nFileOffset, slash + 1);
    EXPECT_EQ(o.nFileExtension, c.path.find_last_of(u'.') + 1);
    EXPECT_EQ(std::u16string(title_), c.path.substr(slash + 1));
  }
}

TEST_F(CommonDialogTest, TheDialogShowsTheFolderFiltersAndReturnsTheChosenFilter) {
  qvplat::ScriptedCommonDialogs dialogs;
  qvplat::CommonDialogAnswer a;
  // The answer switches to the second filter, which must come back in nFilterIndex. The listing is
  // recorded as the dialog opened, under filter 1, so memo.txt is not in it although it can be
  // chosen.
  a.filterIndex = 2;
  a.fileName = u"memo.txt";
  dialogs.Answer(a);
  OPENFILENAMEW o = Record(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR, u"prn");
  ASSERT_TRUE(GetOpenFileNameW(&o));
  const auto shown = dialogs.Shown().at(0);
  EXPECT_EQ(shown.kind, qvplat::CommonDialogKind::Open);
  EXPECT_EQ(shown.title, u"Open");
  EXPECT_EQ(shown.okLabel, u"&Open");
  EXPECT_EQ(shown.folder, u"C:\\Forms");
  EXPECT_EQ(shown.listed, (std::vector<std::u16string>{u"Sub", u"letter.prn"})) << "folders first, then the filter's files";
  EXPECT_EQ(shown.filters, (std::vector<std::u16string>{u"Form files (*.prn)", u"All files (*.*)"}));
  EXPECT_EQ(shown.filterIndex, 1);
  EXPECT_EQ(std::u16string(file_), u"C:\\Forms\\memo.txt");
  EXPECT_EQ(o.nFilterIndex, 2u);
  EXPECT_TRUE(o.Flags & OFN_EXTENSIONDIFFERENT) << "txt is not the default prn";

  // The offered name's folder opens the dialog; without OFN_NOCHANGEDIR the
  // chosen folder becomes the current one.
  std::u16string offered = u"C:\\Forms\\Sub\\inner.prn";
  // The copy carries no terminator, so it is added by hand. The record from the first call still
  // points at file_.
  std::copy(offered.begin(), offered.end(), file_);
  file_[offered.size()] = 0;
  // Assigning all the flags drops OFN_NOCHANGEDIR and also the OFN_EXTENSIONDIFFERENT bit that the
  // first call left in the record.
  o.Flags = OFN_FILEMUSTEXIST;
  // No name is typed, so the dialog is accepted with the offered one.
  dialogs.Choose(u"");
  ASSERT_TRUE(GetOpenFileNameW(&o));
  EXPECT_EQ(dialogs.Shown().at(1).folder, u"C:\\Forms\\Sub");
  EXPECT_EQ(dialogs.Shown().at(1).fileName, u"inner.prn");
  char16_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  EXPECT_EQ(std::u16string(cwd), u"C:\\Forms\\Sub");
}

// What the hook saw, in order. The test owns it and passes its address through lCustData, so it
// has to outlive the dialog call.
struct HookLog {
  std::vector<std::string> events;
  int refuse = 1;  // CDN_FILEOKs still to refuse
  LPARAM custom = 0;
};

// WM_INITDIALOG brings the record, and the hook stores the log's address in its window for the
// messages that follow. The hook window is a child of the dialog, so the dialog's controls and
// CDM_ messages are reached through GetParent.
UINT_PTR CALLBACK SubmitHook(HWND hook, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* o = reinterpret_cast<OPENFILENAMEW*>(lp);
    SetWindowLongPtrW(hook, DWLP_USER, o->lCustData);
    reinterpret_cast<HookLog*>(o->lCustData)->events.push_back("INITDIALOG");
    return 0;
  }
  auto* log = reinterpret_cast<HookLog*>(GetWindowLongPtrW(hook, DWLP_USER));
  // A message that arrives before WM_INITDIALOG finds no log stored and is passed over.
  if (msg != WM_NOTIFY || !log) return 0;
  auto* n = reinterpret_cast<OFNOTIFYW*>(lp);
  EXPECT_EQ(n->hdr.hwndFrom, GetParent(hook));
  switch (n->hdr.code) {
    case CDN_INITDONE:
      log->events.push_back("INITDONE");
      SetDlgItemTextW(GetParent(hook), IDOK, u"Register");
      break;
    case CDN_FOLDERCHANGE: {
      char16_t folder[MAX_PATH] = {};
      // The dialog fills the buffer, whose size goes in as characters.
      SendMessageW(GetParent(hook), CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
      log->events.push_back("FOLDERCHANGE " + std::string(folder, folder + std::char_traits<char16_t>::length(folder)));
      break;
    }
    case CDN_FILEOK:
      log->events.push_back("FILEOK " + std::to_string(n->lpOFN->nFileOffset));
      if (log->refuse > 0) {
        --log->refuse;
        // The refusal takes both steps: the result is stored in DWLP_MSGRESULT, and the nonzero
        // return says that the message was handled. The count goes from 1 to 0, so the next
        // CDN_FILEOK is let through.
        SetWindowLongPtrW(hook, DWLP_MSGRESULT, 1);
        return 1;
      }
      break;
    default:
      break;
  }
  return 0;
}

TEST_F(CommonDialogTest, AnExplorerHookSetsTheOkLabelAndMayRefuseTheFile) {
  qvplat::ScriptedCommonDialogs dialogs;
  // Two answers for one dialog: the hook refuses the first, and the second is taken while the same
  // dialog is still open.
  dialogs.Choose(u"letter.prn");
  dialogs.Choose(u"letter.prn");
  HookLog log;
  OPENFILENAMEW o = Record(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLEHOOK);
  o.lCustData = reinterpret_cast<LPARAM>(&log);
  o.lpfnHook = SubmitHook;
  ASSERT_TRUE(GetOpenFileNameW(&o));
  EXPECT_EQ(dialogs.Shown().at(0).okLabel, u"Register");
  // The offset 9 in both FILEOK entries is the length of "C:\Forms\", which shows that the record
  // is already filled in when the hook is asked.
  EXPECT_EQ(log.events, (std::vector<std::string>{"INITDIALOG", "INITDONE", "FOLDERCHANGE C:\\Forms", "FILEOK 9",
                                                  "FILEOK 9"}))
      << "the first CDN_FILEOK was refused and the dialog stayed open for the second answer";
  EXPECT_EQ(std::u16string(file_), u"C:\\Forms\\letter.prn");
}

TEST_F(CommonDialogTest, BadRecordsAreRefusedWithTheirCodes) {
  qvplat::ScriptedCommonDialogs dialogs;
  struct Case {
    const char* what;
    DWORD expected;
    // Takes a record that is otherwise good and spoils one thing, so the code reported can come
    // only from that change.
    void (*change)(OPENFILENAMEW&);
  };
  const Case cases[] = {
      {"struct size", CDERR_STRUCTSIZE, [](OPENFILENAMEW& o) { o.lStructSize = 100; }},
      {"hook flag without a hook", CDERR_NOHOOK, [](OPENFILENAMEW& o) { o.Flags |= OFN_ENABLEHOOK; }},
      {"no file buffer", CDERR_INITIALIZATION, [](OPENFILENAMEW& o) { o.lpstrFile = nullptr; }},
      {"a whole-dialog template", CDERR_NOTEMPLATE, [](OPENFILENAMEW& o) { o.Flags |= OFN_ENABLETEMPLATEHANDLE; }},
      {"an owner that is no window", CDERR_DIALOGFAILURE,
       [](OPENFILENAMEW& o) { o.hwndOwner = reinterpret_cast<HWND>(0x7777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OPENFILENAMEW o = Record(0);
    c.change(o);
    EXPECT_FALSE(GetOpenFileNameW(&o));
    EXPECT_EQ(CommDlgExtendedError(), c.expected);
  }
  EXPECT_TRUE(dialogs.Shown().empty()) << "no dialog came up for a bad record";

  // The older record size is taken as it is.
  OPENFILENAMEW o = Record(OFN_FILEMUSTEXIST);
  o.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  dialogs.Choose(u"letter.prn");
  EXPECT_TRUE(GetOpenFileNameW(&o));

  // A path longer than the buffer: the characters needed, and nothing else.
  o = Record(OFN_FILEMUSTEXIST);
  // The path has 19 characters and needs 20 with its terminator, against the 10 allowed. The count
  // is stored as a WORD in the first unit of the buffer, so file_ holds no text after this
  // failure.
  o.nMaxFile = 10;
  dialogs.Choose(u"letter.prn");
  EXPECT_FALSE(GetOpenFileNameW(&o));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  EXPECT_EQ(*reinterpret_cast<WORD*>(file_), 20u) << "C:\\Forms\\letter.prn and its terminator";

  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION)) << "no custom colours";
  LOGFONTW lf{};
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.lpLogFont = &lf;
  // The flag makes the size limits count, and a minimum of 20 above a maximum of 10 leaves no
  // valid size.
  cf.Flags = CF_LIMITSIZE;
  cf.nSizeMin = 20;
  cf.nSizeMax = 10;
  EXPECT_FALSE(ChooseFontW(&cf));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CFERR_MAXLESSTHANMIN));
}

TEST_F(CommonDialogTest, WithoutScriptOrWindowSystemTheDialogCannotComeUp) {
  // Starts TRUE, so the FALSE checked below has to come from the call.
  BOOL ok = TRUE;
  DWORD error = 0;
  std::thread([&] {
    char16_t file[MAX_PATH] = {};
    OPENFILENAMEW o{};
    o.lStructSize = sizeof o;
    o.lpstrFile = file;
    o.nMaxFile = MAX_PATH;
    ok = GetOpenFileNameW(&o);
    // Read on the thread that made the call, since the dialog error belongs to that thread. The
    // join makes both results readable outside.
    error = CommDlgExtendedError();
  }).join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(CDERR_DIALOGFAILURE));
}

// A person in the real Open dialog: opens the subfolder by typing its name,
// then picks the file from the list with a double click.
VOID CALLBACK UseOpenDialog(HWND, UINT, UINT_PTR id, DWORD) {
  // The timer repeats, and the pumping below dispatches messages. Without this the callback could
  // be entered again while it is still at work.
  KillTimer(nullptr, id);
  HWND dlg = FindWindowW(u"#32770", u"Import Form");
  ASSERT_NE(dlg, nullptr);
  HWND name = GetDlgItem(dlg, edt1), list = GetDlgItem(dlg, lst1);
  ASSERT_TRUE(name && list);
  // The typing goes to the control with the focus, so the name box must have it from the start.
  EXPECT_EQ(GetFocus(), name);
  Screenshot(dlg, "file_open.png");
  ui::Type(u"Sub");
  // Return on a folder's name opens that folder and keeps the dialog up, which the folder box then
  // confirms.
  ui::Key(VK_RETURN);
  ui::Pump();
  EXPECT_EQ(ui::TextOf(GetDlgItem(dlg, cmb2)), u"C:\\Forms\\Sub");
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
  // LVM_GETITEMRECT reads the part wanted from the left field and then overwrites the rectangle
  // with the answer.
  RECT r{LVIR_LABEL, 0, 0, 0};
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  // Clicks four pixels into the label, halfway down the row. This selects the file and fills the
  // name box; pressing OK below is what ends the dialog.
  ui::ClickAt(list, {r.left + 4, (r.top + r.bottom) / 2});
  ui::Pump();
  EXPECT_EQ(ui::TextOf(name), u"inner.prn") << "choosing a file puts its name in the name box";
  ui::Click(GetDlgItem(dlg, IDOK));
}

TEST_F(CommonDialogTest, APersonChoosesAFileInTheRealDialog) {
  OPENFILENAMEW o = Record(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
  o.lpstrTitle = u"Import Form";
  // Set before the dialog call, which does not return until the dialog closes. The dialog's own
  // message loop runs the callback.
  SetTimer(nullptr, 0, 10, UseOpenDialog);
  ASSERT_TRUE(GetOpenFileNameW(&o));
  EXPECT_EQ(std::u16string(file_), u"C:\\Forms\\Sub\\inner.prn");
  EXPECT_TRUE(IsWindowEnabled(owner_)) << "the owner is enabled again";
}

VOID CALLBACK UseSaveDialog(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // The record of this test sets no title, so the dialog is found by its default caption.
  HWND dlg = FindWindowW(u"#32770", u"Save As");
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(ui::TextOf(GetDlgItem(dlg, IDOK)), u"&Save");
  Screenshot(dlg, "file_save.png");
  ui::Type(u"export");
  ui::Click(GetDlgItem(dlg, IDOK));
}

TEST_F(CommonDialogTest, APersonSavesUnderANewName) {
  // The typed name "export" has no extension and gets xml from the record. No such file exists
  // yet, so the overwrite question does not come up.
  OPENFILENAMEW o = Record(OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, u"xml");
  SetTimer(nullptr, 0, 10, UseSaveDialog);
  ASSERT_TRUE(GetSaveFileNameW(&o));
  EXPECT_EQ(std::u16string(file_), u"C:\\Forms\\export.xml");
}

VOID CALLBACK UseColorDialog(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND dlg = FindWindowW(u"#32770", u"Color");
  ASSERT_NE(dlg, nullptr);
  ui::Click(GetDlgItem(dlg, 0x2D0 + 8));  // the pure red of the second row
  ui::Pump();
  // The picked colour must have reached the number boxes before it is added as a custom one.
  EXPECT_EQ(ui::TextOf(GetDlgItem(dlg, 706)), u"255");
  EXPECT_EQ(ui::TextOf(GetDlgItem(dlg, 707)), u"0");
  ui::Click(GetDlgItem(dlg, 712));  // into the first custom colour
  ui::Pump();
  Screenshot(dlg, "choose_color.png");
  ui::Click(GetDlgItem(dlg, IDOK));
}

TEST_F(CommonDialogTest, TheColorDialogAnswersThePickedColour) {
  // ChooseColorW works on an array of 16 entries owned by the caller. They all start white, so the
  // entry changed by the dialog stands out.
  COLORREF custom[16] = {};
  for (auto& c : custom) c = RGB(255, 255, 255);
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner_;
  cc.lpCustColors = custom;
  cc.rgbResult = RGB(0, 128, 0);
  cc.Flags = CC_RGBINIT;
  SetTimer(nullptr, 0, 10, UseColorDialog);
  ASSERT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(255, 0, 0));
  EXPECT_EQ(custom[0], RGB(255, 0, 0)) << "the added custom colour comes back";
  EXPECT_EQ(custom[1], RGB(255, 255, 255));

  // Created after the real dialog has run, because from here on the script answers the calls. The
  // first of them is offered red, which the real dialog left in rgbResult.
  qvplat::ScriptedCommonDialogs dialogs;
  qvplat::CommonDialogAnswer a;
  a.color = RGB(1, 2, 3);
  dialogs.Answer(a);
  dialogs.Cancel();
  ASSERT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(dialogs.Shown().at(0).color, RGB(255, 0, 0)) << "CC_RGBINIT offers the colour given";
  EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3)) << "a cancel changes nothing";
}

// Takes the picture and cancels, so the first ChooseFontW call returns FALSE with no error.
VOID CALLBACK LookAtFontDialog(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND dlg = FindWindowW(u"#32770", u"Font");
  ASSERT_NE(dlg, nullptr);
  Screenshot(dlg, "choose_font.png");
  ui::Click(GetDlgItem(dlg, IDCANCEL));
}

TEST_F(CommonDialogTest, TheFontDialogAnswersFaceSizeAndStyle) {
  LOGFONTW lf{};
  // A negative height is the character height in pixels: 10 * 96 / 72 is 13.3, taken as 13.
  lf.lfHeight = -13;  // 10 points at 96 dpi
  lf.lfWeight = FW_NORMAL;
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = owner_;
  cf.lpLogFont = &lf;
  cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
  SetTimer(nullptr, 0, 10, LookAtFontDialog);
  EXPECT_FALSE(ChooseFontW(&cf));
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  qvplat::ScriptedCommonDialogs dialogs;
  // A function instead of a fixed answer, because which faces are offered is not known until the
  // dialog is up.
  dialogs.SetAnswerer([](const qvplat::CommonDialogShown& shown) {
    qvplat::CommonDialogAnswer a;
    a.face = shown.face;  // the first face offered
    a.points = 12;
    a.bold = true;
    return a;
  });
  ASSERT_TRUE(ChooseFontW(&cf));
  const auto shown = dialogs.Shown().at(0);
  EXPECT_FALSE(shown.face.empty());
  // In tenths of a point: 13 pixels are 9.75 points, which rounds to 10 and so reads 100.
  EXPECT_EQ(shown.pointSize, 100) << "the size of the LOGFONT given";
  EXPECT_EQ(std::u16string(lf.lfFaceName), shown.face);
  // 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels. iPointSize gives the same size as 120
  // tenths.
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(cf.iPointSize, 120);
  // The mask keeps the three style bits, since nFontType can carry other ones too.
  EXPECT_EQ(cf.nFontType & (BOLD_FONTTYPE | ITALIC_FONTTYPE | REGULAR_FONTTYPE), BOLD_FONTTYPE);

  // A face the machine does not have is refused with the dialog's warning.
  qvplat::ScriptedCommonDialogs missing;
  qvplat::CommonDialogAnswer none;
  none.face = u"No Such Face";
  missing.Answer(none);
  missing.Cancel();
  EXPECT_FALSE(ChooseFontW(&cf));
  ASSERT_EQ(missing.Shown().at(0).messages.size(), 1u);
  EXPECT_EQ(missing.Shown()[0].messages[0].substr(0, 32), u"There is no font with that name.");
}

// The dialogs speak the machine's language, with the words Windows shows
// in its own: their captions, buttons and labels, the font styles; each
// label whole in its place. A language without words shows English.
struct SpokenDialog {
  std::string png;
  std::vector<std::u16string> labels;
  bool whole = true;
};
// A timer callback has no parameter for user data, so the result is passed through this pointer.
// It has to be set before the timer starts and stay valid until the dialog closes.
SpokenDialog* g_spoken = nullptr;

VOID CALLBACK LookAtSpokenDialog(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dlg = GetForegroundWindow();
  // The captions differ by language, so the dialog is taken from the foreground instead of being
  // looked up by title. Until it is up the timer is left running and the callback tries again at
  // the next tick.
  if (dlg == nullptr || !IsWindowVisible(dlg) || ui::TextOf(dlg) == u"Owner") return;
  KillTimer(nullptr, id);
  Screenshot(dlg, g_spoken->png);
  // The list covers the labels of both the file and the font dialog; an id that the current dialog
  // does not have is skipped.
  for (int item : {stc1, stc2, stc3, stc4, chx1, chx2, IDOK, IDCANCEL}) {
    HWND control = GetDlgItem(dlg, item);
    if (control == nullptr) continue;
    const std::u16string text = ui::TextOf(control);
    g_spoken->labels.push_back(text);
    // The text as the control draws it, in its font, inside its width (a
    // check box's box and gap besides).
    RECT place{};
    GetClientRect(control, &place);
    HDC dc = GetDC(control);
    // The measuring context starts with a default font, so the control's own must be selected or
    // the width would be wrong. The old one is put back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT needed{0, 0, 0, 0};
    // DT_CALCRECT measures without drawing. The ampersand that marks the access key adds no width
    // of its own.
    DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    const bool box = item == chx1 || item == chx2;
    // A check box needs 16 pixels more than its text: a label 90 wide has to have 106.
    if (needed.right + (box ? 16 : 0) > place.right) g_spoken->whole = false;
  }
  ui::Click(GetDlgItem(dlg, IDCANCEL));
}

TEST_F(CommonDialogTest, TheDialogsSpeakTheMachinesLanguage) {
  // The words expected for one machine language. The last field names the screenshots and also
  // labels the row in a failure.
  struct Case {
    const char* machine;
    const char16_t *openTitle, *openButton, *saveTitle, *saveButton, *fontTitle, *bold, *cancel;
    const char* png;
  } cases[] = {
      {"1033", u"Open", u"&Open", u"Save As", u"&Save", u"Font", u"Bold", u"Cancel", "en"},
      {"1031", u"Öffnen", u"Ö&ffnen", u"Speichern unter", u"&Speichern", u"Schriftart", u"Fett", u"Abbrechen", "de"},
      {"1041", u"開く", u"開く(&O)", u"名前を付けて保存", u"保存(&S)", u"フォント", u"太字", u"キャンセル", "ja"},
      {"2052", u"打开", u"打开(&O)", u"另存为", u"保存(&S)", u"字体", u"粗体", u"取消", "zh_cn"},
      {"1038", u"Open", u"&Open", u"Save As", u"&Save", u"Font", u"Bold", u"Cancel", "hu"},  // no words: English
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    qvplat::SetMachineSetting("locale", c.machine);
    {
      // The block ends the script before the real dialogs are run; otherwise it would answer them
      // too. Two cancels are queued, one for the Open and one for the Save dialog.
      qvplat::ScriptedCommonDialogs dialogs;
      dialogs.Cancel();
      dialogs.Cancel();
      OPENFILENAMEW open = Record(OFN_HIDEREADONLY | OFN_NOCHANGEDIR);
      EXPECT_FALSE(GetOpenFileNameW(&open));
      OPENFILENAMEW save = Record(OFN_NOCHANGEDIR);
      EXPECT_FALSE(GetSaveFileNameW(&save));
      ASSERT_EQ(dialogs.Shown().size(), 2u);
      EXPECT_EQ(dialogs.Shown()[0].title, c.openTitle);
      EXPECT_EQ(dialogs.Shown()[0].okLabel, c.openButton);
      EXPECT_EQ(dialogs.Shown()[1].title, c.saveTitle);
      EXPECT_EQ(dialogs.Shown()[1].okLabel, c.saveButton);
    }
    // The real dialogs as a person sees them.
    SpokenDialog open{std::string("file_open_") + c.png + ".png", {}, true};
    g_spoken = &open;
    SetTimer(nullptr, 0, 10, LookAtSpokenDialog);
    OPENFILENAMEW record = Record(OFN_NOCHANGEDIR);
    EXPECT_FALSE(GetOpenFileNameW(&record));
    EXPECT_TRUE(open.whole) << "a label of the Open dialog is cut";
    // This also proves that the callback ran: with no labels collected, whole would still have its
    // starting value of true.
    EXPECT_NE(std::find(open.labels.begin(), open.labels.end(), c.cancel), open.labels.end());

    LOGFONTW lf{};
    lf.lfHeight = -13;
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = owner_;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
    SpokenDialog font{std::string("choose_font_") + c.png + ".png", {}, true};
    // Pointed at the new result before the second timer starts, so the Open dialog's findings are
    // not mixed with these.
    g_spoken = &font;
    SetTimer(nullptr, 0, 10, LookAtSpokenDialog);
    EXPECT_FALSE(ChooseFontW(&cf));
    EXPECT_TRUE(font.whole) << "a label of the Font dialog is cut";
    EXPECT_NE(std::find(font.labels.begin(), font.labels.end(), c.cancel), font.labels.end());
    // Both results are locals of this loop pass, so the pointer must not outlive them.
    g_spoken = nullptr;

    qvplat::ScriptedCommonDialogs fonts;
    fonts.SetAnswerer([](const qvplat::CommonDialogShown&) {
      qvplat::CommonDialogAnswer a;
      a.bold = true;
      return a;
    });
    char16_t style[LF_FACESIZE] = {};
    // With CF_USESTYLE the style's name comes back in the buffer, which shows whether the bold
    // style is named in the machine's language as well.
    cf.Flags |= CF_USESTYLE;
    cf.lpszStyle = style;
    ASSERT_TRUE(ChooseFontW(&cf));
    EXPECT_EQ(fonts.Shown().at(0).title, c.fontTitle);
    EXPECT_EQ(std::u16string(style), c.bold);
  }
}

}  // namespace
