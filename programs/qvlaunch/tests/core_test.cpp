// The quick launch utility's logic: its command line, which tools the
// registry says are installed, the saved settings, the language, what each
// tool button starts (quoted programs, the updater beside the status
// programs' folder, the guide's topic), one copy per session with its pipe
// for this account only, and the administrator test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Launcher.h"
#include "PrinterRows.h"
#include "SingleInstance.h"
#include "Starters.h"
#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace {

using namespace qvlaunch;

// The value is written as null-ended UTF-16 text and missing keys are created on the way.
// ASSERT_EQ in a void helper leaves only the helper, so a failed create is recorded while the
// calling test goes on. The view flag is or-ed into the access mask; 0 keeps the process's own
// registry view.
void SetText(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& value,
             REGSAM view = 0) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // REG_SZ sizes are in bytes and count the ending null: "P7410" is stored as (5 + 1) * 2 = 12
  // bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

void SetDword(HKEY root, const std::u16string& path, const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// Makes an empty file with all its parent folders. CreateDirectoryW makes one level per call, so
// for C:\A\B\f.exe the loop makes C:\A, the call after it C:\A\B, and then the file follows. A
// folder that exists already makes the call fail, which is ignored.
void Touch(const std::u16string& path) {
  const size_t slash = path.rfind(u'\\');
  std::u16string folder = path.substr(0, slash);
  // The search starts at index 3, behind the drive's "C:\", so the root itself is not created.
  for (size_t at = folder.find(u'\\', 3); at != std::u16string::npos; at = folder.find(u'\\', at + 1))
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  // The loop stops at the last backslash within the folder's path, so the innermost folder is left
  // for this call.
  CreateDirectoryW(folder.c_str(), nullptr);
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << qvplat::ToUtf8(path);
  CloseHandle(f);
}

// This is the driver's name and also the name of its subkey; the tests append it directly to the
// key prefixes, which therefore have to end in a backslash.
constexpr const char16_t* kDriver = u"QV P7410";
// The closing backslash lets a program name be appended as it is, and the same text serves as the
// DIRPATH value from which the updater's place is worked out.
constexpr const char16_t* kStatusFolder = u"C:\\Program Files\\Quorvel\\Status Monitor\\";

// Each test gets its own machine, and the suite is not installed in the set-up: a test calls
// InstallSuite when it needs the tools, so the bare machine can be tested first.
class QuickLaunchCore : public qvtest::FreshMachine {
 protected:
  // Two launcher printer keys of one model; the status window, tool box and
  // updater of the first, the guide of the model, the address-book tool.
  void InstallSuite() {
    SetText(HKEY_LOCAL_MACHINE, std::u16string(kPrintersKey) + kDriver, u"PrinterModel", u"P7410");
    SetText(HKEY_LOCAL_MACHINE, std::u16string(kPrintersKey) + kDriver, u"AIONAME", u"P7410 AIO");
    // This second key carries the same model as the first and no entries for the tools, so it
    // tests that a model is offered once and that the key lookup settles on the first key.
    SetText(HKEY_LOCAL_MACHINE, std::u16string(kPrintersKey) + u"QV P7410 PCL", u"PrinterModel", u"P7410");
    SetText(HKEY_LOCAL_MACHINE, std::u16string(kStatusPrintersKey) + kDriver, u"PSW", u"1");
    SetText(HKEY_LOCAL_MACHINE, std::u16string(kStatusPrintersKey) + kDriver, u"TOOLPATH",
            u"C:\\Program Files\\Quorvel\\Tool Box\\qvtoolbox.exe");
    SetText(HKEY_LOCAL_MACHINE, kStatusKey, u"QVSTATPROV", std::u16string(kStatusFolder) + u"qvstatprov.exe");
    SetText(HKEY_LOCAL_MACHINE, kStatusKey, u"DIRPATH", kStatusFolder);
    SetText(HKEY_LOCAL_MACHINE, std::u16string(kUpdaterPrintersKey) + kDriver, u"MODEL", u"P7410");
    SetText(HKEY_LOCAL_MACHINE, std::u16string(kGuideKey) + u"P7410", u"GUIDEPATH",
            u"C:\\Program Files\\Quorvel\\Guide\\p7410.chm");
    SetText(HKEY_LOCAL_MACHINE, std::u16string(kGuideKey) + u"P7410", u"TROUBLESHOOTING_PATH",
            u"C:\\Program Files\\Quorvel\\Guide\\trouble.pdf");
    // Of the registered paths just this guide and the Pellandor program get a file. The status
    // program, the tool box and the document are registry text alone, and the scan is still
    // expected to report the first two as installed.
    Touch(u"C:\\Program Files\\Quorvel\\Guide\\p7410.chm");
    // The 32-bit tools write their keys in the registry's 32-bit view.
    SetText(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Quorvel\\Pellandor\\P7410 AIO", u"VQANAME",
            u"C:\\Program Files (x86)\\Pellandor\\pellandor.exe");
    Touch(u"C:\\Program Files (x86)\\Pellandor\\pellandor.exe");
  }
};

// The table shows the rule's edges. "/Start" counts as "/s" because what follows the second
// character is ignored, and the case of s and i does not matter, while "/L" needs its capital. In
// " /s" the first two characters are a blank and a slash, so it is a normal start. "/s" also needs
// the user's key.
TEST_F(QuickLaunchCore, OnlyTheFirstTwoCharactersOfTheCommandLineCount) {
  const struct {
    const char16_t* line;
    bool userKey;
    StartMode mode;
  } cases[] = {
      {u"/s", true, StartMode::StartUp},     {u"/Start", true, StartMode::StartUp},
      {u"/s", false, StartMode::Normal},     {u" /s", true, StartMode::Normal},
      {u"/i", true, StartMode::Installer},   {u"/I", false, StartMode::Installer},
      {u"/L", true, StartMode::Tray},        {u"/l", true, StartMode::Normal},
      {u"", true, StartMode::Normal},
  };
  for (const auto& c : cases) {
    // The rows share one registry, so the key has to be made or removed for each of them;
    // otherwise the third row would still see the key of the second. The delete may find nothing,
    // and its result is not looked at.
    if (c.userKey) SetDword(HKEY_CURRENT_USER, kUserKey, u"LDlgSet", 1);
    else RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Quorvel\\Launcher");
    EXPECT_EQ(ParseLauncherCommandLine(c.line), c.mode) << qvplat::ToUtf8(c.line) << " key " << c.userKey;
  }
}

TEST_F(QuickLaunchCore, TheRegistrySaysWhichToolsAreInstalled) {
  ToolTable tools = DefaultToolTable();
  EXPECT_FALSE(ScanInstalledTools(tools)) << "an empty machine";
  // A state of -1 marks a tool that is not installed; 0 and 1 stand for an installed tool that is
  // hidden or shown.
  for (const auto& t : tools) EXPECT_EQ(t.state, -1);

  InstallSuite();
  // The table is taken afresh before each scan, so a state left by an earlier scan cannot satisfy
  // the checks.
  tools = DefaultToolTable();
  EXPECT_TRUE(ScanInstalledTools(tools));
  // InstallSuite registers neither the scan-button tool nor the scan program, so the last two rows
  // keep -1.
  const int expected[kToolCount] = {1, 1, 1, 1, 1, -1, -1};
  for (int i = 0; i < kToolCount; ++i) EXPECT_EQ(tools[i].state, expected[i]) << "row " << i;

  // A guide whose file is gone is no guide.
  DeleteFileW(u"C:\\Program Files\\Quorvel\\Guide\\p7410.chm");
  // The GUIDEPATH value is still in the registry, so row 3 can change from 1 to -1 only through
  // the check for the file.
  tools = DefaultToolTable();
  ScanInstalledTools(tools);
  EXPECT_EQ(tools[3].state, -1);
}

TEST_F(QuickLaunchCore, AToolNotInstalledIsSavedAsShownAndPositionsAreNeverNegative) {
  ToolTable tools = DefaultToolTable();
  tools[5].state = tools[6].state = -1;
  // Bit i of the mask belongs to row i. 0x5 has bits 0 and 2, so those rows become 1 and rows 1, 3
  // and 4 become 0; rows 5 and 6 keep -1, since a mask cannot make a tool installed.
  ApplyToolMask(tools, 0x1 | 0x4);
  const int expected[kToolCount] = {1, 0, 1, 0, 0, -1, -1};
  for (int i = 0; i < kToolCount; ++i) EXPECT_EQ(tools[i].state, expected[i]) << "row " << i;
  // Rows 0 and 2 give 0x1 and 0x4. The two rows at -1 add 0x20 and 0x40, together 0x65, so a tool
  // installed later is not found hidden by an old setting.
  EXPECT_EQ(ToolMaskToSave(tools), 0x1u | 0x4u | 0x20u | 0x40u);

  // With nothing saved the reader gives defaults: flags 1, a mask with all bits set so that no
  // tool is hidden, and no position.
  UserSettings none = ReadUserSettings();
  EXPECT_EQ(none.windowFlags, 1u);
  EXPECT_EQ(none.toolMask, 0xFFFFFFFFu);
  EXPECT_FALSE(none.hasPosition);
  // The left edge of -40 is read back as 0 while the top of 300 is kept, and the flags 4 | 1 come
  // back as 5. The right and bottom edges have no counterpart in the settings checked below.
  ASSERT_TRUE(SaveWindowSettings(RECT{-40, 300, 555, 477}, 4 | 1, 0x65));
  const UserSettings saved = ReadUserSettings();
  EXPECT_TRUE(saved.hasPosition);
  EXPECT_EQ(saved.x, 0);
  EXPECT_EQ(saved.y, 300);
  EXPECT_EQ(saved.windowFlags, 5u);
  EXPECT_EQ(saved.toolMask, 0x65u);
}

TEST_F(QuickLaunchCore, TheLanguageIsOneOfTheThirteenElseEnglish) {
  EXPECT_EQ(GetLauncherLanguage(), 1033) << "no setting";
  // Each of the thirteen speaks its own words; another language reads English.
  const struct {
    DWORD value;
    LANGID language;
    const char16_t* text;
  } cases[] = {{1041, 1041, u"プリンターを選択してください。"},
               {2052, 2052, u"请选择打印机。"},
               {1049, 1049, u"Выберите принтер."},
               {1031, 1031, u"Wählen Sie den Drucker."},
               {1034, 1033, u"Select printer."},
               {0, 1033, u"Select printer."}};
  // The setting is read anew at each call: the loop changes LangID and expects the next calls to
  // follow it within the same process. 1034 and 0 are not among the supported languages and fall
  // back to 1033.
  for (const auto& c : cases) {
    SetDword(HKEY_LOCAL_MACHINE, kUserKey, u"LangID", c.value);
    EXPECT_EQ(GetLauncherLanguage(), c.language) << c.value;
    EXPECT_EQ(LoadLanguageString(GetModuleHandleW(nullptr), 57439), c.text) << c.value;
  }
  // No text of the English table is missing from another language's: the
  // launcher takes no text from a second table.
  std::vector<std::pair<UINT, std::u16string>> english;
  // The English texts are collected first, as the measure for the other languages. Ids that give
  // an empty text are taken as unused and skipped.
  SetDword(HKEY_LOCAL_MACHINE, kUserKey, u"LangID", 1033);
  for (UINT id = 57360; id < 57520; ++id)
    if (auto text = LoadLanguageString(GetModuleHandleW(nullptr), id); !text.empty()) english.emplace_back(id, text);
  // Without this check an empty list would let the loops below pass without comparing anything.
  ASSERT_GT(english.size(), 50u);
  for (LANGID l : kResourceLanguages) {
    SetDword(HKEY_LOCAL_MACHINE, kUserKey, u"LangID", l);
    size_t own = 0;
    for (const auto& [id, text] : english) {
      const std::u16string translated = LoadLanguageString(GetModuleHandleW(nullptr), id);
      EXPECT_FALSE(translated.empty()) << l << " " << id;
      // The comparison adds 0 or 1, so own counts the texts that differ from the English ones.
      own += translated != text;
    }
    // English is compared with itself and gives 0, so it is left out. For the others more than
    // half must differ and not all, since some texts may read the same in both languages: of 60
    // texts at least 31.
    if (l != 1033) {
      EXPECT_GT(own, english.size() / 2) << l << " has a table of its own";
    }
  }
}

TEST_F(QuickLaunchCore, EachToolStartsItsProgramQuotedWithTheChosenPrinter) {
  InstallSuite();
  // The application is the bare path, while the command line has it in quotes because of its
  // blanks. The printer's name follows "/P:" without quotes, blank included.
  const auto status = StatusWindowStart(u"P7410 Office");
  // The results are optionals, so each has to be asserted before it is dereferenced.
  ASSERT_TRUE(status);
  EXPECT_EQ(status->application, std::u16string(kStatusFolder) + u"qvstatprov.exe");
  EXPECT_EQ(status->commandLine,
            u"\"C:\\Program Files\\Quorvel\\Status Monitor\\qvstatprov.exe\" /P:P7410 Office");
  const auto aio = AioToolStart(1034, kDriver);
  ASSERT_TRUE(aio);
  EXPECT_EQ(aio->commandLine, u"\"C:\\Program Files (x86)\\Pellandor\\pellandor.exe\"");
  EXPECT_FALSE(AioToolStart(1035, kDriver)) << "no scan-button tool";
  // Nothing of the scan program is registered yet, so no start is offered. MaxProgram then names a
  // folder, and the program's file name is joined to it with a backslash: C:\PaperPort gives
  // C:\PaperPort\ppscandr.exe.
  EXPECT_FALSE(ScanProgramStart());
  SetText(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\ScanSoft\\PaperPort\\Directories", u"MaxProgram",
          u"C:\\PaperPort");
  Touch(u"C:\\PaperPort\\ppscandr.exe");
  ASSERT_TRUE(ScanProgramStart());
  EXPECT_EQ(ScanProgramStart()->application, u"C:\\PaperPort\\ppscandr.exe");

  bool topic = false;
  // Both a guide and a document are registered for the model. The flag tells the caller which kind
  // of target it got, as a topic inside the guide is opened in another way than a document.
  const auto guide = TroubleshootingTarget(u"P7410", &topic);
  ASSERT_TRUE(guide);
  EXPECT_TRUE(topic) << "the guide's topic wins over the document";
  EXPECT_EQ(*guide, u"C:\\Program Files\\Quorvel\\Guide\\p7410.chm::/ug_trbl_bsc.htm");
  EXPECT_FALSE(TroubleshootingTarget(u"P9999", &topic));

  // Two launcher printer keys of one model: one model offered, the first key found.
  EXPECT_EQ(ModelCandidates(1032), std::vector<std::u16string>{u"P7410"});
  EXPECT_EQ(ModelCandidates(1034), std::vector<std::u16string>{u"P7410"});
  EXPECT_TRUE(ModelCandidates(1035).empty());
  // The lookup goes from the model to the key's name: both keys hold P7410, and "QV P7410" is
  // expected, not "QV P7410 PCL".
  EXPECT_EQ(FindLauncherPrinterKey(u"P7410"), std::optional<std::u16string>(kDriver));
}

// The updater is in the folder beside the status programs' folder, whatever
// that folder is called.
TEST_F(QuickLaunchCore, TheUpdaterIsBesideTheStatusProgramsFolder) {
  EXPECT_FALSE(UpdaterPath()) << "no status programs";
  const struct {
    const char16_t* dirpath;
    const char16_t* updater;
  } cases[] = {
      {u"C:\\Program Files\\Quorvel\\Status Monitor\\", u"C:\\Program Files\\Quorvel\\Updater\\QVUPD.exe"},
      {u"C:\\Program Files\\Quorvel\\Status Monitor", u"C:\\Program Files\\Quorvel\\Updater\\QVUPD.exe"},
      {u"D:\\Quorvel\\StatMon\\", u"D:\\Quorvel\\Updater\\QVUPD.exe"},
  };
  for (const auto& c : cases) {
    SetText(HKEY_LOCAL_MACHINE, kStatusKey, u"DIRPATH", c.dirpath);
    EXPECT_EQ(UpdaterPath(), std::optional<std::u16string>(c.updater)) << qvplat::ToUtf8(c.dirpath);
  }
  // A bare folder name has no backslash to cut at, so there is no parent in which to look for the
  // updater.
  SetText(HKEY_LOCAL_MACHINE, kStatusKey, u"DIRPATH", u"StatusMonitor");
  EXPECT_FALSE(UpdaterPath()) << "a folder without a parent";
}

TEST_F(QuickLaunchCore, AnAddressIsNumericOrTheFamilySaysWhy) {
  // The families are written as Windows' own values, 2 for AF_INET and 23 for AF_INET6; 0 says
  // that the text could not be resolved, and the numeric text is then expected to be empty.
  const struct {
    const char16_t* text;
    int family;
    const char16_t* numeric;
  } cases[] = {{u"192.168.1.20", 2, u"192.168.1.20"}, {u"::1", 23, u"::1"}, {u"no such host.invalid", 0, u""}};
  for (const auto& c : cases) {
    std::u16string numeric;
    EXPECT_EQ(NormalizeIpAddress(c.text, numeric), c.family) << qvplat::ToUtf8(c.text);
    EXPECT_EQ(numeric, c.numeric);
  }
  std::u16string address;
  EXPECT_FALSE(GetTcpPortAddress(u"IP_10.0.0.9", address)) << "no such port";
}

// The window request through the pipe: this account's copy gets its
// WM_LAUNCHER_FOREGROUND; another account cannot even connect; a pipe of the
// name made by someone else first is never served beside.
TEST_F(QuickLaunchCore, ThePipeServesThisAccountOnlyAndOnlyAsItsFirstInstance) {
  // The window belongs to the test's thread, so what is posted to it waits in this thread's queue
  // until the loop below takes it out.
  HWND window = CreateWindowExW(0, u"STATIC", u"launcher", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ForegroundPipe pipe;
  // The pipe is given the address of the handle and not the handle itself, so the variable has to
  // live until Stop.
  ASSERT_TRUE(pipe.Start(&window));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The pipe may not exist yet when Start returns. WaitNamedPipeW fails at once while no instance
  // exists, so it is polled, up to a deadline that the later waits of this test share.
  while (!WaitNamedPipeW(kPipeName, 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    // The block limits the other account to the refused open; the request after it has to come
    // from the pipe's own account.
    qvplat::RunAs other(u"another-user");
    HANDLE refused = CreateFileW(kPipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(refused, INVALID_HANDLE_VALUE);
    // Access denied, and not a missing or busy pipe, shows that the pipe was there and turned the
    // account away.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (refused != INVALID_HANDLE_VALUE) CloseHandle(refused);
  }
  ASSERT_TRUE(SendForegroundRequest());
  MSG msg{};
  bool heard = false;
  // PeekMessageW returns posted messages and not sent ones, so the pipe's notice must be a posted
  // message to be heard here.
  while (!heard && std::chrono::steady_clock::now() < deadline) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) heard = heard || msg.message == WM_LAUNCHER_FOREGROUND;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(heard);
  // Stop comes before the window goes, since the pipe still has the address of its handle.
  pipe.Stop();
  DestroyWindow(window);

  // One instance is the most this pipe allows, and its handle stays open until the second server
  // is stopped, so the name is taken for the whole of that server's life.
  HANDLE squatter = CreateNamedPipeW(kPipeName, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  HWND none = nullptr;
  ForegroundPipe second;
  // Start is expected to succeed even though the name is taken; that the pipe cannot be served
  // shows only afterwards in Serving, hence the polling.
  ASSERT_TRUE(second.Start(&none));
  while (second.Serving() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(second.Serving()) << "a pipe someone else made first is not served";
  second.Stop();
  CloseHandle(squatter);
}

// A client that rings the pipe's event and then never connects, or connects
// and never writes, holds the pipe only for the request's time limit: the
// next request is served, and the launcher's end stops the pipe at once.
TEST_F(QuickLaunchCore, ASilentClientNeitherHoldsThePipeNorTheLaunchersEnd) {
  HWND window = CreateWindowExW(0, u"STATIC", u"launcher", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto waitForPipe = [&] {
    while (!WaitNamedPipeW(kPipeName, 0) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  auto heard = [&] {
    MSG msg{};
    bool got = false;
    while (!got && std::chrono::steady_clock::now() < deadline) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) got = got || msg.message == WM_LAUNCHER_FOREGROUND;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
  };
  for (const bool connects : {true, false}) {
    SCOPED_TRACE(connects ? "connected, never writes" : "rings, never connects");
    // The time limit is set to 200 ms here; the bounds further down are reckoned from it.
    ForegroundPipe pipe(200);
    ASSERT_TRUE(pipe.Start(&window));
    waitForPipe();
    // The first pass opens the pipe and writes nothing. The second leaves the handle invalid and
    // just rings the event, so the server waits for a connection that does not come.
    HANDLE silent = connects ? CreateFileW(kPipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                             : INVALID_HANDLE_VALUE;
    EXPECT_EQ(silent != INVALID_HANDLE_VALUE, connects);
    // The event is opened by name and set by hand, which lets the test do a part of a client's
    // steps without the rest.
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, kEventName);
    ASSERT_NE(event, nullptr);
    SetEvent(event);
    CloseHandle(event);
    // The next request, once the silent one's limit is over.
    waitForPipe();
    ASSERT_TRUE(SendForegroundRequest());
    EXPECT_TRUE(heard());
    if (silent != INVALID_HANDLE_VALUE) CloseHandle(silent);

    // A silent client while the launcher ends: the end does not wait for it.
    waitForPipe();
    silent = CreateFileW(kPipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    event = OpenEventW(EVENT_ALL_ACCESS, FALSE, kEventName);
    SetEvent(event);
    CloseHandle(event);
    // The pause gives the server time to take up the silent client, so that Stop meets it in the
    // middle of its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto stopping = std::chrono::steady_clock::now();
    pipe.Stop();
    // About 20 of the 200 ms are over when Stop begins. A Stop that sat out the limit would need
    // some 180 ms, above the bound of 150.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(150));
    // The client is closed only after the measurement, so its leaving cannot be what ended the
    // wait.
    if (silent != INVALID_HANDLE_VALUE) CloseHandle(silent);
  }
  DestroyWindow(window);
}

TEST_F(QuickLaunchCore, ASecondCopyThatNeverFindsTheFirstsWindowEndsAsWell) {
  const auto started = std::chrono::steady_clock::now();
  // This machine has no launcher window and no pipe, so neither way of reaching a first copy can
  // work. The time bound proves just that the search gives up.
  EXPECT_FALSE(HandToFirstInstance(u"Quick Launch Utility", 3, 1));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(QuickLaunchCore, AdministratorsAreToldByTheirTokensMembership) {
  // The setting names the account that counts as administrator; each RunAs block then asks the
  // same question as a different account.
  qvplat::SetMachineSetting("administrators", "admin");
  {
    qvplat::RunAs admin(u"admin");
    EXPECT_TRUE(IsUserAdmin());
  }
  {
    qvplat::RunAs user(u"plain-user");
    EXPECT_FALSE(IsUserAdmin());
  }
}

}  // namespace
