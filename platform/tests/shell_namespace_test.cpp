// The shell namespace: the desktop's network place and drives, the
// computers and shares of the machine's UNC folders, paths and icons of
// items, and the icon of an animated cursor's first frame.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/shlobj.h"

namespace {

class ShellNamespace : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    for (const char16_t* folder : {u"\\\\PRINTHOST\\Drivers\\x64", u"\\\\PRINTHOST\\Public", u"\\\\OTHER\\Scans"}) {
      bool ok = false;
      std::filesystem::create_directories(qvplat::ToHostPathForWriting(folder, &ok));
      ASSERT_TRUE(ok);
    }
    bool ok = false;
    std::ofstream(qvplat::ToHostPathForWriting(u"\\\\PRINTHOST\\Public\\readme.txt", &ok)) << "x";
  }

  // The children of `folder` by their display names (and parsing names).
  static std::vector<std::u16string> Names(IShellFolder* folder, DWORD flags, DWORD how = SHGDN_NORMAL,
                                           std::vector<LPITEMIDLIST>* keep = nullptr) {
    std::vector<std::u16string> names;
    IEnumIDList* list = nullptr;
    EXPECT_EQ(folder->EnumObjects(nullptr, flags, &list), S_OK);
    if (!list) return names;
    LPITEMIDLIST child = nullptr;
    while (list->Next(1, &child, nullptr) == S_OK) {
      STRRET name{};
      WCHAR text[MAX_PATH] = {};
      EXPECT_EQ(folder->GetDisplayNameOf(child, how, &name), S_OK);
      StrRetToBufW(&name, child, text, MAX_PATH);
      names.push_back(text);
      if (keep)
        keep->push_back(child);
      else
        ILFree(child);
    }
    list->Release();
    return names;
  }
};

TEST_F(ShellNamespace, TheNetworkPlaceListsTheComputersTheirSharesAndTheirFolders) {
  IShellFolder* desktop = nullptr;
  ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
  std::vector<LPITEMIDLIST> top;
  const std::vector<std::u16string> roots = Names(desktop, SHCONTF_FOLDERS, SHGDN_FORPARSING, &top);
  ASSERT_GE(roots.size(), 2u);
  EXPECT_EQ(roots[0], u"::{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}");
  EXPECT_EQ(roots[1], u"C:\\");
  SFGAOF attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM;
  EXPECT_EQ(desktop->GetAttributesOf(1, const_cast<PCUITEMID_CHILD_ARRAY>(&top[0]), &attributes), S_OK);
  EXPECT_EQ(attributes, SFGAO_FOLDER | SFGAO_HASSUBFOLDER) << "the network place is no file system folder";

  IShellFolder* network = nullptr;
  ASSERT_EQ(desktop->BindToObject(top[0], nullptr, IID_IShellFolder, reinterpret_cast<void**>(&network)), S_OK);
  std::vector<LPITEMIDLIST> computers;
  EXPECT_EQ(Names(network, SHCONTF_FOLDERS, SHGDN_NORMAL, &computers), (std::vector<std::u16string>{u"OTHER", u"PRINTHOST"}));
  IShellFolder* host = nullptr;
  ASSERT_EQ(network->BindToObject(computers[1], nullptr, IID_IShellFolder, reinterpret_cast<void**>(&host)), S_OK);
  EXPECT_EQ(Names(host, SHCONTF_FOLDERS, SHGDN_FORPARSING),
            (std::vector<std::u16string>{u"\\\\PRINTHOST\\Drivers", u"\\\\PRINTHOST\\Public"}));
  std::vector<LPITEMIDLIST> shares;
  Names(host, SHCONTF_FOLDERS, SHGDN_NORMAL, &shares);
  // A share's files only when asked for; folders and files by their kinds.
  IShellFolder* share = nullptr;
  ASSERT_EQ(host->BindToObject(shares[1], nullptr, IID_IShellFolder, reinterpret_cast<void**>(&share)), S_OK);
  EXPECT_TRUE(Names(share, SHCONTF_FOLDERS).empty());
  EXPECT_EQ(Names(share, SHCONTF_NONFOLDERS | SHCONTF_SHAREABLE | SHCONTF_STORAGE),
            std::vector<std::u16string>{u"readme.txt"});
  attributes = SFGAO_SHARE | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER;
  host->GetAttributesOf(1, const_cast<PCUITEMID_CHILD_ARRAY>(&shares[0]), &attributes);
  EXPECT_EQ(attributes, SFGAO_SHARE | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER);
  EXPECT_LT(static_cast<short>(HRESULT_CODE(host->CompareIDs(0, shares[0], shares[1]))), 0);

  // Paths: a share's item is its UNC path, the network place none.
  LPITEMIDLIST absolute = ILCombine(top[0], computers[1]);
  LPITEMIDLIST shareAbsolute = ILCombine(absolute, shares[0]);
  WCHAR path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListW(shareAbsolute, path));
  EXPECT_EQ(std::u16string(path), u"\\\\PRINTHOST\\Drivers");
  EXPECT_FALSE(SHGetPathFromIDListW(top[0], path));
  EXPECT_EQ(path[0], 0);
  char ansi[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListA(absolute, ansi));
  EXPECT_STREQ(ansi, "\\\\PRINTHOST");

  // The system small-icon list: the network place at Windows 6.2's index.
  SHFILEINFOW info{};
  const auto list = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(top[0]), 0, &info,
                                                                sizeof info, SHGFI_PIDL | SHGFI_SYSICONINDEX |
                                                                                 SHGFI_SMALLICON));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(info.iIcon, 17);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(list, &cx, &cy);
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON),
            reinterpret_cast<DWORD_PTR>(list));
  EXPECT_EQ(info.iIcon, 8);
  for (LPITEMIDLIST p : {absolute, shareAbsolute}) ILFree(p);
  for (auto* v : {&top, &computers, &shares})
    for (LPITEMIDLIST p : *v) ILFree(p);
  share->Release();
  host->Release();
  network->Release();
  desktop->Release();
}

// The desktop's places are named in the user's UI language, as Windows
// names them from its own resources: a Japanese or Chinese user's browser
// shows no English "Network" or "Local Disk".
TEST_F(ShellNamespace, TheDesktopListsEveryDriveOfTheMachineMappedOnesToo) {
  const std::filesystem::path media = root() / "cd";
  std::filesystem::create_directories(media);
  qvplat::SetMachineSetting("drive.d.path", media.string());
  IShellFolder* desktop = nullptr;
  ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
  const std::vector<std::u16string> roots = Names(desktop, SHCONTF_FOLDERS, SHGDN_FORPARSING);
  std::vector<std::u16string> drives;
  const DWORD mask = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter)
    if (mask & (1u << letter)) drives.push_back(std::u16string(1, static_cast<char16_t>(u'A' + letter)) + u":\\");
  ASSERT_EQ(roots.size(), drives.size() + 1);
  EXPECT_EQ(std::vector<std::u16string>(roots.begin() + 1, roots.end()), drives);
  EXPECT_NE(std::find(drives.begin(), drives.end(), u"D:\\"), drives.end()) << "the mapped CD drive";
  desktop->Release();
}

TEST_F(ShellNamespace, ThePlacesAreNamedInTheUsersLanguage) {
  const struct {
    LANGID language;
    const char16_t *network, *drive, *desktop;
  } cases[] = {
      {0x0409, u"Network", u"Local Disk (C:)", u"Desktop"},
      {0x0411, u"ネットワーク", u"ローカル ディスク (C:)", u"デスクトップ"},
      {0x0804, u"网络", u"本地磁盘 (C:)", u"桌面"},
      {0x0407, u"Netzwerk", u"Lokaler Datenträger (C:)", u"Desktop"},
  };
  IShellFolder* desktop = nullptr;
  ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
  for (const auto& c : cases) {
    SetThreadUILanguage(c.language);
    const std::vector<std::u16string> names = Names(desktop, SHCONTF_FOLDERS);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], c.network) << c.language;
    EXPECT_EQ(names[1], c.drive) << c.language;
    SHFILEINFOW info{};
    PIDLIST_ABSOLUTE root = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &root), S_OK);
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(root), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME);
    EXPECT_EQ(std::u16string(info.szDisplayName), c.desktop) << c.language;
    CoTaskMemFree(root);
  }
  SetThreadUILanguage(0);
  desktop->Release();
}

TEST_F(ShellNamespace, ThePathsOfTheDesktopParseIntoItemsAndForeignPidlsAreRefused) {
  IShellFolder* desktop = nullptr;
  ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
  LPITEMIDLIST pidl = nullptr;
  std::u16string text = u"\\\\PRINTHOST\\Drivers\\x64";
  ULONG attributes = SFGAO_FILESYSTEM;
  ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, text.data(), nullptr, &pidl, &attributes), S_OK);
  EXPECT_EQ(attributes, SFGAO_FILESYSTEM);
  WCHAR path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListW(pidl, path));
  EXPECT_EQ(std::u16string(path), text);
  ILFree(pidl);
  std::u16string bad = u"relative\\path";
  EXPECT_EQ(desktop->ParseDisplayName(nullptr, nullptr, bad.data(), nullptr, &pidl, nullptr), E_INVALIDARG);
  // An identifier list of another shell: cb says 8, the kind is unknown.
  const BYTE foreign[10] = {8, 0, 0x1F, 0, 1, 2, 3, 4, 0, 0};
  EXPECT_FALSE(SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(foreign), path));
  IMalloc* malloc = nullptr;
  ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
  malloc->Free(malloc->Alloc(16));
  desktop->Release();
}

TEST(IconFromResource, AnAnimatedCursorGivesItsFirstFrame) {
  // One frame: a .cur file of one 2 x 2 image (a 32-bit DIB and its mask).
  std::vector<BYTE> dib(40 + 2 * 2 * 4 + 2 * 4, 0);
  dib[0] = 40;
  dib[4] = 2;
  dib[8] = 4;  // image and mask
  dib[12] = 1;
  dib[14] = 32;
  std::vector<BYTE> cur = {0, 0, 2, 0, 1, 0, 2, 2, 0, 0, 1, 0, 1, 0};
  auto put32 = [](std::vector<BYTE>* v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v->push_back(static_cast<BYTE>(x >> (8 * i)));
  };
  put32(&cur, static_cast<uint32_t>(dib.size()));
  put32(&cur, 22);
  cur.insert(cur.end(), dib.begin(), dib.end());
  std::vector<BYTE> fram = {'f', 'r', 'a', 'm', 'i', 'c', 'o', 'n'};
  put32(&fram, static_cast<uint32_t>(cur.size()));
  fram.insert(fram.end(), cur.begin(), cur.end());
  std::vector<BYTE> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'C', 'O', 'N', 'L', 'I', 'S', 'T'};
  put32(&riff, static_cast<uint32_t>(fram.size()));
  riff.insert(riff.end(), fram.begin(), fram.end());
  const uint32_t total = static_cast<uint32_t>(riff.size() - 8);
  std::memcpy(riff.data() + 4, &total, 4);
  HICON icon = CreateIconFromResource(riff.data(), static_cast<DWORD>(riff.size()), FALSE, 0x00030000);
  ASSERT_NE(icon, nullptr);
  DestroyIcon(icon);
  // A frame list that claims more than the data holds gives nothing.
  riff[16] = 0xFF;
  EXPECT_EQ(CreateIconFromResource(riff.data(), static_cast<DWORD>(riff.size()), FALSE, 0x00030000), nullptr);
}

}  // namespace
