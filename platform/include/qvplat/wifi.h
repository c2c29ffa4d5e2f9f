// The machine's simulated Wi-Fi, which the stand-in "wlanapi.dll" and the
// Windows Connect Now classes of the COM layer read. It is data of the
// machine's registry under kEnvironmentKey (HKEY_LOCAL_MACHINE), written by
// the tests' helper (platform/testing/wifi_environment.h) and by a printer
// simulator that offers a soft access point:
//
//   Interfaces\<n>              n = 0, 1, ... in the system's order
//     "Guid" SZ                 the interface's GUID, braced
//     "Description" SZ
//     "State" DWORD             WLAN_INTERFACE_STATE
//     Networks\<m>              the available networks, in order
//       "Ssid" BINARY           up to 32 bytes
//       "ProfileName" SZ        empty: no saved profile
//       "Flags" DWORD           WLAN_AVAILABLE_NETWORK_CONNECTED, _HAS_PROFILE
//       "Quality" DWORD         0 to 100
//       "Secured" DWORD         WPA2-PSK when 1, open when 0
//     Profiles\<name>           the interface's saved profiles
//       "Xml" SZ                the profile; its keyMaterial protected
//                               (CryptProtectData, hexadecimal) and
//                               <protected>true</protected>, written out
//                               again as the XML it was read as
//       "Flags" DWORD           WLAN_PROFILE_GROUP_POLICY for a policy profile
//   "HostedNetwork" DWORD       WLAN_HOSTED_NETWORK_STATE; missing: unavailable
//   "HostedNetworkInitError" DWORD   what WlanHostedNetworkInitSettings answers
//   "ScanMilliseconds" DWORD    how long a soft access point search goes on
//                               (announcing newcomers) before it ends; 0
//   SoftAccessPoints\<name>     devices offering Wi-Fi Protected Setup now
//     "DeviceName", "Manufacturer", "ModelName", "ModelNumber", "SerialNumber" SZ
//     "MacAddress" BINARY       6 bytes
//     "Category" DWORD          the WPS primary device category (3: printer)
//     "ConfigMethods" DWORD
//     "Endpoint" SZ             the device's socket: "@name" (abstract) or a path
//
// A registration (IWCNDevice::Connect) is one connection to the endpoint:
//   request: kRegister (1 byte), length (u32, little-endian), payload:
//            u32 PIN length, the PIN's bytes, u32 profile length, the profile
//            XML in UTF-8 (its key in the clear, for the enrollee)
//   reply:   one status byte (kJoined, kWrongPin, kBadProfile)
// A device that never replies leaves the registration to its time limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "qvplat/xml.h"
#include "win/base.h"
#include "win/memory.h"
#include "win/registry.h"
#include "win/wincrypt.h"

namespace qvplat::wifi {

inline constexpr char16_t kEnvironmentKey[] = u"SYSTEM\\CurrentControlSet\\Services\\Wlansvc\\Environment";

inline constexpr uint8_t kRegister = 1;
enum Status : uint8_t { kJoined = 0, kWrongPin = 1, kBadProfile = 2 };

inline constexpr uint32_t kMaxPayload = 1u << 16;

// A key of the environment opened for reading, with its values; a value
// that is missing or of another type reads as nothing.
class EnvKey {
 public:
  explicit EnvKey(const std::u16string& path) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~EnvKey() {
    if (key_) RegCloseKey(key_);
  }
  EnvKey(const EnvKey&) = delete;
  EnvKey& operator=(const EnvKey&) = delete;
  explicit operator bool() const { return key_ != nullptr; }

  std::string Bytes(const char16_t* name, DWORD* type = nullptr) const {
    DWORD t = 0, size = 0;
    if (!key_ || RegQueryValueExW(key_, name, nullptr, &t, nullptr, &size) != ERROR_SUCCESS) return {};
    std::string bytes(size, '\0');
    if (RegQueryValueExW(key_, name, nullptr, &t, reinterpret_cast<BYTE*>(bytes.data()), &size) != ERROR_SUCCESS)
      return {};
    bytes.resize(size);
    if (type) *type = t;
    return bytes;
  }
  std::u16string Text(const char16_t* name) const {
    DWORD type = 0;
    const std::string bytes = Bytes(name, &type);
    if (type != REG_SZ) return {};
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
  }
  bool Number(const char16_t* name, DWORD* value) const {
    DWORD type = 0;
    const std::string bytes = Bytes(name, &type);
    if (type != REG_DWORD || bytes.size() != 4) return false;
    *value = static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
             static_cast<uint8_t>(bytes[2]) << 16 | static_cast<DWORD>(static_cast<uint8_t>(bytes[3])) << 24;
    return true;
  }
  std::vector<std::u16string> SubkeyNames() const {
    std::vector<std::u16string> names;
    for (DWORD i = 0; key_; ++i) {
      char16_t name[256];
      DWORD length = 256;
      if (RegEnumKeyExW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    return names;
  }

 private:
  HKEY key_ = nullptr;
};

// A device offering Wi-Fi Protected Setup now (SoftAccessPoints\<name>).
struct SoftAccessPoint {
  std::u16string name;
  std::u16string deviceName, manufacturer, modelName, modelNumber, serialNumber;
  std::string macAddress;  // 6 bytes, or empty
  DWORD category = 0, configMethods = 0;
  std::u16string endpoint;
};

inline std::vector<SoftAccessPoint> SoftAccessPoints() {
  const std::u16string base = std::u16string(kEnvironmentKey) + u"\\SoftAccessPoints";
  std::vector<SoftAccessPoint> found;
  for (const std::u16string& name : EnvKey(base).SubkeyNames()) {
    EnvKey k(base + u"\\" + name);
    if (!k) continue;
    SoftAccessPoint ap;
    ap.name = name;
    ap.deviceName = k.Text(u"DeviceName");
    ap.manufacturer = k.Text(u"Manufacturer");
    ap.modelName = k.Text(u"ModelName");
    ap.modelNumber = k.Text(u"ModelNumber");
    ap.serialNumber = k.Text(u"SerialNumber");
    ap.macAddress = k.Bytes(u"MacAddress");
    if (ap.macAddress.size() != 6) ap.macAddress.clear();
    k.Number(u"Category", &ap.category);
    k.Number(u"ConfigMethods", &ap.configMethods);
    ap.endpoint = k.Text(u"Endpoint");
    found.push_back(std::move(ap));
  }
  return found;
}

// Writing the environment: a key of it with its values (made when missing).
class EnvWriter {
 public:
  explicit EnvWriter(const std::u16string& path) {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~EnvWriter() {
    if (key_) RegCloseKey(key_);
  }
  EnvWriter(const EnvWriter&) = delete;
  EnvWriter& operator=(const EnvWriter&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  bool Text(const char16_t* name, const std::u16string& value) const {
    return key_ && RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  }
  bool Bytes(const char16_t* name, const std::string& value) const {
    return key_ && RegSetValueExW(key_, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(value.data()),
                                  static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
  }
  bool Number(const char16_t* name, DWORD value) const {
    return key_ && RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                       ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
};

// A device begins (or stops) offering Wi-Fi Protected Setup.
inline bool PublishSoftAccessPoint(const SoftAccessPoint& ap) {
  EnvWriter k(std::u16string(kEnvironmentKey) + u"\\SoftAccessPoints\\" + ap.name);
  return k && k.Text(u"DeviceName", ap.deviceName) && k.Text(u"Manufacturer", ap.manufacturer) &&
         k.Text(u"ModelName", ap.modelName) && k.Text(u"ModelNumber", ap.modelNumber) &&
         k.Text(u"SerialNumber", ap.serialNumber) && k.Bytes(u"MacAddress", ap.macAddress) &&
         k.Number(u"Category", ap.category) && k.Number(u"ConfigMethods", ap.configMethods) &&
         k.Text(u"Endpoint", ap.endpoint);
}
inline void WithdrawSoftAccessPoint(const std::u16string& name) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(kEnvironmentKey) + u"\\SoftAccessPoints\\" + name).c_str());
}

namespace detail {

// What the store reads of a profile, read as XML: the root WLANProfile,
// and in its namespace (whatever prefix stands for it) its own name and its
// shared key's material and protected flag.
struct Profile {
  xml::Document doc;
  xml::Element root, name, keyMaterial, keyProtected;
};

// False for a text that is not a WLAN profile (not well-formed, a DTD,
// another root).
inline bool ReadProfile(const std::u16string& text, Profile* p) {
  p->doc = xml::Document::Parse(std::u16string_view(text));
  p->root = p->doc.Root();
  if (!p->root || p->root.LocalName() != "WLANProfile") return false;
  const std::string ns = p->root.Namespace();
  p->name = p->root.Child(ns, "name");
  const xml::Element shared = p->root.Child(ns, "MSM").Child(ns, "security").Child(ns, "sharedKey");
  p->keyMaterial = shared.Child(ns, "keyMaterial");
  p->keyProtected = shared.Child(ns, "protected");
  return true;
}

template <class Text>
void Wipe(Text& text) {
  for (volatile auto* p = text.data(); p != text.data() + text.size(); ++p) *p = 0;
}

// The profile written out again, as the store and its readers take it.
inline std::u16string Written(const xml::Document& doc) {
  std::string text = doc.Text();
  std::u16string written = u"<?xml version=\"1.0\"?>\n" + FromUtf8(text);
  Wipe(text);
  return written;
}

}  // namespace detail

// The profile's own name (WLANProfile's <name>, not its network's); empty
// for a text that is no WLAN profile or names none.
inline std::u16string ProfileName(const std::u16string& xml) {
  detail::Profile p;
  return detail::ReadProfile(xml, &p) ? FromUtf8(p.name.Text()) : std::u16string();
}

// Whether the text is a WLAN profile with its own name and its network's
// (SSIDConfig's SSID).
inline bool IsNetworkProfile(const std::u16string& xml) {
  detail::Profile p;
  if (!detail::ReadProfile(xml, &p) || p.name.Text().empty()) return false;
  const std::string ns = p.root.Namespace();
  return static_cast<bool>(p.root.Child(ns, "SSIDConfig").Child(ns, "SSID"));
}

// The profile with its key protected as the store keeps it: keyMaterial
// becomes the hexadecimal text of CryptProtectData and <protected> true. A
// profile without a key, or one already protected, comes back unchanged;
// empty when the key cannot be protected (or the text is no profile).
inline std::u16string ProtectProfileKey(std::u16string xml) {
  detail::Profile p;
  if (!detail::ReadProfile(xml, &p)) return {};
  if (!p.keyMaterial || (p.keyProtected && p.keyProtected.Text() == "true")) return xml;
  std::string utf8 = p.keyMaterial.Text();
  std::u16string key = FromUtf8(utf8);
  detail::Wipe(utf8);
  DATA_BLOB in{static_cast<DWORD>(key.size() * sizeof(char16_t)), reinterpret_cast<BYTE*>(key.data())};
  DATA_BLOB out{};
  const bool ok = CryptProtectData(&in, u"wlan profile", nullptr, nullptr, nullptr, 0, &out);
  detail::Wipe(key);
  if (!ok) return {};
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (DWORD i = 0; i < out.cbData; ++i) {
    hex += digits[out.pbData[i] >> 4];
    hex += digits[out.pbData[i] & 15];
  }
  LocalFree(out.pbData);
  p.keyMaterial.SetText(hex);
  if (p.keyProtected) p.keyProtected.SetText("true");
  return detail::Written(p.doc);
}

// The profile with its key in the clear again; unchanged when it has none
// protected, empty when the key does not open.
inline std::u16string UnprotectProfileKey(std::u16string xml) {
  detail::Profile p;
  if (!detail::ReadProfile(xml, &p) || !p.keyMaterial || !p.keyProtected || p.keyProtected.Text() != "true")
    return xml;
  const std::string hex = p.keyMaterial.Text();
  std::string bytes;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    bytes += static_cast<char>(hi << 4 | lo);
  }
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return {};
  std::u16string key(reinterpret_cast<const char16_t*>(out.pbData), out.cbData / sizeof(char16_t));
  for (volatile BYTE* b = out.pbData; b != out.pbData + out.cbData; ++b) *b = 0;
  LocalFree(out.pbData);
  std::string utf8 = ToUtf8(key);
  detail::Wipe(key);
  p.keyMaterial.SetText(utf8);
  detail::Wipe(utf8);
  p.keyProtected.SetText("false");
  return detail::Written(p.doc);
}

}  // namespace qvplat::wifi
