// The browser launch and the resources by language: the address made one
// argument of the browser's command, the languages tried for a resource,
// the title text filled without being a format, and the launch against the
// test machine's browser (a new window, a hand-over to a running one).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "BrowserLauncher.h"
#include "ResourceStrings.h"
#include "browser_standin.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

using qvsupplies::BrowserCommandFor;

TEST(BrowserCommand, TheAddressIsAlwaysOneArgument) {
  const std::u16string url = u"https://o.example/a b?x=\"1\" /y:2";
  struct Case {
    std::u16string command, line;
  } cases[] = {
      {u"\"C:\\B\\b.exe\" \"%1\"", u"\"C:\\B\\b.exe\" \"https://o.example/a%20b?x=%221%22%20/y:2\""},
      // A bare placeholder is quoted, so the blanks and quotes cannot split it.
      {u"C:\\B\\b.exe -nohome %1", u"C:\\B\\b.exe -nohome \"https://o.example/a%20b?x=%221%22%20/y:2\""},
      {u"C:\\B\\b.exe", u"C:\\B\\b.exe \"https://o.example/a%20b?x=%221%22%20/y:2\""},
      {u"b.exe %1 -- %1", u"b.exe \"https://o.example/a%20b?x=%221%22%20/y:2\" -- \"https://o.example/a%20b?x=%221%22%20/y:2\""},
  };
  for (const Case& c : cases) EXPECT_EQ(BrowserCommandFor(c.command, url), c.line) << qvplat::ToUtf8(c.command);
  // A "%1" the address itself holds (a percent escape) is not a placeholder.
  EXPECT_EQ(BrowserCommandFor(u"b \"%1\"", u"http://h/%1A"), u"b \"http://h/%1A\"");
  // Split as the browser's start-up code splits it, each placeholder is one
  // argument holding the address, also one that ends in backslashes.
  for (const std::u16string& address : {std::u16string(u"http://h/a\\"), std::u16string(u"http://h/a\\\\b\\\\")}) {
    for (const std::u16string& command : {std::u16string(u"b.exe %1 -- %1"), std::u16string(u"b.exe \"%1\" -- \"%1\"")}) {
      int count = 0;
      LPWSTR* argv = CommandLineToArgvW(BrowserCommandFor(command, address).c_str(), &count);
      ASSERT_NE(argv, nullptr);
      ASSERT_EQ(count, 4) << qvplat::ToUtf8(command);
      EXPECT_EQ(std::u16string(argv[1]), address);
      EXPECT_EQ(std::u16string(argv[2]), u"--");
      EXPECT_EQ(std::u16string(argv[3]), address);
      LocalFree(argv);
    }
  }
}

TEST(ResourceLanguages, RelativesBeforeTheSystemsBeforeNeutralBeforeTheFallback) {
  using L = std::vector<uint16_t>;
  struct Case {
    L present;
    uint16_t chosen, system, fallback;
    L order;
  } cases[] = {
      {{0x080C, 0x040C}, 0x0C0C, 0x0409, 0x0409, {0x040C, 0x080C}},
      {{0x0409, 0x0407, 0x0000}, 0x0411, 0x0407, 0x0409, {0x0407, 0x0407, 0x0000, 0x0409}},
      {{0x0000}, 0x0411, 0x0407, 0x0409, {0x0000}},
      {{0x0407, 0x0409, 0x0411}, 0x0407, 0x0407, 0x0409, {0x0407, 0x0407, 0x0407, 0x0407, 0x0409}},
      {{}, 0x0409, 0x0409, 0x0409, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qvsupplies::CandidateLanguages(c.present, c.chosen, c.system, c.fallback), c.order);
}

TEST(ResourceStrings, ATranslatedTitleIsFilledNotFormatted) {
  EXPECT_EQ(qvsupplies::FillStringArgument(u"Tag - %s", u"P7410"), u"Tag - P7410");
  // Only the first "%s"; a "%n", "%d" or a second "%s" stays text.
  EXPECT_EQ(qvsupplies::FillStringArgument(u"%n%d %s %s 100%", u"%s"), u"%n%d %s %s 100%");
  EXPECT_EQ(qvsupplies::FillStringArgument(u"no insert", u"x"), u"no insert");
}

class ResourceLibrary : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    library_ = LoadLibraryExW((qvplat::ModuleOutputDir() / "qvsrres.so").u16string().c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(library_, nullptr);
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
    FreshMachine::TearDown();
  }
  HMODULE library_ = nullptr;
};

TEST_F(ResourceLibrary, StringsAndTemplatesInTheLanguageOrItsRelatives) {
  std::u16string text;
  // German (Austria) is not there: German (Germany) is its relative.
  qvsupplies::ResourceStringLoader austria(library_, 0x0C07, 1033);
  EXPECT_EQ(austria.LoadResString(4517, &text), 1);
  EXPECT_EQ(text, u"Deutschland");
  qvsupplies::ResourceStringLoader japanese(library_, 0x0411, 1033);
  EXPECT_EQ(japanese.Text(15), u"利用できる電話番号リストがありません。");
  EXPECT_NE(japanese.LoadLangResource(RT_DIALOG, 102), nullptr);
  // An id the library lacks: an empty text, the program's own table answers.
  EXPECT_EQ(japanese.LoadResString(99, &text), 1);
  EXPECT_EQ(text, u"");
  // Without a library nothing is read.
  qvsupplies::ResourceStringLoader none(nullptr, 0x0409, 1033);
  EXPECT_EQ(none.LoadResString(6, &text), 0);
  EXPECT_EQ(none.LoadLangResource(RT_DIALOG, 103), nullptr);
}


// What the programs load of the window system at run time.
TEST_F(ResourceLibrary, TheInputMethodManagerAndPicturesWithTheirColourTables) {
  HMODULE imm = LoadLibraryW(u"imm32.dll");
  ASSERT_NE(imm, nullptr);
  using Disable = BOOL(WINAPI*)(DWORD);
  auto disable = reinterpret_cast<Disable>(GetProcAddress(imm, "ImmDisableIME"));
  ASSERT_NE(disable, nullptr);
  EXPECT_TRUE(disable(static_cast<DWORD>(-1)));
  FreeLibrary(imm);

  // An 8-bit picture from a file keeps its depth and colour table.
  const std::u16string path = u"C:\\tag.bmp";
  bool ok = false;
  std::filesystem::copy_file(std::filesystem::path(QV_SOURCE_DIR_VALUE) / "programs/qvsupplies/res/pictures/servicetag_p7410.bmp",
                             qvplat::ToHostPathForWriting(path, &ok));
  auto* bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, 0x2070));
  ASSERT_NE(bitmap, nullptr);
  DIBSECTION section{};
  ASSERT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
  EXPECT_EQ(section.dsBmih.biBitCount, 8);
  EXPECT_EQ(section.dsBm.bmWidth, 180);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RGBQUAD table[256] = {};
  const UINT colours = GetDIBColorTable(memory, 0, 256, table);
  EXPECT_GE(colours, 5u);
  EXPECT_EQ(table[0].rgbRed, 255);  // the picture's first colour: its white ground
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

class Launch : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(qvtest::InstallBrowser());
  }
  void TearDown() override {
    qvtest::CloseBrowser();
    FreshMachine::TearDown();
  }
};

TEST_F(Launch, TheBrowsersNewWindowIsFoundAndASecondStartHandsOver) {
  // The page loads after the launcher has read the address in the title
  // even on a loaded machine (a title already showing the page counts as
  // one change only, and the wait for a second one then runs out).
  const DWORD load = 1500;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\QvBrowser", u"LoadMs", REG_DWORD, &load, sizeof load),
            ERROR_SUCCESS);
  DWORD before = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &before, 0));
  qvsupplies::BrowserLauncher first(u"http://127.0.0.1:1/order?MD=7410&X=a b", 10000, 5000);
  ASSERT_TRUE(first.HasDefaultBrowser());
  EXPECT_EQ(first.LaunchAndWait(), 1);
  ASSERT_NE(first.window(), nullptr);
  EXPECT_EQ(first.window(), qvtest::BrowserWindow());
  EXPECT_FALSE(first.timedOut());
  char16_t title[128] = {};
  GetWindowTextW(first.window(), title, 128);
  EXPECT_EQ(std::u16string(title), u"order - Browser");
  // Brought to the front once its page showed.
  EXPECT_EQ(qvtest::BrowserFronted(), 1u);
  // The lock on the foreground was lifted only for the moment.
  DWORD after = 0;
  SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &after, 0);
  EXPECT_EQ(after, before);

  // The second start ends at once; the browser that runs shows the page.
  qvsupplies::BrowserLauncher second(u"http://127.0.0.1:1/recycle", 10000, 5000);
  EXPECT_EQ(second.LaunchAndWait(), 1);
  EXPECT_EQ(second.window(), first.window());
  GetWindowTextW(first.window(), title, 128);
  EXPECT_EQ(std::u16string(title), u"recycle - Browser");
  EXPECT_GE(qvtest::BrowserFronted(), 2u);
  EXPECT_EQ(qvtest::BrowserAddresses(),
            (std::vector<std::u16string>{u"http://127.0.0.1:1/order?MD=7410&X=a%20b", u"http://127.0.0.1:1/recycle"}));
}

// A page that never loads is waited for only as long as the setting says.
TEST_F(Launch, APageThatNeverLoadsIsWaitedForOnlySoLong) {
  const DWORD never = 60000;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\QvBrowser", u"LoadMs", REG_DWORD, &never, sizeof never),
            ERROR_SUCCESS);
  qvsupplies::BrowserLauncher launcher(u"http://127.0.0.1:1/order", 10000, 400);
  const DWORD start = GetTickCount();
  EXPECT_EQ(launcher.LaunchAndWait(), 1);
  EXPECT_LT(GetTickCount() - start, 8000u);
  EXPECT_TRUE(launcher.timedOut());
  ASSERT_NE(launcher.window(), nullptr);
  char16_t title[128] = {};
  GetWindowTextW(launcher.window(), title, 128);
  EXPECT_EQ(std::u16string(title), u"http://127.0.0.1:1/order");
}

TEST_F(Launch, WithoutARegisteredBrowserNothingStarts) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"http");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"QvBrowserURL");
  qvsupplies::BrowserLauncher launcher(u"http://127.0.0.1:1/", 1000, 1000);
  EXPECT_FALSE(launcher.HasDefaultBrowser());
  EXPECT_EQ(launcher.LaunchAndWait(), 0);
  // A command naming a program that is not there starts nothing.
  qvtest::SetRegistryText(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", nullptr, u"\"C:\\Gone\\b.exe\" \"%1\"");
  EXPECT_TRUE(launcher.HasDefaultBrowser());
  EXPECT_EQ(launcher.LaunchAndWait(), 0);
  EXPECT_TRUE(qvtest::BrowserCommandLines().empty());
}

}  // namespace
