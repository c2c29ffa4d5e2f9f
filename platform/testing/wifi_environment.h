// The tests' side of the machine's simulated Wi-Fi (qvplat/wifi.h): the
// Wi-Fi service with its interfaces, their available networks and saved
// profiles, and the hosted network, written into the test's machine.
#pragma once

#include <string>
#include <vector>

#include "qvplat/wifi.h"
#include "win/com.h"
#include "win/wlanapi.h"

namespace qvtest::wifi {

using qvplat::wifi::EnvWriter;
using qvplat::wifi::kEnvironmentKey;

struct Network {
  std::string ssid;
  std::u16string profileName;  // empty: no saved profile
  bool connected = false;
  bool secured = true;
  DWORD quality = 80;
};

// A WPA2-PSK profile of the WLAN profile schema, its key in the clear.
inline std::u16string ProfileXml(const std::u16string& name, const std::u16string& ssid, const std::u16string& key) {
  return u"<?xml version=\"1.0\"?>\n"
         u"<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">\n"
         u"\t<name>" + name + u"</name>\n"
         u"\t<SSIDConfig><SSID><name>" + ssid + u"</name></SSID></SSIDConfig>\n"
         u"\t<connectionType>ESS</connectionType>\n\t<connectionMode>auto</connectionMode>\n"
         u"\t<MSM><security>\n"
         u"\t\t<authEncryption><authentication>WPA2PSK</authentication><encryption>AES</encryption>"
         u"<useOneX>false</useOneX></authEncryption>\n"
         u"\t\t<sharedKey><keyType>passPhrase</keyType><protected>false</protected><keyMaterial>" + key +
         u"</keyMaterial></sharedKey>\n"
         u"\t</security></MSM>\n"
         u"</WLANProfile>\n";
}

// The Wi-Fi service runs (WlanOpenHandle answers) with the hosted network
// in `hostedState` (WLAN_HOSTED_NETWORK_STATE; idle when it is available).
inline bool StartService(DWORD hostedState = wlan_hosted_network_idle) {
  EnvWriter k(kEnvironmentKey);
  return k && k.Number(u"HostedNetwork", hostedState);
}

// How long a search for soft access points goes on before it says it ended.
inline void SetScanTime(DWORD ms) { EnvWriter(kEnvironmentKey).Number(u"ScanMilliseconds", ms); }

inline void SetHostedNetworkInitError(DWORD error) { EnvWriter(kEnvironmentKey).Number(u"HostedNetworkInitError", error); }

inline std::u16string InterfaceKey(size_t n) {
  return std::u16string(kEnvironmentKey) + u"\\Interfaces\\" + std::u16string(1, static_cast<char16_t>(u'0' + n));
}

// Interface `n` (0 to 9, in the system's order) with its networks; its GUID.
inline GUID AddInterface(size_t n, const std::u16string& description, WLAN_INTERFACE_STATE state,
                         const std::vector<Network>& networks) {
  GUID guid{0x51a0f1e0u + static_cast<unsigned>(n), 0x7410, 0x4c0f, {0x9a, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
  guid.Data4[7] = static_cast<unsigned char>(n);
  char16_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  EnvWriter k(InterfaceKey(n));
  k.Text(u"Guid", text);
  k.Text(u"Description", description);
  k.Number(u"State", state);
  for (size_t m = 0; m < networks.size(); ++m) {
    EnvWriter w(InterfaceKey(n) + u"\\Networks\\" + std::u16string(1, static_cast<char16_t>(u'0' + m)));
    w.Bytes(u"Ssid", networks[m].ssid);
    w.Text(u"ProfileName", networks[m].profileName);
    DWORD flags = 0;
    if (networks[m].connected) flags |= WLAN_AVAILABLE_NETWORK_CONNECTED;
    if (!networks[m].profileName.empty()) flags |= WLAN_AVAILABLE_NETWORK_HAS_PROFILE;
    w.Number(u"Flags", flags);
    w.Number(u"Quality", networks[m].quality);
    w.Number(u"Secured", networks[m].secured ? 1 : 0);
  }
  return guid;
}

// A saved profile of interface `n`, stored as the system keeps it (its key
// protected).
inline bool AddProfile(size_t n, const std::u16string& xml, bool groupPolicy = false) {
  const std::u16string name = qvplat::wifi::ProfileName(xml);
  if (name.empty()) return false;
  EnvWriter k(InterfaceKey(n) + u"\\Profiles\\" + name);
  const std::u16string stored = qvplat::wifi::ProtectProfileKey(xml);
  return !stored.empty() && k.Text(u"Xml", stored) && k.Number(u"Flags", groupPolicy ? WLAN_PROFILE_GROUP_POLICY : 0);
}

// The usual home: the service runs, one interface is connected to `ssid`,
// whose profile (named after it) holds `key`, beside a neighbour's network.
inline GUID ConnectedHome(const std::u16string& ssid, const std::u16string& key) {
  StartService();
  std::string narrow;
  for (char16_t c : ssid) narrow += static_cast<char>(c);
  const GUID guid = AddInterface(0, u"Simulated Wireless Adapter", wlan_interface_state_connected,
                                 {{"Neighbours", u"", false, true, 40}, {narrow, ssid, true, true, 90}});
  AddProfile(0, ProfileXml(ssid, ssid, key));
  return guid;
}

}  // namespace qvtest::wifi
