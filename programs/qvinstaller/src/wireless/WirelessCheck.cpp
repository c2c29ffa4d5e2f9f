// The wireless check: the WLAN calls, the system's version, the hosted
// network and the connected network with a profile.
#include <cstring>
#include <mutex>

#include "InstallerCore.h"
#include "WirelessEngine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/com.h"

namespace qvinst {

// The pointers stay null until BindWlanApi fills them, and UnbindWlanApi sets them back to null,
// so code tests a pointer or HasRequired before it calls through the table.
WlanEntryPoints g_Wlan;
// Owns the list in `networks`; `connected` points into that list, so both are cleared whenever the
// list is freed.
WcnConnectionParams g_WcnParams;

namespace {

std::mutex g_sinkLock;
// The static is built at first use. Callers hold g_sinkLock for as long as they use the reference.
std::function<void(const std::u16string&)>& Sink() {
  static std::function<void(const std::u16string&)> sink;
  return sink;
}

std::u16string Number(unsigned long long n) { return qvplat::FromUtf8(std::to_string(n)); }

// Each name carries its own line break because the caller prints it as it comes. Null makes the
// caller print the state's number instead.
const char16_t* StateName(WLAN_INTERFACE_STATE state) {
  switch (state) {
    case wlan_interface_state_not_ready: return u"Not ready\n";
    case wlan_interface_state_connected: return u"Connected\n";
    case wlan_interface_state_ad_hoc_network_formed: return u"First node in a ad hoc network\n";
    case wlan_interface_state_disconnecting: return u"Disconnecting\n";
    case wlan_interface_state_disconnected: return u"Not connected\n";
    case wlan_interface_state_associating: return u"Attempting to associate with a network\n";
    case wlan_interface_state_discovering: return u"Auto configuration is discovering settings for the network\n";
    case wlan_interface_state_authenticating: return u"In process of authenticating\n";
    default: return nullptr;
  }
}

// An SSID's bytes as text: UTF-8 when they are, else each byte as its
// character.
std::u16string SsidText(const DOT11_SSID& ssid) {
  // The reported length is capped at the array's 32 bytes, so a larger value cannot make the
  // string read past ucSSID.
  const size_t n = std::min<size_t>(ssid.uSSIDLength, DOT11_SSID_MAX_LENGTH);
  const std::string bytes(reinterpret_cast<const char*>(ssid.ucSSID), n);
  const std::u16string text = qvplat::FromUtf8(bytes);
  // The bytes count as UTF-8 only when converting the text back gives the same bytes; a conversion
  // that replaced or dropped something fails this test.
  if (qvplat::ToUtf8(text) == bytes) return text;
  std::u16string latin;
  // The unsigned loop variable keeps high bytes from being sign-extended: 0xE9 becomes U+00E9,
  // where a signed char would give U+FFE9.
  for (unsigned char c : bytes) latin += static_cast<char16_t>(c);
  return latin;
}

}  // namespace

// An empty function sends the lines to standard output again.
void SetDiagnosticSink(std::function<void(const std::u16string&)> sink) {
  std::lock_guard guard(g_sinkLock);
  Sink() = std::move(sink);
}

// The sink runs with the lock held, so it must not call Diagnostic or SetDiagnosticSink itself:
// std::mutex is not recursive.
void Diagnostic(const std::u16string& line) {
  std::lock_guard guard(g_sinkLock);
  if (Sink()) {
    Sink()(line);
    return;
  }
  const std::string text = qvplat::ToUtf8(line);
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

HMODULE BindWlanApi() {
  HMODULE module = LoadLibraryExW(u"Wlanapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The table is reset before the module is tested, so a failed load leaves no pointers from an
  // earlier binding.
  g_Wlan = WlanEntryPoints();
  if (!module) return nullptr;
  auto bind = [module](auto& slot, const char* name) {
    // The slot's own type gives the cast its target, so one lambda serves every signature. A name
    // the module does not export leaves null.
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(module, name));
  };
  bind(g_Wlan.HostedNetworkQueryStatus, "WlanHostedNetworkQueryStatus");
  bind(g_Wlan.HostedNetworkInitSettings, "WlanHostedNetworkInitSettings");
  bind(g_Wlan.OpenHandle, "WlanOpenHandle");
  bind(g_Wlan.EnumInterfaces, "WlanEnumInterfaces");
  bind(g_Wlan.GetAvailableNetworkList, "WlanGetAvailableNetworkList");
  bind(g_Wlan.CloseHandle, "WlanCloseHandle");
  bind(g_Wlan.FreeMemory, "WlanFreeMemory");
  bind(g_Wlan.GetProfile, "WlanGetProfile");
  bind(g_Wlan.SetProfile, "WlanSetProfile");
  return module;
}

// The order matters: the kept list is freed through the table, so this comes before the table is
// cleared and the module unloaded.
void UnbindWlanApi(HMODULE module) {
  if (g_WcnParams.networks && g_Wlan.FreeMemory) g_Wlan.FreeMemory(g_WcnParams.networks);
  g_WcnParams.networks = nullptr;
  g_WcnParams.connected = nullptr;
  g_Wlan = WlanEntryPoints();
  if (module) FreeLibrary(module);
}

int CheckWirelessConnection() {
  const WlanEntryPoints& w = g_Wlan;
  // Leaves the record as it was when a required call is absent. Past this line the required
  // pointers, FreeMemory among them, are used without a test.
  if (!w.HasRequired()) return 0;
  // The record starts again; the list the last check kept goes.
  WcnConnectionParams& p = g_WcnParams;
  p.passwordType = WCN_PASSWORD_TYPE_PIN;
  std::memset(p.pin, 0, sizeof p.pin);
  p.softApSearch = 1;
  p.connected = nullptr;
  p.connectedInterface = GUID{};
  if (p.networks) w.FreeMemory(p.networks);
  p.networks = nullptr;
  bool systemSuitable = false, hostedAvailable = false, profileFound = false;

  // Windows 7 (6.1) and every later version.
  const DWORD version = GetVersion();
  const DWORD major = version & 0xFF, minor = (version >> 8) & 0xFF;
  // GetVersion holds the major number in the lowest byte and the minor in the next: 6.1 reads as
  // 0x0106, giving 6 and 1. Version 10.0 passes on its major number alone.
  systemSuitable = major > 6 || (major == 6 && minor >= 1);

  DWORD negotiated = 0;
  HANDLE client = nullptr;
  DWORD result = w.OpenHandle(2, nullptr, &negotiated, &client);
  if (result != ERROR_SUCCESS) Diagnostic(u"WlanOpenHandle failed with error: " + Number(result) + u"\n");
  // This call is not among the required ones, so its absence is no failure. When it is there and
  // fails, its error becomes `result` and the interfaces are not listed.
  if (result == ERROR_SUCCESS && w.HostedNetworkInitSettings) {
    WLAN_HOSTED_NETWORK_REASON reason{};
    const DWORD init = w.HostedNetworkInitSettings(client, &reason, nullptr);
    if (init != ERROR_SUCCESS) result = init;
  }
  PWLAN_INTERFACE_INFO_LIST interfaces = nullptr;
  if (result == ERROR_SUCCESS) result = w.EnumInterfaces(client, nullptr, &interfaces);
  const WLAN_INTERFACE_INFO* chosen = nullptr;
  if (result != ERROR_SUCCESS) {
    Diagnostic(u"WlanEnumInterfaces failed with error: " + Number(result) + u"\n");
  } else if (interfaces) {
    Diagnostic(u"WLAN_INTERFACE_INFO_LIST for this system\n");
    Diagnostic(u"Num Entries: " + Number(interfaces->dwNumberOfItems) + u"\n");
    Diagnostic(u"Current Index: " + Number(interfaces->dwIndex) + u"\n\n");
    for (DWORD i = 0; i < interfaces->dwNumberOfItems; ++i) {
      const WLAN_INTERFACE_INFO& info = interfaces->InterfaceInfo[i];
      Diagnostic(u"  Interface Index[" + Number(i) + u"]:\t " + Number(i) + u"\n");
      char16_t guid[40] = {};
      // A GUID in braces takes 38 characters and the terminating null, hence 39.
      if (StringFromGUID2(info.InterfaceGuid, guid, 39))
        Diagnostic(u"  InterfaceGUID[" + Number(i) + u"]: " + guid + u"\n");
      else
        Diagnostic(u"StringFromGUID2 failed\n");
      Diagnostic(u"  Interface Description[" + Number(i) + u"]: " + info.strInterfaceDescription);
      Diagnostic(u"\n");
      const char16_t* state = StateName(info.isState);
      Diagnostic(u"  Interface State[" + Number(i) + u"]:\t " +
                 (state ? std::u16string(state) : u"Unknown state " + Number(info.isState) + u"\n"));
      // `chosen` points into `interfaces`, which must therefore stay allocated until the end of
      // the check. With several connected interfaces the last one is taken.
      if (info.isState == wlan_interface_state_connected) chosen = &info;
    }
    Diagnostic(u"\n\n");
    // Without this optional call hostedAvailable stays false, and the check answers 0.
    if (w.HostedNetworkQueryStatus) {
      PWLAN_HOSTED_NETWORK_STATUS status = nullptr;
      if (w.HostedNetworkQueryStatus(client, &status, nullptr) == ERROR_SUCCESS && status)
        hostedAvailable = status->HostedNetworkState != wlan_hosted_network_unavailable;
      if (status) w.FreeMemory(status);
    }
  }
  if (chosen) {
    PWLAN_AVAILABLE_NETWORK_LIST list = nullptr;
    const DWORD r = w.GetAvailableNetworkList(client, &chosen->InterfaceGuid,
                                              WLAN_AVAILABLE_NETWORK_INCLUDE_ALL_MANUAL_HIDDEN_PROFILES, nullptr, &list);
    if (r != ERROR_SUCCESS) Diagnostic(u"WlanGetAvailableNetworkList failed with error: " + Number(r) + u"\n");
    if (r == ERROR_SUCCESS && list) {
      // The record takes the list over, so it is not freed here; the next check or UnbindWlanApi
      // does that.
      p.networks = list;
      Diagnostic(u"WLAN_AVAILABLE_NETWORK_LIST for this interface\n");
      Diagnostic(u"  Num Entries: " + Number(list->dwNumberOfItems) + u"\n\n");
      for (DWORD i = 0; i < list->dwNumberOfItems; ++i) {
        const WLAN_AVAILABLE_NETWORK& n = list->Network[i];
        if (!(n.dwFlags & WLAN_AVAILABLE_NETWORK_HAS_PROFILE)) continue;
        Diagnostic(u"\nSUCCESS: OS has profile of " + std::u16string(n.strProfileName) + u".\n");
        if (!(n.dwFlags & WLAN_AVAILABLE_NETWORK_CONNECTED)) continue;
        Diagnostic(u"\nSUCCESS: " + std::u16string(n.strProfileName) + u" is currently connected.\n");
        // The loop goes on after a match, so a later connected entry with a profile replaces this
        // one and its SSID.
        p.connected = &n;
        // The GUID is copied because the interface list it lies in is freed below, while the
        // network list lives on.
        p.connectedInterface = chosen->InterfaceGuid;
        // The network's own name: what the installation programs ask for.
        g_InstallState.SSID = SsidText(n.dot11Ssid);
        profileFound = true;
      }
    }
  }
  if (client) w.CloseHandle(client, nullptr);
  if (interfaces) w.FreeMemory(interfaces);
  // A 0 does not mean an empty record: with the hosted network unavailable, the connected network
  // and its SSID are still filled in.
  return systemSuitable && hostedAvailable && profileFound ? 1 : 0;
}

// A four-digit PIN has no checksum to test. An empty string passes the digit loop and fails on its
// length.
bool IsValidWpsPin(const std::string& pin) {
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  if (pin.size() == 4) return true;
  if (pin.size() != 8) return false;
  int sum = 0;
  for (int i = 0; i < 7; ++i) sum += (pin[i] - '0') * (i % 2 == 0 ? 3 : 1);
  // For 12345670 the weights 3 and 1 in turn give 3+2+9+4+15+6+21 = 60, so the last digit must be
  // 0. The outer remainder turns a result of 10 into 0.
  return (10 - sum % 10) % 10 == pin[7] - '0';
}

}  // namespace qvinst
