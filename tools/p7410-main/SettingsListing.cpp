#include "SettingsListing.h"

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string_view>
#include <stdexcept>
#include <utility>

#include "CstHandler.h"
#include "DataMgr.h"
#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "DriverInfo.h"
#include "LayoutHandler.h"
#include "ResourceHandler.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvplat/machine.h"
#include "win/printcore.h"

namespace p7410main {

namespace {

std::string Narrow(const std::u16string& text) { return qvplat::ToUtf8(text); }

// Returns the flag as text, or an empty string when the attribute is absent, empty or of another
// type than the two accepted. The block is taken by its size and not as a terminated string;
// anything from the first NUL on is then cut off.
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
  for (const char* name : {"CustomPageWidth", "CustomPageLength", "wmHorizontal", "wmVertical"})
    if (feature == name) return true;
  return false;
}

// Accepts digits with an optional leading minus: "-5" and "007" pass, while "", "-", "+5" and
// "1.5" do not. ShownValue relies on this check before it converts the text, since std::stol
// throws on text without a number.
bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-' && text.size() > 1)) return false;
  return true;
}

// A layout item's caption: its "Title" string from the resource library it
// names (or the description's default string libraries), else its name.
std::string TitleOf(Kzpf::CLayoutHandler& layout, Kzpf::CResourceHandler& resources,
                    Kzpf::CDeviceDescription_PlugIn_bin* description, const std::string& item) {
  // Each step that fails falls through to the item's own name: no title entry, an id of 0, a
  // string that does not load, or a title with nothing left after the marks are removed. "&Paper"
  // comes out as "Paper".
  std::u16string library, text;
  DWORD id = 0;
  if (layout.GetResource(item, "Title", library, id) && id != 0) {
    if (!library.empty() ? resources.LoadStringFromList(library, id, &text)
                         : resources.LoadDefaultDllString(description, id, &text)) {
      std::string title = Narrow(text);
      title.erase(std::remove(title.begin(), title.end(), '&'), title.end());  // the access-key marks
      if (!title.empty()) return title;
    }
  }
  return item;
}

// Compares the control's type id with the rows of the layout type table and decides by the row's
// keyword, so no type number is fixed here.
bool IsPushButton(Kzpf::CLayoutHandler& layout, const std::string& control) {
  const DWORD type = layout.GetLayoutTypeID(control);
  for (const Kzpf::LayoutTypeRow& row : Kzpf::LayoutTypeTable)
    if (row.typeId == type && std::string_view(row.keyword) == "*PushButton:") return true;
  return false;
}

// The controls of one tab or dialog, each with the setting of its feature.
void PrintControls(Kzpf::CLayoutHandler& layout, const std::string& item,
                   const std::map<std::string, const FeatureSetting*>& byFeature, const std::string& indent,
                   std::ostream& out) {
  std::list<std::string> controls;
  layout.EnumLayout(item, controls, true);
  for (const std::string& control : controls) {
    std::string feature;
    // Controls that are not tied to a feature have no setting to show.
    if (!layout.GetFeature(control, feature)) continue;
    auto found = byFeature.find(feature);
    if (found == byFeature.end()) continue;  // a button or a feature the data manager does not know
    const FeatureSetting& s = *found->second;
    // The display name "unknown" counts as no name here, and the keyword is printed in its place.
    const std::string name = !s.displayName.empty() && s.displayName != "unknown" ? s.displayName : s.keyword;
    if (IsPushButton(layout, control)) {
      out << indent << "[" << name << "]\n";  // a button shows no value
      continue;
    }
    out << indent << name << ": " << ShownValue(s);
    if (s.customizeFlag == "NotChange") out << "  (locked by the administrator)";
    out << "\n";
  }
}

// Prints the header, then for both property sheets the tabs with their controls, and below each
// tab the dialogs reached from it. A dialog that can be reached from two tabs is printed under
// both.
void PrintDialogs(Kzpf::CLayoutHandler& layout, Kzpf::CResourceHandler& resources,
                  Kzpf::CDeviceDescription_PlugIn_bin* description, const std::vector<FeatureSetting>& settings,
                  const SettingsSource& source, std::ostream& out) {
  // Holds pointers into the settings vector, which must stay unchanged while the map is in use. If
  // a keyword occurs twice, emplace keeps the first record.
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
    // A sheet without tabs is left out together with its heading.
    if (!layout.EnumTabs(kind, tabs) || tabs.empty()) continue;
    out << "\n" << sheet << "\n";
    for (const std::string& tab : tabs) {
      out << "  " << TitleOf(layout, resources, description, tab) << "\n";
      PrintControls(layout, tab, byFeature, "    ", out);
      // The dialogs opened from the tab.
      std::list<std::string> reachable;
      layout.GetLayoutEntries(tab, reachable, false);
      for (const std::string& item : reachable) {
        // The entries reached from a tab can be of other layout types too; those are passed over
        // here.
        if (layout.GetLayoutTypeID(item) != Kzpf::kLayoutDialog) continue;
        out << "    " << TitleOf(layout, resources, description, item) << " (dialog)\n";
        PrintControls(layout, item, byFeature, "      ", out);
      }
    }
  }
}

}  // namespace

// The order of the tests matters: an unreadable value comes first, then the option's display name,
// then the millimetre form, and last the raw value. Raw text is quoted only for a feature without
// options, so an empty text shows as a pair of quotes; an option without a display name shows its
// bare keyword.
std::string ShownValue(const FeatureSetting& s) {
  if (!s.readOk) return "(no value)";
  if (!s.valueName.empty()) return s.valueName;
  if (InTenthsOfMillimetre(s.keyword) && IsNumber(s.value)) {
    const long tenths = std::stol(s.value);
    // 2105 gives 210 and 5, so "210.5 mm"; -25 gives -2 and 5, so "-2.5 mm". Division cuts towards
    // zero, so -5 gives a whole part of 0 that has lost its sign, and the next line puts the minus
    // back: "-0.5 mm".
    const long whole = tenths / 10, tenth = (tenths < 0 ? -tenths : tenths) % 10;
    return std::string(tenths < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(tenth) + " mm";
  }
  if (s.optionCount == 0 && !IsNumber(s.value)) return "\"" + s.value + "\"";
  return s.value;
}

// Makes one record per feature, in the order of the feature list. A feature whose value cannot be
// read stays in the result with readOk false, so the listings can show the gap. If the list itself
// fails, the result is empty and nothing is thrown.
std::vector<FeatureSetting> ReadSettings(Kzpf::IDataMgr& data) {
  std::vector<FeatureSetting> settings;
  Kzpf::StringVector features;
  if (FAILED(data.GetFeatureList(features))) return settings;
  for (const std::string& feature : features) {
    FeatureSetting s;
    s.keyword = feature;
    std::u16string name;
    if (data.GetFeatureDisplayName(feature, name)) s.displayName = Narrow(name);
    // Only S_OK counts as read; another success code leaves the feature marked as having no value.
    s.readOk = data.GetValue(feature, s.value) == S_OK;
    Kzpf::StringVector options;
    if (SUCCEEDED(data.GetOptionList(feature, options, 0))) s.optionCount = options.size();
    if (s.readOk && s.optionCount > 0) {
      // A position is asked for only when there is both a value and a list to find it in.
      // PrintSettings takes it as counted from 0, with a negative number for a value that is not
      // in the list.
      s.position = data.IsOptionAvailable(feature, s.value);
      std::u16string optionName;
      // The placeholder "unknown" is dropped here for option names, so valueName is either a real
      // name or empty. Feature names keep it, and the print functions filter it instead.
      if (data.GetOptionDisplayName(feature, s.value, optionName) && optionName != u"unknown")
        s.valueName = Narrow(optionName);
    }
    s.customizeFlag = CustomizeFlagOf(data, feature);
    s.printerProperty = data.IsPrinterProperty(feature);
    settings.push_back(std::move(s));
  }
  return settings;
}

void PrintSettings(const std::vector<FeatureSetting>& settings, const SettingsSource& source, std::ostream& out) {
  // Counted ahead of the output because the header states the number before the features are
  // listed.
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
      // An empty value is written as two quotes, so that it differs from a feature without a
      // value.
      out << (s.value.empty() ? "\"\"" : s.value);
      if (!s.valueName.empty()) out << "  \"" << s.valueName << "\"";
      else if (InTenthsOfMillimetre(s.keyword) && IsNumber(s.value)) out << "  (" << ShownValue(s) << ")";
    }
    if (s.optionCount > 0) {
      out << "  [";
      // The sign is tested before the cast, because a negative position would turn into a huge
      // unsigned number. Position 2 of 5 options prints as "option 3 of 5".
      if (s.readOk && s.position >= 0 && static_cast<size_t>(s.position) < s.optionCount)
        out << "option " << s.position + 1 << " of " << s.optionCount;
      else
        out << s.optionCount << " options, value not among them";
      out << "]";
    }
    if (s.customizeFlag == "NotChange")
      out << "  locked by the administrator";
    else if (s.customizeFlag == "DefaultOption")
      out << "  customised default";
    if (s.printerProperty == 2) out << "  (printer property)";
    out << "\n";
  }
}

// Needs an open printer handle and a description, both of which stay with the caller. Failures in
// the setup are thrown as std::runtime_error with the reason. The source is taken by value because
// the core-driver text is filled in here before printing.
void ListQueueSettings(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description, SettingsSource source,
                       std::ostream& out, bool all) {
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
  qvcoredrv::CoreDriverInstance core(dataFile, qvplat::FromUtf8(source.printer));
  // Data() is checked before Ok(), so that an unreadable data file is reported with its own error
  // text and not as a DEVMODE problem. The Data() call further down also depends on this check.
  if (core.Data() == nullptr)
    throw std::runtime_error("reading the driver's data file " + Narrow(dataFile) + ": " + core.Error());
  if (!core.Ok()) throw std::runtime_error("the core driver refused its own DEVMODE");
  const bool pscript = core.Data()->Kind() == qvcoredrv::CoreKind::kPscript;
  source.coreDriver = std::string(pscript ? "Pscript" : "Unidrv") + " stand-in over " + Narrow(dataFile);

  // The services in the order the UI plug-in wires them.
  Kzpf::CDeviceModelMgr manager;
  // These services are locals that the data manager gets by pointer, so they must exist until the
  // printing at the end is done. The core instance above is declared before the data manager and
  // is therefore destroyed after it.
  Kzpf::CLayoutHandler layout;
  Kzpf::CResourceHandler resources(description->GetSourcePath());
  Kzpf::CDataMgr data;
  data.SetDeviceModelMgr(&manager);
  data.SetLayoutHandler(&layout);
  std::unique_ptr<Kzpf::ICstHandler> constraints(Kzpf::CCstHandler::Create(description, &manager));
  data.SetCstHandler(constraints.get());
  data.SetResourceHandler(&resources);
  data.SetCoreUI(core.UI(), core.UIObject());
  // The two helpers depend on the kind of core driver, so each is passed on only if it exists.
  if (core.PS() != nullptr) data.SetCoreHelperPS(core.PS());
  if (core.Uni() != nullptr) data.SetCoreHelperUni(core.Uni());
  data.SetDeviceDescription(description);
  data.SetPublicDevmode(core.Devmode());
  data.SetPrinterHandle(printer);
  // The manager is initialised first, because the layout handler receives it in its own Initialize
  // call.
  if (FAILED(manager.Initialize(0, 0, 0))) throw std::runtime_error("the device-model manager did not initialise");
  if (!layout.Initialize(description, &manager)) throw std::runtime_error("the layout description did not load");
  // Comes after all the setters and both Initialize calls, so that the data manager has its
  // services when it loads. ReadSettings must run after this.
  data.LoadSettings(printer, 0, true, false);

  // With all set, the flat list of features is printed and the layout is not consulted; otherwise
  // the output follows the dialogs, and features without a control there do not appear.
  if (all)
    PrintSettings(ReadSettings(data), source, out);
  else
    PrintDialogs(layout, resources, description, ReadSettings(data), source, out);
}

}  // namespace p7410main
