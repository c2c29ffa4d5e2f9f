// The shell namespace of win/shlobj_core.h: the desktop, the network place
// over the machine's UNC folders, the drives, and the folders and files of
// shares and drives; PIDLs of this layer's items and the shell's allocator.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/shell_namespace.h"
#include "win/shlobj.h"
#include "ole/com_object.h"
#include "qvplat/machine.h"
#include "user/system_words.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/winnetwk.h"
#include "win/shlobj_core.h"

namespace qvplat::shell {
namespace {

constexpr char16_t kNetworkParsingName[] = u"::{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}";
constexpr char16_t kPrintersParsingName[] = u"::{2227A280-3AEA-1069-A2DE-08002B30309D}";

LPWSTR TaskText(std::u16string_view text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return out;
}

bool IsFolderKind(ItemKind k) { return k != ItemKind::kFile && k != ItemKind::kPrinter; }

struct NetworkResource {
  DWORD type;
  std::u16string remote;
};

// The resources under a container of the network, of every type; none when
// it does not answer.
std::vector<NetworkResource> NetworkList(NETRESOURCEW* under) {
  std::vector<NetworkResource> out;
  HANDLE list = nullptr;
  if (WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, under, &list) != NO_ERROR) return out;
  std::vector<BYTE> block(16384);
  for (;;) {
    DWORD count = 0xFFFFFFFF, size = static_cast<DWORD>(block.size());
    DWORD error = WNetEnumResourceW(list, &count, block.data(), &size);
    if (error == ERROR_MORE_DATA) {
      block.resize(size);
      continue;
    }
    if (error != NO_ERROR) break;
    const auto* records = reinterpret_cast<const NETRESOURCEW*>(block.data());
    for (DWORD i = 0; i < count; ++i) out.push_back({records[i].dwType, records[i].lpRemoteName});
  }
  WNetCloseEnum(list);
  return out;
}

// ---- the listing -----------------------------------------------------------------------

class EnumList : public ole::Counted<IEnumIDList> {
 public:
  explicit EnumList(std::vector<Item> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumIDList) {
      AddRef();
      *ppv = static_cast<IEnumIDList*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG celt, PITEMID_CHILD* rgelt, ULONG* fetched) override {
    if (!rgelt || (celt > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < celt && next_ < items_.size()) {
      rgelt[n] = MakePidl({items_[next_]});
      if (!rgelt[n]) break;
      ++n;
      ++next_;
    }
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    next_ = std::min(items_.size(), next_ + celt);
    return next_ < items_.size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumIDList** out) override {
    if (!out) return E_POINTER;
    auto* copy = new EnumList(items_);
    copy->next_ = next_;
    *out = copy;
    return S_OK;
  }

 private:
  std::vector<Item> items_;
  size_t next_ = 0;
};

// ---- the folder --------------------------------------------------------------------------

class Folder : public ole::Counted<IShellFolder> {
 public:
  explicit Folder(std::vector<Item> location) : location_(std::move(location)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IShellFolder) {
      AddRef();
      *ppv = static_cast<IShellFolder*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, void*, LPWSTR name, ULONG* eaten, PIDLIST_ABSOLUTE* out,
                                             ULONG* attributes) override {
    if (!name || !out) return E_INVALIDARG;
    *out = nullptr;
    std::vector<Item> items;
    if (!location_.empty() || !ParsePath(name, &items)) return E_INVALIDARG;
    *out = MakePidl(items);
    if (!*out) return E_OUTOFMEMORY;
    if (eaten) *eaten = static_cast<ULONG>(std::u16string_view(name).size());
    if (attributes) *attributes &= AttributesOf(items);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EnumObjects(HWND, DWORD flags, IEnumIDList** out) override {
    if (!out) return E_POINTER;
    std::vector<Item> kept;
    const bool folders = flags & (SHCONTF_FOLDERS | SHCONTF_STORAGE);
    const bool files = flags & SHCONTF_NONFOLDERS;
    for (Item& child : Children(location_, (flags & SHCONTF_INCLUDEHIDDEN) != 0))
      if (IsFolderKind(child.kind) ? folders : files) kept.push_back(std::move(child));
    *out = new EnumList(std::move(kept));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE pidl, void*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    std::vector<Item> relative;
    if (!ReadPidl(pidl, &relative) || relative.empty()) return E_INVALIDARG;
    if (riid != IID_IShellFolder && riid != IID_IUnknown) return E_NOINTERFACE;
    std::vector<Item> full = location_;
    full.insert(full.end(), relative.begin(), relative.end());
    if (!IsFolderKind(full.back().kind)) return E_INVALIDARG;
    *ppv = static_cast<IShellFolder*>(new Folder(std::move(full)));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE, void*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override {
    std::vector<Item> x, y;
    if (!ReadPidl(a, &x) || !ReadPidl(b, &y)) return E_INVALIDARG;
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
      const int c = CompareNoCase(x[i].name, y[i].name);
      if (c != 0) return static_cast<HRESULT>(static_cast<USHORT>(static_cast<short>(c < 0 ? -1 : 1)));
    }
    const int c = x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    return static_cast<HRESULT>(static_cast<USHORT>(static_cast<short>(c)));
  }

  HRESULT STDMETHODCALLTYPE CreateViewObject(HWND, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT cidl, PCUITEMID_CHILD_ARRAY apidl, SFGAOF* inOut) override {
    if (!inOut || (cidl && !apidl)) return E_INVALIDARG;
    SFGAOF common = ~SFGAOF{0};
    for (UINT i = 0; i < cidl; ++i) {
      std::vector<Item> child;
      if (!ReadPidl(apidl[i], &child) || child.empty()) return E_INVALIDARG;
      std::vector<Item> full = location_;
      full.insert(full.end(), child.begin(), child.end());
      common &= AttributesOf(full);
    }
    *inOut &= common;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY, REFIID, UINT*, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD pidl, DWORD flags, STRRET* name) override {
    if (!name) return E_POINTER;
    std::vector<Item> child;
    if (!ReadPidl(pidl, &child) || child.empty()) return E_INVALIDARG;
    std::vector<Item> full = location_;
    full.insert(full.end(), child.begin(), child.end());
    std::u16string text;
    if (flags & SHGDN_FORPARSING) {
      text = (flags & SHGDN_INFOLDER) ? child.back().name : ParsingName(full);
    } else {
      text = DisplayName(full.back());
    }
    name->uType = STRRET_WSTR;
    name->pOleStr = TaskText(text);
    return name->pOleStr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, DWORD, PITEMID_CHILD* out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::vector<Item> location_;
};

// ---- the allocator ------------------------------------------------------------------------

class ShellMalloc : public IMalloc {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMalloc) {
      *ppv = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The one allocator of the process lives as long as it does.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  void* STDMETHODCALLTYPE Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
  void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
  void STDMETHODCALLTYPE Free(void* pv) override { CoTaskMemFree(pv); }
  SIZE_T STDMETHODCALLTYPE GetSize(void*) override { return static_cast<SIZE_T>(-1); }
  int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
  void STDMETHODCALLTYPE HeapMinimize() override {}
};

}  // namespace

// ---- items, PIDLs and paths ------------------------------------------------------------

LPITEMIDLIST MakePidl(const std::vector<Item>& items) {
  size_t total = sizeof(USHORT);
  for (const Item& i : items) total += 4 + (i.name.size() + 1) * sizeof(char16_t);
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(total));
  if (!block) return nullptr;
  BYTE* at = block;
  for (const Item& i : items) {
    const USHORT cb = static_cast<USHORT>(4 + (i.name.size() + 1) * sizeof(char16_t));
    std::memcpy(at, &cb, 2);
    at[2] = static_cast<BYTE>(i.kind);
    at[3] = 0;
    std::memcpy(at + 4, i.name.c_str(), (i.name.size() + 1) * sizeof(char16_t));
    at += cb;
  }
  const USHORT end = 0;
  std::memcpy(at, &end, 2);
  return reinterpret_cast<LPITEMIDLIST>(block);
}

bool ReadPidl(LPCITEMIDLIST pidl, std::vector<Item>* out) {
  out->clear();
  if (!pidl) return false;
  const BYTE* at = reinterpret_cast<const BYTE*>(pidl);
  for (int guard = 0; guard < 64; ++guard) {
    USHORT cb = 0;
    std::memcpy(&cb, at, 2);
    if (cb == 0) return true;
    if (cb < 6 || (cb - 4) % 2 != 0 || at[2] < 1 || at[2] > static_cast<BYTE>(ItemKind::kPrinter)) return false;
    const size_t units = (cb - 4) / 2;
    std::u16string name(units, u'\0');
    std::memcpy(name.data(), at + 4, units * 2);
    if (name.back() != u'\0') return false;
    name.pop_back();
    out->push_back({static_cast<ItemKind>(at[2]), name});
    at += cb;
  }
  return false;
}

std::u16string ParsingName(const std::vector<Item>& items) {
  if (items.empty()) return {};
  if (items.front().kind == ItemKind::kPrinters) return kPrintersParsingName;
  if (items.front().kind == ItemKind::kNetwork) {
    if (items.size() == 1) return kNetworkParsingName;
    std::u16string path = u"\\\\" + items[1].name;
    for (size_t i = 2; i < items.size(); ++i) path += u"\\" + items[i].name;
    return path;
  }
  std::u16string path = items.front().name;  // "C:\"
  for (size_t i = 1; i < items.size(); ++i) path += (i > 1 ? u"\\" : u"") + items[i].name;
  return path;
}

// The places in the user's UI language, as Windows names them from its own
// resources whatever the program ships.
std::u16string DisplayName(const Item& item) {
  using qvplat::internal::SystemText;
  using qvplat::internal::SystemWord;
  switch (item.kind) {
    case ItemKind::kNetwork: return SystemText(SystemWord::Network);
    case ItemKind::kPrinters: return SystemText(SystemWord::Printers);
    case ItemKind::kComputer: return ToUpper(item.name);
    case ItemKind::kDrive:
      return std::u16string(SystemText(SystemWord::LocalDisk)) + u" (" + item.name.substr(0, 2) + u")";
    default: return item.name;
  }
}

bool ParsePath(std::u16string_view path, std::vector<Item>* out) {
  out->clear();
  if (path == kNetworkParsingName) {
    out->push_back({ItemKind::kNetwork, u"Network"});
    return true;
  }
  std::vector<std::u16string> parts;
  auto split = [&](std::u16string_view rest) {
    size_t start = 0;
    while (start <= rest.size()) {
      size_t end = rest.find(u'\\', start);
      if (end == std::u16string_view::npos) end = rest.size();
      if (end > start) parts.emplace_back(rest.substr(start, end - start));
      start = end + 1;
    }
  };
  if (path.size() >= 3 && path.substr(0, 2) == u"\\\\") {
    split(path.substr(2));
    if (parts.empty()) return false;
    out->push_back({ItemKind::kNetwork, u"Network"});
    out->push_back({ItemKind::kComputer, parts[0]});
    if (parts.size() > 1) out->push_back({ItemKind::kShare, parts[1]});
  } else if (path.size() >= 2 && path[1] == u':' &&
             ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
    out->push_back({ItemKind::kDrive, std::u16string(1, static_cast<char16_t>(ToUpper(path.substr(0, 1))[0])) + u":\\"});
    split(path.substr(2));
    parts.insert(parts.begin(), std::u16string());  // the drive's place
  } else {
    return false;
  }
  const size_t first = out->back().kind == ItemKind::kShare ? 2 : 1;
  for (size_t i = first; i < parts.size(); ++i) out->push_back({ItemKind::kFolder, parts[i]});
  // The last part is a file when the machine has it as one.
  if (out->size() > 1 && out->back().kind == ItemKind::kFolder) {
    const DWORD a = GetFileAttributesW(ParsingName(*out).c_str());
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) out->back().kind = ItemKind::kFile;
  }
  return true;
}

std::vector<Item> Children(const std::vector<Item>& location, bool hidden) {
  std::vector<Item> items;
  if (location.empty()) {
    items.push_back({ItemKind::kNetwork, u"Network"});
    // Every drive the machine has: its own folders, drives the settings map
    // to a host folder (the CD of an installation) and the removable ones,
    // which the browser lists with or without their disk.
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter)
      if (drives & (1u << letter))
        items.push_back({ItemKind::kDrive, std::u16string(1, static_cast<char16_t>(u'A' + letter)) + u":\\"});
    return items;
  }
  const Item& last = location.back();
  // The network place and its computers are the network's own listing.
  if (last.kind == ItemKind::kNetwork) {
    NETRESOURCEW workgroup{};
    workgroup.dwScope = RESOURCE_GLOBALNET;
    workgroup.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
    workgroup.dwUsage = RESOURCEUSAGE_CONTAINER;
    std::u16string name = u"WORKGROUP";
    workgroup.lpRemoteName = name.data();
    for (const NetworkResource& r : NetworkList(&workgroup))
      items.push_back({ItemKind::kComputer, ToUpper(r.remote.substr(2))});
    return items;
  }
  if (last.kind == ItemKind::kComputer) {
    NETRESOURCEW computer{};
    computer.dwScope = RESOURCE_GLOBALNET;
    computer.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
    computer.dwUsage = RESOURCEUSAGE_CONTAINER;
    std::u16string name = u"\\\\" + last.name;
    computer.lpRemoteName = name.data();
    for (const NetworkResource& r : NetworkList(&computer))
      items.push_back({r.type == RESOURCETYPE_PRINT ? ItemKind::kPrinter : ItemKind::kShare,
                       r.remote.substr(r.remote.rfind(u'\\') + 1)});
    return items;
  }
  if (!IsFolderKind(last.kind) || last.kind == ItemKind::kPrinters) return items;
  std::u16string pattern = ParsingName(location);
  if (pattern.empty() || pattern.back() != u'\\') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return items;
  std::vector<Item> files;
  do {
    const std::u16string name = found.cFileName;
    if (name == u"." || name == u"..") continue;
    if (!hidden && (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      items.push_back({ItemKind::kFolder, name});
    else
      files.push_back({ItemKind::kFile, name});
  } while (FindNextFileW(h, &found));
  FindClose(h);
  items.insert(items.end(), files.begin(), files.end());
  return items;
}

SFGAOF AttributesOf(const std::vector<Item>& items) {
  if (items.empty()) return SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
  const ItemKind k = items.back().kind;
  SFGAOF a = 0;
  if (k == ItemKind::kFile) return SFGAO_FILESYSTEM;
  if (k == ItemKind::kPrinter) return 0;
  a |= SFGAO_FOLDER;
  if (k == ItemKind::kShare) a |= SFGAO_SHARE;
  if (k == ItemKind::kShare || k == ItemKind::kFolder || k == ItemKind::kDrive)
    a |= SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR;
  for (const Item& c : Children(items, false))
    if (IsFolderKind(c.kind)) {
      a |= SFGAO_HASSUBFOLDER;
      break;
    }
  return a;
}

}  // namespace qvplat::shell

using qvplat::shell::Item;

extern "C" {

HRESULT WINAPI SHGetDesktopFolder(IShellFolder** ppshf) {
  if (!ppshf) return E_INVALIDARG;
  *ppshf = new qvplat::shell::Folder({});
  return S_OK;
}

HRESULT WINAPI SHGetSpecialFolderLocation(HWND, int csidl, PIDLIST_ABSOLUTE* ppidl) {
  if (!ppidl) return E_INVALIDARG;
  *ppidl = nullptr;
  std::vector<Item> items;
  switch (csidl) {
    case CSIDL_DESKTOP: break;
    case CSIDL_NETWORK: items.push_back({qvplat::shell::ItemKind::kNetwork, u"Network"}); break;
    case CSIDL_PRINTERS: items.push_back({qvplat::shell::ItemKind::kPrinters, u"Printers"}); break;
    default: return E_INVALIDARG;
  }
  *ppidl = qvplat::shell::MakePidl(items);
  return *ppidl ? S_OK : E_OUTOFMEMORY;
}

HRESULT WINAPI SHGetMalloc(IMalloc** ppMalloc) {
  if (!ppMalloc) return E_INVALIDARG;
  static qvplat::shell::ShellMalloc malloc;
  *ppMalloc = &malloc;
  return S_OK;
}

BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  if (!pszPath) return FALSE;
  pszPath[0] = 0;
  std::vector<Item> items;
  if (!qvplat::shell::ReadPidl(pidl, &items) || items.empty()) return FALSE;
  const qvplat::shell::ItemKind kind = items.back().kind;
  if (kind == qvplat::shell::ItemKind::kNetwork || kind == qvplat::shell::ItemKind::kPrinters ||
      kind == qvplat::shell::ItemKind::kPrinter)
    return FALSE;
  const std::u16string path = qvplat::shell::ParsingName(items);
  if (path.size() >= MAX_PATH) return FALSE;
  std::memcpy(pszPath, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return TRUE;
}

BOOL WINAPI SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR pszPath) {
  if (!pszPath) return FALSE;
  pszPath[0] = 0;
  WCHAR wide[MAX_PATH];
  if (!SHGetPathFromIDListW(pidl, wide)) return FALSE;
  const std::string text = qvplat::ToAnsi(wide);
  if (text.size() >= MAX_PATH) return FALSE;
  std::memcpy(pszPath, text.c_str(), text.size() + 1);
  return TRUE;
}

HRESULT WINAPI StrRetToBufW(STRRET* pstr, PCUITEMID_CHILD pidl, LPWSTR pszBuf, UINT cchBuf) {
  if (!pstr || !pszBuf || cchBuf == 0) return E_INVALIDARG;
  std::u16string text;
  if (pstr->uType == STRRET_WSTR) {
    text = pstr->pOleStr ? pstr->pOleStr : u"";
    CoTaskMemFree(pstr->pOleStr);
    pstr->pOleStr = nullptr;
  } else if (pstr->uType == STRRET_CSTR) {
    text = qvplat::FromAnsi(std::string(pstr->cStr, strnlen(pstr->cStr, sizeof pstr->cStr)));
  } else if (pstr->uType == STRRET_OFFSET && pidl) {
    text = qvplat::FromAnsi(reinterpret_cast<const char*>(pidl) + pstr->uOffset);
  } else {
    return E_INVALIDARG;
  }
  const size_t n = std::min<size_t>(text.size(), cchBuf - 1);
  std::memcpy(pszBuf, text.data(), n * sizeof(char16_t));
  pszBuf[n] = 0;
  return S_OK;
}

HRESULT WINAPI StrRetToBufA(STRRET* pstr, PCUITEMID_CHILD pidl, LPSTR pszBuf, UINT cchBuf) {
  if (!pszBuf || cchBuf == 0) return E_INVALIDARG;
  std::vector<WCHAR> wide(cchBuf);
  const HRESULT hr = StrRetToBufW(pstr, pidl, wide.data(), cchBuf);
  if (FAILED(hr)) return hr;
  const std::string text = qvplat::ToAnsi(wide.data());
  const size_t n = std::min<size_t>(text.size(), cchBuf - 1);
  std::memcpy(pszBuf, text.data(), n);
  pszBuf[n] = 0;
  return S_OK;
}

UINT WINAPI ILGetSize(PCUIDLIST_RELATIVE pidl) {
  if (!pidl) return 0;
  const BYTE* at = reinterpret_cast<const BYTE*>(pidl);
  UINT size = 0;
  for (;;) {
    USHORT cb = 0;
    std::memcpy(&cb, at + size, 2);
    if (cb == 0) return size + 2;
    size += cb;
  }
}

PIDLIST_ABSOLUTE WINAPI ILClone(PCUIDLIST_RELATIVE pidl) {
  if (!pidl) return nullptr;
  const UINT size = ILGetSize(pidl);
  auto* copy = static_cast<LPITEMIDLIST>(CoTaskMemAlloc(size));
  if (copy) std::memcpy(copy, pidl, size);
  return copy;
}

PIDLIST_ABSOLUTE WINAPI ILCombine(PCIDLIST_ABSOLUTE pidl1, PCUIDLIST_RELATIVE pidl2) {
  if (!pidl1) return ILClone(pidl2);
  if (!pidl2) return ILClone(pidl1);
  const UINT a = ILGetSize(pidl1) - 2, b = ILGetSize(pidl2);
  auto* out = static_cast<BYTE*>(CoTaskMemAlloc(a + b));
  if (!out) return nullptr;
  std::memcpy(out, pidl1, a);
  std::memcpy(out + a, pidl2, b);
  return reinterpret_cast<PIDLIST_ABSOLUTE>(out);
}

LPITEMIDLIST WINAPI ILFindLastID(PCUIDLIST_RELATIVE pidl) {
  if (!pidl) return nullptr;
  const BYTE* at = reinterpret_cast<const BYTE*>(pidl);
  const BYTE* last = at;
  for (;;) {
    USHORT cb = 0;
    std::memcpy(&cb, at, 2);
    if (cb == 0) break;
    last = at;
    at += cb;
  }
  return reinterpret_cast<LPITEMIDLIST>(const_cast<BYTE*>(last));
}

void WINAPI ILFree(LPITEMIDLIST pidl) { CoTaskMemFree(pidl); }

}  // extern "C"
