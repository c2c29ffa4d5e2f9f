// "wlanapi.dll": the client calls of Native Wi-Fi answered from the
// machine's simulated Wi-Fi, which the registry holds (qvplat/wifi.h). Every
// list and text handed out is one heap block the caller gives back with
// WlanFreeMemory.
#include "win/wlanapi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qvplat/accounts.h"
#include "qvplat/guard.h"
#include "qvplat/machine.h"
#include "qvplat/wifi.h"
#include "win/com.h"
#include "win/registry.h"
#include "win/winsvc.h"

namespace {

namespace wifi = qvplat::wifi;

// The open client handles: a handle is valid only while it is in the set.
std::mutex g_lock;
// Goes with the module when it is unloaded.
std::set<HANDLE>& Clients() {
  // Built at the first call. The set has no lock of its own: IsClient, Open and Close take g_lock
  // before they touch it.
  static std::set<HANDLE> clients;
  return clients;
}

// The lock is held for the lookup only. That is enough because the calls never read through the
// handle; they only ask whether it is open.
bool IsClient(HANDLE h) {
  std::lock_guard guard(g_lock);
  return Clients().count(h) != 0;
}

using Key = wifi::EnvKey;

std::u16string Environment() { return wifi::kEnvironmentKey; }
std::u16string InterfacePath(size_t n) { return Environment() + u"\\Interfaces\\" + qvplat::FromUtf8(std::to_string(n)); }

// One adapter as read from its registry subkey. The index is the subkey's number, not the position
// in the list: the two differ once an entry has been skipped, and the paths of networks and
// profiles need the number.
struct Interface {
  size_t index;
  GUID guid;
  std::u16string description;
  DWORD state;
};

std::vector<Interface> Interfaces() {
  std::vector<Interface> out;
  // Subkeys are numbered from 0 and the first missing number ends the walk: with 0, 1 and 3
  // present, only 0 and 1 are read.
  for (size_t n = 0;; ++n) {
    Key k(InterfacePath(n));
    if (!k) break;
    Interface i{n, {}, k.Text(u"Description"), wlan_interface_state_not_ready};
    // An entry whose Guid does not parse is left out, but the walk goes on. If 0 is bad and 1 is
    // good, the list has one element whose index is 1.
    if (CLSIDFromString(k.Text(u"Guid").c_str(), &i.guid) != S_OK) continue;
    k.Number(u"State", &i.state);
    out.push_back(i);
  }
  return out;
}

// The result points into the caller's list, so that list must outlive it. A null guid matches
// nothing and gives null.
const Interface* Find(const std::vector<Interface>& list, const GUID* guid) {
  for (const Interface& i : list)
    if (guid && i.guid == *guid) return &i;
  return nullptr;
}

// Returns zeroed memory, or null when there is none. The callers rely on the zeros for string
// terminators and for fields they do not set. The size is never below sizeof(T), so an empty list
// still has its whole header structure. The block comes from calloc because WlanFreeMemory gives
// it back with free.
template <class T>
T* Allocate(size_t bytes) {
  void* p = std::calloc(1, std::max(bytes, sizeof(T)));
  return static_cast<T*>(p);
}

DWORD Open(DWORD version, PDWORD negotiated, PHANDLE client) {
  if (!negotiated || !client || (version != 1 && version != 2)) return ERROR_INVALID_PARAMETER;
  // A machine without the environment key behaves as if the Wi-Fi service were not running.
  if (!Key(Environment())) return ERROR_SERVICE_NOT_ACTIVE;
  *negotiated = version;
  // The byte is never used; the block exists for its address, which no other open handle can share
  // until Close frees it.
  auto* handle = static_cast<HANDLE>(std::malloc(1));
  std::lock_guard guard(g_lock);
  Clients().insert(handle);
  *client = handle;
  return ERROR_SUCCESS;
}

DWORD Close(HANDLE client) {
  std::lock_guard guard(g_lock);
  // Erasing first means an unknown or already closed handle is refused before free is reached, so
  // closing twice does not free twice.
  if (!Clients().erase(client)) return ERROR_INVALID_HANDLE;
  std::free(client);
  return ERROR_SUCCESS;
}

// Takes a fresh snapshot of the registry on each call and copies it into one block: the header,
// then the entries. *out stays null on every failure after the parameter check.
DWORD EnumInterfaces(HANDLE client, PWLAN_INTERFACE_INFO_LIST* out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  if (!IsClient(client)) return ERROR_INVALID_HANDLE;
  const std::vector<Interface> list = Interfaces();
  // Counted from where the array starts, because the structure already declares one element: three
  // interfaces need the header plus three entries, not four.
  const size_t bytes = offsetof(WLAN_INTERFACE_INFO_LIST, InterfaceInfo) + list.size() * sizeof(WLAN_INTERFACE_INFO);
  auto* result = Allocate<WLAN_INTERFACE_INFO_LIST>(bytes);
  if (!result) return ERROR_NOT_ENOUGH_MEMORY;
  result->dwNumberOfItems = static_cast<DWORD>(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    WLAN_INTERFACE_INFO& info = result->InterfaceInfo[i];
    info.InterfaceGuid = list[i].guid;
    // Cuts a long description one short of the field, so the last WCHAR keeps the zero from
    // Allocate and ends the string.
    const size_t n = std::min<size_t>(list[i].description.size(), WLAN_MAX_NAME_LENGTH - 1);
    std::memcpy(info.strInterfaceDescription, list[i].description.data(), n * sizeof(WCHAR));
    info.isState = static_cast<WLAN_INTERFACE_STATE>(list[i].state);
  }
  *out = result;
  return ERROR_SUCCESS;
}

// Networks are gathered in a vector first, since their number is known only when the numbered
// subkeys run out; then they are copied into a single block of the right size.
DWORD AvailableNetworks(HANDLE client, const GUID* guid, PWLAN_AVAILABLE_NETWORK_LIST* out) {
  if (!out || !guid) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  if (!IsClient(client)) return ERROR_INVALID_HANDLE;
  const std::vector<Interface> list = Interfaces();
  const Interface* i = Find(list, guid);
  if (!i) return ERROR_NOT_FOUND;
  std::vector<WLAN_AVAILABLE_NETWORK> networks;
  for (size_t m = 0;; ++m) {
    // Uses the registry index of the interface, not its place in the list, for the reason given at
    // Interface.
    Key k(InterfacePath(i->index) + u"\\Networks\\" + qvplat::FromUtf8(std::to_string(m)));
    if (!k) break;
    WLAN_AVAILABLE_NETWORK n{};
    const std::u16string profile = k.Text(u"ProfileName");
    // The count is in characters and doubled to bytes. Stopping at WLAN_MAX_NAME_LENGTH - 1 leaves
    // the terminator from the zeroed structure.
    std::memcpy(n.strProfileName, profile.data(), std::min<size_t>(profile.size(), WLAN_MAX_NAME_LENGTH - 1) * 2);
    const std::string ssid = k.Bytes(u"Ssid");
    // An SSID is raw bytes with a separate length, so it may fill the whole array and needs no
    // terminator.
    n.dot11Ssid.uSSIDLength = static_cast<ULONG>(std::min<size_t>(ssid.size(), DOT11_SSID_MAX_LENGTH));
    std::memcpy(n.dot11Ssid.ucSSID, ssid.data(), n.dot11Ssid.uSSIDLength);
    n.dot11BssType = dot11_BSS_type_infrastructure;
    n.uNumberOfBssids = 1;
    n.bNetworkConnectable = TRUE;
    n.uNumberOfPhyTypes = 1;
    n.dot11PhyTypes[0] = 7;  // HT
    DWORD value = 0;
    // Signal quality is a percentage: a stored 250 is reported as 100, and a missing value leaves
    // 0.
    if (k.Number(u"Quality", &value)) n.wlanSignalQuality = std::min<DWORD>(value, 100);
    // A network counts as secured unless its Secured value is 0; the flag and both default
    // algorithms follow from this one number and so cannot disagree.
    DWORD secured = 1;
    k.Number(u"Secured", &secured);
    n.bSecurityEnabled = secured != 0;
    n.dot11DefaultAuthAlgorithm = secured ? DOT11_AUTH_ALGO_RSNA_PSK : DOT11_AUTH_ALGO_80211_OPEN;
    n.dot11DefaultCipherAlgorithm = secured ? DOT11_CIPHER_ALGO_CCMP : DOT11_CIPHER_ALGO_NONE;
    k.Number(u"Flags", &n.dwFlags);
    networks.push_back(n);
  }
  const size_t bytes =
      offsetof(WLAN_AVAILABLE_NETWORK_LIST, Network) + networks.size() * sizeof(WLAN_AVAILABLE_NETWORK);
  auto* result = Allocate<WLAN_AVAILABLE_NETWORK_LIST>(bytes);
  if (!result) return ERROR_NOT_ENOUGH_MEMORY;
  result->dwNumberOfItems = static_cast<DWORD>(networks.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!networks.empty()) std::memcpy(result->Network, networks.data(), networks.size() * sizeof networks[0]);
  *out = result;
  return ERROR_SUCCESS;
}

// The size includes the terminator. Null means there was no memory; otherwise the block belongs to
// the caller.
WCHAR* CopyText(const std::u16string& text) {
  auto* p = Allocate<WCHAR>((text.size() + 1) * sizeof(WCHAR));
  if (p) std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return p;
}

// Writes through a volatile pointer, as the compiler could otherwise drop stores to a string that
// is about to be destroyed.
void Wipe(std::u16string& text) {
  for (volatile char16_t* p = text.data(); p != text.data() + text.size(); ++p) *p = 0;
}

// flags works in both directions: on entry it carries the request for the plaintext key, on return
// the profile's own flags. The request must therefore be read before the result is written.
DWORD GetProfile(HANDLE client, const GUID* guid, LPCWSTR name, LPWSTR* xml, DWORD* flags, DWORD* access) {
  if (!guid || !name || !xml) return ERROR_INVALID_PARAMETER;
  *xml = nullptr;
  if (!IsClient(client)) return ERROR_INVALID_HANDLE;
  const std::vector<Interface> list = Interfaces();
  const Interface* i = Find(list, guid);
  if (!i) return ERROR_NOT_FOUND;
  Key k(InterfacePath(i->index) + u"\\Profiles\\" + name);
  if (!k) return ERROR_NOT_FOUND;
  std::u16string text = k.Text(u"Xml");
  if (text.empty()) return ERROR_NOT_FOUND;
  // The key in the clear only for an administrator who asks for it.
  const bool plain = flags && (*flags & WLAN_PROFILE_GET_PLAINTEXT_KEY) &&
                     qvplat::IsAdministrator(qvplat::CurrentAccount());
  if (plain) {
    std::u16string clear = qvplat::wifi::UnprotectProfileKey(text);
    // An empty result means the key could not be recovered; the call fails rather than hand out
    // the protected text as if it were clear.
    if (clear.empty()) return ERROR_BAD_PROFILE;
    // After the swap text holds the clear key, so the Wipe below covers it, and clear is left with
    // only the protected form.
    text.swap(clear);
  }
  DWORD stored = 0;
  k.Number(u"Flags", &stored);
  // Only the group policy and user bits are passed on, so the plaintext request bit does not come
  // back to the caller.
  if (flags) *flags = stored & (WLAN_PROFILE_GROUP_POLICY | WLAN_PROFILE_USER);
  if (access) *access = 0x00020000 | 0x00000001 | 0x00000002;  // read, execute, write
  *xml = CopyText(text);
  // Comes after the copy but before the result is checked, so the text is wiped even when CopyText
  // found no memory.
  Wipe(text);
  return *xml ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// Stores a profile under the name found in its own XML, with the key protected. Once the
// parameters are accepted reason is 0, and only a profile without a name changes it; the other
// failures are told by the return value alone.
DWORD SetProfile(HANDLE client, const GUID* guid, LPCWSTR xml, BOOL overwrite, DWORD* reason) {
  if (!guid || !xml) return ERROR_INVALID_PARAMETER;
  if (reason) *reason = 0;
  if (!IsClient(client)) return ERROR_INVALID_HANDLE;
  const std::vector<Interface> list = Interfaces();
  const Interface* i = Find(list, guid);
  if (!i) return ERROR_NOT_FOUND;
  const std::u16string text = xml;
  const std::u16string name = qvplat::wifi::ProfileName(text);
  if (name.empty()) {
    if (reason) *reason = 0x00080001;  // the profile is not valid
    return ERROR_BAD_PROFILE;
  }
  const std::u16string path = InterfacePath(i->index) + u"\\Profiles\\" + name;
  // The name is the subkey, so an existing key means a profile of that name on this interface.
  // With overwrite set, RegCreateKeyExW below opens that key and only its Xml value is replaced; a
  // stored Flags value stays.
  if (!overwrite && Key(path)) return ERROR_ALREADY_EXISTS;
  // Done before the key is created, so a profile that cannot be protected leaves no empty subkey
  // behind.
  const std::u16string stored = qvplat::wifi::ProtectProfileKey(text);
  if (stored.empty()) return ERROR_BAD_PROFILE;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return ERROR_ACCESS_DENIED;
  // The size is in bytes and includes the terminator: 10 characters are written as 22 bytes.
  const LONG r = RegSetValueExW(key, u"Xml", 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                                static_cast<DWORD>((stored.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

DWORD HostedStatus(HANDLE client, PWLAN_HOSTED_NETWORK_STATUS* out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  if (!IsClient(client)) return ERROR_INVALID_HANDLE;
  auto* status = Allocate<WLAN_HOSTED_NETWORK_STATUS>(sizeof(WLAN_HOSTED_NETWORK_STATUS));
  if (!status) return ERROR_NOT_ENOUGH_MEMORY;
  // Reported when the registry holds no HostedNetwork value. The remaining fields of the status
  // stay zero from Allocate.
  DWORD state = wlan_hosted_network_unavailable;
  Key(Environment()).Number(u"HostedNetwork", &state);
  status->HostedNetworkState = static_cast<WLAN_HOSTED_NETWORK_STATE>(state);
  *out = status;
  return ERROR_SUCCESS;
}

// The stored number is itself the return value: 5 makes the call answer 5 with an unspecified
// reason, while 0 or no value means success.
DWORD HostedInit(HANDLE client, PWLAN_HOSTED_NETWORK_REASON reason) {
  if (!IsClient(client)) return ERROR_INVALID_HANDLE;
  DWORD error = 0;
  Key(Environment()).Number(u"HostedNetworkInitError", &error);
  if (reason) *reason = error ? wlan_hosted_network_reason_unspecified : wlan_hosted_network_reason_success;
  return error;
}

// The answer each guarded export below passes to Guarded for an exception, such as a failed
// allocation in a string or vector.
constexpr DWORD kFailure = ERROR_NOT_ENOUGH_MEMORY;

}  // namespace

// The exports only forward to the functions above, inside the guard. Unnamed parameters are
// accepted and ignored.
QV_EXPORT DWORD WINAPI WlanOpenHandle(DWORD dwClientVersion, PVOID, PDWORD pdwNegotiatedVersion,
                                      PHANDLE phClientHandle) {
  return qvplat::Guarded("WlanOpenHandle", kFailure, [&] { return Open(dwClientVersion, pdwNegotiatedVersion, phClientHandle); });
}

QV_EXPORT DWORD WINAPI WlanCloseHandle(HANDLE hClientHandle, PVOID) {
  return qvplat::Guarded("WlanCloseHandle", kFailure, [&] { return Close(hClientHandle); });
}

QV_EXPORT DWORD WINAPI WlanEnumInterfaces(HANDLE hClientHandle, PVOID, PWLAN_INTERFACE_INFO_LIST* ppInterfaceList) {
  return qvplat::Guarded("WlanEnumInterfaces", kFailure, [&] { return EnumInterfaces(hClientHandle, ppInterfaceList); });
}

QV_EXPORT DWORD WINAPI WlanGetAvailableNetworkList(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD, PVOID,
                                                   PWLAN_AVAILABLE_NETWORK_LIST* ppAvailableNetworkList) {
  return qvplat::Guarded("WlanGetAvailableNetworkList", kFailure,
                         [&] { return AvailableNetworks(hClientHandle, pInterfaceGuid, ppAvailableNetworkList); });
}

// Must stay the counterpart of the calloc in Allocate. It needs no guard, since free does not
// throw, and null is allowed. Client handles do not belong here: they are closed with
// WlanCloseHandle, which also takes them out of the set.
QV_EXPORT void WINAPI WlanFreeMemory(PVOID pMemory) { std::free(pMemory); }

QV_EXPORT DWORD WINAPI WlanGetProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid, LPCWSTR strProfileName, PVOID,
                                      LPWSTR* pstrProfileXml, DWORD* pdwFlags, DWORD* pdwGrantedAccess) {
  return qvplat::Guarded("WlanGetProfile", kFailure, [&] {
    return GetProfile(hClientHandle, pInterfaceGuid, strProfileName, pstrProfileXml, pdwFlags, pdwGrantedAccess);
  });
}

// The flags and the security descriptor text are ignored, so they have no effect on what is
// stored.
QV_EXPORT DWORD WINAPI WlanSetProfile(HANDLE hClientHandle, const GUID* pInterfaceGuid, DWORD, LPCWSTR strProfileXml,
                                      LPCWSTR, BOOL bOverwrite, PVOID, DWORD* pdwReasonCode) {
  return qvplat::Guarded("WlanSetProfile", kFailure, [&] {
    return SetProfile(hClientHandle, pInterfaceGuid, strProfileXml, bOverwrite, pdwReasonCode);
  });
}

QV_EXPORT DWORD WINAPI WlanHostedNetworkQueryStatus(HANDLE hClientHandle,
                                                    PWLAN_HOSTED_NETWORK_STATUS* ppWlanHostedNetworkStatus, PVOID) {
  return qvplat::Guarded("WlanHostedNetworkQueryStatus", kFailure,
                         [&] { return HostedStatus(hClientHandle, ppWlanHostedNetworkStatus); });
}

QV_EXPORT DWORD WINAPI WlanHostedNetworkInitSettings(HANDLE hClientHandle, PWLAN_HOSTED_NETWORK_REASON pFailReason,
                                                     PVOID) {
  return qvplat::Guarded("WlanHostedNetworkInitSettings", kFailure, [&] { return HostedInit(hClientHandle, pFailReason); });
}
