// The network destination selector: a tree of the network place listed by
// jobs on threads of their own, in a skinned dialog that gives back the
// chosen path.
#include <chrono>

#include "UXControls.h"
#include "akapp.h"
#include "win/sysinfo.h"

namespace qvdctl {

namespace {

constexpr int kTreeId = 1153;
constexpr int kTitleId = 1154;
constexpr int kPathId = 1155;
constexpr int kCloseId = 8;
constexpr UINT_PTR kBusyTimer = 2000;
constexpr UINT kBusyCursorId = 2018;

// Windows Vista up to Server 2012 (6.0 to 6.2), whose network place lists
// its computers' shares with the shareable and storage flags.
bool ListsSharesByFlags() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!::GetVersionExW(&v)) return false;
  return v.dwMajorVersion == 6 && v.dwMinorVersion <= 2;
}

// The system image list's index of the network place on this Windows.
int NetworkPlaceIconIndex() {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v)) || v.dwMajorVersion != 6) return 6;
  const bool server = v.wProductType != VER_NT_WORKSTATION;
  if (v.dwMinorVersion == 0) return 10;
  if (v.dwMinorVersion == 1) return server ? 17 : 13;
  if (v.dwMinorVersion == 2) return 17;
  return 6;
}

bool EndsWithNoCase(const CString& text, const char16_t* tail) {
  const int n = static_cast<int>(std::char_traits<char16_t>::length(tail));
  return text.GetLength() >= n && text.Right(n).CompareNoCase(tail) == 0;
}

CString NameOf(IShellFolder* folder, PCUITEMID_CHILD child, DWORD flags, bool* ok) {
  STRRET ret{};
  WCHAR buffer[MAX_PATH] = {};
  *ok = SUCCEEDED(folder->GetDisplayNameOf(child, flags, &ret)) && SUCCEEDED(StrRetToBufW(&ret, child, buffer, MAX_PATH));
  return CString(buffer);
}

// Whether listing the folder's files is still going after 500 ms: a folder
// that answers at once with its files shows no expand button.
bool ListingIsSlow(const CString& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  WIN32_FIND_DATAW found{};
  HANDLE h = ::FindFirstFileW(folder + u"\\*.*", &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool slow = false;
  while (::FindNextFileW(h, &found)) {
    if (std::chrono::steady_clock::now() > deadline) {
      slow = true;
      break;
    }
  }
  ::FindClose(h);
  return slow;
}

int SystemIconOf(PCIDLIST_ABSOLUTE pidl, UINT extra) {
  SHFILEINFOW info{};
  SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info,
                 SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | extra);
  return info.iIcon;
}

}  // namespace

// ---- Item data

ShellItemData::~ShellItemData() {
  if (relative) ILFree(relative);
  if (absolute) ILFree(absolute);
  if (parent) parent->Release();
}

// ---- CShellFolderTreeCtrl

BEGIN_MESSAGE_MAP(CShellFolderTreeCtrl, CTreeCtrl)
  ON_NOTIFY_REFLECT_EX(TVN_DELETEITEMW, OnDeleteItem)
END_MESSAGE_MAP()

CShellFolderTreeCtrl::~CShellFolderTreeCtrl() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DeleteAllShellItems();
}

void CShellFolderTreeCtrl::DeleteAllShellItems() { DeleteAllItems(); }

BOOL CShellFolderTreeCtrl::OnDeleteItem(NMHDR* pNMHDR, LRESULT*) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(pNMHDR);
  delete reinterpret_cast<ShellItemData*>(info->itemOld.lParam);
  return FALSE;
}

LRESULT CShellFolderTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The skinned bars' thumb becomes line steps towards the new place.
  if ((message == WM_VSCROLL || message == WM_HSCROLL) &&
      (LOWORD(wParam) == SB_THUMBTRACK || LOWORD(wParam) == SB_THUMBPOSITION)) {
    const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
    const int now = ::GetScrollPos(m_hWnd, bar);
    const int wanted = static_cast<short>(HIWORD(wParam));
    if (wanted != now)
      CTreeCtrl::WindowProc(message, wanted > now ? SB_LINEDOWN : SB_LINEUP, 0);
    return 0;
  }
  return CTreeCtrl::WindowProc(message, wParam, lParam);
}

// ---- CUXNetworkTreeCtrl

BEGIN_MESSAGE_MAP(CUXNetworkTreeCtrl, CShellFolderTreeCtrl)
  ON_NOTIFY_REFLECT_EX(TVN_ITEMEXPANDINGW, OnItemExpanding)
  ON_NOTIFY_REFLECT_EX(TVN_ITEMEXPANDEDW, OnItemExpanded)
  ON_NOTIFY_REFLECT_EX(NM_DBLCLK, OnDoubleClick)
  ON_MESSAGE(WM_UX_TREE_BUSY, OnBusy)
  ON_WM_TIMER()
  ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CUXNetworkTreeCtrl::Job::~Job() {
  if (folder) folder->Release();
  if (parentAbsolute) ILFree(parentAbsolute);
}

CUXNetworkTreeCtrl::CUXNetworkTreeCtrl() {
  m_normalCursor = ::GetCursor();
  HINSTANCE module = AfxGetResourceHandle();
  if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(kBusyCursorId), u"BINARY")) {
    auto* bits = static_cast<PBYTE>(::LockResource(::LoadResource(module, found)));
    if (bits) m_busyCursor = ::CreateIconFromResource(bits, ::SizeofResource(module, found), FALSE, 0x30000);
  }
  if (!m_busyCursor) m_busyCursor = ::GetCursor();
}

CUXNetworkTreeCtrl::~CUXNetworkTreeCtrl() {
  StopJobs();
  if (m_hWnd && ::IsWindow(m_hWnd)) DeleteAllShellItems();
  if (m_desktop) m_desktop->Release();
}

bool CUXNetworkTreeCtrl::StopJobs() {
  m_shared->run = false;
  std::map<int, std::shared_ptr<Job>> jobs;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    jobs.swap(m_jobs);
  }
  // A job ends at its next item once the run flag is off; one that waits on
  // the network meanwhile (a PC's shares, a slow folder) is not waited for
  // past its 3 s.
  bool inTime = true;
  for (auto& entry : jobs) {
    Job* job = entry.second.get();
    if (!job->thread.joinable()) continue;
    bool ended = false;
    {
      std::unique_lock<std::mutex> hold(job->doneLock);
      ended = job->doneSignal.wait_for(hold, std::chrono::milliseconds(3000), [job] { return job->done; });
    }
    if (ended) {
      job->thread.join();
    } else {
      job->thread.detach();
      inTime = false;
    }
  }
  if (!inTime) {
    // The detached job runs this library's code until it ends.
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&CUXNetworkTreeCtrl::RunJob), &self);
  }
  m_busy = false;
  return inTime;
}

void CUXNetworkTreeCtrl::SetBusyCursor(bool busy) {
  m_busyShown = busy;
  ::SetCursor(busy ? m_busyCursor : m_normalCursor);
}

void CUXNetworkTreeCtrl::SetNormalCursor() { SetBusyCursor(false); }

LRESULT CUXNetworkTreeCtrl::OnBusy(WPARAM wParam, LPARAM) {
  SetBusyCursor(wParam != 0);
  return 0;
}

BOOL CUXNetworkTreeCtrl::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(m_busyShown ? m_busyCursor : m_normalCursor);
  return TRUE;
}

void CUXNetworkTreeCtrl::OnTimer(UINT_PTR id) {
  if (id == kBusyTimer) SetBusyCursor(true);
  else Default();
}

void CUXNetworkTreeCtrl::Restart(CWnd* selector) {
  StopJobs();
  ModifyStyle(TVS_EDITLABELS, 0);
  SHFILEINFOW info{};
  auto list = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (list) SendMessage(TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(list));
  DeleteAllShellItems();
  m_selector = selector;
  m_selectorWindow = selector ? selector->m_hWnd : nullptr;
  if (m_selectorWindow) ::SendMessageW(m_selectorWindow, WM_UX_NET_RESET, 0, 0);
  m_rootItem = nullptr;
  m_expansionCounter = 0;
  m_expansionFinished = false;
  m_doubleClickBlock = false;
  if (!m_desktop && FAILED(SHGetDesktopFolder(&m_desktop))) return;
  // Jobs of an earlier round that were left running keep the flag they
  // share; this round's share a new one.
  m_shared = std::make_shared<Shared>();
  m_shared->selector = m_selectorWindow;
  m_shared->run = true;
  StartJob(m_desktop, nullptr, 1, nullptr);
}

int CUXNetworkTreeCtrl::StartJob(IShellFolder* folder, HTREEITEM parent, int mode, LPCITEMIDLIST parentAbsolute) {
  auto job = std::make_shared<Job>();
  folder->AddRef();
  job->folder = folder;
  job->parentItem = parent;
  job->mode = mode;
  job->parentAbsolute = parentAbsolute ? ILClone(parentAbsolute) : nullptr;
  m_shared->tree = m_hWnd;
  job->shared = m_shared;
  std::lock_guard<std::mutex> hold(m_lock);
  const int id = m_nextJob++;
  m_jobs[id] = job;
  ++m_jobsStarted;
  // The thread keeps its job alive: a job left running outlives the tree.
  job->thread = std::thread([job, id] {
    RunJob(job.get(), id);
    std::lock_guard<std::mutex> done(job->doneLock);
    job->done = true;
    job->doneSignal.notify_all();
  });
  return id;
}

void CUXNetworkTreeCtrl::RunJob(Job* job, int id) {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
  Shared& shared = *job->shared;
  HWND tree = shared.tree;
  if (::IsWindow(tree)) ::PostMessageW(tree, WM_UX_TREE_BUSY, 1, 0);
  DWORD flags = SHCONTF_FOLDERS;
  if (job->parentItem) {
    flags = SHCONTF_NONFOLDERS | SHCONTF_SHAREABLE | SHCONTF_STORAGE;
    if (!ListsSharesByFlags()) {
      WCHAR path[MAX_PATH] = {};
      const bool unc = job->parentAbsolute && SHGetPathFromIDListW(job->parentAbsolute, path) && path[0] == u'\\' &&
                       path[1] == u'\\';
      if (!unc) flags = SHCONTF_FOLDERS;
    }
  }
  IEnumIDList* items = nullptr;
  if (SUCCEEDED(job->folder->EnumObjects(tree, flags | SHCONTF_FOLDERS, &items)) && items) {
    const int networkIcon = NetworkPlaceIconIndex();
    PITEMID_CHILD child = nullptr;
    ULONG fetched = 0;
    while (shared.run && items->Next(1, &child, &fetched) == S_OK && fetched == 1) {
      bool shown = false, parsed = false;
      const CString display = NameOf(job->folder, child, SHGDN_NORMAL, &shown);
      const CString parsing = NameOf(job->folder, child, SHGDN_FORPARSING, &parsed);
      if (!shown || !parsed) {
        ILFree(child);
        break;
      }
      SFGAOF attributes = SFGAO_HASSUBFOLDER | SFGAO_FOLDER | SFGAO_REMOVABLE | SFGAO_SHARE;
      job->folder->GetAttributesOf(1, const_cast<PCUITEMID_CHILD*>(&child), &attributes);
      const bool archive = EndsWithNoCase(parsing, u".zip") || EndsWithNoCase(parsing, u".cab") ||
                           EndsWithNoCase(parsing, u".7zip") || EndsWithNoCase(parsing, u".rar");
      const bool drive = parsing.GetLength() >= 3 && parsing[1] == u':' && parsing[2] == u'\\';
      if (archive || drive) {
        ILFree(child);
        continue;
      }
      auto data = std::make_unique<ShellItemData>();
      job->folder->AddRef();
      data->parent = job->folder;
      data->relative = child;
      data->absolute = job->parentAbsolute ? ILCombine(job->parentAbsolute, child) : ILClone(child);
      data->displayName = display;
      data->parsingName = parsing;
      bool children = (attributes & SFGAO_HASSUBFOLDER) != 0;
      if (!children && (attributes & SFGAO_FOLDER)) {
        WCHAR path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(data->absolute, path)) children = ListingIsSlow(path);
      }
      data->hasChildren = children;
      InsertRecord record;
      record.parent = job->parentItem;
      record.image = SystemIconOf(data->absolute, 0);
      record.openImage = SystemIconOf(data->absolute, SHGFI_OPENICON);
      record.stateImage = children ? 0 : 5;
      // At the top only the network place stays.
      if (!job->parentItem && record.image != networkIcon) continue;
      record.data = std::move(data);
      job->results.push_back(std::move(record));
    }
    items->Release();
  }
  const HWND selector = shared.selector;
  if (shared.run && ::IsWindow(selector)) ::PostMessageW(selector, WM_UX_NET_RESULTS, static_cast<WPARAM>(id), 0);
  if (job->mode == 2) shared.run = false;
  if (::IsWindow(tree)) ::PostMessageW(tree, WM_UX_TREE_BUSY, 0, 0);
}

bool CUXNetworkTreeCtrl::MergeResults(int id) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_jobs.find(id);
    if (it == m_jobs.end()) return false;
    job = std::move(it->second);
    m_jobs.erase(it);
  }
  if (job->thread.joinable()) job->thread.join();
  // The job is done: another expanding may start one (an item that had no
  // children yet is not told expanded, so this is the job's end).
  m_busy = false;
  // A later record of the same text and picture as an earlier one is dropped.
  std::vector<InsertRecord*> kept;
  for (auto& r : job->results) {
    bool twin = false;
    for (InsertRecord* k : kept)
      if (k->image == r.image && k->data->displayName == r.data->displayName) twin = true;
    if (!twin) kept.push_back(&r);
  }
  HTREEITEM last = nullptr;
  for (InsertRecord* r : kept) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = r->parent ? r->parent : TVI_ROOT;
    insert.hInsertAfter = TVI_FIRST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = const_cast<LPWSTR>(r->data->displayName.GetString());
    insert.item.iImage = r->image;
    insert.item.iSelectedImage = r->openImage;
    if (r->data->hasChildren) {
      insert.item.mask |= TVIF_CHILDREN;
      insert.item.cChildren = 1;
    } else {
      insert.item.mask |= TVIF_STATE;
      insert.item.state = INDEXTOSTATEIMAGEMASK(r->stateImage);
      insert.item.stateMask = 0xF000;
    }
    insert.item.lParam = reinterpret_cast<LPARAM>(r->data.get());
    if (HTREEITEM made = InsertItem(&insert)) {
      r->data.release();
      last = made;
    }
  }
  // The children in the parent folder's own order.
  struct Sorter {
    static int CALLBACK Compare(LPARAM a, LPARAM b, LPARAM) {
      auto* x = reinterpret_cast<ShellItemData*>(a);
      auto* y = reinterpret_cast<ShellItemData*>(b);
      if (!x || !y || !x->parent) return 0;
      return static_cast<short>(HRESULT_CODE(x->parent->CompareIDs(0, x->relative, y->relative)));
    }
  };
  TVSORTCB sort{job->parentItem ? job->parentItem : TVI_ROOT, &Sorter::Compare, 0};
  SendMessage(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
  if (!job->parentItem && last) {
    m_rootItem = last;
    Expand(last, TVE_EXPAND);
  }
  Invalidate();
  return true;
}

BOOL CUXNetworkTreeCtrl::OnItemExpanding(NMHDR* pNMHDR, LRESULT* pResult) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(pNMHDR);
  *pResult = 0;
  if (m_expansionCounter == 1) {
    m_expansionCounter = 0;
    return TRUE;
  }
  m_shared->run = true;
  SetBusyCursor(true);
  HTREEITEM item = info->itemNew.hItem;
  if (info->action == TVE_COLLAPSE && item == m_rootItem) {
    *pResult = 1;
    SetBusyCursor(false);
    return TRUE;
  }
  ShellItemData* data = ItemData(item);
  const bool expandedOnce = (GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE) != 0;
  if (data && data->hasChildren && !expandedOnce && info->action != TVE_COLLAPSE && !GetChildItem(item)) {
    IShellFolder* folder = nullptr;
    if (SUCCEEDED(data->parent->BindToObject(data->relative, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))) &&
        folder) {
      if (m_expansionCounter == 0 && !m_doubleClickBlock && !m_busy) {
        StartJob(folder, item, 2, data->absolute);
        m_expansionCounter = 1;
        m_busy = true;
        SetTimer(kBusyTimer, 1, nullptr);
      }
      folder->Release();
    }
  }
  SetBusyCursor(false);
  return TRUE;
}

BOOL CUXNetworkTreeCtrl::OnItemExpanded(NMHDR*, LRESULT*) {
  m_expansionFinished = true;
  m_busy = false;
  if (m_selectorWindow) ::SendMessageW(m_selectorWindow, WM_UX_NET_EXPANDED, 0, 0);
  KillTimer(kBusyTimer);
  SetBusyCursor(false);
  return TRUE;
}

BOOL CUXNetworkTreeCtrl::OnDoubleClick(NMHDR*, LRESULT*) {
  if (!m_expansionFinished) {
    m_doubleClickBlock = true;
  } else {
    m_doubleClickBlock = false;
    m_expansionFinished = false;
  }
  return FALSE;
}

// ---- CUXNetworkDestinationSelector

BEGIN_MESSAGE_MAP(CUXNetworkDestinationSelector, CUXBaseDialog)
  ON_WM_SHOWWINDOW()
  ON_NOTIFY(TVN_SELCHANGEDW, kTreeId, OnSelChanged)
  ON_MESSAGE(WM_UX_NET_RESULTS, OnResults)
  ON_MESSAGE(WM_UX_NET_EXPANDED, OnExpanded)
  ON_MESSAGE(WM_UX_NET_RESET, OnReset)
  ON_WM_LBUTTONDOWN()
  ON_WM_DESTROY()
  ON_COMMAND(kCloseId, OnCloseButton8)
END_MESSAGE_MAP()

CUXNetworkDestinationSelector::CUXNetworkDestinationSelector() : CUXBaseDialog(kSelectorTemplate, nullptr) {
  m_bottomBarOff = TRUE;
  m_closeButtonWanted = FALSE;
}

void CUXNetworkDestinationSelector::DoDataExchange(CDataExchange* pDX) {
  CUXBaseDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kTreeId, m_tree);
  DDX_Control(pDX, kTitleId, m_titleLabel);
  DDX_Control(pDX, kPathId, m_pathEdit);
  DDX_Control(pDX, kCloseId, m_close);
  DDX_Control(pDX, IDOK, m_ok);
  DDX_Control(pDX, IDCANCEL, m_cancel);
}

BOOL CUXNetworkDestinationSelector::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowPos(nullptr, 0, 0, 840, 460, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CRect client;
  GetClientRect(&client);
  m_overlay.Create(u"", WS_CHILD, client, this, kOverlayId);
  m_overlay.ShowWindow(SW_HIDE);
  m_close.SetCaptionStyle(4);
  m_close.ShowWindow(SW_SHOW);
  SetDraggable(1);
  m_titleLabel.SetFontSize(23, TRUE);
  m_titleLabel.SetTextColor(RGB(163, 163, 163), TRUE);
  m_titleLabel.SetText(TRUE, m_title);
  m_ok.SetColorScheme(0);
  m_cancel.SetColorScheme(0);
  m_ok.SetWindowText(m_okCaption);
  m_cancel.SetWindowText(m_cancelCaption);
  m_skin = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2023));
  m_titleLabel.MoveWindow(50, 50, 530, 40);
  m_tree.MoveWindow(50, 90, 530, 240);
  m_close.MoveWindow(818, 0, 22, 22);
  m_ok.MoveWindow(530, 388, 120, 45);
  m_cancel.MoveWindow(670, 388, 120, 45);
  m_ok.EnableWindow(FALSE);
  CenterWindow();
  return TRUE;
}

void CUXNetworkDestinationSelector::OnShowWindow(BOOL bShow, UINT) {
  Default();
  if (!bShow || m_skinned) return;
  m_skinned = TRUE;
  m_tree.Restart(this);
  if (m_skin) AttachSkinScrollBars(&m_tree, m_skin);
}

BOOL CUXNetworkDestinationSelector::OnSelChanged(NMHDR*, LRESULT*) {
  m_path.Empty();
  HTREEITEM item = m_tree.GetSelectedItem();
  if (ShellItemData* data = item ? m_tree.ItemData(item) : nullptr) {
    SFGAOF attributes = SFGAO_FILESYSTEM;
    PCUITEMID_CHILD child = data->relative;
    data->parent->GetAttributesOf(1, &child, &attributes);
    if ((attributes & SFGAO_FILESYSTEM) || data->parsingName.Left(2) == u"\\\\") {
      WCHAR path[MAX_PATH] = {};
      if (SHGetPathFromIDListW(data->absolute, path)) m_path = path;
    }
  }
  m_pathEdit.SetWindowText(m_path);
  m_ok.EnableWindow(!m_path.IsEmpty());
  if (HWND focus = ::GetFocus()) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
  return TRUE;
}

LRESULT CUXNetworkDestinationSelector::OnResults(WPARAM wParam, LPARAM) {
  m_tree.MergeResults(static_cast<int>(wParam));
  m_tree.Invalidate();
  return 0;
}

LRESULT CUXNetworkDestinationSelector::OnExpanded(WPARAM, LPARAM) {
  m_expanded = TRUE;
  return 0;
}

LRESULT CUXNetworkDestinationSelector::OnReset(WPARAM, LPARAM) {
  m_tree.SetNormalCursor();
  return 0;
}

void CUXNetworkDestinationSelector::OnLButtonDown(UINT nFlags, CPoint point) {
  if (m_expanded) UXStyle::CUXDialog::OnLButtonDown(nFlags, point);
  else Default();
}

void CUXNetworkDestinationSelector::OnCancel() {
  m_tree.StopJobs();
  CDialog::OnCancel();
}

void CUXNetworkDestinationSelector::OnDestroy() {
  // The jobs end before the windows they post to.
  m_tree.StopJobs();
  Default();
}

INT_PTR SelectNetworkDestination(CString* path, const CString& title, const CString& okCaption,
                                 const CString& cancelCaption) {
  CUXNetworkDestinationSelector selector;
  selector.m_path = path ? *path : CString();
  selector.m_title = title;
  selector.m_okCaption = okCaption;
  selector.m_cancelCaption = cancelCaption;
  const INT_PTR answer = selector.DoModal();
  if (answer == IDOK && path) *path = selector.m_path;
  return answer;
}

}  // namespace qvdctl
