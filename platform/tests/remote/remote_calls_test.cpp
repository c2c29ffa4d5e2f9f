// The layer's calls on other computers: connections to their shares, their
// files over SMB, and their registry, services, spooler, shares and system
// through their agents.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "remote_pcs.h"
#include "test_driver.h"
#include "win/lmwksta.h"
#include "windows.h"

namespace {

using qvtest::PcDescription;
using qvtest::RemotePc;

// A second PC that differs from the default one in name, address, system and password, so that
// credentials or answers mixed up between the two show in the tests. Its version 5.1.2600 is what
// the workstation test reads back as major 5, minor 1.
PcDescription PcB() {
  PcDescription d;
  d.name = "PC-B";
  d.address = "127.0.0.3";
  d.processor = "x86";
  d.winver = "5.1.2600";
  d.administratorPassword = "Other-B2";
  return d;
}

// Returns the network error code itself instead of leaving it in GetLastError. The password comes
// before the user, as in the call it wraps, and the share name is copied because the structure
// wants a writable string.
DWORD Connect(const std::string& share, const char* password, const char* user = "Administrator") {
  NETRESOURCEA r{};
  r.dwType = RESOURCETYPE_DISK;
  std::string name = share;
  r.lpRemoteName = name.data();
  return WNetAddConnection2A(&r, password, user, CONNECT_UPDATE_PROFILE);
}

// Reads through the host's file system and not through the layer, so it shows what really lies on
// a PC's disk. A file that cannot be opened reads as empty, so a comparison with expected text
// then fails.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and succeeds if the whole text was written. When the open is
// refused nothing else runs before the return, so callers can read the reason from GetLastError.
// With the default share of 0 nobody else may have the file open meanwhile.
bool WriteRemote(const std::string& path, const std::string& text, DWORD share = 0) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  CloseHandle(h);
  return ok && put == text.size();
}

class RemoteCallsTest : public qvtest::RemotePcTest {};

TEST_F(RemoteCallsTest, ConnectionsAreCheckedByTheComputerAndLastUntilCancelled) {
  RemotePc* a = StartPc(PcDescription());
  RemotePc* b = StartPc(PcB());
  ASSERT_TRUE(a && b);
  struct Case {
    const char* share;
    const char* password;
    const char* user;
    DWORD expected;
  };
  // The order of the rows matters. The refused ones come first, while no session with PC-A exists;
  // the fifth row opens one as Administrator, and so the sixth, asking as Guest, meets a conflict
  // instead of a logon failure. The last row writes computer, share and user in lower case to show
  // that case does not count.
  const Case cases[] = {
      {"\\\\PC-A\\ADMIN$", "wrong", "Administrator", ERROR_LOGON_FAILURE},
      {"\\\\PC-B\\ADMIN$", "Admin-A1", "Administrator", ERROR_LOGON_FAILURE},  // another PC's password
      {"\\\\PC-A\\NOSUCH$", "Admin-A1", "Administrator", ERROR_BAD_NET_NAME},
      {"\\\\PC-C\\ADMIN$", "Admin-A1", "Administrator", ERROR_BAD_NETPATH},  // no such computer
      {"\\\\PC-A\\ADMIN$", "Admin-A1", "Administrator", NO_ERROR},
      {"\\\\PC-A\\C$", "Admin-A1", "Guest", ERROR_SESSION_CREDENTIAL_CONFLICT},
      {"\\\\pc-b\\admin$", "Other-B2", "administrator", NO_ERROR},
  };
  for (const Case& c : cases) EXPECT_EQ(Connect(c.share, c.password, c.user), c.expected) << c.share << " " << c.password;
  EXPECT_NE(GetFileAttributesA("\\\\PC-A\\ADMIN$\\System32"), INVALID_FILE_ATTRIBUTES);
  // The first cancel ends the connection; the same call again finds nothing left to cancel and
  // says so.
  EXPECT_EQ(WNetCancelConnection2A("\\\\PC-A\\ADMIN$", CONNECT_UPDATE_PROFILE, FALSE), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(WNetCancelConnection2A("\\\\PC-A\\ADMIN$", CONNECT_UPDATE_PROFILE, FALSE),
            static_cast<DWORD>(ERROR_NOT_CONNECTED));
  // Without its connection the computer's files are closed to this process.
  EXPECT_EQ(GetFileAttributesA("\\\\PC-A\\ADMIN$\\System32"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Cancelling PC-A's connection leaves the one to PC-B in place.
  EXPECT_NE(GetFileAttributesA("\\\\PC-B\\ADMIN$\\System32"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RemoteCallsTest, FilesOfAnotherComputerKeepTheFileCallsContract) {
  PcDescription d;
  // 3 << 20 is 3145728 bytes, which the free space query near the end must give back exactly.
  d.freeBytes = 3u << 20;
  RemotePc* pc = StartPc(d);
  ASSERT_TRUE(pc);
  ASSERT_EQ(Connect("\\\\PC-A\\ADMIN$", "Admin-A1"), static_cast<DWORD>(NO_ERROR));
  // The connection was made to ADMIN$, yet the paths go through C$: one accepted logon opens the
  // computer's other shares as well.
  const std::string folder = "\\\\PC-A\\C$\\Program Files\\Quorvel";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(WriteRemote(folder + "\\one.txt", "first"));
  // Written through the share and read from the PC's own disk, so the path mapping is checked
  // along with the content.
  EXPECT_EQ(ReadAll(pc->HostPath(u"C:\\Program Files\\Quorvel\\one.txt")), "first");

  // A local file copied over keeps its last-write time.
  const std::filesystem::path local = qvplat::ToHostPath(u"C:\\local.txt");
  std::ofstream(local) << "local text";
  FILETIME before{};
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\local.txt", GetFileExInfoStandard, &data));
  // Kept aside because the same structure is filled again with the copy's attributes below.
  before = data.ftLastWriteTime;
  ASSERT_TRUE(CopyFileA("C:\\local.txt", (folder + "\\two.txt").c_str(), FALSE));
  ASSERT_TRUE(GetFileAttributesExW(u"\\\\PC-A\\C$\\Program Files\\Quorvel\\two.txt", GetFileExInfoStandard, &data));
  // "local text" is ten characters, written without a line end.
  EXPECT_EQ(data.nFileSizeLow, 10u);
  // SMB through libsmbclient sets times to the microsecond.
  auto micro = [](const FILETIME& t) { return ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10; };
  // File times count units of 100 nanoseconds, so dividing by 10 drops the digit SMB does not
  // carry: 1234567 and 1234560 both become 123456.
  EXPECT_EQ(micro(before), micro(data.ftLastWriteTime));
  // TRUE as the last argument forbids replacing, so the copy made a moment ago now stands in the
  // way.
  EXPECT_FALSE(CopyFileA("C:\\local.txt", (folder + "\\two.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((folder + "\\*.txt").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // FindFirstFileA has already delivered the first match, so the list starts with it and the loop
  // adds the rest.
  std::vector<std::string> names{found.cFileName};
  while (FindNextFileA(find, &found)) names.push_back(found.cFileName);
  FindClose(find);
  EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two.txt"}));

  // A read-only file refuses its deletion until the attribute goes.
  ASSERT_TRUE(SetFileAttributesA((folder + "\\one.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(GetFileAttributesA((folder + "\\one.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(DeleteFileA((folder + "\\one.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetFileAttributesA((folder + "\\one.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
  // The target exists and is replaced: one.txt must then hold the text of two.txt, and two.txt
  // must be gone.
  ASSERT_TRUE(MoveFileExA((folder + "\\two.txt").c_str(), (folder + "\\one.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadAll(pc->HostPath(u"C:\\Program Files\\Quorvel\\one.txt")), "local text");
  EXPECT_EQ(GetFileAttributesA((folder + "\\two.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // A file another holder keeps open without sharing its writing.
  HANDLE held = CreateFileA((folder + "\\one.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // This open shares reading, so it does not itself object to the reader above. The refusal comes
  // from the held handle, which does not share writing.
  EXPECT_FALSE(WriteRemote(folder + "\\one.txt", "over", FILE_SHARE_READ));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // The held handle does not share deletion either, so the delete fails with the sharing error and
  // not with the access error of the read-only case.
  EXPECT_FALSE(DeleteFileA((folder + "\\one.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Closing the handle is all it takes: the same delete now succeeds.
  CloseHandle(held);
  EXPECT_TRUE(DeleteFileA((folder + "\\one.txt").c_str()));

  ULARGE_INTEGER caller{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA("\\\\PC-A\\C$\\", &caller, &total, &free));
  EXPECT_EQ(caller.QuadPart, 3ull << 20);
  // A directory must be empty to be removed; two.txt was moved over one.txt and one.txt deleted,
  // so nothing is left in it.
  ASSERT_TRUE(RemoveDirectoryA(folder.c_str()));
}

TEST_F(RemoteCallsTest, RegistryAndServicesOfAnotherComputer) {
  RemotePc* pc = StartPc(PcDescription());
  ASSERT_TRUE(pc);
  HKEY hive = nullptr;
  // Before its connection the computer takes no caller.
  EXPECT_EQ(RegConnectRegistryA("\\\\PC-A", HKEY_LOCAL_MACHINE, &hive), ERROR_ACCESS_DENIED);
  // No PC-C is started. The registry call reports that as a bad network path, while the service
  // manager below reports an unavailable RPC server.
  EXPECT_EQ(RegConnectRegistryA("\\\\PC-C", HKEY_LOCAL_MACHINE, &hive), ERROR_BAD_NETPATH);
  EXPECT_EQ(OpenSCManagerA("\\\\PC-C", "ServicesActive", GENERIC_READ), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  ASSERT_EQ(Connect("\\\\PC-A\\ADMIN$", "Admin-A1"), static_cast<DWORD>(NO_ERROR));

  ASSERT_EQ(RegConnectRegistryA("\\\\PC-A", HKEY_LOCAL_MACHINE, &hive), ERROR_SUCCESS);
  HKEY key = nullptr;
  DWORD made = 0;
  ASSERT_EQ(RegCreateKeyExA(hive, "SOFTWARE\\Quorvel\\Remote", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &made),
            ERROR_SUCCESS);
  EXPECT_EQ(made, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // The size counts the terminating null: eleven characters and one more make 12.
  ASSERT_EQ(RegSetValueExA(key, "Port", 0, REG_SZ, reinterpret_cast<const BYTE*>("IP_10.0.0.5"), 12), ERROR_SUCCESS);
  char text[32] = {};
  // Four bytes are too few for the value, so the call must fail with ERROR_MORE_DATA and still put
  // the needed 12 into `size`.
  DWORD size = 4, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Port", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 12u);
  // The failed query left 12 in `size`, so it is set back to the real capacity.
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(key, "Port", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "IP_10.0.0.5");
  // Counted in characters and overwritten by the call: 64-bit or not, it goes in as 32 and comes
  // back as the length of the name.
  DWORD chars = sizeof text;
  ASSERT_EQ(RegEnumValueA(key, 0, text, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(text, "Port");
  EXPECT_EQ(RegEnumValueA(key, 1, text, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
  // The value is the PC's own.
  pc->OnMachine([] {
    // The lambda runs as the PC itself, so HKEY_LOCAL_MACHINE here is the PC's hive and not the
    // caller's.
    char seen[32] = {};
    DWORD n = sizeof seen;
    HKEY own = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Remote", 0, KEY_READ, &own), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(own, "Port", nullptr, nullptr, reinterpret_cast<BYTE*>(seen), &n), ERROR_SUCCESS);
    RegCloseKey(own);
    EXPECT_STREQ(seen, "IP_10.0.0.5");
  });
  // The key is deleted through the remote hive, and the open after it must no longer find it.
  EXPECT_EQ(RegDeleteKeyA(hive, "SOFTWARE\\Quorvel\\Remote"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(hive, "SOFTWARE\\Quorvel\\Remote", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  RegCloseKey(hive);
  // This computer's own name gives its own key.
  WCHAR own[64];
  DWORD ownSize = 64;
  GetComputerNameW(own, &ownSize);
  ASSERT_EQ(RegConnectRegistryW((u"\\\\" + std::u16string(own)).c_str(), HKEY_LOCAL_MACHINE, &hive), ERROR_SUCCESS);
  // The predefined handle itself comes back, not a new one, so nothing is closed afterwards.
  EXPECT_EQ(hive, HKEY_LOCAL_MACHINE);

  // A service of the PC that depends on its spooler.
  pc->OnMachine([] {
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // The dependency list is a run of strings closed by an empty one; the written \0 and the
    // literal's own terminator together make that double null.
    SC_HANDLE s = CreateServiceW(m, u"QVSDB", u"Status database", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, u"C:\\Windows\\System32\\qvsdb.exe", nullptr,
                                 nullptr, u"Spooler\0", nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    // Automatic start takes effect when a machine boots, so the service is started by hand; it has
    // to be running for the spooler to refuse its stop below.
    ASSERT_TRUE(StartServiceW(s, 0, nullptr));
    CloseServiceHandle(s);
    CloseServiceHandle(m);
  });
  SC_HANDLE manager = OpenSCManagerA("\\\\PC-A", "ServicesActive", GENERIC_READ);
  ASSERT_NE(manager, nullptr);
  // Opening an unknown service fails on its own name, with the manager's handle still usable for
  // the next open.
  EXPECT_EQ(OpenServiceA(manager, "NoSuchService", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  SC_HANDLE spooler = OpenServiceA(manager, "Spooler", SERVICE_ALL_ACCESS);
  ASSERT_NE(spooler, nullptr);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(spooler, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  // The spooler cannot stop while QVSDB, which depends on it, is running.
  EXPECT_FALSE(ControlService(spooler, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));
  // The records and the strings they point to share this one buffer, so it is larger than a single
  // record.
  BYTE list[1024];
  DWORD needed = 0, count = 0;
  ASSERT_TRUE(EnumDependentServicesA(spooler, SERVICE_ACTIVE, reinterpret_cast<LPENUM_SERVICE_STATUSA>(list), sizeof list,
                                     &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(reinterpret_cast<LPENUM_SERVICE_STATUSA>(list)->lpServiceName, "QVSDB");
  SC_HANDLE sdb = OpenServiceA(manager, "QVSDB", SERVICE_ALL_ACCESS);
  // The dependent goes first, and then the same stop that was refused before is accepted.
  ASSERT_TRUE(ControlService(sdb, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(ControlService(spooler, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(QueryServiceStatus(spooler, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  // Started again in the opposite order, the spooler before the service that needs it.
  ASSERT_TRUE(StartServiceA(spooler, 0, nullptr));
  ASSERT_TRUE(StartServiceA(sdb, 0, nullptr));
  ASSERT_TRUE(QueryServiceStatus(sdb, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  CloseServiceHandle(sdb);
  CloseServiceHandle(spooler);
  CloseServiceHandle(manager);
}

TEST_F(RemoteCallsTest, SpoolerOfAnotherComputerInstallsFromItsPrintShare) {
  RemotePc* pc = StartPc(PcDescription());
  ASSERT_TRUE(pc);
  ASSERT_EQ(Connect("\\\\PC-A\\ADMIN$", "Admin-A1"), static_cast<DWORD>(NO_ERROR));
  // Level 1 is just the path as text, so a plain character array can take it.
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  for (const char* env : {"Windows 4.0", "Windows NT x86", "Windows x64"}) {
    ASSERT_TRUE(GetPrinterDriverDirectoryA(const_cast<LPSTR>("\\\\PC-A"), const_cast<LPSTR>(env), 1,
                                           reinterpret_cast<BYTE*>(folder), sizeof folder, &needed))
        << env;
    EXPECT_EQ(GetFileAttributesA(folder) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  }
  ASSERT_TRUE(GetPrinterDriverDirectoryA(const_cast<LPSTR>("\\\\PC-A"), const_cast<LPSTR>("Windows x64"), 1,
                                         reinterpret_cast<BYTE*>(folder), sizeof folder, &needed));
  EXPECT_STREQ(folder, "\\\\PC-A\\print$\\x64");
  // The driver's files staged through the share, the driver added by their names.
  for (const char* file : {"qvdrv.dll", "qvui.dll", "qv.gpd"})
    ASSERT_TRUE(WriteRemote(std::string(folder) + "\\" + file, std::string("content of ") + file));
  DRIVER_INFO_3A driver = qvtest::RemoteTestDriver();
  ASSERT_TRUE(AddPrinterDriverA(const_cast<LPSTR>("\\\\PC-A"), 3, reinterpret_cast<BYTE*>(&driver)));
  // Adding the driver brings the staged file into the version folder 3 on the PC's disk, with its
  // content unchanged.
  EXPECT_EQ(ReadAll(pc->HostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qvdrv.dll")), "content of qvdrv.dll");

  std::vector<BYTE> buffer;
  DWORD count = 0;
  // The first call has no buffer and is expected to fail; its one use is to put the required size
  // into `needed`. The other list calls here follow the same two steps.
  EnumPrinterDriversA(const_cast<LPSTR>("\\\\PC-A"), const_cast<LPSTR>("Windows x64"), 3, nullptr, 0, &needed, &count);
  buffer.resize(needed);
  ASSERT_TRUE(EnumPrinterDriversA(const_cast<LPSTR>("\\\\PC-A"), const_cast<LPSTR>("Windows x64"), 3, buffer.data(),
                                  needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(reinterpret_cast<DRIVER_INFO_3A*>(buffer.data())->pName, "QV P7410");

  // A monitor whose DLL is in the PC's system folder.
  ASSERT_TRUE(WriteRemote("\\\\PC-A\\ADMIN$\\System32\\qvmon.dll", "monitor"));
  MONITOR_INFO_2A monitor{const_cast<LPSTR>("QV Port"), nullptr, const_cast<LPSTR>("qvmon.dll")};
  ASSERT_TRUE(AddMonitorA(const_cast<LPSTR>("\\\\PC-A"), 2, reinterpret_cast<BYTE*>(&monitor)));
  // A monitor name can be installed once, so repeating the very same call must fail.
  EXPECT_FALSE(AddMonitorA(const_cast<LPSTR>("\\\\PC-A"), 2, reinterpret_cast<BYTE*>(&monitor)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
  // While the spooler runs, its modules are held: they cannot be written over.
  EXPECT_FALSE(WriteRemote("\\\\PC-A\\ADMIN$\\System32\\qvmon.dll", "newer"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // This is the installed copy in the version folder, not the staged one a level above it.
  EXPECT_FALSE(WriteRemote(std::string("\\\\PC-A\\print$\\x64\\3\\qvdrv.dll"), "newer"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  PRINTER_INFO_2A info = qvtest::RemoteTestPrinter();
  // Starts from a known set of attributes without the shared bit, so that the sharing found later
  // can be traced to SetPrinterA.
  info.Attributes = PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST;
  HANDLE printer = AddPrinterA(const_cast<LPSTR>("\\\\PC-A"), 2, reinterpret_cast<BYTE*>(&info));
  ASSERT_NE(printer, nullptr);
  info.Attributes |= PRINTER_ATTRIBUTE_SHARED;
  info.pShareName = const_cast<LPSTR>("P7410");
  ASSERT_TRUE(SetPrinterA(printer, 2, reinterpret_cast<BYTE*>(&info), 0));
  ASSERT_TRUE(ClosePrinter(printer));
  // With PRINTER_ENUM_NAME the name given is a server's, and its printers are listed.
  EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>("\\\\PC-A"), 2, nullptr, 0, &needed, &count);
  buffer.assign(needed, 0);
  ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>("\\\\PC-A"), 2, buffer.data(), needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  const auto* listed = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
  // Seen from another computer, the printer's name carries the server in front of it; the share
  // name below does not.
  EXPECT_STREQ(listed->pPrinterName, "\\\\PC-A\\QV P7410 PCL");
  EXPECT_STREQ(listed->pShareName, "P7410");
  EXPECT_EQ(listed->Attributes & PRINTER_ATTRIBUTE_SHARED, static_cast<DWORD>(PRINTER_ATTRIBUTE_SHARED));

  // The shares the PC offers, the printer's among them.
  HMODULE netapi = LoadLibraryA("netapi32.dll");
  ASSERT_NE(netapi, nullptr);
  auto shareEnum = reinterpret_cast<PFN_NetShareEnum>(GetProcAddress(netapi, "NetShareEnum"));
  auto shareInfo = reinterpret_cast<PFN_NetShareGetInfo>(GetProcAddress(netapi, "NetShareGetInfo"));
  auto bufferFree = reinterpret_cast<PFN_NetApiBufferFree>(GetProcAddress(netapi, "NetApiBufferFree"));
  ASSERT_TRUE(shareEnum && shareInfo && bufferFree);
  std::u16string server = u"\\\\PC-A";
  std::vector<std::pair<std::u16string, DWORD>> shares;
  // `resume` must start at 0 and then be left alone: the call keeps its place in it from one round
  // to the next.
  DWORD resume = 0, read = 0, total = 0;
  NET_API_STATUS rc;
  do {
    BYTE* block = nullptr;
    // The 64-byte limit is kept small on purpose so that the list arrives in pieces, with
    // ERROR_MORE_DATA for as long as some remain. Each successful round hands over a new block.
    rc = shareEnum(server.data(), 2, &block, 64, &read, &total, &resume);  // one record a call
    ASSERT_TRUE(rc == NERR_Success || rc == ERROR_MORE_DATA) << rc;
    for (DWORD i = 0; i < read; ++i)
      shares.emplace_back(reinterpret_cast<SHARE_INFO_2*>(block)[i].shi2_netname,
                          reinterpret_cast<SHARE_INFO_2*>(block)[i].shi2_type);
    // The names were copied into strings above, so the block can go before the next round.
    bufferFree(block);
  } while (rc == ERROR_MORE_DATA);
  // The order is part of the expectation. ADMIN$ and C$ are marked special; print$ is an ordinary
  // disk share in spite of its dollar sign, and the printer has a type of its own.
  EXPECT_EQ(shares, (std::vector<std::pair<std::u16string, DWORD>>{{u"ADMIN$", STYPE_DISKTREE | STYPE_SPECIAL},
                                                                   {u"C$", STYPE_DISKTREE | STYPE_SPECIAL},
                                                                   {u"print$", STYPE_DISKTREE},
                                                                   {u"P7410", STYPE_PRINTQ}}));
  BYTE* block = nullptr;
  std::u16string admin = u"ADMIN$";
  ASSERT_EQ(shareInfo(server.data(), admin.data(), 2, &block), static_cast<DWORD>(NERR_Success));
  // ADMIN$ is the Windows folder, which is why ADMIN$\System32 in these tests is the PC's system
  // folder.
  EXPECT_EQ(std::u16string(reinterpret_cast<SHARE_INFO_2*>(block)->shi2_path), u"C:\\Windows");
  bufferFree(block);
  FreeLibrary(netapi);
}

// Drivers of levels 6 and 8 by the server's name: what the levels carry
// reaches the PC's spooler and comes back through its list and through a
// printer opened there; a level-6 driver has no level-8 values.
TEST_F(RemoteCallsTest, SpoolerOfAnotherComputerTakesDriversOfLevels6And8) {
  RemotePc* pc = StartPc(PcDescription());
  ASSERT_TRUE(pc);
  ASSERT_EQ(Connect("\\\\PC-A\\ADMIN$", "Admin-A1"), static_cast<DWORD>(NO_ERROR));
  for (const char* file : {"qvdrv.dll", "qvui.dll", "qv.gpd"})
    ASSERT_TRUE(WriteRemote(std::string("\\\\PC-A\\print$\\x64\\") + file, std::string("content of ") + file));
  LPSTR server = const_cast<LPSTR>("\\\\PC-A");
  auto driver = qvtest::RemoteTestDriver<DRIVER_INFO_8A>("QV P7410 XL");
  // Previous names and color profiles are lists closed by an empty string, hence the extra \0 in
  // both literals.
  driver.pszzPreviousNames = const_cast<LPSTR>("QV P7410\0");
  // The low half comes first, the high half second. The summary below prints the high half alone:
  // 0x01D70000 is 30867456.
  driver.ftDriverDate = {0x5A5A0000u, 0x01D70000u};
  // Four 16-bit parts in one number, here 1.2.3.4.
  driver.dwlDriverVersion = 0x0001000200030004ull;
  driver.pszMfgName = const_cast<LPSTR>("Quorvel");
  driver.pszProvider = const_cast<LPSTR>("Quorvel Ltd.");
  driver.pszPrintProcessor = const_cast<LPSTR>("winprint");
  driver.pszzColorProfiles = const_cast<LPSTR>("p7410.icm\0");
  driver.dwPrinterDriverAttributes = 1;
  ASSERT_TRUE(AddPrinterDriverExA(server, 8, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES)) << GetLastError();
  EXPECT_EQ(ReadAll(pc->HostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qvdrv.dll")), "content of qvdrv.dll")
      << "the files staged through print$ moved into the version folder";
  // The fields of level 6 are the beginning of level 8, so the same structure serves for both. The
  // processor, profiles and attributes are still set in it, but as level 6 does not reach them the
  // list below must show them empty and zero.
  driver.pName = const_cast<LPSTR>("QV P7410 Six");
  ASSERT_TRUE(AddPrinterDriverExA(server, 6, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES)) << GetLastError();
  EXPECT_FALSE(AddPrinterDriverExA(server, 7, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

  // "name|manufacturer|provider|date high word|version|processor|profiles|attributes"
  auto said = [](const DRIVER_INFO_8A& d) {
    // Null texts print as empty, but the name and the color profiles are used unchecked and must
    // not be null. A list of profiles prints up to its first null, that is, its first entry.
    return std::string(d.pName) + "|" + (d.pszMfgName ? d.pszMfgName : "") + "|" +
           (d.pszProvider ? d.pszProvider : "") + "|" + std::to_string(d.ftDriverDate.dwHighDateTime) + "|" +
           std::to_string(d.dwlDriverVersion) + "|" + (d.pszPrintProcessor ? d.pszPrintProcessor : "") + "|" +
           d.pszzColorProfiles + "|" + std::to_string(d.dwPrinterDriverAttributes);
  };
  DWORD needed = 0, count = 0;
  EnumPrinterDriversA(server, const_cast<LPSTR>("Windows x64"), 8, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumPrinterDriversA(server, const_cast<LPSTR>("Windows x64"), 8, buffer.data(), needed, &needed, &count));
  std::vector<std::string> listed;
  for (DWORD i = 0; i < count; ++i) listed.push_back(said(reinterpret_cast<DRIVER_INFO_8A*>(buffer.data())[i]));
  // Sorted so that the spooler's own order does not matter; "Six" comes before "XL".
  std::sort(listed.begin(), listed.end());
  const std::string date = std::to_string(0x01D70000u), version = std::to_string(0x0001000200030004ull);
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "QV P7410 Six|Quorvel|Quorvel Ltd.|" + date + "|" + version + "||" + "|0",
                        "QV P7410 XL|Quorvel|Quorvel Ltd.|" + date + "|" + version + "|winprint|p7410.icm|1"}));
  EnumPrinterDriversW(const_cast<LPWSTR>(u"\\\\PC-A"), nullptr, 6, nullptr, 0, &needed, &count);
  buffer.assign(needed, 0);
  ASSERT_TRUE(EnumPrinterDriversW(const_cast<LPWSTR>(u"\\\\PC-A"), nullptr, 6, buffer.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  const auto* six = reinterpret_cast<DRIVER_INFO_6W*>(buffer.data());
  // The two drivers share their previous names and manufacturer, so these checks hold whichever of
  // them comes first.
  EXPECT_EQ(std::u16string(six[0].pszzPreviousNames), u"QV P7410");
  EXPECT_EQ(std::u16string(six[1].pszMfgName), u"Quorvel");

  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("QV P7410 XL");
  info.pPortName = const_cast<LPSTR>("LPT1:");
  info.pDriverName = const_cast<LPSTR>("QV P7410 XL");
  info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
  HANDLE added = AddPrinterA(server, 2, reinterpret_cast<BYTE*>(&info));
  ASSERT_NE(added, nullptr) << GetLastError();
  ASSERT_TRUE(ClosePrinter(added));
  HANDLE printer = nullptr;
  // No server argument here: the server's name in front of the printer's is what leads the call to
  // the PC.
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("\\\\PC-A\\QV P7410 XL"), &printer, nullptr)) << GetLastError();
  GetPrinterDriverA(printer, nullptr, 8, nullptr, 0, &needed);
  buffer.assign(needed, 0);
  ASSERT_TRUE(GetPrinterDriverA(printer, nullptr, 8, buffer.data(), needed, &needed)) << GetLastError();
  const auto* got = reinterpret_cast<DRIVER_INFO_8A*>(buffer.data());
  EXPECT_EQ(said(*got), "QV P7410 XL|Quorvel|Quorvel Ltd.|" + date + "|" + version + "|winprint|p7410.icm|1");
  // The path is the PC's local one, as its own spooler sees it, and not a path through the print$
  // share.
  EXPECT_STREQ(got->pDriverPath, "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qvdrv.dll");
  // The level is refused even in a call that merely asks for the size.
  EXPECT_FALSE(GetPrinterDriverA(printer, nullptr, 5, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  ASSERT_TRUE(ClosePrinter(printer));
}

TEST_F(RemoteCallsTest, AnyCallerLearnsTheWorkstationAnAdministratorRestartsIt) {
  RemotePc* pc = StartPc(PcB());
  ASSERT_TRUE(pc);
  HMODULE netapi = LoadLibraryA("netapi32.dll");
  auto wksta = reinterpret_cast<PFN_NetWkstaGetInfo>(GetProcAddress(netapi, "NetWkstaGetInfo"));
  auto bufferFree = reinterpret_cast<PFN_NetApiBufferFree>(GetProcAddress(netapi, "NetApiBufferFree"));
  ASSERT_TRUE(wksta && bufferFree);
  std::u16string server = u"\\\\PC-B";
  BYTE* block = nullptr;
  ASSERT_EQ(wksta(server.data(), 100, &block), static_cast<DWORD>(NERR_Success));  // no connection
  // Points into the block, so everything read through it has to come before the block is freed.
  const auto* w = reinterpret_cast<WKSTA_INFO_100*>(block);
  EXPECT_EQ(w->wki100_platform_id, static_cast<DWORD>(PLATFORM_ID_NT));
  EXPECT_EQ(w->wki100_ver_major, 5u);
  EXPECT_EQ(w->wki100_ver_minor, 1u);
  EXPECT_EQ(std::u16string(w->wki100_computername), u"PC-B");
  bufferFree(block);
  std::u16string none = u"\\\\PC-C";
  EXPECT_EQ(wksta(none.data(), 100, &block), static_cast<DWORD>(ERROR_BAD_NETPATH));
  FreeLibrary(netapi);

  // Reading the workstation's data needed no connection, but a restart does: the same kind of
  // request is accepted further down, once the administrator is connected.
  EXPECT_FALSE(InitiateSystemShutdownExA(const_cast<LPSTR>("\\\\PC-B"), nullptr, 0, TRUE, TRUE, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_EQ(Connect("\\\\PC-B\\ADMIN$", "Other-B2"), static_cast<DWORD>(NO_ERROR));
  // A rename the PC queued for its restart.
  ASSERT_TRUE(WriteRemote("\\\\PC-B\\ADMIN$\\System32\\qvmon.new", "newer"));
  // Queued on the PC itself, with its local paths. The call moves nothing yet; qvmon.dll gets the
  // new content during the restart.
  pc->OnMachine([] {
    ASSERT_TRUE(MoveFileExW(u"C:\\Windows\\System32\\qvmon.new", u"C:\\Windows\\System32\\qvmon.dll",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  });
  // The arguments after the message are a delay of 0 seconds, the closing of applications by
  // force, and a restart instead of a power-off.
  ASSERT_TRUE(InitiateSystemShutdownExA(const_cast<LPSTR>("\\\\PC-B"), const_cast<LPSTR>("installed"), 0, TRUE, TRUE,
                                        SHTDN_REASON_FLAG_PLANNED));
  // The file is looked at after the restart is seen, since the queued rename happens as part of
  // it. The PC's logs are printed if a minute passes without one.
  ASSERT_TRUE(pc->WaitForRestarts(1, std::chrono::seconds(60))) << pc->Logs();
  EXPECT_EQ(ReadAll(pc->HostPath(u"C:\\Windows\\System32\\qvmon.dll")), "newer");
  std::vector<std::string> asked;
  pc->OnMachine([&] { asked = qvplat::RecordedShutdowns(); });
  // One record for two requests: the one refused earlier must have left none.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("restart=1"), std::string::npos);
  // The connection goes on after the restart.
  EXPECT_NE(GetFileAttributesA("\\\\PC-B\\ADMIN$\\System32\\qvmon.dll"), INVALID_FILE_ATTRIBUTES) << GetLastError();
  HKEY hive = nullptr;
  // The registry answers as well, with no new Connect after the restart.
  EXPECT_EQ(RegConnectRegistryA("\\\\PC-B", HKEY_LOCAL_MACHINE, &hive), ERROR_SUCCESS);
  RegCloseKey(hive);

  // Its password crossed no wire and lies in no file of either machine.
  const std::string secret = "Other-B2";
  EXPECT_EQ(pc->Logs().find(secret), std::string::npos);
  // Both trees are searched, the PC's and the calling machine's. The connection was made with
  // CONNECT_UPDATE_PROFILE, which asks for it to be remembered, so the caller's side matters as
  // much.
  for (const auto& root : {pc->root(), this->root()}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file()) {
        EXPECT_EQ(ReadAll(e.path()).find(secret), std::string::npos) << e.path();
      }
  }
}

// Sets, in this machine's registry, how many seconds a call to another computer may wait. The test
// below changes it between calls on a connection already made and expects the next call to follow
// the new value.
void SetCallBound(DWORD seconds) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\LanmanWorkstation\\Parameters", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "SessTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds), sizeof seconds);
  RegCloseKey(key);
}

// Uses the steady clock, so a change of the system time cannot distort the measured waits.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A PC that stops answering its RPC (its agent stopped) fails each call
// within the workstation's bound; a call cancelled from another thread ends
// at once; once the PC answers again, so do its calls.
TEST_F(RemoteCallsTest, AHungPcFailsACallWithinTheBoundAndCancelEndsItAtOnce) {
  RemotePc* pc = StartPc(PcDescription());
  ASSERT_TRUE(pc);
  ASSERT_EQ(Connect("\\\\PC-A\\ADMIN$", "Admin-A1"), static_cast<DWORD>(NO_ERROR));
  SetCallBound(2);
  HKEY hive = nullptr, key = nullptr;
  // Both keys are opened while the PC still answers, so the query after the freeze is the first
  // call to run into the silence.
  ASSERT_EQ(RegConnectRegistryA("\\\\PC-A", HKEY_LOCAL_MACHINE, &hive), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(hive, "SYSTEM", 0, KEY_READ, &key), ERROR_SUCCESS);
  pc->Freeze();
  auto start = std::chrono::steady_clock::now();
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Anything", nullptr, nullptr, nullptr, &size), RPC_S_CALL_FAILED);
  EXPECT_LT(SecondsSince(start), 5.0) << "a call waits its bound, then fails";
  // With a bound of 2 seconds, at least 1.5 shows that the call really waited, and the limit of 5
  // leaves room for a slow machine.
  EXPECT_GE(SecondsSince(start), 1.5);
  RegCloseKey(key);
  RegCloseKey(hive);
  // Measured afresh, so the time spent closing the two keys does not count. A new connection
  // reports a bad network path, as it does for a computer that is not there.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(RegConnectRegistryA("\\\\PC-A", HKEY_LOCAL_MACHINE, &hive), ERROR_BAD_NETPATH);
  EXPECT_LT(SecondsSince(start), 5.0) << "a new connection too";
  // Its files are its smbd's, which still answers.
  EXPECT_NE(GetFileAttributesA("\\\\PC-A\\ADMIN$\\System32"), INVALID_FILE_ATTRIBUTES) << GetLastError();

  // With a bound no user would wait for, Cancel ends the call.
  SetCallBound(120);
  // Carries the thread's error back. It is read after the wait for the thread's end has succeeded
  // or been reported, so it has no lock.
  struct Call {
    DWORD error = 0;
  } call;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        SC_HANDLE manager = OpenSCManagerA("\\\\PC-A", "ServicesActive", GENERIC_READ);
        // The last error belongs to the thread that made the call, so it has to be picked up here
        // and not in the test's thread.
        static_cast<Call*>(p)->error = manager ? 0 : GetLastError();
        if (manager) CloseServiceHandle(manager);
        return 0;
      },
      &call, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Cancelled as soon as it waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop ends when a cancel takes hold, when the thread ends by itself, or at the deadline;
  // the latter two leave `cancelled` false. The 20 ms wait both paces the attempts and notices the
  // thread's end.
  bool cancelled = false;
  while (!cancelled && std::chrono::steady_clock::now() < deadline &&
         WaitForSingleObject(thread, 20) == WAIT_TIMEOUT) {
    cancelled = CancelSynchronousIo(thread) != FALSE;
    if (!cancelled) {
      // Until the thread is inside a wait there is nothing to cancel, and this error says so; the
      // loop then tries again.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    }
  }
  ASSERT_TRUE(cancelled) << "the call never waited";
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(thread, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  // Counted from the cancel. The bound stands at 120 seconds, so an end within 2 cannot be the
  // bound running out.
  EXPECT_LT(SecondsSince(start), 2.0);
  EXPECT_EQ(call.error, static_cast<DWORD>(RPC_S_CALL_CANCELLED));
  CloseHandle(thread);
  EXPECT_FALSE(CancelSynchronousIo(GetCurrentThread())) << "nothing waits now";

  // The PC is woken before the bound goes back to a moderate 30 seconds, and a plain connection
  // then shows that it answers again.
  pc->Thaw();
  SetCallBound(30);
  EXPECT_EQ(RegConnectRegistryA("\\\\PC-A", HKEY_LOCAL_MACHINE, &hive), ERROR_SUCCESS);
  RegCloseKey(hive);
}

// The errors of the spooler's and service manager's calls come back as the
// PC's own, and a computer that does not answer is an RPC server that is
// not there.
TEST_F(RemoteCallsTest, ErrorsComeBackAsWindowsGivesThem) {
  ASSERT_TRUE(StartPc(PcDescription()));
  ASSERT_EQ(Connect("\\\\PC-A\\ADMIN$", "Admin-A1"), static_cast<DWORD>(NO_ERROR));
  for (const char* file : {"qvdrv.dll", "qvui.dll", "qv.gpd"})
    ASSERT_TRUE(WriteRemote(std::string("\\\\PC-A\\print$\\x64\\") + file, "x"));
  DRIVER_INFO_3A driver = qvtest::RemoteTestDriver();
  ASSERT_TRUE(AddPrinterDriverA(const_cast<LPSTR>("\\\\PC-A"), 3, reinterpret_cast<BYTE*>(&driver)));
  PRINTER_INFO_2A info = qvtest::RemoteTestPrinter();
  HANDLE added = AddPrinterA(const_cast<LPSTR>("\\\\PC-A"), 2, reinterpret_cast<BYTE*>(&info));
  ASSERT_NE(added, nullptr) << GetLastError();
  ClosePrinter(added);
  // Takes a new printer name as well as an unknown driver; with the old name the call could fail
  // because the printer exists already.
  PRINTER_INFO_2A unknown = info;
  unknown.pPrinterName = const_cast<LPSTR>("Other Queue");
  unknown.pDriverName = const_cast<LPSTR>("No Such Driver");
  struct Case {
    const char* what;
    // Wraps the calls in one form: those that return a handle compare it with null, so that false
    // means failure in every row.
    std::function<BOOL()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"a printer the PC has not",
       [] {
         HANDLE h = nullptr;
         return OpenPrinterA(const_cast<LPSTR>("\\\\PC-A\\No Such Queue"), &h, nullptr);
       },
       ERROR_INVALID_PRINTER_NAME},
      {"a printer the PC has already",
       [&] { return AddPrinterA(const_cast<LPSTR>("\\\\PC-A"), 2, reinterpret_cast<BYTE*>(&info)) != nullptr; },
       ERROR_PRINTER_ALREADY_EXISTS},
      {"a driver the PC has not",
       [&] { return AddPrinterA(const_cast<LPSTR>("\\\\PC-A"), 2, reinterpret_cast<BYTE*>(&unknown)) != nullptr; },
       ERROR_UNKNOWN_PRINTER_DRIVER},
      {"a level the call has not",
       [&] {
         // The structure is a level-3 one; what the call is to object to is the level number 5.
         return AddPrinterDriverExA(const_cast<LPSTR>("\\\\PC-A"), 5, reinterpret_cast<BYTE*>(&driver), 0);
       },
       ERROR_INVALID_LEVEL},
      {"the spooler of a computer that does not answer",
       [] {
         // On a computer that answers, a null buffer would ask for the size; here the call must
         // fail on reaching the spooler at all.
         DWORD needed = 0, count = 0;
         return EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>("\\\\PC-C"), 2, nullptr, 0, &needed, &count);
       },
       RPC_S_SERVER_UNAVAILABLE},
      {"its service manager",
       [] { return OpenSCManagerA("\\\\PC-C", "ServicesActive", GENERIC_READ) != nullptr; }, RPC_S_SERVER_UNAVAILABLE},
  };
  for (const Case& c : cases) {
    // Cleared so that the code checked comes from this row's call. The last two rows expect the
    // same error, and a value left from the first of them would otherwise pass for the second.
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

}  // namespace
