#include "qvlinklist/ListCtrlEx2.h"

#include <string>

namespace qvlinklist {

IMPLEMENT_DYNAMIC(CListCtrlEx2, CListCtrl)

BEGIN_MESSAGE_MAP(CListCtrlEx2, CListCtrl)
  ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CListCtrlEx2::CListCtrlEx2() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  if (HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT)) {
    const std::u16string face = u"MS Shell Dlg";
    face.copy(font.lfFaceName, face.size());
    font.lfFaceName[face.size()] = 0;
    if (font.lfHeight == -11) {
      LOGFONTW stock{};
      GetObjectW(gui, sizeof stock, &stock);
      font.lfHeight = stock.lfHeight;
    }
  }
  plain_ = CreateFontIndirectW(&font);
  font.lfUnderline = TRUE;
  link_ = CreateFontIndirectW(&font);
  arrow_ = LoadCursorW(nullptr, IDC_ARROW);
  hand_ = LoadCursorW(nullptr, IDC_HAND);
  if (!hand_) {
    char16_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    help_ = LoadLibraryW((std::u16string(windows) + u"\\winhlp32.exe").c_str());
    if (help_) hand_ = LoadCursorW(help_, MAKEINTRESOURCEW(106));
    if (!hand_) hand_ = arrow_;
  }
}

CListCtrlEx2::~CListCtrlEx2() {
  if (help_) FreeLibrary(help_);
  if (link_) DeleteObject(link_);
  if (plain_) DeleteObject(plain_);
}

void CListCtrlEx2::DrawRow(HDC dc, int row) {
  CString stored = GetItemText(row, 0);
  std::u16string text(static_cast<LPCWSTR>(stored));
  text.erase(0, text.find_first_not_of(u' ') == std::u16string::npos ? text.size() : text.find_first_not_of(u' '));
  RECT bounds{};
  bounds.left = LVIR_BOUNDS;
  SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
  ::FillRect(dc, &bounds, GetSysColorBrush(COLOR_WINDOW));
  ::SetTextColor(dc, RGB(0, 0, 255));
  ::SetBkMode(dc, TRANSPARENT);
  RECT place = bounds;
  place.left += 2;
  ::DrawTextW(dc, text.c_str(), -1, &place,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS);
  if (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    RECT focus{place.left, bounds.top, place.left + size.cx, bounds.bottom};
    ::DrawFocusRect(dc, &focus);
  }
}

void CListCtrlEx2::OnCustomDraw(NMHDR *header, LRESULT *result) {
  auto *draw = reinterpret_cast<NMLVCUSTOMDRAW *>(header);
  const DWORD stage = draw->nmcd.dwDrawStage;
  if (stage == CDDS_PREPAINT) {
    *result = CDRF_NOTIFYITEMDRAW;
  } else if (stage == CDDS_ITEMPREPAINT) {
    HDC dc = draw->nmcd.hdc;
    HGDIOBJ old = ::SelectObject(dc, link_);
    DrawRow(dc, static_cast<int>(draw->nmcd.dwItemSpec));
    ::SelectObject(dc, old);
    *result = CDRF_NOTIFYITEMDRAW | CDRF_NEWFONT | CDRF_SKIPDEFAULT | CDRF_NOTIFYPOSTPAINT;
  } else if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
    // the answer stays as it is
  } else {
    *result = 0;
  }
}

int CListCtrlEx2::HotRowAt(POINT point, bool *onText) const {
  *onText = false;
  const int count = GetItemCount();
  for (int row = 0; row < count; ++row) {
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
    if (!::PtInRect(&bounds, point)) continue;
    CString stored = GetItemText(row, 0);
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = ::SelectObject(dc, link_);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, static_cast<LPCWSTR>(stored), stored.GetLength(), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    *onText = point.x >= bounds.left + 2 && point.x <= bounds.left + size.cx;
    return row;
  }
  return -1;
}

void CListCtrlEx2::OnMouseMove(UINT, CPoint point) {
  bool onText = false;
  HotRowAt(point, &onText);
  hot_ = onText ? 1 : 0;
  ::SetCursor(onText ? hand_ : arrow_);
}

void CListCtrlEx2::OnLButtonDown(UINT, CPoint) {
  if (hot_) ::SetCursor(hand_);
  Default();
}

}  // namespace qvlinklist
