// The UI session over the installed queue: the session's printer, rights and
// invocation source, and the temporary document-property files' life.
#include <gtest/gtest.h>

#include <string>

#include "SystemUIInfo.h"
#include "installed_p7410.h"
#include "test_window.h"
#include "win/registry.h"
#include "win/window.h"

namespace {

using namespace Kzpf;

// Cleanup deals with a temporary file and with the registry value that names it, so the helpers
// look at the two separately: Exists asks the file system, Registered the key of the current user.
class UiSession : public kzfwtest::InstalledP7410 {
 protected:
  // Sets the file's last write `hours` back from now.
  static void Age(const std::u16string& path, ULONGLONG hours) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // FILETIME counts 100-nanosecond ticks in two 32-bit halves, so the subtraction is done on the
    // joined 64-bit value. One hour is 3600 * 10000000 = 36000000000 ticks, already more than the
    // low half can hold.
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= hours * 3600ULL * 10000000ULL;
    FILETIME then{t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &then));
    CloseHandle(file);
  }
  static bool Exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  bool Registered(const CDocPropFile& files, const std::u16string& path) {
    HKEY key = nullptr;
    // A key that cannot be opened counts as not registered. The values are named by the file's
    // full path, and the null data arguments below ask only whether the value exists.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, files.KeyPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    const bool found = RegQueryValueExW(key, path.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
  }
};

TEST_F(UiSession, TheSessionKnowsItsPrinterRightsAndSourceOnce) {
  std::u16string name = installed().printerName;
  OEMUIPSPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = printer();
  param.pPrinterName = name.data();
  struct Case {
    int kind;
    DWORD flags;
    bool mayChange;
    int source;
  };
  // Only the sheet kind's own no-permission bit counts.
  const Case cases[] = {
      {kSessionDocumentProperties, 0, true, kInvokedDocumentSettings},
      {kSessionDocumentProperties, kDocumentNoPermission, false, kInvokedDocumentSettings},
      {kSessionDeviceProperties, kDocumentNoPermission, true, kInvokedDeviceProperties},
      {kSessionDeviceProperties, kDeviceNoPermission, false, kInvokedDeviceProperties},
      {kSessionDocumentProperties, kUserDefaultFlag, true, kInvokedUserDefaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    param.dwFlags = c.flags;
    // kDocumentNoPermission is tried with both kinds: it takes the right away from a document
    // session and leaves a device session its right, so the kind must be passed along with the
    // flags.
    CSystemUIInfo session(nullptr, &param, nullptr, c.kind);
    EXPECT_EQ(session.Printer(), printer());
    EXPECT_EQ(session.PrinterName(), name);
    EXPECT_EQ(session.MayChange(), c.mayChange);
    int detail = -1;
    EXPECT_EQ(session.GetInvocationSource(nullptr, &detail), c.source);
    // Worked out once: a later call with another window gets the same.
    HWND other = qvtest::MakeWindow(u"KzSessionOwner", u"Printing Preferences");
    EXPECT_EQ(session.GetInvocationSource(other), c.source);
    DestroyWindow(other);
  }
  CPrintingUIInfo printing(printer());
  EXPECT_EQ(printing.PrinterName(), name);
  EXPECT_TRUE(printing.MayChange());
  EXPECT_EQ(printing.GetInvocationSource(nullptr), kInvokedWithoutSheet);
  // Without a printer handle there is no right to change anything.
  EXPECT_FALSE(CPrintingUIInfo(nullptr).MayChange());
}

TEST_F(UiSession, TemporaryFilesGoWhenTheirOwnerIsGoneAndTheyAreOld) {
  CDocPropFile files(printer());
  HWND live = qvtest::MakeWindow(u"KzSessionOwner", u"Document");
  HWND gone = qvtest::MakeWindow(u"KzSessionOwner", u"Document");
  HWND child = qvtest::MakeWindow(u"KzSessionOwner", u"", gone);
  std::u16string ofLive, young, old, byHand;
  files.CreateTempFile(&ofLive, live);
  files.CreateTempFile(&young, child);  // registered with its top-level window
  files.CreateTempFile(&old, gone);
  files.CreateTempFile(&byHand, gone);
  for (const auto* path : {&ofLive, &young, &old, &byHand}) {
    ASSERT_FALSE(path->empty());
    EXPECT_TRUE(Exists(*path));
    const size_t slash = path->find_last_of(u'\\');
    EXPECT_EQ(path->substr(slash + 1, 2), u"kz") << qvplat::ToUtf8(*path);
  }
  // Destroying a window destroys its children too, so the owners of young, old and byHand are all
  // gone from here on.
  DestroyWindow(gone);
  Age(ofLive, 500);
  // The age limit for files without an owner lies between these two: 100 hours old is kept and 120
  // is deleted.
  Age(young, 100);
  Age(old, 120);
  DeleteFileW(byHand.c_str());

  files.Cleanup();
  EXPECT_TRUE(Exists(ofLive)) << "its owner lives, however old the file";
  EXPECT_TRUE(Registered(files, ofLive));
  EXPECT_TRUE(Exists(young));
  EXPECT_TRUE(Registered(files, young));
  EXPECT_FALSE(Exists(old));
  EXPECT_FALSE(Registered(files, old));
  EXPECT_FALSE(Registered(files, byHand)) << "a value whose file was deleted goes";
  DestroyWindow(live);
}

TEST_F(UiSession, CleanupDeletesNothingButThePluginsOwnTemporaryFiles) {
  // Values any program of the user could write, naming files that are not
  // the plug-in's, with owners long gone and old last writes.
  CDocPropFile files(printer());
  WCHAR folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  const std::u16string temp = folder;
  // Each path fails in one way: the first has the kz name but lies outside the temporary folder,
  // the second lies in it under another name, and the third has folder and name right but is a
  // directory.
  const std::u16string outside = u"C:\\Windows\\kzkeep.tmp";
  const std::u16string notOurs = temp + u"report.doc";
  const std::u16string subfolder = temp + u"kzsub.tmp";
  ASSERT_TRUE(CreateDirectoryW(subfolder.c_str(), nullptr));
  for (const std::u16string& path : {outside, notOurs}) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << qvplat::ToUtf8(path);
    // Closed before Age, which opens the file again: this handle shares nothing, so a second open
    // would fail while it is held.
    CloseHandle(file);
    Age(path, 1000);
  }
  HKEY key = nullptr;
  // Creates the key if it is not there yet, since no CreateTempFile call has been made in this
  // test.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, files.KeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const BYTE noOwner[16] = {0x01, 0x02};
  for (const std::u16string& path : {outside, notOurs, subfolder})
    RegSetValueExW(key, path.c_str(), 0, REG_BINARY, noOwner, sizeof noOwner);
  RegCloseKey(key);

  files.Cleanup();
  EXPECT_TRUE(Exists(outside));
  EXPECT_TRUE(Exists(notOurs));
  EXPECT_TRUE(Exists(subfolder));
  // The value is dropped although its file is left alone, so a foreign entry is not met again at
  // the next clean-up.
  EXPECT_FALSE(Registered(files, outside));
  EXPECT_FALSE(IsOwnTempFile(notOurs));
  EXPECT_FALSE(IsOwnTempFile(subfolder));
}

}  // namespace
