/*
 * Keeps a picture of three rows of seven cells in an off-screen bitmap and copies it to the window
 * on paint. InitControl creates the bitmap and measures the cells from the dialog's placeholder
 * items, once; Update reads the toner colour and its three shifts, recolours the cells and redraws
 * them into the bitmap. OnPaint reads no settings, so a changed value shows only after Update has
 * run. Without a window at InitControl there is no bitmap, and Update then just keeps the colours.
 */
#include "DensityIndicator.h"

#include <algorithm>

#include "DataMgr.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

constexpr const char* kBands[] = {"Low", "Mid", "High"};
constexpr const char* kSteps[] = {"M3", "M2", "M1", "Standard", "P1", "P2", "P3"};
constexpr const char* kColourNames[] = {"Cyan", "Magenta", "Yellow", "Black"};

// Indexed by colour, then band. The rows follow kColourNames, so one index from
// IndicatorColourIndex serves both tables.
constexpr COLORREF kBandColours[4][3] = {
    {RGB(164, 249, 249), RGB(0, 255, 255), RGB(48, 205, 205)},
    {RGB(249, 164, 249), RGB(255, 0, 255), RGB(205, 30, 205)},
    {RGB(249, 249, 164), RGB(255, 255, 0), RGB(205, 205, 48)},
    {RGB(120, 120, 120), RGB(70, 70, 70), RGB(0, 0, 0)},
};

void DrawCell(HDC dc, const RECT& rect, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
  // A GDI object must not be deleted while it is selected, so the old pen and brush go back first.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

}  // namespace

int IndicatorColourIndex(const std::string& target) {
  if (target == "Black") return 3;
  if (target == "Cyan") return 0;
  if (target == "Magenta") return 1;
  return 2;
}

std::array<COLORREF, 21> IndicatorCellColours(int colourIndex, const std::array<int32_t, 3>& values, bool shown) {
  std::array<COLORREF, 21> cells{};
  for (int band = 0; band < 3; ++band) {
    // A shift of -3 to 3 becomes a step of 0 to 6: -1 gives 2 and colours columns 0, 1 and 2. Even
    // -3 colours the first cell.
    const int step = values[static_cast<size_t>(band)] + 3;
    for (int column = 0; column < 7; ++column) {
      const bool coloured = shown && column <= step;
      cells[static_cast<size_t>(band * 7 + column)] = coloured ? kBandColours[colourIndex][band] : RGB(255, 255, 255);
    }
  }
  return cells;
}

CBitmapCtrl_Indicator::~CBitmapCtrl_Indicator() {
  if (memory_ != nullptr) {
    // Puts back the bitmap the context started with, so that bitmap_ is no longer selected when it
    // is deleted below.
    SelectObject(memory_, previous_);
    DeleteDC(memory_);
  }
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

LRESULT CBitmapCtrl_Indicator::InitControl(CMsgInfo& msg) {
  // Shown again, the dialog keeps its cells and its picture.
  if (measured_) return 1;
  const HWND window = GetControlWindow();
  if (window != nullptr) {
    RECT client{};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    memory_ = CreateCompatibleDC(dc);
    bitmap_ = CreateCompatibleBitmap(dc, client.right, client.bottom);
    ReleaseDC(window, dc);
    previous_ = SelectObject(memory_, bitmap_);
    DrawCell(memory_, client, RGB(255, 255, 255));
    // Counts band by band and step by step, the same order as band * 7 + column in
    // IndicatorCellColours.
    size_t cell = 0;
    for (const char* band : kBands) {
      for (const char* step : kSteps) {
        std::u16string library;
        DWORD id = 0;
        RECT& rect = cells_[cell++];
        rect = {};
        const std::string name = std::string("BMP_D023_") + band + "_" + step;
        const HWND item = GetDataMgr().GetLayoutResource(name, "Resource", library, id)
                              ? GetDlgItem(GetDialogWindow(), static_cast<int>(id))
                              : nullptr;
        // The counter has already moved on, so a missing item leaves its own rectangle empty,
        // which Update skips, and later cells keep their index.
        if (item == nullptr) continue;
        RECT screen{};
        GetWindowRect(item, &screen);
        POINT corners[2] = {{screen.left, screen.top}, {screen.right, screen.bottom}};
        // The bitmap is as large as the client area, so the cells are stored in this window's
        // client coordinates.
        ScreenToClient(window, &corners[0]);
        ScreenToClient(window, &corners[1]);
        rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
      }
    }
  }
  measured_ = true;
  return CBitmapCtrl::InitControl(msg);
}

LRESULT CBitmapCtrl_Indicator::Update(CMsgInfo&) {
  IDataMgr& data = GetDataMgr();
  const int colour = IndicatorColourIndex(ReadValue(data, "TargetColor"));
  std::array<int32_t, 3> values{};
  // Holds the value before clamping and starts at 0: with low unreadable, middle 5 and high
  // unreadable the bands become 0, 3 and 3.
  int32_t last = 0;
  const char* kinds[] = {"LowDensity_", "MiddleDensity_", "HighDensity_"};
  for (size_t band = 0; band < 3; ++band) {
    int value = 0;
    // A value that cannot be read keeps the one read before it.
    if (SUCCEEDED(data.GetValue(std::string(kinds[band]) + kColourNames[colour], value))) last = value;
    values[band] = std::clamp(last, -3, 3);
  }
  // On "Morvane" the bars are coloured only while the colour balance is on; on other devices they
  // are coloured regardless.
  const bool shown = ReadValue(data, "pfsst_DevicePF") != "Morvane" || ReadValue(data, "AdjustColorBalance") == "On";
  colours_ = IndicatorCellColours(colour, values, shown);
  if (memory_ != nullptr) {
    for (size_t cell = 0; cell < cells_.size(); ++cell) {
      const RECT& rect = cells_[cell];
      if (rect.right > rect.left && rect.bottom > rect.top) DrawCell(memory_, rect, colours_[cell]);
    }
  }
  Subclass();
  Refresh();
  if (GetControlWindow() != nullptr) RedrawWindow(GetControlWindow(), nullptr, nullptr, RDW_INVALIDATE);
  return 1;
}

LRESULT CBitmapCtrl_Indicator::OnPaint() {
  const HWND window = GetControlWindow();
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  if (dc != nullptr && memory_ != nullptr) {
    const RECT& r = paint.rcPaint;
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory_, r.left, r.top, SRCCOPY);
  }
  EndPaint(window, &paint);
  return 0;
}

}  // namespace Kzpf
