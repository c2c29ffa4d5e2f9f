// The colour-balance dialog's indicator: the low, middle and high density
// shifts of one toner colour as three bars of seven cells, drawn into the
// rectangles of the dialog's 21 placeholder items.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <windows.h>

#include "BitmapControls.h"

namespace Kzpf {

// The colour index of "TargetColor": "Cyan" 0, "Magenta" 1, "Black" 3, any
// other (yellow) 2.
int IndicatorColourIndex(const std::string& target);
// The 21 cell colours, row-major (low, middle, high; steps M3 ... P3):
// a band's colour up to its step (value + 3), white after it; all white
// when `shown` is false.
std::array<COLORREF, 21> IndicatorCellColours(int colourIndex, const std::array<int32_t, 3>& values, bool shown);

class CBitmapCtrl_Indicator : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  ~CBitmapCtrl_Indicator() override;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnPaint() override;

  const std::array<COLORREF, 21>& Cells() const { return colours_; }
  const std::array<RECT, 21>& CellRects() const { return cells_; }

 private:
  std::array<RECT, 21> cells_{};
  std::array<COLORREF, 21> colours_{};
  bool measured_ = false;
  HDC memory_ = nullptr;      // owned
  HBITMAP bitmap_ = nullptr;  // owned, selected into memory_
  HGDIOBJ previous_ = nullptr;
};

}  // namespace Kzpf
