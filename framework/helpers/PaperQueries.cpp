/*
 * Answers separate paper, locale and resolution questions, with settings read through the
 * device-model manager and the country and measure read from Windows for the user's locale. The
 * display-name code loads its format texts once in the CPaperNameFormat constructor; Format then
 * turns micrometres into tenths and fills the texts in through FormatMessageW. The booklet choice
 * matches page and output papers against fixed tables, falls back on the country, and checks the
 * device's global attributes last. A setting that cannot be read does not stop these functions:
 * the helpers report false and the callers go on with a default.
 */
#include "PaperQueries.h"

#include <array>
#include <cstdarg>
#include <cstdlib>
#include <initializer_list>
#include <vector>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "DeviceModelMgr.h"
#include "DxdSingleton.h"
#include "ResourceHandler.h"

namespace Kzpf {
namespace {

using PaperPair = std::pair<std::string_view, std::string_view>;

// (page paper, output paper) pairs a booklet can be laid out on.
constexpr std::array<PaperPair, 14> kBookletPairsA3 = {{
    {"A3", "A3"},
    {"A3", "A4"},
    {"A4", "A3"},
    {"A4", "A4"},
    {"A5", "A4"},
    {"A5", "A3"},
    {"B4", "B4"},
    {"B5", "B4"},
    {"Tabloid", "Tabloid"},
    {"Tabloid", "Letter"},
    {"Letter", "Tabloid"},
    {"Letter", "Letter"},
    {"Statement", "Letter"},
    {"Statement", "Tabloid"},
}};
// Used when "pfsst_A3Device" reads "False": every output paper here is A4 or Letter.
constexpr std::array<PaperPair, 4> kBookletPairsOther = {{
    {"A4", "A4"},
    {"A5", "A4"},
    {"Letter", "Letter"},
    {"Statement", "Letter"},
}};

// The order within a pair counts: page A5 on output A4 is in the tables, page A4 on output A5 is
// not.
template <size_t N>
bool HasPair(const std::array<PaperPair, N>& pairs, const std::string& page, const std::string& output) {
  for (const PaperPair& p : pairs) {
    if (p.first == page && p.second == output) return true;
  }
  return false;
}

template <size_t N>
bool IsPagePaper(const std::array<PaperPair, N>& pairs, const std::string& page) {
  for (const PaperPair& p : pairs) {
    if (p.first == page) return true;
  }
  return false;
}

// Digits come out lowest first, so each goes in at the front. The loop body runs once even for 0,
// which gives "0" and not an empty text.
std::u16string Decimal(uint64_t value) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return text;
}

// A format text is the message of FormatMessageW: a '%' of inserted
// text must stay a plain character.
std::u16string EscapeForFormat(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    out += c;
    if (c == u'%') out += u'%';
  }
  return out;
}

// FormatMessageW of `format` with string inserts; false when it fails.
bool FormatWithInserts(const std::u16string& format, std::initializer_list<const std::u16string*> inserts,
                       std::u16string* out) {
  // The slots stand for %1 to %3 and hold bare pointers, so the inserted strings must outlive the
  // FormatMessageW call. A fourth insert is refused rather than written past the end.
  std::array<DWORD_PTR, 3> args{};
  size_t n = 0;
  for (const std::u16string* insert : inserts) {
    if (n == args.size()) return false;
    args[n++] = reinterpret_cast<DWORD_PTR>(insert->c_str());
  }
  LPWSTR buffer = nullptr;
  // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer, hence the cast;
  // the system allocates the text and LocalFree must release it. ARGUMENT_ARRAY makes the last
  // argument a plain array instead of a va_list.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                    FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                format.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&buffer), 0,
                                reinterpret_cast<va_list*>(args.data()));
  // A format that yields an empty text also has length 0 and so counts as a failure.
  if (length == 0 || buffer == nullptr) {
    if (buffer != nullptr) LocalFree(buffer);
    return false;
  }
  out->assign(buffer, length);
  LocalFree(buffer);
  return true;
}

// The number of the user default locale's country, as decimal text of at
// most 64 characters; false when it cannot be read.
bool ReadCountryCode(int* country) {
  WCHAR text[64] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 64) <= 0) return false;
  text[63] = 0;
  long value = 0;
  bool digits = false;
  for (const WCHAR* p = text; *p >= u'0' && *p <= u'9'; ++p) {
    digits = true;
    // Growth stops at seven digits so that a long text cannot overflow: "12345678" gives 1234567.
    if (value < 1000000) value = value * 10 + (*p - u'0');
  }
  if (!digits) return false;
  *country = static_cast<int>(value);
  return true;
}

bool ReadsExactly(IDeviceModelMgr* manager, const char* feature, const char* expected) {
  if (manager == nullptr) return false;
  std::string value;
  return manager->GetValue(std::string(feature), value) == S_OK && value == expected;
}

bool GlobalReadsFalse(IDeviceModelMgr* manager, const char* key) {
  if (manager == nullptr) return false;
  std::string value;
  return manager->GetGlobalAttribute(std::string(key), value) == S_OK && value == "False";
}

// A decimal micrometre text in tenths of a millimetre (integer division),
// kept within the range of int.
int TenthsOfMm(const std::string& text) {
  // For example "210000" gives 2100. A text without a leading number gives 0, and strtoll
  // saturates on overflow, so the clamps below still see the right sign.
  long long value = std::strtoll(text.c_str(), nullptr, 10) / 100;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

namespace {

// A value in tenths as text with the tenths format text when there is one
// (`format` null without it).
std::u16string TenthsText(const std::u16string* format, const std::u16string& decimalSeparator, uint32_t tenths) {
  const std::u16string whole = Decimal(tenths / 10);
  if (tenths % 10 == 0) return whole;
  const std::u16string digit = Decimal(tenths % 10);
  // Without a separator of the user's locale the format's own "." stays:
  // dropping it would turn 8.5 into 85.
  const std::u16string separator = decimalSeparator.empty() ? std::u16string(u".") : decimalSeparator;
  if (format != nullptr) {
    std::u16string withSeparator = *format;
    const size_t dot = withSeparator.find(u'.');
    // The separator becomes part of the message itself, so it needs escaping; the inserted digits
    // do not, because FormatMessageW does not interpret inserts from an argument array.
    if (dot != std::u16string::npos) withSeparator.replace(dot, 1, EscapeForFormat(separator));
    std::u16string text;
    if (FormatWithInserts(withSeparator, {&whole, &digit}, &text)) return text;
  }
  return whole + separator + digit;
}

}  // namespace

std::u16string FormatTenthsValue(IResourceHandler* handler, const std::u16string& libraries,
                                 const std::u16string& decimalSeparator, uint32_t tenths) {
  std::u16string format;
  // A whole number needs no format text, so the library is not searched for one.
  const bool loaded = tenths % 10 != 0 && handler != nullptr &&
                      handler->LoadStringFromList(libraries, kTenthsValueFormat, &format);
  return TenthsText(loaded ? &format : nullptr, decimalSeparator, tenths);
}

CPaperNameFormat::CPaperNameFormat(HANDLE printer, std::u16string decimalSeparator)
    : separator_(std::move(decimalSeparator)) {
  CDeviceDescription_PlugIn_bin* description = nullptr;
  try {
    description = CDXDSingleton::GetInstance()->GetDeviceDescription(printer);
  } catch (const std::exception&) {
    description = nullptr;
  }
  // Leaves ready_ false, which makes Format answer the plain paper name.
  if (description == nullptr) return;
  CResourceHandler handler(description->GetSourcePath());
  std::u16string libraries;
  GetDefaultResourceDllName(description, "String", &libraries);

  WCHAR measure[2] = {};
  metric_ = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, measure, 2) > 0 && measure[0] == u'0';
  ready_ = handler.LoadStringFromList(libraries, metric_ ? kPaperNameFormatMm : kPaperNameFormatInch, &format_);
  hasTenthsFormat_ = ready_ && handler.LoadStringFromList(libraries, kTenthsValueFormat, &tenthsFormat_);
}

std::u16string CPaperNameFormat::Format(const std::u16string& paperName, uint32_t width, uint32_t length) const {
  if (!ready_) return paperName;
  // Tenths of the unit; the inch conversion is done in 64 bits so that large
  // sizes do not wrap.
  auto toTenths = [this](uint32_t value) -> uint32_t {
    // Dividing first drops the part below a millimetre, so the tenth is 0 and no decimals appear:
    // 215900 gives 2150, shown as "215".
    if (metric_) return value / 1000 * 10;
    // Example: 215900 becomes 2159, then 8500 thousandths of an inch, then 85 tenths, shown as
    // 8.5.
    return static_cast<uint32_t>((static_cast<uint64_t>(value / 100) * 1000 / 254 + 5) / 100);
  };
  const std::u16string* tenths = hasTenthsFormat_ ? &tenthsFormat_ : nullptr;
  const std::u16string widthText = TenthsText(tenths, separator_, toTenths(width));
  const std::u16string lengthText = TenthsText(tenths, separator_, toTenths(length));
  std::u16string text;
  if (!FormatWithInserts(format_, {&paperName, &widthText, &lengthText}, &text)) return paperName;
  return text;
}

std::u16string FormatPaperNameWithSize(HANDLE printer, const std::u16string& paperName,
                                       const std::u16string& decimalSeparator, uint32_t width, uint32_t length) {
  return CPaperNameFormat(printer, decimalSeparator).Format(paperName, width, length);
}

// The gaps are deliberate parts of the test: 55 and 593 answer false, as does 0.
bool IsLetterSizeCountry(int c) {
  return (c >= 1 && c <= 2) || (c >= 50 && c <= 54) || (c >= 56 && c <= 59) || (c >= 500 && c <= 592) ||
         (c >= 594 && c <= 599);
}

bool IsTrueTypeDownloadCountryCode(int c) { return c == 7 || c == 30 || c == 359; }

bool IsLetterSizeLocale() {
  int country = 0;
  return ReadCountryCode(&country) && IsLetterSizeCountry(country);
}

bool IsTrueTypeDownloadCountry() {
  int country = 0;
  return ReadCountryCode(&country) && IsTrueTypeDownloadCountryCode(country);
}

bool GetBookletPaper(IDeviceModelMgr* manager, const std::string& pagePaper, const std::string& outputPaper,
                     std::string* paper) {
  // Both settings are tested against their "off" value, so a null manager or a failed read counts
  // as an A3 device with fitting switched on.
  const bool a3Device = !ReadsExactly(manager, "pfsst_A3Device", "False");
  const bool fitToNewPage = !ReadsExactly(manager, "BookletFitToNewPage", "Off");
  std::string result;
  // An output option containing "PaperFromTray" is not matched against the pairs; the page paper
  // alone then decides, as it does when fitting is off.
  if (fitToNewPage && outputPaper.find("PaperFromTray") == std::string::npos) {
    const bool paired = a3Device ? HasPair(kBookletPairsA3, pagePaper, outputPaper)
                                 : HasPair(kBookletPairsOther, pagePaper, outputPaper);
    // On an A3 device, page A5 on output A4 stays A5, while page B5 on output A4 is not a pair and
    // gives A4.
    result = paired ? pagePaper : outputPaper;
  } else {
    const bool known = a3Device ? IsPagePaper(kBookletPairsA3, pagePaper) : IsPagePaper(kBookletPairsOther, pagePaper);
    if (known) {
      result = pagePaper;
    } else if (IsLetterSizeLocale()) {
      result = a3Device ? "Tabloid" : "Letter";
    } else {
      result = a3Device ? "A3" : "A4";
    }
  }
  // Runs after both branches, so it can also replace a paper the tables or the country chose. Only
  // an attribute that reads exactly "False" forces A4; an unreadable one leaves the result alone.
  if ((result == "Tabloid" || result == "Letter") &&
      GlobalReadsFalse(manager, "*CapSupport_PSSignatureSizeTabloid:")) {
    result = "A4";
  } else if (result == "Statement" && GlobalReadsFalse(manager, "*CapSupport_PSSignatureSizeLetter:")) {
    result = "A4";
  }
  if (paper != nullptr) *paper = result;
  return true;
}

int ScaleLengthForDpi(int pixelsPerInch, int length) {
  const double scaled = pixelsPerInch / 96.0 * length;
  if (std::isnan(scaled)) return 0;
  // The limits are tested before the cast because converting a double outside the range of int is
  // undefined. In range, 120 pixels per inch and length 5 give 6.25, cut to 6.
  if (scaled >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (scaled <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(scaled);
}

// The header spells these indexes as its own numbers; the build stops if they ever differ from the
// Windows ones.
static_assert(kLogPixelsX == LOGPIXELSX && kLogPixelsY == LOGPIXELSY);

int ScaleForDpi(HDC dc, int length, int index) {
  return ScaleLengthForDpi(GetDeviceCaps(dc, DpiCapsIndex(index)), length);
}

bool GetOptionPaperDimension(IDeviceModelMgr* manager, const std::string& feature, int* smaller, int* larger) {
  int a = 0;
  int b = 0;
  bool ok = false;
  std::string option;
  std::vector<std::string> values;
  // The checks run in this order because the attribute lookup needs the option read before it, and
  // values[1] needs two entries.
  if (manager != nullptr && manager->GetValue(feature, option) == S_OK && !option.empty() &&
      manager->GetOptionAttribute(feature, option, "PaperDimension", values) == S_OK && values.size() >= 2) {
    a = TenthsOfMm(values[0]);
    b = TenthsOfMm(values[1]);
    ok = true;
  }
  // Written on failure too, as 0, so callers do not keep stale sizes. Values "297000" and "210000"
  // give 2100 and 2970 whatever their order.
  if (smaller != nullptr) *smaller = a < b ? a : b;
  if (larger != nullptr) *larger = a < b ? b : a;
  return ok;
}

bool GetEdgeModeKeyword(int bodyWidth, int bodyLength, int finishedWidth, int finishedLength, std::string* keyword) {
  // Stays null for combinations without a mode, such as a finished size shorter only in length or
  // larger than the body in either direction.
  const char* mode = nullptr;
  if (finishedWidth == bodyWidth && finishedLength == bodyLength) {
    mode = kEdgeModeOff;
  } else if (finishedWidth < bodyWidth && finishedLength == bodyLength) {
    mode = kEdgeModeFace;
  } else if (finishedWidth < bodyWidth && finishedLength < bodyLength) {
    mode = kEdgeModeFullBleed;
  }
  if (keyword != nullptr) *keyword = mode != nullptr ? mode : "";
  return mode != nullptr;
}

}  // namespace Kzpf
