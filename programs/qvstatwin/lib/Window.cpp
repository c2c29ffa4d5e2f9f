// The status window's life: made by the host on its thread, shown and
// hidden by request and by the pop-up rules, laid out by its toner-alert
// state, and released with its window.
#include <cstdio>
#include <cstring>

#include "Internal.h"
#include "PhoneList.h"
#include "qvplat/text.h"
#include "win/commctrl.h"
#include "win/monitors.h"
#include "win/shellapi.h"

namespace qvstatwin {

namespace {

HINSTANCE g_module = nullptr;

constexpr UINT kIconIds[14] = {20002, 20003, 20004, 0, 20005, 20006, 20007, 20008, 20009, 20010, 20011, 0, 0, 0};
constexpr int kIconSizes[14] = {32, 32, 32, 0, 48, 48, 48, 16, 16, 16, 16, 0, 0, 0};

void LoadIcons(Context* c) {
  for (int i = 0; i < 14; ++i) {
    if (c->icons[i]) DestroyIcon(c->icons[i]), c->icons[i] = nullptr;
    if (kIconIds[i])
      c->icons[i] = static_cast<HICON>(
          LoadImageW(Module(), MAKEINTRESOURCEW(kIconIds[i]), IMAGE_ICON, kIconSizes[i], kIconSizes[i], 0));
  }
}

void SetWindowIcons(HWND w) {
  HICON small = static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(IDI_WINDOW), IMAGE_ICON, 16, 16, LR_SHARED));
  HICON large = static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(IDI_WINDOW), IMAGE_ICON, 32, 32, LR_SHARED));
  SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
}

bool RegisterOne(const std::u16string& name, WNDPROC proc, HCURSOR cursor, HBRUSH background, HICON icon) {
  UnregisterClassW(name.c_str(), Module());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = 8;
  wc.hInstance = Module();
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszClassName = name.c_str();
  if (RegisterClassExW(&wc)) return true;
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  return GetClassInfoExW(Module(), name.c_str(), &existing) != FALSE;
}

bool RegisterClasses(Context* c) {
  // Each driver's printers have classes of their own.
  std::u16string driver = qvplat::FromAnsi(c->driver).substr(0, 256);
  c->mainClass = u"PSWWndClass " + driver;
  c->pictureClass = u"StsBmpWnd" + driver;
  c->logoClass = u"LogoBmpWnd" + driver;
  c->linkClass = u"LinkBtnWnd" + driver;
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  HICON icon = static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(IDI_WINDOW), IMAGE_ICON, 32, 32, LR_SHARED));
  HBRUSH face = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1));
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  return RegisterOne(c->mainClass, MainWndProc, arrow, face, icon) &&
         RegisterOne(c->pictureClass, StsBmpWndProc, arrow, face, nullptr) &&
         RegisterOne(c->logoClass, LogoBmpWndProc, arrow, white, nullptr) &&
         RegisterOne(c->linkClass, LinkBtnWndProc, hand ? hand : arrow, white, nullptr);
}

void Release(Context* c) {
  c->sounds.Stop();
  if (c->launcher.joinable()) c->launcher.join();
  if (c->refreshPending && c->pollingMutex) ReleaseMutex(c->pollingMutex);
  if (c->pollingMutex) CloseHandle(c->pollingMutex);
  for (HICON& i : c->icons)
    if (i) DestroyIcon(i), i = nullptr;
  DeletePalette(c);
  for (HFONT f : {c->bold, c->alertBold, c->linkFont})
    if (f) DeleteObject(f);
  UnregisterAll(c);
  if (c->manager && c->closeManager) c->closeManager(c->manager);
  if (c->managerModule) FreeLibrary(c->managerModule);
  if (c->com) {
    CoFreeUnusedLibraries();
    CoUninitialize();
  }
  delete c;
}

template <class T>
bool BindOne(HMODULE m, const char* name, T* out) {
  *out = reinterpret_cast<T>(GetProcAddress(m, name));
  return *out != nullptr;
}

DWORD BindManager(Context* c) {
  // The system's copy only: one beside the host or in the current folder
  // is never loaded in its place.
  c->managerModule = LoadLibraryExW(u"QVSRM.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!c->managerModule) return 1;
  HMODULE m = c->managerModule;
  if (!BindOne(m, "OpenManagerExW", &c->open)) return 2;
  if (!BindOne(m, "CloseManager", &c->closeManager)) return 3;
  if (!BindOne(m, "GetPrinterStatusW", &c->get)) return 4;
  if (!BindOne(m, "SetPrinterStatusDirectW", &c->direct)) return 5;
  if (!BindOne(m, "SetReqPrinterStatusMsgW", &c->request)) return 6;
  if (!BindOne(m, "ResSetPrinterStatus", &c->response)) return 7;
  if (!BindOne(m, "UpdatePrinterStatusW", &c->update)) return 8;
  if (!BindOne(m, "SetNotificationMsgW", &c->notifyOne)) return 9;
  if (!BindOne(m, "SetNotificationMsgExW", &c->notifyGroup)) return 10;
  if (!BindOne(m, "KillNotificationMsg", &c->kill)) return 11;
  BindOne(m, "RegSetValueHKLM", &c->regSetHklm);
  return 0;
}

DWORD OpenAndRead(Context* c) {
  if (c->open(c->printer.c_str(), nullptr, 3, &c->manager) != QVSRM_OK || !c->manager) {
    c->manager = 0;
    return 16;
  }
  RegisterGroup(c);
  ReadVariable(c, kPrinterName);
  ReadVariable(c, kCurrentStatus);
  SelectRow(c);
  ReadVariable(c, kPort);
  CheckAvailability(c);
  EnsureRead(c, kSendingJobInfo);
  EnsureRead(c, kPrintingJobInfo);
  UpdateJobCounts(c, kPrinterQueue);
  UpdateJobCounts(c, kSpoolerQueue);
  for (int v : {kCompulsivePolling, kLMStatus, kErrSupplies, kTonerRemain}) ReadVariable(c, v);
  ClassifyTonerLevels(c);
  for (int v : {kErrPeriodicChange, kPrinterBinConfig, kPrinterOptConfig}) ReadVariable(c, v);
  UpdateConfiguration(c);
  for (int v : {kUserAuthority, kServiceTag, kDisplayLang, kErrHWError, kErrHWErrorDetail, kErrCoverOpen, kDualLM,
                kSpoolerStatus, kErrSupplies2, kDrumRemain})
    ReadVariable(c, v);
  ClassifyDrumLevels(c);
  ReadVariable(c, kErrConsumables);
  ReadVariable(c, kErrJamZone);
  // The other users' counts wait for the first queue notification.
  c->jobs.otherPrinter = Count{};
  c->jobs.otherSpooler = Count{};
  SelectRow(c);
  RunPopUpRules(c);
  return 0;
}

void MakeChildren(Context* c) {
  // The tab frame's template holds a tab control.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  HWND frame = MakeDialog(c, IDD_TAB_FRAME, c->main, BaseDlgProc);
  if (!frame) return;
  ShowWindow(frame, SW_HIDE);
  struct Page {
    UINT id;
    DLGPROC proc;
  } pages[] = {{IDD_STATUS_PAGE, StsDlgProc01},    {IDD_GUIDE_PANEL, StsDlgProc02}, {IDD_ORDER_PANEL, StsDlgProc03},
               {IDD_RECOVERY_PANEL, StsDlgProc04}, {IDD_CONSUMABLES_PAGE, CsmDlgProc01}};
  HWND before = nullptr;
  for (const Page& p : pages) {
    if (before) ShowWindow(before, SW_HIDE);
    before = MakeDialog(c, p.id, frame, p.proc);
  }
  if (c->consumables) ShowWindow(c->consumables, SW_HIDE);
  MakeDialog(c, IDD_BUTTON_BAR, frame, BtnDlgProc);
  // The pages lie over the tab control's display area.
  if (c->tab) SetWindowPos(c->tab, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  c->logo = CreateWindowExW(0, c->logoClass.c_str(), u"LogoBmp", WS_CHILD | WS_DISABLED, 0, 0, 0, 0, c->main, nullptr,
                            Module(), c);
  c->picture = CreateWindowExW(0, c->pictureClass.c_str(), u"StsBmp", WS_CHILD | WS_DISABLED, 0, 0, 225, 160,
                               c->main, nullptr, Module(), c);
  // Made last, it lies under the tab frame whose pages it shows over: it goes
  // on top, so that the pages' painting does not cover it.
  if (c->picture) SetWindowPos(c->picture, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The texts of the first reading, now that the pages exist.
  UpdateStatusTexts(c);
  UpdateTonerRows(c);
  UpdateDrumRows(c);
  UpdateWasteBox(c);
  UpdatePaperSources(c);
}

// The newest phone list of the supplies program's folder, in both phone boxes.
bool FillPhoneLists(Context* c) {
  if (c->phoneFolder.empty()) return false;
  std::u16string folder = c->phoneFolder;
  if (folder.back() != u'\\') folder += u'\\';
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((folder + u"quorvel_printers_supplies_phonelist*.xml").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  std::u16string newest;
  FILETIME newestTime{};
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // Only a strictly newer file replaces the one chosen.
    if (newest.empty() || CompareFileTime(&found.ftLastWriteTime, &newestTime) > 0) {
      newest = found.cFileName;
      newestTime = found.ftLastWriteTime;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  if (newest.empty()) return false;
  char locale[8];
  std::snprintf(locale, sizeof locale, "%04X", static_cast<unsigned>(GetUserDefaultLCID() & 0xFFFF));
  std::vector<char16_t> model(261, 0);
  DWORD size = 520;
  std::u16string key = std::u16string(u"SOFTWARE\\Quorvel\\Status Monitor\\Printers\\") + qvplat::FromAnsi(c->driver);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"PrinterModel", RRF_RT_REG_SZ, nullptr, model.data(), &size) !=
      ERROR_SUCCESS)
    return false;
  model.back() = 0;
  std::vector<PhoneRecord> records;
  if (!ReadPhoneList(c->com, folder + newest, qvplat::FromAnsi(locale), model.data(), &records)) return false;
  int selected = -1;
  for (size_t i = 0; i < records.size(); ++i) {
    std::u16string number = records[i].number;
    if (qvplat::EqualNoCase(number, u"Please contact your local distributor")) number = LoadText(c, 4500);
    UINT country = CountryText(records[i].id);
    std::u16string line = number + u" - " + (country ? LoadText(c, country) : records[i].id);
    for (HWND d : {c->orderPanel, c->tonerAlert})
      if (d) SendDlgItemMessageW(d, IDC_PHONES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    if (records[i].selected) selected = static_cast<int>(i);
  }
  for (HWND d : {c->orderPanel, c->tonerAlert})
    if (d) SendDlgItemMessageW(d, IDC_PHONES, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  return true;
}

RECT PrimaryWorkArea() {
  RECT r{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0))
    r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return r;
}

}  // namespace

void SetModule(HINSTANCE module) { g_module = module; }
HINSTANCE Module() { return g_module; }

std::u16string LoadText(const Context* c, UINT id) {
  HRSRC found = FindResourceExW(Module(), RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), c->language);
  if (!found) return {};
  HGLOBAL data = LoadResource(Module(), found);
  DWORD size = SizeofResource(Module(), found);
  const BYTE* p = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
  if (!p) return {};
  size_t at = 0;
  for (UINT entry = 0; entry < 16; ++entry) {
    if (at + 2 > size) return {};
    uint16_t length = ReadLe16(p + at);
    at += 2;
    if (at + 2u * length > size) return {};
    if (entry == id % 16) {
      std::u16string text(length, 0);
      std::memcpy(text.data(), p + at, 2u * length);
      return text;
    }
    at += 2u * length;
  }
  return {};
}

const DLGTEMPLATE* LoadTemplate(const Context* c, UINT id) {
  HRSRC found = FindResourceExW(Module(), RT_DIALOG, MAKEINTRESOURCEW(id), c->language);
  if (!found) return nullptr;
  HGLOBAL data = LoadResource(Module(), found);
  return data ? static_cast<const DLGTEMPLATE*>(LockResource(data)) : nullptr;
}

HWND MakeDialog(Context* c, UINT id, HWND parent, DLGPROC proc) {
  const DLGTEMPLATE* t = LoadTemplate(c, id);
  if (!t) return nullptr;
  return CreateDialogIndirectParamW(Module(), t, parent, proc, reinterpret_cast<LPARAM>(c));
}

Context* ContextOf(HWND main) {
  if (!main || !IsWindow(main)) return nullptr;
  return reinterpret_cast<Context*>(GetWindowLongPtrW(main, GWLP_USERDATA));
}

RECT WorkAreaOf(HWND near) {
  HMONITOR m = near ? MonitorFromWindow(near, MONITOR_DEFAULTTONEAREST) : nullptr;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (m && GetMonitorInfoW(m, &mi)) return mi.rcWork;
  return PrimaryWorkArea();
}

void KeepOnScreen(HWND w, RECT* r) {
  // The caption strip decides whether a window is on a monitor; a window
  // whose strip lies on none comes back into the nearest one's work area.
  LONG style = GetWindowLongW(w, GWL_STYLE);
  int frameX = (style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : (style & WS_DLGFRAME) ? GetSystemMetrics(SM_CXDLGFRAME) : 1;
  RECT strip = {r->left + frameX, r->top, r->right - frameX, r->top + GetSystemMetrics(SM_CYCAPTION) + frameX};
  HMONITOR on = MonitorFromRect(&strip, MONITOR_DEFAULTTONULL);
  HMONITOR near = on ? on : MonitorFromRect(&strip, MONITOR_DEFAULTTONEAREST);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  RECT work = near && GetMonitorInfoW(near, &mi) ? mi.rcWork : PrimaryWorkArea();
  if (on && style & WS_THICKFRAME) {
    if (r->right - r->left > work.right - work.left) r->right = r->left + (work.right - work.left);
    if (r->bottom - r->top > work.bottom - work.top) r->bottom = r->top + (work.bottom - work.top);
  }
  if (on) {
    RECT inter;
    if (IntersectRect(&inter, &strip, &work)) return;
  }
  int dx = 0, dy = 0;
  if (r->right > work.right) dx = work.right - r->right;
  if (r->left + dx < work.left) dx = work.left - r->left;
  if (r->bottom > work.bottom) dy = work.bottom - r->bottom;
  if (r->top + dy < work.top) dy = work.top - r->top;
  OffsetRect(r, dx, dy);
}

void BringForward(HWND w) {
  HWND foreground = GetForegroundWindow();
  DWORD mine = GetCurrentThreadId();
  DWORD theirs = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  bool attached = theirs && theirs != mine && AttachThreadInput(mine, theirs, TRUE);
  SetForegroundWindow(w);
  if (attached) AttachThreadInput(mine, theirs, FALSE);
}

int LayOut(Context* c) {
  if (!c->main || !c->tabFrame || !c->tab || !c->statusPage || !c->consumables || !c->buttonBar || !c->logo) return 0;
  if (c->layingOut) return 1;
  c->layingOut = true;
  HWND panel = c->alertState == 2 ? c->orderPanel
               : (c->alertState == 3 || c->alertState == 4 || c->alertState == 6) ? c->recoveryPanel
                                                                                   : c->guidePanel;
  RECT r;
  GetClientRect(c->statusPage, &r);
  int W = r.right, Hs = r.bottom;
  GetClientRect(panel, &r);
  int Hp = r.bottom;
  GetClientRect(c->buttonBar, &r);
  int Hb = r.bottom;
  RECT area = {0, 0, W, Hs + Hp + Hb};
  SendMessageW(c->tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
  int Wt = area.right - area.left, Ht = area.bottom - area.top;
  MoveWindow(c->tab, 0, 0, Wt, Ht, FALSE);
  RECT inner = {0, 0, Wt, Ht};
  SendMessageW(c->tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&inner));
  int L = inner.left, T = inner.top;
  MoveWindow(c->statusPage, L, T, W, Hs, FALSE);
  MoveWindow(panel, L, T + Hs, W, Hp, FALSE);
  MoveWindow(c->buttonBar, L, T + Hs + Hp, W, Hb, FALSE);
  MoveWindow(c->consumables, L, T, W, Hs + Hp, FALSE);
  MoveWindow(c->tabFrame, 0, 57, Wt, Ht, FALSE);
  MoveWindow(c->logo, 0, 0, Wt, 57, FALSE);
  c->logoWidth = Wt;
  c->logoHeight = 57;
  if (HWND caption = GetDlgItem(c->statusPage, IDC_TONER_CAPTION)) {
    GetClientRect(caption, &r);
    POINT p = {(r.right - 225) / 2, 0};
    MapWindowPoints(caption, c->main, &p, 1);
    MoveWindow(c->picture, p.x, p.y, 225, 160, FALSE);
  }
  c->width = Wt + 2 * GetSystemMetrics(SM_CXEDGE) + 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
  c->height = GetSystemMetrics(SM_CYCAPTION) + Ht + 2 * GetSystemMetrics(SM_CYEDGE) +
              2 * GetSystemMetrics(SM_CYFIXEDFRAME) + 57;
  if (c->left == -1 && c->top == -1) {
    RECT work = PrimaryWorkArea();
    c->left = work.left + ((work.right - work.left - c->width) >> 1);
    c->top = work.top + ((work.bottom - work.top - c->height) >> 1);
    c->previousLeft = c->left;
    c->previousTop = c->top;
  }
  MoveWindow(c->main, c->left, c->top, c->width, c->height, FALSE);
  SwitchPage(c);
  ShowWindow(c->tabFrame, SW_SHOWNA);
  ShowWindow(c->logo, SW_SHOWNA);
  // Moved and sized without a redraw: what it covered before, its old edges
  // among it, is erased as it is painted again.
  if (IsWindowVisible(c->main))
    RedrawWindow(c->main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  c->layingOut = false;
  return 1;
}

void SwitchPage(Context* c) {
  if (!c->tab || !c->statusPage || !c->consumables) return;
  auto show = [](HWND w, bool on) {
    if (w) ShowWindow(w, on ? SW_SHOWNA : SW_HIDE);
  };
  auto item = [&](int id, bool on) { show(GetDlgItem(c->statusPage, id), on); };
  HWND view = GetDlgItem(c->buttonBar, IDC_VIEW_QUEUE);
  if (TabCtrl_GetCurSel(c->tab) == 1) {
    for (HWND w : {c->statusPage, c->guidePanel, c->orderPanel, c->recoveryPanel, c->picture}) show(w, false);
    show(c->consumables, true);
    show(c->buttonBar, true);
    show(view, false);
    EnableWindow(view, FALSE);
  } else {
    show(c->consumables, false);
    show(c->statusPage, true);
    show(c->buttonBar, true);
    EnableWindow(view, TRUE);
    show(view, true);
    HWND group = GetDlgItem(c->statusPage, -1) ? nullptr : nullptr;
    (void)group;
    auto tonerArea = [&](bool on) {
      for (int id : {IDC_TONER_CAPTION, IDC_GAUGE_BLACK, IDC_COLOUR_BLACK, IDC_LEVEL_ICON, IDC_LEVEL_TEXT}) item(id, on);
      for (HWND child = GetWindow(c->statusPage, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgCtrlID(child) == 0xFFFF || GetDlgCtrlID(child) == -1) show(child, on);
    };
    if (c->alertState == 2) {
      for (HWND w : {c->picture, c->guidePanel, c->recoveryPanel}) show(w, false);
      tonerArea(true);
      show(c->orderPanel, true);
      show(c->orderLink, true);
    } else if (c->alertState == 3 || c->alertState == 4 || c->alertState == 6) {
      for (HWND w : {c->guidePanel, c->orderLink, c->orderPanel}) show(w, false);
      show(c->recoveryPanel, true);
      tonerArea(false);
      show(c->picture, true);
    } else {
      for (HWND w : {c->picture, c->orderLink, c->orderPanel, c->recoveryPanel}) show(w, false);
      tonerArea(true);
      show(c->guidePanel, true);
    }
  }
  HWND order = GetDlgItem(c->consumables, IDC_ORDER);
  bool canOrder = c->availability != 2;
  show(order, canOrder);
  EnableWindow(order, canOrder && c->reorderFound);
  if (c->main && IsWindowVisible(c->main))
    RedrawWindow(c->main, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void RememberFocus(Context* c) {
  if (!c->main || !c->tabFrame || !c->orderPanel || !c->recoveryPanel || !c->consumables || !c->buttonBar) return;
  if (IsIconic(c->main) || !IsWindowVisible(c->main)) {
    c->lastFocus = GetDlgItem(c->buttonBar, IDC_CLOSE);
    PostMessageW(c->buttonBar, DM_SETDEFID, IDC_CLOSE, 0);
    return;
  }
  HWND f = GetFocus();
  if (!f) return;
  HWND candidates[] = {c->tab,
                       GetDlgItem(c->guidePanel, IDC_GUIDE),
                       c->orderLink,
                       GetDlgItem(c->orderPanel, IDC_PHONES),
                       GetDlgItem(c->recoveryPanel, IDC_SHOW_ME_HOW),
                       GetDlgItem(c->consumables, IDC_ORDER),
                       GetDlgItem(c->buttonBar, IDC_VIEW_QUEUE),
                       GetDlgItem(c->buttonBar, IDC_REFRESH),
                       GetDlgItem(c->buttonBar, IDC_CLOSE),
                       GetDlgItem(c->buttonBar, IDC_HELP_BUTTON)};
  for (HWND w : candidates)
    if (w && w == f) c->lastFocus = f;
}

void ShowWarning(Context* c, int mode) {
  if (c->warning) {
    BringForward(c->warning);
    return;
  }
  c->warningMode = mode;
  if (const DLGTEMPLATE* t = LoadTemplate(c, IDD_WARNING))
    DialogBoxIndirectParamW(Module(), t, c->main, UGNotInstWarDlgProc, reinterpret_cast<LPARAM>(c));
}

void RunPopUpRules(Context* c) {
  if (c->displayMode != 0) {
    if (c->main && IsWindowVisible(c->main)) EvaluateTonerAlert(c, 1);
    return;
  }
  uint16_t severity = AdjustedSeverity(c->current, c->Dword(kErrHWError), 1);
  bool good = severity != kSeverityError;
  if (c->jobs.userTotal.Toggled() || c->jobs.total.Toggled() || !good) ReadPopUpSettings(c);
  if (c->availability == 0 || !c->main) return;
  PopUpInputs in;
  in.condition = c->popUp;
  in.conditionEx = c->popUpEx;
  in.suppression = c->suppression;
  in.good = good;
  in.classBit = PopUpClassBit(c->current);
  if (IsWindowVisible(c->main)) {
    in.busy = MonitorBusy(c);
    if (!KeepOpen(in, c->jobs)) CloseStatusWindow(c->main, 0);
    else EvaluateTonerAlert(c, 1);
    return;
  }
  c->minimiseOnPopUp = false;
  EnsureRead(c, kLMStatus);
  EnsureRead(c, kCompulsivePolling);
  in.busy = MonitorBusy(c);
  OpenDecision d = OpenRules(in, c->jobs);
  c->minimiseOnPopUp = d.minimise;
  if (d.show) DisplayStatusWindow(c->main, 0);
  else if (c->jobs.userPrinter.now > 0 && IsWindowVisible(c->main)) EvaluateTonerAlert(c, 1);
}

DWORD InitializeStatusWindowEx(LPCSTR printer, LPCSTR, HWND owner, HWND* window, HWND* windows, HACCEL* accelerators,
                               DWORD* count) {
  if (!owner) return 1;
  if (!windows) {
    if (count) *count = 2;
    return 0;
  }
  if (!printer || !window) return 1;
  auto* c = new (std::nothrow) Context;
  if (!c) return 1;
  c->printer = qvplat::FromAnsi(printer).substr(0, 260);
  {
    char16_t name[33] = {};
    DWORD size = 33;
    if (GetUserNameW(name, &size)) c->user = qvplat::FromAnsi(qvplat::ToAnsi(name).substr(0, 31));
  }
  bool driverKnown = false;
  {
    HANDLE h = nullptr;
    std::u16string name = c->printer;
    if (OpenPrinterW(name.data(), &h, nullptr)) {
      DWORD needed = 0;
      GetPrinterDriverA(h, nullptr, 1, nullptr, 0, &needed);
      std::vector<BYTE> info(needed ? needed : 1);
      if (needed && GetPrinterDriverA(h, nullptr, 1, info.data(), needed, &needed)) {
        const char* driver = reinterpret_cast<const DRIVER_INFO_1A*>(info.data())->pName;
        if (driver) c->driver = std::string(driver).substr(0, 67), driverKnown = true;
      }
      ClosePrinter(h);
    }
  }
  c->language = ChooseLanguage(c->driver, driverKnown);
  // A language whose pages the resources do not hold speaks English.
  if (!LoadTemplate(c, IDD_TAB_FRAME)) c->language = 1033;
  if (driverKnown) {
    FindHelpFile(c);
    FindUsersGuide(c);
    FindTroubleshootingPaths(c);
  }
  LoadIcons(c);
  ReadSoundSettings(c);
  ReadPopUpSettings(c);
  if (!RegisterClasses(c)) {
    Release(c);
    return 1;
  }
  std::u16string title = LoadText(c, IDS_TITLE);
  if (size_t at = title.find(u"%s"); at != std::u16string::npos) title.replace(at, 2, c->printer);
  HWND main = CreateWindowExW(0, c->mainClass.c_str(), title.c_str(), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                              0, 0, nullptr, nullptr, Module(), c);
  *window = main;
  if (!main) {
    Release(c);
    return 1;
  }
  if (DWORD rc = BindManager(c)) return rc;
  c->reorderFound = ReadReorderSettings(c);
  if (DWORD rc = OpenAndRead(c)) return rc;
  MakeChildren(c);
  ReadWindowPlace(c);
  c->previousLeft = c->left;
  c->previousTop = c->top;
  LayOut(c);
  MakeDialog(c, IDD_TONER_ALERT, nullptr, TonerAlertDlgProc);
  if (c->tonerAlert) ShowWindow(c->tonerAlert, SW_HIDE);
  windows[0] = main;
  windows[1] = c->tonerAlert;
  c->accelerators = LoadAcceleratorsW(Module(), MAKEINTRESOURCEW(IDA_STATUS_WINDOW));
  if (accelerators) *accelerators = c->accelerators;
  // The host's current folder stays as it is.
  ShowWindow(main, SW_HIDE);
  HRESULT hr = CoInitialize(nullptr);
  c->com = hr == S_OK || hr == S_FALSE;
  if (!FillPhoneLists(c)) {
    if (c->orderPanel) EnableWindow(GetDlgItem(c->orderPanel, IDC_PHONES), FALSE);
    if (c->tonerAlert) EnableWindow(GetDlgItem(c->tonerAlert, IDC_PHONES), FALSE);
  }
  // What the first reading asks of the rules, now that the window is whole.
  RunPopUpRules(c);
  return 0;
}

DWORD DisplayStatusWindow(HWND w, DWORD mode) {
  Context* c = ContextOf(w);
  if (!w || !c) return 1;
  ReadVariable(c, kUserAuthority);
  if (!(c->Dword(kUserAuthority) & 1)) {
    if (mode != 0) PostMessageW(w, 0x409, 1, 0);
    return 0;
  }
  if (mode == 2) mode = 1;
  c->displayMode = mode;
  if (mode == 1 && IsWindowVisible(w)) {
    if (IsIconic(w)) {
      RECT r = {c->left, c->top, c->left + c->width, c->top + c->height};
      KeepOnScreen(w, &r);
      SetWindowPos(w, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      ShowWindow(w, SW_RESTORE);
    }
    BringForward(w);
    return 0;
  }
  if (mode == 1) {
    if (!(c->Dword(kLMStatus) & 1) && !(c->Dword(kCompulsivePolling) & 1) && (c->Words()[3] & 8))
      PostMessageW(w, WM_COMMAND, IDC_REFRESH, 0);
    CheckAvailability(c);
    if (c->availability == 0) {
      c->displayMode = 0;
      return 0;
    }
    RECT r = {c->left, c->top, c->left + c->width, c->top + c->height};
    KeepOnScreen(w, &r);
    SetWindowPos(w, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(w, SW_RESTORE);
    BringForward(w);
    TabCtrl_SetCurSel(c->tab, 0);
    SwitchPage(c);
  } else if (c->minimiseOnPopUp) {
    ShowWindow(w, SW_SHOWMINNOACTIVE);
  } else {
    RECT work = PrimaryWorkArea();
    c->left = work.right - c->width;
    c->top = work.bottom - c->height;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(w, &wp);
    wp.rcNormalPosition = {c->left, c->top, c->left + c->width, c->top + c->height};
    wp.showCmd = SW_RESTORE;
    SetWindowPlacement(w, &wp);
    SetWindowPos(w, nullptr, c->left, c->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    BringForward(w);
    ShowWindow(w, SW_RESTORE);
    TabCtrl_SetCurSel(c->tab, 0);
    SwitchPage(c);
  }
  SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EvaluateTonerAlert(c, 1);
  return 0;
}

DWORD CloseStatusWindow(HWND w, DWORD force) {
  Context* c = ContextOf(w);
  if (!w || !c) return 1;
  if (c->displayMode == 0) c->suppression = force ? 3 : 0;
  if (!force) {
    ReadVariable(c, kPrinterExtStatus);
    ReadVariable(c, kDualLM);
    if (!(c->Dword(kPrinterExtStatus) & 7) && (c->Dword(kDualLM) & 1)) return 0;
  }
  if (c->buttonBar) {
    SendMessageW(c->buttonBar, DM_SETDEFID, 0, 0);
    SendMessageW(c->buttonBar, DM_SETDEFID, IDC_CLOSE, 0);
  }
  c->lastFocus = nullptr;
  ShowWindow(w, SW_HIDE);
  c->displayMode = 0;
  return 0;
}

DWORD DestroyStatusWindow(HWND w) {
  Context* c = ContextOf(w);
  if (!w || !c) return 1;
  UnregisterAll(c);
  if (c->tonerAlert) DestroyWindow(c->tonerAlert);
  if (c->warning) EndDialog(c->warning, IDOK);
  WriteWindowPlace(c);
  DestroyWindow(w);
  return 0;
}

LRESULT CALLBACK MainWndProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* c = static_cast<Context*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
    c->main = w;
    DeleteMenu(GetSystemMenu(w, FALSE), SC_SIZE, MF_BYCOMMAND);
    SetWindowIcons(w);
    ApplyFont(w);
    return 0;
  }
  Context* c = reinterpret_cast<Context*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (!c) return DefWindowProcW(w, message, wParam, lParam);
  switch (message) {
    case WM_TIMER:
      // The monitor never answered the refresh: the polling mutex goes back.
      if (wParam == kRefreshLimitTimer && c) {
        EndRefresh(c);
        return 0;
      }
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_DESTROY:
      // The pages and their links still name the record while they go.
      for (HWND child : {c->tabFrame, c->logo, c->picture})
        if (child && IsWindow(child)) DestroyWindow(child);
      if (c->tonerAlert && IsWindow(c->tonerAlert)) DestroyWindow(c->tonerAlert);
      SetWindowLongPtrW(w, GWLP_USERDATA, 0);
      Release(c);
      PostQuitMessage(0);
      return 0;
    case WM_MOVE:
      // Before its first layout (the creation's own WM_MOVE, at 0, 0) the
      // window stands nowhere a user put it: that place is not kept.
      if (!IsIconic(w) && c->width > 0) {
        RECT r;
        GetWindowRect(w, &r);
        c->previousLeft = c->left, c->previousTop = c->top;
        c->left = r.left, c->top = r.top;
        WriteWindowPlace(c);
      }
      return 0;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        c->left = c->previousLeft, c->top = c->previousTop;
        WriteWindowPlace(c);
        return 0;
      }
      if (wParam == SIZE_RESTORED && !c->layingOut) {
        RECT r = {c->left, c->top, c->left + c->width, c->top + c->height};
        KeepOnScreen(w, &r);
        c->left = r.left, c->top = r.top;
        LayOut(c);
        return 0;
      }
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_ACTIVATE:
    case WM_KILLFOCUS:
      RememberFocus(c);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_SETFOCUS:
      RememberFocus(c);
      if (!c->lastFocus && c->buttonBar) {
        c->lastFocus = GetDlgItem(c->buttonBar, IDC_CLOSE);
        SendMessageW(c->buttonBar, DM_SETDEFID, IDC_CLOSE, 0);
      }
      if (c->lastFocus) SetFocus(c->lastFocus);
      return 0;
    case WM_CLOSE:
      CloseStatusWindow(w, 1);
      return 0;
    case WM_QUERYENDSESSION:
      WriteWindowPlace(c);
      return 1;
    case WM_ENDSESSION:
      return 0;
    case WM_SYSCOLORCHANGE:
      for (HWND child : {c->tabFrame, c->tab, c->statusPage, c->guidePanel, c->orderPanel, c->recoveryPanel,
                         c->consumables, c->buttonBar, c->tonerAlert})
        if (child) SendMessageW(child, message, wParam, lParam);
      return 0;
    case WM_HELP:
    case kShowHelp:
      OpenHelp(c);
      return 0;
    case WM_DISPLAYCHANGE:
      DeletePalette(c);
      SetWindowIcons(w);
      LoadIcons(c);
      LayOut(c);
      for (HWND child : {c->orderPanel, c->tonerAlert, c->statusPage, c->consumables})
        if (child) SendMessageW(child, message, wParam, lParam);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_MINIMIZE) RememberFocus(c);
      DefWindowProcW(w, message, wParam, lParam);
      return 0;
    case kLaunchDone:
      c->launchBusy = false;
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDCANCEL:
        case IDC_CLOSE:
          SendMessageW(w, WM_CLOSE, 0, 0);
          return 0;
        case IDC_ORDER:
          OrderSupplies(c);
          return 0;
        case IDC_SHOW_ME_HOW: {
          int rc = OpenTroubleshooting(c);
          if (rc == 1) ShowWarning(c, 2);
          else if (rc == 2) ShowWarning(c, 4);
          return 0;
        }
        case IDC_GUIDE:
          if (!OpenUsersGuide(c) && c->guide.empty()) ShowWarning(c, 1);
          return 0;
        case IDC_REFRESH:
          if (!c->refreshPending) RequestRefresh(c, 2);
          return 0;
        case IDC_HELP_BUTTON:
          PostMessageW(w, kShowHelp, wParam, lParam);
          return 0;
        case IDC_VIEW_QUEUE: {
          std::u16string parameters = u"printui.dll,PrintUIEntry /o /n" + QuotedValue(c->printer);
          ShellExecuteW(w, nullptr, u"rundll32.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
          return 0;
        }
        default:
          if (c->orderLink && GetFocus() == c->orderLink) {
            OrderSupplies(c);
            return 0;
          }
          return DefWindowProcW(w, message, wParam, lParam);
      }
    default:
      if ((message >= 0x400 && message <= 0x466) || message == kPollDone)
        return DispatchStatusMessage(w, message, wParam, lParam, c);
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace qvstatwin
