// The machine's system kind (version, platform, processor, product type,
// suite), WOW64 (a program marked 32-bit, its System32 and its registry view),
// drives, the ANSI file and profile calls and the moves of the machine's start.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fresh_machine.h"
#include "qvplat/files.h"
#include "qvplat/machine.h"
#include "qvplat/wow64.h"
#include "windows.h"
#include "win/files.h"
#include "win/ini.h"
#include "win/processes.h"
#include "win/registry.h"
#include "win/sysinfo.h"

namespace fs = std::filesystem;

namespace {

// Tests shape the machine through settings, installed programs or files laid under its root, then
// check what the Win32 calls answer. The fixture's file helpers work on the host's folders, where
// root()/c holds drive C, so both System32 and SysWOW64 can be filled and inspected whatever
// redirection is in force. Some tests mark their own process as 32-bit with SetWow64Self, which
// changes the file and registry views seen by later calls. Teardown takes that mark off before the
// base class cleans up.
class SystemKindTest : public qvtest::FreshMachine {
 protected:
  // GoogleTest calls this after a failed ASSERT too, so a test that stops halfway does not leave
  // the mark on for the next.
  void TearDown() override {
    qvplat::SetWow64Self(false);
    FreshMachine::TearDown();
  }
  // A missing file reads as an empty string, just like an empty one, so tests for a file's absence
  // use fs::exists.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces earlier content. The temporary stream closes at the end of the statement, so the
  // bytes are in the file before the next call looks.
  void Put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
};

TEST_F(SystemKindTest, TheVersionRecordsFollowTheMachineSettings) {
  // The strings go in as settings and the rest is expected back. Suite masks may be hexadecimal or
  // decimal: 0x10 is 16, VER_SUITE_TERMINAL, and 512 is 0x200, VER_SUITE_PERSONAL.
  struct Case {
    const char *winver, *platform, *producttype, *suitemask;
    DWORD major, minor, platformId;
    BYTE productType;
    WORD suite;
  } cases[] = {
      {"5.0.2195", "nt", "1", "0", 5, 0, VER_PLATFORM_WIN32_NT, VER_NT_WORKSTATION, 0},
      {"5.2.3790", "nt", "3", "0x10", 5, 2, VER_PLATFORM_WIN32_NT, VER_NT_SERVER, VER_SUITE_TERMINAL},
      {"5.1.2600", "nt", "1", "512", 5, 1, VER_PLATFORM_WIN32_NT, VER_NT_WORKSTATION, VER_SUITE_PERSONAL},
      {"4.10.2222", "9x", "", "", 4, 10, VER_PLATFORM_WIN32_WINDOWS, VER_NT_WORKSTATION, VER_SUITE_SINGLEUSERTS},
      // A setting that does not read as a number keeps the default.
      {"6.1.7601", "nt", "server", "lots", 6, 1, VER_PLATFORM_WIN32_NT, VER_NT_WORKSTATION, VER_SUITE_SINGLEUSERTS},
  };
  for (const Case& c : cases) {
    // Every round writes all four settings, so no value carries over from the row before.
    qvplat::SetMachineSetting("winver", c.winver);
    qvplat::SetMachineSetting("platform", c.platform);
    qvplat::SetMachineSetting("producttype", c.producttype);
    qvplat::SetMachineSetting("suitemask", c.suitemask);
    OSVERSIONINFOEXA v{};
    // The size tells the call that this is the extended record; the product type and suite lie
    // beyond the end of the short one.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&v))) << c.winver;
    EXPECT_EQ(v.dwMajorVersion, c.major) << c.winver;
    EXPECT_EQ(v.dwMinorVersion, c.minor) << c.winver;
    EXPECT_EQ(v.dwPlatformId, c.platformId) << c.winver;
    EXPECT_EQ(v.wProductType, c.productType) << c.winver;
    EXPECT_EQ(v.wSuiteMask, c.suite) << c.winver;
  }
}

TEST_F(SystemKindTest, AProgramMarked32BitRunsUnderWow64OnAnX64MachineOnly) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Tools\\child64.exe", "qvplat_process_child"));
  ASSERT_TRUE(qvplat::InstallProgram32(u"C:\\Tools\\child32.exe", "qvplat_process_child"));
  // Gives the child's exit code, 64 or 32 for what it found, or 0 when it could not be started,
  // which matches neither expectation.
  auto run = [](const char16_t* program) -> DWORD {
    // A local copy, because CreateProcessW may write into the command line it is given.
    std::u16string line = std::u16string(program) + u" wow64";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  };
  EXPECT_EQ(run(u"C:\\Tools\\child64.exe"), 64u);
  EXPECT_EQ(run(u"C:\\Tools\\child32.exe"), 32u);
  // The program installed above runs again unchanged, so the move from 32 to 64 comes from this
  // setting alone. Here 64 means no WOW64, not 64-bit code.
  qvplat::SetMachineSetting("processor", "x86");
  EXPECT_EQ(run(u"C:\\Tools\\child32.exe"), 64u) << "an x86 machine runs 32-bit programs natively";
  SYSTEM_INFO si{};
  GetNativeSystemInfo(&si);
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
  WCHAR folder[MAX_PATH];
  // With no WOW64 there is no such folder to name: the length is 0 and the reason is in the last
  // error.
  EXPECT_EQ(GetSystemWow64DirectoryW(folder, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

TEST_F(SystemKindTest, A32BitThreadSeesSysWow64UntilItTurnsRedirectionOff) {
  // One name with different content in each folder shows which was opened. The spool and hosts
  // files exist under System32 only, so redirecting them would give (none).
  Put(root() / "c/Windows/System32/tool.txt", "64");
  Put(root() / "c/Windows/SysWOW64/tool.txt", "32");
  Put(root() / "c/Windows/System32/spool/drivers/x64/3/kept.txt", "spool");
  Put(root() / "c/Windows/System32/drivers/etc/hosts", "hosts");
  // Goes through CreateFileW, unlike the fixture's Read, so the path passes through redirection as
  // a program's would.
  auto read = [](const char16_t* path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string("(none)");
    char buffer[16] = {};
    DWORD got = 0;
    ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(h);
    // Built from the byte count, since a full buffer has no NUL at its end.
    return std::string(buffer, got);
  };
  PVOID old = nullptr;
  EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old)) << "a 64-bit process has no redirection";
  EXPECT_EQ(read(u"C:\\Windows\\System32\\tool.txt"), "64");

  qvplat::SetWow64Self(true);
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_TRUE(wow64);
  EXPECT_EQ(read(u"C:\\Windows\\System32\\tool.txt"), "32");
  // Redirection has to match the folder without regard to case, or this spelling would slip
  // through to the 64-bit file.
  EXPECT_EQ(read(u"c:\\windows\\system32\\TOOL.TXT"), "32");
  // The folders Windows keeps shared.
  EXPECT_EQ(read(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kept.txt"), "spool");
  EXPECT_EQ(read(u"C:\\Windows\\System32\\drivers\\etc\\hosts"), "hosts");
  SYSTEM_INFO si{}, native{};
  GetSystemInfo(&si);
  GetNativeSystemInfo(&native);
  // GetSystemInfo tells a 32-bit program the processor it appears to run on, while the native form
  // tells the machine's own.
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
  EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);

  // The earlier state goes into old, which the revert below needs back.
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_EQ(read(u"C:\\Windows\\System32\\tool.txt"), "64");
  // Another thread keeps its own redirection.
  std::string other;
  // The new thread starts with redirection on although this one has it off. It is joined before
  // other is read, so the two do not race.
  std::thread([&] { other = read(u"C:\\Windows\\System32\\tool.txt"); }).join();
  EXPECT_EQ(other, "32");
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
  EXPECT_EQ(read(u"C:\\Windows\\System32\\tool.txt"), "32");
  // The argument says whether redirection is wanted, so FALSE turns it off for this thread.
  EXPECT_TRUE(Wow64EnableWow64FsRedirection(FALSE));
  EXPECT_EQ(read(u"C:\\Windows\\System32\\tool.txt"), "64");
  EXPECT_TRUE(Wow64EnableWow64FsRedirection(TRUE));
  EXPECT_EQ(read(u"C:\\Windows\\System32\\tool.txt"), "32");
}

TEST_F(SystemKindTest, A32BitProcessWritesSoftwareInItsOwnViewUnlessItAsksFor64) {
  // The extra rights choose the view: with 0 the process's own view applies, while KEY_WOW64_64KEY
  // picks the 64-bit one.
  auto write = [](const char16_t* path, REGSAM extra) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | extra, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc;
  };
  // Asks for no particular view, so the same path can give different answers before and after the
  // mark changes.
  auto exists = [](const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  };
  qvplat::SetWow64Self(true);
  ASSERT_EQ(write(u"SOFTWARE\\Quorvel\\Thirty-two", 0), ERROR_SUCCESS);
  ASSERT_EQ(write(u"SOFTWARE\\Quorvel\\Sixty-four", KEY_WOW64_64KEY), ERROR_SUCCESS);
  ASSERT_EQ(write(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", 0), ERROR_SUCCESS);
  // The size is in bytes with the NUL: two UTF-16 units make 4.
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Thirty-two", u"Value", REG_SZ,
                            reinterpret_cast<const BYTE*>(u"x"), 4),
            ERROR_SUCCESS);
  EXPECT_TRUE(exists(u"SOFTWARE\\Quorvel\\Thirty-two")) << "the 32-bit process reads its own view";
  // From here the checks see the registry as a 64-bit process does, where the 32-bit view shows up
  // under Wow6432Node.
  qvplat::SetWow64Self(false);
  EXPECT_FALSE(exists(u"SOFTWARE\\Quorvel\\Thirty-two"));
  EXPECT_TRUE(exists(u"SOFTWARE\\Wow6432Node\\Quorvel\\Thirty-two"));
  EXPECT_TRUE(exists(u"SOFTWARE\\Quorvel\\Sixty-four"));
  // The local ports are one key for both: the spooler reads what a 32-bit installer wrote.
  EXPECT_TRUE(exists(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports"));
  EXPECT_FALSE(exists(u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Ports"));
}

TEST_F(SystemKindTest, DrivesAnswerTheirKindAndRoomFromTheSettings) {
  const fs::path media = root() / "media";
  Put(media / "setup.ini", "[Setting]\r\n");
  // A folder given as the drive's path is enough to make D a CD-ROM drive, as the type check below
  // shows.
  qvplat::SetMachineSetting("drive.d.path", media.string());
  qvplat::SetMachineSetting("drive.e", "removable");
  qvplat::SetMachineSetting("drive.c.free", "1048576");
  qvplat::SetMachineSetting("drive.c.size", "8388608");
  EXPECT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(GetDriveTypeA("D:\\"), static_cast<UINT>(DRIVE_CDROM));
  EXPECT_EQ(GetDriveTypeA("e:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
  EXPECT_EQ(GetDriveTypeA("Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  EXPECT_EQ(GetDriveTypeA("\\\\server\\share\\"), static_cast<UINT>(DRIVE_REMOTE));
  // Bit 0 is drive A, so C, D and E are 4 + 8 + 16 = 28, or 0x1C. The mask 0x1F leaves letters
  // after E out of the check.
  EXPECT_EQ(GetLogicalDrives() & 0x1F, 0x1Cu);  // C, D and E

  ULARGE_INTEGER caller{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\Windows", &caller, &total, &free));
  EXPECT_EQ(caller.QuadPart, 1048576u);
  EXPECT_EQ(total.QuadPart, 8388608u);
  DWORD perCluster = 0, perSector = 0, freeClusters = 0, clusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &perCluster, &perSector, &freeClusters, &clusters));
  // Clusters times sectors per cluster times bytes per sector must give the free bytes of the
  // setting, whatever cluster size the machine picks.
  EXPECT_EQ(freeClusters * perCluster * perSector, 1048576u);
  // The drive exists but the folder does not, and that alone makes the call fail.
  EXPECT_FALSE(GetDiskFreeSpaceExA("C:\\No Such Folder", &caller, &total, &free));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(GetDiskFreeSpaceExA("Q:\\", &caller, &total, &free));

  // The media are read where the drive maps them, and never written.
  char line[64] = {};
  // The section is there but has no entries, so 0 is right; the next check rules out that the file
  // was merely not found.
  EXPECT_EQ(GetPrivateProfileSectionA("Setting", line, sizeof line, "D:\\setup.ini"), 0u);
  EXPECT_NE(GetFileAttributesA("D:\\SETUP.INI"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(CopyFileA("C:\\Windows\\win.ini", "D:\\copy.ini", FALSE));
  // Looks on the host side, so a refused copy that still left a file behind would be noticed.
  EXPECT_FALSE(fs::exists(media / "copy.ini"));
  // A program started from the media learns its own path on the drive
  // (its folder is where it finds the files beside it).
  EXPECT_EQ(qvplat::ToWindowsPath(media / "Setup" / "setup.exe"), u"D:\\Setup\\setup.exe");
  // The mapped folder itself becomes the root, with its backslash. Setup\setup.exe above was not
  // created, so translation works on the path without needing the file.
  EXPECT_EQ(qvplat::ToWindowsPath(media), u"D:\\");
}

TEST_F(SystemKindTest, AnsiCallsRefuseOverlongPathsAndKeepTheProfileRules) {
  // 3 + 260 = 263 characters, over the MAX_PATH of 260, which includes the NUL.
  const std::string longPath = "C:\\" + std::string(MAX_PATH, 'a');
  EXPECT_EQ(CreateFileA(longPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  // C:\x was not created either, yet the error is about length: the names are measured before the
  // source is looked up.
  EXPECT_FALSE(CopyFileA("C:\\x", longPath.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

  char temp[MAX_PATH] = {};
  // With 0 as the number, the call picks a free one and creates the file, which the attribute
  // check below relies on.
  ASSERT_NE(GetTempFileNameA("C:\\Windows\\Temp", "$$$", 0, temp), 0u);
  EXPECT_EQ(std::string(temp).rfind("C:\\Windows\\Temp\\$$$", 0), 0u) << temp;
  EXPECT_NE(GetFileAttributesA(temp), INVALID_FILE_ATTRIBUTES);
  char shortPath[MAX_PATH] = {};
  // The result leaves out the NUL, and equal lengths mean that this path gets no shorter.
  EXPECT_EQ(GetShortPathNameA(temp, shortPath, MAX_PATH), std::strlen(temp));
  char tiny[4] = {};
  // C:\Windows is 10 characters, plus the NUL. On success the call would answer without the NUL,
  // so 11 also shows that nothing fitted.
  EXPECT_EQ(GetWindowsDirectoryA(tiny, sizeof tiny), 11u) << "the size it needs, with its NUL";
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA("C:\\Windows\\Temp\\$$$*.tmp", &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::string(found.cFileName).rfind("$$$", 0), 0u);
  FindClose(find);

  const char* ini = "C:\\Windows\\WININIT.INI";
  ASSERT_TRUE(WritePrivateProfileStringA("rename", "C:\\a.dll", "C:\\new.tmp", ini));
  ASSERT_TRUE(WritePrivateProfileStringA("rename", "NUL", "C:\\gone.tmp", ini));
  char section[64];
  DWORD n = GetPrivateProfileSectionA("rename", section, sizeof section, ini);
  // The first entry takes 19 characters and a NUL, the second 15 and a NUL: 20 + 16 = 36. The
  // length is spelled out because a plain literal would stop at the first NUL.
  EXPECT_EQ(std::string(section, n), std::string("C:\\a.dll=C:\\new.tmp\0NUL=C:\\gone.tmp\0", 36));
  char cut[12];
  // Of 12 bytes the last two are kept for the NULs that end the entry and the list, leaving 10 for
  // text.
  EXPECT_EQ(GetPrivateProfileSectionA("rename", cut, sizeof cut, ini), 10u) << "a cut list answers nSize - 2";
  EXPECT_EQ(cut[10], 0);
  EXPECT_EQ(cut[11], 0);
  ASSERT_TRUE(WriteProfileStringA("windows", "device", "P7410,winspool,IP_10.0.0.5"));
  char device[64];
  GetProfileStringA("windows", "device", "", device, sizeof device);
  EXPECT_STREQ(device, "P7410,winspool,IP_10.0.0.5");
  // The profile calls without a file name use win.ini in the Windows folder.
  EXPECT_TRUE(fs::exists(root() / "c/Windows/win.ini"));
}

TEST_F(SystemKindTest, TheMachinesStartCarriesOutTheRecordedMovesAndWininit) {
  // Distinct contents let the checks after the run tell which file ended up under each name.
  Put(root() / "c/Drivers/in-use.dll", "old");
  Put(root() / "c/Drivers/$$$1.tmp", "new");
  Put(root() / "c/Drivers/old.hlp", "old help");
  Put(root() / "c/Drivers/new.tmp", "9x new");
  Put(root() / "c/Drivers/gone.tmp", "x");
  // A null target records a deletion. It must come before the next move, which reuses the name
  // without asking to replace an existing file.
  ASSERT_TRUE(MoveFileExA("C:\\Drivers\\in-use.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExA("C:\\Drivers\\$$$1.tmp", "C:\\Drivers\\in-use.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  // Installers find the record where Windows keeps it.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  std::vector<char16_t> data(512);
  // The size is in bytes both ways: 512 units give 1024 going in, and the answer is halved again
  // before the comparison.
  DWORD type = 0, size = static_cast<DWORD>(data.size() * 2);
  ASSERT_EQ(RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                             &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  // Entries come in pairs of source and target, and an empty target means delete. The list
  // therefore has an empty string in its middle, and a reader that stops at the first one would
  // miss the second move.
  std::u16string expected;
  for (const char16_t* entry : {u"\\??\\C:\\Drivers\\in-use.dll", u"", u"\\??\\C:\\Drivers\\$$$1.tmp",
                                u"\\??\\C:\\Drivers\\in-use.dll"})
    expected += std::u16string(entry) + u'\0';
  // One more NUL closes the whole list.
  expected += u'\0';
  EXPECT_EQ(std::u16string(data.data(), size / 2), expected);

  // WININIT turns the order round: the key is the target and the value the source, with NUL as the
  // key for a deletion.
  ASSERT_TRUE(WritePrivateProfileStringA("rename", "C:\\Drivers\\old.hlp", "C:\\Drivers\\new.tmp",
                                         "C:\\Windows\\WININIT.INI"));
  ASSERT_TRUE(WritePrivateProfileStringA("rename", "NUL", "C:\\Drivers\\gone.tmp", "C:\\Windows\\WININIT.INI"));
  // Two records from the registry and two from WININIT.INI; deletions count like moves.
  EXPECT_EQ(qvplat::RunPendingFileMoves(), 4u);
  EXPECT_EQ(Read(root() / "c/Drivers/in-use.dll"), "new");
  EXPECT_FALSE(fs::exists(root() / "c/Drivers/$$$1.tmp"));
  // The target existed, so a WININIT move replaces the file already there.
  EXPECT_EQ(Read(root() / "c/Drivers/old.hlp"), "9x new");
  EXPECT_FALSE(fs::exists(root() / "c/Drivers/gone.tmp"));
  EXPECT_FALSE(fs::exists(root() / "c/Windows/WININIT.INI"));
  EXPECT_TRUE(fs::exists(root() / "c/Windows/WININIT.BAK"));
  // Both records are used up by the first run, so a second start does not repeat the moves.
  EXPECT_EQ(qvplat::RunPendingFileMoves(), 0u);
}

}  // namespace

namespace {

// The folder dialog's question: may this user write there?
TEST_F(SystemKindTest, AccessCheckReadsTheDescriptorsAccessListForTheTokensAccount) {
  // Despite its name, process holds the process's primary token, not a handle to the process.
  HANDLE process = nullptr, token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &process));
  GENERIC_MAPPING files{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD length = sizeof privileges, granted = 0;
  BOOL status = FALSE;

  // A folder's descriptor as the machine gives it: no access list, every right.
  DWORD need = 0;
  // The first call has no buffer and is meant to fail; it supplies the size for the second.
  EXPECT_FALSE(GetFileSecurityA("C:\\Windows", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, 0, &need));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> descriptor(need);
  ASSERT_TRUE(GetFileSecurityA("C:\\Windows", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                               descriptor.data(), need, &need));
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  // Generic rights must become file rights first, because AccessCheck refuses a request that still
  // holds generic bits, as the GENERIC_WRITE call below shows.
  MapGenericMask(&access, &files);
  EXPECT_EQ(access, FILE_GENERIC_READ | FILE_GENERIC_WRITE);
  EXPECT_FALSE(AccessCheck(descriptor.data(), process, access, &files, &privileges, &length, &granted, &status))
      << "a primary token is refused";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN));
  // AccessCheck wants an impersonation token, so the primary one is duplicated at a level that
  // allows it.
  ASSERT_TRUE(DuplicateToken(process, SecurityImpersonation, &token));
  EXPECT_FALSE(AccessCheck(descriptor.data(), token, GENERIC_WRITE, &files, &privileges, &length, &granted, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GENERIC_NOT_MAPPED));
  // Two answers to keep apart: the return value says the check could be made, status says whether
  // access is given.
  ASSERT_TRUE(AccessCheck(descriptor.data(), token, access, &files, &privileges, &length, &granted, &status));
  EXPECT_TRUE(status);
  EXPECT_EQ(granted, access);

  // A list that lets the user read only.
  BYTE sidBuffer[SECURITY_MAX_SID_SIZE];
  HANDLE user = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &user));
  // Holds the TOKEN_USER record and the SID it points to, so sid stays valid only as long as this
  // buffer does.
  BYTE userInfo[128];
  DWORD got = 0;
  ASSERT_TRUE(GetTokenInformation(user, TokenUser, userInfo, sizeof userInfo, &got));
  PSID sid = reinterpret_cast<TOKEN_USER*>(userInfo)->User.Sid;
  ASSERT_TRUE(CopySid(sizeof sidBuffer, sidBuffer, sid));
  BYTE aclBuffer[128];
  auto* acl = reinterpret_cast<PACL>(aclBuffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ, sidBuffer));
  SECURITY_DESCRIPTOR readOnly{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&readOnly, SECURITY_DESCRIPTOR_REVISION));
  // The descriptor keeps a pointer to the list, so aclBuffer has to live through the checks below.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&readOnly, TRUE, acl, FALSE));
  // Read and write are asked for together but the list allows just read. The call succeeds, status
  // is FALSE and granted is 0, with no partial grant of the read half.
  ASSERT_TRUE(AccessCheck(&readOnly, token, access, &files, &privileges, &length, &granted, &status));
  EXPECT_FALSE(status);
  EXPECT_EQ(granted, 0u);
  // The same list and token with read alone, which shows that the write half caused the refusal.
  ASSERT_TRUE(AccessCheck(&readOnly, token, FILE_GENERIC_READ, &files, &privileges, &length, &granted, &status));
  EXPECT_TRUE(status);
  for (HANDLE h : {process, token, user}) CloseHandle(h);
}

}  // namespace
