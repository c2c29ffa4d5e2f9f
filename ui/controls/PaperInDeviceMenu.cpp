/*
 * Turns the papers reported for the trays into menu items and applies the chosen one to the job.
 * Build first checks that tray information may be used, then gathers the size names found in
 * several trays, collects the distinct papers into the entry list and makes one item per entry.
 * The list is the shared state: an item's place in it gives its command id, and a command is
 * turned back into an entry by that place, so the list must not change between building and
 * choosing.
 */
#include "PaperInDeviceMenu.h"

#include <algorithm>

#include "CstHandler.h"
#include "DataMgr.h"
#include "FeatureState.h"
#include "KzText.h"
#include "PaperTexts.h"

namespace Kzpf {
namespace {

bool ReadText(IDataMgr& data, const std::string& feature, std::string& value) {
  return SUCCEEDED(data.GetValue(feature, value)) && !value.empty();
}

bool Contains(const std::vector<std::string>& list, const std::string& option) {
  return std::find(list.begin(), list.end(), option) != list.end();
}

}  // namespace

bool CMenuItems_PaperInDevice::IsDeviceTrayInfoAvailable() {
  IDataMgr& data = GetDataMgr();
  std::string value;
  // Failing to read this setting doesn't block the menu; only an explicit "True" does. The feature
  // checked below must, in contrast, be readable and "On".
  if (SUCCEEDED(data.GetValue(std::string("IsIEProtectedProcess"), value)) && value == "True") return false;
  std::string feature;
  if (FAILED(GetBidiFeatureKeyword(&data, &feature))) return false;
  return SUCCEEDED(data.GetValue(feature, value)) && value == "On";
}

void CMenuItems_PaperInDevice::Build() {
  if (!IsDeviceTrayInfoAvailable()) return;
  // Must come before the collecting, since ReadTrayPaper consults this list to decide how much of
  // a size name to show.
  multiTray_ = GetPaperSizesInMultipleTrays(GetDataMgr());
  CollectTrayPapers();
  BuildItems();
}

std::vector<std::string> CMenuItems_PaperInDevice::ConstrainedOptions(const std::string& feature, int32_t level) {
  std::vector<std::string> out;
  CCstOptionsInfo constrained;
  if (ICstHandler* handler = GetDataMgr().GetCstHandler()) handler->GetConstrainedOptions(nullptr, 0, feature, constrained);
  for (const CstOptionLevel& entry : constrained.GetList()) {
    // The level is matched exactly: asking for 9 doesn't return options at level 10. Callers leave
    // out papers at level 10 and grey those at level 9. Without a constraint handler the list is
    // empty and nothing is restricted.
    if (entry.level == level) out.push_back(entry.option);
  }
  return out;
}

bool CMenuItems_PaperInDevice::ReadTrayPaper(uint32_t trayNumber, TrayPaperEntry& entry) {
  IDataMgr& data = GetDataMgr();
  const std::string n = std::to_string(trayNumber);
  if (!ReadText(data, "PaperSize_Tray" + n, entry.sizeOption) || !ReadText(data, "PaperColor_Tray" + n, entry.colourOption) ||
      !ReadText(data, "PaperType_Tray" + n, entry.typeOption)) {
    return false;
  }
  std::u16string size;
  if (entry.sizeOption.rfind("*Size:", 0) == 0) {
    const auto dimensions = ParseCustomSize(entry.sizeOption);
    if (!dimensions) return false;
    entry.customWidth = dimensions->first;
    entry.customLength = dimensions->second;
    StringVector units;
    if (SUCCEEDED(data.GetFeatureAttribute(std::string("Units"), "DefaultOption", units)) && !units.empty()) {
      size = FormatCustomSize(entry.sizeOption, units.front() == "Inches");
    }
    // Replaced only after the text is formatted, because FormatCustomSize parses the original
    // "*Size:" value. From here on the entry compares like any other "PaperSize" option.
    entry.sizeOption = "SpecifySize";
  } else {
    std::u16string name;
    if (data.GetOptionDisplayName(std::string("PaperSize"), entry.sizeOption, name) && name != u"unknown") {
      const std::u16string shortName = StripBracketedPart(data, name, 35091);
      // The full name is kept when its short form is listed for several trays, so that the
      // bracketed part can tell the items apart. The bars on both sides let only whole names
      // match: "|A4|" isn't found in "|A4R|".
      size = multiTray_.find(u"|" + shortName + u"|") != std::u16string::npos ? name : shortName;
    }
  }
  auto named = [&](const char* feature, const std::string& option, bool strip) {
    std::u16string text;
    // A "Custom" option whose own name can't be found goes on to the normal display name; if that
    // is unknown too, the part is left out of the text.
    if (option.rfind("Custom", 0) == 0 && GetCustomPaperName(data, option, text)) return text;
    if (!data.GetOptionDisplayName(std::string(feature), option, text) || text == u"unknown") return std::u16string();
    return strip ? StripBracketedPart(data, text, 35092) : text;
  };
  entry.text = size;
  for (const std::u16string& part : {named("PaperColor", entry.colourOption, false), named("PaperType", entry.typeOption, true)}) {
    if (part.empty()) continue;
    if (!entry.text.empty()) entry.text += u", ";
    entry.text += part;
  }
  // Checked last, so the entry may already be filled when the result is false; the caller must
  // drop it.
  return entry.sizeOption != "*Undefined" && entry.colourOption != "*Undefined" && entry.typeOption != "*Undefined";
}

void CMenuItems_PaperInDevice::CollectTrayPapers() {
  entries_.clear();
  StringVector trays;
  if (FAILED(GetDataMgr().GetOptionList(std::string("InputBin"), trays, 0))) return;
  const std::vector<std::string> hiddenTrays = ConstrainedOptions("InputBin", 10);
  const std::vector<std::string> sizes = ConstrainedOptions("PaperSize", 10);
  const std::vector<std::string> types = ConstrainedOptions("PaperType", 10);
  const std::vector<std::string> colours = ConstrainedOptions("PaperColor", 10);
  int64_t position = 1;
  for (const std::string& tray : trays) {
    if (tray == "Auto" || tray == "Auto_Type_Color" || Contains(hiddenTrays, tray)) continue;
    // "Bypass" uses up a place although it offers no paper, while the automatic and hidden trays
    // don't: with "Auto", "Bypass" and one more tray, that tray is at place 2.
    const int64_t place = position++;
    if (tray == "Bypass") continue;
    const std::optional<uint32_t> number = TrayNumberOfPosition(GetDataMgr(), place);
    TrayPaperEntry entry;
    if (!number || !ReadTrayPaper(*number, entry)) continue;
    if (Contains(sizes, entry.sizeOption) || Contains(types, entry.typeOption) || Contains(colours, entry.colourOption)) {
      continue;
    }
    // Entries are compared by the text the user sees, so of two trays with the same text the first
    // one's options are kept.
    if (std::none_of(entries_.begin(), entries_.end(), [&](const TrayPaperEntry& e) { return e.text == entry.text; })) {
      entries_.push_back(std::move(entry));
    }
  }
}

bool CMenuItems_PaperInDevice::IsCurrentPaper(const TrayPaperEntry& entry) {
  IDataMgr& data = GetDataMgr();
  std::string size, type, colour;
  data.GetValue(std::string("PaperSize"), size);
  data.GetValue(std::string("PaperType"), type);
  data.GetValue(std::string("PaperColor"), colour);
  if (size != entry.sizeOption || type != entry.typeOption || colour != entry.colourOption) return false;
  if (entry.sizeOption != "SpecifySize") return true;
  int width = 0, length = 0;
  data.GetValue(std::string("CustomPageWidth"), width);
  data.GetValue(std::string("CustomPageLength"), length);
  // Micrometres become tenths of a millimetre, 210000 giving 2100. ApplyPaper divides in the same
  // way, so a custom paper just applied is recognised as the current one.
  return width == entry.customWidth / 100 && length == entry.customLength / 100;
}

void CMenuItems_PaperInDevice::BuildItems() {
  const std::vector<std::string> sizes = ConstrainedOptions("PaperSize", 9);
  const std::vector<std::string> types = ConstrainedOptions("PaperType", 9);
  const std::vector<std::string> colours = ConstrainedOptions("PaperColor", 9);
  // No entry may be skipped here: OnMenuCommand takes the id's distance from the first id as the
  // index into the list.
  for (const TrayPaperEntry& entry : entries_) {
    const bool disabled =
        Contains(sizes, entry.sizeOption) || Contains(types, entry.typeOption) || Contains(colours, entry.colourOption);
    UINT state = disabled ? MapState(kOptionDisabled) : 0;
    // Added to the disabled state rather than replacing it, so a current paper that is greyed
    // still shows its check mark.
    if (IsCurrentPaper(entry)) state |= MapState(kOptionChecked);
    AddItem(MIIM_STATE | MIIM_ID | MIIM_TYPE, MFT_STRING, state, &entry.text);
  }
}

bool CMenuItems_PaperInDevice::OnMenuCommand(WORD id) {
  if (id < GetFirstCommandID() || id >= GetEndCommandId()) return false;
  const size_t index = id - GetFirstCommandID();
  // The ids are the entries' places: one past the list names no paper.
  if (index >= entries_.size()) return false;
  return ApplyPaper(entries_[index]);
}

bool CMenuItems_PaperInDevice::ApplyPaper(const TrayPaperEntry& entry) {
  IDataMgr& data = GetDataMgr();
  // The dimensions are stored before "SpecifySize" is selected, so they are already in place when
  // the size changes.
  if (entry.sizeOption == "SpecifySize") {
    data.SetValue(std::string("CustomPageWidth"), static_cast<int>(entry.customWidth / 100));
    data.SetValue(std::string("CustomPageLength"), static_cast<int>(entry.customLength / 100));
  }
  for (const auto& [feature, option] : {std::pair<const char*, const std::string&>{"PaperSize", entry.sizeOption},
                                        {"PaperType", entry.typeOption},
                                        {"PaperColor", entry.colourOption}}) {
    // The first option refused ends the loop, and the menu command then counts as not handled.
    // Nothing set before it is taken back here.
    if (!data.ChangeOptionSilently(feature, option, data.GetCstHandler())) return false;
  }
  return true;
}

}  // namespace Kzpf
