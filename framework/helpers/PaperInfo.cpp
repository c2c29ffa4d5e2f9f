/*
 * Works out printable areas of paper sizes, and from them the percentage that fits a document page
 * onto the output paper. CPaperInfo loads dimensions and margins from the option attributes of
 * "PaperSize"; the document and output functions start from it, let GetPrinterPrintableSize
 * replace the area by what the printer can reach, and then apply their own settings.
 * ComputeFitScalePercent compares the two results. Lengths are in micrometres, and sums are formed
 * in 64 bits before they are brought back to 32. The rest parses poster and origin texts and looks
 * up the user's country in a table of regional papers.
 */
#include "PaperInfo.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "DeviceModelMgr.h"
#include "FeatureState.h"
#include "ValueConversions.h"

namespace Kzpf {

namespace {

// Serves in two ways: as the feature whose current value replaces kSameAsPaperSize, and as the
// feature whose options carry the dimension, area and origin attributes.
constexpr const char* kPaperSizeFeature = "PaperSize";

std::string ResolvePaper(IDeviceModelMgr* manager, const std::string& paper) {
  return paper == kSameAsPaperSize ? ReadFeatureValue(manager, kPaperSizeFeature) : paper;
}

// Differences of values read from data may leave 32 bits; they saturate.
int32_t Saturate(long long value) {
  // For example, 2147483647 minus -1 stays 2147483647 instead of wrapping to a negative length.
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Succeeds only with at least `needed` values, so callers may index that many without checking the
// size again.
bool ReadOptionValues(IDeviceModelMgr* manager, const std::string& paper, const char* key, size_t needed,
                      std::vector<std::string>* values) {
  values->clear();
  return manager != nullptr &&
         SUCCEEDED(manager->GetOptionAttribute(std::string(kPaperSizeFeature), paper, std::string(key), *values)) &&
         values->size() >= needed;
}

// 1/1200 inch to micrometres.
DWORD OriginToMicrons(DWORD value) { return static_cast<DWORD>(static_cast<uint64_t>(value) * 254 / 12); }

// The search is allowed to match at position 0 only, so the rest of the text is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// One direction of the fit: o * 1000 / d + 5, truncated, then tenths to
// percent; false when the ratio leaves the range of a percentage.
bool FitPercent(int32_t output, int32_t document, int32_t* percent) {
  // The added 5 rounds to the nearest percent: 200 over 300 gives 666.7 + 5 = 671.7, cut to 671,
  // then 67. Callers pass a document side above 0, so there is no division by zero.
  const float value = static_cast<float>(output) * 1000.0f / static_cast<float>(document) + 5.0f;
  // Converting a float beyond the integer range is undefined, so the test comes before the cast.
  // Written as a negation, it also refuses a value that is not a number.
  if (!(value < static_cast<float>(INT32_MAX))) return false;
  *percent = static_cast<int32_t>(value) / 10;
  return true;
}

}  // namespace

// ---- CPaperInfo ----------------------------------------------------------------------------
std::unique_ptr<CPaperInfo> CPaperInfo::Create(IDeviceModelMgr* manager, const std::string& paper) {
  try {
    std::unique_ptr<CPaperInfo> info(new CPaperInfo(manager));
    // Load reports no failure: a paper with unreadable attributes still yields an object, so a
    // non-null result does not mean that sizes were found.
    info->Load(paper);
    return info;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CPaperInfo::~CPaperInfo() = default;

// Fills the object in two stages. When the dimensions cannot be read nothing but the paper name is
// set; when only the area is missing, the dimensions stay and the printable size and margins keep
// their initial values.
void CPaperInfo::Load(const std::string& paper) {
  paper_ = ResolvePaper(manager_, paper);
  std::vector<std::string> values;
  if (!ReadOptionValues(manager_, paper_, "PaperDimension", 2, &values)) return;
  paperWidth_ = LeadingInt(values[0]);
  paperLength_ = LeadingInt(values[1]);
  if (!ReadOptionValues(manager_, paper_, "ImageableArea", 4, &values)) return;
  // Top and bottom are heights above the lower edge, right and left
  // distances from the left edge.
  const long long top = LeadingInt(values[0]);
  const long long bottom = LeadingInt(values[1]);
  const long long right = LeadingInt(values[2]);
  const long long left = LeadingInt(values[3]);
  printableWidth_ = Saturate(right - left);
  printableLength_ = Saturate(top - bottom);
  leftMargin_ = Saturate(left);
  bottomMargin_ = Saturate(bottom);
  rightMargin_ = Saturate(paperWidth_ - right);
  topMargin_ = Saturate(paperLength_ - top);
}

// ---- Printable areas -------------------------------------------------------------------------
bool GetPrinterPrintableSize(IDeviceModelMgr* manager, const std::string& paper, const CPaperInfo& info,
                             int32_t* width, int32_t* length) {
  if (width == nullptr || length == nullptr) return false;
  // PostScript takes the area straight from the paper's attribute; the "Margins" setting further
  // down is not consulted. When the attribute is missing, the outputs stay as the caller set them.
  if (ReadFeatureValue(manager, "PDLKind") == "PS") {
    std::vector<std::string> values;
    if (!ReadOptionValues(manager, paper, "ImageableArea", 4, &values)) return false;
    *width = Saturate(static_cast<long long>(LeadingInt(values[2])) - LeadingInt(values[3]));
    *length = Saturate(static_cast<long long>(LeadingInt(values[0])) - LeadingInt(values[1]));
    return true;
  }
  DWORD x = 0;
  DWORD y = 0;
  // These papers take the origin from the "SpecifySize" option instead of their own. Each axis
  // falls back to 0 by itself, while for other papers both are zeroed together.
  if (StartsWith(paper, "KZC_") || StartsWith(paper, "KZL_")) {
    // Custom forms print with the origin of the free size.
    if (!GetCustomPrintableOrigin(manager, "*CustPrintableOriginX:", &x)) x = 0;
    if (!GetCustomPrintableOrigin(manager, "*CustPrintableOriginY:", &y)) y = 0;
  } else if (!GetPrintableOrigin(manager, paper, &x, &y)) {
    x = 0;
    y = 0;
  }
  *width = Saturate(static_cast<long long>(info.PaperWidth()) - 2LL * x);
  *length = Saturate(static_cast<long long>(info.PaperLength()) - 2LL * y);
  // Without margins the whole sheet counts, which overrides the origin. Otherwise the origin is
  // taken off on both sides: an x of 2116 leaves 210000 - 4232 = 205768.
  if (ReadFeatureValue(manager, "Margins") == "None") {
    *width = info.PaperWidth();
    *length = info.PaperLength();
  }
  return true;
}

// The area loaded by CPaperInfo is the fallback: `w` and `l` start from it and keep it when
// GetPrinterPrintableSize fails, whose result is therefore not tested.
bool GetDocumentPrintableSize(IDeviceModelMgr* manager, const std::string& paper, int32_t* width, int32_t* length) {
  if (width == nullptr || length == nullptr) return false;
  const std::unique_ptr<CPaperInfo> info = CPaperInfo::Create(manager, paper);
  if (!info) return false;
  int32_t w = info->PrintableWidth();
  int32_t l = info->PrintableLength();
  // The resolved name from `info` is passed, not `paper`, because the callee looks at the name's
  // prefix and reads attributes by it, and kSameAsPaperSize would match neither.
  GetPrinterPrintableSize(manager, info->Paper(), *info, &w, &l);
  // Only when all four settings agree do the paper's own margins replace the area derived from the
  // printable origin.
  if (ReadFeatureValue(manager, "ImageableAreaSetting") == "On" && ReadFeatureValue(manager, "SpecifyMargins") == "On" &&
      ReadFeatureValue(manager, "PDLKind") == "KOVA" && ReadFeatureValue(manager, "Margins") == "Standard") {
    w = Saturate(static_cast<long long>(info->PaperWidth()) - info->LeftMargin() - info->RightMargin());
    l = Saturate(static_cast<long long>(info->PaperLength()) - info->TopMargin() - info->BottomMargin());
  }
  *width = w;
  *length = l;
  return true;
}

// Starts like the document size, then lets a margin shift narrow the area and a poster multiply
// it. The shift has to come first, since it applies to a single sheet. Outputs are written only on
// success.
bool GetOutputPrintableSize(IDeviceModelMgr* manager, const std::string& paper, int32_t* width, int32_t* length) {
  if (width == nullptr || length == nullptr) return false;
  const std::unique_ptr<CPaperInfo> info = CPaperInfo::Create(manager, paper);
  if (!info) return false;
  long long w = info->PrintableWidth();
  long long l = info->PrintableLength();
  {
    // The callee writes 32-bit values, so it gets temporaries; the running sizes stay in 64 bits
    // for the poster multiplication.
    int32_t pw = static_cast<int32_t>(w);
    int32_t pl = static_cast<int32_t>(l);
    GetPrinterPrintableSize(manager, info->Paper(), *info, &pw, &pl);
    w = pw;
    l = pl;
  }

  const std::string position = ReadFeatureValue(manager, "MarginShiftPosition");
  if (ReadFeatureValue(manager, "MarginShiftAutoFit") == "On" && position != "NoShift" && ReadFeatureValue(manager, "PDLKind") != "PS") {
    int side = 0;
    // An unreadable shift counts as 0.
    if (manager == nullptr || FAILED(manager->GetValue(std::string("MarginShiftSide1"), side))) side = 0;
    const long long shift = static_cast<long long>(side) * 100;  // tenths of a millimetre
    // The shift replaces a margin only when it is larger. With length 297000, top and bottom
    // margins of 5000 and a side of 100, the shift is 10000 and the length becomes 297000 - 5000 -
    // 10000 = 282000. The next three branches do the same for the other edges.
    if (position == "Landscape_Left" || position == "Portrait_Bottom") {
      if (info->BottomMargin() < shift) l = info->PaperLength() - static_cast<long long>(info->TopMargin()) - shift;
    } else if (position == "Landscape_Right" || position == "Portrait_Top") {
      if (info->TopMargin() < shift) l = info->PaperLength() - static_cast<long long>(info->BottomMargin()) - shift;
    } else if (position == "Portrait_Left" || position == "Landscape_Top") {
      if (info->LeftMargin() < shift) w = info->PaperWidth() - static_cast<long long>(info->RightMargin()) - shift;
    } else if (position == "Portrait_Right" || position == "Landscape_Bottom") {
      if (info->RightMargin() < shift) w = info->PaperWidth() - static_cast<long long>(info->LeftMargin()) - shift;
    }
  }

  WORD columns = 0;
  WORD rows = 0;
  if (ReadFeatureValue(manager, "PageLayout") == "Poster" && GetPosterTiles(manager, &columns, &rows)) {
    // For "1x2", an area of 200000 by 287000 becomes 287000 by 400000. Other layouts only
    // multiply: "2x2" gives 400000 by 574000.
    if (columns == 1 && rows == 2) {
      // Two tiles one above the other are printed side by side on a turned
      // sheet.
      const long long oldWidth = w;
      w = l;
      l = oldWidth * 2;
    } else {
      w *= columns;
      l *= rows;
    }
  }
  // A poster of many tiles on a large sheet can pass what 32 bits hold;
  // that is no size, not a wrapped one.
  if (w < INT32_MIN || w > INT32_MAX || l < INT32_MIN || l > INT32_MAX) return false;
  *width = static_cast<int32_t>(w);
  *length = static_cast<int32_t>(l);
  return true;
}

// Returns 0 when no scale can be given, so callers must not use the result as a factor before
// testing it.
int32_t ComputeFitScalePercent(IDeviceModelMgr* manager, const std::string& documentPaper,
                               const std::string& outputPaper) {
  int32_t dw = 0, dl = 0, ow = 0, ol = 0;
  if (!GetDocumentPrintableSize(manager, documentPaper, &dw, &dl)) return 0;
  if (!GetOutputPrintableSize(manager, outputPaper, &ow, &ol)) return 0;
  // An area with a side of 0 or less (unreadable sizes, margins larger than
  // the paper) gives no ratio.
  if (dw <= 0 || dl <= 0 || ow <= 0 || ol <= 0) return 0;
  int32_t byWidth = 0, byLength = 0;
  if (!FitPercent(ow, dw, &byWidth) || !FitPercent(ol, dl, &byLength)) return 0;
  // The smaller ratio is the one at which both sides fit: 71 by width and 70 by length give 70.
  return std::min(byWidth, byLength);
}

// ---- Settings ----------------------------------------------------------------------------------
bool GetPosterTiles(IDeviceModelMgr* manager, WORD* columns, WORD* rows) {
  if (columns == nullptr || rows == nullptr) return false;
  const std::string mode = ReadFeatureValue(manager, "PosterMode");
  // "2x3" gives 2 columns and 3 rows. A text without 'x', or with nothing after it, fails and
  // leaves both outputs untouched.
  const size_t x = mode.find('x');
  if (x == std::string::npos || x + 1 >= mode.size()) return false;
  *columns = static_cast<WORD>(LeadingInt(mode.substr(0, x)));
  *rows = static_cast<WORD>(LeadingInt(mode.substr(x + 1)));
  return true;
}

bool GetPrintableOrigin(IDeviceModelMgr* manager, const std::string& paper, DWORD* x, DWORD* y) {
  if (manager == nullptr || x == nullptr || y == nullptr) return false;
  std::vector<std::string> values;
  if (!ReadOptionValues(manager, ResolvePaper(manager, paper), "*PrintableOrigin:", 1, &values)) return false;
  // "(x,y)"
  const std::string& text = values.front();
  // Each search starts behind the previous hit, and a miss is carried on to the end, so testing
  // `close` alone proves that all three marks exist in order. Values are 1/1200 inch: "(100,120)"
  // gives x = 100 * 254 / 12 = 2116 and y = 2540.
  const size_t open = text.find('(');
  const size_t comma = open == std::string::npos ? std::string::npos : text.find(',', open + 1);
  const size_t close = comma == std::string::npos ? std::string::npos : text.find(')', comma + 1);
  if (close == std::string::npos) return false;
  *x = OriginToMicrons(static_cast<DWORD>(LeadingInt(text.substr(open + 1, comma - open - 1))));
  *y = OriginToMicrons(static_cast<DWORD>(LeadingInt(text.substr(comma + 1, close - comma - 1))));
  return true;
}

// Takes one axis per call, chosen by `key`, and a plain number rather than a bracketed pair.
bool GetCustomPrintableOrigin(IDeviceModelMgr* manager, const std::string& key, DWORD* value) {
  if (value == nullptr) return false;
  std::vector<std::string> values;
  if (!ReadOptionValues(manager, "SpecifySize", key.c_str(), 1, &values)) return false;
  *value = OriginToMicrons(static_cast<DWORD>(LeadingInt(values.front())));
  return true;
}

// An unreadable feature reads as empty and therefore equals an empty option.
bool IsFeatureSetTo(IDeviceModelMgr* manager, const std::string& feature, const std::string& option) {
  return ReadFeatureValue(manager, feature) == option;
}

// ---- Regional paper ----------------------------------------------------------------------------
const std::array<RegionalPaperEntry, 68> RegionalPaperTable = {{
    {1, "Inch", "Taiwan"}, {2, "Inch", "Taiwan"}, {7, "Legal13", "Taiwan"},
    {20, "Legal13", "Taiwan"}, {27, "Legal13", "Taiwan"}, {30, "Legal13", "Taiwan"},
    {31, "Legal13", "Taiwan"}, {32, "Legal13", "Taiwan"}, {33, "Legal13", "Taiwan"},
    {34, "Legal13", "Taiwan"}, {36, "Legal13", "Taiwan"}, {39, "Legal13", "Taiwan"},
    {40, "Legal13", "Taiwan"}, {41, "Legal13", "Taiwan"}, {43, "Legal13", "Taiwan"},
    {44, "Legal13", "Taiwan"}, {45, "Legal13", "Taiwan"}, {46, "Legal13", "Taiwan"},
    {47, "Legal13", "Taiwan"}, {48, "Legal13", "Taiwan"}, {49, "Legal13", "Taiwan"},
    {51, "Legal", "Taiwan"}, {52, "Legal", "Taiwan"}, {54, "Legal", "Taiwan"},
    {55, "Legal", "Taiwan"}, {56, "Legal", "Taiwan"}, {57, "Legal", "Taiwan"},
    {58, "Legal", "Taiwan"}, {60, "Kai", "Taiwan"}, {61, "Legal13", "Taiwan"},
    {62, "Kai", "Taiwan"}, {63, "Kai", "Taiwan"}, {64, "Legal13", "Taiwan"},
    {65, "Kai", "Taiwan"}, {66, "Kai", "Taiwan"}, {81, "Mm", "Taiwan"},
    {82, "Kai", "Taiwan"}, {84, "Kai", "Taiwan"}, {86, "Kai", "GCO"},
    {90, "Legal13", "Taiwan"}, {91, "Legal13", "Taiwan"}, {92, "Legal13", "Taiwan"},
    {212, "Legal13", "Taiwan"}, {213, "Legal13", "Taiwan"}, {216, "Legal13", "Taiwan"},
    {254, "Legal13", "Taiwan"}, {263, "Legal13", "Taiwan"}, {351, "Legal13", "Taiwan"},
    {353, "Legal13", "Taiwan"}, {358, "Legal13", "Taiwan"}, {359, "Legal13", "Taiwan"},
    {420, "Legal13", "Taiwan"}, {421, "Legal13", "Taiwan"}, {593, "Legal", "Taiwan"},
    {852, "Kai", "GCO"}, {886, "Kai", "Taiwan"}, {961, "Legal13", "Taiwan"},
    {962, "Legal13", "Taiwan"}, {963, "Legal13", "Taiwan"}, {965, "Legal13", "Taiwan"},
    {966, "Legal13", "Taiwan"}, {967, "Legal13", "Taiwan"}, {968, "Legal13", "Taiwan"},
    {971, "Legal13", "Taiwan"}, {972, "Legal13", "Taiwan"}, {973, "Legal13", "Taiwan"},
    {974, "Legal13", "Taiwan"}, {981, "Legal13", "Taiwan"},
}};

const RegionalPaperEntry* FindRegionalPaperEntry() {
  DWORD country = 0;
  // With LOCALE_RETURN_NUMBER the call stores a DWORD instead of text, yet the size is still
  // counted in characters: 4 bytes are 2 WCHARs. A result of 0 means failure.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&country),
                     sizeof(country) / sizeof(WCHAR)) == 0) {
    return nullptr;
  }
  for (const RegionalPaperEntry& entry : RegionalPaperTable) {
    // The pointer leads into the constant table, so the caller must not free it. Country code 81
    // finds the "Mm" entry; a code that is not listed gives null, the same answer as a failed
    // query.
    if (entry.countryCode == country) return &entry;
  }
  return nullptr;
}

}  // namespace Kzpf
