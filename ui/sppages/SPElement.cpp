/*
 * Holds the covers, inserts and exception pages of the special-pages list, and builds the texts
 * the list view shows for them. Each entry class adds its own options to the paper data of the
 * base class, compares itself with another entry, clones itself, and gives a position, a kind and
 * a paper text. The paper texts share helpers that take display names from the data manager and
 * format custom sizes by integer arithmetic. The entries keep no data manager: it is passed in on
 * each call, and without one the names come out empty.
 */
#include "SPElement.h"

#include <cstdlib>

#include "DataMgr.h"

namespace Kzpf {

namespace {

// Numbered texts of the string library.
constexpr UINT kTextFrontCoverPosition = 54435;
constexpr UINT kTextBackCoverPosition = 54436;
constexpr UINT kTextCoverKind = 54437;
constexpr UINT kTextQuantityLabel = 54438;
constexpr UINT kTextInsertKind = 54439;
constexpr UINT kTextExceptionKind = 54440;
constexpr UINT kTextCustomColour = 54444;
constexpr UINT kTextCustomType = 54445;
// FromInserterTray compares with this level alone, so a tray option at another level, dimmed for
// example, still counts as offered.
constexpr int32_t kLevelHidden = 10;

// Widens char by char, which is right only for 7-bit text; the callers here pass digits, signs,
// points and unit names.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Loaded(IDataMgr* dm, UINT id) {
  std::u16string text;
  if (dm != nullptr) dm->LoadString(id, text);
  return text;
}

std::u16string OptionName(IDataMgr* dm, const char* feature, const std::string& option) {
  std::u16string name;
  if (dm != nullptr) dm->GetOptionDisplayName(feature, option, name);
  return name;
}

std::u16string FeatureName(IDataMgr* dm, const char* feature) {
  std::u16string name;
  if (dm != nullptr) dm->GetFeatureDisplayName(std::string(feature), name);
  return name;
}

// "size, colour, type" of the entry's paper.
std::u16string PaperDescription(const CSPElement& entry, IDataMgr* dm) {
  std::u16string text;
  // A custom size has no option name worth showing, so its measurements are formatted instead.
  if (entry.GetPaperSize() == "SpecifySize") {
    text += FormatCustomSize(entry.GetCustomWidth(), entry.GetCustomLength(), entry.GetUnits(), dm);
  } else {
    text += OptionName(dm, "SPPaperSize", entry.GetPaperSize());
  }
  text += u", ";
  // The custom text is put in front of the option name, not in its place, and no space is added
  // between them. Any keyword containing "Custom" qualifies, wherever the word stands in it.
  if (entry.GetPaperColor().find("Custom") != std::string::npos) text += Loaded(dm, kTextCustomColour);
  text += OptionName(dm, "SPPaperColor", entry.GetPaperColor());
  text += u", ";
  if (entry.GetPaperType().find("Custom") != std::string::npos) text += Loaded(dm, kTextCustomType);
  text += OptionName(dm, "SPPaperType", entry.GetPaperType());
  text += FormatTabSuffix(entry, dm);
  return text;
}

// Covers and inserts taken from the inserter tray name the tray instead of
// a paper, unless the tray is not offered at all.
bool FromInserterTray(const CSPElement& entry, IDataMgr* dm) {
  // The null test must come before the constraint query, which goes through dm. Without a data
  // manager the entry is described by its paper.
  return entry.GetTray8Inserter() == "On" && dm != nullptr && dm->GetConstraintLevel("SPTray8Inserter") != kLevelHidden;
}

// A signed number of hundredths (or tenths) with its point: "-8.27".
std::string Fixed(long long scaled, int decimals) {
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic keeps even the smallest long long well defined, where a signed
  // negation would overflow.
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(scaled) : static_cast<unsigned long long>(scaled);
  unsigned long long unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / unit);
  if (decimals > 0) {
    std::string fraction = std::to_string(magnitude % unit);
    // The remainder loses its leading zeros, so they are put back: 805 with 2 decimals gives 8 and
    // 5, and becomes "8.05" rather than "8.5".
    text += "." + std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
  }
  return text;
}

// Tenths of a millimetre as hundredths of an inch, and as points, each
// rounded away from zero as the list view has always shown them.
long long HundredthsOfInch(int v) {
  // Rounding works on the magnitude and the sign is put back at the end, so -2100 and 2100 give
  // the same digits.
  const long long m = std::llabs(v);
  // 254 tenths of a millimetre are one inch, so the inner division yields thousandths of an inch,
  // cut off, and the outer one rounds them to hundredths. For 2100 (210 mm): 2100000 / 254 = 8267,
  // plus 5 is 8272, and / 10 gives 827, shown as "8.27". Multiplying first keeps the precision,
  // and long long keeps the product from overflowing.
  const long long r = (m * 1000 / 254 + 5) / 10;
  return v < 0 ? -r : r;
}
long long Points(int v) {
  const long long m = std::llabs(v);
  // Goes through whole thousandths of an inch, then tenths of a point at 72 points to the inch.
  // For 2100: 8267 * 72 / 100 = 5952, plus 5 and / 10 gives 595. The order of the divisions
  // decides what is cut off, so regrouping them can change a shown value.
  const long long r = (m * 1000 / 254 * 72 / 100 + 5) / 10;
  return v < 0 ? -r : r;
}

}  // namespace

// ---- Entries ----------------------------------------------------------------

CSPElement::CSPElement(std::string paperSize, std::string paperColor, std::string paperType, std::string units,
                       int customLength, int customWidth, int kind, int state)
    : paperSize_(std::move(paperSize)),
      paperColor_(std::move(paperColor)),
      paperType_(std::move(paperType)),
      units_(std::move(units)),
      customLength_(customLength),
      customWidth_(customWidth),
      kind_(kind),
      state_(state) {}

// The base class shows empty texts; each entry class below overrides them.
std::u16string CSPElement::GetPositionText(IDataMgr*) const { return {}; }
std::u16string CSPElement::GetKindText(IDataMgr*) const { return {}; }
std::u16string CSPElement::GetPaperText(IDataMgr*) const { return {}; }
// A plain base entry differs from everything, itself included, as it has no options of its own to
// compare.
bool CSPElement::IsDifferent(const CSPElement*) const { return true; }

// Compares the custom measurements and units whatever the paper size is, so two entries with the
// same named size still differ if their stored custom values do.
bool CSPElement::SamePaper(const CSPElement& other) const {
  return GetPaperSize() == other.GetPaperSize() && GetPaperColor() == other.GetPaperColor() &&
         GetPaperType() == other.GetPaperType() && GetUnits() == other.GetUnits() &&
         GetCustomLength() == other.GetCustomLength() && GetCustomWidth() == other.GetCustomWidth();
}

// The kind is a parameter because this class serves both front and back covers; inserts and
// exceptions fix theirs in the constructor.
CSP_CoverElement::CSP_CoverElement(std::string coverOption, std::string paperSize, std::string paperColor,
                                   std::string paperType, std::string printingOption, std::string tray8Inserter,
                                   std::string units, int customLength, int customWidth, int kind, int state)
    : CSPElement(std::move(paperSize), std::move(paperColor), std::move(paperType), std::move(units), customLength,
                 customWidth, kind, state),
      coverOption_(std::move(coverOption)),
      printingOption_(std::move(printingOption)),
      tray8Inserter_(std::move(tray8Inserter)) {}

bool CSP_CoverElement::IsDifferent(const CSPElement* other) const {
  // A null or an entry of another kind counts as different, which settles the case before option
  // getters of unrelated kinds are compared. The state takes no part in the comparison.
  if (other == nullptr || other->GetKind() != GetKind()) return true;
  return GetCoverOption() != other->GetCoverOption() || GetPrintingOption() != other->GetPrintingOption() ||
         GetTray8Inserter() != other->GetTray8Inserter() || !SamePaper(*other);
}

// Copies through the concrete class, so the cover's own fields survive when the caller holds only
// a base pointer. The caller owns the result.
std::unique_ptr<CSPElement> CSP_CoverElement::Clone() const { return std::make_unique<CSP_CoverElement>(*this); }

CSP_InsertElement::CSP_InsertElement(std::string insertOption, std::string paperSize, std::string paperColor,
                                     std::string paperType, std::string tray8Inserter, std::string units,
                                     int quantity, int page, int customLength, int customWidth, int state)
    : CSPElement(std::move(paperSize), std::move(paperColor), std::move(paperType), std::move(units), customLength,
                 customWidth, kSPInsert, state),
      insertOption_(std::move(insertOption)),
      tray8Inserter_(std::move(tray8Inserter)),
      quantity_(quantity),
      page_(page) {}

bool CSP_InsertElement::IsDifferent(const CSPElement* other) const {
  if (other == nullptr || other->GetKind() != GetKind()) return true;
  return GetInsertOption() != other->GetInsertOption() || GetTray8Inserter() != other->GetTray8Inserter() ||
         GetQuantity() != other->GetQuantity() || GetInsertPage() != other->GetInsertPage() || !SamePaper(*other);
}

std::unique_ptr<CSPElement> CSP_InsertElement::Clone() const { return std::make_unique<CSP_InsertElement>(*this); }

CSP_ExceptionElement::CSP_ExceptionElement(std::string paperSize, std::string paperColor, std::string paperType,
                                           std::string units, int customLength, int customWidth,
                                           std::string duplexOption, int firstPage, int lastPage, int state)
    : CSPElement(std::move(paperSize), std::move(paperColor), std::move(paperType), std::move(units), customLength,
                 customWidth, kSPException, state),
      duplexOption_(std::move(duplexOption)),
      firstPage_(firstPage),
      lastPage_(lastPage) {}

// The page range is part of the identity: the same paper and duplex option on pages 3-5 and 3-6
// make two different entries.
bool CSP_ExceptionElement::IsDifferent(const CSPElement* other) const {
  if (other == nullptr || other->GetKind() != GetKind()) return true;
  return GetDuplexOption() != other->GetDuplexOption() || GetFirstPage() != other->GetFirstPage() ||
         GetLastPage() != other->GetLastPage() || !SamePaper(*other);
}

std::unique_ptr<CSPElement> CSP_ExceptionElement::Clone() const {
  return std::make_unique<CSP_ExceptionElement>(*this);
}

// ---- Texts of the list view ---------------------------------------------------

std::u16string CSP_CoverElement::GetPositionText(IDataMgr* dm) const {
  // Any kind other than the front cover gets the back cover's text.
  return Loaded(dm, GetKind() == kSPFrontCover ? kTextFrontCoverPosition : kTextBackCoverPosition);
}
std::u16string CSP_CoverElement::GetKindText(IDataMgr* dm) const { return Loaded(dm, kTextCoverKind); }
std::u16string CSP_CoverElement::GetPaperText(IDataMgr* dm) const {
  // Back covers name their printing option under the front cover's feature,
  // whose options they share.
  std::u16string text = OptionName(dm, "CoverPrintingOptions", GetPrintingOption()) + u"; ";
  // The printing option stays in front in both cases; only the paper part gives way to the tray
  // name.
  if (FromInserterTray(*this, dm)) return text + FeatureName(dm, "SPTray8Inserter");
  return text + PaperDescription(*this, dm);
}

std::u16string CSP_InsertElement::GetPositionText(IDataMgr* dm) const {
  // Page numbers start at 1. Zero or less shows the name of the "Before" option, whatever insert
  // option the entry holds.
  if (GetInsertPage() > 0) return Ascii(std::to_string(GetInsertPage()));
  return OptionName(dm, "InsertOptions", "Before");
}
std::u16string CSP_InsertElement::GetKindText(IDataMgr* dm) const { return Loaded(dm, kTextInsertKind); }
std::u16string CSP_InsertElement::GetPaperText(IDataMgr* dm) const {
  std::u16string text = Loaded(dm, kTextQuantityLabel) + Ascii(std::to_string(GetQuantity())) + u"; ";
  if (FromInserterTray(*this, dm)) return text + FeatureName(dm, "SPTray8Inserter");
  return text + PaperDescription(*this, dm);
}

std::u16string CSP_ExceptionElement::GetPositionText(IDataMgr*) const {
  // A range is written only when it really spans pages: 3 and 7 give "3-7", 5 and 5 give "5". A
  // last page below the first also shows the first page alone.
  if (GetFirstPage() < GetLastPage()) {
    return Ascii(std::to_string(GetFirstPage()) + "-" + std::to_string(GetLastPage()));
  }
  return Ascii(std::to_string(GetFirstPage()));
}
std::u16string CSP_ExceptionElement::GetKindText(IDataMgr* dm) const { return Loaded(dm, kTextExceptionKind); }
std::u16string CSP_ExceptionElement::GetPaperText(IDataMgr* dm) const {
  std::u16string text;
  // "None" leaves out the duplex part and its separator, so the text starts with the paper.
  // Exceptions have no inserter-tray case and always describe their paper.
  if (GetDuplexOption() != "None") text = OptionName(dm, "ExceptionDuplex", GetDuplexOption()) + u"; ";
  return text + PaperDescription(*this, dm);
}

std::u16string FormatCustomSize(int width, int length, const std::string& units, IDataMgr* dm) {
  // Formatted by integers, so the process's C locale never decides the
  // decimal point; the user's own comes from "DecimalComma".
  std::string w;
  std::string l;
  std::string unit;
  // Width and length are tenths of a millimetre whatever the units say; the units choose only how
  // they are shown. 2100 by 2970 reads "210.0 x 297.0 mm", "8.27 x 11.69 Inches" or "595 x 842
  // Points".
  if (units == "Millimeter") {
    w = Fixed(width, 1);
    l = Fixed(length, 1);
    unit = "mm";
  } else if (units == "Inches") {
    w = Fixed(HundredthsOfInch(width), 2);
    l = Fixed(HundredthsOfInch(length), 2);
    unit = "Inches";
  } else if (units == "Point") {
    w = Fixed(Points(width), 0);
    l = Fixed(Points(length), 0);
    unit = "Points";
  } else {
    // Unknown units give an empty text rather than a number without a meaning.
    return {};
  }
  std::u16string comma;
  // A missing data manager, a failed read and an empty setting all fall back to the point, so the
  // decimals never run into the whole number.
  if (dm == nullptr || FAILED(dm->GetValue(std::string("DecimalComma"), comma)) || comma.empty()) comma = u".";
  auto withComma = [&comma](const std::string& number) {
    std::u16string text = Ascii(number);
    const size_t point = text.find(u'.');
    // Point sizes have no decimals and pass through unchanged. The separator may be longer than
    // one character, as the point is replaced by the whole setting.
    if (point != std::u16string::npos) text.replace(point, 1, comma);
    return text;
  };
  return withComma(w) + u" x " + withComma(l) + u" " + Ascii(unit);
}

std::u16string FormatTabSuffix(const CSPElement& entry, IDataMgr* dm) {
  static const char* const kTabTypes[] = {"Tab1", "Tab2", "Tab3", "Tab4", "Tab1Exception", "Tab2Exception"};
  const std::string type = entry.GetPaperType();
  bool tab = false;
  // Compares whole keywords, so a type that merely starts with "Tab1" gets no suffix unless it is
  // listed itself.
  for (const char* t : kTabTypes) tab = tab || type == t;
  if (!tab || dm == nullptr) return {};
  // Starts at 0 so that a read which sets nothing still shows a defined number. The value comes
  // from the data manager, not from the entry, so all tab entries shown with the same settings
  // carry the same number.
  int number = 0;
  dm->GetValue(std::string("NumberInSequence"), number);
  return FeatureName(dm, "Parentheses_Left") + Ascii(std::to_string(number)) + FeatureName(dm, "Parentheses_Right");
}

}  // namespace Kzpf
