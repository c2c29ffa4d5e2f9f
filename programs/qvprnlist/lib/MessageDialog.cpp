#include "MessageDialog.h"

#include <algorithm>

#include "PrnListLanguage.h"
#include "PrnListResources.h"
#include "akapp.h"

namespace qvprnlist {

namespace {
constexpr int kMargin = 10;
constexpr int kIconSize = 32;
}  // namespace

BOOL CMessageDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND icon = ::GetDlgItem(m_hWnd, IDC_MESSAGE_ICON);
  ::MoveWindow(icon, kMargin, kMargin, kIconSize, kIconSize, TRUE);
  ::SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_EXCLAMATION)), 0);
  recorded_ = m_hWnd;

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    textFont_.CreateFontIndirect(&metrics.lfMessageFont);
  HWND label = ::GetDlgItem(m_hWnd, IDC_MESSAGE_TEXT);
  HFONT font = static_cast<HFONT>(textFont_.GetSafeHandle());
  if (font) ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // One line in that font decides the dialog's width.
  SIZE extent{};
  HDC dc = ::GetDC(label);
  HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  ::GetTextExtentPoint32W(dc, text_.c_str(), static_cast<int>(text_.size()), &extent);
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(label, dc);

  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  const int width = extent.cx + 3 * kMargin + kIconSize;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER);
  ::SetWindowTextW(label, text_.c_str());
  ::MoveWindow(label, 2 * kMargin + kIconSize, kMargin, extent.cx, extent.cy, TRUE);

  HWND ok = ::GetDlgItem(m_hWnd, IDOK);
  RECT button{};
  ::GetWindowRect(ok, &button);
  POINT top{button.left, button.top};
  ::ScreenToClient(m_hWnd, &top);
  const int bw = button.right - button.left;
  ::SetWindowPos(ok, nullptr, (width - bw) / 2, top.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return TRUE;
}

void CMessageDialog::OnOK() {
  if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER))
    ::PostMessageW(owner, WM_PRNLIST_MESSAGE_CLOSED, reinterpret_cast<WPARAM>(m_hWnd), 0);
  CDialog::OnOK();
}

CMessageDialogList& CMessageDialogList::Instance() {
  static CMessageDialogList list;
  return list;
}

int CMessageDialogList::ShowText(const std::u16string& text) {
  auto owned = std::make_unique<CMessageDialog>(text);
  CMessageDialog* dialog = owned.get();
  dialogs_.push_back(std::move(owned));
  // No parent of its own: it belongs to the main window's last pop-up (the
  // settings dialog while that is open, an earlier message still shown), so
  // that when it closes the activation and the keys go back there and not
  // to the main window the settings dialog has disabled.
  CWnd* owner = nullptr;
  if (CWnd* main = AfxGetMainWnd(); main && ::IsWindow(main->GetSafeHwnd()))
    owner = CWnd::FromHandle(::GetLastActivePopup(main->GetSafeHwnd()));
  dialog->InitModalIndirect(LoadTemplate(lang_, IDD_MESSAGE), owner);
  dialog->running_ = true;
  dialog->DoModal();
  dialog->running_ = false;
  // A close reported while its loop still ran is taken up now that the
  // loop no longer uses the object.
  if (dialog->closed_) Remove(dialog->recorded_);
  return 1;
}

int CMessageDialogList::ShowById(UINT id) { return ShowText(LoadText(lang_, id).substr(0, 260)); }

int CMessageDialogList::ShowFormatted(UINT id, const std::u16string& printer) {
  return ShowText(FillPrinterName(LoadText(lang_, id).substr(0, 260), printer));
}

void CMessageDialogList::Remove(HWND window) {
  auto it = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const auto& d) { return d->recorded_ == window; });
  if (it == dialogs_.end()) return;
  if ((*it)->running_) {
    (*it)->closed_ = true;
    return;
  }
  dialogs_.erase(it);
}

void CMessageDialogList::CloseAll() {
  for (auto& d : dialogs_)
    if (d->GetSafeHwnd()) ::PostMessageW(d->GetSafeHwnd(), WM_COMMAND, IDOK, 0);
}

void CMessageDialogList::BringFirstToFront() {
  if (!dialogs_.empty() && dialogs_.front()->GetSafeHwnd()) ::SetForegroundWindow(dialogs_.front()->GetSafeHwnd());
}

std::vector<std::u16string> CMessageDialogList::Texts() const {
  std::vector<std::u16string> texts;
  for (auto& d : dialogs_) texts.push_back(d->Text());
  return texts;
}

}  // namespace qvprnlist
