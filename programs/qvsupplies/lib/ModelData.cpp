#include "ModelData.h"

#include <windows.h>

#include <vector>

#include "qvplat/text.h"

namespace qvsupplies {

namespace {

std::u16string DriverKey(int i) { return qvplat::Format(u"DriverName%02d", i); }

const std::u16string* Value(const StringMap& entry, const std::u16string& name) {
  auto it = entry.find(name);
  return it == entry.end() ? nullptr : &it->second;
}

struct Printer {
  HANDLE handle = nullptr;
  explicit Printer(const std::u16string& name, PRINTER_DEFAULTSW* defaults = nullptr) {
    std::u16string n = name;
    if (!OpenPrinterW(n.data(), &handle, defaults)) handle = nullptr;
  }
  ~Printer() {
    if (handle) ClosePrinter(handle);
  }
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
};

std::optional<std::u16string> QueueDriver(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return std::nullopt;
  std::vector<BYTE> data(needed);
  if (!GetPrinterW(printer, 2, data.data(), needed, &needed)) return std::nullopt;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(data.data());
  return info->pDriverName ? std::u16string(info->pDriverName) : std::u16string();
}

}  // namespace

std::optional<std::u16string> FindModelValue(const std::vector<StringMap>& models, const std::u16string& key,
                                             const std::u16string& value, const std::u16string& wanted) {
  for (const StringMap& entry : models) {
    const std::u16string* v = Value(entry, key);
    if (!v || *v != value) continue;
    const std::u16string* w = Value(entry, wanted);
    return w ? std::optional<std::u16string>(*w) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::u16string> FindModelValueByDriver(const std::vector<StringMap>& models, const std::u16string& driver,
                                                     const std::u16string& wanted) {
  for (const StringMap& entry : models)
    for (int i = 1; i <= 9; ++i) {
      const std::u16string* d = Value(entry, DriverKey(i));
      if (!d || *d != driver) continue;
      if (const std::u16string* w = Value(entry, wanted)) return *w;
    }
  return std::nullopt;
}

std::u16string OrderLanguageCode(uint32_t monitorCode) {
  static const struct {
    uint32_t monitor;
    const char16_t* code;
  } kCodes[] = {{1, u"0"},   {2, u"1"},   {3, u"2"},  {4, u"3"},   {5, u"4"},   {6, u"5"},   {7, u"7"},  {8, u"9"},
                {9, u"6"}, {10, u"20"}, {11, u"21"}, {12, u"8"}, {14, u"11"}, {15, u"21"}, {16, u"22"}};
  for (const auto& c : kCodes)
    if (c.monitor == monitorCode) return c.code;
  return {};
}

std::optional<std::u16string> PrinterDriverName(const std::u16string& printer) {
  Printer p(printer);
  if (!p.handle) return std::nullopt;
  DWORD needed = 0;
  GetPrinterDriverW(p.handle, nullptr, 1, nullptr, 0, &needed);
  if (!needed) return std::u16string();
  std::vector<BYTE> info(needed);
  if (!GetPrinterDriverW(p.handle, nullptr, 1, info.data(), needed, &needed)) return std::nullopt;
  const auto* d = reinterpret_cast<const DRIVER_INFO_1W*>(info.data());
  return d->pName ? std::u16string(d->pName) : std::u16string();
}

std::u16string PrinterDisplayLanguage(const std::vector<StringMap>& models, const std::u16string& modelNumber) {
  // The model's drivers by value name: a later entry's DriverName01 takes
  // the place of an earlier one's.
  StringMap drivers;
  for (const StringMap& entry : models) {
    const std::u16string* number = Value(entry, u"ModelNumber");
    if (!number || *number != modelNumber) continue;
    for (int i = 1; i <= 9; ++i)
      if (const std::u16string* d = Value(entry, DriverKey(i))) drivers[DriverKey(i)] = *d;
  }
  if (drivers.empty()) return {};

  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  if (!needed) return {};
  std::vector<BYTE> data(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, data.data(), needed, &needed, &count) || !count) return {};
  const auto* queues = reinterpret_cast<const PRINTER_INFO_4W*>(data.data());
  std::u16string target;
  int matches = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!queues[i].pPrinterName || !(queues[i].Attributes & PRINTER_ATTRIBUTE_LOCAL) ||
        (queues[i].Attributes & PRINTER_ATTRIBUTE_NETWORK))
      continue;
    Printer p(queues[i].pPrinterName);
    std::optional<std::u16string> driver = p.handle ? QueueDriver(p.handle) : std::nullopt;
    if (!driver) continue;
    for (const auto& [name, d] : drivers)
      if (d == *driver) {
        target = queues[i].pPrinterName;
        ++matches;
      }
  }
  // Which printer is meant is not clear when the model has two queues.
  if (matches != 1) return {};

  // Using the printer is enough to read its data, so users who may not
  // administer it get its language too.
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  Printer p(target, &defaults);
  if (!p.handle) return {};
  uint32_t code = 0;
  DWORD size = 0;
  GetPrinterDataW(p.handle, const_cast<LPWSTR>(u"LM_DisplayLang"), nullptr, reinterpret_cast<BYTE*>(&code),
                  sizeof code, &size);
  if (size == 0) return {};
  uint32_t status = 0xFFFFFFFFu;
  DWORD statusSize = 0;
  GetPrinterDataW(p.handle, const_cast<LPWSTR>(u"LM_DisplayLangStatus"), nullptr, reinterpret_cast<BYTE*>(&status),
                  sizeof status, &statusSize);
  if (status != 0) return {};
  return OrderLanguageCode(code);
}

}  // namespace qvsupplies
