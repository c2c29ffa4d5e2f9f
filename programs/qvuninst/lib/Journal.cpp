// The work a run has begun, kept under the uninstaller's own key, and what a
// later load of the library does with what a killed run left there.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Uninst.h"
#include "win/winspool.h"

namespace qvuninst {

namespace journal {

namespace {

// The next free value name: one above the highest number in use.
unsigned NextNumber() {
  unsigned next = 1;
  for (const auto& [name, fields] : Entries()) {
    (void)fields;
    next = std::max(next, static_cast<unsigned>(std::strtoul(name.c_str(), nullptr, 10)) + 1);
  }
  return next;
}

}  // namespace

std::string Add(const Fields& fields) {
  State& lib = Lib();
  if (lib.nextEntry == 0) lib.nextEntry = NextNumber();
  std::string data;
  for (const auto& field : fields) {
    // An empty field would end the list early; it is kept as a lone bar.
    data += field.empty() ? std::string("|") : field;
    data.push_back('\0');
  }
  data.push_back('\0');
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return {};
  const std::string name = std::to_string(lib.nextEntry++);
  // One value written whole: a kill leaves the entry there or not there.
  const LONG rc = RegSetValueExA(key, name.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? name : std::string();
}

void Remove(const std::string& entry) {
  if (entry.empty()) return;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, entry.c_str());
  char first[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const bool empty = RegEnumValueA(key, 0, first, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
  RegCloseKey(key);
  // The key goes with its last entry, and the parents it leaves empty.
  if (empty) DeleteKeyAndEmptyParents(HKEY_LOCAL_MACHINE, kKey);
}

std::vector<std::pair<std::string, Fields>> Entries() {
  std::vector<std::pair<std::string, Fields>> out;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  for (DWORD index = 0;; ++index) {
    char name[MAX_PATH] = {};
    DWORD nameSize = MAX_PATH, type = 0, size = 0;
    if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<char> data(size + 2, '\0');
    nameSize = MAX_PATH;
    if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
      continue;
    Fields fields;
    for (const char* at = data.data(); *at; at += std::strlen(at) + 1)
      fields.emplace_back(std::strcmp(at, "|") == 0 ? std::string() : std::string(at));
    if (!fields.empty()) out.emplace_back(std::string(name, nameSize), std::move(fields));
  }
  RegCloseKey(key);
  // In the order they were written.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::strtoul(a.first.c_str(), nullptr, 10) < std::strtoul(b.first.c_str(), nullptr, 10);
  });
  return out;
}

Fields Section(const Fields& fields, const char* marker) {
  Fields out;
  auto at = std::find(fields.begin(), fields.end(), marker);
  if (at == fields.end()) return out;
  for (++at; at != fields.end() && !(at->size() > 1 && at->front() == '|'); ++at) out.push_back(*at);
  return out;
}

void ClearDone() {
  for (const auto& [name, fields] : Entries())
    if (fields.front() != kServices) Remove(name);
}

}  // namespace journal

namespace {

// Whether the queue is still there.
bool PrinterThere(const std::string& name) {
  auto n = Writable(name);
  HANDLE handle = nullptr;
  if (!OpenPrinterA(n.data(), &handle, nullptr)) return false;
  ClosePrinter(handle);
  return true;
}

void Append(std::vector<std::string>* to, const std::vector<std::string>& from) {
  to->insert(to->end(), from.begin(), from.end());
}

}  // namespace

void FinishUnfinishedWork() {
  State& lib = Lib();
  if (lib.resumed) return;
  lib.resumed = true;
  const auto entries = journal::Entries();
  if (entries.empty()) {
    // A run killed as its last entry went may have left the key's parents
    // empty behind it.
    DeleteKeyAndEmptyParents(HKEY_LOCAL_MACHINE, journal::kKey, true);
    return;
  }
  // First what a killed run left stopped: everything after needs the spooler.
  for (const auto& [name, fields] : entries)
    if (fields.front() == journal::kServices &&
        qvinst::StartServices(std::vector<std::string>(fields.begin() + 1, fields.end()), SpoolerTimings()))
      journal::Remove(name);
  std::vector<std::string> files, folders, taken;
  for (const auto& [name, fields] : entries) {
    const std::string& kind = fields.front();
    if (kind == journal::kPrinter && fields.size() == 3) {
      // The queue went, its per-user key not yet.
      if (!PrinterThere(fields[1])) DeleteKeyAndEmptyParents(HKEY_CURRENT_USER, fields[2], true);
      journal::Remove(name);
    } else if (kind == journal::kDriver && fields.size() >= 4) {
      const int installed = DriverInstalled(fields[1], fields[2].c_str(), std::strtoul(fields[3].c_str(), nullptr, 10));
      if (installed < 0) continue;  // not known now: a later run looks again
      if (installed == 1) {
        // The driver's deletion never happened: this run's removal does it anew.
        journal::Remove(name);
        continue;
      }
      Append(&files, journal::Section(fields, journal::kFiles));
      Append(&folders, journal::Section(fields, journal::kFolders));
      const auto monitors = journal::Section(fields, journal::kMonitors);
      for (size_t i = 0; i + 2 < monitors.size(); i += 3)
        FinishMonitorRemoval({monitors[i], monitors[i + 1], monitors[i + 2]}, true, &files);
      taken.push_back(name);
    } else if (kind == journal::kMonitor && fields.size() >= 2) {
      if (RegistryKeyExists(HKEY_LOCAL_MACHINE, std::string(kMonitorsKey) + "\\" + fields[1])) {
        journal::Remove(name);
        continue;
      }
      Append(&files, journal::Section(fields, journal::kFiles));
      taken.push_back(name);
    } else if (kind == journal::kPackage && fields.size() >= 5) {
      if (FileExists(fields[1] + fields[2])) {
        journal::Remove(name);  // the INF is there: this run's search finds it again
        continue;
      }
      // The INF went before its driver store copy: the copy goes now.
      if (!fields[3].empty() && FileExists(fields[3])) DeleteStorePackage(fields[3], fields[4]);
      Append(&files, journal::Section(fields, journal::kFiles));
      taken.push_back(name);
    } else if (kind == journal::kLeft) {
      Append(&files, journal::Section(fields, journal::kFiles));
      Append(&folders, journal::Section(fields, journal::kFolders));
      taken.push_back(name);
    } else if (kind != journal::kServices) {
      journal::Remove(name);  // nothing this library wrote
    }
  }
  if (taken.empty()) return;
  // One entry for what is left to delete, written before the ones it replaces go.
  journal::Fields left{journal::kLeft, journal::kFiles};
  Append(&left, files);
  left.push_back(journal::kFolders);
  Append(&left, folders);
  if (!journal::Add(left).empty())
    for (const auto& name : taken) journal::Remove(name);
  lib.usedFiles.insert(lib.usedFiles.begin(), files.begin(), files.end());
  lib.usedFolders.insert(lib.usedFolders.begin(), folders.begin(), folders.end());
}

}  // namespace qvuninst
