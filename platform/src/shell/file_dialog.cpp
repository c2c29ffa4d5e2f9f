// The item-based file dialogs (CLSID_FileOpenDialog, CLSID_FileSaveDialog):
// what the Set* methods give becomes an OPENFILENAMEW, and Show runs the
// classic dialog with it, so that one dialog, and one script of answers,
// serves both interfaces. An OK button label is set by a hook of its own.
#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/shell_item.h"
#include "ole/builtin_classes.h"
#include "ole/com_object.h"
#include "win/commdlg.h"

namespace qvplat::shell {
namespace {

// The options that mean the same as the OFN_* bit of their value.
constexpr FILEOPENDIALOGOPTIONS kSharedWithOfn =
    FOS_OVERWRITEPROMPT | FOS_NOCHANGEDIR | FOS_NOVALIDATE | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST |
    FOS_CREATEPROMPT | FOS_SHAREAWARE | FOS_NOREADONLYRETURN | FOS_NOTESTFILECREATE | FOS_NODEREFERENCELINKS |
    FOS_DONTADDTORECENT | FOS_FORCESHOWHIDDEN;
// What the file dialog cannot show: a folder picker and several answers.
constexpr FILEOPENDIALOGOPTIONS kNotOffered = FOS_PICKFOLDERS | FOS_ALLOWMULTISELECT;

// The Windows path of a caller's item, empty when it has none.
std::u16string PathOf(IShellItem* item) {
  // The shell allocates the name with the COM task allocator, so it is copied into a string and
  // freed here. An item outside the file system has no SIGDN_FILESYSPATH name, and that failure
  // becomes the empty string that TakeFolder refuses.
  LPWSTR name = nullptr;
  if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return {};
  std::u16string path(name);
  CoTaskMemFree(name);
  return path;
}

// What both dialogs share; `Iface` is IFileOpenDialog or IFileSaveDialog.
template <class Iface>
class FileDialog : public ole::Counted<Iface> {
 public:
  // Known at compile time, so the one template picks its default options, its own interface id and
  // the classic call to run.
  static constexpr bool kSave = std::is_same_v<Iface, IFileSaveDialog>;

  // Saving asks before it replaces a file and lets a new name through; opening insists that the
  // file exists. SetOptions replaces this whole set rather than adding to it.
  FileDialog()
      : options_(kSave ? FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR
                      : FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_NOCHANGEDIR) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The interfaces answered here lie on one inheritance chain, so the same pointer serves them
    // all. A save dialog asked for IFileOpenDialog gets E_NOINTERFACE, and the other way round.
    if (riid == IID_IUnknown || riid == IID_IModalWindow || riid == IID_IFileDialog ||
        riid == (kSave ? IID_IFileSaveDialog : IID_IFileOpenDialog)) {
      this->AddRef();
      *ppv = static_cast<Iface*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  // Turns the stored state into one OPENFILENAMEW and blocks until the classic dialog closes. The
  // structure borrows pointers to the members and to the local buffers, which stay alive because
  // the call is modal.
  HRESULT STDMETHODCALLTYPE Show(HWND owner) override {
    std::u16string filter;
    // The classic filter is a run of zero-terminated pairs closed by one more zero. A type
    // ("Text", "*.txt") adds Text, zero, *.txt, zero; the terminator that c_str() supplies is the
    // closing zero.
    for (auto& [name, spec] : types_) filter += name + u'\0' + spec + u'\0';
    std::vector<char16_t> file(32768, u'\0');
    // The buffer carries the suggested name in and the chosen path out. At most 32767 of its 32768
    // units are copied, so the last stays zero and the name is terminated whatever its length.
    fileName_.copy(file.data(), std::min(fileName_.size(), file.size() - 1));
    // A folder given to SetFolder wins over the default one, in whatever order the two were set.
    const std::u16string& folder = folder_.empty() ? defaultFolder_ : folder_;

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = types_.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = typeIndex_;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title_.empty() ? nullptr : title_.c_str();
    ofn.lpstrDefExt = defaultExtension_.empty() ? nullptr : defaultExtension_.c_str();
    // The mask matters because other FOS_* bits mean something else as OFN_* bits:
    // FOS_FORCEFILESYSTEM, for one, has the value of OFN_ENABLETEMPLATE and would make the dialog
    // look for a template.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | (options_ & kSharedWithOfn);
    if (!okLabel_.empty()) {
      // The OK button's own text goes on it once the dialog is up.
      ofn.Flags |= OFN_ENABLEHOOK;
      // The hook is a static function without access to this object, so the label's address
      // travels in lCustData. It stays valid because okLabel_ belongs to the dialog object.
      ofn.lCustData = reinterpret_cast<LPARAM>(&okLabel_);
      ofn.lpfnHook = LabelHook;
    }

    // Cleared before the dialog runs, so that after a cancel GetResult fails instead of returning
    // the choice of an earlier Show.
    result_.clear();
    const BOOL chosen = kSave ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!chosen) {
      // No extended error is the user's cancel; any other means the dialog
      // could not be shown (no desktop and no script to answer it).
      return CommDlgExtendedError() == 0 ? HRESULT_FROM_WIN32(ERROR_CANCELLED) : E_FAIL;
    }
    result_ = file.data();
    // Keeps the type the user picked, for GetFileTypeIndex and as the start of the next Show. A
    // cancelled dialog has returned above and leaves the index as it was.
    if (!types_.empty()) typeIndex_ = ofn.nFilterIndex;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetFileTypes(UINT count, const COMDLG_FILTERSPEC* specs) override {
    if (count == 0 || !specs) return E_INVALIDARG;
    if (!types_.empty()) return E_UNEXPECTED;  // the types are set once
    // Collected aside and moved in at the end: a null name or pattern halfway through leaves
    // types_ empty, so the caller can still make a valid call.
    std::vector<std::pair<std::u16string, std::u16string>> types;
    for (UINT i = 0; i < count; ++i) {
      if (!specs[i].pszName || !specs[i].pszSpec) return E_INVALIDARG;
      types.emplace_back(specs[i].pszName, specs[i].pszSpec);
    }
    types_ = std::move(types);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT index) override {
    if (index == 0) return E_INVALIDARG;  // 1-based
    typeIndex_ = index;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT* index) override {
    if (!index) return E_POINTER;
    *index = typeIndex_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS options) override {
    // Refused before anything is stored, so the earlier options stay in force. Other bits that
    // Show does not pass on are accepted and come back from GetOptions.
    if (options & kNotOffered) return E_NOTIMPL;
    options_ = options;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* options) override {
    if (!options) return E_POINTER;
    *options = options_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem* item) override { return TakeFolder(item, &defaultFolder_); }
  HRESULT STDMETHODCALLTYPE SetFolder(IShellItem* item) override { return TakeFolder(item, &folder_); }
  HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR name) override {
    fileName_ = name ? name : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR title) override {
    title_ = title ? title : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDefaultExtension(LPCWSTR extension) override {
    // ".txt" and "txt" both store "txt". Just one leading dot goes, and null or an empty text
    // clears the extension, which Show then passes as null.
    std::u16string_view ext = extension ? extension : u"";
    if (!ext.empty() && ext.front() == u'.') ext.remove_prefix(1);  // the dialog adds its own dot
    defaultExtension_ = ext;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetResult(IShellItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (result_.empty()) return E_UNEXPECTED;  // not shown, or not chosen
    // The item is built anew from the stored path at each call, so the object holds no shell item
    // between calls.
    return NewShellItem(result_, IID_IShellItem, reinterpret_cast<void**>(item));
  }

  HRESULT STDMETHODCALLTYPE Advise(IFileDialogEvents*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFolder(IShellItem** item) override { return NoItem(item); }
  HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem** item) override { return NoItem(item); }
  HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR* name) override {
    if (name) *name = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetOkButtonLabel(LPCWSTR label) override {
    okLabel_ = label ? label : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFileNameLabel(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddPlace(IShellItem*, FDAP) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close(HRESULT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetClientGuid(REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearClientData() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFilter(IShellItemFilter*) override { return E_NOTIMPL; }

 private:
  // Writes *into only once a path is known, so a refused item leaves the folder set earlier in
  // place.
  static HRESULT TakeFolder(IShellItem* item, std::u16string* into) {
    if (!item) return E_INVALIDARG;
    std::u16string path = PathOf(item);
    if (path.empty()) return E_INVALIDARG;  // not an item of the file system
    *into = std::move(path);
    return S_OK;
  }
  // With OFN_EXPLORER the hook gets a child dialog of its own, and the OK button belongs to its
  // parent, hence GetParent. The label is kept at WM_INITDIALOG and applied at CDN_INITDONE, when
  // the dialog has finished arranging its controls. Returning 0 leaves the messages to default
  // handling.
  static UINT_PTR CALLBACK LabelHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(hook, DWLP_USER, reinterpret_cast<const OPENFILENAMEW*>(lParam)->lCustData);
    } else if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INITDONE) {
      // Null until WM_INITDIALOG has stored the pointer.
      if (const auto* label = reinterpret_cast<const std::u16string*>(GetWindowLongPtrW(hook, DWLP_USER))) {
        SetDlgItemTextW(GetParent(hook), IDOK, label->c_str());
      }
    }
    return 0;
  }
  // Clears the out pointer before refusing, so a caller that ignores the result does not use a
  // stale one.
  static HRESULT NoItem(IShellItem** item) {
    if (item) *item = nullptr;
    return E_NOTIMPL;
  }

  FILEOPENDIALOGOPTIONS options_;
  std::vector<std::pair<std::u16string, std::u16string>> types_;
  // 1-based, as in OPENFILENAMEW: 1 is the first type.
  UINT typeIndex_ = 1;
  std::u16string defaultFolder_, folder_, fileName_, title_, defaultExtension_, okLabel_;
  // The chosen path; empty stands for no choice, which is what GetResult tests.
  std::u16string result_;
};

// One chosen file only: the several-answer and property methods are not offered.
class OpenDialog : public FileDialog<IFileOpenDialog> {
 public:
  HRESULT STDMETHODCALLTYPE GetResults(IShellItemArray** items) override { return NoItems(items); }
  HRESULT STDMETHODCALLTYPE GetSelectedItems(IShellItemArray** items) override { return NoItems(items); }

 private:
  static HRESULT NoItems(IShellItemArray** items) {
    if (items) *items = nullptr;
    return E_NOTIMPL;
  }
};

class SaveDialog : public FileDialog<IFileSaveDialog> {
 public:
  HRESULT STDMETHODCALLTYPE SetSaveAsItem(IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProperties(IPropertyStore*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCollectedProperties(IPropertyDescriptionList*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProperties(IPropertyStore** store) override {
    if (store) *store = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ApplyProperties(IShellItem*, IPropertyStore*, HWND, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
};

template <class Dialog>
HRESULT MakeDialog(REFIID riid, void** ppv) {
  // Release gives up the creator's own reference. After a successful query the caller's reference
  // keeps the dialog alive; after a refused interface nothing holds it.
  auto* dialog = new Dialog;
  HRESULT hr = dialog->QueryInterface(riid, ppv);
  dialog->Release();
  return hr;
}

}  // namespace
}  // namespace qvplat::shell

namespace qvplat::ole {

IClassFactory* FileDialogClass(REFCLSID clsid) {
  // The factory is handed the matching MakeDialog as its creation function. A CLSID that is
  // neither of the two yields null.
  if (clsid == CLSID_FileOpenDialog) return new Factory(shell::MakeDialog<shell::OpenDialog>);
  if (clsid == CLSID_FileSaveDialog) return new Factory(shell::MakeDialog<shell::SaveDialog>);
  return nullptr;
}

}  // namespace qvplat::ole
