// The installer's wireless engine: whether the PC suits a Wi-Fi Protected
// Setup registration (the system, the hosted network, a connected network
// with a saved profile), and the registration itself through Windows
// Connect Now: the printer found by Function Discovery among the devices
// offering a soft access point, its data read, the PC's profile handed to
// it with the PIN.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "win/functiondiscovery.h"
#include "win/wcndevice.h"
#include "win/wlanapi.h"
#include "windows.h"

namespace qvinst {

// The nine calls of "Wlanapi.dll", bound by name (each null when absent).
struct WlanEntryPoints {
  decltype(&WlanHostedNetworkQueryStatus) HostedNetworkQueryStatus = nullptr;
  decltype(&WlanHostedNetworkInitSettings) HostedNetworkInitSettings = nullptr;
  decltype(&WlanOpenHandle) OpenHandle = nullptr;
  decltype(&WlanEnumInterfaces) EnumInterfaces = nullptr;
  decltype(&WlanGetAvailableNetworkList) GetAvailableNetworkList = nullptr;
  decltype(&WlanCloseHandle) CloseHandle = nullptr;
  decltype(&WlanFreeMemory) FreeMemory = nullptr;
  decltype(&WlanGetProfile) GetProfile = nullptr;
  decltype(&WlanSetProfile) SetProfile = nullptr;
  // The seven from OpenHandle to SetProfile.
  bool HasRequired() const {
    return OpenHandle && EnumInterfaces && GetAvailableNetworkList && CloseHandle && FreeMemory && GetProfile &&
           SetProfile;
  }
};
extern WlanEntryPoints g_Wlan;
// Loads the system's "Wlanapi.dll" (from System32 only) and binds the
// calls; the module, or null.
HMODULE BindWlanApi();
void UnbindWlanApi(HMODULE module);

// The registration's parameters.
struct WcnConnectionParams {
  DWORD passwordType = WCN_PASSWORD_TYPE_PIN;
  char pin[50] = {};
  DWORD softApSearch = 1;
  // The connected network with a profile (an entry of `networks`, which
  // stays allocated until the next check) and its interface.
  const WLAN_AVAILABLE_NETWORK* connected = nullptr;
  PWLAN_AVAILABLE_NETWORK_LIST networks = nullptr;
  GUID connectedInterface{};
};
extern WcnConnectionParams g_WcnParams;

// 1 when the system is 6.1 or later, the hosted network is available and
// the PC is connected to a network it holds a profile of (its SSID goes to
// g_InstallState.SSID); else 0.
int CheckWirelessConnection();

// What the found device says of itself.
struct WcnDeviceInfo {
  std::u16string deviceName, manufacturer, modelName, modelNumber, serialNumber;
  UINT configMethods = 0;
};
extern WcnDeviceInfo g_WcnDeviceInfo;

// Time limits of the discovery and of the connection (ms, before pace).
extern std::atomic<DWORD> g_DiscoveryWaitMs;
extern std::atomic<DWORD> g_ConnectWaitMs;

// 0 when the printer of the model was found and its data read, 1 otherwise.
int FindWcnPrinter(const char* pin);
// 0 when the printer reported that it joined the network, 1 otherwise.
int ConnectWcnPrinter();
// Lets go of what the registration holds; safe at any time.
void ReleaseWcnResources();
// At the process's end: the found device goes too.
void EndWcnEngine();
// Ends the waits of the discovery and connection (the canceller holds
// g_csInstaller).
void SignalWaitingSinksLocked();
// The number of the engine's COM objects alive.
long WcnObjectCount();

// The engine's diagnostic lines go to standard output unless a test takes
// them. They never hold a key.
void SetDiagnosticSink(std::function<void(const std::u16string&)> sink);
void Diagnostic(const std::u16string& line);

// A WPS PIN: four digits, or eight whose last is the checksum of the
// other seven.
bool IsValidWpsPin(const std::string& pin);

}  // namespace qvinst
