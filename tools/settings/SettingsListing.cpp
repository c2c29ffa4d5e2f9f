#include "SettingsListing.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "ConstrainedChange.h"
#include "Controls.h"
#include "CustomForms.h"
#include "Form.h"
#include "SPSummaryRecord.h"
#include "SheetChanges.h"
#include "InsertedSheetsText.h"
#include "CstHandler.h"
#include "DataMgr.h"
#include "DeviceDescription.h"
#include "DebugLog.h"
#include "DeviceModelMgr.h"
#include "DevmodeHandler.h"
#include "DocPropFile.h"
#include "DriverInfo.h"
#include "KzFile.h"
#include "KzText.h"
#include "LayoutHandler.h"
#include "ModifyDevmode.h"
#include "PreConfigInfo.h"
#include "PreservationStorages.h"
#include "ResourceHandler.h"
#include "SettingsSession.h"
#include "SystemUIInfo.h"
#include "TmbInfo.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvplat/machine.h"
#include "win/printcore.h"

namespace p7410main {

namespace {

std::string Narrow(const std::u16string& text) { return qvplat::ToUtf8(text); }

std::string CustomizeFlagOf(Kzpf::IDataMgr& data, const std::string& feature) {
  DWORD type = 0, size = 0;
  const BYTE* block = nullptr;
  if (FAILED(data.GetFeatureAttribute(feature.c_str(), "*CustomizeFlag:", &type, &block, &size)) ||
      block == nullptr || size == 0 || (type != 5 && type != 7)) {
    return {};
  }
  std::string text(reinterpret_cast<const char*>(block), size);
  if (const size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
  return text;
}

// The features whose numbers the description keeps in tenths of a
// millimetre (the custom paper size, the watermark's offsets); the dialogs
// show them in millimetres.
bool InTenthsOfMillimetre(const std::string& feature) {
  for (const char* name : {"CustomPageWidth", "CustomPageLength", "CustomFormWidth", "CustomFormLength", "wmHorizontal",
                           "wmVertical"})
    if (feature == name) return true;
  // The user's margins and each margins entry's ("Margins_Left",
  // "MarginsEntry2_Top").
  if (feature.rfind("Margins", 0) != 0) return false;
  const size_t side = feature.rfind('_');
  if (side == std::string::npos) return false;
  const std::string_view head = std::string_view(feature).substr(0, side);
  const bool entry = head == "Margins" || (head.size() > 12 && head.substr(0, 12) == "MarginsEntry" &&
                                           std::all_of(head.begin() + 12, head.end(), [](char c) { return c >= '0' && c <= '9'; }));
  if (!entry) return false;
  for (const char* name : {"Left", "Right", "Top", "Bottom"})
    if (feature.compare(side + 1, std::string::npos, name) == 0) return true;
  return false;
}

bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-' && text.size() > 1)) return false;
  return true;
}

// A decimal whole number, the whole text ("-5", "2100"); none for "abc",
// "1.5" or a number too long for 64 bits.
std::optional<long long> WholeNumber(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// A layout item's caption: its "Title" string from the resource library it
// names (or the description's default string libraries), or the name string
// a tree-view tab carries ("rcNameID"), else its name.
std::string TitleOf(Kzpf::CLayoutHandler& layout, Kzpf::CResourceHandler& resources,
                    Kzpf::CDeviceDescription_PlugIn_bin* description, const std::string& item) {
  std::u16string library, text;
  DWORD id = 0;
  if ((layout.GetResource(item, "Title", library, id) && id != 0) ||
      (layout.GetResource(item, "Name", library, id) && id != 0)) {
    if (!library.empty() ? resources.LoadStringFromList(library, id, &text)
                         : resources.LoadDefaultDllString(description, id, &text)) {
      std::string title = Narrow(text);
      title.erase(std::remove(title.begin(), title.end(), '&'), title.end());  // the access-key marks
      if (!title.empty()) return title;
    }
  }
  return item;
}

bool IsPushButton(Kzpf::CLayoutHandler& layout, const std::string& control) {
  const DWORD type = layout.GetLayoutTypeID(control);
  for (const Kzpf::LayoutTypeRow& row : Kzpf::LayoutTypeTable)
    if (row.typeId == type && std::string_view(row.keyword) == "*PushButton:") return true;
  return false;
}

bool IsOneOfTypes(DWORD type, std::initializer_list<Kzpf::LayoutTypeId> types) {
  for (Kzpf::LayoutTypeId t : types)
    if (type == static_cast<DWORD>(t)) return true;
  return false;
}

struct ListingContext {
  Kzpf::CLayoutHandler& layout;
  Kzpf::CResourceHandler& resources;
  Kzpf::CDeviceDescription_PlugIn_bin* description;
  const std::vector<FeatureSetting>& settings;
  const std::map<std::string, const FeatureSetting*>& byFeature;
  std::vector<std::string> placed;  // every feature the sheet's tabs and dialogs place
  int sheetKind = 1;                // 1 printing preferences, 2 printer properties
  std::string item;                 // the tab or dialog being listed
  std::string printer;              // the queue's name, which a tree's heading names
  std::vector<ShownFeature>* shown = nullptr;  // collects what is listed, when given
};

// What a setting's control shows. The watermark list, the header and
// footer's list and the favorites selector select within the sheet only
// (their own values are the sheet's scratch): the watermark list shows the
// chosen watermark, the header and footer's list the items printed and
// where, the selector the favorite last picked.
std::string ShownInControl(const ListingContext& context, const FeatureSetting& s) {
  if (s.keyword == "SpecialPagesSummary" && s.readOk) return s.valueName;
  const auto other = [&](const char* keyword) -> const FeatureSetting* {
    auto found = context.byFeature.find(keyword);
    return found != context.byFeature.end() && found->second->readOk ? found->second : nullptr;
  };
  if (s.keyword == "Watermark") {
    if (const FeatureSetting* name = other("wmName"); name != nullptr && !name->value.empty())
      return "\"" + name->value + "\"";
  } else if (s.keyword == "wmName" && s.readOk && s.value.empty() && context.item.rfind("TAB_", 0) == 0) {
    // A tab's box of the chosen watermark names the list's first row when
    // none is chosen.
    if (const FeatureSetting* list = other("Watermark"))
      for (const auto& [keyword, name] : list->options)
        if (keyword == "None" && !name.empty()) return name;
  } else if (s.keyword == "HFPrintedItems") {
    // The list's rows: each item printed, and where.
    std::string shown;
    for (const auto& [item, itemName] : s.options) {
      const FeatureSetting* printed = other(("HF" + item + "ToPrint").c_str());
      if (printed == nullptr || printed->value != "On") continue;
      std::string where;
      if (const FeatureSetting* position = other(("HF" + item + "Position").c_str())) {
        static constexpr std::pair<const char*, DWORD> kPlaces[] = {{"LeftTop", 20521},    {"Top", 20522},
                                                                    {"RightTop", 20523},   {"LeftBottom", 20524},
                                                                    {"Bottom", 20525},     {"RightBottom", 20526}};
        for (const auto& [keyword, id] : kPlaces) {
          std::u16string text;
          if (position->value == keyword && context.resources.LoadDefaultDllString(context.description, id, &text))
            where = Narrow(text);
        }
        if (where.empty()) where = position->value;
      }
      shown += (shown.empty() ? "" : ", ") + (itemName.empty() ? item : itemName) + " (" + where + ")";
    }
    return shown.empty() ? "none" : shown;
  } else if (s.keyword == "SelectFavoriteName") {
    const FeatureSetting* name = other("FavoriteCurrentSelName");
    if (name != nullptr && !name->value.empty()) return "\"" + name->value + "\"";
    // None picked yet: the selector shows the predefined default favorite.
    if (const FeatureSetting* standard = other("FavoriteDefaultList"); standard != nullptr && !standard->valueName.empty())
      return "\"" + standard->valueName + "\" (none picked: the predefined default)";
    return "none picked";
  }
  return ShownValue(s);
}

void PrintSetting(const ListingContext& context, const FeatureSetting& s, const std::string& indent,
                  std::ostream& out) {
  const std::string name = !s.displayName.empty() && s.displayName != "unknown" ? s.displayName : s.keyword;
  if (context.shown != nullptr) context.shown->push_back({context.item, s.keyword, name});
  out << indent << name << ": " << ShownInControl(context, s);
  if (s.customizeFlag == "NotChange" || !s.enforced.empty()) out << "  (locked by the administrator)";
  out << "\n";
}

// The controls of one tab or dialog, each with the setting of its feature,
// once for each feature (a unit's label beside a box is its radio
// buttons' feature again), without the pictures and what the printer's
// rules hide. A tree-view tab's headings show with their items below them;
// its detail branch lists the settings no tab places, as the tab does.
void PrintControls(ListingContext& context, const std::string& item, const std::string& indent, std::ostream& out,
                   std::vector<std::string>* shown = nullptr) {
  std::vector<std::string> own;
  if (shown == nullptr) shown = &own;
  const std::string outer = context.item;
  if (item.rfind("TAB_", 0) == 0 || item.rfind("DLG_", 0) == 0) context.item = item;
  std::list<std::string> controls;
  context.layout.EnumLayout(item, controls, true);
  for (const std::string& control : controls) {
    const DWORD type = context.layout.GetLayoutTypeID(control);
    std::string feature;
    const bool bound = context.layout.GetFeature(control, feature) && !feature.empty();
    if (IsOneOfTypes(type, {Kzpf::kLayoutTree, Kzpf::kLayoutNode, Kzpf::kLayoutSubNode})) {
      std::string childIndent = indent;
      if (!bound) {
        // A heading's text is a pattern the tab fills with the printer's
        // name, as the tab does, never used as a format.
        const std::string pattern = TitleOf(context.layout, context.resources, context.description, control);
        const std::string heading =
            Narrow(Kzpf::SubstituteInserts(qvplat::FromUtf8(pattern), {qvplat::FromUtf8(context.printer)}, 256));
        if (heading != control) {
          out << indent << heading << "\n";
          childIndent += "  ";
        }
        if (control == "ND_T007_Detail") {
          for (const FeatureSetting& setting : context.settings) {
            // The tab hides the resource libraries and the core driver's
            // page region as well.
            if (setting.hidden || setting.printerProperty != context.sheetKind || setting.keyword == "RESDLL" ||
                setting.keyword == "PageRegion")
              continue;
            if (std::find(context.placed.begin(), context.placed.end(), setting.keyword) != context.placed.end())
              continue;
            PrintSetting(context, setting, childIndent, out);
          }
        }
      } else if (auto found = context.byFeature.find(feature); found != context.byFeature.end() && !found->second->hidden) {
        // An item of the tree: a setting, or a button (its action).
        const FeatureSetting& s = *found->second;
        if (s.action) {
          const std::string name = !s.displayName.empty() && s.displayName != "unknown" ? s.displayName : s.keyword;
          out << indent << "[" << name << (s.opensWindow ? "..." : "") << "]\n";
        } else {
          PrintSetting(context, s, indent, out);
        }
        childIndent += "  ";
      }
      PrintControls(context, control, childIndent, out, shown);
      continue;
    }
    if (!bound) continue;
    if (IsOneOfTypes(type, {Kzpf::kLayoutBitmap, Kzpf::kLayoutClickBitmap, Kzpf::kLayoutIcon, Kzpf::kLayoutClickIcon}))
      continue;  // a picture of settings shown elsewhere
    auto found = context.byFeature.find(feature);
    if (found == context.byFeature.end()) continue;  // a button or a feature the data manager does not know
    const FeatureSetting& s = *found->second;
    if (s.hidden) continue;
    const bool button = IsPushButton(context.layout, control);
    if (!button) {
      if (std::find(shown->begin(), shown->end(), feature) != shown->end()) continue;
      shown->push_back(feature);
    }
    const std::string name = !s.displayName.empty() && s.displayName != "unknown" ? s.displayName : s.keyword;
    if (button) {
      // A button shows no value; the driver's buttons that open a window add
      // the dots to their text.
      out << indent << "[" << name << (s.opensWindow ? "..." : "") << "]\n";
      continue;
    }
    PrintSetting(context, s, indent, out);
  }
  context.item = outer;
}

// Every feature the sheet's layout places, below its top levels, as its
// tree-view tab reckons them for its detail branch.
void CollectPlaced(Kzpf::CLayoutHandler& layout, const std::string& item, std::vector<std::string>& placed) {
  std::list<std::string> children;
  if (!layout.EnumLayout(item, children, true)) return;
  for (const std::string& child : children) {
    std::vector<std::string> features;
    if (layout.GetFeatures(child, features))
      for (const std::string& feature : features)
        if (!feature.empty()) placed.push_back(feature);
    CollectPlaced(layout, child, placed);
  }
}

std::vector<std::string> PlacedFeatures(Kzpf::CLayoutHandler& layout, const std::string& kind) {
  std::vector<std::string> placed;
  std::list<std::string> tops;
  if (layout.EnumTopLevels(kind, tops))
    for (const std::string& top : tops) CollectPlaced(layout, top, placed);
  return placed;
}

void PrintDialogs(Kzpf::CLayoutHandler& layout, Kzpf::CResourceHandler& resources,
                  Kzpf::CDeviceDescription_PlugIn_bin* description, const std::vector<FeatureSetting>& settings,
                  const SettingsSource& source, std::ostream& out, std::vector<ShownFeature>* shown = nullptr) {
  std::map<std::string, const FeatureSetting*> byFeature;
  for (const FeatureSetting& s : settings) byFeature.emplace(s.keyword, &s);
  out << "P7410 queue settings, as the driver's dialogs show them\n"
      << "  queue:       " << source.printer << "\n"
      << "  driver:      " << source.driver << "\n"
      << "  machine:     " << source.machine << "\n"
      << "  description: " << source.description << "\n"
      << "  core driver: " << source.coreDriver << "\n"
      << "  (--all lists every feature with its keyword, the internal ones too)\n";
  const std::pair<const char*, const char*> sheets[] = {{"DOCPROP", "Printing Preferences"},
                                                        {"DEVPROP", "Printer Properties"}};
  for (const auto& [kind, sheet] : sheets) {
    std::list<std::string> tabs;
    if (!layout.EnumTabs(kind, tabs) || tabs.empty()) continue;
    ListingContext context{layout,   resources, description, settings, byFeature, PlacedFeatures(layout, kind),
                           std::string_view(kind) == "DEVPROP" ? 2 : 1, {},
                           source.printer, shown};
    out << "\n" << sheet << "\n";
    for (const std::string& tab : tabs) {
      out << "  " << TitleOf(layout, resources, description, tab) << "\n";
      PrintControls(context, tab, "    ", out);
      // The dialogs opened from the tab.
      std::list<std::string> reachable;
      layout.GetLayoutEntries(tab, reachable, false);
      for (const std::string& item : reachable) {
        if (layout.GetLayoutTypeID(item) != Kzpf::kLayoutDialog) continue;
        out << "    " << TitleOf(layout, resources, description, item) << " (dialog)\n";
        PrintControls(context, item, "      ", out);
      }
    }
  }
}

}  // namespace

std::string ShownValue(const FeatureSetting& s) {
  if (!s.readOk) return "(no value)";
  if (!s.valueName.empty()) return s.valueName;
  if (InTenthsOfMillimetre(s.keyword) && IsNumber(s.value)) {
    const long tenths = std::stol(s.value);
    const long whole = tenths / 10, tenth = (tenths < 0 ? -tenths : tenths) % 10;
    return std::string(tenths < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(tenth) + " mm";
  }
  if (s.optionCount == 0 && !IsNumber(s.value)) return "\"" + s.value + "\"";
  return s.value;
}

std::vector<FeatureSetting> ReadSettings(Kzpf::IDataMgr& data) {
  std::vector<FeatureSetting> settings;
  Kzpf::StringVector features;
  if (FAILED(data.GetFeatureList(features))) return settings;
  // The levels the printer's rules give the controls now (hidden at 10).
  data.UpdateConstraintLevels();
  for (const std::string& feature : features) {
    FeatureSetting s;
    s.keyword = feature;
    s.hidden = data.GetConstraintLevel(feature) == 10;
    std::u16string name;
    if (data.GetFeatureDisplayName(feature, name)) s.displayName = Narrow(name);
    s.readOk = data.GetValue(feature, s.value) == S_OK;
    // A protected value (the secure-print passcode) is never listed: only
    // whether it is set shows.
    Kzpf::StringVector security;
    if (s.readOk && !s.value.empty() && SUCCEEDED(data.GetFeatureAttribute(feature, "*Security:", security)) &&
        !security.empty() && security.front() == "Encrypt")
      s.value.assign(Kzpf::kProtectedValueMask);
    Kzpf::StringVector options;
    if (SUCCEEDED(data.GetOptionList(feature, options, 0))) s.optionCount = options.size();
    for (const std::string& option : options) {
      std::u16string optionName;
      s.options.emplace_back(option, data.GetOptionDisplayName(feature, option, optionName) && optionName != u"unknown"
                                         ? Narrow(optionName)
                                         : std::string());
    }
    if (s.readOk && s.optionCount > 0) {
      s.position = data.IsOptionAvailable(feature, s.value);
      std::u16string optionName;
      if (data.GetOptionDisplayName(feature, s.value, optionName) && optionName != u"unknown")
        s.valueName = Narrow(optionName);
    }
    s.customizeFlag = CustomizeFlagOf(data, feature);
    s.printerProperty = data.IsPrinterProperty(feature);
    Kzpf::StringVector action;
    s.action = SUCCEEDED(data.GetFeatureAttribute(feature, "*Action:", action)) && !action.empty();
    // The About button opens the about box without the mark, as its
    // control shows it.
    s.opensWindow = s.action && (action.front() == "OpenDialog" || action.front() == "OpenMenu") &&
                    feature != "OpenVersions";
    settings.push_back(std::move(s));
  }
  return settings;
}

void PrintSettings(const std::vector<FeatureSetting>& settings, const SettingsSource& source, std::ostream& out) {
  size_t answered = 0;
  for (const FeatureSetting& s : settings) answered += s.readOk ? 1 : 0;
  out << "P7410 queue settings, as the data manager answers them\n"
      << "  queue:       " << source.printer << "\n"
      << "  driver:      " << source.driver << "\n"
      << "  machine:     " << source.machine << "\n"
      << "  description: " << source.description << "\n"
      << "  core driver: " << source.coreDriver << "\n"
      << "  features:    " << settings.size() << " (" << answered << " with a value)\n\n";
  for (const FeatureSetting& s : settings) {
    out << "  " << s.keyword;
    if (!s.displayName.empty() && s.displayName != "unknown") out << "  \"" << s.displayName << "\"";
    out << "\n      = ";
    if (!s.readOk) {
      out << "(no value)";
    } else {
      out << (s.value.empty() ? "\"\"" : s.value);
      if (!s.valueName.empty()) out << "  \"" << s.valueName << "\"";
      else if (InTenthsOfMillimetre(s.keyword) && IsNumber(s.value)) out << "  (" << ShownValue(s) << ")";
    }
    if (s.optionCount > 0) {
      out << "  [";
      if (s.readOk && s.position >= 0 && static_cast<size_t>(s.position) < s.optionCount)
        out << "option " << s.position + 1 << " of " << s.optionCount;
      else
        out << s.optionCount << " options, value not among them";
      out << "]";
    }
    if (!s.enforced.empty())
      out << "  locked by the administrator to " << s.enforced;
    else if (s.customizeFlag == "NotChange")
      out << "  locked by the administrator";
    else if (s.customizeFlag == "DefaultOption")
      out << "  customised default";
    if (s.printerProperty == 2) out << "  (printer property)";
    out << "\n";
  }
}

namespace {

// The settings kind of the queue's default settings: the printer-wide
// document defaults, which also load the printer's own settings.
constexpr Kzpf::SettingsKind kDefaultsKind = Kzpf::SettingsKind::kGlobal;
// The printer's property sheet saves the printer-wide settings.
constexpr Kzpf::SettingsKind kPrinterKind = Kzpf::SettingsKind::kDefault;

// Why the special pages a document-property file holds are not what a print
// reads from it (the record is not hexadecimal digits of its length, or its
// entries do not read); empty when they read, or the file holds none.
std::string SpecialPagesDamage(const std::u16string& path) {
  const DWORD fileSize = Kzpf::GetFileSizeByName(path.c_str());
  if (fileSize == 0 || fileSize == INVALID_FILE_SIZE) return {};
  constexpr const char16_t* kMissing = u"\x01";
  std::u16string raw(static_cast<size_t>(fileSize) + 1, u'\0');
  const DWORD length =
      GetPrivateProfileStringW(Kzpf::kNonDevSection, Kzpf::WideToHex(u"SpecialPagesSummary").c_str(), kMissing,
                               raw.data(), static_cast<DWORD>(raw.size()), path.c_str());
  raw.resize(std::min<size_t>(length, raw.size()));
  if (raw == kMissing) return {};
  std::vector<BYTE> record(Kzpf::kSpecialPagesRecordSize, 0);
  DWORD room = static_cast<DWORD>(record.size());
  const std::string text = Narrow(raw);
  const HRESULT hr = Kzpf::HexToBytes(text.c_str(), record.data(), &room);
  if (hr == E_OUTOFMEMORY) return "its record is longer than the " + std::to_string(record.size()) + " bytes the driver keeps";
  if (FAILED(hr)) return "its record is not hexadecimal digits";
  if (std::all_of(record.begin(), record.end(), [](BYTE b) { return b == 0; })) return {};
  std::string why;
  if (Kzpf::ParseSpecialPagesRecord(record.data(), record.size(), &why).empty()) return why;
  return {};
}

// The services of one session over the queue, wired in the order the UI
// plug-in wires them when the core driver creates its object, over the
// DEVMODE kept with the queue.
class QueueSession {
 public:
  QueueSession(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description, const std::u16string& deviceName,
               SettingsSource* source)
      : printer_(printer), handler_(printer, Kzpf::CDevmodeHandler::kUiPlugIn) {
    if (description == nullptr) throw std::runtime_error("the queue has no description");
    // The core driver reads the driver's data file, as Unidrv reads its GPD.
    Kzpf::CDriverInfo3 driver(printer);
    const DRIVER_INFO_3W* info = driver.GetInfo();
    if (info == nullptr || info->pDataFile == nullptr) throw std::runtime_error("the driver's data file is unknown");
    const std::u16string dataFile = info->pDataFile;
    // Installed without the core driver's data file, the driver names its main
    // description instead: that is the missing file to report, not a fault in
    // the description.
    if (!Kzpf::HasFileExtension(dataFile, u".gpd") && !Kzpf::HasFileExtension(dataFile, u".ppd"))
      throw std::runtime_error("the driver has no core-driver data file (P7410.gpd): its data file is " +
                               Narrow(dataFile) + ", a description file; install the driver from a data folder "
                               "that holds P7410.gpd");
    // The print system hands the driver the DEVMODE saved with the queue;
    // without one that this core driver and the plug-ins take as it is, the
    // session starts from the driver's default, as the DevMode entry makes it.
    std::string devmodeNote = ", the queue's saved DEVMODE";
    if (std::vector<BYTE> saved = qvcoredrv::QueueDevmode(printer); saved.empty()) {
      devmodeNote = ", a default DEVMODE (the queue has none saved)";
    } else {
      auto handedIn = std::make_unique<qvcoredrv::CoreDriverInstance>(dataFile, std::move(saved));
      if (handedIn->Data() == nullptr)
        throw std::runtime_error("reading the driver's data file " + Narrow(dataFile) + ": " + handedIn->Error());
      if (!handedIn->Ok()) {
        devmodeNote = ", a default DEVMODE (the saved one does not fit: " + handedIn->Error() + ")";
      } else if (Kzpf::TakeHandedInBlock(handler_, handedIn->Devmode(), handedIn->DevmodeSize(),
                                         static_cast<int>(handedIn->Data()->Kind())) == nullptr) {
        devmodeNote = ", a default DEVMODE (the saved one has no current settings block of this driver)";
      } else {
        core_ = std::move(handedIn);
      }
    }
    if (core_ == nullptr) {
      // The plug-ins' part of the DEVMODE is as long as the handler says.
      core_ = std::make_unique<qvcoredrv::CoreDriverInstance>(dataFile, deviceName, handler_.GetSize(nullptr));
      if (core_->Data() == nullptr)
        throw std::runtime_error("reading the driver's data file " + Narrow(dataFile) + ": " + core_->Error());
      if (!core_->Ok()) throw std::runtime_error("the core driver refused its own DEVMODE: " + core_->Error());
      madeDefault_ = true;
    }
    if (source != nullptr) {
      const bool pscript = core_->Data()->Kind() == qvcoredrv::CoreKind::kPscript;
      source->coreDriver =
          std::string(pscript ? "Pscript" : "Unidrv") + " stand-in over " + Narrow(dataFile) + devmodeNote;
    }

    Kzpf::SettingsParts parts;
    parts.printer = printer;
    parts.description = description;
    parts.corePS = core_->PS();
    parts.coreUni = core_->Uni();
    parts.publicDevmode = core_->Devmode();
    if (FAILED(session_.Wire(parts, core_->UI(), core_->UIObject())))
      throw std::runtime_error("the device-model manager did not initialise");

    Kzpf::PrivateDevmodeBlock* block = nullptr;
    if (madeDefault_) {
      Kzpf::LoadSettingsOf(session_.Manager(), printer, Kzpf::SettingsKind::kDefault, Kzpf::LoadMark::kLeaveUnmarked);
      block = Kzpf::AnswerDefaultRequest(handler_, core_->Devmode(), &session_.Manager());
    } else {
      block = Kzpf::TakeHandedInBlock(handler_, core_->Devmode(), core_->DevmodeSize(),
                                      static_cast<int>(core_->Data()->Kind()));
    }
    if (block == nullptr) throw std::runtime_error("the plug-ins' part of the DEVMODE could not be made");
    // The core driver merges the DEVMODE it hands out, and the UI plug-in then
    // brings it into line with the printer: a new default takes its first-use
    // settings (paper by region, the administrator's pre-configured duplex,
    // the TrueType choices) once.
    IPrintCoreHelper* helper = core_->Uni() != nullptr ? static_cast<IPrintCoreHelper*>(core_->Uni())
                                                       : static_cast<IPrintCoreHelper*>(core_->PS());
    handler_.LoadFeaturesFromDevmode(core_->Devmode(), block, helper);
    parts.privateDevmode = block;
    if (std::string error; !session_.Open(parts, core_->UI(), core_->UIObject(), kDefaultsKind, &error))
      throw std::runtime_error(error);
    TakeDocumentPropertyFile(source);
  }

  Kzpf::IDataMgr& Data() { return session_.Data(); }
  HANDLE Printer() const { return printer_; }
  Kzpf::CDeviceModelMgr& Manager() { return session_.Manager(); }
  Kzpf::CLayoutHandler& Layout() { return session_.Layout(); }
  Kzpf::CResourceHandler& Resources() { return *session_.Resources(); }

  // The session's DEVMODE, public part and the plug-ins' part.
  std::vector<BYTE> DevmodeBytes() const {
    const auto* devmode = reinterpret_cast<const BYTE*>(core_->Devmode());
    const DEVMODEW* fields = core_->Devmode();
    return std::vector<BYTE>(devmode, devmode + fields->dmSize + fields->dmDriverExtra);
  }

  // What the session found of the document-property file the queue's
  // DEVMODE named: its special pages that cannot be read, said so; empty
  // when there was nothing to say.
  const std::string& DamagedSpecialPages() const { return damagedSpecialPages_; }

  // The queue's DEVMODE replaced by the session's.
  void StoreDevmode() {
    if (const DWORD error = qvcoredrv::StoreQueueDevmode(printer_, core_->Devmode()); error != 0) {
      throw std::runtime_error("the queue's DEVMODE cannot be stored (error " + std::to_string(error) + ")");
    }
  }

 private:
  HANDLE printer_;
  Kzpf::CDevmodeHandler handler_;
  bool madeDefault_ = false;  // the queue's DEVMODE was not taken
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  Kzpf::CSettingsSession session_;
  std::string damagedSpecialPages_;

  // A queue's DEVMODE that names a document-property file (an application's
  // document settings sheet made it, and the DEVMODE was stored with the
  // queue) has the print read the settings kept outside the DEVMODE (the
  // special pages, the fonts) from that file, not from the queue's store.
  // The session takes them from where the print takes them, so the listing
  // shows what prints, and keeps them as the queue's own with the DEVMODE no
  // longer naming the file: once stored, the queue has one store, the one
  // its listing and --set read and write.
  void TakeDocumentPropertyFile(SettingsSource* source) {
    Kzpf::IDataMgr& data = session_.Data();
    std::u16string named;
    if (FAILED(data.GetValue(std::string("DocPropFileName"), named)) || named.empty()) return;
    const std::u16string path = Kzpf::CheckedDocPropFilePath(named);
    const bool exists = !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (exists) {
      // Only the settings the file keeps: every other storage stays as the
      // queue's defaults loaded it.
      Kzpf::LoadSettingsOf(session_.Manager(), printer_, Kzpf::SettingsKind::kDocumentProperties,
                           Kzpf::LoadMark::kLeaveUnmarked);
      std::vector<std::pair<std::string, std::string>> kept;
      Kzpf::StringVector features;
      if (SUCCEEDED(data.GetFeatureList(features))) {
        for (const std::string& feature : features) {
          Kzpf::StringVector kind;
          std::string value;
          if (SUCCEEDED(data.GetFeatureAttribute(feature, "*OEMDataType:", kind)) && !kind.empty() &&
              kind.front() == "OEMDM" && SUCCEEDED(data.GetValue(feature, value)))
            kept.emplace_back(feature, value);
        }
      }
      Kzpf::LoadSettingsOf(session_.Manager(), printer_, kDefaultsKind, Kzpf::LoadMark::kLeaveUnmarked);
      for (const auto& [feature, value] : kept) {
        if (FAILED(data.SetValue(feature, value)))
          throw std::runtime_error("the document-property file's " + feature + " cannot be taken");
      }
      // What the print cannot read it leaves out: the queue takes none of
      // it, and the file keeps what it holds.
      if (const std::string why = SpecialPagesDamage(path); !why.empty()) {
        damagedSpecialPages_ = "the document-property file " + Narrow(path) +
                               " holds special pages that cannot be read (" + why + ")";
        if (FAILED(data.SetValue(std::string("SpecialPagesSummary"), std::string("00"))))
          throw std::runtime_error("the special pages cannot be emptied");
      }
    }
    if (FAILED(data.SetValue(std::string("DocPropFileName"), std::string())))
      throw std::runtime_error("the DEVMODE does not let go of its document-property file");
    if (source != nullptr) {
      source->coreDriver += exists ? "; the settings kept outside it from its document-property file " +
                                         Narrow(path)
                                   : "; its document-property file " + Narrow(named) + " is gone";
    }
  }
};

}  // namespace

namespace {

// The settings with what the administrator enforces: applied as a job
// applies them when it starts (the pre-configuration's rules of the print
// start), so the listing shows what prints, and marked as locked.
std::vector<FeatureSetting> ReadSettingsAsPrinted(HANDLE printer, QueueSession& session) {
  session.Manager().ReapplySettings();
  std::vector<FeatureSetting> settings = ReadSettings(session.Data());
  // The special pages' record as its entries, its bytes only counted: its
  // thousands of hexadecimal digits are no reading.
  for (FeatureSetting& s : settings) {
    if (s.keyword != "SpecialPagesSummary" || !s.readOk) continue;
    s.valueName = SpecialPagesText(session.Data(), s.value);
    if (!session.DamagedSpecialPages().empty()) s.valueName = "none printed: " + session.DamagedSpecialPages();
    s.value = "(" + std::to_string(s.value.size() / 2) + " bytes)";
  }
  Kzpf::CPreConfigInfo preConfig(printer, nullptr);
  for (FeatureSetting& s : settings) {
    std::string option;
    if (preConfig.GetEnforcedValue(s.keyword.c_str(), &option)) s.enforced = option;
  }
  return settings;
}

}  // namespace

void ListQueueSettings(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description, SettingsSource source,
                       std::ostream& out, bool all) {
  QueueSession session(printer, description, qvplat::FromUtf8(source.printer), &source);
  // The dialogs show their fields as they open them: the custom paper size
  // dialog of the printing preferences a new form of the paper's size, to be
  // added to the list while the common forms have room.
  if (!all) Kzpf::OpenCustomFormFields(session.Data(), Kzpf::CForm::GetInstance(session.Data().GetDeviceModelMgr()), true);
  std::vector<FeatureSetting> settings = ReadSettingsAsPrinted(printer, session);
  if (all)
    PrintSettings(settings, source, out);
  else
    PrintDialogs(session.Layout(), session.Resources(), description, settings, source, out);
}


namespace {

std::u16string QueueName(HANDLE printer) {
  Kzpf::PrinterInfoBuffer queue(printer, 4);
  return queue.Load() && queue.Info4() != nullptr && queue.Info4()->pPrinterName != nullptr
             ? std::u16string(queue.Info4()->pPrinterName)
             : std::u16string(u"P7410");
}

// The first value of a feature's limit attribute as the data manager
// answers it, when it is a whole number.
std::optional<long long> Limit(Kzpf::IDataMgr& data, const std::string& feature, const char* key) {
  Kzpf::StringVector values;
  if (FAILED(data.GetFeatureAttribute(feature, key, values)) || values.empty()) return std::nullopt;
  return WholeNumber(values.front());
}

std::string RangeText(const std::string& feature, long long minimum, long long maximum) {
  std::string text = std::to_string(minimum) + " to " + std::to_string(maximum);
  if (InTenthsOfMillimetre(feature)) {
    FeatureSetting low, high;
    low.keyword = high.keyword = feature;
    low.readOk = high.readOk = true;
    low.value = std::to_string(minimum);
    high.value = std::to_string(maximum);
    text += " tenths of a millimetre (" + ShownValue(low) + " to " + ShownValue(high) + ")";
  }
  return text;
}

// A number feature takes what the description allows of it, as its
// dialog's box does: the data manager itself stores any number, and a
// stored -5 copies or a 0.1 mm page would reach every later job.
void CheckRange(Kzpf::IDataMgr& data, const SettingChange& change) {
  const std::optional<long long> minimum = Limit(data, change.feature, "*MinValue:");
  const std::optional<long long> maximum = Limit(data, change.feature, "*MaxValue:");
  if (!minimum && !maximum) return;
  const std::string allowed = minimum && maximum ? RangeText(change.feature, *minimum, *maximum)
                              : minimum           ? "at least " + std::to_string(*minimum)
                                                  : "at most " + std::to_string(*maximum);
  const std::optional<long long> value = WholeNumber(change.option);
  if (!value)
    throw std::invalid_argument(change.feature + " takes a whole number, " + allowed + "; " + change.option +
                                " is none");
  if ((minimum && *value < *minimum) || (maximum && *value > *maximum))
    throw std::invalid_argument(change.feature + "=" + change.option + " is out of range: " + change.feature +
                                " takes " + allowed);
}

// A typed text takes what a one-line text box takes: no line break, no
// other control character (a terminal's escapes among them) and no mark
// that turns the direction of what follows (U+202E); a user id, which the
// job carries between double quotes, no double quote either. The text is
// refused where it is set, before every later job fails with it.
void CheckCharacters(Kzpf::IDataMgr& data, const SettingChange& change) {
  Kzpf::StringVector input;
  if (FAILED(data.GetFeatureAttribute(change.feature, "*InputType:", input)) || input.empty() || input.front() != "Text")
    return;
  const bool quoted = change.feature == "SecurePrintUserID";
  const std::string& text = change.option;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    char32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) throw std::invalid_argument(change.feature + " takes UTF-8 text; byte " + std::to_string(i + 1) + " is none");
    const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
    const bool direction = code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
                           (code >= 0x2066 && code <= 0x2069);
    if (control || direction || (quoted && code == '"')) {
      char number[16];
      std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
      throw std::invalid_argument(change.feature + " does not take " +
                                  (code == '"' ? std::string("a double quote") : std::string(number)) + " (" +
                                  (control ? "a control character" : direction ? "a direction mark" : "it ends the text in the job") +
                                  "), as its text box does not");
    }
    i += length;
  }
}

// Why the printer's rules refused a change: the administrator's lock, or
// the rule that holds it (the setting it conflicts with).
std::string WhyRefused(QueueSession& session, const SettingChange& change, const ConstrainedChange& made) {
  std::string option;
  Kzpf::CPreConfigInfo preConfig(session.Printer(), nullptr);
  if (preConfig.GetEnforcedValue(change.feature.c_str(), &option))
    return ": the administrator has locked " + change.feature + " to " + option;
  if (CustomizeFlagOf(session.Data(), change.feature) == "NotChange")
    return ": the administrator has locked " + change.feature;
  return RefusedBecause(made);
}

// A text feature takes what its dialog's box takes: as many characters as
// the description allows ("*MinLength:", "*MaxLength:"; empty is always
// taken, it clears the setting), and the secure-print passcode only digits,
// as its box takes only digits; the data manager stores any text, and a
// passcode the printer cannot be given would hold every secure job.
void CheckText(Kzpf::IDataMgr& data, const SettingChange& change) {
  if (change.option.empty()) return;
  const std::optional<long long> shortest = Limit(data, change.feature, "*MinLength:");
  const std::optional<long long> longest = Limit(data, change.feature, "*MaxLength:");
  const auto length = static_cast<long long>(change.option.size());
  if ((shortest && length < *shortest) || (longest && length > *longest)) {
    throw std::invalid_argument(change.feature + " takes " +
                                (shortest && longest ? std::to_string(*shortest) + " to " + std::to_string(*longest)
                                 : shortest          ? "at least " + std::to_string(*shortest)
                                                     : "at most " + std::to_string(*longest)) +
                                " characters (or none); the value given has " + std::to_string(length));
  }
  if (change.feature == "SecurePrintPasscode" &&
      !std::all_of(change.option.begin(), change.option.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw std::invalid_argument("SecurePrintPasscode takes digits only");
}

// Whether the feature keeps a list of bytes ("*DataType:" BYTE with a
// count): its value is the bytes' hexadecimal text, two digits a byte.
bool IsByteList(Kzpf::IDataMgr& data, const std::string& feature) {
  Kzpf::StringVector type;
  if (FAILED(data.GetFeatureAttribute(feature, "*DataType:", type)) || type.empty()) return false;
  const std::string& text = type.front();
  const size_t open = text.find('(');
  if (open == std::string::npos || text.compare(0, 4, "BYTE") != 0 ||
      text.find_first_not_of(' ', 4) != open)
    return false;
  const std::optional<long long> count = WholeNumber(text.substr(open + 1, text.find(')') - open - 1));
  return count && *count > 1;
}

// What a change made reads back as what it asked for. A byte list reads
// as all of its bytes in lower-case digits: the bytes given in either case
// and the zeros after them are what was asked for.
bool ReadsAsGiven(Kzpf::IDataMgr& data, const SettingChange& change, const std::string& now) {
  if (now == change.option) return true;
  if (!IsByteList(data, change.feature) || change.option.size() > now.size()) return false;
  for (size_t i = 0; i < now.size(); ++i) {
    const char given = i < change.option.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(change.option[i]))) : '0';
    if (given != now[i]) return false;
  }
  return true;
}

// A value as a message shows it: a long one (a byte list's thousands of
// digits) cut, saying how long it is.
std::string Shown(const std::string& value) {
  constexpr size_t kLongest = 64;
  if (value.size() <= kLongest) return value;
  return value.substr(0, kLongest) + "... (" + std::to_string(value.size()) + " characters)";
}

// Checks every change, then makes them through the printer's rules and
// brings the public fields in line with the features.
void MakeChanges(QueueSession& session, const std::vector<SettingChange>& changes, std::ostream& out) {
  Kzpf::IDataMgr& data = session.Data();
  Kzpf::StringVector features;
  if (FAILED(data.GetFeatureList(features))) throw std::runtime_error("the data manager lists no features");
  for (const SettingChange& change : changes) {
    if (std::find(features.begin(), features.end(), change.feature) == features.end()) {
      throw std::invalid_argument("unknown feature " + change.feature);
    }
    // A list or dialog of the sheets takes what a user reads in it (a
    // favorite's or watermark's name, the items and their places, a
    // dialog's fields): it checks its own values.
    if (SheetChanges::ChecksItsValue(data, change)) continue;
    Kzpf::StringVector options;
    if (SUCCEEDED(data.GetOptionList(change.feature, options, 0)) && !options.empty() &&
        std::find(options.begin(), options.end(), change.option) == options.end()) {
      std::string known;
      for (const std::string& o : options) known += (known.empty() ? "" : ", ") + o;
      throw std::invalid_argument("unknown option " + change.option + " of " + change.feature + " (options: " +
                                  known + ")");
    }
    if (options.empty()) {
      // A record of bytes (a font) is checked by its size when it is made:
      // a range the feature gives is that of what its dialog offers.
      if (!IsByteList(data, change.feature)) CheckRange(data, change);
      CheckCharacters(data, change);
      CheckText(data, change);
    }
  }
  // Changed in memory first, as a property sheet changes them: through the
  // printer's rules, which may refuse a change or bring others with it.
  // Nothing is stored unless every change is taken.
  SheetChanges sheet(data, out);
  for (const SettingChange& change : changes) {
    if (SheetChanges::Handles(data, change)) {
      sheet.Take(change);
      continue;
    }
    sheet.FinishDialog();
    const ConstrainedChange made = ChangeThroughConstraints(data, change.feature, change.option);
    if (!made.made) {
      PrintConstrainedChange(made, out);
      throw std::invalid_argument(change.feature + "=" + change.option + " is refused" + WhyRefused(session, change, made));
    }
    // A value feature reads what it made of the text (a word as 0): such a
    // change is refused before anything is said to have moved.
    std::string now;
    if (data.GetValue(change.feature, now) != S_OK || !ReadsAsGiven(data, change, now)) {
      throw std::invalid_argument(change.feature + " does not take " + Shown(change.option) + " (it reads " +
                                  Shown(now) + ")");
    }
    // A setting the sheets keep only while they are open (a list's choice
    // within the sheet, a dialog's scratch) is never stored: its change is
    // refused unless it moved a setting that is kept.
    const auto temporary = [&](const std::string& feature) {
      Kzpf::StringVector kind;
      return SUCCEEDED(data.GetFeatureAttribute(feature, "*OEMDataType:", kind)) && !kind.empty() &&
             kind.front() == "TEMPORARY";
    };
    if (temporary(change.feature) &&
        std::all_of(made.moved.begin(), made.moved.end(), [&](const MovedSetting& m) { return temporary(m.feature); })) {
      throw std::invalid_argument(change.feature + "=" + change.option +
                                  " would not be kept: the sheets use " + change.feature +
                                  " only while they are open, and it moves no setting that is kept");
    }
    PrintConstrainedChange(made, out);
  }
  // The dialog still open taken, then what writes stores of its own (a
  // form saved in the list, a favorite saved), once every change is made.
  sheet.Finish();
  // As the property sheets store them: the public fields follow the
  // features, then the printer's and the document defaults' settings, then
  // the DEVMODE.
  Kzpf::CModifyDevmode(&session.Manager()).SyncPublicFieldsFromFeatures();
}

// The settings kept outside the DEVMODE (a special-pages record, a font)
// reach a document's job only through its document-property file, whose
// path the DEVMODE carries: stored as an application's document settings
// sheet stores them when it hands its DEVMODE back. A model that keeps no
// such file keeps nothing outside the DEVMODE for a document.
void StoreDocumentProperties(QueueSession& session) {
  // The save kind of an application's document properties.
  constexpr DWORD kDocumentProperties = 3;
  Kzpf::IDataMgr& data = session.Data();
  std::u16string file;
  if (FAILED(data.GetValue(std::string("DocPropFileName"), file))) return;
  if (file.empty() || GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::u16string path;
    Kzpf::CDocPropFile(session.Printer()).CreateTempFile(&path, nullptr);
    if (path.empty()) throw std::runtime_error("no document-property file could be made in the temporary folder");
    if (FAILED(data.SetValue(std::string("DocPropFileName"), Kzpf::WideToUtf8(path))))
      throw std::runtime_error("the DEVMODE does not take the document-property file's path");
  }
  if (!data.SaveSettings(session.Printer(), kDocumentProperties))
    throw std::runtime_error("the document's settings could not be stored in its document-property file");
  if (Kzpf::CTmbInfo* tmb = session.Manager().GetTmbInfo()) tmb->Write(session.Printer(), Kzpf::CTmbInfo::kStoreDocProp);
}

}  // namespace

std::vector<ShownFeature> ShownFeatures(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description) {
  SettingsSource source;
  source.printer = Narrow(QueueName(printer));
  QueueSession session(printer, description, QueueName(printer), &source);
  const std::vector<FeatureSetting> settings = ReadSettingsAsPrinted(printer, session);
  std::vector<ShownFeature> shown;
  std::ostringstream listing;
  PrintDialogs(session.Layout(), session.Resources(), description, settings, source, listing, &shown);
  return shown;
}

std::vector<std::string> DialogButtonTexts(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description) {
  QueueSession session(printer, description, QueueName(printer), nullptr);
  Kzpf::IDataMgr& data = session.Data();
  std::vector<std::string> texts;
  Kzpf::StringVector features;
  if (FAILED(data.GetFeatureList(features))) return texts;
  for (const std::string& feature : features) {
    Kzpf::StringVector action;
    std::u16string name;
    if (FAILED(data.GetFeatureAttribute(feature, "*Action:", action)) || action.empty() ||
        action.front() != "OpenDialog" || !data.GetFeatureDisplayName(feature, name))
      continue;
    std::string text = Narrow(name);
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
  }
  return texts;
}

int LayoutControlId(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description, const std::string& feature) {
  QueueSession session(printer, description, QueueName(printer), nullptr);
  Kzpf::CLayoutHandler& layout = session.Layout();
  std::list<std::string> tabs;
  if (!layout.EnumTabs("DOCPROP", tabs)) return 0;
  for (const std::string& tab : tabs) {
    std::list<std::string> controls;
    layout.EnumLayout(tab, controls, true);
    for (const std::string& control : controls) {
      std::string bound;
      std::u16string library;
      DWORD id = 0;
      if (layout.GetFeature(control, bound) && bound == feature && layout.GetResource(control, "Resource", library, id) &&
          id != 0)
        return static_cast<int>(id);
    }
  }
  return 0;
}

void ChangeQueueSettings(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description,
                         const std::vector<SettingChange>& changes, std::ostream& out) {
  QueueSession session(printer, description, QueueName(printer), nullptr);
  if (!session.DamagedSpecialPages().empty())
    out << "Note: " << session.DamagedSpecialPages() << ": the print left them out, and the queue keeps none\n";
  MakeChanges(session, changes, out);
  Kzpf::IDataMgr& data = session.Data();
  if (!data.SaveSettings(printer, static_cast<DWORD>(kPrinterKind)) ||
      !data.SaveSettings(printer, static_cast<DWORD>(kDefaultsKind))) {
    throw std::runtime_error("the settings could not be stored (no right to change the printer?)");
  }
  session.StoreDevmode();
}

std::vector<BYTE> ChangedDevmode(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description,
                                 const std::vector<SettingChange>& changes, std::ostream& out) {
  QueueSession session(printer, description, QueueName(printer), nullptr);
  MakeChanges(session, changes, out);
  StoreDocumentProperties(session);
  return session.DevmodeBytes();
}

}  // namespace p7410main
