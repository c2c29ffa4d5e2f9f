/*
 * Writes the multi-line texts of the paper and finishing summary boxes from the current settings.
 * Each Update rebuilds the whole text, shows it and refreshes the box. For paper, BuildText first
 * refreshes multiTray_, which PaperSizeText depends on, then calls one builder per line; a builder
 * returns false when its line is to be left out. TrayDetails adds the paper loaded in a tray when
 * bidirectional communication is available. The finishing text is put together in a single method
 * from the staple, punch, fold and collate settings.
 */
#include "PaperSummaries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "CstHandler.h"
#include "DataMgr.h"
#include "FinishingCodes.h"
#include "JobTypeCheck.h"
#include "KzText.h"

namespace Kzpf {
namespace {

// Windows edit controls break a line at CR LF; a lone line feed would not start a new one.
constexpr const char16_t* kLineBreak = u"\r\n";

// A failed read and a stored empty value both return an empty string; callers that must tell them
// apart pass `ok`.
std::string ReadSummarySetting(IDataMgr& data, const std::string& feature, bool* ok = nullptr) {
  std::string value;
  const bool read = SUCCEEDED(data.GetValue(feature, value));
  if (!read) value.clear();
  if (ok != nullptr) *ok = read;
  return value;
}

// Searching backwards from position 0 can only match at the very start, so the rest of the text is
// not scanned.
bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }


}  // namespace

// ---- Paper summary ------------------------------------------------------------

std::u16string CEditBox_PaperSummary::Label(UINT id) {
  std::u16string libraries, text;
  GetDataMgr().GetResourceDllName("String", libraries);
  // A missing string gives an empty label; the callers still add the colon and the value after it.
  if (!GetDataMgr().LoadString(libraries, id, text)) text.clear();
  return RemoveMnemonics(Variant(text));
}

std::u16string CEditBox_PaperSummary::OptionName(const std::string& feature, const std::string& option) {
  std::u16string name;
  if (!GetDataMgr().GetOptionDisplayName(feature, option, name)) name.clear();
  return Variant(name);
}

// The bracket characters are read from two display names, so they follow the model's texts and are
// not fixed here.
std::u16string CEditBox_PaperSummary::Brackets(const std::u16string& inner) {
  std::u16string left, right;
  GetDataMgr().GetFeatureDisplayName("Parentheses_Left", left);
  GetDataMgr().GetFeatureDisplayName("Parentheses_Right", right);
  return left + inner + right;
}

std::u16string CEditBox_PaperSummary::SequenceSuffix(const std::string& option) {
  // Only these four papers carry a number. For others the result is empty, which lets callers
  // append it without a test. With round brackets and a NumberInSequence of 5, "Tab1" gains "(5)".
  if (option != "Tab1" && option != "Tab2" && option != "Tab3" && option != "Tab4") return {};
  int number = 0;
  if (FAILED(GetDataMgr().GetValue(std::string("NumberInSequence"), number))) return {};
  return Brackets(Utf8ToWide(std::to_string(number)));
}

std::u16string CEditBox_PaperSummary::PaperSizeText(const std::string& feature) {
  IDataMgr& data = GetDataMgr();
  const std::string value = ReadSummarySetting(data, feature);
  if (value.empty()) return {};
  if (StartsWith(value, "*Size:")) {
    StringVector units;
    if (FAILED(data.GetFeatureAttribute(std::string("Units"), "DefaultOption", units)) || units.empty()) return {};
    return FormatCustomSize(value, units.front() == "Inches");
  }
  std::u16string name;
  // The name is looked up under "PaperSize" and not under `feature`, because a per-tray feature
  // such as "PaperSize_Tray1" only supplies the value.
  if (!data.GetOptionDisplayName(std::string("PaperSize"), value, name) || name == u"unknown") return {};
  std::u16string libraries, delimiters;
  data.GetResourceDllName("String", libraries);
  if (!data.LoadString(libraries, 35091, delimiters)) delimiters.clear();
  const std::u16string shortName = RemoveBracketedPart(name, delimiters);
  // The full name, bracketed part included, is used only when the short one appears as a whole
  // between bars in multiTray_; an outdated list would choose the wrong form.
  return multiTray_.find(u"|" + shortName + u"|") != std::u16string::npos ? name : shortName;
}

// `feature` supplies the value and `kind` the feature whose options name it. With `delimiters` 0,
// as for colours, the name is returned whole; otherwise it is the ID of the string holding the
// bracket pair, and the bracketed part gives way to the sequence number.
std::u16string CEditBox_PaperSummary::PaperTypeText(const std::string& feature, const char* kind, UINT delimiters) {
  IDataMgr& data = GetDataMgr();
  const std::string value = ReadSummarySetting(data, feature);
  if (value.empty()) return {};
  std::u16string name;
  // A custom name is returned as it stands, before brackets are removed or a number is added.
  if (StartsWith(value, "Custom") && GetCustomPaperName(data, value, name)) return name;
  if (!data.GetOptionDisplayName(std::string(kind), value, name) || name == u"unknown") return {};
  if (delimiters == 0) return name;
  std::u16string libraries, pair;
  data.GetResourceDllName("String", libraries);
  if (!data.LoadString(libraries, delimiters, pair)) pair.clear();
  return RemoveBracketedPart(name, pair) + SequenceSuffix(value);
}

std::u16string CEditBox_PaperSummary::TrayDetails(const std::string& tray) {
  IDataMgr& data = GetDataMgr();
  // Without bidirectional communication no details are given, and the callers then show the tray
  // name alone.
  if (!CanUseBidi(data)) return {};
  StringVector trays;
  if (FAILED(data.GetOptionList(std::string("InputBin"), trays, 0))) return {};
  const auto found = std::find(trays.begin(), trays.end(), tray);
  if (found == trays.end()) return {};
  CDspInfo* binding = GetDspInfo();
  int64_t position = 0;
  // Bound to the tray list, the box can leave hidden trays out of the count. Bound to something
  // else, it has only the place in the full option list to go by.
  if (binding != nullptr && binding->GetFeatureName() == "InputBin") {
    position = binding->CountVisibleBefore(static_cast<int>(found - trays.begin()));
  } else {
    position = found - trays.begin();
  }
  // Drops the extra automatic entry from the position: in the list "Auto", "Auto_Type_Color",
  // "Tray1" the index of the last is 2 and becomes 1, as if only "Auto" came before it.
  if (std::find(trays.begin(), trays.end(), "Auto_Type_Color") != trays.end()) --position;
  const std::optional<uint32_t> number = TrayNumberOfPosition(data, position);
  if (!number) return {};
  const std::string suffix = std::to_string(*number);
  // The order here is size, colour, type. The size goes in first without a comma, and each later
  // part adds one only when something precedes it.
  std::u16string details = PaperSizeText("PaperSize_Tray" + suffix);
  for (const std::u16string& part :
       {PaperTypeText("PaperColor_Tray" + suffix, "PaperColor", 0), PaperTypeText("PaperType_Tray" + suffix, "PaperType", 35092)}) {
    if (part.empty()) continue;
    if (!details.empty()) details += u", ";
    details += part;
  }
  return details;
}

bool CEditBox_PaperSummary::FeatureLine(const std::string& key, std::u16string& line) {
  IDataMgr& data = GetDataMgr();
  const std::string tray = ReadSummarySetting(data, "InputBin");
  const bool automatic = tray == "Auto" || tray == "Auto_Type_Color";
  bool ok = false;
  const std::string value = ReadSummarySetting(data, key, &ok);
  // A colour line appears only while the tray is chosen automatically; for a chosen tray, TrayLine
  // reports the paper instead.
  if (key == "PaperColor" && (!automatic || !ok)) return false;
  // With an automatic tray the type line is kept for each device type. With a chosen tray it is
  // kept only on a "Printer" device, and not for the bypass, whose paper type TrayLine already
  // names.
  if (key == "PaperType") {
    const std::string device = ReadSummarySetting(data, "pfsst_DeviceType");
    if (!automatic && device != "Printer") return false;
    if (tray == "Bypass" && device == "Printer") return false;
  }
  if (!ok) return false;
  std::u16string label;
  if (!data.GetFeatureDisplayName(key, label)) label.clear();
  line = RemoveMnemonics(Variant(label)) + u": " + OptionName(key, value);
  if (key == "PaperType") line += SequenceSuffix(value);
  return true;
}

bool CEditBox_PaperSummary::MixedSizeLine(std::u16string& line) {
  if (ReadSummarySetting(GetDataMgr(), "EnableMixSizePrint") != "True") return false;
  line = Label(3038) + u": ";
  // The partner is named only when the model offers it as a paper size; a
  // pair the model lacks leaves the line ending after the label.
  std::string partner;
  if (GetMixedSizePairPaper(ReadSummarySetting(GetDataMgr(), "PaperSize"), partner)) line += OptionName("PaperSize", partner);
  return true;
}

bool CEditBox_PaperSummary::TrayLine(std::u16string& line) {
  IDataMgr& data = GetDataMgr();
  const std::string tray = ReadSummarySetting(data, "InputBin");
  // An automatic choice gets no tray line, since no particular tray can be named.
  if (tray.empty() || tray == "Auto" || tray == "Auto_Type_Color") return false;
  std::u16string name;
  if (!data.GetOptionDisplayName(std::string("InputBin"), tray, name)) name.clear();
  if (tray == "Bypass") {
    // The bypass paper is held in a different feature for PS than for the other kinds, and the
    // option name must be looked up under the same feature that supplied the value.
    const std::string feature = ReadSummarySetting(data, "PDLKind") == "PS" ? "PaperType" : "BypassPaperType";
    const std::string type = ReadSummarySetting(data, feature);
    line = name + u", " + OptionName(feature, type) + SequenceSuffix(type);
    return true;
  }
  line = Label(3039) + u": " + name;
  const std::u16string details = TrayDetails(tray);
  if (!details.empty()) line += Brackets(details);
  return true;
}

// Serves the front cover, back cover and separators alike; the callers pass the switch, the tray
// feature and the label ID.
bool CEditBox_PaperSummary::CoverLine(const char* onOff, const char* trayFeature, UINT label, std::u16string& line) {
  IDataMgr& data = GetDataMgr();
  bool ok = false;
  const std::string on = ReadSummarySetting(data, onOff, &ok);
  // Only "Off" or a failed read removes the line; other values, not just "On", keep it.
  if (!ok || on == "Off") return false;
  const std::string tray = ReadSummarySetting(data, trayFeature);
  line = Label(label) + u": " + OptionName(trayFeature, tray);
  if (tray == "Bypass") {
    const std::string type = ReadSummarySetting(data, "BypassPaperType");
    line += u", " + OptionName("BypassPaperType", type) + SequenceSuffix(type);
  } else if (tray == "Interposer") {
    // The interposer's paper is mentioned only when it is tab stock; for other papers the line
    // ends after the tray name.
    if (ReadSummarySetting(data, "InterposerPaperType") == "TabStock") line += u", " + OptionName("InterposerPaperType", "TabStock");
  } else if (const std::u16string details = TrayDetails(tray); !details.empty()) {
    line += Brackets(details);
  }
  return true;
}

bool CEditBox_PaperSummary::TransparencyLine(std::u16string& line) {
  IDataMgr& data = GetDataMgr();
  bool ok = false;
  const std::string options = ReadSummarySetting(data, "SeparatorOptions", &ok);
  // "None" is the off value here, not "Off" as for the covers.
  if (!ok || options == "None") return false;
  line = Label(3043) + u": ";
  const std::string tray = ReadSummarySetting(data, "OHPPaperTray");
  std::u16string name;
  if (!data.GetOptionDisplayName(std::string("OHPPaperTray"), tray, name)) name.clear();
  // The automatic choice is worded by string 3044 and not by the option's own name; if that string
  // cannot be loaded, the line ends after the label.
  if (tray == "Auto") {
    std::u16string libraries, text;
    data.GetResourceDllName("String", libraries);
    if (data.LoadString(libraries, 3044, text)) line += text;
  } else if (tray == "Bypass") {
    const std::string feature = ReadSummarySetting(data, "PDLKind") == "PS" ? "OHPPaperType" : "BypassPaperType";
    const std::string type = ReadSummarySetting(data, feature);
    line += name + u", " + OptionName(feature, type) + SequenceSuffix(type);
  } else {
    line += name;
    if (const std::u16string details = TrayDetails(tray); !details.empty()) line += Brackets(details);
  }
  return true;
}

std::u16string CEditBox_PaperSummary::BuildText() {
  // Has to come before the first line that shows tray details, because PaperSizeText searches this
  // list.
  multiTray_ = GetPaperSizesInMultipleTrays(GetDataMgr());
  std::u16string text, line;
  if (FeatureLine("PaperSize", line)) text = line;
  // A fax summary ends after the paper size.
  if (ReadSummarySetting(GetDataMgr(), "JobType") == "Fax") return text;
  // The builder runs as the argument, so `line` is already filled when the lambda reads it by
  // reference. After a false result it may still hold the previous line, which is why it is not
  // appended then. Each builder must assign `line` and not extend it.
  auto add = [&](bool made) {
    if (made) text += kLineBreak + line;
  };
  add(MixedSizeLine(line));
  add(FeatureLine("PaperColor", line));
  add(FeatureLine("PaperType", line));
  add(TrayLine(line));
  add(CoverLine("AddFrontCover", "FrontCoverTray", 3040, line));
  add(CoverLine("AddBackCover", "BackCoverTray", 3041, line));
  add(CoverLine("InsertSeparators", "SeparatorTray", 3042, line));
  add(TransparencyLine(line));
  return text;
}

// The message's content is not used: the text depends on the settings alone, so each call rebuilds
// all of it.
LRESULT CEditBox_PaperSummary::Update(CMsgInfo&) {
  GetChangeFlags();
  if (GetDspInfo() != nullptr) GetDspInfo()->SyncSelection();
  ShowSummary(BuildText());
  Refresh();
  return 1;
}

std::string CEditBox_PaperSummary::GetSummaryMenuName() {
  // Other boxes of this class get an empty name, meaning no menu.
  if (GetName() != "EDT_T003_PaperSummary") return {};
  std::u16string library;
  DWORD id = 0;
  if (!GetDataMgr().GetLayoutResource("BTN_T003_SelectPaper", "Resource", library, id)) return "MN_SelectPaper";
  const HWND button = GetDlgItem(GetDialogWindow(), static_cast<int>(id));
  // The box follows its button: the menu is withheld only when the button exists and is disabled.
  // If the button's resource or window cannot be found, the menu is still offered.
  return button == nullptr || IsWindowEnabled(button) ? "MN_SelectPaper" : "";
}

// ---- Finishing summary --------------------------------------------------------

std::u16string CEditBox_FinishingSummary::BuildText() {
  IDataMgr& data = GetDataMgr();
  if (ReadSummarySetting(data, "JobType") == "Fax") return {};
  std::u16string text;
  // Puts the break before each line but the first, so the text does not begin with an empty line
  // when the early settings are off.
  auto add = [&](const std::u16string& line) {
    if (!text.empty()) text += kLineBreak;
    text += line;
  };
  auto name = [&](const std::string& feature, const std::string& option) {
    std::u16string shown;
    if (!data.GetOptionDisplayName(feature, option, shown)) shown.clear();
    return SelectTextVariant(shown);
  };
  // Needs an explicit "False". If the setting cannot be read, positions are left out just as they
  // are with mixed sizes on.
  const bool mixedOff = ReadSummarySetting(data, "EnableMixSizePrint") == "False";
  bool ok = false;
  const std::string staple = ReadSummarySetting(data, "StapleInMenu", &ok);
  if (ok && staple != "Off") {
    std::u16string line = name("StapleInMenu", staple);
    if (mixedOff) {
      // The position is stored in a feature of its own, chosen by the staple count: "Staple1"
      // reads "1Staple", and the remaining values read "2Staple". Its current option is shown on
      // the line below the staple name.
      const std::string position = staple == "Staple1" ? "1Staple" : "2Staple";
      line += u":\r\n" + RemoveMnemonics(NewlinesToCRLF(name(position, ReadSummarySetting(data, position))));
    }
    add(line);
  }
  const std::string punch = ReadSummarySetting(data, "PunchHoleInMenu", &ok);
  if (ok && punch != "None") {
    std::u16string line = name("PunchHoleInMenu", punch);
    if (mixedOff) line += u":\r\n" + RemoveMnemonics(NewlinesToCRLF(name("2Staple", ReadSummarySetting(data, "2Staple"))));
    add(line);
  }
  const std::string fold = ReadSummarySetting(data, "FoldingType", &ok);
  if (ok && fold != "Off") {
    // The title is the display name of a feature. Variants that differ only in folding inside or
    // outside share one, so "CTriFoldSingleInside" uses "CTriFoldSingleTitle"; a fold without a
    // mapping uses its own value as the feature name. The option after the colon still names the
    // exact variant.
    std::string key = fold;
    if (fold == "BiFoldSingleInside" || fold == "BiFoldSingleOutside") key = "BiFoldSingleTitle";
    else if (fold == "BiFoldMutiple" || fold == "BiFoldAndStapleMultiple") key = "BiFoldMultipleTitle";
    else if (fold == "CTriFoldSingleInside" || fold == "CTriFoldSingleOutside") key = "CTriFoldSingleTitle";
    else if (fold == "ZTriFoldSingleInside" || fold == "ZTriFoldSingleOutside") key = "ZTriFoldSingleTitle";
    std::u16string title;
    if (!data.GetFeatureDisplayName(key, title)) title.clear();
    add(SelectTextVariant(title) + u": " + RemoveMnemonics(name("FoldingType", fold)));
  }
  const std::string zfold = ReadSummarySetting(data, "ZFoldHalfSheet", &ok);
  if (ok && zfold != "Off") {
    std::u16string title;
    if (!data.GetFeatureDisplayName(std::string("ZFoldHalfSheet"), title)) title.clear();
    // The text after the title is the orientation; the value of "ZFoldHalfSheet" itself only
    // decides whether the line appears.
    add(RemoveMnemonics(SelectTextVariant(title)) + u": " +
        RemoveMnemonics(name("ZFoldHalfSheetOrientation", ReadSummarySetting(data, "ZFoldHalfSheetOrientation"))));
  }
  // Added without a test, so the collate setting closes the summary for each job type except fax.
  add(name("Collate", ReadSummarySetting(data, "Collate")));
  return text;
}

LRESULT CEditBox_FinishingSummary::Update(CMsgInfo&) {
  GetChangeFlags();
  if (GetDspInfo() != nullptr) GetDspInfo()->SyncSelection();
  ShowSummary(BuildText());
  Refresh();
  return 1;
}

// Applies the same button rule as the paper summary, but for the finishing button and without
// checking the box's name.
std::string CEditBox_FinishingSummary::GetSummaryMenuName() {
  std::u16string library;
  DWORD id = 0;
  if (!GetDataMgr().GetLayoutResource("BTN_T003_SelectFinishing", "Resource", library, id)) return "MN_SelectFinishing";
  const HWND button = GetDlgItem(GetDialogWindow(), static_cast<int>(id));
  return button == nullptr || IsWindowEnabled(button) ? "MN_SelectFinishing" : "";
}

}  // namespace Kzpf
