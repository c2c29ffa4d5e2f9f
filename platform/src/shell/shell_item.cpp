// IShellItem over a file system path, and SHCreateItemFromParsingName.
#include "internal/shell_item.h"

#include <cstring>

#include "ole/com_object.h"
#include "win/files.h"

namespace qvplat::shell {
namespace {

LPWSTR TaskCopy(std::u16string_view text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return out;
}

class ShellItem : public ole::Counted<IShellItem> {
 public:
  explicit ShellItem(std::u16string path) : path_(std::move(path)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IShellItem) {
      AddRef();
      *ppv = static_cast<IShellItem*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN sigdn, LPWSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    std::u16string_view shown = path_;
    switch (sigdn) {
      case SIGDN_FILESYSPATH:
      case SIGDN_DESKTOPABSOLUTEPARSING:
      case SIGDN_DESKTOPABSOLUTEEDITING: break;
      case SIGDN_NORMALDISPLAY:
      case SIGDN_PARENTRELATIVEPARSING:
      case SIGDN_PARENTRELATIVEEDITING:
      case SIGDN_PARENTRELATIVEFORADDRESSBAR:
      case SIGDN_PARENTRELATIVE:
      case SIGDN_PARENTRELATIVEFORUI: {
        // A drive's root keeps its whole name ("C:\").
        size_t slash = shown.find_last_of(u'\\');
        if (slash != std::u16string_view::npos && slash + 1 < shown.size()) shown.remove_prefix(slash + 1);
        break;
      }
      default: return E_INVALIDARG;  // SIGDN_URL and unknown kinds
    }
    *name = TaskCopy(shown);
    return *name ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem** ppsi) override {
    if (ppsi) *ppsi = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

 private:
  std::u16string path_;
};

bool IsFullPath(std::u16string_view path) {
  const bool drive = path.size() >= 3 && path[1] == u':' && path[2] == u'\\' &&
                     ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  const bool unc = path.size() > 2 && path[0] == u'\\' && path[1] == u'\\';
  return drive || unc;
}

}  // namespace

HRESULT NewShellItem(std::u16string path, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (auto& c : path)
    if (c == u'/') c = u'\\';
  // "C:\Forms\" and "C:\Forms" are one item; a root keeps its backslash.
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  auto* item = new ShellItem(std::move(path));
  HRESULT hr = item->QueryInterface(riid, ppv);
  item->Release();
  return hr;
}

}  // namespace qvplat::shell

extern "C" HRESULT WINAPI SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!pszPath || !*pszPath) return E_INVALIDARG;
  std::u16string path(pszPath);
  for (auto& c : path)
    if (c == u'/') c = u'\\';
  if (!qvplat::shell::IsFullPath(path)) return E_INVALIDARG;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return qvplat::shell::NewShellItem(std::move(path), riid, ppv);
}
