// The menu of a media folder as a user meets it: its texts in the menu's
// language, the pictures and links its INI names, the language dialog with
// what the running system may show, Next starting the chosen package while
// the menu hides (holding the installer's mutex as long as it is open), the
// user's guide going to the shell and the licence dialog with the file's
// text. Every window is written as a PNG when QV_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "FrontEndDialogs.h"
#include "Texts.h"
#include "UXState.h"
#include "media.h"
#include "qvplat/machine.h"
#include "qvplat/windows.h"
#include "shellapi.h"
#include "ui_driver.h"
#include "win/commctrl.h"

namespace {

using namespace qvcdfront;
using namespace qvcdfront_test;
namespace ui = qvtest::ui;

void Shot(HWND window, const std::string& name) {
  ShowWindow(window, SW_SHOW);
  ui::Pump();
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR"))
    qvplat::WriteWindowPng(window, std::string(out) + "/" + name + ".png");
}

// Pumps the thread's windows until `done` holds; false when 20 s pass first.
template <class Done>
bool PumpUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class FrontEndMenu : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    MakeMedia();
    // The media's own settings: the cable choice named as such.
    std::string ini(kMainIni);
    ini.insert(ini.find("Printer="), "Parallel=0\r\n");
    WriteText(std::u16string(kMedia) + u"qvcdfront.ini", ini);
    for (const char* picture : {"printer.bmp", "top.bmp", "topright.bmp"}) {
      bool ok = false;
      const std::string to = qvplat::ToHostPathForWriting(std::u16string(kMedia) + qvplat::FromAnsi(picture), &ok);
      ASSERT_TRUE(ok);
      std::filesystem::copy_file(std::string(QVCDFRONT_PICTURES) + "/" + picture, to,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const std::u16string licence = u"SOFTWARE LICENSE AGREEMENT\r\n\r\nRead this agreement before you install "
                                   u"the software.\r\n1. You may install it on the computers you use with the "
                                   u"printer.\r\n2. You may not sell it.";
    WriteBytes(std::u16string(kMedia) + u"license.txt", Utf16Bytes(licence, true));
    WriteBytes(std::u16string(kMedia) + u"license_ja.txt",
               Utf16Bytes(u"ソフトウェア使用許諾契約書\r\n\r\nインストールの前にお読みください。", true));
    SetCurrentDirectoryW(kMedia);
    qvplat::SetMachineSetting("winver", "6.1.7601");
    context_.module = GetModuleHandleW(nullptr);
    context_.folder = kMedia;
    context_.mainIni = u"qvcdfront.ini";
    context_.osCode = 18;
    context_.systemLanguage = 1033;
  }
  void TearDown() override {
    if (menu_ && menu_->m_hWnd) menu_->DestroyWindow();
    menu_.reset();
    qvtest::FreshMachine::TearDown();
  }

  CLauncherDlg& Open(LANGID language) {
    if (menu_ && menu_->m_hWnd) menu_->DestroyWindow();
    menu_ = std::make_unique<CLauncherDlg>(context_, language);
    UXStyle::UXGetFontState().language = language;
    EXPECT_TRUE(menu_->Create(kMenuTemplate, nullptr));
    menu_->ShowWindow(SW_SHOW);
    ui::Pump();
    return *menu_;
  }
  HWND Item(int id) { return ui::FindById(menu_->m_hWnd, id); }
  // The skinned choices keep their own checked state.
  bool Checked(int id) {
    auto* radio = dynamic_cast<UXStyle::CUXRadioButton*>(CWnd::FromHandlePermanent(Item(id)));
    return radio && radio->GetCheck() == 1;
  }
  // The launch thread's last steps go through this thread's windows.
  bool LaunchEnds() {
    return PumpUntil([&] { return WaitForSingleObject(menu_->LaunchThread(), 0) == WAIT_OBJECT_0; });
  }

  MenuContext context_;
  std::unique_ptr<CLauncherDlg> menu_;
};

TEST_F(FrontEndMenu, TheMenuShowsItsLanguagesTextsAndTheMediasPictures) {
  const struct {
    LANGID language;
    const char16_t *title, *next, *personal, *language_button, *captionEnd;
    const char* shot;
  } cases[] = {
      {1033, u"Quorvel Printer Easy Install", u"&Next", u"&USB Cable Connection", u"Language", u"Setup",
       "qvcdfront_menu_1033"},
      {1041, u"Quorvel かんたんインストール", u"次へ(&N)", u"USB ケーブル接続(&U)", u"Language",
       u"セットアップ", "qvcdfront_menu_1041"},
      {2052, u"Quorvel 打印机简易安装", u"下一步(&N)", u"USB 电缆连接(&U)", u"Language", u"安装",
       "qvcdfront_menu_2052"},
  };
  for (const auto& c : cases) {
    CLauncherDlg& menu = Open(c.language);
    EXPECT_EQ(menu.Caption(), std::u16string(u"P7410 ") + c.captionEnd);
    EXPECT_EQ(ui::TextOf(Item(1017)), c.title);
    EXPECT_EQ(ui::TextOf(Item(4)), c.next);
    EXPECT_EQ(ui::TextOf(Item(1024)), c.personal);
    EXPECT_EQ(ui::TextOf(Item(1007)), c.language_button) << "a text the table lacks comes from the neutral one";
    EXPECT_EQ(ui::TextOf(Item(1020)), u"Version 1.20");
    EXPECT_EQ(menu.Caption().rfind(u"P7410 ", 0), 0u);
    EXPECT_TRUE(IsWindowVisible(Item(1009))) << "the printer picture";
    EXPECT_FALSE(IsWindowVisible(Item(1034))) << "no TopLeft key";
    EXPECT_TRUE(IsWindowVisible(Item(1003)));
    EXPECT_TRUE(IsWindowVisible(Item(1004)));
    EXPECT_TRUE(Checked(1024)) << "DefaultBtn chose the personal installation";
    EXPECT_TRUE(IsWindowEnabled(Item(4)));
    RECT banner{}, right{};
    GetWindowRect(Item(1026), &banner);
    GetWindowRect(Item(1010), &right);
    EXPECT_EQ(banner.right - banner.left, 1024) << "the banner spans the menu";
    EXPECT_EQ(right.right, banner.right) << "the top-right picture sits at the right edge";
    Shot(menu.m_hWnd, c.shot);
  }
}

// The caption buttons lie above the banner pictures, where a click on them
// lands; without a main INI no picture is there to show, and none shows as
// an empty box.
TEST_F(FrontEndMenu, TheCaptionButtonsShowOverTheBannerAndNoPictureShowsEmpty) {
  CLauncherDlg& menu = Open(1033);
  for (const UINT id : {UXStyle::kCloseButtonId, UXStyle::kMinimizeButtonId}) {
    RECT r{};
    GetWindowRect(Item(static_cast<int>(id)), &r);
    POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(menu.m_hWnd, &middle);
    EXPECT_EQ(ChildWindowFromPointEx(menu.m_hWnd, middle, CWP_SKIPINVISIBLE), Item(static_cast<int>(id)))
        << "the caption button " << id << " is the window on top at its place";
  }
  DeleteFileW((std::u16string(kMedia) + u"qvcdfront.ini").c_str());
  Open(1033);
  for (const int picture : {1009, 1026, 1010, 1034})
    EXPECT_FALSE(IsWindowVisible(Item(picture))) << "no picture for " << picture;
  Shot(menu_->m_hWnd, "qvcdfront_menu_without_ini");
}

// A media that leaves `Parallel` at its default names the first choice by the
// parallel-cable label, in each language's own words; a language with a full
// table of its own speaks it in the language dialog too.
TEST_F(FrontEndMenu, TheDefaultCableLabelAndTheFullTablesSpeakTheirLanguage) {
  WriteText(std::u16string(kMedia) + u"qvcdfront.ini", kMainIni);
  WriteText(std::u16string(kMedia) + u"Language.ini",
            "[1033]\r\n1033=0\r\n1049=0\r\n1045=0\r\n[1049]\r\n1049=0\r\n1045=0\r\n1033=0\r\n"
            "[1045]\r\n1045=0\r\n1049=0\r\n[Resource]\r\n1033=100\r\n1045=112\r\n1049=117\r\n");
  const struct {
    LANGID language;
    const char16_t *personal, *next;
    std::vector<std::u16string> offered;
  } cases[] = {
      {1033, u"&USB or Parallel Cable Connection", u"&Next", {u"English", u"Russian", u"Polish"}},
      {1049, u"Подключение кабелем &USB или параллельным кабелем", u"&Далее", {u"Русский", u"Польский", u"Английский"}},
      {1045, u"Połączenie kablem &USB lub równoległym", u"&Dalej", {u"Polski", u"Rosyjski"}},
  };
  for (const auto& c : cases) {
    CLauncherDlg& menu = Open(c.language);
    EXPECT_EQ(ui::TextOf(Item(1024)), c.personal) << c.language;
    EXPECT_EQ(ui::TextOf(Item(4)), c.next) << c.language;
    Shot(menu.m_hWnd, "qvcdfront_menu_" + std::to_string(c.language));
    CLanguageDlg& languages = menu.LanguageDialog();
    languages.m_language = c.language;
    ASSERT_TRUE(languages.Create(kLanguageTemplate, &menu));
    HWND list = ui::FindById(languages.m_hWnd, 1015);
    std::vector<std::u16string> shown;
    for (int i = 0; i < static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0)); ++i) {
      char16_t text[64] = {};
      SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      shown.push_back(text);
    }
    EXPECT_EQ(shown, c.offered) << c.language;
    Shot(languages.m_hWnd, "qvcdfront_language_" + std::to_string(c.language));
    languages.DestroyWindow();
  }

  // Every language's title and the choices' descriptions fit their controls
  // on one line in the menu's fonts.
  Open(1033);
  const auto width = [&](int control, const std::u16string& text) {
    HWND item = Item(control);
    auto* label = dynamic_cast<UXStyle::CUXStaticText*>(CWnd::FromHandlePermanent(item));
    EXPECT_NE(label, nullptr);
    if (!label) return std::pair<LONG, LONG>{0, 0};
    HFONT font = CreateFontIndirectW(&label->LogFont());
    HDC dc = GetDC(item);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(item, dc);
    DeleteObject(font);
    RECT r{};
    GetClientRect(item, &r);
    return std::pair<LONG, LONG>{size.cx, r.right};
  };
  for (LANGID l : {1030, 1031, 1033, 1035, 1036, 1040, 1043, 1044, 1045, 1046, 1049, 1053, 1055, 2070, 3082}) {
    const auto [title, titleRoom] = width(1017, LoadText(GetModuleHandleW(nullptr), l, 7));
    EXPECT_LE(title, titleRoom) << l << " title";
    for (UINT id : {25u, 26u, 27u}) {
      const auto [text, room] = width(1030, LoadText(GetModuleHandleW(nullptr), l, id));
      EXPECT_LE(text, room) << l << " " << id;
    }
  }
}

TEST_F(FrontEndMenu, TheIniHidesLinksAndTheLanguageButtonFollowsTheSystemsOffer) {
  const struct {
    BYTE os;
    bool languageButton;
    std::vector<std::u16string> offered;
  } cases[] = {
      {13, false, {u"English"}},
      {16, true, {u"English", u"Simplified Chinese"}},
      {18, true, {u"English", u"Japanese", u"Simplified Chinese"}},
  };
  for (const auto& c : cases) {
    context_.osCode = c.os;
    CLauncherDlg& menu = Open(1033);
    EXPECT_EQ(IsWindowVisible(Item(1007)) != FALSE, c.languageButton) << int(c.os);
    CLanguageDlg& languages = menu.LanguageDialog();
    languages.m_language = 1033;
    ASSERT_TRUE(languages.Create(kLanguageTemplate, &menu));
    HWND list = ui::FindById(languages.m_hWnd, 1015);
    std::vector<std::u16string> shown;
    for (int i = 0; i < static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0)); ++i) {
      char16_t text[64] = {};
      SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      shown.push_back(text);
    }
    EXPECT_EQ(shown, c.offered) << int(c.os);
    EXPECT_EQ(ui::SelectedIndex(list), 0);
    EXPECT_EQ(ui::TextOf(ui::FindById(languages.m_hWnd, 1013)), u"Please select the language.");
    if (c.os == 18) Shot(languages.m_hWnd, "qvcdfront_language_1033");
    languages.DestroyWindow();
  }
  // Links hidden by the INI.
  std::string ini(kMainIni);
  ini.insert(ini.find("Printer="), "License=0\r\nGuide=2\r\nLanguage=0\r\n");
  WriteText(std::u16string(kMedia) + u"qvcdfront.ini", ini);
  Open(1033);
  EXPECT_FALSE(IsWindowVisible(Item(1003)));
  EXPECT_FALSE(IsWindowVisible(Item(1004)));
  EXPECT_FALSE(IsWindowVisible(Item(1007)));
}

TEST_F(FrontEndMenu, ThePickedLanguageRetitlesTheMenuAndItsDialogs) {
  for (LANGID language : {1041, 2052}) {
    CLauncherDlg& menu = Open(language);
    CLanguageDlg& languages = menu.LanguageDialog();
    languages.m_language = language;
    ASSERT_TRUE(languages.Create(kLanguageTemplate, &menu));
    EXPECT_EQ(ui::TextOf(languages.m_hWnd), menu.Caption());
    Shot(languages.m_hWnd, "qvcdfront_language_" + std::to_string(language));
    // OK keeps the chosen line's language.
    ASSERT_TRUE(ui::PickItem(ui::FindById(languages.m_hWnd, 1015), 1));
    languages.OnOK();
    EXPECT_EQ(languages.m_language, 1033);
    CLicenseDlg licence(context_, language);
    ASSERT_TRUE(licence.FindLicenseFile());
    licence.LoadLicenseText();
    licence.m_caption = menu.Caption();
    ASSERT_TRUE(licence.Create(kLicenseTemplate, &menu));
    const std::u16string text = ui::TextOf(ui::FindById(licence.m_hWnd, 1021));
    EXPECT_EQ(text.rfind(language == 1041 ? u"ソフトウェア使用許諾契約書" : u"SOFTWARE LICENSE", 0), 0u)
        << "Path.1041 names the Japanese licence; Chinese falls back to Path";
    EXPECT_EQ(ui::TextOf(ui::FindById(licence.m_hWnd, IDOK)), u"Close");
    Shot(licence.m_hWnd, "qvcdfront_licence_" + std::to_string(language));
    licence.DestroyWindow();
  }
}

// The Language button's dialog offers the system's languages every time it
// opens: after a Cancel, after Escape, and after an OK.
TEST_F(FrontEndMenu, TheLanguageListIsOfferedAgainAfterACancel) {
  CLauncherDlg& menu = Open(1033);
  struct Answer {
    WPARAM command;
    std::vector<int> rows;
  };
  static Answer answer;
  answer.rows.clear();
  for (const WPARAM command : {IDCANCEL, IDCANCEL, IDOK, IDCANCEL}) {
    answer.command = command;
    // While the dialog's own loop runs: its rows counted, then closed.
    SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
      HWND dialog = nullptr;
      EnumThreadWindows(
          GetCurrentThreadId(),
          [](HWND window, LPARAM found) {
            if (!GetDlgItem(window, 1015) || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&dialog));
      if (!dialog) return;
      KillTimer(nullptr, id);
      answer.rows.push_back(static_cast<int>(SendDlgItemMessageW(dialog, 1015, CB_GETCOUNT, 0, 0)));
      PostMessageW(dialog, WM_COMMAND, answer.command, 0);
    });
    ui::Click(Item(1007));
    ui::Pump();
  }
  EXPECT_EQ(answer.rows, (std::vector<int>{3, 3, 3, 3})) << "English, Japanese and Chinese on Windows 7";
  EXPECT_EQ(menu.Language(), 1033) << "OK on the first line keeps English";
}

TEST_F(FrontEndMenu, TheLicenceLinkShowsTheWholeFile) {
  CLauncherDlg& menu = Open(1033);
  CLicenseDlg licence(context_, 1033);
  ASSERT_TRUE(licence.FindLicenseFile());
  ASSERT_TRUE(licence.LoadLicenseText());
  licence.m_caption = menu.Caption();
  ASSERT_TRUE(licence.Create(kLicenseTemplate, &menu));
  EXPECT_EQ(ui::TextOf(ui::FindById(licence.m_hWnd, 1022)),
            u"Please read the following license agreement carefully.");
  const std::u16string text = ui::TextOf(ui::FindById(licence.m_hWnd, 1021));
  EXPECT_NE(text.find(u"2. You may not sell it."), std::u16string::npos) << "the text is read whole";
  Shot(licence.m_hWnd, "qvcdfront_licence_1033");
  licence.DestroyWindow();
}

// Next with the network choice: the package starts with its exact command
// line while the menu hides under its hidden title; the menu holds the
// installer's mutex while it is open, and comes back when the package ends.
TEST_F(FrontEndMenu, NextStartsThePackageAndTheMenuHoldsTheInstallersMutex) {
  HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, u"QVCDFRONT_TEST_HOLD");
  ASSERT_NE(hold, nullptr);
  context_.installMode = u"/inst_mode\"lot4_on\" ";
  CLauncherDlg& menu = Open(1033);
  ASSERT_NE(menu.SharedMutex(), nullptr);
  {
    qvplat::RunAs other(u"another-user");
    HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\QVINST_WIRELESS_WAKEUP_2012");
    EXPECT_NE(seen, nullptr) << "the installer sees the menu open";
    if (seen) CloseHandle(seen);
  }
  ui::Click(Item(1027));
  ASSERT_TRUE(Checked(1027));
  ui::Click(Item(4));
  ASSERT_TRUE(PumpUntil([] { return !qvplat::RecordedCalls("started").empty(); }));
  EXPECT_EQ(qvplat::RecordedCalls("started")[0],
            "\"C:\\Media Disc\\Setup\\setup.exe\" /network /l0x0409 //inst_mode\"lot4_on\" ");
  ASSERT_TRUE(PumpUntil([&] { return ui::TextOf(menu.m_hWnd) == kHiddenTitle && !IsWindowVisible(menu.m_hWnd); }));
  ui::Pump();
  EXPECT_TRUE(qvplat::RecordedCalls("ended").empty()) << "the package still runs";
  SetEvent(hold);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(menu.m_hWnd) && ui::TextOf(menu.m_hWnd) == menu.Caption(); }));
  EXPECT_EQ(qvplat::RecordedCalls("ended").size(), 1u);
  ASSERT_TRUE(LaunchEnds());
  menu_->DestroyWindow();
  menu_.reset();
  HANDLE after = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\QVINST_WIRELESS_WAKEUP_2012");
  EXPECT_EQ(after, nullptr) << "a closed menu lets the installer run";
  if (after) CloseHandle(after);
  CloseHandle(hold);
}

// Another program finds the hidden menu by its title and asks it to close
// once the package ends.
TEST_F(FrontEndMenu, AMenuAskedToCloseGoesWhenThePackageEnds) {
  HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, u"QVCDFRONT_TEST_HOLD");
  ASSERT_NE(hold, nullptr);
  CLauncherDlg& menu = Open(1033);
  ui::Click(Item(4));
  HWND hidden = nullptr;
  // The launch thread retitles the menu, then hides it.
  ASSERT_TRUE(PumpUntil([&] {
    return (hidden = FindWindowW(nullptr, kHiddenTitle)) != nullptr && !IsWindowVisible(menu.m_hWnd);
  }));
  EXPECT_EQ(hidden, menu.m_hWnd);
  PostMessageW(hidden, WM_CLOSE_AFTER_LAUNCH, 0, 0);
  ui::Pump();
  SetEvent(hold);
  ASSERT_TRUE(LaunchEnds());
  ui::Pump();
  EXPECT_EQ(qvplat::RecordedCalls("ended").size(), 1u);
  EXPECT_FALSE(IsWindowVisible(menu.m_hWnd)) << "the menu ended instead of coming back";
  CloseHandle(hold);
}

// With Close=1 the menu starts in its own thread and ends once a program
// started; an opened document leaves it open.
TEST_F(FrontEndMenu, TheClosingModeEndsTheMenuOnlyAfterAProgramStarted) {
  std::string ini(kMainIni);
  ini.replace(ini.find("Close=0"), 7, "Close=1");
  WriteText(std::u16string(kMedia) + u"qvcdfront.ini", ini);
  CLauncherDlg& menu = Open(1033);
  qvplat::ClearRecordedShellCalls();
  ui::Click(Item(1003));
  ui::Pump();
  EXPECT_EQ(qvplat::RecordedShellCalls().size(), 1u);
  EXPECT_TRUE(IsWindowVisible(menu.m_hWnd)) << "a document leaves the menu open";
  EXPECT_EQ(menu.LaunchThread(), nullptr) << "no launch thread in the closing mode";
  ui::Click(Item(1028));
  ui::Click(Item(4));
  ui::Pump();
  ASSERT_EQ(qvplat::RecordedCalls("started").size(), 1u);
  EXPECT_EQ(qvplat::RecordedCalls("started")[0], "\"C:\\Media Disc\\Tools\\tools.exe\" /all");
  EXPECT_FALSE(IsWindowVisible(menu.m_hWnd)) << "the menu ended";
}

TEST_F(FrontEndMenu, TheGuideLinkHandsItsDocumentToTheShell) {
  CLauncherDlg& menu = Open(1033);
  qvplat::ClearRecordedShellCalls();
  ui::Click(Item(1003));
  ASSERT_TRUE(PumpUntil([] { return !qvplat::RecordedShellCalls().empty(); }));
  const auto calls = qvplat::RecordedShellCalls();
  ASSERT_GE(calls[0].args.size(), 4u);
  EXPECT_EQ(calls[0].args[0], u"open");
  EXPECT_EQ(calls[0].args[1], std::u16string(kMedia) + u"Manual\\guide.pdf");
  EXPECT_EQ(calls[0].args[3], kMedia);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(menu.m_hWnd) && ui::TextOf(menu.m_hWnd) == menu.Caption(); }));
  ASSERT_TRUE(LaunchEnds());
  EXPECT_TRUE(qvplat::RecordedCalls("started").empty());
}

TEST_F(FrontEndMenu, NextWaitsForAChoiceAndTheKeysFollowTheMenusRules) {
  std::string ini(kMainIni);
  ini.erase(ini.find("DefaultBtn="), std::string("DefaultBtn=IDC_INSTALL_PERSONAL\r\n").size());
  WriteText(std::u16string(kMedia) + u"qvcdfront.ini", ini);
  CLauncherDlg& menu = Open(1033);
  EXPECT_FALSE(IsWindowEnabled(Item(4))) << "Next waits for a choice";
  ui::Click(Item(1028));
  EXPECT_TRUE(Checked(1028));
  EXPECT_TRUE(IsWindowEnabled(Item(4)));
  // The menu's own key rules: Space is swallowed but on Next, Tab goes to
  // Next and a second Tab back.
  qvplat::ClearRecordedShellCalls();
  SetFocus(Item(1003));
  MSG space{Item(1003), WM_KEYDOWN, VK_SPACE, 0, 0, {}};
  EXPECT_TRUE(menu.PreTranslateMessage(&space));
  MSG tab{Item(1003), WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_TRUE(menu.PreTranslateMessage(&tab));
  EXPECT_EQ(GetFocus(), Item(4));
  tab.hwnd = Item(4);
  EXPECT_TRUE(menu.PreTranslateMessage(&tab));
  EXPECT_EQ(GetFocus(), Item(1003));
  ui::Pump();
  EXPECT_TRUE(qvplat::RecordedShellCalls().empty()) << "the swallowed Space opened no guide";
  MSG escape{Item(1003), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(menu.PreTranslateMessage(&escape));
  EXPECT_FALSE(IsWindowVisible(menu.m_hWnd)) << "Escape ends the menu";
}

}  // namespace
