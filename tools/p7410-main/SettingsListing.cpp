#include "SettingsListing.h"

#include <memory>
#include <ostream>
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

}  // namespace

std::vector<FeatureSetting> ReadSettings(Kzpf::IDataMgr& data) {
  std::vector<FeatureSetting> settings;
  Kzpf::StringVector features;
  if (FAILED(data.GetFeatureList(features))) return settings;
  for (const std::string& feature : features) {
    FeatureSetting s;
    s.keyword = feature;
    std::u16string name;
    if (data.GetFeatureDisplayName(feature, name)) s.displayName = Narrow(name);
    s.readOk = data.GetValue(feature, s.value) == S_OK;
    Kzpf::StringVector options;
    if (SUCCEEDED(data.GetOptionList(feature, options, 0))) s.optionCount = options.size();
    if (s.readOk && s.optionCount > 0) {
      s.position = data.IsOptionAvailable(feature, s.value);
      std::u16string optionName;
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
  size_t answered = 0;
  for (const FeatureSetting& s : settings) answered += s.readOk ? 1 : 0;
  out << "P7410 queue settings, as the data manager answers them\n"
      << "  queue:       " << source.printer << "\n"
      << "  driver:      " << source.driver << "\n"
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
    }
    if (s.optionCount > 0) {
      out << "  [";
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

void ListQueueSettings(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description, SettingsSource source,
                       std::ostream& out) {
  if (description == nullptr) throw std::runtime_error("the queue has no description");

  // The core driver reads the driver's data file, as Unidrv reads its GPD.
  Kzpf::CDriverInfo3 driver(printer);
  const DRIVER_INFO_3W* info = driver.GetInfo();
  if (info == nullptr || info->pDataFile == nullptr) throw std::runtime_error("the driver's data file is unknown");
  const std::u16string dataFile = info->pDataFile;
  qvcoredrv::CoreDriverInstance core(dataFile, qvplat::FromUtf8(source.printer));
  if (core.Data() == nullptr)
    throw std::runtime_error("reading the driver's data file " + Narrow(dataFile) + ": " + core.Error());
  if (!core.Ok()) throw std::runtime_error("the core driver refused its own DEVMODE");
  const bool pscript = core.Data()->Kind() == qvcoredrv::CoreKind::kPscript;
  source.coreDriver = std::string(pscript ? "Pscript" : "Unidrv") + " stand-in over " + Narrow(dataFile);

  // The services in the order the UI plug-in wires them.
  Kzpf::CDeviceModelMgr manager;
  Kzpf::CLayoutHandler layout;
  Kzpf::CResourceHandler resources(description->GetSourcePath());
  Kzpf::CDataMgr data;
  data.SetDeviceModelMgr(&manager);
  data.SetLayoutHandler(&layout);
  std::unique_ptr<Kzpf::ICstHandler> constraints(Kzpf::CCstHandler::Create(description, &manager));
  data.SetCstHandler(constraints.get());
  data.SetResourceHandler(&resources);
  data.SetCoreUI(core.UI(), core.UIObject());
  if (core.PS() != nullptr) data.SetCoreHelperPS(core.PS());
  if (core.Uni() != nullptr) data.SetCoreHelperUni(core.Uni());
  data.SetDeviceDescription(description);
  data.SetPublicDevmode(core.Devmode());
  data.SetPrinterHandle(printer);
  if (FAILED(manager.Initialize(0, 0, 0))) throw std::runtime_error("the device-model manager did not initialise");
  if (!layout.Initialize(description, &manager)) throw std::runtime_error("the layout description did not load");
  data.LoadSettings(printer, 0, true, false);

  PrintSettings(ReadSettings(data), source, out);
}

}  // namespace p7410main
