// The folder browser driven by its messages, as its callers drive it: the
// children in the order callers rearrange them, the selection set by path
// and heard back, OK by the flags and by BFFM_ENABLEOK, the chosen item
// returned; and the network neighbourhood of the machine's UNC folders.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/shlobj.h"
#include "win/winnetwk.h"

namespace {

// Browser tests run inside the browser's own callback: SHBrowseForFolderW does not return until
// the dialog ends, so each test puts its steps in a Drive, passes its address through
// BROWSEINFOW::lParam, and Heard runs them at BFFM_INITIALIZED. The steps send messages, store the
// answers in the test's locals, and post the command that ends the dialog; the checks follow after
// the return. The Drive and the locals captured by reference must outlive that call. The network
// test opens no dialog and walks the WNet enumeration level by level over the same folders.
struct Drive {
  std::function<void(HWND)> initialized;
  std::vector<std::u16string> changes;  // the paths BFFM_SELCHANGED told (empty: none)
};

// The data argument is the Drive given as lParam. An item with no path leaves the zeroed buffer as
// it was, so its change is still recorded, as an empty string.
int CALLBACK Heard(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
  auto* d = reinterpret_cast<Drive*>(data);
  if (message == BFFM_INITIALIZED && d->initialized) d->initialized(dialog);
  if (message == BFFM_SELCHANGED) {
    WCHAR path[MAX_PATH] = {};
    SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path);
    d->changes.push_back(path);
  }
  return 0;
}

using qvtest::ui::ClassOf;
using qvtest::ui::TextOf;
class FolderBrowser : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    // The tests' expected values rest on this list. The two UNC entries make one computer,
    // PRINTHOST, with two shares, Public and Drivers; Forms is a folder inside Public and not a
    // share itself.
    for (const char16_t* folder : {u"C:\\Disks\\First", u"C:\\Disks\\Second", u"\\\\PRINTHOST\\Public\\Forms",
                                   u"\\\\PRINTHOST\\Drivers"}) {
      bool ok = false;
      std::filesystem::create_directories(qvplat::ToHostPathForWriting(folder, &ok));
      ASSERT_TRUE(ok);
    }
  }
};

TEST_F(FolderBrowser, ItsMessagesChooseAFolderAndOkReturnsIt) {
  Drive drive;
  std::vector<std::u16string> children;
  // Each flag starts as the opposite of what is expected below, so a callback that never ran fails
  // the checks.
  BOOL selected = FALSE, unknown = TRUE;
  bool okAtNetwork = true, okAfterEnable = false, okAfterDisable = true;
  std::u16string status;
  drive.initialized = [&](HWND dialog) {
    // Walked before any message is sent, so the list shows the dialog as a caller first meets it.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      children.push_back(ClassOf(c) + u":" + TextOf(c));
    SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(u"Where to?"));
    status = TextOf(GetWindow(GetWindow(dialog, GW_CHILD), GW_HWNDNEXT));
    // The network place is no file system folder: OK is off there.
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"\\\\PRINTHOST"));
    okAtNetwork = IsWindowEnabled(GetDlgItem(dialog, IDOK));
    // A path that does not exist answers FALSE and adds nothing to the changes, which is why only
    // two are expected for three selections.
    unknown = static_cast<BOOL>(SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"Q:\\None")));
    // The ANSI form, with a trailing backslash: the change heard and the path returned both come
    // back as C:\Disks\Second without it.
    selected = static_cast<BOOL>(
        SendMessageW(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>("C:\\Disks\\Second\\")));
    // The flag travels in lParam. OK goes off here although a real folder is selected, and must be
    // on again before IDOK is posted.
    SendMessageW(dialog, BFFM_ENABLEOK, 0, FALSE);
    okAfterDisable = IsWindowEnabled(GetDlgItem(dialog, IDOK));
    SendMessageW(dialog, BFFM_ENABLEOK, 0, TRUE);
    okAfterEnable = IsWindowEnabled(GetDlgItem(dialog, IDOK));
    // Posted, not sent, so the dialog handles it after this callback has returned.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  };
  WCHAR name[MAX_PATH] = {};
  BROWSEINFOW bi{};
  bi.pszDisplayName = name;
  bi.lpszTitle = u"Pick the disk's folder:";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
  bi.lpfn = &Heard;
  bi.lParam = reinterpret_cast<LPARAM>(&drive);
  // The returned item list belongs to the caller, hence the ILFree at the end.
  LPITEMIDLIST chosen = SHBrowseForFolderW(&bi);
  ASSERT_NE(chosen, nullptr);
  // Title, status, tree, OK, Cancel: the order a caller rearranging the
  // browser walks.
  ASSERT_EQ(children.size(), 5u);
  EXPECT_EQ(children[0], u"Static:Pick the disk's folder:");
  // Only the class is checked, as a prefix: rfind from position 0 can match nowhere else.
  EXPECT_EQ(children[1].rfind(u"Static:", 0), 0u);
  EXPECT_EQ(children[2], u"SysTreeView32:");
  EXPECT_EQ(children[3], u"Button:OK");
  EXPECT_EQ(children[4], u"Button:Cancel");
  EXPECT_EQ(status, u"Where to?");
  EXPECT_FALSE(okAtNetwork);
  EXPECT_FALSE(unknown);
  EXPECT_TRUE(selected);
  EXPECT_FALSE(okAfterDisable);
  EXPECT_TRUE(okAfterEnable);
  // Told at each change the caller made once the browser was up.
  EXPECT_EQ(drive.changes, (std::vector<std::u16string>{u"\\\\PRINTHOST", u"C:\\Disks\\Second"}));
  WCHAR path[MAX_PATH] = {};
  ASSERT_TRUE(SHGetPathFromIDListW(chosen, path));
  EXPECT_EQ(std::u16string(path), u"C:\\Disks\\Second");
  // The display name is the last part alone; the full path comes from the item list.
  EXPECT_EQ(std::u16string(name), u"Second");
  ILFree(chosen);
}

TEST_F(FolderBrowser, CancelReturnsNothingAndARootKeepsTheTreeBelowIt) {
  Drive drive;
  BOOL outside = TRUE, inside = FALSE;
  std::vector<std::u16string> top;
  drive.initialized = [&](HWND dialog) {
    const HWND tree = GetDlgItem(dialog, 0x3741);
    const auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    // One level only: the root's first child, then its siblings. The shares under PRINTHOST are
    // therefore not in the list.
    for (auto c = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
         c; c = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(c)))) {
      top.push_back(qvtest::ui::TreeItemText(tree, c));
    }
    // C:\Disks exists, but it lies outside the network root, so selecting it must fail.
    outside = static_cast<BOOL>(SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"C:\\Disks")));
    inside = static_cast<BOOL>(
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"\\\\PRINTHOST\\Public\\Forms")));
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  };
  LPITEMIDLIST network = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_NETWORK, &network), S_OK);
  BROWSEINFOW bi{};
  bi.pidlRoot = network;
  bi.lpfn = &Heard;
  bi.lParam = reinterpret_cast<LPARAM>(&drive);
  EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
  // Freed only after the browser has returned, since pidlRoot points to it until then.
  ILFree(network);
  EXPECT_EQ(top, std::vector<std::u16string>{u"PRINTHOST"});
  EXPECT_FALSE(outside);
  EXPECT_TRUE(inside);
  EXPECT_EQ(drive.changes.back(), u"\\\\PRINTHOST\\Public\\Forms");
}

// The names under a container of the network (null: the top), by the
// smallest buffer that takes each one.
std::vector<std::u16string> Enumerate(NETRESOURCEW* under, DWORD type, DWORD* error = nullptr) {
  std::vector<std::u16string> names;
  HANDLE list = nullptr;
  const DWORD opened = WNetOpenEnumW(RESOURCE_GLOBALNET, type, 0, under, &list);
  if (error) *error = opened;
  if (opened != NO_ERROR) return names;
  // Eight bytes hold just two of a record's four DWORDs, so the first entry cannot fit and the
  // growing path is always tried when there is one.
  std::vector<BYTE> buffer(8);
  for (;;) {
    // Both are overwritten by the call, so they are set anew each round: one entry asked for, the
    // buffer's present size offered.
    DWORD count = 1, size = static_cast<DWORD>(buffer.size());
    const DWORD rc = WNetEnumResourceW(list, &count, buffer.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      EXPECT_GT(size, buffer.size());
      // The retry must yield the same entry; if the refused call had used it up, a name would be
      // missing from the result.
      buffer.resize(size);
      continue;
    }
    if (rc != NO_ERROR) {
      EXPECT_EQ(rc, static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
      break;
    }
    EXPECT_EQ(count, 1u);
    // The name is copied now because the record lives in the buffer, which the next round
    // overwrites.
    names.push_back(reinterpret_cast<NETRESOURCEW*>(buffer.data())->lpRemoteName);
  }
  EXPECT_EQ(WNetCloseEnum(list), static_cast<DWORD>(NO_ERROR));
  // Closing twice shows that the first close really ended the handle.
  EXPECT_EQ(WNetCloseEnum(list), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  return names;
}

TEST_F(FolderBrowser, TheNetworkNeighbourhoodIsTheNetworkItsWorkgroupItsComputersAndTheirShares) {
  EXPECT_EQ(Enumerate(nullptr, RESOURCETYPE_ANY), std::vector<std::u16string>{u"Microsoft Windows Network"});
  NETRESOURCEW container{};
  container.dwUsage = RESOURCEUSAGE_CONTAINER;
  std::u16string name = u"Microsoft Windows Network";
  container.lpRemoteName = name.data();
  EXPECT_EQ(Enumerate(&container, RESOURCETYPE_ANY), std::vector<std::u16string>{u"WORKGROUP"});
  name = u"WORKGROUP";
  // Taken again after each assignment, since a longer string may move the storage the record
  // points to.
  container.lpRemoteName = name.data();
  // Asking for printers still lists the computer, which has only disk shares: the type filters
  // shares, as the empty result further down shows, not containers.
  EXPECT_EQ(Enumerate(&container, RESOURCETYPE_PRINT), std::vector<std::u16string>{u"\\\\PRINTHOST"});
  // Lower case on purpose: the computer is found whatever the case, and its shares come back in
  // the stored spelling.
  name = u"\\\\printhost";
  container.lpRemoteName = name.data();
  EXPECT_EQ(Enumerate(&container, RESOURCETYPE_DISK),
            (std::vector<std::u16string>{u"\\\\PRINTHOST\\Drivers", u"\\\\PRINTHOST\\Public"}));
  EXPECT_TRUE(Enumerate(&container, RESOURCETYPE_PRINT).empty());
  // A share is no container, an unknown computer is not reached, and only
  // the whole network is offered.
  DWORD error = 0;
  name = u"\\\\PRINTHOST\\Public";
  container.lpRemoteName = name.data();
  Enumerate(&container, RESOURCETYPE_ANY, &error);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_CONTAINER));
  name = u"\\\\NOBODY";
  container.lpRemoteName = name.data();
  Enumerate(&container, RESOURCETYPE_ANY, &error);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_NETPATH));
  HANDLE list = nullptr;
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_PRINT, 0, nullptr, &list),
            static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // The ANSI records hold the same.
  ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_PRINT, 0, nullptr, &list), static_cast<DWORD>(NO_ERROR));
  std::vector<BYTE> buffer(512);
  // The largest count asks for as many entries as fit; the call then puts the number delivered in
  // its place, here 1.
  DWORD count = 0xFFFFFFFF, size = 512;
  ASSERT_EQ(WNetEnumResourceA(list, &count, buffer.data(), &size), static_cast<DWORD>(NO_ERROR));
  ASSERT_EQ(count, 1u);
  const auto* top = reinterpret_cast<NETRESOURCEA*>(buffer.data());
  EXPECT_STREQ(top->lpRemoteName, "Microsoft Windows Network");
  EXPECT_EQ(top->dwUsage, static_cast<DWORD>(RESOURCEUSAGE_CONTAINER));
  EXPECT_EQ(WNetEnumResourceA(list, &count, buffer.data(), &size), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  WNetCloseEnum(list);
}

}  // namespace
