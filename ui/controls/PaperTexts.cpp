/*
 * Helpers that read, shorten and compare paper names and sizes for the tray menu and the booklet
 * settings. Custom sizes pass through one strict parser before they are formatted, and bracketed
 * name parts are cut with delimiters loaded from the string resources. The tray scan counts
 * positions, maps them to tray numbers and reads each tray's size to find names that occur more
 * than once. The remaining functions pair paper sizes and work out the booklet trim from the long
 * edge of a sheet. Failures are reported as an empty result, false or 0.
 */
#include "PaperTexts.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <map>

#include "CstHandler.h"
#include "DataMgr.h"
#include "FinishingCodes.h"
#include "KzText.h"
#include "PaperInfo.h"

namespace Kzpf {
namespace {

// The largest dimension a custom size may name: ten metres, far beyond any
// sheet, well inside the arithmetic below.
constexpr int64_t kLargestDimension = 10'000'000;

bool StartsWithText(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// A dimension of a custom size: digits only, at most ten metres.
std::optional<int64_t> Dimension(const std::string& text) {
  // Twelve digits at most keep the sum below far inside 64 bits, so the upper bound can be tested
  // after the loop without overflow.
  if (text.empty() || text.size() > 12) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kLargestDimension) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::pair<int64_t, int64_t>> ParseCustomSize(const std::string& value) {
  if (!StartsWithText(value, "*Size:")) return std::nullopt;
  const size_t colon = value.find(':');
  const size_t comma = value.find(',');
  if (colon == std::string::npos || comma == std::string::npos || comma < colon) return std::nullopt;
  const std::optional<int64_t> width = Dimension(value.substr(colon + 1, comma - colon - 1));
  // Takes everything after the first comma, so a second comma or a unit fails the digits test.
  // "*Size:210000,297000" gives 210000 and 297000.
  const std::optional<int64_t> height = Dimension(value.substr(comma + 1));
  if (!width || !height) return std::nullopt;
  return std::make_pair(*width, *height);
}

std::u16string StripBracketedPart(IDataMgr& data, const std::u16string& text, unsigned stringId) {
  std::u16string libraries, delimiters;
  data.GetResourceDllName("String", libraries);
  // Without the delimiter string the text comes back unchanged, since RemoveBracketedPart needs
  // two characters.
  if (!data.LoadString(libraries, stringId, delimiters)) delimiters.clear();
  return RemoveBracketedPart(text, delimiters);
}

std::u16string FormatCustomSize(const std::string& value, bool inches) {
  const auto size = ParseCustomSize(value);
  if (!size) return {};
  const auto [width, height] = *size;
  char text[96];
  if (inches) {
    // d x 10 / 254 is the size in thousandths of an inch.
    auto whole = [](int64_t d) { return d * 10 / 254 / 1000; };
    // Digits are cut off, not rounded: 215900 becomes 8500 thousandths and prints as 8.5, while
    // 210000 becomes 8267 and prints as 8.2.
    auto tenths = [&](int64_t d) { return (d * 10 / 254 - whole(d) * 1000) / 100; };
    std::snprintf(text, sizeof text, "%lld.%lldx%lld.%lld\"", static_cast<long long>(whole(width)),
                  static_cast<long long>(tenths(width)), static_cast<long long>(whole(height)),
                  static_cast<long long>(tenths(height)));
  } else {
    std::snprintf(text, sizeof text, "%lldx%lldmm", static_cast<long long>(width / 1000),
                  static_cast<long long>(height / 1000));
  }
  return Utf8ToWide(text);
}

std::u16string RemoveBracketedPart(const std::u16string& text, const std::u16string& delimiters) {
  // A delimiter string shorter than its pair names no bracket: nothing to
  // take out (the characters after it are no delimiters).
  if (delimiters.size() < 2) return text;
  // Both searches run from the end, so only the last bracketed part goes, together with one blank
  // before it: with "()" the text "A4 (Plain)" becomes "A4". A closing bracket before the opening
  // one leaves the text as it is.
  const size_t open = text.rfind(delimiters[0]);
  const size_t close = text.rfind(delimiters[1]);
  if (open == std::u16string::npos || close == std::u16string::npos || open > close) return text;
  std::u16string before = text.substr(0, open);
  if (!before.empty() && before.back() == u' ') before.pop_back();
  return before + text.substr(close + 1);
}

std::optional<uint32_t> TrayNumberOfPosition(IDataMgr& data, int64_t position) {
  // A position before the first tray (no tray shown before it, less the
  // automatic colour-and-type entry) has no tray number; passed on it would
  // wrap to the largest number and name features nobody has.
  if (position < 1 || position > 99) return std::nullopt;
  return MapTrayNumber(&data, static_cast<DWORD>(position));
}

std::u16string GetPaperSizesInMultipleTrays(IDataMgr& data) {
  StringVector trays;
  if (FAILED(data.GetOptionList(std::string("InputBin"), trays, 0))) return {};
  std::u16string libraries, delimiters;
  data.GetResourceDllName("String", libraries);
  if (!data.LoadString(libraries, 35092, delimiters)) delimiters.clear();
  CCstOptionsInfo constrained;
  if (ICstHandler* handler = data.GetCstHandler()) handler->GetConstrainedOptions(nullptr, 0, "InputBin", constrained);
  auto hidden = [&](const std::string& option) {
    for (const CstOptionLevel& entry : constrained.GetList()) {
      if (entry.option == option && entry.level == 10) return true;
    }
    return false;
  };
  std::map<std::u16string, int> counts;
  int64_t counter = 1;
  for (const std::string& tray : trays) {
    if (tray == "Auto" || tray == "Auto_Type_Color" || hidden(tray)) continue;
    // Positions are counted as in the tray menu's CollectTrayPapers, with "Bypass" taking one and
    // hidden trays none. The two must stay in step to read the same trays.
    const int64_t position = counter++;
    if (tray == "Bypass") continue;
    const std::optional<uint32_t> number = TrayNumberOfPosition(data, position);
    if (!number) continue;
    std::string size;
    if (FAILED(data.GetValue("PaperSize_Tray" + std::to_string(*number), size)) || StartsWithText(size, "*Size:")) {
      continue;
    }
    std::u16string name;
    if (!data.GetOptionDisplayName(std::string("PaperSize"), size, name) || name == u"unknown") continue;
    // Counted without the bracketed part, so names that differ only there add up. Two trays with
    // A4 and one with A3 give "|A4|".
    ++counts[RemoveBracketedPart(name, delimiters)];
  }
  std::u16string list;
  for (const auto& [name, count] : counts) {
    if (count > 1) list += u"|" + name + u"|";
  }
  return list;
}

namespace {

// Each pair is listed in both directions, so a search of the first column is enough.
constexpr std::pair<const char*, const char*> kSizePairs[] = {
    {"A3", "A4"},       {"A4", "A3"},     {"B4", "B5"},   {"B5", "B4"},
    {"Tabloid", "Letter"}, {"Letter", "Tabloid"}, {"8KAI", "16KAI"}, {"16KAI", "8KAI"},
    {"8KAI_GCO", "16KAI_GCO"}, {"16KAI_GCO", "8KAI_GCO"},
};

std::string ValueOf(IDataMgr& data, const std::string& feature) {
  std::string value;
  if (FAILED(data.GetValue(feature, value))) value.clear();
  return value;
}

}  // namespace

bool GetMixedSizePairPaper(const std::string& paper, std::string& partner) {
  for (const auto& [size, other] : kSizePairs) {
    if (paper == size) {
      partner = other;
      return true;
    }
  }
  partner.clear();
  return false;
}

bool StandardPaperLongEdge(IDataMgr& data, int32_t& edge) {
  const std::string holder = ValueOf(data, "StandardPaperSize");
  if (holder.empty()) return false;
  // Two lookups are needed: the value of "StandardPaperSize" is itself the keyword of the feature
  // that holds the paper.
  const std::string paper = ValueOf(data, holder);
  if (paper.empty()) return false;
  std::unique_ptr<CPaperInfo> info = CPaperInfo::Create(data.GetDeviceModelMgr(), paper);
  if (info == nullptr) return false;
  // Thousandths of a millimetre, rounded to tenths.
  edge = (std::max(info->PaperWidth(), info->PaperLength()) + 50) / 100;
  return true;
}

// The result is half the long edge less the value, in tenths of a millimetre: an edge of 4200 and
// a value of 2050 give 50. It is negative when the value exceeds the half, and a failed read
// returns 0, which callers can't tell from a true zero.
int32_t GetBookletTrimWidth(int32_t value, IDataMgr& data) {
  std::string trim;
  if (FAILED(data.GetValue(std::string("BookletTrim"), trim))) return 0;
  int32_t edge = 0;
  if (trim != "Off") {
    if (!StandardPaperLongEdge(data, edge)) return 0;
  } else {
    int stored = 0;
    if (FAILED(data.GetValue(std::string("TrimWidthLongEdgeSize"), stored))) return 0;
    edge = stored;
  }
  // The subtraction is done in 64 bits and then clamped, as an extreme value would overflow 32
  // bits. Halving a positive odd edge drops the half tenth.
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(edge / 2) - value, INT32_MIN, INT32_MAX));
}

}  // namespace Kzpf
