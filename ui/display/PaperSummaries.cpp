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

constexpr const char16_t* kLineBreak = u"\r\n";
// The largest dimension a custom size may name: ten metres, far beyond any
// sheet, well inside the arithmetic below.
constexpr int64_t kLargestDimension = 10'000'000;

std::string Read(IDataMgr& data, const std::string& feature, bool* ok = nullptr) {
  std::string value;
  const bool read = SUCCEEDED(data.GetValue(feature, value));
  if (!read) value.clear();
  if (ok != nullptr) *ok = read;
  return value;
}

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// A dimension of a custom size: digits only, at most ten metres.
std::optional<int64_t> Dimension(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kLargestDimension) return std::nullopt;
  return value;
}

std::u16string Wide(const char* text) { return Utf8ToWide(text); }

}  // namespace

std::u16string FormatCustomSize(const std::string& value, bool inches) {
  if (!StartsWith(value, "*Size:")) return {};
  const size_t colon = value.find(':');
  const size_t comma = value.find(',');
  if (colon == std::string::npos || comma == std::string::npos || comma < colon) return {};
  const std::optional<int64_t> width = Dimension(value.substr(colon + 1, comma - colon - 1));
  const std::optional<int64_t> height = Dimension(value.substr(comma + 1));
  if (!width || !height) return {};
  char text[64];
  if (inches) {
    // d x 10 / 254 is the size in thousandths of an inch.
    auto whole = [](int64_t d) { return d * 10 / 254 / 1000; };
    auto tenths = [&](int64_t d) { return (d * 10 / 254 - whole(d) * 1000) / 100; };
    std::snprintf(text, sizeof text, "%lld.%lldx%lld.%lld\"", static_cast<long long>(whole(*width)),
                  static_cast<long long>(tenths(*width)), static_cast<long long>(whole(*height)),
                  static_cast<long long>(tenths(*height)));
  } else {
    std::snprintf(text, sizeof text, "%lldx%lldmm", static_cast<long long>(*width / 1000),
                  static_cast<long long>(*height / 1000));
  }
  return Wide(text);
}

std::u16string RemoveBracketedPart(const std::u16string& text, const std::u16string& delimiters) {
  // A delimiter string shorter than its pair names no bracket: nothing to
  // take out (the characters after it are no delimiters).
  if (delimiters.size() < 2) return text;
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
    const int64_t position = counter++;
    if (tray == "Bypass") continue;
    const std::optional<uint32_t> number = TrayNumberOfPosition(data, position);
    if (!number) continue;
    bool ok = false;
    const std::string size = Read(data, "PaperSize_Tray" + std::to_string(*number), &ok);
    if (!ok || StartsWith(size, "*Size:")) continue;
    std::u16string name;
    if (!data.GetOptionDisplayName(std::string("PaperSize"), size, name) || name == u"unknown") continue;
    ++counts[RemoveBracketedPart(name, delimiters)];
  }
  std::u16string list;
  for (const auto& [name, count] : counts) {
    if (count > 1) list += u"|" + name + u"|";
  }
  return list;
}

// ---- Paper summary ------------------------------------------------------------

std::u16string CEditBox_PaperSummary::Label(UINT id) {
  std::u16string libraries, text;
  GetDataMgr().GetResourceDllName("String", libraries);
  if (!GetDataMgr().LoadString(libraries, id, text)) text.clear();
  return RemoveMnemonics(Variant(text));
}

std::u16string CEditBox_PaperSummary::OptionName(const std::string& feature, const std::string& option) {
  std::u16string name;
  if (!GetDataMgr().GetOptionDisplayName(feature, option, name)) name.clear();
  return Variant(name);
}

std::u16string CEditBox_PaperSummary::Brackets(const std::u16string& inner) {
  std::u16string left, right;
  GetDataMgr().GetFeatureDisplayName("Parentheses_Left", left);
  GetDataMgr().GetFeatureDisplayName("Parentheses_Right", right);
  return left + inner + right;
}

std::u16string CEditBox_PaperSummary::SequenceSuffix(const std::string& option) {
  if (option != "Tab1" && option != "Tab2" && option != "Tab3" && option != "Tab4") return {};
  int number = 0;
  if (FAILED(GetDataMgr().GetValue(std::string("NumberInSequence"), number))) return {};
  return Brackets(Utf8ToWide(std::to_string(number)));
}

std::u16string CEditBox_PaperSummary::PaperSizeText(const std::string& feature) {
  IDataMgr& data = GetDataMgr();
  const std::string value = Read(data, feature);
  if (value.empty()) return {};
  if (StartsWith(value, "*Size:")) {
    StringVector units;
    if (FAILED(data.GetFeatureAttribute(std::string("Units"), "DefaultOption", units)) || units.empty()) return {};
    return FormatCustomSize(value, units.front() == "Inches");
  }
  std::u16string name;
  if (!data.GetOptionDisplayName(std::string("PaperSize"), value, name) || name == u"unknown") return {};
  std::u16string libraries, delimiters;
  data.GetResourceDllName("String", libraries);
  if (!data.LoadString(libraries, 35091, delimiters)) delimiters.clear();
  const std::u16string shortName = RemoveBracketedPart(name, delimiters);
  return multiTray_.find(u"|" + shortName + u"|") != std::u16string::npos ? name : shortName;
}

std::u16string CEditBox_PaperSummary::PaperTypeText(const std::string& feature, const char* kind, UINT delimiters) {
  IDataMgr& data = GetDataMgr();
  const std::string value = Read(data, feature);
  if (value.empty()) return {};
  std::u16string name;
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
  if (!CanUseBidi(data)) return {};
  StringVector trays;
  if (FAILED(data.GetOptionList(std::string("InputBin"), trays, 0))) return {};
  const auto found = std::find(trays.begin(), trays.end(), tray);
  if (found == trays.end()) return {};
  CDspInfo* binding = GetDspInfo();
  int64_t position = 0;
  if (binding != nullptr && binding->GetFeatureName() == "InputBin") {
    position = binding->CountVisibleBefore(static_cast<int>(found - trays.begin()));
  } else {
    position = found - trays.begin();
  }
  if (std::find(trays.begin(), trays.end(), "Auto_Type_Color") != trays.end()) --position;
  const std::optional<uint32_t> number = TrayNumberOfPosition(data, position);
  if (!number) return {};
  const std::string suffix = std::to_string(*number);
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
  const std::string tray = Read(data, "InputBin");
  const bool automatic = tray == "Auto" || tray == "Auto_Type_Color";
  bool ok = false;
  const std::string value = Read(data, key, &ok);
  if (key == "PaperColor" && (!automatic || !ok)) return false;
  if (key == "PaperType") {
    const std::string device = Read(data, "pfsst_DeviceType");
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
  if (Read(GetDataMgr(), "EnableMixSizePrint") != "True") return false;
  line = Label(3038) + u": ";
  return true;
}

bool CEditBox_PaperSummary::TrayLine(std::u16string& line) {
  IDataMgr& data = GetDataMgr();
  const std::string tray = Read(data, "InputBin");
  if (tray.empty() || tray == "Auto" || tray == "Auto_Type_Color") return false;
  std::u16string name;
  if (!data.GetOptionDisplayName(std::string("InputBin"), tray, name)) name.clear();
  if (tray == "Bypass") {
    const std::string feature = Read(data, "PDLKind") == "PS" ? "PaperType" : "BypassPaperType";
    const std::string type = Read(data, feature);
    line = name + u", " + OptionName(feature, type) + SequenceSuffix(type);
    return true;
  }
  line = Label(3039) + u": " + name;
  const std::u16string details = TrayDetails(tray);
  if (!details.empty()) line += Brackets(details);
  return true;
}

bool CEditBox_PaperSummary::CoverLine(const char* onOff, const char* trayFeature, UINT label, std::u16string& line) {
  IDataMgr& data = GetDataMgr();
  bool ok = false;
  const std::string on = Read(data, onOff, &ok);
  if (!ok || on == "Off") return false;
  const std::string tray = Read(data, trayFeature);
  line = Label(label) + u": " + OptionName(trayFeature, tray);
  if (tray == "Bypass") {
    const std::string type = Read(data, "BypassPaperType");
    line += u", " + OptionName("BypassPaperType", type) + SequenceSuffix(type);
  } else if (tray == "Interposer") {
    if (Read(data, "InterposerPaperType") == "TabStock") line += u", " + OptionName("InterposerPaperType", "TabStock");
  } else if (const std::u16string details = TrayDetails(tray); !details.empty()) {
    line += Brackets(details);
  }
  return true;
}

bool CEditBox_PaperSummary::TransparencyLine(std::u16string& line) {
  IDataMgr& data = GetDataMgr();
  bool ok = false;
  const std::string options = Read(data, "SeparatorOptions", &ok);
  if (!ok || options == "None") return false;
  line = Label(3043) + u": ";
  const std::string tray = Read(data, "OHPPaperTray");
  std::u16string name;
  if (!data.GetOptionDisplayName(std::string("OHPPaperTray"), tray, name)) name.clear();
  if (tray == "Auto") {
    std::u16string libraries, text;
    data.GetResourceDllName("String", libraries);
    if (data.LoadString(libraries, 3044, text)) line += text;
  } else if (tray == "Bypass") {
    const std::string feature = Read(data, "PDLKind") == "PS" ? "OHPPaperType" : "BypassPaperType";
    const std::string type = Read(data, feature);
    line += name + u", " + OptionName(feature, type) + SequenceSuffix(type);
  } else {
    line += name;
    if (const std::u16string details = TrayDetails(tray); !details.empty()) line += Brackets(details);
  }
  return true;
}

std::u16string CEditBox_PaperSummary::BuildText() {
  multiTray_ = GetPaperSizesInMultipleTrays(GetDataMgr());
  std::u16string text, line;
  if (FeatureLine("PaperSize", line)) text = line;
  if (Read(GetDataMgr(), "JobType") == "Fax") return text;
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

LRESULT CEditBox_PaperSummary::Update(CMsgInfo&) {
  GetChangeFlags();
  if (GetDspInfo() != nullptr) GetDspInfo()->SyncSelection();
  ShowSummary(BuildText());
  Refresh();
  return 1;
}

std::string CEditBox_PaperSummary::GetSummaryMenuName() {
  if (GetName() != "EDT_T003_PaperSummary") return {};
  std::u16string library;
  DWORD id = 0;
  if (!GetDataMgr().GetLayoutResource("BTN_T003_SelectPaper", "Resource", library, id)) return "MN_SelectPaper";
  const HWND button = GetDlgItem(GetDialogWindow(), static_cast<int>(id));
  return button == nullptr || IsWindowEnabled(button) ? "MN_SelectPaper" : "";
}

// ---- Finishing summary --------------------------------------------------------

std::u16string CEditBox_FinishingSummary::BuildText() {
  IDataMgr& data = GetDataMgr();
  if (Read(data, "JobType") == "Fax") return {};
  std::u16string text;
  auto add = [&](const std::u16string& line) {
    if (!text.empty()) text += kLineBreak;
    text += line;
  };
  auto name = [&](const std::string& feature, const std::string& option) {
    std::u16string shown;
    if (!data.GetOptionDisplayName(feature, option, shown)) shown.clear();
    return SelectTextVariant(shown);
  };
  const bool mixedOff = Read(data, "EnableMixSizePrint") == "False";
  bool ok = false;
  const std::string staple = Read(data, "StapleInMenu", &ok);
  if (ok && staple != "Off") {
    std::u16string line = name("StapleInMenu", staple);
    if (mixedOff) {
      const std::string position = staple == "Staple1" ? "1Staple" : "2Staple";
      line += u":\r\n" + RemoveMnemonics(NewlinesToCRLF(name(position, Read(data, position))));
    }
    add(line);
  }
  const std::string punch = Read(data, "PunchHoleInMenu", &ok);
  if (ok && punch != "None") {
    std::u16string line = name("PunchHoleInMenu", punch);
    if (mixedOff) line += u":\r\n" + RemoveMnemonics(NewlinesToCRLF(name("2Staple", Read(data, "2Staple"))));
    add(line);
  }
  const std::string fold = Read(data, "FoldingType", &ok);
  if (ok && fold != "Off") {
    std::string key = fold;
    if (fold == "BiFoldSingleInside" || fold == "BiFoldSingleOutside") key = "BiFoldSingleTitle";
    else if (fold == "BiFoldMutiple" || fold == "BiFoldAndStapleMultiple") key = "BiFoldMultipleTitle";
    else if (fold == "CTriFoldSingleInside" || fold == "CTriFoldSingleOutside") key = "CTriFoldSingleTitle";
    else if (fold == "ZTriFoldSingleInside" || fold == "ZTriFoldSingleOutside") key = "ZTriFoldSingleTitle";
    std::u16string title;
    if (!data.GetFeatureDisplayName(key, title)) title.clear();
    add(SelectTextVariant(title) + u": " + RemoveMnemonics(name("FoldingType", fold)));
  }
  const std::string zfold = Read(data, "ZFoldHalfSheet", &ok);
  if (ok && zfold != "Off") {
    std::u16string title;
    if (!data.GetFeatureDisplayName(std::string("ZFoldHalfSheet"), title)) title.clear();
    add(RemoveMnemonics(SelectTextVariant(title)) + u": " +
        RemoveMnemonics(name("ZFoldHalfSheetOrientation", Read(data, "ZFoldHalfSheetOrientation"))));
  }
  add(name("Collate", Read(data, "Collate")));
  return text;
}

LRESULT CEditBox_FinishingSummary::Update(CMsgInfo&) {
  GetChangeFlags();
  if (GetDspInfo() != nullptr) GetDspInfo()->SyncSelection();
  ShowSummary(BuildText());
  Refresh();
  return 1;
}

std::string CEditBox_FinishingSummary::GetSummaryMenuName() {
  std::u16string library;
  DWORD id = 0;
  if (!GetDataMgr().GetLayoutResource("BTN_T003_SelectFinishing", "Resource", library, id)) return "MN_SelectFinishing";
  const HWND button = GetDlgItem(GetDialogWindow(), static_cast<int>(id));
  return button == nullptr || IsWindowEnabled(button) ? "MN_SelectFinishing" : "";
}

}  // namespace Kzpf
