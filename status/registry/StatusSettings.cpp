/*
 * Moves the status settings between the registry and the store's public members. Loads read the
 * registry directly and fall back to a default when a value is missing or out of range. Saves send
 * machine-wide values through a function looked up in QVSRM.DLL and write the user's own values
 * straight to HKEY_CURRENT_USER. The community takes two reads, since a selector value names the
 * value that holds it. LoadCommunity also notes in communityHidden_ that access was refused, and
 * SaveCommunity on the same object relies on that note.
 */
#include "StatusSettings.h"

#include <windows.h>

#include <cstring>

#include "StatusMonitorTree.h"
#include "qvplat/text.h"
#include "win/sddl.h"
#include "win/wincrypt.h"

namespace qvstatus {

namespace {

using RegSetValueHKLMProc = int(WINAPI*)(LPCSTR key, LPCSTR valueName, DWORD type, const void* data, DWORD size);

std::string Ansi(const std::u16string& text) { return qvplat::ToAnsi(text); }

// A value under HKEY_LOCAL_MACHINE, written by the status manager for us.
bool WriteMachineValue(const char16_t* key, const char16_t* name, DWORD type, const void* data, DWORD size) {
  // Only the system's copy: a QVSRM.DLL beside the program or in the current
  // folder would be handed the machine-wide settings.
  HMODULE manager = LoadLibraryExW(u"QVSRM.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!manager) return false;
  auto write = reinterpret_cast<RegSetValueHKLMProc>(GetProcAddress(manager, "RegSetValueHKLM"));
  // The key and value names cross as ANSI, but the data bytes go through untouched, so REG_SZ data
  // stays UTF-16. The manager's function reports success as 0.
  bool ok = write && write(Ansi(key).c_str(), Ansi(name).c_str(), type, data, size) == 0;
  FreeLibrary(manager);
  return ok;
}

bool WriteMachineText(const char16_t* key, const char16_t* name, const std::u16string& text) {
  // The size is in bytes and counts the terminator: "URL01" is (5 + 1) * 2 = 12.
  return WriteMachineValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

bool ReadDword(HKEY root, const char16_t* key, const char16_t* name, DWORD* value) {
  DWORD type = 0, size = 4;
  return RegGetValueW(root, key, name, RRF_RT_REG_DWORD, &type, value, &size) == ERROR_SUCCESS;
}

bool WriteUserDword(const char16_t* key, const char16_t* name, DWORD value) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

// A text value of at most 260 characters; false when it is not there.
bool ReadText(HKEY root, const char16_t* key, const char16_t* name, std::u16string* text) {
  char16_t buffer[261] = {};
  DWORD type = 0, size = 520;
  // A value that does not fit the 520 bytes makes the call fail, so a long text is reported as not
  // there instead of being cut.
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, &type, buffer, &size) != ERROR_SUCCESS) return false;
  buffer[260] = 0;
  *text = buffer;
  return true;
}

// Where the community is kept: its own key, or, in a tree written before
// that key, the tree's key. ERROR_ACCESS_DENIED when the caller's account
// may not open it.
LONG OpenCommunity(HKEY* key, const char16_t** path) {
  *path = kCommunityKey;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCommunityKey, 0, KEY_READ, key);
  // Only a missing key leads to the tree's key. A refusal has to come back unchanged, because
  // LoadCommunity tells a hidden community from an absent one by it.
  if (rc != ERROR_FILE_NOT_FOUND) return rc;
  *path = kTreeKey;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTreeKey, 0, KEY_READ, key);
}

}  // namespace

int ProtectCommunityKey() {
  HKEY key = nullptr;
  // Opens the key when it exists and creates it otherwise. WRITE_DAC is what RegSetKeySecurity
  // below needs.
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCommunityKey, 0, nullptr, 0, KEY_READ | WRITE_DAC, nullptr, &key,
                            nullptr);
  // A key this account may not open is there, protected already.
  if (rc == ERROR_ACCESS_DENIED) return 1;
  if (rc != ERROR_SUCCESS) return 0;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The P flag in the protection string blocks inherited entries, so rights granted on the parent
  // key do not carry over to this one.
  bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(kCommunityProtection, SDDL_REVISION_1, &sd, nullptr) &&
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
  if (sd) LocalFree(sd);
  RegCloseKey(key);
  return ok ? 1 : 0;
}

int CStatusSettingsStore::LoadStatusSettings() {
  LoadPortNumber();
  LoadAutoRun();
  LoadPolling();
  LoadPollingTime();
  LoadCommunity();
  return LoadOrderPages();
}

void CStatusSettingsStore::SaveStatusSettings() {
  CreateUserSettingsKey();
  SavePolling();
  SavePollingTime();
  SavePortNumber();
  SaveCommunity();
  SaveSelectedOrderPage();
}

int CStatusSettingsStore::LoadPortNumber() {
  DWORD value = 0;
  bool read = ReadDword(HKEY_LOCAL_MACHINE, kTreeKey, u"PortNumber", &value);
  // Accepts 80, 443 and 8000 to 9999: 8080 is kept, 7999 becomes 80. The result tells only whether
  // a value was read, so a rejected port still returns 1.
  webPagePort = read && (value == 80 || value == 443 || (value >= 8000 && value <= 9999)) ? value : 80;
  return read ? 1 : 0;
}

int CStatusSettingsStore::SavePortNumber() {
  DWORD value = webPagePort;
  return WriteMachineValue(kTreeKey, u"PortNumber", REG_DWORD, &value, 4) ? 1 : 0;
}

int CStatusSettingsStore::LoadAutoRun() {
  BYTE stamp[8];
  DWORD type = 0, size = 8;
  RegGetValueW(HKEY_LOCAL_MACHINE, kPspKey, u"PSPAutoRunTime", RRF_RT_REG_BINARY, &type, stamp, &size);
  size = 8;
  RegGetValueW(HKEY_CURRENT_USER, kPspKey, u"PSPAutoRunTime", RRF_RT_REG_BINARY, &type, stamp, &size);
  autoRun = 1;
  return 1;
}

int CStatusSettingsStore::CreateUserSettingsKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kPspKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 0;
  RegCloseKey(key);
  return 1;
}

int CStatusSettingsStore::LoadPolling() {
  DWORD value = 0;
  // Polling is on until the user's key says otherwise; a stored number is taken without a range
  // check.
  if (!ReadDword(HKEY_CURRENT_USER, kPspKey, u"Polling", &value)) {
    polling = 1;
    return 0;
  }
  polling = static_cast<int32_t>(value);
  return 1;
}

int CStatusSettingsStore::SavePolling() {
  return WriteUserDword(kPspKey, u"Polling", static_cast<DWORD>(polling)) ? 1 : 0;
}

int CStatusSettingsStore::LoadPollingTime() {
  DWORD value = 0;
  // Both ends are allowed: 15 and 600 are kept, 14 and 601 become 30. Unlike LoadPortNumber, a
  // rejected value returns 0 here.
  if (ReadDword(HKEY_CURRENT_USER, kPspKey, u"PollingTime", &value) && value >= 15 && value <= 600) {
    pollingTime = value;
    return 1;
  }
  pollingTime = 30;
  return 0;
}

int CStatusSettingsStore::SavePollingTime() { return WriteUserDword(kPspKey, u"PollingTime", pollingTime) ? 1 : 0; }

int CStatusSettingsStore::LoadCommunity() {
  community.clear();
  communityHidden_ = false;
  std::u16string selector;
  BYTE stored[260] = {};
  DWORD type = 0, size = sizeof stored - 1;
  HKEY key = nullptr;
  const char16_t* path = nullptr;
  LONG opened = OpenCommunity(&key, &path);
  // The open only tells which key applies and whether this account may read it. The values are
  // then read by path, so the handle is not needed further.
  if (key) RegCloseKey(key);
  bool ok = opened == ERROR_SUCCESS && ReadText(HKEY_LOCAL_MACHINE, path, kSelectCommunity, &selector) &&
            !selector.empty() &&
            RegGetValueW(HKEY_LOCAL_MACHINE, path, selector.c_str(), RRF_RT_ANY, &type, stored, &size) == ERROR_SUCCESS;
  if (!ok) {
    // A community this account may not read is shown as "public", and is
    // not overwritten with it (SaveCommunity).
    communityHidden_ = opened == ERROR_ACCESS_DENIED;
    community = u"public";
    return 0;
  }
  std::string text = StoredCommunityText(stored, size);
  community = qvplat::FromAnsi(text).substr(0, 259);
  SecureZeroMemory(text.data(), text.size());
  SecureZeroMemory(stored, sizeof stored);
  return 1;
}

int CStatusSettingsStore::SaveCommunity() {
  // The community this account could not read stays as it is unless the
  // user typed another.
  if (communityHidden_ && community == u"public") return 0;
  // This stays ahead of the two writes so that a key created here has its access list before the
  // community is put in it.
  if (!ProtectCommunityKey()) return 0;
  // "public" goes to DefaultCN and another community to ChangeCN00, with SelectCN naming the one
  // in use. LoadCommunity follows that name.
  const bool changed = community != u"public";
  std::vector<uint8_t> scrambled = ProtectCommunity(changed ? community : u"public");
  if (scrambled.empty()) return 0;
  const char16_t* name = changed ? kChangedCommunity : kDefaultCommunity;
  if (!WriteMachineText(kCommunityKey, kSelectCommunity, name)) return 0;
  if (!WriteMachineValue(kCommunityKey, name, REG_BINARY, scrambled.data(), static_cast<DWORD>(scrambled.size())))
    return 0;
  // The stored community is now the one this object wrote, so a later change back to "public" must
  // not be held back by the check above.
  communityHidden_ = false;
  // A tree written before the community's own key keeps no copy of it.
  HKEY tree = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTreeKey, 0, KEY_SET_VALUE, &tree) == ERROR_SUCCESS) {
    // Reached only after both writes succeeded, so a failed save does not delete the old values.
    for (const char16_t* old : {kSelectCommunity, kChangedCommunity, kDefaultCommunity}) RegDeleteValueW(tree, old);
    RegCloseKey(tree);
  }
  return 1;
}

int CStatusSettingsStore::LoadOrderPages() {
  orderPages.clear();
  std::u16string selected;
  if (!ReadText(HKEY_LOCAL_MACHINE, kReorderKey, u"SelectedURL", &selected)) selected.clear();
  for (int n = 1; n < 100; ++n) {
    std::u16string name = qvplat::Format(u"URL%02d", n);
    std::u16string address;
    // The names run from URL01 to URL99 without gaps. The first one that ReadText cannot deliver
    // ends the list, and higher numbers are not looked at.
    if (!ReadText(HKEY_LOCAL_MACHINE, kReorderKey, name.c_str(), &address)) break;
    // Letter case is ignored, so a SelectedURL of "url02" marks the entry URL02.
    orderPages.push_back({name, address, qvplat::EqualNoCase(name, selected) ? 1 : 0});
  }
  return 1;
}

int CStatusSettingsStore::SaveSelectedOrderPage() {
  std::u16string chosen;
  for (const OrderPageEntry& e : orderPages)
    if (e.selected) {
      chosen = e.valueName;
      break;
    }
  return WriteMachineText(kReorderKey, u"SelectedURL", chosen) ? 1 : 0;
}

}  // namespace qvstatus
