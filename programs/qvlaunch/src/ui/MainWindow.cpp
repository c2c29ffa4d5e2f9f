// The main window: the banner, the tab strip and captions it paints, the
// tool buttons, the settings link, the notification-area icon and the
// keyboard's three focus areas.
#include <algorithm>
#include <thread>

#include "LaunchWindows.h"
#include "Starters.h"
#include "qvplat/text.h"
#include "win/shellapi.h"
#include "win/commctrl.h"

namespace qvlaunch {

namespace {

constexpr int kBannerHeight = 57, kButtonY = 80, kButtonWidth = 70, kButtonHeight = 48, kLinkTop = 152;
constexpr int kCaptionTop = 134;
constexpr UINT kAboutCommand = 32791;

}  // namespace

// Above 96 pixels per inch the window grows and spreads its buttons wider,
// so the larger captions still fit under them.
const WindowLayout& WindowLayout::For(bool highDpi) {
  static constexpr WindowLayout normal{595, 177, 76, 28, 122, 23, 116, 42};
  static constexpr WindowLayout high{730, 187, 79, 38, 141, 32, 135, 44};
  return highDpi ? high : normal;
}

namespace {

// The colour a tool picture's corner holds is its background: the button
// draws it transparently, so the window's own background shows there.
COLORREF CornerColour(HBITMAP bitmap) {
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const COLORREF colour = GetPixel(memory, 0, 0);
  SelectObject(memory, old);
  DeleteDC(memory);
  return colour;
}

}  // namespace

void RunOffWindowThread(const std::function<void()>& work) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    work();
    SetEvent(done);
  });
  while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!AfxPreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
  worker.join();
  CloseHandle(done);
}

BEGIN_MESSAGE_MAP(CLauncherDlg, CDialog)
  ON_WM_PAINT()
  ON_MESSAGE(WM_CTLCOLORSTATIC, OnCtlColorMessage)
  ON_MESSAGE(WM_CTLCOLORDLG, OnCtlColorMessage)
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_MESSAGE(WM_WINDOWPOSCHANGING, OnWindowPosChanging)
  ON_WM_CLOSE()
  ON_MESSAGE(WM_ENDSESSION, OnEndSession)
  ON_WM_SYSCOMMAND()
  ON_MESSAGE(WM_LAUNCHER_TRAYICON, OnTrayIcon)
  ON_MESSAGE(WM_LAUNCHER_SHOWHIDE, OnShowHide)
  ON_MESSAGE(WM_LAUNCHER_CLOSE, OnCloseRequest)
  ON_MESSAGE(WM_LAUNCHER_PREV, OnPrev)
  ON_MESSAGE(WM_LAUNCHER_NEXT, OnNext)
  ON_MESSAGE(WM_LAUNCHER_PRESS, OnPress)
  ON_MESSAGE(WM_LAUNCHER_TABKEY, OnTabKey)
  ON_MESSAGE(WM_LAUNCHER_SETTINGS, OnSettings)
  ON_MESSAGE(WM_LAUNCHER_HOVER, OnHover)
  ON_MESSAGE(WM_LAUNCHER_LEAVE, OnLeave)
  ON_MESSAGE(WM_LAUNCHER_FOREGROUND, OnForeground)
  ON_MESSAGE(WM_LAUNCHER_ABOUT_CLOSED, OnAboutClosed)
  ON_COMMAND_RANGE(1026, 1036, OnToolCommand)
  ON_COMMAND(32787, OnOpenItem)
  ON_COMMAND(32788, OnSettingsItem)
  ON_COMMAND(32789, OnAboutItem)
  ON_COMMAND(32790, OnExitItem)
  ON_COMMAND(32774, OnEndCommand)
  ON_COMMAND(1010, OnEndCommand)
END_MESSAGE_MAP()

CLauncherDlg::CLauncherDlg(ToolTable& tools, HMODULE module)
    : CDialog(kMainTemplate, nullptr), m_tools(tools), m_module(module), m_settings(m_flags, tools, module) {
  // The template's tab control and the choosers' lists.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
}

CLauncherDlg::~CLauncherDlg() {
  for (HBITMAP b : m_banner)
    if (b) DeleteObject(b);
  if (m_menu) DestroyMenu(m_menu);
}

HFONT CLauncherDlg::MakeFont(int weight, BOOL underline) const {
  LOGFONTW font{};
  HDC dc = ::GetDC(m_hWnd);
  font.lfHeight = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ::ReleaseDC(m_hWnd, dc);
  font.lfWeight = weight;
  font.lfUnderline = static_cast<BYTE>(underline);
  lstrcpynW(font.lfFaceName, GetLauncherLanguage() == 1041 ? u"ＭＳ ゴシック" : u"Tahoma", LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

BOOL CLauncherDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  HDC screen = ::GetDC(nullptr);
  m_highDpi = GetDeviceCaps(screen, LOGPIXELSX) > 96;
  ::ReleaseDC(nullptr, screen);
  m_tab.Attach(::GetDlgItem(m_hWnd, 1051));
  m_icon = static_cast<HICON>(LoadImageW(m_module, MAKEINTRESOURCEW(128), IMAGE_ICON, 0, 0, 0));
  SetIcon(m_icon, TRUE);
  SetIcon(m_icon, FALSE);
  ModifyStyle(WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_POPUP, SWP_FRAMECHANGED);
  ModifyStyleEx(WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, SWP_FRAMECHANGED);
  if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE)) {
    const std::u16string about = Text(57415);
    if (!about.empty()) AppendMenuW(system, MF_STRING, kAboutCommand, about.c_str());
  }
  const UserSettings saved = ReadUserSettings();
  for (int i = 0; i < 3; ++i)
    m_banner[i] = static_cast<HBITMAP>(LoadImageW(m_module, MAKEINTRESOURCEW(228 + i), IMAGE_BITMAP, 0, 0, 0));
  const bool admin = IsUserAdmin();
  for (int i = 0; i < kToolCount; ++i) {
    CPictureButton& b = m_buttons[i];
    b.m_command = m_tools[i].command;
    b.m_owner = this;
    b.Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(23 + 122 * i, 8, 93 + 122 * i, 56), this,
             m_tools[i].command);
    b.LoadBitmaps(m_tools[i].bitmaps[0], m_tools[i].bitmaps[1], m_tools[i].bitmaps[2], m_tools[i].bitmaps[3]);
    b.LoadPicture(m_module, m_tools[i].bitmaps[0]);
    if (m_tools[i].command == 1030 && !admin) b.EnableWindow(FALSE);
    // Only the scan program is one program found without asking the user;
    // the other tools' programs depend on the printer or model chosen.
    if (m_tools[i].command == 1036)
      if (const auto scan = ScanProgramStart()) b.SetProgram(scan->application);
    HWND label = CreateWindowExW(0, u"STATIC", Text(m_tools[i].caption).c_str(), WS_CHILD | SS_CENTER, 0, 0, 10, 10,
                                 m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(m_tools[i].labelControl)),
                                 nullptr, nullptr);
    (void)label;
  }
  UpdateTabFlags();
  if (!m_tabHasTools[m_currentTab] && m_tabHasTools[1 - m_currentTab]) m_currentTab = 1 - m_currentTab;
  if (CWnd* link = GetDlgItem(1052)) link->ShowWindow(SW_HIDE);
  Relayout();
  CRect window;
  GetWindowRect(&window);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  if (saved.hasPosition)
    SetWindowPos(nullptr, std::min<LONG>(saved.x, work.right - window.Width()),
                 std::min<LONG>(saved.y, work.bottom - window.Height()), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
  else
    CenterWindow();
  m_menu = LoadMenuW(m_module, MAKEINTRESOURCEW(32786));
  if (HMENU popup = m_menu ? GetSubMenu(m_menu, 0) : nullptr) {
    const UINT texts[4] = {57413, 57502, 57415, 57414};
    for (int i = 0; i < 4; ++i) ModifyMenuW(popup, 32787 + i, MF_BYCOMMAND | MF_STRING, 32787 + i, Text(texts[i]).c_str());
  }
  SetWindowText(Text(57416).c_str());
  m_taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
  if (m_handleStore) *m_handleStore = m_hWnd;
  m_hand = LoadCursorW(nullptr, IDC_HAND);
  if (!m_hand) m_hand = LoadCursorW(nullptr, IDC_ARROW);
  // The tab control only keeps the tabs; the strip is painted.
  int item = 0;
  for (int t = 0; t < 2; ++t)
    if (m_tabHasTools[t]) {
      TCITEMW tab{};
      tab.mask = TCIF_TEXT | TCIF_PARAM;
      std::u16string caption = Text(kTabCaptions[t]);
      tab.pszText = caption.data();
      tab.lParam = t;
      m_tab.InsertItem(item++, &tab);
    }
  m_tab.ShowWindow(SW_HIDE);
  if (!m_visible || m_flags.hiddenAtStart) {
    m_visible = FALSE;
    ShowWindow(SW_HIDE);
    AddTrayIcon();
  }
  return TRUE;
}

void CLauncherDlg::UpdateTabFlags() {
  m_tabHasTools[0] = m_tabHasTools[1] = FALSE;
  for (const auto& t : m_tools)
    if (t.state == 1) m_tabHasTools[t.tab] = TRUE;
}

void CLauncherDlg::Relayout() {
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  const WindowLayout& layout = Layout();
  SetWindowPos(nullptr, 0, 0, window.Width() - client.Width() + layout.clientWidth,
               window.Height() - client.Height() + layout.clientHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  int x = layout.firstButtonX;
  for (int i = 0; i < kToolCount; ++i) {
    if (!m_buttons[i].m_hWnd) continue;
    if (m_tools[i].state == 1 && m_tools[i].tab == m_currentTab) {
      m_buttons[i].SetWindowPos(nullptr, x, kButtonY, kButtonWidth, kButtonHeight, SWP_NOZORDER | SWP_SHOWWINDOW);
      x += layout.buttonStep;
    } else {
      m_buttons[i].ShowWindow(SW_HIDE);
    }
  }
  CRect below(0, kBannerHeight, layout.clientWidth, layout.clientHeight);
  InvalidateRect(&below, TRUE);
}

LRESULT CLauncherDlg::OnCtlColorMessage(WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

void CLauncherDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, RGB(255, 255, 255));
  HDC memory = CreateCompatibleDC(dc.m_hDC);
  BITMAP info{};
  if (m_banner[1]) {
    HGDIOBJ old = SelectObject(memory, m_banner[1]);
    StretchBlt(dc.m_hDC, 0, 0, client.Width(), kBannerHeight, memory, 0, 0, 1, kBannerHeight, SRCCOPY);
    SelectObject(memory, old);
  }
  if (m_banner[2] && GetObjectW(m_banner[2], sizeof info, &info)) {
    HGDIOBJ old = SelectObject(memory, m_banner[2]);
    BitBlt(dc.m_hDC, client.Width() - info.bmWidth, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  if (m_banner[0] && GetObjectW(m_banner[0], sizeof info, &info)) {
    HGDIOBJ old = SelectObject(memory, m_banner[0]);
    BitBlt(dc.m_hDC, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  DeleteDC(memory);

  HFONT plain = MakeFont(FW_NORMAL, FALSE), link = MakeFont(FW_BOLD, TRUE);
  HGDIOBJ oldFont = SelectObject(dc.m_hDC, plain);
  SetTextColor(dc.m_hDC, RGB(0, 0, 0));
  SetBkMode(dc.m_hDC, TRANSPARENT);
  for (int i = 0; i < kToolCount; ++i) {
    if (m_tools[i].state != 1 || m_tools[i].tab != m_currentTab || !m_buttons[i].m_hWnd) continue;
    CRect button;
    m_buttons[i].GetWindowRect(&button);
    ScreenToClient(&button);
    const WindowLayout& layout = Layout();
    const int left = button.left - layout.captionShift;
    RECT caption{left, kCaptionTop, left + layout.captionWidth, kCaptionTop + layout.captionHeight};
    std::u16string text = Text(m_tools[i].caption);
    DrawTextW(dc.m_hDC, text.c_str(), -1, &caption, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  }
  // The tab strip.
  const int kBaseline = Layout().baseline;
  int x = 0;
  int previousLeft = 0, previousWidth = -15;
  bool any = false;
  for (int t = 0; t < 2; ++t) {
    if (!m_tabHasTools[t]) {
      m_headers[t] = {-1, -1, -1, -1};
      continue;
    }
    const std::u16string caption = Text(kTabCaptions[t]);
    SIZE extent{};
    GetTextExtentPoint32W(dc.m_hDC, caption.c_str(), static_cast<int>(caption.size()), &extent);
    const int w = extent.cx;
    MoveToEx(dc.m_hDC, x + w + 5, kBannerHeight, nullptr);
    LineTo(dc.m_hDC, x + w + 15, kBaseline);
    const int left = any ? previousLeft + 15 + previousWidth : 0;
    m_headers[t] = {left, kBannerHeight, left + 5 + w, kBaseline};
    RECT header = m_headers[t];
    DrawTextW(dc.m_hDC, caption.c_str(), -1, &header, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (t != m_currentTab) {
      MoveToEx(dc.m_hDC, left, kBaseline, nullptr);
      LineTo(dc.m_hDC, x + w + 15, kBaseline);
    }
    if (m_focusArea == 0 && t == m_currentTab) {
      RECT focus{left + (5 + w - w) / 2 - 1, kBannerHeight + 2, left + (5 + w + w) / 2 + 2, kBaseline - 1};
      DrawFocusRect(dc.m_hDC, &focus);
    }
    x += w + 15;
    previousLeft = left;
    previousWidth = w;
    any = true;
  }
  if (any) {
    MoveToEx(dc.m_hDC, x, kBaseline, nullptr);
    LineTo(dc.m_hDC, client.Width(), kBaseline);
  }
  SelectObject(dc.m_hDC, link);
  const std::u16string settings = Text(57405);
  SIZE extent{};
  GetTextExtentPoint32W(dc.m_hDC, settings.c_str(), static_cast<int>(settings.size()), &extent);
  m_link = {client.Width() - 8 - extent.cx, kLinkTop, client.Width() - 8, kLinkTop + extent.cy};
  SetTextColor(dc.m_hDC, RGB(0, 0, 255));
  RECT linkRect = m_link;
  DrawTextW(dc.m_hDC, settings.c_str(), -1, &linkRect, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
  if (m_focusArea == 2) {
    RECT focus{m_link.left, m_link.top, m_link.right + 1, m_link.bottom + 1};
    DrawFocusRect(dc.m_hDC, &focus);
  }
  SelectObject(dc.m_hDC, oldFont);
  DeleteObject(plain);
  DeleteObject(link);
}

void CLauncherDlg::AddTrayIcon() {
  m_trayIcon = {};
  m_trayIcon.cbSize = sizeof m_trayIcon;
  m_trayIcon.hWnd = m_hWnd;
  m_trayIcon.uID = 0;
  m_trayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_trayIcon.uCallbackMessage = WM_LAUNCHER_TRAYICON;
  m_trayIcon.hIcon = m_icon;
  lstrcpynW(m_trayIcon.szTip, Text(57416).c_str(), 128);
  m_trayShown = Shell_NotifyIconW(NIM_ADD, &m_trayIcon);
}

void CLauncherDlg::DeleteTrayIcon() {
  if (m_trayShown) Shell_NotifyIconW(NIM_DELETE, &m_trayIcon);
  m_trayShown = FALSE;
}

void CLauncherDlg::Toggle() {
  if (m_visible) {
    m_visible = FALSE;
    ShowWindow(SW_HIDE);
    AddTrayIcon();
    return;
  }
  DeleteTrayIcon();
  m_visible = TRUE;
  SetForegroundWindow();
  ShowWindow(SW_SHOWNORMAL);
  CRect window;
  GetWindowRect(&window);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  if (window.left < work.left || window.top < work.top || window.right > work.right || window.bottom > work.bottom)
    CenterWindow();
}

LRESULT CLauncherDlg::OnWindowPosChanging(WPARAM, LPARAM lp) {
  auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
  if (!m_visible && pos) pos->flags &= ~SWP_SHOWWINDOW;
  return Default();
}

void CLauncherDlg::OnClose() {
  if (m_flags.hideOnClose && m_visible) Toggle();
  else ExitProgram(FALSE);
}

LRESULT CLauncherDlg::OnEndSession(WPARAM wp, LPARAM) {
  // A session that goes on (another program refused to end it) keeps the
  // launcher running.
  if (wp) ExitProgram(FALSE);
  return 0;
}

void CLauncherDlg::OnSysCommand(UINT id, LPARAM lp) {
  if (id == kAboutCommand) ShowAbout();
  else DefWindowProc(WM_SYSCOMMAND, id, lp);
}

LRESULT CLauncherDlg::OnTaskbarCreated(WPARAM, LPARAM) {
  if (!m_visible) AddTrayIcon();
  return 0;
}

LRESULT CLauncherDlg::OnTrayIcon(WPARAM, LPARAM lp) {
  if (lp == WM_LBUTTONDBLCLK) {
    Toggle();
    SetForegroundWindow();
  } else if (lp == WM_RBUTTONDOWN) {
    SetForegroundWindow();
    POINT at{};
    GetCursorPos(&at);
    if (HMENU popup = m_menu ? GetSubMenu(m_menu, 0) : nullptr)
      TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
  }
  return 0;
}

LRESULT CLauncherDlg::OnShowHide(WPARAM, LPARAM) {
  Toggle();
  return 0;
}

LRESULT CLauncherDlg::OnForeground(WPARAM, LPARAM) {
  if (!m_visible) Toggle();
  HWND popup = ::GetLastActivePopup(m_hWnd);
  ::SetForegroundWindow(popup ? popup : m_hWnd);
  return 0;
}

LRESULT CLauncherDlg::OnCloseRequest(WPARAM, LPARAM) {
  ExitProgram(TRUE);
  return 0;
}

void CLauncherDlg::OnOpenItem() { Toggle(); }
void CLauncherDlg::OnSettingsItem() { SendMessage(WM_LAUNCHER_SETTINGS, 1, 0); }
void CLauncherDlg::OnAboutItem() { ShowAbout(); }
void CLauncherDlg::OnExitItem() { ExitProgram(TRUE); }
void CLauncherDlg::OnEndCommand() { ExitProgram(FALSE); }

void CLauncherDlg::ExitProgram(BOOL closeChildren) {
  if (closeChildren) {
    if (m_settings.m_hWnd) m_settings.SendMessage(WM_LAUNCHER_CLOSE_CHILD);
    if (m_about && m_about->m_hWnd) m_about->SendMessage(WM_LAUNCHER_CLOSE_CHILD);
  }
  if (!m_visible) DeleteTrayIcon();
  CRect window;
  GetWindowRect(&window);
  SaveWindowSettings(window, m_flags.Sum(), ToolMaskToSave(m_tools));
  if (m_handleStore) *m_handleStore = nullptr;
  EndDialog(0);
}

LRESULT CLauncherDlg::OnSettings(WPARAM wp, LPARAM) {
  if (m_settings.m_hWnd) {
    m_settings.SetForegroundWindow();
    return 0;
  }
  m_busy = TRUE;
  m_children |= 1;
  m_settings.m_centre = wp != 0;
  if (m_settings.DoModal() == IDOK) {
    UpdateTabFlags();
    if (!m_tabHasTools[m_currentTab]) m_currentTab = m_tabHasTools[0] ? 0 : (m_tabHasTools[1] ? 1 : m_currentTab);
    if (!m_flags.hideOnClose && !m_visible) Toggle();
    Relayout();
  }
  m_children &= ~1;
  if (!m_children) m_busy = FALSE;
  return 0;
}

void CLauncherDlg::ShowAbout() {
  if (!m_about) {
    m_about = new CUnfAboutDlg(this, m_module, m_copyrightYear);
    if (!m_about->Create(kAboutTemplate, nullptr)) {
      delete m_about;
      m_about = nullptr;
      return;
    }
    m_busy = TRUE;
    m_children |= 8;
  }
  m_about->ShowWindow(SW_SHOW);
  m_about->SetForegroundWindow();
}

LRESULT CLauncherDlg::OnAboutClosed(WPARAM, LPARAM) {
  m_children &= ~8;
  m_about = nullptr;
  if (!m_children) m_busy = FALSE;
  return 0;
}

// ---- Mouse and keyboard

void CLauncherDlg::ClearIndication() {
  if (m_focusArea == 0) {
    RECT header = m_headers[m_currentTab];
    InvalidateRect(&header, TRUE);
  } else if (m_focusArea == 1) {
    for (auto& b : m_buttons)
      if (b.m_selected || b.m_keyboard) {
        b.m_selected = b.m_keyboard = FALSE;
        b.Invalidate();
      }
    m_currentTool = 0;
  } else if (m_focusArea == 2) {
    RECT link{m_link.left, m_link.top, m_link.right + 1, m_link.bottom + 1};
    InvalidateRect(&link, TRUE);
  }
}

void CLauncherDlg::OnLButtonDown(UINT, CPoint point) {
  m_dragging = TRUE;
  m_press = point;
  SetCapture();
  const bool onLink = PtInRect(&m_link, point) != FALSE;
  if (onLink) SetCursor(m_hand);
  ClearIndication();
  m_focusArea = onLink ? 2 : -1;
  if (onLink) {
    RECT link{m_link.left, m_link.top, m_link.right + 1, m_link.bottom + 1};
    InvalidateRect(&link, TRUE);
  }
}

void CLauncherDlg::OnMouseMove(UINT, CPoint point) {
  if (m_dragging && (point.x != m_press.x || point.y != m_press.y)) {
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(&CWnd::wndTop, window.left + point.x - m_press.x, window.top + point.y - m_press.y, 0, 0,
                 SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  m_linkHover = PtInRect(&m_link, point) != FALSE;
  if (m_linkHover) SetCursor(m_hand);
}

void CLauncherDlg::OnLButtonUp(UINT, CPoint point) {
  m_dragging = FALSE;
  ReleaseCapture();
  if (m_linkHover && PtInRect(&m_link, point)) {
    SendMessage(WM_LAUNCHER_SETTINGS, 0, 0);
    return;
  }
  for (int t = 0; t < 2; ++t)
    if (t != m_currentTab && m_headers[t].left != -1 && PtInRect(&m_headers[t], point)) {
      m_currentTab = t;
      m_currentTool = 0;
      Relayout();
    }
}

BOOL CLauncherDlg::PreTranslateMessage(MSG* msg) {
  // The framework hands this filter the messages of the thread's other
  // windows too (an open chooser or dialog): their keys stay theirs.
  const bool own = msg->hwnd && ::GetAncestor(msg->hwnd, GA_ROOT) == m_hWnd;
  if (msg->message == WM_KEYDOWN && own) {
    switch (msg->wParam) {
      case VK_RETURN:
      case VK_ESCAPE:
        TranslateMessage(msg);
        DispatchMessageW(msg);
        return TRUE;
      case VK_TAB:
        if (m_busy) break;
        PostMessage(WM_LAUNCHER_TABKEY, GetKeyState(VK_CONTROL) < 0 ? 1 : GetKeyState(VK_SHIFT) < 0 ? 2 : 0,
                    GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_SHIFT) < 0 ? 1 : 0);
        return TRUE;
      case VK_SPACE:
        PostMessage(WM_LAUNCHER_PRESS);
        return TRUE;
      case VK_LEFT:
      case VK_UP:
        PostMessage(WM_LAUNCHER_PREV);
        return TRUE;
      case VK_RIGHT:
      case VK_DOWN:
        PostMessage(WM_LAUNCHER_NEXT);
        return TRUE;
      default:
        break;
    }
  }
  if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F4 && own) {
    OnClose();
    return TRUE;
  }
  if (m_taskbarCreated && msg->message == m_taskbarCreated && msg->hwnd == m_hWnd) {
    OnTaskbarCreated(0, 0);
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

void CLauncherDlg::SelectTool(int command) {
  const int row = ToolRowOf(m_tools, command);
  if (row < 0) return;
  CPictureButton& b = m_buttons[row];
  b.m_selected = TRUE;
  b.m_keyboard = TRUE;
  b.SetFocus();
  b.Invalidate();
  m_currentTool = command;
  m_focusArea = 1;
}

void CLauncherDlg::ChangeFocusArea(int from, int to, BOOL skipHeader) {
  m_focusArea = to;
  if ((from == 0 || to == 0) && !skipHeader) {
    RECT header = m_headers[m_currentTab];
    InvalidateRect(&header, TRUE);
  }
  if (from == 1) {
    for (auto& b : m_buttons)
      if (b.m_selected) {
        b.m_selected = b.m_keyboard = FALSE;
        b.Invalidate();
      }
    m_currentTool = 0;
  }
  if (to == 1) {
    POINT cursor{};
    GetCursorPos(&cursor);
    int chosen = 0;
    for (int i = 0; i < kToolCount; ++i) {
      if (m_tools[i].state != 1 || m_tools[i].tab != m_currentTab) continue;
      CRect r;
      m_buttons[i].GetWindowRect(&r);
      if (!chosen || r.PtInRect(cursor)) chosen = m_tools[i].command;
      if (r.PtInRect(cursor)) break;
    }
    if (chosen) SelectTool(chosen);
  }
  if (from == 2 || to == 2) {
    RECT link{m_link.left, m_link.top, m_link.right + 1, m_link.bottom + 1};
    InvalidateRect(&link, TRUE);
  }
}

LRESULT CLauncherDlg::OnTabKey(WPARAM wp, LPARAM lp) {
  m_currentTool = 0;
  const int from = m_focusArea;
  if (!m_tabHasTools[0] && !m_tabHasTools[1]) {
    ChangeFocusArea(from, 2, FALSE);
    return 0;
  }
  if (wp == 1) {
    ClearIndication();
    m_focusArea = 0;
    (void)lp;
    if (m_tabHasTools[1 - m_currentTab]) m_currentTab = 1 - m_currentTab;
    Relayout();
    return 0;
  }
  int to = 0;
  if (wp == 0) to = from == 0 ? 1 : from == 1 ? 2 : 0;
  else to = from == -1 ? 0 : from == 0 ? 2 : from == 1 ? 0 : 1;
  ChangeFocusArea(from, to, FALSE);
  return 0;
}

LRESULT CLauncherDlg::OnPrev(WPARAM, LPARAM) { return OnNext(1, 0); }

LRESULT CLauncherDlg::OnNext(WPARAM backwards, LPARAM) {
  if (m_busy || (!m_tabHasTools[0] && !m_tabHasTools[1])) return 0;
  if (m_focusArea == 0) {
    PostMessage(WM_LAUNCHER_TABKEY, 1, backwards ? 0 : 1);
    return 0;
  }
  std::vector<int> shown;
  for (const auto& t : m_tools)
    if (t.state == 1 && t.tab == m_currentTab) shown.push_back(t.command);
  if (shown.empty()) return 0;
  const int current = m_currentTool;
  ClearIndication();
  m_focusArea = -1;
  auto at = std::find(shown.begin(), shown.end(), current);
  int next = shown.front();
  if (at != shown.end()) {
    const size_t i = static_cast<size_t>(at - shown.begin());
    next = backwards ? shown[(i + shown.size() - 1) % shown.size()] : shown[(i + 1) % shown.size()];
  }
  SelectTool(next);
  return 0;
}

LRESULT CLauncherDlg::OnPress(WPARAM, LPARAM) {
  if (m_busy) return 0;
  if (m_focusArea == 2) {
    PostMessage(WM_LAUNCHER_SETTINGS, 0, 0);
    return 0;
  }
  const int tool = m_currentTool;
  if (!tool) return 0;
  // Space on a disabled button starts no more than a click on it could.
  const int row = ToolRowOf(m_tools, tool);
  if (row >= 0 && m_buttons[row].IsWindowEnabled()) RunTool(tool);
  if (row >= 0) {
    m_buttons[row].m_keyboard = FALSE;
    m_buttons[row].Invalidate();
  }
  m_currentTool = 0;
  return 0;
}

LRESULT CLauncherDlg::OnHover(WPARAM wp, LPARAM) {
  ChangeFocusArea(static_cast<int>(wp), 1, FALSE);
  return 0;
}

LRESULT CLauncherDlg::OnLeave(WPARAM, LPARAM) {
  ClearIndication();
  m_focusArea = -1;
  return 0;
}

void CLauncherDlg::OnToolCommand(UINT id) { RunTool(static_cast<int>(id)); }

// ---- The tool button

BEGIN_MESSAGE_MAP(CPictureButton, CBitmapButton)
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSELEAVE()
  ON_MESSAGE(WM_DROPFILES, OnDropFiles)
END_MESSAGE_MAP()

CPictureButton::~CPictureButton() {
  if (m_images) ImageList_Destroy(m_images);
  if (m_image) DeleteObject(m_image);
}

void CPictureButton::LoadPicture(HMODULE module, UINT bitmap) {
  m_image = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(bitmap), IMAGE_BITMAP, 0, 0, 0));
  BITMAP info{};
  if (!m_image || !GetObjectW(m_image, sizeof info, &info)) return;
  m_images = ImageList_Create(info.bmWidth, info.bmHeight, ILC_COLOR24 | ILC_MASK, 1, 1);
  if (m_images && ImageList_AddMasked(m_images, m_image, CornerColour(m_image)) != 0) {
    ImageList_Destroy(m_images);
    m_images = nullptr;
  }
}

void CPictureButton::DrawItem(LPDRAWITEMSTRUCT item) {
  const HWND decides = m_enabledBy ? m_enabledBy : m_hWnd;
  if (!m_keyboard && m_image && m_images && ::IsWindowEnabled(decides)) {
    // The button's own background is the window's white; whatever a
    // highlighted picture left there goes before the masked image.
    FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ImageList_Draw(m_images, 0, item->hDC, 0, 0, ILD_TRANSPARENT);
    return;
  }
  CBitmap* picture = &m_bitmap;
  if (item->itemState & ODS_DISABLED) picture = &m_bitmapDisabled;
  else if (item->itemState & ODS_SELECTED) picture = &m_bitmapSel;
  else if (m_keyboard || m_selected) picture = &m_bitmapFocus;
  if (!picture->m_hObject) picture = &m_bitmap;
  HDC memory = CreateCompatibleDC(item->hDC);
  HGDIOBJ old = SelectObject(memory, picture->m_hObject);
  BitBlt(item->hDC, 0, 0, item->rcItem.right - item->rcItem.left, item->rcItem.bottom - item->rcItem.top, memory, 0,
         0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

void CPictureButton::OnMouseMove(UINT, CPoint point) {
  if (m_owner && m_owner->m_focusArea != 1) m_owner->PostMessage(WM_LAUNCHER_HOVER, m_owner->m_focusArea, 1);
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
  // A move reported at the point the pointer already was (the keys chose
  // another tool meanwhile) only highlights the button under it.
  if (m_owner && point == m_owner->m_pointer) {
    m_keyboard = TRUE;
    TrackMouseEvent(&track);
    Invalidate();
    Default();
    return;
  }
  if (m_owner) m_owner->m_pointer = point;
  TrackMouseEvent(&track);
  if (m_owner && !(m_keyboard && m_owner->m_currentTool == m_command)) {
    for (auto& b : m_owner->m_buttons)
      if (b.m_selected && &b != this) {
        b.m_selected = b.m_keyboard = FALSE;
        b.Invalidate();
      }
    m_selected = m_keyboard = TRUE;
    m_owner->m_currentTool = m_command;
    SetFocus();
    Invalidate();
  }
  Default();
}

void CPictureButton::SetProgram(const std::u16string& program) {
  m_program = program;
  if (m_hWnd) DragAcceptFiles(m_hWnd, m_program.empty() ? FALSE : TRUE);
}

std::u16string CPictureButton::DropCommandLine(const std::u16string& program,
                                               const std::vector<std::u16string>& files) {
  std::u16string line = u"\"" + program + u"\" ";
  for (const auto& file : files) line += u" \"" + file.substr(0, 260) + u"\"";
  return line;
}

LRESULT CPictureButton::OnDropFiles(WPARAM wp, LPARAM) {
  HDROP drop = reinterpret_cast<HDROP>(wp);
  std::vector<std::u16string> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char16_t name[261] = {};
    DragQueryFileW(drop, i, name, 261);
    files.emplace_back(name);
  }
  DragFinish(drop);
  std::u16string line = DropCommandLine(m_program, files);
  STARTUPINFOW startup{};
  GetStartupInfoW(&startup);  // the tool starts as the launcher itself was started
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                     &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    const std::u16string text = m_owner ? m_owner->Text(57371) : std::u16string();
    const std::u16string title = m_owner ? m_owner->Text(57416) : std::u16string();
    ::MessageBoxW(m_hWnd, text.c_str(), title.c_str(), MB_OK);
  }
  return 0;
}

void CPictureButton::OnMouseLeave() {
  if (m_owner) {
    m_owner->PostMessage(WM_LAUNCHER_LEAVE);
    if (m_owner->m_currentTool == m_command) m_owner->m_currentTool = 0;
  }
  m_selected = m_keyboard = FALSE;
  Invalidate();
  Default();
}

}  // namespace qvlaunch
