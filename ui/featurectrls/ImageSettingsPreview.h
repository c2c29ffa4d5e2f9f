// The image settings' sample picture: an 8-bit palette bitmap whose palette
// ranges (image, text and graphics colours) are recoloured with the
// current lightness, contrast and saturation; the pixels never change. And
// the lightness/contrast scale pictures, stretched over their control.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "BitmapControls.h"
#include "Controls.h"

namespace Kzpf {

struct ImageAdjustment {
  int32_t lightness = 0;
  int32_t contrast = 0;
  int32_t saturation = 0;
};

// Recolours entries `first` to `last` of `table` (each clamped to -100 ...
// 100; all three 0 leave the colours as they are), then, for a grey
// picture, turns every entry of the range that is not grey already into
// its grey.
void RecolourPaletteRange(std::array<RGBQUAD, 256>& table, int first, int last, ImageAdjustment adjustment,
                          bool grey);

// A 256-colour palette bitmap resource as its header, colour table and
// pixels; false when the resource is not one, or when its header, colour
// table or pixels would reach past the resource's `size` bytes.
struct PaletteBitmap {
  BITMAPINFOHEADER header{};
  std::array<RGBQUAD, 256> colours{};
  const BYTE* pixels = nullptr;
};
bool ReadPaletteBitmap(const BYTE* data, DWORD size, PaletteBitmap* out);

// The name a density box's range message shows: without mnemonics, cut at
// its first line break and its first "%s", leading blanks removed.
std::u16string DensityRangeName(std::u16string name);

// The density, lightness, contrast and saturation spin boxes: the ordinary
// spin box with its own wording of the range message's name.
class CSpinEditBox_Density : public CSpinEditBox {
 public:
  using CSpinEditBox::CSpinEditBox;
  void ShowRangeError() override;
};

class CBitmapCtrl_ImageSettingsPreview : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  HBITMAP LoadBitmapResource(HMODULE module, int32_t id) override;
  bool NeedsRedraw(uint32_t, bool) override { return true; }
};

class CBitmapCtrl_Lightness : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  void PaintTo(HDC dc) override;
};

}  // namespace Kzpf
