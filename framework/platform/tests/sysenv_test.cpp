/*
 * Checks how the system helpers tell who opened a driver sheet, which Windows version is running,
 * and whether a window belongs to the shell. Each test works on a machine of its own from the
 * fixture, with window chains, copied modules and a "winver" setting standing for the real system.
 * DetermineInvocationSource gets a chain's last window and has to climb from there. Version
 * answers that may be cached for the whole process are asked in a child process, whose exit code
 * carries the result back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <windows.h>

#include "SystemEnv.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "test_window.h"
#include "win/window.h"

using namespace Kzpf;

namespace {

class SystemEnvTest : public qvtest::FreshMachine {
 protected:
  // Static, so that the captureless lambdas handed to ExpectInFreshProcess can call it.
  static void SetWinver(const char* version) { qvplat::SetMachineSetting("winver", version); }

  // A chain of windows from the top down; the last one is the owner.
  HWND Chain(std::initializer_list<const char16_t*> titles) {
    // Each window becomes the parent of the next, so {A, B, C} gives A at the top and returns C.
    // An empty list returns null.
    HWND parent = nullptr;
    for (const char16_t* title : titles) {
      parent = qvtest::MakeWindow(u"Dialog", title, parent);
      EXPECT_NE(parent, nullptr);
    }
    return parent;
  }

  // Runs `probe` in a new process of this test program, so that the
  // process-wide version caches start empty, and expects its exit code.
  template <typename Probe>
  void ExpectInFreshProcess(Probe probe, int expected) {
    // The threadsafe style starts the test program again and runs the test from its beginning to
    // this point, instead of only forking. With a plain fork the child would inherit version
    // caches already filled by the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          int result = probe();
          std::error_code ec;
          std::filesystem::remove_all(root(), ec);
          std::exit(result);
        },
        ::testing::ExitedWithCode(expected), "");
  }

  // A module file whose name Windows knows as `name`, made from one of the
  // build's own modules.
  static std::u16string PlaceModule(const std::u16string& folder, const std::u16string& name) {
    // The result is ignored because the folder may already exist, as the system folder can.
    CreateDirectoryW(folder.c_str(), nullptr);
    std::u16string path = folder + u"\\" + name;
    std::error_code ec;
    // Overwriting lets the copy succeed even where a file of that name is already in the folder.
    std::filesystem::copy_file(qvplat::ModuleOutputDir() / "ws2_32.so", qvplat::ToHostPath(path),
                               std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    return path;
  }
};

TEST_F(SystemEnvTest, RequestKindsMapToTheirSources) {
  const struct {
    int kind;
    int source;
  } cases[] = {{0, 0}, {2, 3}, {3, 4}, {4, 5}, {5, kInvokedUnknown}, {-1, kInvokedUnknown}};
  for (const auto& c : cases) {
    // No detail code is expected to be -7, so the check below also proves that the call wrote the
    // value rather than left it alone.
    int detail = -7;
    EXPECT_EQ(DetermineInvocationSource(nullptr, u"P7410", c.kind, &detail), c.source) << c.kind;
    EXPECT_EQ(detail, kDetailNone) << c.kind;
  }
}

TEST_F(SystemEnvTest, DocumentSheetWithoutOwnerIsAnApplication) {
  int detail = -7;
  EXPECT_EQ(DetermineInvocationSource(nullptr, u"P7410", kSheetRequestDocument, &detail), kInvokedFromApplication);
  EXPECT_EQ(detail, kDetailNoTitle);
  // The detail pointer is optional: null gives the same source.
  EXPECT_EQ(DetermineInvocationSource(nullptr, u"P7410", kSheetRequestDocument, nullptr), kInvokedFromApplication);
}

TEST_F(SystemEnvTest, PrintingDefaultsDialogIsThePrintersFolder) {
  for (const char16_t* title : {u"P7410 Printing Defaults", u"P7410 \u6A19\u6E96\u306E\u8A2D\u5B9A"}) {
    // The telling title is on the middle window. The owner passed in is the tab page below it, so
    // the function has to climb one level to find the title.
    HWND owner = Chain({u"Printers", title, u"Tab page"});
    int detail = 0;
    EXPECT_EQ(DetermineInvocationSource(owner, u"P7410", kSheetRequestDocument, &detail), kInvokedFromPrintersFolder);
    EXPECT_EQ(detail, kDetailPrintingDefaults);
  }
}

// Only the title of the last window below the top counts: not the top's,
// not the owner's when it sits deeper.
TEST_F(SystemEnvTest, OnlyTheWindowBelowTheTopIsRead) {
  int detail = 0;
  // Here the wording is on the top window itself, and the window below it says something else. The
  // next chain puts it one level too deep, on the owner.
  HWND owner = Chain({u"Printing Defaults", u"Document Properties"});
  EXPECT_EQ(DetermineInvocationSource(owner, u"P7410", kSheetRequestDocument, &detail), kInvokedFromApplication);
  owner = Chain({u"Editor", u"Print", u"Printing Defaults"});
  EXPECT_EQ(DetermineInvocationSource(owner, u"P7410", kSheetRequestDocument, &detail), kInvokedFromApplication);
  EXPECT_EQ(detail, kDetailNoTitle);
}

// Titles are read whole: one longer than 260 characters that names the
// dialog near its end is still found.
TEST_F(SystemEnvTest, LongTitlesAreReadWhole) {
  // The title is 318 characters long: 300 fillers and the 18 of " Printing Defaults". A read cut
  // at 260 would hold nothing but fillers.
  std::u16string title(300, u'x');
  title += u" Printing Defaults";
  HWND owner = Chain({u"Printers", title.c_str(), u"Page"});
  int detail = 0;
  EXPECT_EQ(DetermineInvocationSource(owner, u"P7410", kSheetRequestDocument, &detail), kInvokedFromPrintersFolder);
  EXPECT_EQ(detail, kDetailPrintingDefaults);
}

TEST_F(SystemEnvTest, DriverNamedAfterTheDialogIsNotTakenForIt) {
  const char16_t* driver = u"Printing Defaults Driver";
  int detail = 0;
  // The title contains "Printing Defaults", but just as part of the driver's own name, so it must
  // not count. In the second chain the words appear again at offset 25, after the name and a
  // space, and that occurrence does.
  HWND owner = Chain({u"Editor", u"Printing Defaults Driver Properties", u"Page"});
  EXPECT_EQ(DetermineInvocationSource(owner, driver, kSheetRequestDocument, &detail), kInvokedFromApplication);
  EXPECT_EQ(detail, kDetailNoTitle);

  owner = Chain({u"Printers", u"Printing Defaults Driver Printing Defaults", u"Page"});
  EXPECT_EQ(DetermineInvocationSource(owner, driver, kSheetRequestDocument, &detail), kInvokedFromPrintersFolder);
  EXPECT_EQ(detail, kDetailPrintingDefaults);
}

TEST_F(SystemEnvTest, TitleMatchOutsideDriverName) {
  // "Defaults" starts at offsets 3 and 15, the two values passed as the last argument, and "Ab
  // Defaults" starts at 0 and 12. With that driver name, offset 3 is still accepted and 15 is
  // refused.
  std::u16string_view text = u"Ab Defaults Ab Defaults";
  EXPECT_TRUE(TitleMatchOutsideDriverName(text, u"Defaults", nullptr, 3));
  EXPECT_TRUE(TitleMatchOutsideDriverName(text, u"Defaults", u"Other", 3));
  EXPECT_TRUE(TitleMatchOutsideDriverName(text, u"Defaults", u"Ab Defaults", 3));
  EXPECT_FALSE(TitleMatchOutsideDriverName(text, u"Defaults", u"Ab Defaults", 15));
}

// The operating system's printui.dll and its MUI files, and the language
// query of Kernel32, do not exist on this machine: every way to the title
// ends without one.
TEST_F(SystemEnvTest, PreferencesTitleWithoutTheSystemResources) {
  // The old text shows that a failed call empties the string instead of leaving a previous title
  // in it.
  std::u16string title = u"stale";
  EXPECT_FALSE(GetPrintUiPreferencesTitle(&title));  // 6.2: GetUserPreferredUILanguages missing
  EXPECT_TRUE(title.empty());
  SetWinver("5.1.2600");
  EXPECT_FALSE(GetPrintUiPreferencesTitle(&title));  // no System32\printui.dll
  SetWinver("4.0.1381");
  EXPECT_FALSE(GetPrintUiPreferencesTitle(&title));  // no version kind
  SetWinver("6.1.7601");

  HKEY key = nullptr;
  // The value is written for the current user so that the lookup for 6.1 gets a language to work
  // with. It then fails at the missing file, a later step than in the calls above.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const char16_t id[] = u"0409";
  // sizeof(id) counts the terminator too: five UTF-16 units, ten bytes.
  ASSERT_EQ(RegSetValueExW(key, u"MultiUILanguageID", 0, REG_SZ, reinterpret_cast<const BYTE*>(id), sizeof(id)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_FALSE(GetPrintUiPreferencesTitle(&title));  // no MUI\Fallback\0409\printui.dll.mui
  EXPECT_FALSE(GetPrintUiPreferencesTitle(nullptr));
}

TEST_F(SystemEnvTest, WindowsVersionKinds) {
  // A pair that is not known gives 0 rather than the nearest kind: 5.3 does not fall back to the 3
  // of 5.2. For major 6 the minor makes no difference here, as 6.0 and 6.3 both give 4.
  const struct {
    const char* version;
    int kind;
  } cases[] = {{"4.10.1998", 0}, {"5.0.2195", 1}, {"5.1.2600", 2}, {"5.2.3790", 3},
               {"5.3.1", 0},     {"6.0.6000", 4}, {"6.3.9600", 4}};
  for (const auto& c : cases) {
    SetWinver(c.version);
    EXPECT_EQ(GetWindowsVersionKind(), c.kind) << c.version;
  }
}

TEST_F(SystemEnvTest, Windows10NeedsTheVersionCheck) {
  // The comma operator sets the version before the kind is asked, inside the child. The 7.0.1 case
  // shows that a major number above 6 is not enough for kind 5.
  ExpectInFreshProcess([] { return (SetWinver("10.0.19041"), GetWindowsVersionKind()); }, 5);
  ExpectInFreshProcess([] { return (SetWinver("7.0.1"), GetWindowsVersionKind()); }, 0);
}

TEST_F(SystemEnvTest, IsOSVersionAtLeastComparesMajorThenMinor) {
  SetWinver("6.2.9200");
  EXPECT_TRUE(IsOSVersionAtLeast(6, 2));
  // A higher major decides alone: 6 is above 5, so the minor 2 is not held against 9.
  EXPECT_TRUE(IsOSVersionAtLeast(5, 9));
  EXPECT_FALSE(IsOSVersionAtLeast(6, 3));
  EXPECT_FALSE(IsOSVersionAtLeast(10, 0));
  ExpectInFreshProcess([] { return (SetWinver("5.2.3790"), IsVistaOrLater() ? 1 : 0); }, 0);
  ExpectInFreshProcess([] { return (SetWinver("6.0.6000"), IsVistaOrLater() ? 1 : 0); }, 1);
}

TEST_F(SystemEnvTest, ProtectedModeWithoutIeframe) { EXPECT_FALSE(IsProtectedModeProcess()); }

TEST_F(SystemEnvTest, ShellOwnerIsTheModuleOfTheTopWindow) {
  EXPECT_FALSE(IsShellOwnerWindow(nullptr));
  HMODULE shell = LoadLibraryW(PlaceModule(qvplat::SystemDir(), u"SHELL32.dll").c_str());
  ASSERT_NE(shell, nullptr) << GetLastError();
  HWND top = qvtest::MakeWindow(u"CabinetWClass", u"Printers", nullptr, shell);
  // The child is made without the shell's module, so a true answer for it has to come from the top
  // window.
  HWND child = qvtest::MakeWindow(u"Dialog", u"Page", top);
  EXPECT_TRUE(IsShellOwnerWindow(top));
  EXPECT_TRUE(IsShellOwnerWindow(child));
  EXPECT_FALSE(IsShellOwnerWindow(qvtest::MakeWindow(u"Editor", u"Document", nullptr, nullptr)));

  // This copy differs from the accepted one both in its folder and in the letter case of its name.
  // The test therefore does not tell which of the two makes the answer false.
  HMODULE lower = LoadLibraryW(PlaceModule(qvplat::WindowsDir() + u"\\Other", u"Shell32.dll").c_str());
  ASSERT_NE(lower, nullptr) << GetLastError();
  EXPECT_FALSE(IsShellOwnerWindow(qvtest::MakeWindow(u"CabinetWClass", u"Printers", nullptr, lower)));
  DestroyWindow(top);
  FreeLibrary(lower);
  FreeLibrary(shell);
}

// Before Windows XP only the shell's windows can be the printers folder.
TEST_F(SystemEnvTest, BeforeXPAnOwnerOutsideTheShellIsAnApplication) {
  // The child's exit code is the invocation source itself, so the 3 below is the value
  // DetermineInvocationSource must return.
  ExpectInFreshProcess(
      [] {
        SetWinver("5.0.2195");
        return DetermineInvocationSource(nullptr, u"P7410", kSheetRequestDocument, nullptr);
      },
      3);
}

}  // namespace
