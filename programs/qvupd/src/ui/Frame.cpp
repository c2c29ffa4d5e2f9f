// The wizard frame: its pages in order, the flow of Next and Back, Cancel
// and the quit message, the buttons the pages steer, suspends refused.
#include <algorithm>

#include "ui/Controls.h"
#include "ui/Wizard.h"

namespace qvupd {

using ui::Text;

namespace {

// The pixel height of the banner; -1 without it.
int BannerHeight() {
  HBITMAP banner = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_BANNER_LOGO));
  if (!banner) return -1;
  BITMAP info{};
  GetObjectW(banner, sizeof info, &info);
  DeleteObject(banner);
  return info.bmHeight;
}

// WM_ICONERASEBKGND
constexpr UINT kIconEraseBackground = 0x0027;

bool Contains(const std::vector<std::u16string>& list, const std::u16string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

// ---- The page base

BEGIN_MESSAGE_MAP(CTemplateDlg, CDialog)
END_MESSAGE_MAP()

BOOL CTemplateDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  return TRUE;
}

void CTemplateDlg::OnCancel() { ::PostMessageW(Frame(), WM_CLOSE, 0, 0); }

bool CTemplateDlg::CreatePage(UINT id, CWnd* parent) {
  if (m_hWnd) DestroyWindow();
  LPCDLGTEMPLATE tmpl = CRsrcEx().LoadDialogTemplate(id);
  return tmpl && CreateIndirect(tmpl, parent) != FALSE;
}

void CTemplateDlg::FrameButton(int id, LPARAM state) const {
  ::PostMessageW(Frame(), WM_WIZARD_BUTTON_STATE, static_cast<WPARAM>(id), state);
}

void CTemplateDlg::FrameText(int id, UINT stringId) const {
  ::PostMessageW(Frame(), WM_WIZARD_BUTTON_TEXT, static_cast<WPARAM>(id), static_cast<LPARAM>(stringId));
}

void CTemplateDlg::EnableClose(bool enabled) const {
  if (HMENU menu = ::GetSystemMenu(Frame(), FALSE))
    ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// ---- The frame

BEGIN_MESSAGE_MAP(CUpdaterDlg, CDialog)
  ON_WM_PAINT()
  ON_MESSAGE(WM_QUERYDRAGICON, OnQueryDragIcon)
  ON_WM_DESTROY()
  ON_COMMAND(IDC_NEXT, OnNext)
  ON_MESSAGE(WM_UPD_QUIT, OnQuit)
  ON_MESSAGE(WM_UPD_CANCEL, OnCancelRequest)
  ON_COMMAND(IDC_CANCEL, OnCancelButton)
  ON_MESSAGE(WM_POWERBROADCAST, OnPowerBroadcast)
  ON_COMMAND(IDC_BACK, OnBack)
  ON_MESSAGE(WM_WIZARD_BUTTON_STATE, OnButtonState)
  ON_MESSAGE(WM_WIZARD_BUTTON_TEXT, OnButtonText)
END_MESSAGE_MAP()

CUpdaterDlg::CUpdaterDlg() { icon_ = ::LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_UPDATER)); }

CUpdaterDlg::~CUpdaterDlg() = default;

BOOL CUpdaterDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  pages_.clear();
  pages_.push_back(std::make_unique<CDialogData>(IDD_WELCOME, &welcome_));
  pages_.push_back(std::make_unique<CDialogData>(IDD_MODEL, &model_));
  pages_.push_back(std::make_unique<CDialogData>(IDD_PRINTER, &printer_));
  pages_.push_back(std::make_unique<CDialogData>(IDD_PROGRESS, &progress_));
  pages_.push_back(std::make_unique<CDialogData>(IDD_FINISH, &finish_));
  data_.model = m_startModel;
  data_.printer = m_startPrinter;
  data_.startMode = !m_startPrinter.empty() ? 1 : !m_startModel.empty() ? 2 : 0;
  ShowNextPage();
  LayoutBanner();
  if ((data_.openReason == 1 || data_.openReason == 2) && welcome_.m_hWnd)
    welcome_.PostMessage(WM_COMMAND, IDC_SETTING, 0);
  return TRUE;
}

bool CUpdaterDlg::ShowPage(bool forward) {
  CDialogData* target = nullptr;
  if (pageId_ == 0) {
    target = forward ? pages_.front().get() : pages_.back().get();
  } else {
    for (size_t i = 0; i < pages_.size(); ++i) {
      if (pages_[i]->templateId != pageId_) continue;
      if (forward && i + 1 < pages_.size()) target = pages_[i + 1].get();
      if (!forward && i > 0) target = pages_[i - 1].get();
      break;
    }
  }
  if (!target) return false;
  target->page->m_pData = &data_;
  pageId_ = target->templateId;
  const HWND previous = pageWindow_;
  const bool made = target->page->CreatePage(target->templateId, this);
  if (made) {
    const int banner = BannerHeight();
    if (banner >= 0)
      ::SetWindowPos(target->page->m_hWnd, nullptr, 0, banner, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(target->page->m_hWnd, SW_SHOW);
  }
  if (previous && previous != target->page->m_hWnd && ::IsWindow(previous)) ::DestroyWindow(previous);
  pageWindow_ = made ? target->page->m_hWnd : nullptr;
  return true;
}

bool CUpdaterDlg::ShowNextPage() { return ShowPage(true); }
bool CUpdaterDlg::ShowPreviousPage() { return ShowPage(false); }

void CUpdaterDlg::LayoutBanner() {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const HINSTANCE self = GetModuleHandleW(nullptr);
  auto place = [&](int id, UINT picture, int x, int width, HWND after) {
    HWND c = ::GetDlgItem(m_hWnd, id);
    HBITMAP image = LoadBitmapW(self, MAKEINTRESOURCEW(picture));
    if (!c || !image) {
      if (image) DeleteObject(image);
      return;
    }
    BITMAP info{};
    GetObjectW(image, sizeof info, &info);
    if (width < 0) width = info.bmWidth;
    if (width != info.bmWidth) {
      // The filler's column drawn across the whole width.
      HDC screen = ::GetDC(nullptr);
      HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
      HBITMAP wide = CreateCompatibleBitmap(screen, width, info.bmHeight);
      HGDIOBJ oldFrom = SelectObject(from, image), oldTo = SelectObject(to, wide);
      StretchBlt(to, 0, 0, width, info.bmHeight, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
      SelectObject(from, oldFrom);
      SelectObject(to, oldTo);
      DeleteDC(from);
      DeleteDC(to);
      ::ReleaseDC(nullptr, screen);
      DeleteObject(image);
      image = wide;
    }
    if (HGDIOBJ old = reinterpret_cast<HGDIOBJ>(::SendMessageW(c, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image))))
      DeleteObject(old);
    ::SetWindowPos(c, after, x < 0 ? client.right - width : x, 0, width, info.bmHeight, SWP_NOACTIVATE);
  };
  // The filler lowest, the logo and the end over it.
  place(IDC_FILL, IDB_BANNER_FILL, 0, client.right, HWND_BOTTOM);
  place(IDC_LOGO, IDB_BANNER_LOGO, 0, -1, HWND_TOP);
  place(IDC_END, IDB_BANNER_END, -1, -1, HWND_TOP);
}

void CUpdaterDlg::Restore() {
  data_.model = m_startModel;
  data_.printer = m_startPrinter;
}

bool CUpdaterDlg::Confirm() {
  return ::MessageBoxW(m_hWnd, Text(IDS_CONFIRM).c_str(), Text(IDS_CAPTION).c_str(), MB_ICONQUESTION | MB_YESNO) ==
         IDYES;
}

void CUpdaterDlg::Warn(UINT id, const std::u16string& model) {
  std::u16string text = Text(id);
  const size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, model);
  ::MessageBoxW(m_hWnd, text.c_str(), Text(IDS_CAPTION).c_str(), MB_ICONWARNING);
}

std::vector<std::u16string> CUpdaterDlg::SelectedModels() const {
  std::vector<std::u16string> models;
  for (const ChoiceList* list : {&data_.choicesFw, &data_.choicesDrv, &data_.choicesSsw, &data_.choicesVqa,
                                 &data_.choicesZhl})
    CollectSelectedModels(*list, &models);
  return models;
}

void CUpdaterDlg::OnNext() {
  const auto firmwareFor = [&](const std::u16string& model) { return IsProductSelected(data_.choicesFw, model) == 1; };
  switch (step_) {
    case 0: {
      const std::vector<std::u16string> selected = SelectedModels();
      if (!data_.model.empty()) {
        if (!Contains(selected, data_.model)) {
          Warn(IDS_CHANGE_SETTING);
          Restore();
          return;
        }
        if (firmwareFor(data_.model) && FindModelPrinters(data_.support, data_.model, nullptr) == 0) {
          Warn(IDS_ADD_PRINTER, data_.model);
          Restore();
          return;
        }
      }
      if (selected.empty()) {
        Warn(IDS_CHANGE_SETTING);
        Restore();
        return;
      }
      if (!data_.printer.empty()) {
        if (!Confirm()) {
          Restore();
          return;
        }
        step_ = 3;
        pageId_ = IDD_PRINTER;
      } else if (!data_.model.empty() || selected.size() == 1) {
        if (data_.model.empty()) data_.model = selected.front();
        std::vector<std::u16string> printers;
        const bool firmware = firmwareFor(data_.model);
        if (firmware) FindModelPrinters(data_.support, data_.model, &printers);
        if (firmware && printers.size() >= 2) {
          step_ = 2;
          pageId_ = IDD_MODEL;
        } else if (firmware && printers.empty()) {
          Warn(IDS_ADD_PRINTER, data_.model);
          Restore();
          return;
        } else {
          if (!Confirm()) {
            Restore();
            return;
          }
          if (!printers.empty()) data_.printer = printers.front();
          step_ = 3;
          pageId_ = IDD_PRINTER;
        }
      } else {
        step_ = 1;
      }
      break;
    }
    case 1: {
      HWND list = ::GetDlgItem(pageWindow_, IDC_MODEL_LIST);
      const int row = ui::SelectedRow(list);
      std::vector<std::u16string> printers;
      if (row >= 0) data_.model = ui::RowText(list, row);
      if (row < 0 || !firmwareFor(data_.model)) {
        if (!Confirm()) {
          Restore();
          return;
        }
        data_.printer.clear();
        step_ = 3;
        pageId_ = IDD_PRINTER;
        break;
      }
      FindModelPrinters(data_.support, data_.model, &printers);
      if (printers.size() == 1) {
        if (!Confirm()) {
          Restore();
          return;
        }
        data_.printer = printers.front();
        step_ = 3;
        pageId_ = IDD_PRINTER;
      } else if (printers.empty()) {
        Warn(IDS_ADD_PRINTER, data_.model);
        Restore();
        return;
      } else {
        step_ = 2;
      }
      break;
    }
    case 2: {
      if (!Confirm()) {
        data_.printer = m_startPrinter;
        return;
      }
      HWND list = ::GetDlgItem(pageWindow_, IDC_PRINTER_LIST);
      const int row = ui::SelectedRow(list);
      if (row < 0) {
        // As on the model page without a row: once more, then on.
        if (!Confirm()) {
          Restore();
          return;
        }
        data_.printer.clear();
      } else {
        data_.printer = ui::RowText(list, row);
      }
      step_ = 3;
      break;
    }
    case 3:
      step_ = 4;
      break;
    case 4: {
      const bool restart = pageWindow_ && ::IsDlgButtonChecked(pageWindow_, IDC_REBOOT_NOW) == BST_CHECKED;
      if (restart) RestartSystem();
      EndDialog(IDOK);
      return;
    }
    default:
      return;
  }
  ShowNextPage();
}

void CUpdaterDlg::OnBack() {
  switch (step_) {
    case 1:
      data_.ResetUpdateData();
      Restore();
      step_ = 0;
      ShowPreviousPage();
      break;
    case 2: {
      Restore();
      const std::vector<std::u16string> selected = SelectedModels();
      if (!m_startModel.empty() || selected.size() == 1) {
        step_ = 0;
        pageId_ = IDD_MODEL;
      } else {
        step_ = 1;
      }
      ShowPreviousPage();
      break;
    }
    case 4:
      progress_.EndLeftoverRun();
      data_.ResetUpdateData();
      Restore();
      step_ = 0;
      pageId_ = IDD_MODEL;
      ShowPreviousPage();
      break;
    default:
      break;
  }
}

void CUpdaterDlg::OnCancel() {
  HWND cancel = ::GetDlgItem(m_hWnd, IDC_CANCEL);
  if (cancel && !::IsWindowEnabled(cancel)) return;
  if (step_ == 3) progress_.Pause(true);
  if (step_ == 4) {
    EndDialog(IDCANCEL);
    return;
  }
  const int answer = ::MessageBoxW(m_hWnd, Text(IDS_ASK_CANCEL).c_str(), Text(IDS_CAPTION).c_str(),
                                   MB_ICONQUESTION | MB_OKCANCEL);
  if (answer != IDOK) {
    if (step_ == 3) progress_.Pause(false);
    return;
  }
  progress_.flags.pause = 0;
  if (step_ == 3) {
    progress_.Stop();
    return;
  }
  EndDialog(IDCANCEL);
}

LRESULT CUpdaterDlg::OnCancelRequest(WPARAM, LPARAM) {
  HWND cancel = ::GetDlgItem(m_hWnd, IDC_CANCEL);
  if (cancel && ::IsWindowEnabled(cancel)) OnCancel();
  return 0;
}

LRESULT CUpdaterDlg::OnQuit(WPARAM, LPARAM) {
  HWND cancel = ::GetDlgItem(m_hWnd, IDC_CANCEL);
  if (!cancel || (!::IsWindowEnabled(cancel) && pageId_ == IDD_PROGRESS)) return 0;
  progress_.Stop();
  // The worker ends before the frame and its data go.
  if (pageId_ == IDD_PROGRESS) progress_.WaitForWorker();
  ::PostQuitMessage(0);
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CUpdaterDlg::OnPowerBroadcast(WPARAM event, LPARAM) {
  if (event == PBT_APMQUERYSUSPEND) return BROADCAST_QUERY_DENY;
  if (event == PBT_APMSUSPEND && step_ == 3) {
    // While the run's thread works on the data (it may be rebuilding the
    // driver records), it marks the products itself as it stops.
    if (progress_.Running()) progress_.flags.suspended = 1;
    else MarkSuspended(&data_);
    progress_.Stop();
  }
  return 0;
}

LRESULT CUpdaterDlg::OnButtonState(WPARAM id, LPARAM bits) {
  HWND c = ::GetDlgItem(m_hWnd, static_cast<int>(id));
  if (!c) return 0;
  if (bits & 0x40) ::EnableWindow(c, FALSE);
  if (bits & 0x20) ::EnableWindow(c, TRUE);
  if (bits & 0x10) ::ShowWindow(c, SW_HIDE);
  if (bits & 0x08) ::ShowWindow(c, SW_SHOW);
  const DWORD style = static_cast<DWORD>(::GetWindowLongW(c, GWL_STYLE)) & 0xFFFF;
  if (bits & 0x04) ::SendMessageW(c, BM_SETSTYLE, (style & ~static_cast<DWORD>(BS_DEFPUSHBUTTON)), TRUE);
  if (bits & 0x02) {
    ::SendMessageW(c, BM_SETSTYLE, (style & ~0x0Fu) | BS_DEFPUSHBUTTON, TRUE);
    SetDefID(static_cast<UINT>(id));
  }
  if (bits & 0x01) ::SetFocus(c);
  return 0;
}

LRESULT CUpdaterDlg::OnButtonText(WPARAM id, LPARAM stringId) {
  if (HWND c = ::GetDlgItem(m_hWnd, static_cast<int>(id))) ::SetWindowTextW(c, Text(static_cast<UINT>(stringId)).c_str());
  return 0;
}

void CUpdaterDlg::OnPaint() {
  if (!::IsIconic(m_hWnd)) {
    Default();
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  ::SendMessageW(m_hWnd, kIconEraseBackground, reinterpret_cast<WPARAM>(dc), 0);
  RECT r{};
  ::GetClientRect(m_hWnd, &r);
  const int cx = ::GetSystemMetrics(SM_CXICON), cy = ::GetSystemMetrics(SM_CYICON);
  ::DrawIcon(dc, (r.right - cx + 1) / 2, (r.bottom - cy + 1) / 2, icon_);
  ::EndPaint(m_hWnd, &ps);
}

LRESULT CUpdaterDlg::OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(icon_); }

void CUpdaterDlg::OnDestroy() {
  // A run still going ends before the window and the data it reports to.
  if (progress_.Running()) {
    progress_.Stop();
    progress_.WaitForWorker();
  }
  CDialog::OnDestroy();
  pages_.clear();
}

void CUpdaterDlg::RestartSystem() {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES privileges{};
    if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
      privileges.PrivilegeCount = 1;
      privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
  }
  char message[] = "";
  InitiateSystemShutdownExA(nullptr, message, 0, FALSE, TRUE,
                            SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_SOFTWARE | SHTDN_REASON_MINOR_INSTALLATION);
}

}  // namespace qvupd
