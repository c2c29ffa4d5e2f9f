// The shell's link object (win/shelllink.h). A ".lnk" file is read and
// written in the shell link binary format: the 76-byte header, the target's
// ID list, the link information (the volume and local path, or the network
// share and the rest of the path) and the counted Unicode strings. Every
// size and offset of a file read is checked against the file before a field
// is taken.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "ole/builtin_classes.h"
#include "ole/com_object.h"
#include "qvplat/text.h"
#include "win/shelllink.h"

namespace qvplat::shell {
namespace {

constexpr DWORD kHeaderSize = 0x4C;
constexpr DWORD kHasIdList = 0x1, kHasLinkInfo = 0x2, kHasName = 0x4, kHasRelativePath = 0x8,
                kHasWorkingDir = 0x10, kHasArguments = 0x20, kHasIconLocation = 0x40, kIsUnicode = 0x80;
constexpr DWORD kVolumeAndLocalPath = 0x1, kNetworkShare = 0x2;
// A file larger than this is no link of ours.
constexpr size_t kLargestLink = 1 << 20;

void PutWord(std::vector<BYTE>& out, WORD v) {
  out.push_back(static_cast<BYTE>(v & 0xFF));
  out.push_back(static_cast<BYTE>(v >> 8));
}
void PutDword(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>((v >> (8 * i)) & 0xFF));
}
void SetDword(std::vector<BYTE>& out, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<BYTE>((v >> (8 * i)) & 0xFF);
}

// Little-endian reads inside a checked range.
struct Reader {
  const std::vector<BYTE>& data;
  bool Has(size_t at, size_t n) const { return at <= data.size() && n <= data.size() - at; }
  WORD Word(size_t at) const { return static_cast<WORD>(data[at] | (data[at + 1] << 8)); }
  DWORD Dword(size_t at) const {
    return static_cast<DWORD>(data[at]) | (static_cast<DWORD>(data[at + 1]) << 8) |
           (static_cast<DWORD>(data[at + 2]) << 16) | (static_cast<DWORD>(data[at + 3]) << 24);
  }
  // A NUL-terminated text of the code page starting at `at`, inside [at, end).
  bool Ansi(size_t at, size_t end, std::u16string* text) const {
    if (at >= end || end > data.size()) return false;
    const auto* first = data.data() + at;
    const void* nul = std::memchr(first, 0, end - at);
    if (!nul) return false;
    *text = FromAnsi(std::string(reinterpret_cast<const char*>(first), static_cast<const BYTE*>(nul) - first));
    return true;
  }
  bool Unicode(size_t at, size_t end, std::u16string* text) const {
    text->clear();
    for (size_t i = at; i + 1 < end && i + 1 < data.size(); i += 2) {
      const char16_t c = Word(i);
      if (c == 0) return true;
      *text += c;
    }
    return false;
  }
};

bool IsUnc(const std::u16string& path) { return path.size() > 2 && path[0] == u'\\' && path[1] == u'\\'; }

template <class Char>
HRESULT CopyOut(const std::basic_string<Char>& text, Char* out, int cch) {
  if (!out || cch <= 0) return E_INVALIDARG;
  const size_t n = std::min(text.size(), static_cast<size_t>(cch - 1));
  std::memcpy(out, text.data(), n * sizeof(Char));
  out[n] = 0;
  return S_OK;
}

std::u16string Wide(LPCSTR text) { return text ? FromAnsi(text) : std::u16string(); }
std::u16string Wide(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

class ShellLink final : public IShellLinkW, public IShellLinkA, public IPersistFile {
 public:
  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IShellLinkW) *ppv = static_cast<IShellLinkW*>(this);
    else if (riid == IID_IShellLinkA) *ppv = static_cast<IShellLinkA*>(this);
    else if (riid == IID_IPersistFile || riid == IID_IPersist) *ppv = static_cast<IPersistFile*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IShellLinkW
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int cch, WIN32_FIND_DATAW* found, DWORD) override {
    if (found) std::memset(found, 0, sizeof *found);
    const HRESULT hr = CopyOut(path_, file, cch);
    return FAILED(hr) ? hr : path_.empty() ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* pidl) override {
    if (!pidl) return E_POINTER;
    *pidl = nullptr;
    if (idList_.empty()) return S_FALSE;
    *pidl = static_cast<PIDLIST_ABSOLUTE>(CoTaskMemAlloc(idList_.size()));
    if (!*pidl) return E_OUTOFMEMORY;
    std::memcpy(*pidl, idList_.data(), idList_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE pidl) override {
    if (!pidl) return E_INVALIDARG;
    const UINT size = ILGetSize(pidl);
    if (size < 2) return E_INVALIDARG;
    const auto* bytes = reinterpret_cast<const BYTE*>(pidl);
    idList_.assign(bytes, bytes + size);
    WCHAR path[MAX_PATH] = {};
    path_ = SHGetPathFromIDListW(pidl, path) ? std::u16string(path) : std::u16string();
    dirty_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR s, int cch) override { return CopyOut(description_, s, cch); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR s) override { return Set(&description_, Wide(s)); }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR s, int cch) override { return CopyOut(workingDir_, s, cch); }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR s) override { return Set(&workingDir_, Wide(s)); }
  HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR s, int cch) override { return CopyOut(arguments_, s, cch); }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR s) override { return Set(&arguments_, Wide(s)); }
  HRESULT STDMETHODCALLTYPE GetHotkey(WORD* key) override {
    if (!key) return E_POINTER;
    *key = hotkey_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHotkey(WORD key) override {
    hotkey_ = key;
    dirty_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetShowCmd(int* show) override {
    if (!show) return E_POINTER;
    *show = showCmd_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int show) override {
    showCmd_ = show;
    dirty_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR s, int cch, int* index) override {
    if (index) *index = iconIndex_;
    return CopyOut(iconLocation_, s, cch);
  }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR s, int index) override {
    iconIndex_ = index;
    return Set(&iconLocation_, Wide(s));
  }
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR s, DWORD) override { return Set(&relativePath_, Wide(s)); }
  HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) override {
    if (!file) return E_INVALIDARG;
    idList_.clear();
    return Set(&path_, file);
  }

  // IShellLinkA
  HRESULT STDMETHODCALLTYPE GetPath(LPSTR file, int cch, WIN32_FIND_DATAA* found, DWORD) override {
    if (found) std::memset(found, 0, sizeof *found);
    const HRESULT hr = CopyOut(ToAnsi(path_), file, cch);
    return FAILED(hr) ? hr : path_.empty() ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPSTR s, int cch) override { return CopyOut(ToAnsi(description_), s, cch); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR s) override { return Set(&description_, Wide(s)); }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPSTR s, int cch) override {
    return CopyOut(ToAnsi(workingDir_), s, cch);
  }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCSTR s) override { return Set(&workingDir_, Wide(s)); }
  HRESULT STDMETHODCALLTYPE GetArguments(LPSTR s, int cch) override { return CopyOut(ToAnsi(arguments_), s, cch); }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR s) override { return Set(&arguments_, Wide(s)); }
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPSTR s, int cch, int* index) override {
    if (index) *index = iconIndex_;
    return CopyOut(ToAnsi(iconLocation_), s, cch);
  }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCSTR s, int index) override {
    iconIndex_ = index;
    return Set(&iconLocation_, Wide(s));
  }
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCSTR s, DWORD) override { return Set(&relativePath_, Wide(s)); }
  HRESULT STDMETHODCALLTYPE SetPath(LPCSTR file) override {
    if (!file) return E_INVALIDARG;
    idList_.clear();
    return Set(&path_, Wide(file));
  }

  // IPersistFile
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR name, DWORD) override {
    if (!name) return E_INVALIDARG;
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    std::vector<BYTE> data;
    BYTE chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0 && data.size() <= kLargestLink)
      data.insert(data.end(), chunk, chunk + read);
    CloseHandle(file);
    if (data.size() > kLargestLink || !Parse(data)) return E_FAIL;
    current_ = name;
    dirty_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR name, BOOL remember) override {
    const std::u16string target = name ? std::u16string(name) : current_;
    if (target.empty()) return E_INVALIDARG;
    const std::vector<BYTE> data = Serialize();
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    const BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != data.size()) return E_FAIL;
    if (remember || !name) {
      current_ = target;
      dirty_ = false;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* name) override {
    if (!name) return E_POINTER;
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc((current_.size() + 1) * sizeof(OLECHAR)));
    if (!*name) return E_OUTOFMEMORY;
    std::memcpy(*name, current_.c_str(), (current_.size() + 1) * sizeof(OLECHAR));
    return current_.empty() ? S_FALSE : S_OK;
  }

 private:
  HRESULT Set(std::u16string* field, std::u16string value) {
    *field = std::move(value);
    dirty_ = true;
    return S_OK;
  }

  std::vector<BYTE> Serialize() const {
    std::vector<BYTE> out;
    const std::u16string* strings[] = {&description_, &relativePath_, &workingDir_, &arguments_, &iconLocation_};
    const DWORD stringFlags[] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation};
    DWORD flags = kIsUnicode;
    if (!idList_.empty()) flags |= kHasIdList;
    if (!path_.empty()) flags |= kHasLinkInfo;
    for (int i = 0; i < 5; ++i)
      if (!strings[i]->empty()) flags |= stringFlags[i];
    PutDword(out, kHeaderSize);
    const BYTE clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    out.insert(out.end(), clsid, clsid + 16);
    PutDword(out, flags);
    PutDword(out, 0);                                 // attributes
    out.insert(out.end(), 24, 0);                     // creation, access, write times
    PutDword(out, 0);                                 // file size
    PutDword(out, static_cast<DWORD>(iconIndex_));
    PutDword(out, static_cast<DWORD>(showCmd_));
    PutWord(out, hotkey_);
    out.insert(out.end(), 10, 0);                     // reserved
    if (!idList_.empty()) {
      PutWord(out, static_cast<WORD>(idList_.size()));
      out.insert(out.end(), idList_.begin(), idList_.end());
    }
    if (!path_.empty()) WriteLinkInfo(out);
    for (const std::u16string* s : strings) {
      if (s->empty()) continue;
      PutWord(out, static_cast<WORD>(std::min<size_t>(s->size(), 0xFFFF)));
      for (size_t i = 0; i < s->size() && i < 0xFFFF; ++i) PutWord(out, (*s)[i]);
    }
    PutDword(out, 0);  // no extra data
    return out;
  }

  // The link information: a local path as volume and base path, a network
  // path as the share and the rest, each in the code page and in Unicode.
  void WriteLinkInfo(std::vector<BYTE>& out) const {
    const size_t start = out.size();
    out.insert(out.end(), 0x24, 0);
    std::u16string base = path_, suffix;
    DWORD flags = kVolumeAndLocalPath;
    if (IsUnc(path_)) {
      flags = kNetworkShare;
      const size_t share = path_.find(u'\\', 2);
      const size_t rest = share == std::u16string::npos ? share : path_.find(u'\\', share + 1);
      base = path_.substr(0, rest);
      suffix = rest == std::u16string::npos ? std::u16string() : path_.substr(rest + 1);
    }
    auto here = [&] { return static_cast<DWORD>(out.size() - start); };
    DWORD volume = 0, local = 0, network = 0;
    if (flags == kVolumeAndLocalPath) {
      volume = here();
      PutDword(out, 0x11);  // size
      PutDword(out, 3);     // a fixed drive
      PutDword(out, 0);     // serial number
      PutDword(out, 0x10);  // label offset
      out.push_back(0);     // no label
      local = here();
      const std::string ansi = ToAnsi(base);
      out.insert(out.end(), ansi.begin(), ansi.end());
      out.push_back(0);
    } else {
      network = here();
      const std::string net = ToAnsi(base);
      PutDword(out, static_cast<DWORD>(0x14 + net.size() + 1));
      PutDword(out, 0);     // no device, no provider
      PutDword(out, 0x14);  // net name offset
      PutDword(out, 0);
      PutDword(out, 0);
      out.insert(out.end(), net.begin(), net.end());
      out.push_back(0);
    }
    const DWORD suffixAt = here();
    const std::string ansiSuffix = ToAnsi(suffix);
    out.insert(out.end(), ansiSuffix.begin(), ansiSuffix.end());
    out.push_back(0);
    DWORD localUnicode = 0;
    if (flags == kVolumeAndLocalPath) {
      localUnicode = here();
      for (char16_t c : base) PutWord(out, c);
      PutWord(out, 0);
    }
    const DWORD suffixUnicode = here();
    for (char16_t c : suffix) PutWord(out, c);
    PutWord(out, 0);
    SetDword(out, start, here());
    SetDword(out, start + 4, 0x24);
    SetDword(out, start + 8, flags);
    SetDword(out, start + 12, volume);
    SetDword(out, start + 16, local);
    SetDword(out, start + 20, network);
    SetDword(out, start + 24, suffixAt);
    SetDword(out, start + 28, localUnicode);
    SetDword(out, start + 32, suffixUnicode);
  }

  bool Parse(const std::vector<BYTE>& data) {
    Reader r{data};
    if (!r.Has(0, kHeaderSize) || r.Dword(0) != kHeaderSize) return false;
    const BYTE clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    if (std::memcmp(data.data() + 4, clsid, 16) != 0) return false;
    const DWORD flags = r.Dword(20);
    std::u16string path;
    std::vector<BYTE> idList;
    size_t at = kHeaderSize;
    if (flags & kHasIdList) {
      if (!r.Has(at, 2)) return false;
      const WORD size = r.Word(at);
      if (size < 2 || !r.Has(at + 2, size) || r.Word(at + size) != 0) return false;
      idList.assign(data.begin() + static_cast<long>(at + 2), data.begin() + static_cast<long>(at + 2 + size));
      at += 2 + size;
    }
    if (flags & kHasLinkInfo) {
      if (!r.Has(at, 0x1C)) return false;
      const DWORD size = r.Dword(at), header = r.Dword(at + 4), infoFlags = r.Dword(at + 8);
      if (size < 0x1C || header < 0x1C || header > size || !r.Has(at, size)) return false;
      const size_t end = at + size;
      auto field = [&](DWORD offset) { return offset ? at + offset : end; };
      std::u16string base, suffix;
      const DWORD suffixAt = r.Dword(at + 24);
      if (header >= 0x24 && (infoFlags & kVolumeAndLocalPath) && r.Dword(at + 28)) {
        if (!r.Unicode(field(r.Dword(at + 28)), end, &base)) return false;
        if (r.Dword(at + 32) && !r.Unicode(field(r.Dword(at + 32)), end, &suffix)) return false;
      } else if (infoFlags & kVolumeAndLocalPath) {
        if (!r.Ansi(field(r.Dword(at + 16)), end, &base)) return false;
        if (suffixAt && !r.Ansi(field(suffixAt), end, &suffix)) return false;
      } else if (infoFlags & kNetworkShare) {
        const size_t net = field(r.Dword(at + 20));
        if (!r.Has(net, 0x14) || net + 0x14 > end) return false;
        const DWORD netSize = r.Dword(net), nameAt = r.Dword(net + 8);
        if (netSize < 0x14 || net + netSize > end || nameAt >= netSize) return false;
        if (!r.Ansi(net + nameAt, net + netSize, &base)) return false;
        if (header >= 0x24 && r.Dword(at + 32)) {
          if (!r.Unicode(field(r.Dword(at + 32)), end, &suffix)) return false;
        } else if (suffixAt && !r.Ansi(field(suffixAt), end, &suffix)) {
          return false;
        }
      }
      path = suffix.empty() ? base : base + (base.empty() || base.back() == u'\\' ? u"" : u"\\") + suffix;
      at = end;
    }
    std::u16string strings[5];
    const DWORD stringFlags[] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation};
    const bool unicode = flags & kIsUnicode;
    for (int i = 0; i < 5; ++i) {
      if (!(flags & stringFlags[i])) continue;
      if (!r.Has(at, 2)) return false;
      const size_t count = r.Word(at), bytes = unicode ? count * 2 : count;
      if (!r.Has(at + 2, bytes)) return false;
      if (unicode) {
        for (size_t k = 0; k < count; ++k) strings[i] += static_cast<char16_t>(r.Word(at + 2 + 2 * k));
      } else {
        strings[i] = FromAnsi(std::string(reinterpret_cast<const char*>(data.data() + at + 2), count));
      }
      at += 2 + bytes;
    }
    // A target known only by its ID list has the path the list gives, if any.
    if (path.empty() && !idList.empty()) {
      WCHAR fromList[MAX_PATH] = {};
      if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(idList.data()), fromList)) path = fromList;
    }
    path_ = path;
    idList_ = std::move(idList);
    description_ = strings[0];
    relativePath_ = strings[1];
    workingDir_ = strings[2];
    arguments_ = strings[3];
    iconLocation_ = strings[4];
    iconIndex_ = static_cast<int>(r.Dword(56));
    showCmd_ = static_cast<int>(r.Dword(60));
    hotkey_ = r.Word(64);
    return true;
  }

  std::atomic<ULONG> refs_{1};
  std::u16string path_, description_, relativePath_, workingDir_, arguments_, iconLocation_, current_;
  std::vector<BYTE> idList_;
  int iconIndex_ = 0, showCmd_ = SW_SHOWNORMAL;
  WORD hotkey_ = 0;
  bool dirty_ = false;
};

HRESULT MakeLink(REFIID riid, void** ppv) {
  auto* link = new ShellLink;
  const HRESULT hr = link->QueryInterface(riid, ppv);
  link->Release();
  return hr;
}

}  // namespace
}  // namespace qvplat::shell

namespace qvplat::ole {

IClassFactory* ShellLinkClass(REFCLSID clsid) {
  return clsid == CLSID_ShellLink ? new Factory(shell::MakeLink) : nullptr;
}

}  // namespace qvplat::ole
