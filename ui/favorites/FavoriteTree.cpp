/*
 * Turns the settings of the current favorite into lines of a tree control by walking the printer
 * driver's layout depth first. CTreeView_Favorite::Update puts the favorite's values into the
 * settings, rebuilds the nodes, inserts them into the control and puts the settings back. A node's
 * Init makes its text and, for a branch, collects the layout entries below it, lets
 * CFavNodeCreator::CreateNode choose a node for them and runs Init on those nodes in turn; a false
 * result prunes the node. Making the text also sets changed_, which a parent takes over after the
 * child's Init and InsertItem later uses to expand the branch. Values come through the favorite
 * cache that tree, creator and nodes share by reference, but some lines ask the settings directly
 * and so depend on Update's exchange.
 */
#include "FavoriteTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "CtrCreator.h"
#include "DataMgr.h"
#include "KzText.h"
#include "LayoutHandler.h"
#include "LengthUnits.h"
#include "PaperTexts.h"
#include "PreConfigInfo.h"
#include "SPElement.h"
#include "SPListViewDisplayInfo.h"
#include "SystemEnv.h"
#include "win/commctrl.h"

namespace Kzpf {

namespace {

bool IsOneOf(const std::string& text, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) { return text == name; });
}

// Gives the first value of a feature's attribute. A failed query and an attribute without values
// both come back as empty text, so callers can test for presence with empty() alone.
std::string FirstAttribute(IDataMgr& data, const std::string& feature, const char* key) {
  StringVector values;
  if (FAILED(data.GetFeatureAttribute(feature, std::string(key), values)) || values.empty()) return {};
  return values.front();
}

bool IsOneOf(const std::string& text, const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

// Features whose values are paper sizes. OptionText matches the favorite's own value of these
// against the machine's forms and leaves the line blank when no usable name results.
const char* const kPaperSizeFeatures[] = {"PaperSize",     "OutputPaperSize", "BookletOutputPaperSize",
                                          "wmPreviewPaperSize", "SPPaperSize", "SPPaperSize2nd",
                                          "BodyPaperSize", "FinishingSize",   "CoverPaperSize"};

// Lengths by group: the factor to micrometres and the decimals shown in
// millimetres and in inches.
struct LengthGroup {
  int factor;
  int millimetreDecimals;
  int inchDecimals;
};

// Finds how a length feature is scaled and rounded; false means the feature is no length and its
// number is shown as it stands. With factor 100 a stored 125 is 12500 micrometres, or 12.5 mm;
// with factor 10 it is 1250 micrometres, or 1.25 mm.
bool LengthGroupOf(const std::string& feature, LengthGroup& group) {
  // Built on the first call and kept, since the loop adds 24 names, from "MarginsEntry1_Left" to
  // "MarginsEntry6_Bottom".
  static const std::vector<std::string> groupA = [] {
    std::vector<std::string> names = {"LeftRightShift", "UpDownShift", "Margins_Left", "Margins_Right",
                                      "Margins_Top", "Margins_Bottom"};
    for (int entry = 1; entry <= 6; ++entry) {
      for (const char* edge : {"_Left", "_Right", "_Top", "_Bottom"}) {
        names.push_back("MarginsEntry" + std::to_string(entry) + edge);
      }
    }
    for (const char* name :
         {"TrimWidth", "TabMarginShiftValue", "FinishingSizeLength", "FinishingSizeWidth",
          "FinishingSizeShift_HeadTail", "FinishingSizeShift_Fore", "ImagePositionShift_Height",
          "ImagePositionShift_Width", "CoverPositionShift_Vertical", "CoverPositionShift_Horizontal",
          "TrimPositionShift_HeadTail", "TrimAngleShift_Head", "TrimAngleShift_Tail", "TrimAngleShift_Fore"}) {
      names.emplace_back(name);
    }
    return names;
  }();
  if (IsOneOf(feature, groupA)) {
    group = {100, 1, 2};
  } else if (IsOneOf(feature, {"MarginShiftSide1", "MarginShiftSide2", "wmHorizontal", "wmVertical",
                               "CenterMarginWidth", "CreepMarginSize"})) {
    group = {100, 0, 1};
  } else if (IsOneOf(feature, {"NormalPaperCreepSize", "ThickPaperCreepSize", "CreepSize"})) {
    group = {10, 2, 3};
  } else {
    return false;
  }
  return true;
}

// Reads a leading decimal number; text without one, empty text included, gives 0. Values beyond 32
// bits are held at the limits instead of wrapping, so "3000000000" becomes 2147483647.
int32_t SignedNumber(const std::u16string& text) {
  const std::string narrow = WideToUtf8(text);
  char* end = nullptr;
  const long long value = std::strtoll(narrow.c_str(), &end, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// A font record of a setting or default: hexadecimal text of a LOGFONTW; a
// text that is no such record leaves it zeroed.
LOGFONTW FontRecord(const std::u16string& text) {
  LOGFONTW font{};
  BYTE bytes[sizeof(LOGFONTW)] = {};
  // Carries the buffer's capacity in and is compared with the full record size afterwards, so a
  // record of another length is not copied.
  DWORD size = sizeof(bytes);
  const std::string narrow = WideToUtf8(text);
  if (!narrow.empty() && SUCCEEDED(HexToBytes(narrow.c_str(), bytes, &size)) && size == sizeof(bytes)) {
    std::memcpy(&font, bytes, sizeof(font));
  }
  // FaceOf reads up to the terminator, so the last character is forced to zero in case a stored
  // record fills the whole array with its face name.
  font.lfFaceName[LF_FACESIZE - 1] = 0;
  return font;
}

// Needs a terminated face name, which FontRecord provides. The cast relies on wchar_t being 16
// bits wide, as it is on Windows.
std::u16string FaceOf(const LOGFONTW& font) {
  const auto* face = reinterpret_cast<const char16_t*>(font.lfFaceName);
  return std::u16string(face, std::char_traits<char16_t>::length(face));
}

}  // namespace

std::u16string FavoriteNumberText(const std::string& feature, int32_t value, FavoriteLengthUnit unit) {
  char text[64] = {};
  if (feature == "ScaleHorizontal" || feature == "ScaleVertical") {
    // Scales are stored in hundredths: 10005 gives 100 and 5, and the two-digit padding makes that
    // "100.05" rather than "100.5".
    std::snprintf(text, sizeof(text), "%d%c%02d", value / 100, '.', std::abs(value % 100));
    return Utf8ToWide(text);
  }
  LengthGroup group{};
  if (!LengthGroupOf(feature, group)) return Utf8ToWide(std::to_string(value));
  // The sign is set apart because the length below is worked out from the absolute value.
  std::string shown = value < 0 ? "-" : "";
  // This feature is shown in millimetres whatever unit the caller passes, kNone included.
  if (feature == "TabMarginShiftValue") unit = FavoriteLengthUnit::kMillimetre;
  if (unit != FavoriteLengthUnit::kNone) {
    // Widened to 64 bits before taking the absolute value and multiplying, since neither the
    // magnitude of INT32_MIN nor a large value times 100 fits in 32 bits. The results are capped
    // when they go back into 32-bit fields.
    const int64_t micrometres = std::llabs(static_cast<int64_t>(value)) * group.factor;
    LengthValue length;
    length.decimalSeparator = '.';
    length.micrometres = static_cast<int32_t>(std::min<int64_t>(micrometres, INT32_MAX));
    // One inch is 25400 micrometres, so this counts hundred-thousandths of an inch. A stored 125
    // with factor 100 is 12500 micrometres and gives 12500 * 1000000 / 254000 = 49212, or 0.49212
    // inch.
    length.inchUnits = static_cast<int32_t>(std::min<int64_t>(micrometres * 1000000 / 254000, INT32_MAX));
    length.roundHalfUp = true;
    const bool inches = unit == FavoriteLengthUnit::kInch;
    FormatLength(length, text, inches ? group.inchDecimals : group.millimetreDecimals,
                 inches ? kLengthInch : kLengthMillimetre);
    shown += text;
  }
  return Utf8ToWide(shown);
}

std::u16string FavoriteTimeText(int32_t value) {
  char text[16] = {};
  // Neither part is padded with zeros. The value 3614 is 14 * 256 + 30 and gives "14:30".
  std::snprintf(text, sizeof(text), "%d:%d", (value >> 8) & 0xFF, value & 0xFF);
  return Utf8ToWide(text);
}

// Decides by the feature's attributes: a mapping to a GPD or PPD keyword is enough, otherwise it
// needs a data type other than NODATA and TEMPORARY. The four names in front are kept without
// asking. CollectChildEntries uses this to leave out plain controls whose value no favorite holds.
bool IsKeptByFavorite(IDataMgr& data, const std::string& feature) {
  if (IsOneOf(feature, {"SeparatorLocations", "MixPageSize", "Booklet", "WarningDisplaying"})) return true;
  if (!FirstAttribute(data, feature, "*GPDKeywordMap:").empty() || !FirstAttribute(data, feature, "*PPDKeywordMap:").empty()) {
    return true;
  }
  const std::string kind = FirstAttribute(data, feature, "*OEMDataType:");
  return !kind.empty() && kind != "NODATA" && kind != "TEMPORARY";
}

// ---- A node --------------------------------------------------------------------------------

CNodeItem_Favorite::CNodeItem_Favorite(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& layoutName,
                                       FavoriteLayoutEntry entry, HWND tree, CFavoriteDataCache& cache,
                                       FavoriteNodeKind kind, int component, const CSPElement* element)
    : CNodeItem(ui, data, dialog, layoutName, tree),
      entry_(std::move(entry)),
      cache_(cache),
      kind_(kind),
      component_(component),
      element_(element) {}

CNodeItem_Favorite::~CNodeItem_Favorite() = default;

// A feature list that can't be read counts as not containing the feature, so the node is dropped.
// The const_cast is there because GetDataMgr is called on a non-const object.
bool CNodeItem_Favorite::FeatureInModel() const {
  StringVector features;
  IDataMgr& data = const_cast<CNodeItem_Favorite*>(this)->GetDataMgr();
  return SUCCEEDED(data.GetFeatureList(features)) &&
         std::find(features.begin(), features.end(), entry_.feature) != features.end();
}

// Makes the node's text and children and tells the caller whether to keep the node. Making the
// text also sets changed_, so IsChanged has a meaning only after this has run. Callers destroy a
// node for which it returns false.
bool CNodeItem_Favorite::Init(CToolTip*) {
  switch (kind_) {
    case FavoriteNodeKind::kSpecialPages:
      // The group stands also without entries; an entry's line has none.
      SetText(GetDisplayText());
      if (!entry_.feature.empty() && !FeatureInModel()) return false;
      // Only the group, which has no element, gets children; the line of a single entry ends here.
      if (element_ == nullptr) CreateChildNodes();
      return true;
    case FavoriteNodeKind::kMarginsEntryOtherSize:
      // Only an explicit "Off" hides the line. A value the cache can't supply comes back empty and
      // leaves it visible.
      if (FavoriteValue("SpecifyMargins") == u"Off") return false;
      break;
    case FavoriteNodeKind::kMarginsEntry:
      if (FavoriteValue("SpecifyMargins") == u"Off" || FavoriteValue("SpecifyMarginsPaperSize") == u"Off" ||
          FavoriteValue(entry_.feature) == u"NotDefined") {
        return false;
      }
      break;
    default: break;
  }
  // A feature without a container is a leaf: it stands if the model has the feature, whether or
  // not it has children.
  if (!entry_.feature.empty() && entry_.container.empty()) {
    if (!FeatureInModel()) return false;
    SetText(GetDisplayText());
    // The parts of a colour or a font.
    if ((kind_ == FavoriteNodeKind::kColor || kind_ == FavoriteNodeKind::kFont) && component_ == 0) {
      CreateChildNodes();
    }
    return true;
  }
  // A branch, such as a tab, dialog, menu or group. It is kept only when at least one child
  // survived its own Init, so a tab without settings to show disappears, and so do parents left
  // empty by that.
  SetText(GetDisplayText());
  CreateChildNodes();
  return !GetChildren().empty();
}

// Asks the cache rather than the settings. A failed lookup gives empty text; callers that don't
// need to mark the line may leave out own.
std::u16string CNodeItem_Favorite::FavoriteValue(const std::string& feature, bool* own) {
  std::u16string value;
  bool fromDefault = true;
  if (!cache_.GetValueText(feature, value, fromDefault)) value.clear();
  if (own != nullptr) *own = !fromDefault;
  return value;
}

std::u16string CNodeItem_Favorite::Formatted(const std::u16string& text) const {
  return RemoveMnemonics(SelectTextVariant(text));
}

// Prefers the layout's "FavoriteName" text and falls back to the feature's display name; an empty
// string resource counts as none. The result is raw, so callers pass it through Formatted to pick
// the text variant and remove mnemonics.
std::u16string CNodeItem_Favorite::Label() {
  IDataMgr& data = GetDataMgr();
  std::u16string library, text;
  DWORD id = 0;
  if (data.GetLayoutResource(GetName(), "FavoriteName", library, id) && data.LoadString(library, id, text) &&
      !text.empty()) {
    return text;
  }
  if (!entry_.feature.empty() && data.GetFeatureDisplayName(entry_.feature, text)) return text;
  return {};
}

// Besides building the text this records the change on the node. It never clears changed_, so a
// mark set earlier stays.
std::u16string CNodeItem_Favorite::LinePrefix(bool own) {
  if (own) changed_ = true;
  return (own ? u"*" : u"") + Formatted(Label()) + u" : ";
}

// Takes the first of three layout texts that isn't empty, and the layout name itself if none can
// be loaded, so that a branch still has a title.
std::u16string CNodeItem_Favorite::PlainText() {
  IDataMgr& data = GetDataMgr();
  std::u16string library, text;
  DWORD id = 0;
  for (const char* key : {"FavoriteName", "Name", "Title"}) {
    if (data.GetLayoutResource(GetName(), key, library, id) && data.LoadString(library, id, text) && !text.empty()) {
      return Formatted(text);
    }
  }
  return Utf8ToWide(GetName());
}

// The display name of the option a value names; a paper size of the
// favorite's own must still be a form the machine has.
std::u16string CNodeItem_Favorite::OptionText(const std::string& feature, const std::u16string& value, bool own) {
  IDataMgr& data = GetDataMgr();
  std::u16string option = value;
  const bool paper = std::any_of(std::begin(kPaperSizeFeatures), std::end(kPaperSizeFeatures),
                                 [&](const char* name) { return feature == name; });
  // Matching is done before the name is looked up, so the line names the matched form. Defaults
  // are not matched, and without a current favorite there is nothing to match against.
  if (paper && own) {
    if (const CachedFavorite* current = cache_.Current()) cache_.Store().MatchFavoriteForm(current->current, feature, option);
  }
  if (paper && option.empty()) return {};
  std::u16string shown;
  // A value without a display name is shown as its raw option text. For papers, however, "unknown"
  // becomes blank, which leaves just the label and the colon.
  if (!data.GetOptionDisplayName(feature, WideToUtf8(option), shown)) shown = option;
  if (paper && shown == u"unknown") return {};
  return Formatted(shown);
}

// Chooses between a title and a value line. kMarginsEntryOtherSize goes to ValueText even without
// a feature, because it reads other features than its own.
std::u16string CNodeItem_Favorite::GetDisplayText() {
  if (kind_ == FavoriteNodeKind::kSpecialPages) return element_ == nullptr ? PlainText() : ValueText();
  if (kind_ == FavoriteNodeKind::kPlain ||
      (kind_ != FavoriteNodeKind::kMarginsEntryOtherSize && entry_.feature.empty())) {
    return PlainText();
  }
  return ValueText();
}

// Builds the "name : value" line for the node's kind. Most cases also set changed_, either through
// LinePrefix or by hand where the label isn't the usual one, so a new case has to do the same or
// its branch will stay collapsed.
std::u16string CNodeItem_Favorite::ValueText() {
  IDataMgr& data = GetDataMgr();
  const std::string& feature = entry_.feature;
  bool own = false;
  switch (kind_) {
    case FavoriteNodeKind::kPickOne: {
      const std::u16string value = FavoriteValue(feature, &own);
      return LinePrefix(own) + OptionText(feature, value, own);
    }
    case FavoriteNodeKind::kText: {
      std::u16string value = FavoriteValue(feature, &own);
      StringVector security;
      if (SUCCEEDED(data.GetFeatureAttribute(feature, std::string("*Security:"), security)) && !security.empty() &&
          security.front() == "Encrypt") {
        value.assign(value.size(), u'*');
      }
      return LinePrefix(own) + value;
    }
    case FavoriteNodeKind::kNumber: {
      int32_t value = SignedNumber(FavoriteValue(feature, &own));
      if (feature == "TrimWidth") value = GetBookletTrimWidth(value, data);
      std::string units;
      // Read from the settings, not the cache. Any text other than the two names, or a failed
      // read, means kNone, for which FavoriteNumberText leaves out the digits of a length.
      if (FAILED(data.GetValue(std::string("Units"), units))) units.clear();
      const FavoriteLengthUnit unit = units == "Millimeter" ? FavoriteLengthUnit::kMillimetre
                                      : units == "Inches"   ? FavoriteLengthUnit::kInch
                                                            : FavoriteLengthUnit::kNone;
      // A number's label carries a unit placeholder and a bracketed range
      // of its edit box, which the line leaves out.
      std::u16string label = Formatted(Label());
      // Each pass shortens the label, so both loops end. "Shift%s [0-30]" first becomes "Shift
      // [0-30]" and then "Shift "; a bracket that is never closed takes the rest of the label with
      // it.
      for (size_t at; (at = label.find(u"%s")) != std::u16string::npos;) label.erase(at, 2);
      for (size_t open; (open = label.find(u'[')) != std::u16string::npos;) {
        const size_t close = label.find(u']', open);
        label.erase(open, close == std::u16string::npos ? std::u16string::npos : close - open + 1);
      }
      // LinePrefix would bring back the untrimmed label, so the mark and the star are set here by
      // hand.
      if (own) changed_ = true;
      std::u16string line = (own ? u"*" : u"") + label + u" : " + FavoriteNumberText(feature, value, unit);
      // Line breaks can come in with the label; they are removed to keep the item on one line.
      line.erase(std::remove_if(line.begin(), line.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }),
                 line.end());
      return line;
    }
    case FavoriteNodeKind::kColor: {
      std::u16string name;
      if (component_ == 0) return data.GetFeatureDisplayName(feature, name) ? Formatted(name) : std::u16string();
      const auto number = static_cast<uint32_t>(SignedNumber(FavoriteValue(feature, &own)));
      const auto fallback = static_cast<uint32_t>(SignedNumber(cache_.Store().GetDefaultValue(feature)));
      // Red is in the lowest byte, as in a COLORREF: parts 1, 2 and 3 are shifted by 0, 8 and 16
      // bits. The number 65280 (0xFF00) therefore gives R 0, G 255 and B 0.
      const int shift = 8 * (component_ - 1);
      const uint32_t part = (number >> shift) & 0xFF;
      // Compared part by part with the default, so changing only the green of a colour marks the G
      // line and leaves R and B without a star.
      if (own && part != ((fallback >> shift) & 0xFF)) changed_ = true;
      static const char16_t* const kNames[] = {u"R", u"G", u"B"};
      return (changed_ ? u"*" : u"") + std::u16string(kNames[component_ - 1]) + u" : " +
             Utf8ToWide(std::to_string(part));
    }
    case FavoriteNodeKind::kFont: {
      std::u16string name;
      if (component_ == 0) return data.GetFeatureDisplayName(feature, name) ? Formatted(name) : std::u16string();
      const LOGFONTW font = FontRecord(FavoriteValue(feature, &own));
      const LOGFONTW fallback = FontRecord(cache_.Store().GetDefaultValue(feature));
      std::u16string title, value;
      bool differs = false;
      if (component_ == 1) {
        data.LoadString(20629, title);
        value = FaceOf(font);
        differs = value != FaceOf(fallback);
      } else if (component_ == 2) {
        data.LoadString(20630, title);
        // The height is shown as the record holds it, sign included; no conversion to points takes
        // place.
        value = Utf8ToWide(std::to_string(font.lfHeight));
        differs = font.lfHeight != fallback.lfHeight;
      } else {
        data.LoadString(20631, title);
        const bool italic = font.lfItalic != 0;
        // A weight of 0 is FW_DONTCARE and is shown like normal. Weights other than these and bold
        // have no text here, so the value stays empty.
        if (font.lfWeight == 0 || font.lfWeight == FW_NORMAL) {
          data.LoadString(italic ? 20633 : 20632, value);
        } else if (font.lfWeight == FW_BOLD) {
          data.LoadString(italic ? 20635 : 20634, value);
        }
        // Underline, strikeout and character set have no line of their own, so a difference in
        // them marks the style line, even when the style text is the same as the default's.
        differs = font.lfWeight != fallback.lfWeight || font.lfItalic != fallback.lfItalic ||
                  font.lfUnderline != fallback.lfUnderline || font.lfStrikeOut != fallback.lfStrikeOut ||
                  font.lfCharSet != fallback.lfCharSet;
      }
      if (own && differs) changed_ = true;
      return (changed_ ? u"*" : u"") + title + u" : " + value;
    }
    // Joins up to twenty separate features, "SeparatorLocation01" to "SeparatorLocation20", into
    // one list. A place holding 0 is skipped, so 3, 0, 7 gives "3,7". The star depends on the list
    // having an entry, not on where the values came from.
    case FavoriteNodeKind::kSeparatorLocations: {
      std::u16string list;
      for (int place = 1; place <= 20; ++place) {
        char name[32] = {};
        std::snprintf(name, sizeof(name), "SeparatorLocation%02d", place);
        const int32_t page = SignedNumber(FavoriteValue(name));
        if (page == 0) continue;
        if (!list.empty()) list += u",";
        list += Utf8ToWide(std::to_string(page));
      }
      std::u16string label;
      if (!data.GetFeatureDisplayName(feature, label)) label.clear();
      if (!list.empty()) changed_ = true;
      return (list.empty() ? u"" : u"*") + Formatted(label) + u" : " + list;
    }
    case FavoriteNodeKind::kSpecialPages: {
      // An entry's line carries no star but still counts as changed, so that the group and the
      // branches above it are expanded.
      changed_ = true;
      if (element_ == nullptr) return PlainText();
      return element_->GetPositionText(&data) + u" : " + element_->GetKindText(&data) + u" : " +
             element_->GetPaperText(&data);
    }
    // This line stands for the paper that goes with "PaperSize", so its star follows that feature
    // and not "MixPageSize". The value is blank if the paper has no partner or the partner has no
    // display name.
    case FavoriteNodeKind::kMixPageSize: {
      const std::u16string paper = FavoriteValue("PaperSize", &own);
      std::string partner;
      std::u16string shown;
      if (GetMixedSizePairPaper(WideToUtf8(paper), partner) &&
          data.GetOptionDisplayName(std::string("PaperSize"), partner, shown)) {
        shown = Formatted(shown);
      } else {
        shown.clear();
      }
      return LinePrefix(own) + shown;
    }
    // Shows the paper's name alone, without a label; that is why LinePrefix is not used.
    case FavoriteNodeKind::kMarginsEntry: {
      const std::u16string value = FavoriteValue(feature, &own);
      if (own) changed_ = true;
      return (own ? u"*" : u"") + OptionText(feature, value, own);
    }
    case FavoriteNodeKind::kMarginsEntryOtherSize: {
      std::u16string name;
      if (FavoriteValue("SpecifyMarginsPaperSize") == u"On" &&
          data.GetFeatureDisplayName(std::string("MarginsEntry_OtherSize"), name)) {
        return SelectTextVariant(name);
      }
      return PlainText();
    }
    case FavoriteNodeKind::kDelayedPrintTime: {
      const int32_t value = SignedNumber(FavoriteValue(feature, &own));
      std::u16string label;
      if (!data.GetFeatureDisplayName(feature, label)) label.clear();
      if (own) changed_ = true;
      return (own ? u"*" : u"") + Formatted(label) + u" : " + FavoriteTimeText(value);
    }
    case FavoriteNodeKind::kProfileName: {
      std::string current;
      // The choice is read from the settings, which hold the favorite's values during Update. For
      // "FileName" the line shows the file kept in a second feature, and the star then follows
      // that feature.
      if (SUCCEEDED(data.GetValue(feature, current)) && current == "FileName") {
        const std::u16string file =
            FavoriteValue(feature == "ProfileInputImage" ? "InputImageICCSetting" : "MonitorICCSetting", &own);
        return LinePrefix(own) + file;
      }
      const std::u16string value = FavoriteValue(feature, &own);
      return LinePrefix(own) + OptionText(feature, value, own);
    }
    case FavoriteNodeKind::kImageOrder: {
      const std::u16string value = FavoriteValue(feature, &own);
      std::string pages;
      // With two pages per sheet the order has wordings of its own. Any value other than these two
      // leaves the text blank rather than falling back to the option's name.
      if (SUCCEEDED(data.GetValue(std::string("MultipleUp"), pages)) && pages == "2Up") {
        std::u16string text;
        if (value == u"Regular_Horz") data.LoadString(13423, text);
        if (value == u"Converse_Horz") data.LoadString(13424, text);
        return LinePrefix(own) + Formatted(text);
      }
      return LinePrefix(own) + OptionText(feature, value, own);
    }
    case FavoriteNodeKind::kHFFont: {
      std::u16string value = FavoriteValue(feature, &own);
      std::u16string standard;
      data.LoadString(20540, standard);
      // A value of the favorite's own that is empty or equal to the standard text isn't marked,
      // because the line would look the same as the default.
      const bool marked = own && !value.empty() && value != standard;
      if (value.empty()) value = standard;
      return LinePrefix(marked) + value;
    }
    case FavoriteNodeKind::kPlain: break;
  }
  return PlainText();
}

// Appends the layout entries that may become children, in layout order; a failed enumeration adds
// nothing, which makes Init drop a branch. Filtering goes in stages: pictures and settings a
// favorite doesn't keep, then hidden scaling, then repeats.
void CNodeItem_Favorite::CollectChildEntries(std::vector<FavoriteLayoutEntry>& entries) {
  IDataMgr& data = GetDataMgr();
  const std::string name = GetName();
  StringList names;
  const bool sheet = data.GetLayoutTypeID(name) == kLayoutPropSheet;
  if (sheet ? !data.GetLayoutEntries(name, names, false) : !data.EnumLayout(name, names, true)) return;
  std::vector<FavoriteLayoutEntry> records;
  for (const std::string& child : names) {
    FavoriteLayoutEntry record;
    record.kind = data.GetLayoutTypeID(child);
    record.name = child;
    if (!data.GetLayoutFeature(child, record.feature)) record.feature.clear();
    // The children of a property sheet are themselves containers. Elsewhere an entry has a
    // container only if its feature's action opens a dialog or a menu, the second word of the
    // action being the name.
    if (sheet) {
      record.container = child;
    } else if (!record.feature.empty()) {
      StringVector action;
      if (SUCCEEDED(data.GetFeatureAttribute(record.feature, std::string("*Action:"), action)) && action.size() >= 2 &&
          (action[0] == "OpenDialog" || action[0] == "OpenMenu")) {
        record.container = action[1];
      }
    }
    // Pictures show no setting of their own.
    if (record.kind >= kLayoutBitmap && record.kind <= kLayoutClickIcon) continue;
    // Only entries without a container are tested. A feature that opens a dialog is let through,
    // since the settings inside may be kept even if it is not.
    if (!record.feature.empty() && record.container.empty() && !IsKeptByFavorite(data, record.feature)) continue;
    records.push_back(std::move(record));
  }
  // Independent scaling shows only where the customisation shows it.
  const auto scaling = std::find_if(records.begin(), records.end(),
                                    [](const FavoriteLayoutEntry& record) { return record.feature == "IndependentScaling"; });
  // The configuration is opened only if the layout has the entry at all.
  if (scaling != records.end() && !CPreConfigInfo(data.GetPrinterHandle(), nullptr).IsDisplayed("IndependentScaling")) {
    records.erase(scaling);
  }
  // A feature or container the layout places twice is shown once.
  std::set<std::string> met;
  for (FavoriteLayoutEntry& record : records) {
    const bool structural = record.kind == kLayoutTab || record.kind == kLayoutDialog ||
                            record.kind == kLayoutPropSheet || record.kind == kLayoutPropPage ||
                            record.kind == kLayoutMenu || record.kind == kLayoutTree || record.kind == kLayoutNode;
    // Structural entries neither are checked against the set nor go into it. For the others the
    // first place wins: a second control bound to the same feature, or a second button opening the
    // same dialog, is skipped. Features and containers share the one set, which covers this branch
    // alone.
    if (!structural) {
      if ((!record.feature.empty() && met.count(record.feature) != 0) ||
          (!record.container.empty() && met.count(record.container) != 0)) {
        continue;
      }
      if (!record.feature.empty()) met.insert(record.feature);
      if (!record.container.empty()) met.insert(record.container);
    }
    entries.push_back(std::move(record));
  }
}

// Fills the node according to its kind: the parts of a colour or font, the entries of the special
// pages, or the layout entries below a branch. Each path runs a child's Init first, then takes
// over its change mark, and last moves it into the child list; the mark can't be read earlier, nor
// through the pointer once moved.
void CNodeItem_Favorite::CreateChildNodes() {
  IDataMgr& data = GetDataMgr();
  if (kind_ == FavoriteNodeKind::kColor || kind_ == FavoriteNodeKind::kFont) {
    // The parts share this kind, so they have to stop here or they would create parts again.
    if (component_ != 0) return;
    // A font's style comes before its size.
    const int parts[2][3] = {{1, 2, 3}, {1, 3, 2}};
    for (int part : parts[kind_ == FavoriteNodeKind::kFont ? 1 : 0]) {
      // A part reuses this node's layout name and entry, so it reads the same feature and differs
      // only in its component number.
      auto node = std::make_unique<CNodeItem_Favorite>(GetUIInfo(), data, GetDialogWindow(), GetName(), entry_,
                                                       GetTreeWindow(), cache_, kind_, part);
      if (!node->Init(nullptr)) continue;
      if (node->IsChanged()) changed_ = true;
      AddChild(std::move(node));
    }
    return;
  }
  if (kind_ == FavoriteNodeKind::kSpecialPages) {
    if (element_ != nullptr) return;
    // The favorite's special pages, read into a list of their own so that
    // the special-pages tab's list stays as it is.
    CSP_ListViewDisplayInfo* list = GetSPDisplayInfo(GetSPDisplayInfoMap(), &data, kSPListOfFavorites);
    if (list == nullptr) return;
    // Emptied before the size is asked, so entries read for the favorite shown before don't remain
    // when this one has no special pages.
    list->Reset();
    DWORD size = 0;
    // A call without a buffer just asks for the size; 0 means there is nothing to load.
    data.GetValue(std::string("SpecialPagesSummary"), nullptr, &size);
    if (size != 0) list->LoadFromSettings(&data);
    // The feature is left empty on purpose: Init then skips the test whether the model has it.
    FavoriteLayoutEntry record{entry_.kind, std::string(), std::string(), GetName()};
    for (const auto& element : list->Entries()) {
      // The node only borrows the element, which the list holds, so the list must not be emptied
      // while such a node may still build its text.
      auto node = std::make_unique<CNodeItem_Favorite>(GetUIInfo(), data, GetDialogWindow(), GetName(), record,
                                                       GetTreeWindow(), cache_, kind_, 0, element.get());
      if (!node->Init(nullptr)) continue;
      if (node->IsChanged()) changed_ = true;
      AddChild(std::move(node));
    }
    return;
  }
  std::vector<FavoriteLayoutEntry> entries;
  CollectChildEntries(entries);
  CFavNodeCreator creator(GetUIInfo(), GetDataMgr(), cache_);
  for (const FavoriteLayoutEntry& entry : entries) {
    std::unique_ptr<CNodeItem_Favorite> node = creator.CreateNode(GetDialogWindow(), entry, GetTreeWindow());
    // A null node is an entry the creator leaves out. Init descends into the child's own entries
    // before it returns, so its mark already covers everything below it.
    if (node == nullptr || !node->Init(nullptr)) continue;
    if (node->IsChanged()) changed_ = true;
    AddChild(std::move(node));
  }
}

// The base call comes first because the expand message needs the item handle it sets up.
void CNodeItem_Favorite::InsertItem(HTREEITEM parent) {
  CNodeItem::InsertItem(parent);
  if (changed_ && !GetChildren().empty() && GetTreeWindow() != nullptr && GetTreeItem() != nullptr) {
    SendMessageW(GetTreeWindow(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(GetTreeItem()));
  }
}

// ---- Which node ----------------------------------------------------------------------------

std::unique_ptr<CNodeItem_Favorite> CFavNodeCreator::CreateNode(HWND dialog, const FavoriteLayoutEntry& entry,
                                                                HWND tree) {
  // The favorites' own dialogs and controls, and what a favorite never
  // shows.
  if (IsOneOf(entry.container, {"DLG_D018_SaveSetting", "DLG_D019_LoadSetting", "DLG_D048_EditSetting",
                                "DLG_D058_SaveSetting"}) ||
      IsOneOf(entry.name, {"CMB_T003_SelectFavoriteName", "TXT_T016_OutputBin", "LST_T017_DualColorHue",
                           "RBN_T017_DualColorMode", "CMB_T011_DualColorHue", "RBN_T011_DualColorMode"})) {
    return nullptr;
  }
  // The watermark menu and the edit entry make sense only with a watermark chosen. The name is
  // read from the settings, so during Update it is the favorite's.
  std::string watermark;
  if ((entry.container == "MN_SelectWatermark" || entry.name == "ND_T014_OpenEditWatermark") &&
      (FAILED(data_.GetValue(std::string("wmName"), watermark)) || watermark.empty())) {
    return nullptr;
  }
  // The document monitor's client is not part of the driver.
  if (entry.name == "ND_T007_UseDocumentMonitor_Favorite" && entry.feature == "UseDocumentMonitor") return nullptr;
  // Left out on Windows Vista and later.
  if (entry.name == "ND_T007_CheckBufferSize_Favorite" && entry.feature == "CheckBufferSize" && IsVistaOrLater()) {
    return nullptr;
  }
  FavoriteNodeKind kind = FavoriteNodeKind::kPlain;
  std::string layoutName = entry.name;
  // Typed lines take precedence; the container or the input type is looked at only when TypedKind
  // finds none.
  if (!TypedKind(entry, kind, layoutName)) {
    if (!entry.container.empty()) {
      std::string id;
      // The layout name decides which entries CollectChildEntries lists and where the title comes
      // from, so a branch takes its container's name, or the "*FavoriteID:" the layout gives in
      // its place.
      data_.GetLayoutAttrID(id, "*FavoriteID:", entry.container);
      layoutName = id.empty() ? entry.container : id;
    } else if (!entry.feature.empty()) {
      StringVector input;
      const std::string type =
          SUCCEEDED(data_.GetFeatureAttribute(entry.feature, std::string("*InputType:"), input)) && !input.empty()
              ? input.front()
              : std::string();
      // An input type that is missing or other than these two is shown as plain text.
      kind = type == "Integer" ? FavoriteNodeKind::kNumber
             : type == "PickOne" ? FavoriteNodeKind::kPickOne
                                 : FavoriteNodeKind::kText;
    }
  }
  return std::make_unique<CNodeItem_Favorite>(ui_, data_, dialog, layoutName, entry, tree, cache_, kind);
}

// Picks the kind from the feature, container or entry name. When it returns false both outputs
// keep what the caller put in them.
bool CFavNodeCreator::TypedKind(const FavoriteLayoutEntry& entry, FavoriteNodeKind& kind, std::string& layoutName) {
  const std::string& feature = entry.feature;
  // Accepts "MarginsEntry1_PaperSize" to "MarginsEntry6_PaperSize": 12 characters, one digit at
  // index 12, then 10 more, 23 in all. The length is tested first, which keeps the later index and
  // compare within the text.
  const bool marginsEntry = feature.size() == 23 && feature.rfind("MarginsEntry", 0) == 0 &&
                            feature.compare(13, 10, "_PaperSize") == 0 && feature[12] >= '1' && feature[12] <= '6';
  if (feature == "wmColor") {
    kind = FavoriteNodeKind::kColor;
  } else if (feature == "wmLogfont") {
    kind = FavoriteNodeKind::kFont;
  } else if (feature == "DelayedPrintTime") {
    kind = FavoriteNodeKind::kDelayedPrintTime;
  } else if (feature == "SeparatorLocations") {
    kind = FavoriteNodeKind::kSeparatorLocations;
  } else if (feature == "OutputPaperSize") {
    // Fixed here, so the line shows an option name without the input type being asked.
    kind = FavoriteNodeKind::kPickOne;
  } else if (entry.container == "TAB_T010_SpecialPages" || entry.container == "DLG_D045_SpecialPages") {
    kind = FavoriteNodeKind::kSpecialPages;
    // The title comes from the tab or dialog itself, not from the control that opens it.
    layoutName = entry.container;
  } else if (feature == "MixPageSize") {
    kind = FavoriteNodeKind::kMixPageSize;
  } else if (marginsEntry) {
    kind = FavoriteNodeKind::kMarginsEntry;
  } else if (entry.name == "ND_D071_Margins_PaperSize") {
    kind = FavoriteNodeKind::kMarginsEntryOtherSize;
  } else if (feature == "ProfileInputImage" || feature == "ProfileMonitor") {
    kind = FavoriteNodeKind::kProfileName;
  } else if (feature == "ImageOrder") {
    kind = FavoriteNodeKind::kImageOrder;
  } else if (feature == "HFFont") {
    kind = FavoriteNodeKind::kHFFont;
  } else if (feature == "BodyPaperSize" || feature == "FinishingSize" || feature == "CoverPaperSize") {
    kind = FavoriteNodeKind::kPickOne;
  } else {
    return false;
  }
  return true;
}

// ---- The tree ------------------------------------------------------------------------------

CTreeView_Favorite::~CTreeView_Favorite() = default;

bool CTreeView_Favorite::Init(CToolTip*) {
  // This control is the tree window, and has to be recorded before nodes are made, since they are
  // handed it through GetTreeWindow.
  SetTreeWindow(GetControlWindow());
  return true;
}

LRESULT CTreeView_Favorite::InitControl(CMsgInfo& msg) {
  SetTitleText();
  // Nothing has been built at this point, so the call makes the tree for the first time.
  return Update(msg);
}

void CTreeView_Favorite::CreateChildNodes() {
  StringList tabs;
  if (!GetDataMgr().EnumTabs("DOCPROP", tabs)) return;
  CFavNodeCreator creator(GetUIInfo(), GetDataMgr(), cache_);
  for (const std::string& tab : tabs) {
    // A tab is passed as a container without a name or feature, so CreateNode takes its layout
    // name from the tab. Tabs whose Init finds nothing to show are not added.
    FavoriteLayoutEntry entry{kLayoutTab, std::string(), std::string(), tab};
    std::unique_ptr<CNodeItem_Favorite> node = creator.CreateNode(GetDialogWindow(), entry, GetTreeWindow());
    if (node != nullptr && node->Init(nullptr)) AddChild(std::move(node));
  }
}

// Rebuilds the tree for the current favorite. Once the values are in the settings, every path has
// to reach the ApplySettings call at the end; a return added in between would leave the user's
// settings replaced by the favorite's.
LRESULT CTreeView_Favorite::Update(CMsgInfo&) {
  const CachedFavorite* current = cache_.Current();
  const std::u16string name = current != nullptr ? current->stored : std::u16string();
  // built_ is needed because an empty name is also what a first call without a current favorite
  // gives, and the tree must still be made then. The comparison is by stored name, so new values
  // under the same name don't cause a rebuild.
  if (built_ && name == shown_) return 0;
  built_ = true;
  shown_ = name;
  IDataMgr& data = GetDataMgr();
  // The favorite's values in the settings while the lines are made.
  const std::unique_ptr<SettingsMap> backup = data.GetAllSettings();
  if (current != nullptr) {
    for (const std::string& feature : cache_.Store().GetSavedFeatureList()) {
      std::u16string value;
      bool fromDefault = true;
      if (!cache_.GetValueText(feature, value, fromDefault)) continue;
      if (!fromDefault) cache_.Store().MatchFavoriteForm(current->current, feature, value);
      // An empty value of the favorite's own, also one left empty by the form matching, is not
      // written and the present setting stays. An empty default is written.
      if (!value.empty() || fromDefault) data.SetValue(feature, value);
    }
  }
  // The node objects and the control's items are cleared separately, and both before
  // CreateChildNodes, which adds to the child list without emptying it.
  DeleteChildren();
  const HWND tree = GetTreeWindow();
  if (tree != nullptr) SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  CreateChildNodes();
  if (GetChildren().empty()) SetDisplayState(kStateHidden);
  for (const auto& child : GetChildren()) child->InsertItem(TVI_ROOT);
  if (tree != nullptr) {
    const auto root = static_cast<LPARAM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    // Expanding branches during insertion can scroll the control, so the first tab is brought back
    // to the top. TVGN_FIRSTVISIBLE only scrolls and doesn't change the selection.
    if (root != 0) SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, root);
  }
  // Put back only after the lines are made, since several of them read the settings while building
  // their text.
  if (backup != nullptr) data.ApplySettings(*backup);
  return 0;
}

}  // namespace Kzpf
