// The destination dialog's tree of the shell's folders, rooted at the
// Desktop: a folder's children are listed when it is first expanded and
// sorted in their folder's own order; the skinned bars' thumb moves the tree
// a line at a time.
#include "Software.h"

#include "qvplat/text.h"

namespace qvdlg {

namespace {

CString NameOf(IShellFolder* folder, PCUITEMID_CHILD child, DWORD kind) {
  STRRET name{};
  WCHAR text[MAX_PATH] = {};
  if (FAILED(folder->GetDisplayNameOf(child, kind, &name)) || FAILED(StrRetToBufW(&name, child, text, MAX_PATH)))
    return CString();
  return CString(text);
}

int IconOf(PCIDLIST_ABSOLUTE absolute, UINT extra) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(reinterpret_cast<LPCWSTR>(absolute), 0, &info, sizeof info,
                      SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | extra))
    return 0;
  return info.iIcon;
}

int CALLBACK CompareItems(LPARAM a, LPARAM b, LPARAM) {
  auto* x = reinterpret_cast<CFoldersTreeCtrlEx::ItemData*>(a);
  auto* y = reinterpret_cast<CFoldersTreeCtrlEx::ItemData*>(b);
  if (!x || !y || !x->parent) return 0;
  const HRESULT hr = x->parent->CompareIDs(0, x->relative, y->relative);
  // A comparison that failed counts as equal.
  return FAILED(hr) ? 0 : static_cast<short>(HRESULT_CODE(hr));
}

}  // namespace

CFoldersTreeCtrlEx::~CFoldersTreeCtrlEx() {
  if (m_hWnd) FreeAll();
}

void CFoldersTreeCtrlEx::FreeItem(HTREEITEM item) {
  ItemData* data = DataOf(item);
  if (!data) return;
  SetItemData(item, 0);
  if (data->parent) data->parent->Release();
  ILFree(data->relative);
  ILFree(data->absolute);
  delete data;
}

void CFoldersTreeCtrlEx::FreeAll() {
  std::vector<HTREEITEM> stack;
  for (HTREEITEM i = GetRootItem(); i; i = GetNextSiblingItem(i)) stack.push_back(i);
  while (!stack.empty()) {
    HTREEITEM item = stack.back();
    stack.pop_back();
    for (HTREEITEM c = GetChildItem(item); c; c = GetNextSiblingItem(c)) stack.push_back(c);
    FreeItem(item);
  }
}

void CFoldersTreeCtrlEx::Fill() {
  SHFILEINFOW info{};
  const auto list =
      static_cast<DWORD_PTR>(SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (list) SendMessage(TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LPARAM>(list));
  FreeAll();
  DeleteAllItems();
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return;
  auto root = std::make_unique<ItemData>();
  root->absolute = ILClone(reinterpret_cast<PCUIDLIST_RELATIVE>(u""));
  if (!root->absolute) {
    desktop->Release();
    return;
  }
  SHFILEINFOW name{};
  SHGetFileInfoW(reinterpret_cast<LPCWSTR>(root->absolute), 0, &name, sizeof name, SHGFI_PIDL | SHGFI_DISPLAYNAME);
  root->display = name.szDisplayName;
  TVINSERTSTRUCTW insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
  insert.item.pszText = const_cast<LPWSTR>(root->display.GetString());
  insert.item.iImage = IconOf(root->absolute, 0);
  insert.item.iSelectedImage = IconOf(root->absolute, SHGFI_OPENICON);
  insert.item.cChildren = 1;
  insert.item.lParam = reinterpret_cast<LPARAM>(root.get());
  HTREEITEM rootItem = InsertItem(&insert);
  if (!rootItem) {
    ILFree(root->absolute);
    desktop->Release();
    return;
  }
  ItemData* rootData = root.release();
  InsertChildren(rootItem, desktop, rootData->absolute);
  desktop->Release();
  // Its children are there: the first expanding asks nothing more.
  SetItemState(rootItem, TVIS_EXPANDEDONCE, TVIS_EXPANDEDONCE);
  Expand(rootItem, TVE_EXPAND);
}

void CFoldersTreeCtrlEx::InsertChildren(HTREEITEM parent, IShellFolder* folder, PCIDLIST_ABSOLUTE parentAbsolute) {
  IEnumIDList* items = nullptr;
  if (FAILED(folder->EnumObjects(m_hWnd, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, &items)) || !items) return;
  HTREEITEM after = TVI_FIRST;
  PITEMID_CHILD child = nullptr;
  ULONG fetched = 0;
  while (items->Next(1, &child, &fetched) == S_OK && fetched == 1) {
    SFGAOF attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
    folder->GetAttributesOf(1, const_cast<PCUITEMID_CHILD*>(&child), &attributes);
    if (!(attributes & SFGAO_FOLDER)) {
      ILFree(child);
      continue;
    }
    auto data = std::make_unique<ItemData>();
    folder->AddRef();
    data->parent = folder;
    data->relative = child;
    data->absolute = ILCombine(parentAbsolute, child);
    data->display = NameOf(folder, child, SHGDN_NORMAL);
    data->parsing = NameOf(folder, child, SHGDN_FORPARSING);
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = const_cast<LPWSTR>(data->display.GetString());
    insert.item.iImage = IconOf(data->absolute, 0);
    insert.item.iSelectedImage = IconOf(data->absolute, SHGFI_OPENICON);
    insert.item.cChildren = (attributes & SFGAO_HASSUBFOLDER) ? 1 : 0;
    insert.item.lParam = reinterpret_cast<LPARAM>(data.get());
    if (HTREEITEM made = InsertItem(&insert)) {
      data.release();
      after = made;
    } else {
      data->parent->Release();
      ILFree(data->relative);
      ILFree(data->absolute);
    }
  }
  items->Release();
  TVSORTCB sort{parent, &CompareItems, 0};
  SendMessage(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
}

void CFoldersTreeCtrlEx::ExpandOnce(HTREEITEM item) {
  if (!item || (GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE)) return;
  ItemData* data = DataOf(item);
  if (!data || !data->parent || GetChildItem(item)) return;
  IShellFolder* folder = nullptr;
  if (FAILED(data->parent->BindToObject(data->relative, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))) ||
      !folder)
    return;
  InsertChildren(item, folder, data->absolute);
  folder->Release();
}

CString CFoldersTreeCtrlEx::SelectedPath() {
  HTREEITEM selected = GetSelectedItem();
  ItemData* data = DataOf(selected);
  if (!data) return CString();
  if (!data->parent) {
    // The Desktop itself: the user's desktop folder.
    WCHAR path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, path)) ? CString(path) : CString();
  }
  SFGAOF attributes = SFGAO_FILESYSTEM;
  data->parent->GetAttributesOf(1, const_cast<PCUITEMID_CHILD*>(&data->relative), &attributes);
  if (!(attributes & SFGAO_FILESYSTEM) && data->parsing.Left(2) != u"\\\\") return CString();
  WCHAR path[MAX_PATH] = {};
  return SHGetPathFromIDListW(data->absolute, path) ? CString(path) : CString();
}

bool CFoldersTreeCtrlEx::SelectPath(const CString& given) {
  CString path = given;
  while (!path.IsEmpty() && path[path.GetLength() - 1] == u'\\') path.Delete(path.GetLength() - 1);
  if (path.Find(u'\\') < 0) return false;
  std::vector<CString> parts;
  for (int start = 0;;) {
    const int at = path.Find(u'\\', start);
    parts.push_back(at < 0 ? path.Mid(start) : path.Mid(start, at - start));
    if (at < 0) break;
    start = at + 1;
  }
  auto same = [](const CString& a, const CString& b) { return qvplat::EqualNoCase(a.GetString(), b.GetString()); };
  HTREEITEM match = nullptr;
  for (HTREEITEM item = GetNextItem(nullptr, TVGN_FIRSTVISIBLE); item && !match;
       item = GetNextItem(item, TVGN_NEXTVISIBLE)) {
    ItemData* data = DataOf(item);
    if (data && same(data->parsing, parts[0])) {
      match = item;
      break;
    }
    ExpandOnce(item);
    Expand(item, TVE_EXPAND);
    for (HTREEITEM c = GetChildItem(item); c; c = GetNextSiblingItem(c)) {
      ItemData* cd = DataOf(c);
      if (!cd) continue;
      CString bare = cd->parsing;
      bare.Remove(u'\\');
      if (same(bare, parts[0])) {
        match = c;
        break;
      }
    }
    if (!match) Expand(item, TVE_COLLAPSE);
  }
  for (size_t next = 1; match && next < parts.size(); ++next) {
    ExpandOnce(match);
    Expand(match, TVE_EXPAND);
    HTREEITEM found = nullptr;
    for (HTREEITEM c = GetChildItem(match); c; c = GetNextSiblingItem(c))
      if (same(GetItemText(c), parts[next])) {
        found = c;
        break;
      }
    if (!found) break;
    match = found;
  }
  if (!match) return false;
  EnsureVisible(match);
  ExpandOnce(match);
  Expand(match, TVE_EXPAND);
  SelectItem(match);
  SendMessage(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(match));
  Invalidate();
  return true;
}

LRESULT CFoldersTreeCtrlEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_VSCROLL || message == WM_HSCROLL) &&
      (LOWORD(wParam) == SB_THUMBTRACK || LOWORD(wParam) == SB_THUMBPOSITION)) {
    // The thumb moves the tree a line at a time, the way it was dragged.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
    if (::GetScrollInfo(m_hWnd, bar, &info)) {
      const int wanted = static_cast<short>(HIWORD(wParam));
      if (wanted != info.nPos)
        CTreeCtrl::WindowProc(message, wanted > info.nPos ? SB_LINEDOWN : SB_LINEUP, lParam);
    }
    return 0;
  }
  const LRESULT result = CTreeCtrl::WindowProc(message, wParam, lParam);
  if (message == WM_LBUTTONDOWN && m_owner && m_owner->m_hWnd) m_owner->SendMessage(kTreePressed, 0, 0);
  return result;
}

}  // namespace qvdlg
