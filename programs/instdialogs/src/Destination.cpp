// The destination-folder dialog: the path typed or chosen in the tree,
// checked on OK (a fixed disk, not inside the Windows folder, created when
// missing, usable, readable and writable by the user), with the folders it
// created reported so that the selection can remove them again.
#include "Dialogs.h"
#include "Software.h"
#include "UXSkinScroll.h"
#include "qvplat/text.h"
#include "win/securitybase.h"

namespace qvdlg {

namespace {

constexpr int kHeadline = 3195, kPathLabel = 3196, kPath = 3200, kTreeLabel = 3202, kTree = 3198, kCloseButton = 3201;
constexpr UINT_PTR kSelectTimer = 1;
// The result's slot holds 255 characters and its NUL.
constexpr int kLongestPath = 255;

std::vector<CString> SplitPath(const CString& path) {
  std::vector<CString> parts;
  for (int start = 0; start < path.GetLength();) {
    const int at = path.Find(u'\\', start);
    const CString part = at < 0 ? path.Mid(start) : path.Mid(start, at - start);
    if (!part.IsEmpty()) parts.push_back(part);
    if (at < 0) break;
    start = at + 1;
  }
  return parts;
}

void DropTrailingSeparators(CString* path) {
  while (!path->IsEmpty() && (*path)[path->GetLength() - 1] == u'\\') path->Delete(path->GetLength() - 1);
}

// Whether `path` is the folder `folder` or lies below it, part by part and
// without regard to case, as the file system compares names.
bool InsideFolder(const CString& path, const CString& folder) {
  const std::vector<CString> a = SplitPath(path), b = SplitPath(folder);
  if (b.empty() || a.size() < b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (!qvplat::EqualNoCase(a[i].GetString(), b[i].GetString())) return false;
  return true;
}

}  // namespace

bool GetFolderAccess(const CString& path, DWORD access) {
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                    DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  if (GetFileSecurityW(path, what, nullptr, 0, &needed) || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed)
    return false;
  std::vector<BYTE> descriptor(needed);
  if (!GetFileSecurityW(path, what, descriptor.data(), needed, &needed)) return false;
  HANDLE process = nullptr;
  if (!OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &process))
    return false;
  HANDLE token = nullptr;
  bool granted = false;
  if (DuplicateToken(process, SecurityImpersonation, &token)) {
    GENERIC_MAPPING mapping{0x120089, 0x120116, 0x1200A0, 0x1F01FF};
    DWORD wanted = access;
    MapGenericMask(&wanted, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesLength = sizeof privileges;
    DWORD grantedAccess = 0;
    BOOL status = FALSE;
    granted = AccessCheck(descriptor.data(), token, wanted, &mapping, &privileges, &privilegesLength, &grantedAccess,
                          &status) &&
              status;
    ::CloseHandle(token);
  }
  ::CloseHandle(process);
  return granted;
}

BEGIN_MESSAGE_MAP(CDestinationFolderEx, UXStyle::CUXDialog)
  ON_WM_SHOWWINDOW()
  ON_WM_TIMER()
  ON_EN_CHANGE(kPath, OnPathChanged)
  ON_NOTIFY(TVN_SELCHANGEDW, kTree, OnTreeSelChanged)
  ON_NOTIFY(TVN_ITEMEXPANDINGW, kTree, OnTreeExpanding)
  ON_NOTIFY(TVN_DELETEITEMW, kTree, OnTreeDeleteItem)
  ON_BN_CLICKED(kCloseButton, OnCancel)
  ON_MESSAGE(kTreePressed, OnTreePressed)
END_MESSAGE_MAP()

CDestinationFolderEx::CDestinationFolderEx(const SoftwareDialogInfo* info, const CString& initialPath)
    : CUXDialog(3098, nullptr), m_info(info), m_initial(initialPath), m_chosen(initialPath) {
  if (info->pathLimit > 0) m_limit = info->pathLimit;
  // Its own close button (3201) stands in the corner of its smaller frame.
  m_closeButtonWanted = FALSE;
}

BOOL CDestinationFolderEx::OnInitDialog() {
  CUXDialog::OnInitDialog();
  if (CWnd* minimise = GetDlgItem(static_cast<int>(UXStyle::kMinimizeButtonId))) minimise->ShowWindow(SW_HIDE);
  SetDraggable(1);
  Overlay().SetColor(RGB(0x33, 0x33, 0x33));
  auto text = [this](int slot) { return Slot(m_info->text[slot]); };
  auto label = [this](UXStyle::CUXStaticText& l, int id, const CString& t, const CRect& r, int points) {
    if (!l.SubclassDlgItem(static_cast<UINT>(id), this)) return;
    l.SetText(TRUE, t);
    l.SetFontSize(points, TRUE);
    l.SetAlignment(1);
    l.SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  };
  label(m_headline, kHeadline, text(kSwFolderHeadline), CRect(39, 49, 595, 81), 23);
  m_headline.SetTextColor(RGB(0xA3, 0xA3, 0xA3), TRUE);
  label(m_pathLabel, kPathLabel, text(kSwFolderPathLabel), CRect(39, 101, 441, 133), 14);
  m_pathLabel.SetFillClient(FALSE);
  label(m_treeLabel, kTreeLabel, text(kSwFolderTreeLabel), CRect(39, 182, 441, 214), 14);
  m_treeLabel.SetFillClient(FALSE);
  if (m_path.SubclassDlgItem(kPath, this)) {
    m_path.SetWindowPos(nullptr, 39, 133, 402, 26, SWP_NOZORDER | SWP_NOACTIVATE);
    m_path.ReserveButtonArea();
    m_path.LimitText(static_cast<UINT>(m_limit));
    m_path.SetWindowText(m_initial);
  }
  if (m_tree.SubclassDlgItem(kTree, this)) {
    m_tree.SetOwnerDialog(this);
    m_tree.SetWindowPos(nullptr, 39, 215, 402, 179, SWP_NOZORDER | SWP_NOACTIVATE);
    UXStyle::SkinWindowScrollBars(&m_tree, ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2089)));
  }
  for (auto [button, id, caption, x] : {std::tuple{&m_ok, IDOK, text(kSwFolderOk), 415},
                                        std::tuple{&m_cancel, IDCANCEL, text(kSwFolderCancel), 515}}) {
    if (!button->SubclassDlgItem(static_cast<UINT>(id), this)) continue;
    button->SetWindowText(caption);
    button->SetColorScheme(0);
    button->SetWindowPos(nullptr, x, 424, 90, 32, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  m_ok.EnableWindow(!m_chosen.IsEmpty());
  if (m_close.SubclassDlgItem(kCloseButton, this)) {
    m_close.SetCaptionKind(4);
    m_close.SetWindowPos(nullptr, 614, 0, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetWindowPos(nullptr, 0, 0, 634, 475, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CRect client;
  GetClientRect(&client);
  Overlay().SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  return TRUE;
}

void CDestinationFolderEx::OnShowWindow(BOOL bShow, UINT nStatus) {
  CUXDialog::OnShowWindow(bShow, nStatus);
  if (!bShow) return;
  m_tree.SetFocus();
  m_tree.Fill();
  // A second later (by a timer: the page goes on painting and taking input)
  // the initial path is looked for in the tree.
  SetTimer(kSelectTimer, std::max<UINT>(1, DialogPace().Paced(1000)), nullptr);
}

void CDestinationFolderEx::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kSelectTimer) return;
  KillTimer(kSelectTimer);
  m_tree.SelectPath(m_initial);
  // The box keeps the initial path, whatever the tree found.
  m_path.SetWindowText(m_initial);
  m_path.SetFocus();
}

void CDestinationFolderEx::OnPathChanged() {
  m_path.GetWindowText(m_chosen);
  m_ok.EnableWindow(!m_chosen.IsEmpty());
  if (m_chosen.IsEmpty()) m_path.SetFocus();
}

void CDestinationFolderEx::OnTreeSelChanged(NMHDR*, LRESULT* pResult) {
  *pResult = 0;
  HWND focus = ::GetFocus();
  const CString path = m_tree.SelectedPath();
  m_path.SetWindowText(path);
  m_chosen = path;
  m_ok.EnableWindow(!path.IsEmpty());
  if (focus && ::IsWindow(focus)) ::SetFocus(focus);
}

void CDestinationFolderEx::OnTreeExpanding(NMHDR* pNMHDR, LRESULT* pResult) {
  *pResult = 0;
  const auto* info = reinterpret_cast<NMTREEVIEWW*>(pNMHDR);
  if (info->action == TVE_EXPAND) m_tree.ExpandOnce(info->itemNew.hItem);
}

void CDestinationFolderEx::OnTreeDeleteItem(NMHDR* pNMHDR, LRESULT* pResult) {
  *pResult = 0;
  m_tree.FreeItem(reinterpret_cast<NMTREEVIEWW*>(pNMHDR)->itemOld.hItem);
}

LRESULT CDestinationFolderEx::OnTreePressed(WPARAM, LPARAM) { return 0; }

BOOL CDestinationFolderEx::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4) {
    OnCancel();
    return TRUE;
  }
  return CUXDialog::PreTranslateMessage(pMsg);
}

void CDestinationFolderEx::OnCancel() {
  m_path.SetWindowText(u"");
  EndDialog(IDCANCEL);
}

int CDestinationFolderEx::Validate(const CString& typed) {
  CString path = typed;
  DropTrailingSeparators(&path);
  WCHAR windows[MAX_PATH + 1] = {};
  ::GetWindowsDirectoryW(windows, MAX_PATH);
  CString windowsFolder(windows);
  DropTrailingSeparators(&windowsFolder);
  const std::vector<CString> parts = SplitPath(path);
  // Longer than the result's slot takes: refused, never cut.
  if (parts.empty() || path.GetLength() > kLongestPath) return kUnusable;
  const CString drive = parts[0];
  if (::GetFileAttributesW(drive + u"\\") == INVALID_FILE_ATTRIBUTES) return kUnusable;
  const UINT type = ::GetDriveTypeW(drive + u"\\");
  if (type != DRIVE_FIXED && type != DRIVE_NO_ROOT_DIR) return kNotFixed;
  if (InsideFolder(path, windowsFolder)) return kInWindows;
  const DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (::CreateDirectoryW(path, nullptr)) {
      m_created.push_back(path);
    } else {
      CString level = drive;
      for (size_t i = 1; i < parts.size(); ++i) {
        level += u"\\" + parts[i];
        if (::GetFileAttributesW(level) != INVALID_FILE_ATTRIBUTES) continue;
        if (!::CreateDirectoryW(level, nullptr)) return kUnusable;
        m_created.push_back(level);
      }
    }
  } else if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)) {
    return kUnusable;
  }
  if (!GetFolderAccess(path, GENERIC_READ | GENERIC_WRITE)) return kNoAccess;
  m_chosen = path;
  return kUsable;
}

void CDestinationFolderEx::ShowCode(int code) {
  const int slot = code == kNotFixed ? kSwFolderNotFixed : kSwFolderUnusable;
  ShowOneButtonBox(CString(), Slot(m_info->text[slot]), Slot(m_info->text[kSwOk]));
  m_path.SetFocus();
}

void CDestinationFolderEx::OnOK() {
  CString typed;
  m_path.GetWindowText(typed);
  const int code = Validate(typed);
  if (code != kUsable) {
    ShowCode(code);
    return;
  }
  EndDialog(IDOK);
}

}  // namespace qvdlg
