// The pages and panels of the status window, what they show of the
// variables, and the pictures: the printer with its trouble spot, the toner
// gauges and the logo band.
#include <cstring>

#include "Internal.h"
#include "Picture.h"
#include "qvplat/text.h"
#include "win/commctrl.h"

namespace qvstatwin {

namespace {

enum IconSlot { kIconOk = 0, kIconError, kIconWarning, kIconUnknown, kIconNone };
HICON PageIcon(const Context* c, int slot) { return slot == kIconNone ? nullptr : c->icons[7 + slot]; }

void SetIcon(HWND dialog, int id, HICON icon) {
  if (HWND w = GetDlgItem(dialog, id)) SendMessageW(w, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void SetText(HWND dialog, int id, const std::u16string& text) { SetDlgItemTextW(dialog, id, text.c_str()); }

Context* DialogContext(HWND d) { return reinterpret_cast<Context*>(GetWindowLongPtrW(d, DWLP_USER)); }

Context* KeepContext(HWND d, LPARAM lParam) {
  auto* c = reinterpret_cast<Context*>(lParam);
  SetWindowLongPtrW(d, DWLP_USER, lParam);
  return c;
}

// A panel's WM_INITDIALOG: the window's context kept, the panel known to it
// by its place in the context, the window's font given.
Context* StartPanel(HWND d, LPARAM lParam, HWND Context::*place) {
  Context* c = KeepContext(d, lParam);
  c->*place = d;
  ApplyFont(d);
  return c;
}

// A panel's button whose command the main window carries out.
bool PassedToMain(const Context* c, UINT message, WPARAM wParam, UINT id) {
  if (message != WM_COMMAND || LOWORD(wParam) != id) return false;
  PostMessageW(c->main, WM_COMMAND, id, 0);
  return true;
}

// The pictures' window procedures keep the context their window was made with.
Context* CreatedWith(HWND w, UINT message, LPARAM lParam) {
  if (message == WM_CREATE) {
    SetWindowLongPtrW(w, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    return nullptr;
  }
  return reinterpret_cast<Context*>(GetWindowLongPtrW(w, GWLP_USERDATA));
}

INT_PTR WhiteBackground(UINT message, WPARAM wParam, bool redTip, HWND control) {
  if (message != WM_CTLCOLORBTN && message != WM_CTLCOLORDLG && message != WM_CTLCOLORSTATIC) return 0;
  HDC dc = reinterpret_cast<HDC>(wParam);
  if (message == WM_CTLCOLORSTATIC && redTip) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetDlgCtrlID(control) == IDC_TIP ? RGB(255, 0, 0) : RGB(0, 0, 0));
  }
  return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
}

// A bitmap resource as a device bitmap; with a palette-based device its
// colours go through the window's palette.
HBITMAP LoadPicture(Context* c, HDC dc, UINT id, HPALETTE* previous) {
  *previous = nullptr;
  HRSRC found = FindResourceW(Module(), MAKEINTRESOURCEW(id), RT_BITMAP);
  if (!found) return nullptr;
  HGLOBAL data = LoadResource(Module(), found);
  DWORD size = SizeofResource(Module(), found);
  if (!data || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  std::vector<BYTE> copy(size);
  std::memcpy(copy.data(), LockResource(data), size);
  auto* info = reinterpret_cast<BITMAPINFO*>(copy.data());
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size) return nullptr;
  DWORD colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0);
  size_t bitsAt = h.biSize + colours * sizeof(RGBQUAD);
  size_t stride = ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  size_t rows = static_cast<size_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  // A bitmap whose header promises more than the resource holds is not drawn.
  if (colours > 256 || bitsAt > size || stride * rows > size - bitsAt) return nullptr;
  if (colours && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE)) {
    if (!c->palette) {
      std::vector<BYTE> block(sizeof(LOGPALETTE) + colours * sizeof(PALETTEENTRY));
      auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
      lp->palVersion = 0x300;
      lp->palNumEntries = static_cast<WORD>(colours);
      for (DWORD i = 0; i < colours; ++i)
        lp->palPalEntry[i] = {info->bmiColors[i].rgbRed, info->bmiColors[i].rgbGreen, info->bmiColors[i].rgbBlue, 0};
      c->palette = CreatePalette(lp);
    }
    if (c->palette) {
      *previous = SelectPalette(dc, c->palette, FALSE);
      RealizePalette(dc);
    }
  }
  return CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, copy.data() + bitsAt, info, DIB_RGB_COLORS);
}

void RestorePalette(HDC dc, HPALETTE previous) {
  if (previous) SelectPalette(dc, previous, FALSE);
}

}  // namespace

void DeletePalette(Context* c) {
  if (c->palette) DeleteObject(c->palette);
  c->palette = nullptr;
}

bool DrawOpaque(Context* c, HDC dc, UINT id, int x, int y) {
  HPALETTE previous;
  HBITMAP bitmap = LoadPicture(c, dc, id, &previous);
  if (!bitmap) return false;
  BITMAP bm;
  GetObjectW(bitmap, sizeof bm, &bm);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  RestorePalette(dc, previous);
  return true;
}

bool DrawTransparent(Context* c, HDC dc, UINT id, int x, int y) {
  HPALETTE previous;
  HBITMAP bitmap = LoadPicture(c, dc, id, &previous);
  if (!bitmap) return false;
  BITMAP bm;
  GetObjectW(bitmap, sizeof bm, &bm);
  HDC image = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(image, bitmap);
  // Magenta is where the background shows through.
  TransparentBlt(dc, x, y, bm.bmWidth, bm.bmHeight, image, 0, 0, bm.bmWidth, bm.bmHeight, RGB(255, 0, 255));
  SelectObject(image, old);
  DeleteDC(image);
  DeleteObject(bitmap);
  RestorePalette(dc, previous);
  return true;
}

bool FillPattern(Context* c, HDC dc, UINT id, const RECT& r, DWORD rop) {
  HPALETTE previous;
  HBITMAP bitmap = LoadPicture(c, dc, id, &previous);
  if (!bitmap) return false;
  HBRUSH brush = CreatePatternBrush(bitmap);
  HGDIOBJ old = SelectObject(dc, brush);
  PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, rop);
  SelectObject(dc, old);
  DeleteObject(brush);
  DeleteObject(bitmap);
  RestorePalette(dc, previous);
  return true;
}

void PaintLogo(Context* c, HDC dc, const RECT& r) {
  FillPattern(c, dc, IDB_LOGO_TILE, r, PATCOPY);
  DrawOpaque(c, dc, IDB_LOGO_RIGHT, r.right - r.left - 654, 0);
  DrawOpaque(c, dc, IDB_LOGO_LEFT, 0, 0);
}

void PaintPicture(Context* c, HDC dc) {
  DrawTransparent(c, dc, IDB_PRINTER, 0, 0);
  // An unknown configuration is drawn, and kept, as the fullest one.
  c->configuration.bytes = DrawnConfiguration(c->configuration.bytes);
  PictureInputs in;
  in.row = c->current;
  in.configuration = c->configuration.bytes;
  in.coverOpen = c->Dword(kErrCoverOpen);
  in.paperJam = c->Dword(kErrPaperJam);
  in.jamZone = c->Dword(kErrJamZone);
  in.noPaper = c->Dword(kErrNoPaper2);
  in.currentFeeder = c->Dword(kCurrentFeeder);
  in.bins = c->Bytes(kPrinterBinConfig, &in.binSize);
  in.supplies = c->Dword(kErrSupplies);
  in.supplies2 = c->Dword(kErrSupplies2);
  in.periodic = c->Dword(kErrPeriodicChange);
  in.consumables = c->Dword(kErrConsumables);
  for (const PictureLayer& l : PictureLayers(in)) DrawTransparent(c, dc, l.bitmap, l.x, l.y);
}

void PaintGauge(Context* c, HDC dc, int gauge, const RECT& r) {
  static const UINT kGauges[4][12] = {
      {10111, 10111, 10114, 10114, 10116, 10116, 10118, 10118, 10120, 10120, 10121, 10191},
      {10131, 10132, 10133, 10134, 10135, 10136, 10137, 10138, 10139, 10140, 10141, 10191},
      {10151, 10152, 10153, 10154, 10155, 10156, 10157, 10158, 10159, 10160, 10161, 10191},
      {10171, 10172, 10173, 10174, 10175, 10176, 10177, 10178, 10179, 10180, 10181, 10191}};
  int index = gauge - IDC_GAUGE_BLACK;
  if (index < 0 || index > 3) return;
  uint8_t level = static_cast<uint8_t>(c->Dword(kTonerRemain) >> (8 * (3 - index)));
  int column = GaugeColumn(level);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawTransparent(c, dc, kGauges[index][column], 0, 0);
}

void RepaintPicture(Context* c) {
  if (c->picture && IsWindowVisible(c->picture)) InvalidateRect(c->picture, nullptr, TRUE);
}

void ApplyFont(HWND window) {
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void SetBold(Context* c, HWND dialog, std::initializer_list<int> ids) {
  if (!c->bold) {
    LOGFONTW lf{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    c->bold = CreateFontIndirectW(&lf);
  }
  for (int id : ids)
    if (HWND w = GetDlgItem(dialog, id)) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(c->bold), TRUE);
}

int UpdateStatusTexts(Context* c) {
  if (!c->statusPage || !c->recoveryPanel) return 0;
  ReadVariable(c, kErrHWError);
  ReadVariable(c, kErrHWErrorDetail);
  HWND panel = c->recoveryPanel;
  ShowWindow(GetDlgItem(panel, IDC_LABEL_121), SW_HIDE);
  ShowWindow(GetDlgItem(panel, IDC_RECOVERY_TEXT), SW_HIDE);
  ShowWindow(GetDlgItem(panel, IDC_SHOW_ME_HOW), SW_HIDE);
  EnableWindow(GetDlgItem(panel, IDC_SHOW_ME_HOW), FALSE);
  StatusInputs in;
  in.row = c->current;
  in.error = c->Dword(kErrHWError);
  in.detail = c->Dword(kErrHWErrorDetail);
  size_t size = 0;
  if (const BYTE* p = c->Bytes(kErrNoPaper2, &size)) std::memcpy(in.noPaper, p, std::min<size_t>(size, 8));
  in.colourOnlyToner = c->toner.colourOnly;
  in.attention = c->tonerAttention || c->wasteAttention || c->drums.attention;
  StatusTexts t = ComposeStatusTexts(in, [c](UINT id) { return LoadText(c, id); });
  SetText(c->guidePanel, IDC_TIP, t.tip);
  SetText(c->orderPanel, IDC_TIP, t.tip);
  if (!t.status.empty()) SetText(c->statusPage, IDC_STATUS_TEXT, t.status);
  if (t.recoveryShown) {
    SetText(panel, IDC_RECOVERY_TEXT, t.recovery);
    ShowWindow(GetDlgItem(panel, IDC_RECOVERY_TEXT), SW_SHOW);
    if (!t.recovery.empty() && LookUpTroubleshooting(c, t.code) == 0) {
      EnableWindow(GetDlgItem(panel, IDC_SHOW_ME_HOW), TRUE);
      ShowWindow(GetDlgItem(panel, IDC_SHOW_ME_HOW), SW_SHOW);
    }
  }
  return 1;
}

void ClassifyTonerLevels(Context* c) { c->toner = ClassifyToner(c->Dword(kTonerRemain), c->Dword(kErrSupplies)); }
void ClassifyDrumLevels(Context* c) { c->drums = ClassifyDrums(c->Dword(kDrumRemain), c->Dword(kErrSupplies2)); }

void UpdateConfiguration(Context* c) {
  size_t binSize = 0, optionSize = 0;
  const BYTE* bins = c->Bytes(kPrinterBinConfig, &binSize);
  const BYTE* options = c->Bytes(kPrinterOptConfig, &optionSize);
  ModelConfiguration next = ComputeModelConfiguration(bins, binSize, options, optionSize);
  c->configurationChanged = next.bytes != c->configuration.bytes;
  c->configuration = next;
}

void UpdateTonerRows(Context* c) {
  if (!c->statusPage || !c->guidePanel || !c->orderPanel || !c->consumables) return;
  c->tonerAttention = false;
  const uint32_t supplies = c->Dword(kErrSupplies);
  for (int row = 0; row < 4; ++row) {
    // The rows run black, cyan, magenta, yellow; the slots yellow ... black.
    uint8_t code = static_cast<uint8_t>(supplies >> (8 * (3 - row)));
    UINT text = 1201;
    int icon = kIconUnknown;
    switch (code) {
      case 0: text = 1202, icon = kIconOk; break;
      case 1: case 7: case 8: case 11: case 12: case 18: text = 1566, icon = kIconError; break;
      case 2: case 10: case 17: text = 1567, icon = kIconError, c->tonerAttention = true; break;
      case 3: text = 1563, icon = kIconWarning, c->tonerAttention = true; break;
      case 6: text = 1565, icon = kIconUnknown; break;
      default: break;
    }
    for (HWND page : {c->statusPage, c->consumables}) {
      SetText(page, IDC_LEVEL_TEXT + row, LoadText(c, text));
      SetIcon(page, IDC_LEVEL_ICON + row, PageIcon(c, icon));
    }
  }
  if (c->main && IsWindowVisible(c->main)) {
    HWND page = TabCtrl_GetCurSel(c->tab) == 1 ? c->consumables : c->statusPage;
    for (int g = IDC_GAUGE_BLACK; g <= IDC_GAUGE_YELLOW; ++g) InvalidateRect(GetDlgItem(page, g), nullptr, TRUE);
  }
  if (c->tonerAlert && IsWindowVisible(c->tonerAlert))
    InvalidateRect(GetDlgItem(c->tonerAlert, IDC_ALERT_ICON), nullptr, TRUE);
}

void UpdateDrumRows(Context* c) {
  if (!c->consumables) return;
  const uint32_t supplies = c->Dword(kErrSupplies2);
  for (int row = 0; row < 4; ++row) {
    uint8_t code = static_cast<uint8_t>(supplies >> (8 * (3 - row)));
    UINT text = 1201;
    int icon = kIconUnknown;
    switch (code) {
      case 0: text = 1202, icon = kIconOk; break;
      case 1: case 7: case 11: case 12: text = 1576, icon = kIconError; break;
      case 2: case 10: text = 1567, icon = kIconError; break;
      case 3: case 16: text = 1573, icon = kIconWarning; break;
      case 5: text = 1575, icon = kIconError; break;
      default: break;
    }
    SetText(c->consumables, IDC_DRUM_TEXT + row, LoadText(c, text));
    SetIcon(c->consumables, IDC_DRUM_ICON + row, PageIcon(c, icon));
  }
}

void UpdateWasteBox(Context* c) {
  if (!c->consumables) return;
  c->wasteAttention = false;
  c->wasteClasses = 0;
  uint8_t code = static_cast<uint8_t>(c->Dword(kErrConsumables));
  UINT text = 1201;
  int icon = kIconUnknown;
  uint8_t cls = 255;
  if (code == 0) text = 1202, icon = kIconOk, cls = 0;
  else if (code == 1) text = 1566, icon = kIconError, cls = 0;
  else if (code == 2 || code == 9 || code == 10) text = 1567, icon = kIconError, cls = 4, c->wasteAttention = true;
  else if (code == 3 || code == 16) text = 1577, icon = kIconWarning, cls = 2, c->wasteAttention = true;
  c->wasteClasses = cls;
  SetText(c->consumables, IDC_WASTE_STATE, LoadText(c, text));
  SetIcon(c->consumables, IDC_WASTE_ICON, PageIcon(c, icon));
}

void UpdatePaperSources(Context* c) {
  if (!c->consumables) return;
  ReadVariable(c, kPrinterBinConfig);
  ReadVariable(c, kCurrentFeeder);
  ReadVariable(c, kErrNoPaper2);
  size_t size = 0;
  const BYTE* bins = c->Bytes(kPrinterBinConfig, &size);
  size_t count = bins && size >= 4 ? std::min<size_t>(ReadLe32(bins), (size - 4) / 12) : 0;
  struct PaperRow {
    uint16_t kind;
    UINT name;
    int nameId, iconId, stateId;
  } rows[] = {{1, 1501, IDC_TRAY_1, IDC_TRAY_ICON_1, IDC_TRAY_STATE_1},
              {2001, 1503, IDC_TRAY_MPF, IDC_TRAY_ICON_1 + 1, IDC_TRAY_STATE_1 + 1},
              {2, 1502, IDC_TRAY_2, IDC_TRAY_ICON_1 + 2, IDC_TRAY_STATE_1 + 2}};
  for (const PaperRow& row : rows) {
    UINT text = 1572;
    int icon = kIconNone;
    for (size_t i = 0; i < count; ++i) {
      const BYTE* r = bins + 4 + 12 * i;
      if (ReadLe16(r) != row.kind) continue;
      uint8_t level = r[6];
      if (level == 254 || (level >= 26 && level <= 100)) text = 1202, icon = kIconOk;
      else if (level >= 1 && level <= 25) text = 1568, icon = kIconWarning;
      else if (level == 0) text = row.kind == 2001 ? 1569 : 1570, icon = kIconNone;
      else if (level == 253) text = 1571, icon = kIconWarning;
      else text = 1201, icon = kIconUnknown;
      break;
    }
    SetText(c->consumables, row.nameId, LoadText(c, row.name) + u":");
    SetText(c->consumables, row.stateId, LoadText(c, text));
    SetIcon(c->consumables, row.iconId, PageIcon(c, icon));
  }
}

void ShowPrintingDocument(Context* c) {
  if (!c->statusPage || c->current == kRowNotSupported) return;
  size_t size = 0;
  const BYTE* p = c->Bytes(kPrintingJobInfo, &size);
  std::u16string name;
  for (size_t at = 0; p && at + 1 < size && name.size() < 260; at += 2) {
    char16_t ch = static_cast<char16_t>(ReadLe16(p + at));
    if (!ch) break;
    name.push_back(ch);
  }
  SetText(c->statusPage, IDC_JOB_TEXT, name);
}

HWND MakeLink(Context* c, HWND dialog, int placeholder) {
  HWND ph = GetDlgItem(dialog, placeholder);
  if (!ph) return nullptr;
  RECT r;
  GetWindowRect(ph, &r);
  POINT p = {r.left, r.top};
  ScreenToClient(dialog, &p);
  HWND link = CreateWindowExW(0, c->linkClass.c_str(), u"LinkBtn", WS_CHILD | WS_GROUP | WS_TABSTOP, p.x, p.y,
                              r.right - r.left, r.bottom - r.top, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(placeholder + 1000)),
                              Module(), c);
  if (!link) return nullptr;
  SetWindowPos(link, ph, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(ph, SW_HIDE);
  EnableWindow(ph, FALSE);
  ShowWindow(link, SW_SHOW);
  if (!c->reorderFound) EnableWindow(link, FALSE);
  return link;
}

INT_PTR CALLBACK BaseDlgProcBody(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Context* c = KeepContext(d, lParam);
    c->tabFrame = d;
    c->tab = GetDlgItem(d, IDC_TAB);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    std::u16string status = LoadText(c, IDS_TAB_STATUS);
    std::u16string consumables = LoadText(c, IDS_TAB_CONSUMABLES);
    item.pszText = status.data();
    TabCtrl_InsertItem(c->tab, 0, &item);
    item.pszText = consumables.data();
    TabCtrl_InsertItem(c->tab, 1, &item);
    SendMessageW(c->tab, TCM_SETMINTABWIDTH, 0, 120);
    ApplyFont(d);
    return 0;
  }
  Context* c = DialogContext(d);
  if (!c) return 0;
  if (message == WM_NOTIFY) {
    auto* n = reinterpret_cast<NMHDR*>(lParam);
    if (n->hwndFrom == c->tab && n->code == TCN_SELCHANGE) {
      PostMessageW(c->main, WM_COMMAND, IDC_REFRESH, 0);
      SwitchPage(c);
      return 1;
    }
  }
  return WhiteBackground(message, wParam, false, reinterpret_cast<HWND>(lParam));
}

INT_PTR CALLBACK StsDlgProc01Body(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Context* c = StartPanel(d, lParam, &Context::statusPage);
    SetBold(c, d, {IDC_LABEL_121, IDC_TONER_CAPTION});
    for (int i = 0; i < 4; ++i) SetIcon(d, IDC_LEVEL_ICON + i, nullptr);
    UpdateStatusTexts(c);
    UpdateTonerRows(c);
    ShowPrintingDocument(c);
    return 1;
  }
  Context* c = DialogContext(d);
  if (!c) return 0;
  if (message == WM_DRAWITEM) {
    auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    PaintGauge(c, di->hDC, static_cast<int>(di->CtlID), di->rcItem);
    return 1;
  }
  if (message == WM_SYSCOLORCHANGE || message == WM_DISPLAYCHANGE) PostMessageW(c->main, WM_COMMAND, IDC_REFRESH, 0);
  return WhiteBackground(message, wParam, false, reinterpret_cast<HWND>(lParam));
}

INT_PTR CALLBACK StsDlgProc02Body(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Context* c = StartPanel(d, lParam, &Context::guidePanel);
    SetBold(c, d, {IDC_TIP});
    return 1;
  }
  Context* c = DialogContext(d);
  if (!c) return 0;
  if (PassedToMain(c, message, wParam, IDC_GUIDE)) return 1;
  return WhiteBackground(message, wParam, true, reinterpret_cast<HWND>(lParam));
}

INT_PTR CALLBACK StsDlgProc03Body(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Context* c = StartPanel(d, lParam, &Context::orderPanel);
    c->orderLink = MakeLink(c, d, IDC_ORDER_LINK);
    SetBold(c, d, {IDC_TIP, IDC_ORDER_ONLINE, IDC_ORDER_PHONE});
    SetIcon(d, IDC_ORDER_ICON, c->icons[4]);
    SetIcon(d, IDC_PHONE_ICON, c->icons[5]);
    return 1;
  }
  Context* c = DialogContext(d);
  if (!c) return 0;
  if (PassedToMain(c, message, wParam, IDC_ORDER)) return 1;
  if (message == WM_SYSCOLORCHANGE || message == WM_DISPLAYCHANGE) {
    SetIcon(d, IDC_ORDER_ICON, c->icons[4]);
    SetIcon(d, IDC_PHONE_ICON, c->icons[5]);
  }
  return WhiteBackground(message, wParam, true, reinterpret_cast<HWND>(lParam));
}

INT_PTR CALLBACK StsDlgProc04Body(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Context* c = StartPanel(d, lParam, &Context::recoveryPanel);
    SetBold(c, d, {IDC_LABEL_121});
    UpdateStatusTexts(c);
    return 1;
  }
  Context* c = DialogContext(d);
  if (!c) return 0;
  if (PassedToMain(c, message, wParam, IDC_SHOW_ME_HOW)) return 1;
  return WhiteBackground(message, wParam, false, reinterpret_cast<HWND>(lParam));
}

INT_PTR CALLBACK CsmDlgProc01Body(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Context* c = StartPanel(d, lParam, &Context::consumables);
    SetBold(c, d, {IDC_LABEL_121, IDC_TONER_CAPTION2, IDC_DRUM_CAPTION, IDC_OTHERS});
    UpdatePaperSources(c);
    UpdateTonerRows(c);
    UpdateDrumRows(c);
    UpdateWasteBox(c);
    if (!c->reorderFound) EnableWindow(GetDlgItem(d, IDC_ORDER), FALSE);
    return 1;
  }
  Context* c = DialogContext(d);
  if (!c) return 0;
  if (PassedToMain(c, message, wParam, IDC_ORDER)) return 1;
  if (message == WM_DRAWITEM) {
    auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    PaintGauge(c, di->hDC, static_cast<int>(di->CtlID), di->rcItem);
    return 1;
  }
  if (message == WM_SYSCOLORCHANGE || message == WM_DISPLAYCHANGE) {
    UpdateTonerRows(c);
    UpdatePaperSources(c);
    UpdateDrumRows(c);
    UpdateWasteBox(c);
  }
  return WhiteBackground(message, wParam, false, reinterpret_cast<HWND>(lParam));
}

INT_PTR CALLBACK BtnDlgProcBody(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    StartPanel(d, lParam, &Context::buttonBar);
    return 1;
  }
  Context* c = DialogContext(d);
  if (!c) return 0;
  if (message == WM_COMMAND) {
    UINT id = LOWORD(wParam);
    if (id == IDC_CLOSE || id == IDC_REFRESH || id == IDC_VIEW_QUEUE) PostMessageW(c->main, WM_COMMAND, wParam, lParam);
    else if (id == IDC_HELP_BUTTON) PostMessageW(c->main, kShowHelp, wParam, lParam);
    return 1;
  }
  return WhiteBackground(message, wParam, false, reinterpret_cast<HWND>(lParam));
}

LRESULT CALLBACK StsBmpWndProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Context* c = CreatedWith(w, message, lParam);
  if (message == WM_CREATE) return 0;
  if (message == WM_PAINT && c) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    PaintPicture(c, dc);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

LRESULT CALLBACK LogoBmpWndProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Context* c = CreatedWith(w, message, lParam);
  if (message == WM_CREATE) return 0;
  if (message == WM_PAINT && c) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    PaintLogo(c, dc, r);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

LRESULT CALLBACK LinkBtnWndProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Context* c = CreatedWith(w, message, lParam);
  if (message == WM_CREATE) return 0;
  if (!c) return DefWindowProcW(w, message, wParam, lParam);
  auto activate = [&] {
    if (w == c->recycleLink) OpenRecycling(c);
    else OrderSupplies(c);
  };
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      if (!c->linkFont) {
        LOGFONTW lf{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        lf.lfWeight = FW_BOLD;
        lf.lfUnderline = TRUE;
        c->linkFont = CreateFontIndirectW(&lf);
      }
      HGDIOBJ old = SelectObject(dc, c->linkFont);
      SetTextColor(dc, RGB(0, 0, 255));
      SetBkMode(dc, TRANSPARENT);
      RECT r;
      GetClientRect(w, &r);
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      std::u16string text = LoadText(c, w == c->recycleLink ? IDS_RECYCLE_LINK : IDS_ORDER_LINK);
      DrawTextW(dc, text.c_str(), -1, &r, DT_WORDBREAK);
      if (GetFocus() == w) DrawFocusRect(dc, &r);
      SelectObject(dc, old);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (GetParent(w) == c->tonerAlert) c->alertFocus = message == WM_SETFOCUS ? w : c->alertFocus;
      else RememberFocus(c);
      InvalidateRect(w, nullptr, TRUE);
      UpdateWindow(w);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(w);
      InvalidateRect(w, nullptr, TRUE);
      UpdateWindow(w);
      return 0;
    case WM_LBUTTONUP: {
      POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      RECT r;
      GetClientRect(w, &r);
      // Released elsewhere after a press, the link is not followed.
      if (GetFocus() == w && PtInRect(&r, p)) activate();
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN || wParam == VK_SPACE) activate();
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

INT_PTR CALLBACK TonerAlertDlgProcBody(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Context* c = StartPanel(d, lParam, &Context::tonerAlert);
    c->alertOrderLink = MakeLink(c, d, IDC_ORDER_LINK);
    c->recycleLink = MakeLink(c, d, IDC_RECYCLE_LINK);
    SetWindowTextW(d, c->printer.c_str());
    LOGFONTW lf{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    lf.lfHeight = lf.lfHeight * 5 / 4;
    c->alertBold = CreateFontIndirectW(&lf);
    for (int id : {IDC_ALERT_TEXT, IDC_ORDER_ONLINE, IDC_ORDER_PHONE, IDC_RECYCLE_TITLE})
      SendDlgItemMessageW(d, id, WM_SETFONT, reinterpret_cast<WPARAM>(c->alertBold), TRUE);
    SetIcon(d, IDC_ORDER_ICON, c->icons[4]);
    SetIcon(d, IDC_PHONE_ICON, c->icons[5]);
    SetIcon(d, IDC_RECYCLE_ICON, c->icons[6]);
    return 1;
  }
  Context* c = reinterpret_cast<Context*>(GetWindowLongPtrW(d, DWLP_USER));
  if (!c) return 0;
  switch (message) {
    case WM_COMMAND: {
      UINT id = LOWORD(wParam);
      if (id == IDC_ORDER) {
        OrderSupplies(c);
        return 1;
      }
      if (id == IDC_CLOSE && GetFocus() == c->alertOrderLink && c->alertOrderLink) {
        OrderSupplies(c);
        return 1;
      }
      if (id == IDC_CLOSE && GetFocus() == c->recycleLink && c->recycleLink) {
        OpenRecycling(c);
        return 1;
      }
      if (id == IDC_CLOSE || id == IDCANCEL) {
        if (IsDlgButtonChecked(d, IDC_ALREADY_ORDERED) == BST_CHECKED) {
          ClassifyTonerLevels(c);
          WritePrinterDword(c->printer, u"CraRemainToner", OrderedMemory(c->toner));
          CheckDlgButton(d, IDC_ALREADY_ORDERED, BST_UNCHECKED);
        }
        ShowWindow(d, SW_HIDE);
        EvaluateTonerAlert(c, 2);
        return 1;
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        SendMessageW(d, DM_SETDEFID, IDC_CLOSE, 0);
        c->alertFocus = nullptr;
        SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
        return 1;
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(d, &ps);
      RECT r;
      GetClientRect(d, &r);
      r.bottom = 57;
      PaintLogo(c, dc, r);
      EndPaint(d, &ps);
      return 1;
    }
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (di->CtlID != IDC_ALERT_ICON) return 0;
      ClassifyTonerLevels(c);
      bool empty = false;
      for (int s = 0; s < 4; ++s) empty = empty || c->toner.Of(s) == 4 || c->toner.Of(s) == 8;
      FillRect(di->hDC, &di->rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      int x = (di->rcItem.right - di->rcItem.left - 32) / 2, y = (di->rcItem.bottom - di->rcItem.top - 32) / 2;
      DrawIconEx(di->hDC, x, y, empty ? c->icons[2] : c->icons[0], 32, 32, 0, nullptr, DI_NORMAL);
      return 1;
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_DESTROY:
      c->tonerAlert = nullptr;
      return 0;
    default:
      return 0;
  }
}

INT_PTR CALLBACK UGNotInstWarDlgProcBody(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Context* c = StartPanel(d, lParam, &Context::warning);
    UINT text = c->warningMode == 2 ? 1705 : c->warningMode == 4 ? 1704 : 1701;
    SetText(d, IDC_WARNING_TEXT, LoadText(c, text));
    RECT owner, self;
    GetWindowRect(c->main, &owner);
    GetWindowRect(d, &self);
    int w = self.right - self.left, h = self.bottom - self.top;
    RECT r = {owner.left + ((owner.right - owner.left - w) >> 1), owner.top + ((owner.bottom - owner.top - h) >> 1), 0, 0};
    r.right = r.left + w, r.bottom = r.top + h;
    KeepOnScreen(d, &r);
    SetWindowPos(d, HWND_TOP, r.left, r.top, 0, 0, SWP_NOSIZE);
    return 1;
  }
  Context* c = DialogContext(d);
  if (!c) return 0;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    c->warning = nullptr;
    EndDialog(d, IDOK);
    return 1;
  }
  if (message == WM_HELP) return 1;
  if (message == WM_DESTROY) c->warning = nullptr;
  return 0;
}

}  // namespace qvstatwin
