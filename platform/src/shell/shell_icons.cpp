// SHGetFileInfo over the shell namespace: the system image lists (small and
// large), whose icons are drawn here, one per kind of item, at the indexes
// Windows' own lists give them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "internal/shell_namespace.h"
#include "user/system_words.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/gdi.h"
#include "win/sysinfo.h"
#include "win/user.h"

namespace qvplat::shell {
namespace {

constexpr int kIconCount = 18;
constexpr int kFileIcon = 0, kFolderIcon = 3, kOpenFolderIcon = 4, kDriveIcon = 8, kShareIcon = 9, kComputerIcon = 15,
              kPrinterIcon = 16;

// The network place's index: 10 on Windows 6.0, 13 on 6.1, 17 on 6.2 and
// 6.3, 6 on any other release.
int NetworkIcon() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(&v) || v.dwMajorVersion != 6) return 6;
  return v.dwMinorVersion == 0 ? 10 : v.dwMinorVersion == 1 ? 13 : v.dwMinorVersion <= 3 ? 17 : 6;
}

// One icon of `size` pixels: a shape of the kind's colours on transparency.
void DrawIcon(int index, int size, uint32_t* px, int stride) {
  auto fill = [&](int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0 * size / 16; y < y1 * size / 16; ++y)
      for (int x = x0 * size / 16; x < x1 * size / 16; ++x) px[y * stride + x] = c;
  };
  const int network = NetworkIcon();
  if (index == kFolderIcon || index == kOpenFolderIcon || index == kShareIcon) {
    fill(1, 3, 7, 5, 0xFFE0B040);
    fill(1, 5, 15, 14, index == kOpenFolderIcon ? 0xFFF8D878 : 0xFFF0C850);
    if (index == kShareIcon) fill(3, 10, 13, 13, 0xFF2A7AE9);
  } else if (index == kDriveIcon) {
    fill(1, 6, 15, 12, 0xFF8C8C8C);
    fill(11, 8, 13, 10, 0xFF40D040);
  } else if (index == kComputerIcon) {
    fill(2, 2, 14, 11, 0xFF404040);
    fill(3, 3, 13, 10, 0xFF3A9AE9);
    fill(6, 12, 10, 14, 0xFF606060);
  } else if (index == kPrinterIcon) {
    fill(4, 1, 12, 6, 0xFFFFFFFF);
    fill(1, 6, 15, 12, 0xFF606060);
    fill(4, 10, 12, 15, 0xFFFFFFFF);
    fill(12, 7, 14, 8, 0xFF40D040);
  } else if (index == network) {
    fill(2, 2, 14, 14, 0xFF2AACE9);
    fill(2, 7, 14, 9, 0xFF1070B0);
    fill(7, 2, 9, 14, 0xFF1070B0);
  } else {
    fill(3, 1, 13, 15, 0xFFFFFFFF);
    fill(3, 1, 13, 2, 0xFF808080);
    fill(3, 14, 13, 15, 0xFF808080);
  }
}

HIMAGELIST MakeList(int size) {
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, kIconCount, 4);
  if (!list) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size * kIconCount;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!strip || !bits) {
    ImageList_Destroy(list);
    return nullptr;
  }
  auto* px = static_cast<uint32_t*>(bits);
  std::memset(px, 0, static_cast<size_t>(size) * size * kIconCount * 4);
  for (int i = 0; i < kIconCount; ++i) DrawIcon(i, size, px + i * size, size * kIconCount);
  ImageList_Add(list, strip, nullptr);
  DeleteObject(strip);
  return list;
}

HIMAGELIST SystemList(bool small) {
  static std::once_flag once;
  static HIMAGELIST lists[2] = {};
  std::call_once(once, [] {
    lists[0] = MakeList(32);
    lists[1] = MakeList(16);
  });
  return lists[small ? 1 : 0];
}

int IconOf(const std::vector<Item>& items, bool open) {
  if (items.empty()) return kFolderIcon;
  switch (items.back().kind) {
    case ItemKind::kNetwork: return NetworkIcon();
    case ItemKind::kComputer: return kComputerIcon;
    case ItemKind::kShare: return kShareIcon;
    case ItemKind::kDrive: return kDriveIcon;
    case ItemKind::kFolder:
    case ItemKind::kPrinters: return open ? kOpenFolderIcon : kFolderIcon;
    case ItemKind::kFile: return kFileIcon;
    case ItemKind::kPrinter: return kPrinterIcon;
  }
  return kFileIcon;
}

// What the call fills in, in UTF-16; the result as the call answers it.
DWORD_PTR FileInfo(const std::vector<Item>& items, UINT flags, SHFILEINFOW* info) {
  const bool small = flags & SHGFI_SMALLICON;
  const int icon = IconOf(items, (flags & SHGFI_OPENICON) != 0);
  if (info) {
    if (flags & (SHGFI_SYSICONINDEX | SHGFI_ICON)) info->iIcon = icon;
    if (flags & SHGFI_ICON) info->hIcon = ImageList_GetIcon(SystemList(small), icon, 0);
    if (flags & SHGFI_ATTRIBUTES) info->dwAttributes = AttributesOf(items);
    if (flags & SHGFI_DISPLAYNAME) {
      const std::u16string name = items.empty() ? std::u16string(qvplat::internal::SystemText(qvplat::internal::SystemWord::Desktop))
                                                 : DisplayName(items.back());
      const size_t n = std::min<size_t>(name.size(), 259);
      std::memcpy(info->szDisplayName, name.data(), n * 2);
      info->szDisplayName[n] = 0;
    }
    if (flags & SHGFI_TYPENAME) {
      const std::u16string type = items.empty() || items.back().kind != ItemKind::kFile ? u"File folder" : u"File";
      std::memcpy(info->szTypeName, type.c_str(), (type.size() + 1) * 2);
    }
  }
  if (flags & SHGFI_SYSICONINDEX) return reinterpret_cast<DWORD_PTR>(SystemList(small));
  return 1;
}

}  // namespace
}  // namespace qvplat::shell

extern "C" {

DWORD_PTR WINAPI SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo,
                                UINT uFlags) {
  if (psfi && cbFileInfo < sizeof(SHFILEINFOW)) return 0;
  std::vector<qvplat::shell::Item> items;
  if (uFlags & SHGFI_PIDL) {
    if (!qvplat::shell::ReadPidl(reinterpret_cast<LPCITEMIDLIST>(pszPath), &items)) return 0;
  } else {
    if (!pszPath || !qvplat::shell::ParsePath(pszPath, &items)) return 0;
    if ((uFlags & SHGFI_USEFILEATTRIBUTES) && !items.empty() && items.back().kind == qvplat::shell::ItemKind::kFolder &&
        !(dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      items.back().kind = qvplat::shell::ItemKind::kFile;
  }
  return qvplat::shell::FileInfo(items, uFlags, psfi);
}

DWORD_PTR WINAPI SHGetFileInfoA(LPCSTR pszPath, DWORD dwFileAttributes, SHFILEINFOA* psfi, UINT cbFileInfo,
                                UINT uFlags) {
  if (psfi && cbFileInfo < sizeof(SHFILEINFOA)) return 0;
  std::u16string path;
  const WCHAR* arg = reinterpret_cast<const WCHAR*>(pszPath);
  if (!(uFlags & SHGFI_PIDL)) {
    if (!pszPath) return 0;
    path = qvplat::FromAnsi(pszPath);
    arg = path.c_str();
  }
  SHFILEINFOW wide{};
  const DWORD_PTR result = SHGetFileInfoW(arg, dwFileAttributes, psfi ? &wide : nullptr, sizeof wide, uFlags);
  if (psfi && result) {
    psfi->hIcon = wide.hIcon;
    psfi->iIcon = wide.iIcon;
    psfi->dwAttributes = wide.dwAttributes;
    const std::string name = qvplat::ToAnsi(wide.szDisplayName), type = qvplat::ToAnsi(wide.szTypeName);
    std::snprintf(psfi->szDisplayName, sizeof psfi->szDisplayName, "%s", name.c_str());
    std::snprintf(psfi->szTypeName, sizeof psfi->szTypeName, "%s", type.c_str());
  }
  return result;
}

}  // extern "C"
