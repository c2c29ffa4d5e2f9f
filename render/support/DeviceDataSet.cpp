/*
 * Opens a printer driver's device data and answers questions that start from a printer handle:
 * spooler blocks, the driver folder, the configuration file and the font substitution table.
 * LoadDeviceData finds the path through FindDeviceDataFile, opens both streams and returns a set
 * that the caller ends with FreeDeviceData. GetFontSubstTable prefers the table stored in the
 * printer's data, and otherwise loads a set just long enough for BuildFontSubstTable to make one.
 * FindFontSubst searches such a table as a run of string pairs.
 */
#include "DeviceDataSet.h"

#include <cstring>
#include <new>

#include "Support.h"
#include "TraceLog.h"
#include "qvplat/engine.h"
#include "qvplat/text.h"
#include "win/winspool.h"

namespace kzr {
namespace {

// A new global block holding `chars` characters.
WCHAR* AllocTable(size_t bytes) { return static_cast<WCHAR*>(GlobalAlloc(GPTR, bytes)); }

}  // namespace

// The first call passes no buffer and must fail with ERROR_INSUFFICIENT_BUFFER, which gives the
// size; another outcome gives an empty result. The structure's string pointers point into the
// returned bytes, so a caller must keep the vector alive while it uses them.
std::vector<BYTE> GetDriverInfo(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  if (GetPrinterDriverW(printer, nullptr, level, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return {};
  std::vector<BYTE> info(needed);
  if (!GetPrinterDriverW(printer, nullptr, level, info.data(), needed, &needed)) return {};
  return info;
}

std::vector<BYTE> GetPrinterInfo5(HANDLE printer) {
  DWORD needed = 0;
  if (GetPrinterW(printer, 5, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 5, info.data(), needed, &needed)) return {};
  return info;
}

std::u16string FindDeviceDataFile(HANDLE printer) {
  std::vector<BYTE> info = GetDriverInfo(printer, 3);
  if (info.empty()) return {};
  const auto* driver = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
  // The names form one run, each ended by a NUL and the run by an empty name, so a step is the
  // name's length plus 1. A null list simply finds nothing.
  for (const WCHAR* p = driver->pDependentFiles; p != nullptr && *p; p += qvplat::WLen(p) + 1) {
    std::u16string file = p;
    const size_t dot = file.find_last_of(u'.');
    if (dot != std::u16string::npos && qvplat::EqualNoCase(file.substr(dot), u".ddd")) return file;
  }
  return {};
}

DeviceDataSet* LoadDeviceData(HANDLE printer) {
  auto* set = new (std::nothrow) DeviceDataSet;
  if (set == nullptr) return nullptr;
  std::u16string path = FindDeviceDataFile(printer);
  if (path.empty()) {
    LogWrite("LoadDeviceData: the driver has no device data file");
    delete set;
    return nullptr;
  }
  // A bare dependent-file name lies in the driver's folder.
  if (path.find(u'\\') == std::u16string::npos) path = GetDriverDirectory(printer) + path;
  std::string fault;
  if (OpenDeviceDataFiles(path.c_str(), &set->primary, &set->companion, &fault) != kDataOk) {
    // The host gives the reason with the device it cannot make.
    if (!fault.empty()) {
      LogWrite("LoadDeviceData: %s", fault.c_str());
      qvplat::engine::SetDeviceFailure(fault);
    }
    delete set;
    return nullptr;
  }
  // The path is made from the header record, so the streams must be open by now. A missing
  // configuration file only leaves the log switches unread; the load still succeeds.
  const std::u16string config = GetModelConfigPath(set);
  if (!config.empty() && GetFileAttributesW(config.c_str()) != INVALID_FILE_ATTRIBUTES) ReadLogSwitches();
  return set;
}

int FreeDeviceData(DeviceDataSet* set) {
  if (set == nullptr) return 0;
  // Both closes run before their results are combined, so a failure of the first cannot skip the
  // second.
  const bool a = CloseDeviceDataStream(&set->companion) == kDataOk;
  const bool b = CloseDeviceDataStream(&set->primary) == kDataOk;
  delete set;
  return a && b ? 1 : 0;
}

std::u16string GetModelConfigPath(DeviceDataSet* set) {
  if (set == nullptr) return {};
  DeviceDataRecord* header = nullptr;
  if (ReadDataHeader(&set->primary, &header) != kDataOk) return {};
  // The name is copied because the record that holds it is freed on the next line.
  std::u16string name = header->baseName;
  FreeDeviceDataRecord(&header, 1);
  WCHAR folder[MAX_PATH] = {};
  if (!GetModuleFolder(folder, MAX_PATH)) return {};
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos) return {};
  // The dot is kept: "model.ddd" becomes "model." and then "model.cfg". No separator is added, so
  // the folder must already end in a backslash.
  return std::u16string(folder) + name.substr(0, dot + 1) + u"cfg";
}

int ReadFontSubstTableData(HANDLE printer, BYTE* buffer, DWORD* size) {
  if (size == nullptr) return 0;
  DWORD type = 0, count = 0, needed = 0;
  std::u16string sizeName = u"FontSubTableSize", tableName = u"FontSubTable";
  if (GetPrinterDataW(printer, sizeName.data(), &type, reinterpret_cast<LPBYTE>(&count), sizeof(count), &needed) !=
          ERROR_SUCCESS ||
      count == 0)
    return 0;
  // A null buffer only asks for the size in bytes. With a buffer, *size must bring its capacity,
  // and one too small is refused with nothing written.
  if (buffer == nullptr) {
    *size = count;
    return 1;
  }
  if (*size < count) return 0;
  if (GetPrinterDataW(printer, tableName.data(), &type, buffer, count, &needed) != ERROR_SUCCESS) return 0;
  *size = count;
  return 1;
}

WCHAR* GetFontSubstTable(HANDLE printer) {
  DWORD count = 0;
  // A stored table too short for a single character is ignored. If reading it fails, the block is
  // freed and the table is built from the device data instead.
  if (ReadFontSubstTableData(printer, nullptr, &count) && count >= sizeof(WCHAR)) {
    // Room for two more NULs, so a table stored without its end is still ended.
    auto* table = AllocTable(count + 2 * sizeof(WCHAR));
    if (table != nullptr) {
      DWORD size = count;
      if (ReadFontSubstTableData(printer, reinterpret_cast<BYTE*>(table), &size)) return table;
      GlobalFree(table);
    }
  }
  DeviceDataSet* set = LoadDeviceData(printer);
  if (set == nullptr) return nullptr;
  WCHAR* built = BuildFontSubstTable(set);
  FreeDeviceData(set);
  return built;
}

WCHAR* BuildFontSubstTable(DeviceDataSet* set) {
  if (set == nullptr) return nullptr;
  // Counted in bytes, like `used`.
  size_t capacity = 1279;
  auto* table = AllocTable(capacity);
  if (table == nullptr) return nullptr;
  size_t used = 0;  // bytes
  auto append = [&](const std::u16string& text) {
    std::memcpy(reinterpret_cast<BYTE*>(table) + used, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    used += (text.size() + 1) * sizeof(WCHAR);
  };
  for (uint32_t index = 1;; ++index) {
    DeviceDataRecord* font = nullptr;
    // Indexes start at 1, and running past the last font record is the one successful way out.
    // Another status, or a font without a name, discards the whole table.
    const uint16_t status = FindRecordByIndex(&set->primary, &set->companion, 11, index, &font);
    if (status == kDataNotFound) {
      std::memset(reinterpret_cast<BYTE*>(table) + used, 0, sizeof(WCHAR));
      return table;
    }
    if (status != kDataOk || font->name.empty()) {
      FreeDeviceDataRecord(&font, -1);
      GlobalFree(table);
      return nullptr;
    }
    // The first 16-bit value limits how many texts are taken as faces; the loop also stops at the
    // texts really present.
    const size_t faces = font->values16.empty() ? 0 : font->values16[0];
    for (size_t i = 0; i < faces && i < font->texts.size(); ++i) {
      const size_t pair = (font->texts[i].size() + 1 + font->name.size() + 1) * sizeof(WCHAR);
      // Keeps room for the closing empty string. "Arial" with "Courier" needs (5+1+7+1)*2 = 28
      // bytes, so at the first capacity it fits while `used` is at most 1247.
      while (used + pair + sizeof(WCHAR) > capacity - 2) {
        auto* bigger = AllocTable(capacity + 1280);
        if (bigger == nullptr) {
          FreeDeviceDataRecord(&font, -1);
          GlobalFree(table);
          return nullptr;
        }
        std::memcpy(bigger, table, used);
        GlobalFree(table);
        table = bigger;
        capacity += 1280;
      }
      append(font->texts[i]);
      append(font->name);
    }
    if (FreeDeviceDataRecord(&font, 11) != kDataOk) {
      GlobalFree(table);
      return nullptr;
    }
  }
}

const WCHAR* FindFontSubst(const WCHAR* table, const WCHAR* face) {
  if (table == nullptr || face == nullptr) return nullptr;
  for (const WCHAR* key = table; *key;) {
    const WCHAR* device = key + qvplat::WLen(key) + 1;
    // The match is tested before the empty device name, so a matching face with an empty device
    // name returns that empty string, while an unmatched one ends the search.
    if (std::u16string_view(key) == std::u16string_view(face)) return device;
    if (*device == 0) return nullptr;
    key = device + qvplat::WLen(device) + 1;
  }
  return nullptr;
}

std::u16string GetDriverDirectory(HANDLE printer) {
  std::vector<BYTE> info = GetDriverInfo(printer, 2);
  if (info.empty()) return {};
  const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  if (driver->pDriverPath == nullptr) return {};
  const std::u16string path = driver->pDriverPath;
  const std::u16string upper = qvplat::ToUpper(path);
  // The position found in the upper-case copy is used in the original path, which relies on both
  // having the same length. "C:\drv\x.dll" has its dot at 8 and the last backslash before it at 6,
  // giving "C:\drv\".
  const size_t dll = upper.find(u".DLL");
  if (dll == std::u16string::npos) return {};
  const size_t slash = path.rfind(u'\\', dll);
  if (slash == std::u16string::npos) return {};
  return path.substr(0, slash + 1);
}

std::u16string MakeDriverFilePath(RendererContext* context, HANDLE printer, int kind) {
  const std::u16string folder = GetDriverDirectory(printer);
  std::u16string name;
  if (folder.empty() || GetImageLibraryName(context, kind, &name) != 0 || name.empty()) return {};
  return folder + name;
}

}  // namespace kzr
