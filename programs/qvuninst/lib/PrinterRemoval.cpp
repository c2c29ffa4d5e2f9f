// Printer queue and port removal: the printers that use a driver listed and
// deleted (the default moved to another printer first, the share ended, the
// colour profiles disassociated, the per-user driver data removed), and the
// DPU port monitor's unused ports deleted with the monitor itself.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Uninst.h"
#include "qvinst/InfFiles.h"
#include "qvinst/Ports.h"
#include "qvplat/text.h"
#include "win/icm.h"
#include "win/ini.h"
#include "win/lmshare.h"
#include "win/winspool.h"

namespace qvuninst {

namespace {

using qvplat::EqualNoCase;

// Asks for the size, then fills the buffer. The strings of each record point into that buffer, so
// it has to outlive any use of them. With no printers the buffer still has one byte and the count
// is 0.
bool EnumerateLevel2(DWORD flags, std::vector<BYTE>* buffer, DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  if (!EnumPrintersA(flags, nullptr, 2, nullptr, 0, &needed, count) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return false;
  buffer->assign(needed ? needed : 1, 0);
  return EnumPrintersA(flags, nullptr, 2, buffer->data(), needed, &needed, count) != FALSE;
}

const PRINTER_INFO_2A* Printers(const std::vector<BYTE>& buffer) {
  return reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
}

// The entry has the form "name,driver,port", so "Office,winspool,Ne01:" gives "Office". Without a
// comma the whole text is returned, and without a default printer an empty one.
std::string ReadDefaultPrinter() {
  char device[1040] = {};
  GetProfileStringA("windows", "device", "", device, sizeof device);
  const std::string text = device;
  return text.substr(0, text.find(','));
}

// Makes the first other printer that Windows accepts the default. With fewer than two printers
// there is nothing to move to, which counts as success. False means the default stays where it
// was, and DeleteLogicalPrinter then refuses the deletion.
bool MoveDefaultPrinter(const std::string& name) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!EnumerateLevel2(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, &buffer, &count)) return false;
  if (count < 2) return true;
  for (DWORD i = 0; i < count; ++i) {
    const std::string other = Text(Printers(buffer)[i].pPrinterName);
    if (other.empty() || EqualNoCase(other, name)) continue;
    char entry[MAX_PATH] = {};
    // The printer's line under "devices" holds its driver and port, such as "winspool,Ne01:". Put
    // behind the name and a comma, it makes the form that the "device" entry needs.
    GetProfileStringA("devices", other.c_str(), "", entry, MAX_PATH);
    const std::string device = other + "," + entry;
    if (WriteProfileStringA("windows", "device", device.c_str()) == 1) {
      SendMessageA(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("windows"));
      return true;
    }
  }
  return false;
}

// The return value says only whether the enumeration worked; the answer is in *connection, which
// is not written on failure. A printer counts as a connection when it is listed as one and has
// both the shared and the network attribute.
bool IsPrinterConnection(const std::string& name, bool* connection) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!EnumerateLevel2(PRINTER_ENUM_CONNECTIONS, &buffer, &count)) return false;
  *connection = false;
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2A& p = Printers(buffer)[i];
    if ((p.Attributes & PRINTER_ATTRIBUTE_SHARED) && (p.Attributes & PRINTER_ATTRIBUTE_NETWORK) &&
        EqualNoCase(Text(p.pPrinterName), name))
      *connection = true;
  }
  return true;
}

// Lists the full paths of the queue's profiles that exist in the colour folder. A generation below
// 3, a missing key or an unreadable value gives an empty list and true; only an unknown colour
// folder gives false, which stops the deletion.
bool CollectColourProfiles(const std::string& name, std::vector<std::string>* profiles) {
  profiles->clear();
  if (Lib().generation < 3) return true;
  char path[600];
  std::snprintf(path, sizeof path, "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\%s\\CopyFiles\\ICM",
                name.c_str());
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
  // The query may fill at most MAX_PATH bytes, so the last two stay zero and end the list even if
  // the stored value lacks its terminators.
  char files[MAX_PATH + 2] = {};
  DWORD size = MAX_PATH, type = 0;
  const LONG rc = RegQueryValueExA(key, "Files", nullptr, &type, reinterpret_cast<BYTE*>(files), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return true;
  std::vector<std::string> names;
  for (const char* at = files; at < files + size && *at; at += std::strlen(at) + 1) names.emplace_back(at);
  char colour[MAX_PATH] = {};
  DWORD colourSize = MAX_PATH;
  if (!GetColorDirectoryA(nullptr, colour, &colourSize)) return false;
  for (const auto& file : names) {
    const std::string full = qvinst::JoinPath(colour, file);
    if (FileExists(full)) profiles->push_back(full);
  }
  return true;
}

// The printer's PrinterDriverData key below HKLM.
std::string DriverDataKey(const std::string& name) {
  // A key name cannot hold a backslash, and Windows stores such a queue with commas: "\\srv\Laser"
  // becomes ",,srv,Laser".
  std::string key = name;
  for (char& c : key)
    if (c == '\\') c = ',';
  return "System\\CurrentControlSet\\control\\Print\\Printers\\" + key + "\\PrinterDriverData";
}

// The longest "PrnID" whose hexadecimal text fits the 259 characters of the key part.
constexpr DWORD kLongestPrnId = 129;

}  // namespace

// Returns a path below HKEY_CURRENT_USER, or an empty string when there is no key to delete.
// UserEntrySubPath comes first, then PrnID, then OEMPrinterID. A UserEntrySubPath that fails its
// check ends the search; the other two are not tried. The caller deletes a whole key by this path,
// hence the strict checks.
std::string UserDataKeyPath(const std::string& printer) {
  // The P7410's driver keeps its per-user key's path itself, beside its
  // text "PRNID" (whose bytes name no key): that path, when it stays below
  // our own folder of the user's software.
  std::string entry;
  if (ReadRegistryText(HKEY_LOCAL_MACHINE, DriverDataKey(printer), "UserEntrySubPath", MAX_PATH, &entry) &&
      !entry.empty()) {
    constexpr char kOurs[] = "Software\\Quorvel\\";
    bool inside = entry.size() > sizeof kOurs - 1 && EqualNoCase(entry.substr(0, sizeof kOurs - 1), kOurs);
    // Checks each part after the prefix. "Software\Quorvel\A\..\B" fails at "..". The <= lets the
    // loop run once more at the very end, so a trailing backslash gives an empty part and fails
    // too.
    for (size_t at = sizeof kOurs - 1; inside && at <= entry.size();) {
      const size_t end = std::min(entry.find('\\', at), entry.size());
      const std::string part = entry.substr(at, end - at);
      inside = !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
      at = end + 1;
    }
    return inside ? entry : std::string();
  }
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DriverDataKey(printer).c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return {};
  std::string text;
  DWORD size = 0, type = 0;
  if (RegQueryValueExA(key, "PrnID", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    // A longer value names no key of ours: nothing is cut to another
    // printer's key.
    if (size > kLongestPrnId) {
      RegCloseKey(key);
      return {};
    }
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExA(key, "PrnID", nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS) {
      // Each byte becomes two upper-case digits, so the bytes 0A 1F give "0A1F"; the third char is
      // the terminator. At the limit of 129 bytes the text has 258 digits, while 130 would give
      // 260 and pass the 259 allowed.
      char hex[3];
      for (DWORD i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += hex;
      }
    }
  }
  RegCloseKey(key);
  if (!text.empty()) return "Software\\Quorvel\\Quorvel Printer Driver Data\\" + text;
  std::string oem;
  // The value becomes the last part of the path, so it has to be a single key name: a backslash or
  // a dot name would lead to another key.
  if (ReadRegistryText(HKEY_LOCAL_MACHINE, DriverDataKey(printer), "OEMPrinterID", MAX_PATH, &oem) && !oem.empty() &&
      oem.find('\\') == std::string::npos && oem != "." && oem != "..")
    return "Software\\Quorvel\\Quorvel PostScript Printer Driver\\PrinterDriverData\\" + oem;
  return {};
}

// Counts the driver's printers and stores their names in printerCache, from which GetPrinterName
// answers. It has to run first. As the names are a snapshot, deleting a printer does not shift the
// indexes of the rest. Failure and no match both give 0 and store nothing.
int GetNumberOfPrinters(const char* driver) {
  if (!driver) return 0;
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!EnumerateLevel2(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, &buffer, &count)) return 0;
  DriverPrinters record{driver, {}};
  for (DWORD i = 0; i < count; ++i)
    if (EqualNoCase(Text(Printers(buffer)[i].pDriverName), driver))
      record.printers.push_back(Text(Printers(buffer)[i].pPrinterName));
  const int found = static_cast<int>(record.printers.size());
  if (found > 0) Lib().printerCache.push_back(std::move(record));
  return found;
}

// The index counts from 0 within the first cached record for the driver. On 0 the caller's buffer
// is untouched.
int GetPrinterName(int index, const char* driver, char* buffer) {
  if (!driver || !buffer) return 0;
  for (const auto& record : Lib().printerCache) {
    if (!EqualNoCase(record.driver, driver)) continue;
    if (index < 0 || index >= static_cast<int>(record.printers.size())) return 0;
    // The caller's buffer holds MAX_PATH bytes: a longer name is not cut.
    const std::string& name = record.printers[static_cast<size_t>(index)];
    if (name.size() >= MAX_PATH) return 0;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return 1;
  }
  return 0;
}

// Returns -1 when the printer cannot be opened or read, so that 0 can only mean an empty queue.
int GetPrinterJobNumber(const char* printer) {
  if (!printer) return -1;
  auto name = Writable(printer);
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE handle = nullptr;
  if (!OpenPrinterA(name.data(), &handle, &defaults)) return -1;
  DWORD needed = 0;
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1, 0);
  const BOOL ok = GetPrinterA(handle, 2, info.data(), needed, &needed);
  ClosePrinter(handle);
  if (!ok) return -1;
  const DWORD jobs = reinterpret_cast<const PRINTER_INFO_2A*>(info.data())->cJobs;
  // The count is unsigned: 4294967295 cast to int would look like the -1 of a failure, so it is
  // capped at 2147483647.
  return jobs > 2147483647u ? 2147483647 : static_cast<int>(jobs);
}

// Returns 1 once the queue is gone and 0 when it was left in place. The share is ended and the
// default moved before the deletion, and the per-user key goes after it. A refusal late in the
// sequence does not undo the earlier steps.
int DeleteLogicalPrinter(const char* printer) {
  State& lib = Lib();
  if (lib.generation == -1 || !printer) return 0;
  const std::string name = printer;
  bool connection = false;
  if (!IsPrinterConnection(name, &connection)) return 0;
  // Only this user's link to the remote queue is dropped. The share, the colour profiles and the
  // per-user key are not touched on this path.
  if (connection) {
    if (EqualNoCase(ReadDefaultPrinter(), name) && !MoveDefaultPrinter(name)) return 0;
    auto n = Writable(name);
    if (!DeletePrinterConnectionA(n.data())) return 0;
    kPace.PacedSleep(1500);
    return 1;
  }
  // printui's command holds the name in double quotes: a name with one
  // would end the quoted part and pass the rest as further switches.
  if (lib.generation >= 4 && name.find('"') != std::string::npos) return 0;
  // Only the generations whose queue is deleted through DeletePrinter below have their profiles
  // taken off here. Below generation 3 the list comes back empty and the loop does nothing.
  if (lib.generation < 4) {
    std::vector<std::string> profiles;
    if (!CollectColourProfiles(name, &profiles)) return 0;
    for (const auto& profile : profiles) DisassociateColorProfileFromDeviceA(nullptr, profile.c_str(), name.c_str());
  }
  auto n = Writable(name);
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE handle = nullptr;
  if (!OpenPrinterA(n.data(), &handle, &defaults)) return 0;
  DWORD needed = 0;
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1, 0);
  if (needed && GetPrinterA(handle, 2, info.data(), needed, &needed)) {
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2A*>(info.data());
    if ((p2->Attributes & PRINTER_ATTRIBUTE_SHARED) && p2->pShareName && *p2->pShareName) {
      // Starts as an error, so a missing library or function counts as a share that was not ended
      // and the queue stays. A share that is already gone counts as ended.
      NET_API_STATUS status = ERROR_PROC_NOT_FOUND;
      if (HMODULE netapi = LoadLibraryA("netapi32.dll")) {
        if (auto del = reinterpret_cast<PFN_NetShareDel>(GetProcAddress(netapi, "NetShareDel"))) {
          std::u16string share = qvplat::FromAnsi(p2->pShareName);
          status = del(nullptr, share.data(), 0);
        }
        FreeLibrary(netapi);
      }
      if (status != NERR_Success && status != NERR_NetNameNotFound) {
        ClosePrinter(handle);
        return 0;
      }
    }
    if (EqualNoCase(ReadDefaultPrinter(), name) && !MoveDefaultPrinter(name)) {
      ClosePrinter(handle);
      return 0;
    }
  }
  // Read while the queue exists: the path comes from values below the queue's own registry key.
  const std::string userKey = UserDataKeyPath(name);
  // The per-user key is named by the queue's own data: a second run must
  // know it should a kill come between the queue's deletion and the key's.
  const std::string entry = userKey.empty() ? std::string() : journal::Add({journal::kPrinter, name, userKey});
  if (lib.generation < 4) {
    // If the queue stays, its per-user key is still in use, so the journal entry is withdrawn and
    // the key left alone.
    if (!DeletePrinter(handle)) {
      journal::Remove(entry);
      ClosePrinter(handle);
      return 0;
    }
  } else {
    HMODULE printui = LoadLibraryA("printui.dll");
    using PrintUiEntryFn = DWORD(WINAPI*)(HWND, HINSTANCE, LPCWSTR, int);
    auto printuiEntry =
        printui ? reinterpret_cast<PrintUiEntryFn>(GetProcAddress(printui, "PrintUIEntryW")) : nullptr;
    // The fixed text takes 9 characters, 8 before the name and the closing quote. With the limit
    // below, a name of 190 characters still passes (199) and one of 191 is refused (200).
    const std::u16string command = u"/dl /n \"" + qvplat::FromAnsi(name) + u"\"";
    // The command is at most 200 characters with its terminator: a longer
    // one is refused rather than cut to another printer's name.
    if (!printuiEntry || command.size() >= 200) {
      if (printui) FreeLibrary(printui);
      journal::Remove(entry);
      ClosePrinter(handle);
      return 0;
    }
    const DWORD result = printuiEntry(nullptr, printui, command.c_str(), 0);
    FreeLibrary(printui);
    kPace.PacedSleep(1000);
    if (result != 0) {
      journal::Remove(entry);
      ClosePrinter(handle);
      return 0;
    }
  }
  // The per-user tree the driver made for its printers goes with the last of them.
  if (!userKey.empty()) DeleteKeyAndEmptyParents(HKEY_CURRENT_USER, userKey);
  // The entry goes only after the key. A kill before this point leaves it for
  // FinishUnfinishedWork, which deletes the key if the queue is no longer there.
  journal::Remove(entry);
  ClosePrinter(handle);
  return 1;
}

namespace {

// Finds the monitor's ports by comparing each port's description with the monitor's name. The
// names are copied out, as the enumeration's strings end with the buffer. The list is emptied
// first, so DeleteDPUPort can call this again with the same one.
bool FindDpuPorts(std::vector<std::string>* ports) {
  ports->clear();
  DWORD needed = 0, count = 0;
  if (!EnumPortsA(nullptr, 2, nullptr, 0, &needed, &count) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  std::vector<BYTE> buffer(needed ? needed : 1, 0);
  if (!EnumPortsA(nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  const auto* list = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (list[i].pPortName && EqualNoCase(Text(list[i].pDescription), qvinst::kDpuMonitor))
      ports->push_back(list[i].pPortName);
  return true;
}

}  // namespace

// Deletes the ports no local printer uses, then the monitor once no port is left. Returns 1 also
// when the monitor is kept for a port that remains or was not installed at all; 0 means a step
// failed.
int DeleteDPUPort() {
  std::vector<std::string> ports;
  if (!FindDpuPorts(&ports)) return 0;
  if (!ports.empty()) {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!EnumerateLevel2(PRINTER_ENUM_LOCAL, &buffer, &count)) return 0;
    for (const auto& port : ports) {
      bool used = false;
      for (DWORD i = 0; i < count; ++i) used = used || EqualNoCase(Text(Printers(buffer)[i].pPortName), port);
      if (used) continue;
      auto n = Writable(port);
      // The result is not looked at here; the second FindDpuPorts call shows which ports remain.
      DeletePortA(nullptr, nullptr, n.data());
    }
  }
  if (!FindDpuPorts(&ports)) return 0;
  if (!ports.empty()) return 1;
  const std::string key = std::string("SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\") + qvinst::kDpuMonitor;
  if (!RegistryKeyExists(HKEY_LOCAL_MACHINE, key)) return 1;
  std::string dll;
  // The module's name stands in the monitor's own key, so it is read before DeleteMonitorA takes
  // that key away.
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, key, "Driver", MAX_PATH, &dll)) return 0;
  const std::string system = SystemFolder();
  // Only a plain module name is joined to the system folder.
  const bool plain = !dll.empty() && dll.find_first_of("\\/:") == std::string::npos && dll != "." && dll != "..";
  std::vector<std::string> files;
  if (plain && !system.empty()) {
    const std::string path = qvinst::JoinPath(system, dll);
    const size_t dot = path.rfind('.');
    // Names the module and the .hlp file beside it: "dpu.dll" gives "dpu.dll" and "dpu.hlp". A dot
    // counts only behind the last backslash, so one in a folder name does not cut the path; a
    // module without an extension just has .hlp added.
    files = {path, (dot == std::string::npos || dot < path.rfind('\\') ? path : path.substr(0, dot)) + ".hlp"};
  }
  // Its files are known to a second run before the monitor, which names them, goes.
  journal::Fields entry{journal::kMonitor, qvinst::kDpuMonitor, journal::kFiles};
  entry.insert(entry.end(), files.begin(), files.end());
  // Without files there is nothing for a later load to finish, so no entry is written;
  // journal::Remove ignores the empty name.
  const std::string entryName = files.empty() ? std::string() : journal::Add(entry);
  auto monitor = Writable(qvinst::kDpuMonitor);
  if (!DeleteMonitorA(nullptr, nullptr, monitor.data())) {
    journal::Remove(entryName);
    return 0;
  }
  if (system.empty()) return 0;
  // The files are only put on the list here, and only after the monitor that used them has been
  // deleted.
  Lib().usedFiles.insert(Lib().usedFiles.end(), files.begin(), files.end());
  return 1;
}

}  // namespace qvuninst
