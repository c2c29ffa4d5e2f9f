// The network neighbourhood over the PCs of the network: each PC a
// computer of the workgroup, its shared printer a print resource, and the
// folder browser for printers choosing it by its network name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "remote_pcs.h"
#include "test_driver.h"
#include "win/shlobj.h"
#include "windows.h"

namespace {

using qvtest::PcDescription;
using qvtest::RemotePc;

// A printer of the PC shared as `share`, its driver staged through print$.
void SharePrinter(const std::string& share) {
  NETRESOURCEA r{};
  r.dwType = RESOURCETYPE_DISK;
  // The remote name goes in through a non-const pointer, so it is kept in a local string that
  // outlives the call.
  std::string name = "\\\\PC-A\\ADMIN$";
  r.lpRemoteName = name.data();
  ASSERT_EQ(WNetAddConnection2A(&r, "Admin-A1", "Administrator", 0), static_cast<DWORD>(NO_ERROR));
  for (const char* file : {"qvdrv.dll", "qvui.dll", "qv.gpd"}) {
    const std::string path = std::string("\\\\PC-A\\print$\\x64\\") + file;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD put = 0;
    // Four bytes of the file's own name serve as its content, such as "qvdr" for qvdrv.dll; the
    // files need to exist, not to be real modules.
    WriteFile(h, file, 4, &put, nullptr);
    CloseHandle(h);
  }
  // The driver is added after its files lie in print$, as the spooler takes them from there by
  // name.
  DRIVER_INFO_3A driver = qvtest::RemoteTestDriver();
  ASSERT_TRUE(AddPrinterDriverA(const_cast<LPSTR>("\\\\PC-A"), 3, reinterpret_cast<BYTE*>(&driver)));
  PRINTER_INFO_2A info = qvtest::RemoteTestPrinter();
  HANDLE printer = AddPrinterA(const_cast<LPSTR>("\\\\PC-A"), 2, reinterpret_cast<BYTE*>(&info));
  ASSERT_NE(printer, nullptr);
  // Sharing is a second step on the printer just added: level 2 carries the whole description, so
  // the same structure goes back with the shared bit and share name set.
  info.Attributes |= PRINTER_ATTRIBUTE_SHARED;
  info.pShareName = const_cast<LPSTR>(share.c_str());
  ASSERT_TRUE(SetPrinterA(printer, 2, reinterpret_cast<BYTE*>(&info), 0));
  ClosePrinter(printer);
}

// Returns the remote names directly under a container. A container that cannot be opened gives an
// empty list, the same as one with nothing in it.
std::vector<std::string> Under(const char* container, DWORD type) {
  std::vector<std::string> names;
  NETRESOURCEA under{};
  under.dwUsage = RESOURCEUSAGE_CONTAINER;
  std::string name = container;
  under.lpRemoteName = name.data();
  HANDLE list = nullptr;
  if (WNetOpenEnumA(RESOURCE_GLOBALNET, type, 0, &under, &list) != NO_ERROR) return names;
  std::vector<BYTE> buffer(4096);
  // A count of 0xFFFFFFFF asks for as many entries as fit. Both variables are overwritten by the
  // call, so the loop sets them again before the next one.
  DWORD count = 0xFFFFFFFF, size = 4096;
  while (WNetEnumResourceA(list, &count, buffer.data(), &size) == NO_ERROR) {
    // The names point into the buffer, which the next call fills anew, so they are copied out
    // here.
    for (DWORD i = 0; i < count; ++i) names.push_back(reinterpret_cast<NETRESOURCEA*>(buffer.data())[i].lpRemoteName);
    count = 0xFFFFFFFF;
    size = 4096;
  }
  WNetCloseEnum(list);
  return names;
}

// Runs inside SHBrowseForFolderW and stands in for the user: it selects the printer, reports
// through `data` whether that worked, and presses OK.
int CALLBACK ChoosePrinter(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    *reinterpret_cast<BOOL*>(data) =
        static_cast<BOOL>(SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"\\\\PC-A\\P7410")));
    // Posted, not sent, so the dialog handles it after this callback has returned; without it the
    // modal dialog would wait for a click.
    PostMessageW(browser, WM_COMMAND, IDOK, 0);
  }
  return 0;
}

class NetworkPrinters : public qvtest::RemotePcTest {};

TEST_F(NetworkPrinters, ThePcsSharedPrinterIsAPrintResourceAndTheBrowserChoosesIt) {
  RemotePc* pc = StartPc(PcDescription());
  ASSERT_TRUE(pc);
  SharePrinter("P7410");
  const std::vector<std::string> computers = Under("WORKGROUP", RESOURCETYPE_PRINT);
  EXPECT_NE(std::find(computers.begin(), computers.end(), "\\\\PC-A"), computers.end());
  // The whole list is compared, so a second printer on the PC would fail this too.
  EXPECT_EQ(Under("\\\\PC-A", RESOURCETYPE_PRINT), std::vector<std::string>{"\\\\PC-A\\P7410"});
  // Its disk shares but the administrative ones.
  for (const std::string& disk : Under("\\\\PC-A", RESOURCETYPE_DISK)) EXPECT_NE(disk.back(), '$') << disk;

  LPITEMIDLIST network = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_NETWORK, &network), S_OK);
  BOOL selected = FALSE;
  WCHAR name[MAX_PATH] = {};
  BROWSEINFOW bi{};
  bi.pidlRoot = network;
  bi.pszDisplayName = name;
  bi.ulFlags = BIF_BROWSEFORPRINTER;
  bi.lpfn = &ChoosePrinter;
  // Comes back as the callback's `data`, which is how `selected` gets its value while the dialog
  // runs.
  bi.lParam = reinterpret_cast<LPARAM>(&selected);
  LPITEMIDLIST chosen = SHBrowseForFolderW(&bi);
  ILFree(network);
  EXPECT_TRUE(selected);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::u16string(name), u"P7410");
  // A printer has no file system path; its parsing name is its network name.
  WCHAR path[MAX_PATH] = {};
  EXPECT_FALSE(SHGetPathFromIDListW(chosen, path));
  IShellFolder* desktop = nullptr;
  ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
  STRRET parsing{};
  ASSERT_EQ(desktop->GetDisplayNameOf(chosen, SHGDN_FORPARSING, &parsing), S_OK);
  // The STRRET may hold its text as an offset into the item list, so `chosen` must still be
  // allocated here.
  StrRetToBufW(&parsing, chosen, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path), u"\\\\PC-A\\P7410");
  desktop->Release();
  ILFree(chosen);
}

}  // namespace
