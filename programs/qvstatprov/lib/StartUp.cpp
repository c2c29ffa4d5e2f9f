#include "StartUp.h"

#include <windows.h>

#include "StatusManager.h"
#include "StatusMonitorTree.h"
#include "qvplat/text.h"

namespace qvstatprov {

namespace {

FILETIME LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  FILETIME ft{};
  SystemTimeToFileTime(&now, &ft);
  return ft;
}

struct Setting {
  DWORD value = 1;
  FILETIME time{};
  bool hasValue = false;
  bool hasTime = false;
};

bool ReadSetting(HKEY root, Setting* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, qvstatus::kPspKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 4, value = 0;
  if (RegQueryValueExW(key, u"PSPAutoRun", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && size == 4) {
    out->value = value;
    out->hasValue = true;
  }
  FILETIME ft{};
  size = sizeof ft;
  if (RegQueryValueExW(key, u"PSPAutoRunTime", nullptr, &type, reinterpret_cast<BYTE*>(&ft), &size) ==
          ERROR_SUCCESS &&
      type == REG_BINARY && size == sizeof ft) {
    out->time = ft;
    out->hasTime = true;
  }
  RegCloseKey(key);
  return true;
}

bool WriteSetting(HKEY root, DWORD value, const FILETIME& time) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, qvstatus::kPspKey, 0, const_cast<LPWSTR>(u"REG_DWORD"), REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExW(key, u"PSPAutoRun", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) ==
                ERROR_SUCCESS &&
            RegSetValueExW(key, u"PSPAutoRunTime", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&time),
                           sizeof time) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// The machine-wide value and its time; a missing key is made on.
Setting MachineSetting() {
  Setting m;
  if (!ReadSetting(HKEY_LOCAL_MACHINE, &m)) {
    SetMachineRunAtStartUp(true);
    m = Setting();
  }
  return m;
}

// The entry `name` as a whole entry of the list: the start, a blank or a
// comma before it, the end, a blank or a comma after it.
size_t FindEntry(const std::u16string& list, std::u16string_view name) {
  for (size_t at = list.find(name); at != std::u16string::npos; at = list.find(name, at + 1)) {
    bool before = at == 0 || list[at - 1] == u' ' || list[at - 1] == u',';
    size_t end = at + name.size();
    bool after = end == list.size() || list[end] == u' ' || list[end] == u',';
    if (before && after) return at;
  }
  return std::u16string::npos;
}

}  // namespace

bool SetMachineRunAtStartUp(bool on) {
  DWORD value = on ? 1 : 0;
  FILETIME now = LocalNow();
  StatusManager& m = Manager();
  if (m.bound() && m.regSetHklm) {
    const char* key = "SOFTWARE\\Quorvel\\Status Monitor\\PSP";
    return m.regSetHklm(key, "PSPAutoRun", REG_DWORD, &value, 4) == 0 &&
           m.regSetHklm(key, "PSPAutoRunTime", REG_BINARY, &now, sizeof now) == 0;
  }
  return WriteSetting(HKEY_LOCAL_MACHINE, value, now);
}

bool SetUserRunAtStartUp(bool on) { return WriteSetting(HKEY_CURRENT_USER, on ? 1 : 0, LocalNow()); }

bool EffectiveRunAtStartUp() {
  Setting user;
  if (ReadSetting(HKEY_CURRENT_USER, &user) && user.hasValue) {
    // A machine value without its time counts as set now, later than any
    // user time; compared as now it could tie with a user time written in
    // the same millisecond and lose.
    Setting machine = MachineSetting();
    if (user.hasTime && machine.hasTime && CompareFileTime(&machine.time, &user.time) <= 0) return user.value != 0;
    SetUserRunAtStartUp(machine.value != 0);
    return machine.value != 0;
  }
  Setting machine = MachineSetting();
  SetUserRunAtStartUp(machine.value != 0);
  return machine.value != 0;
}

void ToggleRunAtStartUp() {
  if (EffectiveRunAtStartUp()) {
    SetUserRunAtStartUp(false);
    return;
  }
  EnsureRunValue();
  SetUserRunAtStartUp(true);
}

bool RemoveConsoleEntry(std::u16string* list) {
  size_t at = FindEntry(*list, u"QVSTATPROV.EXE");
  size_t length = 14;
  if (at == std::u16string::npos) {
    at = FindEntry(*list, u"QVSTATPROV");
    length = 10;
  }
  if (at == std::u16string::npos) return false;
  size_t from = at == 0 ? 0 : at - 1;
  list->erase(from, at + length - from);
  return true;
}

void EnsureRunValue() {
  WCHAR run[521] = {};
  DWORD size = sizeof(run) - sizeof(WCHAR);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, u"QVSTATPROV", RRF_RT_REG_SZ, nullptr, run, &size) ==
          ERROR_SUCCESS &&
      (qvplat::EqualNoCase(run, u"QVSTATPROV.EXE") || qvplat::EqualNoCase(run, u"QVSTATPROV")))
    return;
  HKEY winlogon = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonKey, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &winlogon) ==
      ERROR_SUCCESS) {
    WCHAR userinit[521] = {};
    size = sizeof(userinit) - sizeof(WCHAR);
    if (RegGetValueW(winlogon, nullptr, u"Userinit", RRF_RT_REG_SZ, nullptr, userinit, &size) == ERROR_SUCCESS) {
      std::u16string list = userinit;
      // Written back only when an entry went: the system's own start
      // program is never rewritten for nothing.
      if (RemoveConsoleEntry(&list))
        RegSetValueExW(winlogon, u"Userinit", 0, REG_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                       static_cast<DWORD>((list.size() + 1) * 2));
    }
    RegCloseKey(winlogon);
  }
  WCHAR folder[261] = {};
  size = sizeof(folder) - sizeof(WCHAR);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, u"DIRPATH", RRF_RT_REG_SZ, nullptr, folder, &size) !=
      ERROR_SUCCESS)
    return;
  std::u16string command = u"\"" + std::u16string(folder) + u"QVSTATPROV.EXE\"";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, u"QVSTATPROV", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * 2));
  RegCloseKey(key);
}

}  // namespace qvstatprov
