// The folder browser (SHBrowseForFolder): a modal dialog over the shell
// namespace, its tree filled as the user opens its items, its OK button
// enabled for the items the flags allow, and its caller's callback told
// when it is up and when the chosen item changes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/shell_namespace.h"
#include "qvplat/text.h"
#include "user/system_words.h"
#include "win/commctrl.h"
#include "win/shlobj.h"
#include "windows.h"

namespace qvplat::shell {
namespace {

// The children's ids; their order of creation is the one callers that
// rearrange the browser walk (title, status, tree, OK, Cancel).
constexpr WORD kTitleId = 0x3742, kStatusId = 0x3743, kTreeId = 0x3741;

// A DLGTEMPLATE written item by item ("MS Shell Dlg" 8 pt).
class Template {
 public:
  // Writes the fixed header, then the menu, class and title, then the font that DS_SETFONT
  // announces. The order is the one the dialog manager parses, so no field can be moved or left
  // out.
  Template(DWORD style, short cx, short cy, const std::u16string& title) {
    U32(style | DS_SETFONT);
    U32(0);
    // The item count sits after the two 32-bit style fields, at byte 8. It starts at zero and Item
    // raises it.
    countAt_ = bytes_.size();
    U16(0);
    for (short v : {short(0), short(0), cx, cy}) U16(static_cast<uint16_t>(v));
    U16(0);  // no menu
    U16(0);  // the dialog class
    Str(title);
    U16(8);
    Str(u"MS Shell Dlg");
  }
  void Item(const char16_t* cls, const std::u16string& text, WORD id, DWORD style, short x, short y, short cx,
            short cy) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    // Each item must begin on a 4-byte boundary, which the padding above provides; without it the
    // dialog manager would read the fields from the wrong place.
    U32(style | WS_CHILD);
    U32(0);
    for (short v : {x, y, cx, cy}) U16(static_cast<uint16_t>(v));
    U16(id);
    Str(cls);
    Str(text);
    U16(0);
    // Raises the count in the header already written. It is reached by offset, not by a kept
    // pointer, because the vector may have moved while growing.
    uint16_t count = 0;
    std::memcpy(&count, bytes_.data() + countAt_, 2);
    ++count;
    std::memcpy(bytes_.data() + countAt_, &count, 2);
  }
  // The pointer leads into bytes_, so it holds until another Item call or the end of this object.
  LPCDLGTEMPLATEW Get() {
    while (bytes_.size() % 4) bytes_.push_back(0);
    return reinterpret_cast<LPCDLGTEMPLATEW>(bytes_.data());
  }

 private:
  // Low byte first, the layout Windows reads; U32 builds on it by writing its low half first.
  void U16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Str(const std::u16string& s) {
    for (char16_t c : s) U16(c);
    U16(0);
  }
  std::vector<uint8_t> bytes_;
  size_t countAt_ = 0;
};

// The state of one browse. It lives on the stack of the exported function for as long as the modal
// dialog runs, and BrowserProc reaches it through DWLP_USER.
struct Browser {
  UINT flags = 0;
  BFFCALLBACK callback = nullptr;
  LPARAM data = 0;
  HWND owner = nullptr;
  std::u16string title;
  // A location is the list of items leading down from the desktop, so an empty list is the desktop
  // itself. That holds for places and chosen too.
  std::vector<Item> root;
  // Each tree item's location (its lParam is the index), and whether its
  // children were filled in.
  std::vector<std::vector<Item>> places;
  // Grows in step with places, and neither shrinks while the dialog is up, so an index stored in a
  // tree item stays valid.
  std::vector<bool> filled;
  HWND dialog = nullptr, tree = nullptr;
  std::vector<Item> chosen;
  bool accepted = false;
  bool ready = false;  // the callback hears nothing before BFFM_INITIALIZED
  // Set once a selection change has been reported, so that WM_INITDIALOG does not report the first
  // selection on top of it.
  bool told = false;
};

bool Shown(const Browser& b, const Item& child) {
  if (child.kind == ItemKind::kPrinter) return (b.flags & BIF_BROWSEFORPRINTER) != 0;
  if (child.kind == ItemKind::kFile || child.kind == ItemKind::kPrinters) return false;
  // Below the workgroup level the browser does not go when asked not to;
  // browsing for a printer shows the computers' printers, not their folders.
  if ((b.flags & (BIF_DONTGOBELOWDOMAIN | BIF_BROWSEFORPRINTER)) && child.kind == ItemKind::kShare) return false;
  return true;
}

// Whether OK may take the item.
bool Acceptable(const Browser& b, const std::vector<Item>& place) {
  // The desktop has no last item, so back() must not be called on it; it counts as a folder. The
  // first matching flag below decides alone: with both the printer and the file system flag set,
  // only a printer is acceptable.
  const ItemKind kind = place.empty() ? ItemKind::kFolder : place.back().kind;
  if (b.flags & BIF_BROWSEFORPRINTER) return !place.empty() && kind == ItemKind::kPrinter;
  if (b.flags & BIF_BROWSEFORCOMPUTER) return !place.empty() && kind == ItemKind::kComputer;
  if (b.flags & BIF_RETURNONLYFSDIRS) return !place.empty() && (AttributesOf(place) & SFGAO_FILESYSTEM);
  return true;
}

std::u16string NameOf(const std::vector<Item>& place) {
  return place.empty() ? std::u16string(internal::SystemText(internal::SystemWord::Desktop)) : DisplayName(place.back());
}

int IconIndex(const std::vector<Item>& place, bool open) {
  // SHGFI_PIDL makes the first argument an item id list instead of a path. The list is needed just
  // for the query and is freed right after it.
  LPITEMIDLIST pidl = MakePidl(place);
  SHFILEINFOW info{};
  SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info,
                 SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0));
  ILFree(pidl);
  return info.iIcon;
}

HTREEITEM Insert(Browser& b, HTREEITEM parent, std::vector<Item> place) {
  const bool folder = place.empty() || (place.back().kind != ItemKind::kPrinter && place.back().kind != ItemKind::kFile);
  bool children = false;
  if (folder) {
    const ItemKind kind = place.empty() ? ItemKind::kFolder : place.back().kind;
    // Networks and computers get their expand button without being asked for their contents; other
    // items depend on SFGAO_HASSUBFOLDER. The button promises no more than that Fill will look
    // when the item is opened.
    children = place.empty() || kind == ItemKind::kNetwork || kind == ItemKind::kComputer ||
               (AttributesOf(place) & SFGAO_HASSUBFOLDER);
  }
  std::u16string text = NameOf(place);
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  ins.item.pszText = text.data();
  ins.item.cChildren = children ? 1 : 0;
  ins.item.iImage = IconIndex(place, false);
  ins.item.iSelectedImage = folder ? IconIndex(place, true) : ins.item.iImage;
  // The index has to be taken before the push_back, which makes it the new entry's own. The entry
  // is stored before the tree is told, so a notification about the item finds its location.
  ins.item.lParam = static_cast<LPARAM>(b.places.size());
  b.places.push_back(std::move(place));
  b.filled.push_back(false);
  return reinterpret_cast<HTREEITEM>(SendMessageW(b.tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

// Gives the item's index into places, or -1 for a null item or one the tree does not know. Callers
// test for the negative value before indexing.
LPARAM ParamOf(const Browser& b, HTREEITEM item) {
  TVITEMW it{};
  it.mask = TVIF_PARAM | TVIF_HANDLE;
  it.hItem = item;
  if (!item || !SendMessageW(b.tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return -1;
  return it.lParam;
}

// Adds the children on first use. The mark is set before they are listed, so opening the item
// again, or reaching it through both Select and a notification, does not insert them twice.
void Fill(Browser& b, HTREEITEM item) {
  const LPARAM at = ParamOf(b, item);
  if (at < 0 || static_cast<size_t>(at) >= b.places.size() || b.filled[static_cast<size_t>(at)]) return;
  b.filled[static_cast<size_t>(at)] = true;
  // A copy, not a reference: Insert appends to b.places, and the growth could move the entry while
  // the loop still needs it.
  const std::vector<Item> place = b.places[static_cast<size_t>(at)];
  for (const Item& child : Children(place, false)) {
    if (!Shown(b, child)) continue;
    std::vector<Item> full = place;
    full.push_back(child);
    Insert(b, item, std::move(full));
  }
}

// The id list handed to the callback lives only for the length of the call, so a callback that
// wants to keep it must clone it. Without a place the parameter is 0, as for BFFM_INITIALIZED.
void Tell(Browser& b, UINT message, const std::vector<Item>* place) {
  if (!b.callback) return;
  LPITEMIDLIST pidl = place ? MakePidl(*place) : nullptr;
  b.callback(b.dialog, message, reinterpret_cast<LPARAM>(pidl), b.data);
  if (pidl) ILFree(pidl);
}

void Chosen(Browser& b, HTREEITEM item) {
  const LPARAM at = ParamOf(b, item);
  if (at < 0) return;
  b.chosen = b.places[static_cast<size_t>(at)];
  // The button is set before the callback hears of the change, so a BFFM_ENABLEOK sent from the
  // callback has the last word until the next selection.
  EnableWindow(GetDlgItem(b.dialog, IDOK), Acceptable(b, b.chosen));
  if (b.ready) {
    b.told = true;
    Tell(b, BFFM_SELCHANGED, &b.chosen);
  }
}

// Folder and file count as one kind here, and so do share and printer; names compare without case.
// A folder "Temp" matches a file "TEMP", but a folder does not match a share of the same name.
bool SameItem(const Item& a, const Item& c) {
  const bool aFolder = a.kind == ItemKind::kFolder || a.kind == ItemKind::kFile;
  const bool cFolder = c.kind == ItemKind::kFolder || c.kind == ItemKind::kFile;
  const bool aShare = a.kind == ItemKind::kShare || a.kind == ItemKind::kPrinter;
  const bool cShare = c.kind == ItemKind::kShare || c.kind == ItemKind::kPrinter;
  return (a.kind == c.kind || (aFolder && cFolder) || (aShare && cShare)) && EqualNoCase(a.name, c.name);
}

// Opens the tree down to `target` and chooses it; false when it is not
// below the browser's root or not shown.
bool Select(Browser& b, const std::vector<Item>& target) {
  // The target must start with the browser's root, item for item. The target may equal the root,
  // in which case the loop below does not run and the top item is selected.
  if (target.size() < b.root.size()) return false;
  for (size_t i = 0; i < b.root.size(); ++i)
    if (!SameItem(b.root[i], target[i])) return false;
  HTREEITEM at = reinterpret_cast<HTREEITEM>(SendMessageW(b.tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  // Goes down one level per pass. With the desktop as root and a target of three items, depth runs
  // 0, 1, 2 and each pass looks among the children of the item found before.
  for (size_t depth = b.root.size(); depth < target.size() && at; ++depth) {
    // Children must be in the tree before they can be searched, so they are filled here without
    // waiting for the expand notification.
    Fill(b, at);
    SendMessageW(b.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(at));
    HTREEITEM child = reinterpret_cast<HTREEITEM>(
        SendMessageW(b.tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(at)));
    while (child) {
      const LPARAM p = ParamOf(b, child);
      if (p >= 0 && SameItem(b.places[static_cast<size_t>(p)].back(), target[depth])) break;
      child = reinterpret_cast<HTREEITEM>(
          SendMessageW(b.tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)));
    }
    // Null when no child matched, which ends the loop and makes the function return false. Levels
    // opened on the way stay open, and the selection is untouched.
    at = child;
  }
  if (!at) return false;
  // The tree answers a changed selection with TVN_SELCHANGED, and through it Chosen updates the
  // state and the OK button.
  SendMessageW(b.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(at));
  SendMessageW(b.tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(at));
  return true;
}

INT_PTR CALLBACK BrowserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_INITDIALOG, which is why the cases that use it test it
  // first.
  auto* b = reinterpret_cast<Browser*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      b = reinterpret_cast<Browser*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      b->dialog = dialog;
      b->tree = GetDlgItem(dialog, kTreeId);
      SHFILEINFOW info{};
      // The return value is the system's small image list, the one the indexes from IconIndex
      // refer to. The tree borrows it.
      const auto list = SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
      SendMessageW(b->tree, TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LPARAM>(list));
      const HTREEITEM top = Insert(*b, TVI_ROOT, b->root);
      Fill(*b, top);
      SendMessageW(b->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(top));
      SendMessageW(b->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(top));
      // Called directly so that the chosen item and the OK button are right whether or not the
      // tree sent a notification. The callback hears nothing yet, as ready is still false.
      Chosen(*b, top);
      // Must come before BFFM_INITIALIZED: a callback commonly sets its start folder there, and
      // that change is then reported and sets told.
      b->ready = true;
      Tell(*b, BFFM_INITIALIZED, nullptr);
      // The first item chosen, unless the caller chose another meanwhile.
      if (!b->told) Tell(*b, BFFM_SELCHANGED, &b->chosen);
      return TRUE;
    }
    case WM_NOTIFY: {
      if (!b) break;
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (hdr->hwndFrom != b->tree) break;
      const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lParam);
      // Runs before the tree opens the item, so the children are there when it does. Returning
      // FALSE below lets the expansion go on.
      if (hdr->code == TVN_ITEMEXPANDINGW && nm->action == TVE_EXPAND) Fill(*b, nm->itemNew.hItem);
      if (hdr->code == TVN_SELCHANGEDW) Chosen(*b, nm->itemNew.hItem);
      return FALSE;
    }
    case BFFM_SETSELECTIONW:
    case BFFM_SETSELECTIONA: {
      if (!b || !lParam) return FALSE;
      std::vector<Item> target;
      bool ok = false;
      // A nonzero wParam means lParam is a path, wide or ANSI by the message; zero means it is an
      // item id list.
      if (wParam) {
        const std::u16string path = message == BFFM_SETSELECTIONW ? std::u16string(reinterpret_cast<LPCWSTR>(lParam))
                                                                  : FromAnsi(reinterpret_cast<const char*>(lParam));
        // Trailing backslashes go, but three characters always stay: "C:\Temp\" becomes "C:\Temp",
        // while "C:\" keeps the backslash that makes it a root.
        std::u16string trimmed = path;
        while (trimmed.size() > 3 && trimmed.back() == u'\\') trimmed.pop_back();
        ok = ParsePath(trimmed, &target);
      } else {
        ok = ReadPidl(reinterpret_cast<LPCITEMIDLIST>(lParam), &target);
      }
      const BOOL done = ok && Select(*b, target);
      // A dialog procedure's return value just says the message was handled; the sender receives
      // what is stored in DWLP_MSGRESULT.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, done);
      return TRUE;
    }
    case BFFM_ENABLEOK:
      EnableWindow(GetDlgItem(dialog, IDOK), lParam != 0);
      return TRUE;
    case BFFM_SETSTATUSTEXTW:
      SetDlgItemTextW(dialog, kStatusId, reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case BFFM_SETSTATUSTEXTA:
      SetDlgItemTextW(dialog, kStatusId, FromAnsi(reinterpret_cast<const char*>(lParam)).c_str());
      return TRUE;
    case WM_COMMAND:
      if (!b) break;
      if (LOWORD(wParam) == IDOK) {
        // IDOK can also arrive as a sent message while the button is disabled, and must not accept
        // an item the flags rule out.
        if (!IsWindowEnabled(GetDlgItem(dialog, IDOK))) return TRUE;
        b->accepted = true;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default: break;
  }
  return FALSE;
}

PIDLIST_ABSOLUTE Browse(Browser& b, std::u16string* displayName, int* image) {
  // The browser's tree is the common controls' own, whatever the caller set up.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  Template t(DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 212, 218, u"Browse For Folder");
  t.Item(u"Static", b.title, kTitleId, WS_VISIBLE | SS_LEFT, 8, 6, 196, 24);
  // Created even without BIF_STATUSTEXT, just hidden, so the order of the children stays the same.
  // SS_NOPREFIX shows an ampersand in the text as it is.
  t.Item(u"Static", u"", kStatusId, ((b.flags & BIF_STATUSTEXT) ? WS_VISIBLE : 0) | SS_LEFT | SS_NOPREFIX, 8, 32, 196,
         10);
  t.Item(WC_TREEVIEWW, u"", kTreeId,
         WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS |
             TVS_DISABLEDRAGDROP,
         8, 44, 196, 148);
  t.Item(u"Button", internal::SystemText(internal::SystemWord::Ok), IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
         98, 198, 50, 14);
  t.Item(u"Button", internal::SystemText(internal::SystemWord::Cancel), IDCANCEL,
         WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 154, 198, 50, 14);
  const INT_PTR result =
      DialogBoxIndirectParamW(nullptr, t.Get(), b.owner, &BrowserProc, reinterpret_cast<LPARAM>(&b));
  // Both conditions are needed: accepted is set by the OK branch alone, so a dialog that failed to
  // start, was cancelled or was ended by other code gives null and leaves the outputs untouched.
  if (result != IDOK || !b.accepted) return nullptr;
  *displayName = NameOf(b.chosen);
  *image = IconIndex(b.chosen, false);
  return MakePidl(b.chosen);
}

// False only when a root was given and cannot be read; no root leaves b.root empty, the desktop.
// The title is left to the callers, whose text types differ.
bool Prepare(Browser& b, PCIDLIST_ABSOLUTE root, UINT flags, BFFCALLBACK callback, LPARAM data, HWND owner) {
  b.flags = flags;
  b.callback = callback;
  b.data = data;
  b.owner = owner;
  return !root || ReadPidl(root, &b.root);
}

// Expects room for MAX_PATH units and cuts the name to fit: 300 characters become 259 and the
// terminating zero.
void PutName(LPWSTR out, const std::u16string& name) {
  const size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
  std::memcpy(out, name.data(), n * sizeof(char16_t));
  out[n] = 0;
}

}  // namespace
}  // namespace qvplat::shell

extern "C" {

PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(LPBROWSEINFOW bi) {
  if (!bi) return nullptr;
  qvplat::shell::Browser b;
  if (!qvplat::shell::Prepare(b, bi->pidlRoot, bi->ulFlags, bi->lpfn, bi->lParam, bi->hwndOwner)) return nullptr;
  b.title = bi->lpszTitle ? bi->lpszTitle : u"";
  std::u16string name;
  int image = 0;
  PIDLIST_ABSOLUTE result = qvplat::shell::Browse(b, &name, &image);
  // The caller's structure is written on success only; after a cancel its name buffer and image
  // index are as before.
  if (result) {
    if (bi->pszDisplayName) qvplat::shell::PutName(bi->pszDisplayName, name);
    bi->iImage = image;
  }
  return result;
}

PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderA(LPBROWSEINFOA bi) {
  if (!bi) return nullptr;
  qvplat::shell::Browser b;
  if (!qvplat::shell::Prepare(b, bi->pidlRoot, bi->ulFlags, bi->lpfn, bi->lParam, bi->hwndOwner)) return nullptr;
  b.title = bi->lpszTitle ? qvplat::FromAnsi(bi->lpszTitle) : u"";
  std::u16string name;
  int image = 0;
  PIDLIST_ABSOLUTE result = qvplat::shell::Browse(b, &name, &image);
  if (result) {
    if (bi->pszDisplayName) {
      const std::string narrow = qvplat::ToAnsi(name);
      // The limit is applied after the conversion, because the caller's buffer is measured in
      // bytes and a character may take more than one.
      const size_t n = std::min<size_t>(narrow.size(), MAX_PATH - 1);
      std::memcpy(bi->pszDisplayName, narrow.data(), n);
      bi->pszDisplayName[n] = 0;
    }
    bi->iImage = image;
  }
  return result;
}

}  // extern "C"
