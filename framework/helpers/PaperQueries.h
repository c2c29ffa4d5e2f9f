// Paper and regional questions of the dialogs, the custom forms, the
// paper-size features and the print-time code: a paper's display name with
// its size in the user's units, whether the user's country uses Letter paper
// or wants bitmap TrueType handling, the paper a booklet is laid out on, a
// screen length scaled to the device resolution, the size of a feature's
// current paper option and the trimming mode two sizes imply.
//
// Nothing is kept between calls (but by a CPaperNameFormat); settings are read through the device-model
// manager. Paper lengths are micrometres unless said otherwise. Country codes
// are the numbers of LOCALE_ICOUNTRY of the user default locale. Nothing
// throws.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;
class IResourceHandler;

// Format texts of the default string library.
inline constexpr DWORD kPaperNameFormatMm = 50126;    // %1 name, %2 width, %3 length
inline constexpr DWORD kPaperNameFormatInch = 50127;  // the same in inches
inline constexpr DWORD kTenthsValueFormat = 50128;    // %1 integer part, %2 tenths digit

// The paper's display name with its size: whole millimetres when the user's
// locale measures metric (LOCALE_IMEASURE "0"), else tenths of an inch. The
// format texts come from the description's default string library; without
// the description or its texts the plain paper name is answered.
std::u16string FormatPaperNameWithSize(HANDLE printer, const std::u16string& paperName,
                                       const std::u16string& decimalSeparator, uint32_t width, uint32_t length);

// The same for many papers of one printer: the description, its format
// texts and the user's measure are looked up once, when it is made (a list
// of forms names each of its papers with one).
class CPaperNameFormat {
 public:
  CPaperNameFormat(HANDLE printer, std::u16string decimalSeparator);
  std::u16string Format(const std::u16string& paperName, uint32_t width, uint32_t length) const;

 private:
  std::u16string separator_;
  bool ready_ = false;  // the description and its paper format text were found
  bool metric_ = false;
  std::u16string format_;
  bool hasTenthsFormat_ = false;
  std::u16string tenthsFormat_;
};

// A value in tenths as text: "%d" of the integer part when the tenth is 0,
// else the format text 50128 of the libraries with the decimal separator in
// place of its first "." (an empty separator keeps the "."). Without that
// text the number is written with the separator (or ".") directly.
std::u16string FormatTenthsValue(IResourceHandler* handler, const std::u16string& libraries,
                                 const std::u16string& decimalSeparator, uint32_t tenths);

// Countries 1-2, 50-54, 56-59, 500-592 and 594-599; false when the country
// cannot be read.
bool IsLetterSizeLocale();
// Countries 7, 30 and 359.
bool IsTrueTypeDownloadCountry();
// The two tests on a country code.
bool IsLetterSizeCountry(int country);
bool IsTrueTypeDownloadCountryCode(int country);

// The paper on which booklet pages of `pagePaper` are laid out when the
// output paper is `outputPaper` (PaperSize option keywords). Always true.
bool GetBookletPaper(IDeviceModelMgr* manager, const std::string& pagePaper, const std::string& outputPaper,
                     std::string* paper);

// A length at 96 dpi scaled to a device resolution in pixels per inch:
// (int)(pixelsPerInch / 96.0 * length), truncating, kept within the range of
// int.
int ScaleLengthForDpi(int pixelsPerInch, int length);
inline constexpr int kLogPixelsX = 88;
inline constexpr int kLogPixelsY = 90;
// The GetDeviceCaps index ScaleForDpi asks for: LOGPIXELSX stays, any other
// value means LOGPIXELSY.
inline constexpr int DpiCapsIndex(int index) { return index == kLogPixelsX ? kLogPixelsX : kLogPixelsY; }
// A length at 96 dpi scaled to the resolution of a device context
// (GetDeviceCaps with DpiCapsIndex(index)). A context that names no device
// has no resolution, so the result is 0.
int ScaleForDpi(HDC dc, int length, int index);

// The "PaperDimension" of the feature's current option in tenths of a
// millimetre, the smaller value first; false with (0, 0) when the option or
// its dimension cannot be read.
bool GetOptionPaperDimension(IDeviceModelMgr* manager, const std::string& feature, int* smaller, int* larger);

// Edge modes of perfect binding.
inline constexpr const char* kEdgeModeOff = "OFF";
inline constexpr const char* kEdgeModeFace = "FACE";
inline constexpr const char* kEdgeModeFullBleed = "FULLBLEED";

// The trimming mode from the body size to the finished size: "OFF" when they
// are equal, "FACE" when only the width is smaller, "FULLBLEED" when both are
// smaller; otherwise an empty keyword and false.
bool GetEdgeModeKeyword(int bodyWidth, int bodyLength, int finishedWidth, int finishedLength, std::string* keyword);

}  // namespace Kzpf
