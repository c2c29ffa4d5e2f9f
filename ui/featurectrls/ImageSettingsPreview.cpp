/*
 * Recolours an 8-bit sample bitmap to preview lightness, contrast and saturation, and paints scale
 * pictures across their control. For the sample, LoadBitmapResource checks the resource with
 * ReadPaletteBitmap, runs RecolourPaletteRange over the palette entries that the settings affect,
 * and builds a bitmap from the changed table and the untouched pixels. A resource that does not
 * pass the check goes to the base class. The settings are read again at each load, so the picture
 * follows them only when it is loaded anew.
 */
#include "ImageSettingsPreview.h"

#include <algorithm>
#include <cstring>

#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "KzText.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

struct Range {
  int first, last;
  const char* lightness;
  const char* contrast;
  const char* saturation;
};
constexpr Range kAll = {2, 127, "LightnessAll", "ContrastAll", "SaturationAll"};
// The three parts together cover 2 to 127, the same entries as kAll, without gap or overlap;
// entries 0, 1 and from 128 on keep their colours in the preview.
constexpr Range kParts[] = {{2, 97, "LightnessImage", "ContrastImage", "SaturationImage"},
                            {98, 113, "LightnessText", "ContrastText", "SaturationText"},
                            {114, 127, "LightnessGraph", "ContrastGraph", "SaturationGraph"}};

int32_t Fixed(double value) { return static_cast<int32_t>(value * 65536.0); }

// Coefficients have 16 fraction bits; shifted by 2 they keep 14. A channel times 257 has 8 more,
// so the sum is brought back by 22. A coefficient of 1.0 on 255 gives 16384 * 65535 >> 22 = 255.
// The result is held to 0 ... 255 because lightness and contrast can push it outside.
BYTE Apply(const int32_t (&row)[3], int32_t offset, const RGBQUAD& colour) {
  const int64_t channels[3] = {colour.rgbRed * 257, colour.rgbGreen * 257, colour.rgbBlue * 257};
  int64_t sum = 0;
  for (int i = 0; i < 3; ++i) sum += static_cast<int64_t>(row[i] >> 2) * channels[i];
  const int64_t value = (sum >> 22) + (offset >> 16);
  return static_cast<BYTE>(value < 1 ? 0 : value > 255 ? 255 : value);
}

int32_t ReadSetting(IDataMgr& data, const char* feature) {
  int value = 0;
  return SUCCEEDED(data.GetValue(std::string(feature), value)) ? value : 0;
}

}  // namespace

void RecolourPaletteRange(std::array<RGBQUAD, 256>& table, int first, int last, ImageAdjustment a, bool grey) {
  first = std::max(first, 0);
  last = std::min(last, 255);
  a.lightness = std::clamp(a.lightness, -100, 100);
  a.contrast = std::clamp(a.contrast, -100, 100);
  a.saturation = grey ? 0 : std::clamp(a.saturation, -100, 100);
  if (a.lightness != 0 || a.contrast != 0 || a.saturation != 0) {
    const double g = 1.0 + 0.003 * a.contrast;
    const double s = a.saturation < 0 ? 1.0 + 0.005 * a.saturation : 1.0 + 0.01 * a.saturation;
    const int32_t matrix[3][3] = {
        {Fixed(0.3 * g + 0.7 * s), Fixed(0.59 * g - 0.59 * s), Fixed(0.11 * g - 0.11 * s)},
        {Fixed(0.3 * g - 0.3 * s), Fixed(0.59 * g + 0.401 * s), Fixed(0.11 * g - 0.11 * s)},
        {Fixed(0.3 * g - 0.3 * s), Fixed(0.59 * g - 0.59 * s), Fixed(0.11 * g + 0.89 * s)}};
    // The offset makes contrast turn around white: at contrast 100, g is 1.3 and the offset -76.5,
    // so 255 stays near 255 while a grey of 128 falls to about 90. Lightness 100 adds 50 levels.
    const int32_t offset = Fixed(0.5 * a.lightness + (1.0 - g) * 255.0);
    for (int i = first; i <= last; ++i) {
      // A copy, because each new channel is computed from all three old ones while the entry is
      // overwritten one by one.
      const RGBQUAD old = table[static_cast<size_t>(i)];
      RGBQUAD& entry = table[static_cast<size_t>(i)];
      entry.rgbRed = Apply(matrix[0], offset, old);
      entry.rgbGreen = Apply(matrix[1], offset, old);
      entry.rgbBlue = Apply(matrix[2], offset, old);
    }
  }
  if (!grey) return;
  for (int i = first; i <= last; ++i) {
    RGBQUAD& entry = table[static_cast<size_t>(i)];
    if (entry.rgbRed == entry.rgbGreen && entry.rgbGreen == entry.rgbBlue) continue;
    // The weights add up to 256, so the level cannot pass 255; pure red gives 255 * 85 / 256 = 84.
    const BYTE level = static_cast<BYTE>(((entry.rgbBlue + entry.rgbRed) * 85 + entry.rgbGreen * 86) / 256);
    entry.rgbRed = entry.rgbGreen = entry.rgbBlue = level;
  }
}

bool ReadPaletteBitmap(const BYTE* data, DWORD size, PaletteBitmap* out) {
  if (data == nullptr || out == nullptr || size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER header{};
  std::memcpy(&header, data, sizeof header);
  // The header says how long it is: it must be a whole header and lie
  // within the resource, and the colour table and the pixels after it too.
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > size) return false;
  if (header.biBitCount != 8 || header.biCompression != BI_RGB || header.biPlanes != 1) return false;
  if (header.biClrUsed != 256 && header.biClrUsed != 0) return false;
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biWidth > 0x8000 || header.biHeight > 0x8000 ||
      header.biHeight < -0x8000) {
    return false;
  }
  // Reckoned in 64 bits so that no product can wrap. With a 40-byte header the pixels start at 40
  // + 1024 = 1064, and a row of 5 pixels takes 8 bytes, since DIB rows are padded to a multiple of
  // 4.
  const uint64_t tableEnd = uint64_t{header.biSize} + 256 * sizeof(RGBQUAD);
  const uint64_t stride = (static_cast<uint64_t>(header.biWidth) + 3) & ~uint64_t{3};
  const uint64_t rows = static_cast<uint64_t>(header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight);
  if (tableEnd > size || tableEnd + stride * rows > size) return false;
  out->header = header;
  // A longer header's extra fields are dropped with the copy, so the size must say the plain
  // header, with the colour table right behind it as LoadBitmapResource lays it out.
  out->header.biSize = sizeof(BITMAPINFOHEADER);
  std::memcpy(out->colours.data(), data + header.biSize, 256 * sizeof(RGBQUAD));
  // Points into the resource itself; the data has to outlive out.
  out->pixels = data + tableEnd;
  return true;
}

std::u16string DensityRangeName(std::u16string name) {
  name = RemoveMnemonics(name);
  for (const char16_t* cut : {u"\r", u"\n"}) {
    const size_t at = name.find(cut);
    if (at != std::u16string::npos) name.erase(at);
  }
  const size_t first = name.find_first_not_of(u' ');
  // A name of blanks only becomes empty. "  Density %s" ends as "Density ", with the blank before
  // the marker kept.
  name.erase(0, first == std::u16string::npos ? name.size() : first);
  const size_t marker = name.find(u"%s");
  if (marker != std::u16string::npos) name.erase(marker);
  return name;
}

void CSpinEditBox_Density::ShowRangeError() {
  int32_t maximum = 0, minimum = 0;
  // The maximum comes first here, the minimum first in ShowFor.
  GetValueRange(maximum, minimum);
  std::u16string libraries;
  GetDataMgr().GetResourceDllName("String", libraries);
  CCstMessage_01 message(&GetDataMgr(), libraries, GetDialogWindow());
  auto decimal = [](int32_t value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
  };
  message.ShowFor(DensityRangeName(GetFeatureDisplayName()), decimal(minimum), decimal(maximum));
}

HBITMAP CBitmapCtrl_ImageSettingsPreview::LoadBitmapResource(HMODULE module, int32_t id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP);
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const auto* bytes = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  PaletteBitmap bitmap;
  if (!ReadPaletteBitmap(bytes, found != nullptr ? SizeofResource(module, found) : 0, &bitmap)) {
    return CBitmapCtrl::LoadBitmapResource(module, id);
  }
  IDataMgr& data = GetDataMgr();
  const bool grey = ReadValue(data, "ColorSwitch") == "Mono" || ReadValue(data, "OutputColor") == "Gray";
  auto recolour = [&](const Range& range) {
    const ImageAdjustment adjustment{ReadSetting(data, range.lightness), ReadSetting(data, range.contrast),
                                     ReadSetting(data, range.saturation)};
    RecolourPaletteRange(bitmap.colours, range.first, range.last, adjustment, grey);
  };
  if (ReadValue(data, "ElementSettingsMode") == "All") {
    recolour(kAll);
  } else {
    for (const Range& range : kParts) recolour(range);
  }
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  std::memcpy(info.data(), &bitmap.header, sizeof bitmap.header);
  std::memcpy(info.data() + sizeof bitmap.header, bitmap.colours.data(), 256 * sizeof(RGBQUAD));
  HDC screen = GetDC(GetControlWindow());
  HBITMAP made = CreateDIBitmap(screen, &bitmap.header, CBM_INIT, bitmap.pixels,
                                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  ReleaseDC(GetControlWindow(), screen);
  return made;
}

void CBitmapCtrl_Lightness::PaintTo(HDC dc) {
  const int32_t id = GetBitmapID();
  HMODULE module = id != 0 ? GetBitmapModule(id) : nullptr;
  HBITMAP bitmap = module != nullptr ? LoadBitmapResource(module, id) : nullptr;
  if (bitmap == nullptr || GetControlWindow() == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    CBitmapCtrl::PaintTo(dc);
    return;
  }
  BITMAP size{};
  GetObjectW(bitmap, sizeof size, &size);
  RECT client{};
  GetClientRect(GetControlWindow(), &client);
  // The scale spans the whole width of its control.
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  StretchBlt(dc, 0, 0, client.right, ScaleY(size.bmHeight), memory, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
  // The bitmap has to leave the memory context before it can be deleted.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

}  // namespace Kzpf
