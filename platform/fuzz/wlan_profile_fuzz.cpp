// A WLAN profile as a program hands it to the Wi-Fi store: read as XML for
// its name and network, its key protected as the store keeps it and opened
// again. A profile the store took comes back with the same name and key.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_machine.h"
#include "qvplat/wifi.h"

namespace {

std::string KeyOf(const std::u16string& xml) {
  qvplat::wifi::detail::Profile p;
  return qvplat::wifi::detail::ReadProfile(xml, &p) ? p.keyMaterial.Text() : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Machine();
  const std::u16string xml = qvplat::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::u16string name = qvplat::wifi::ProfileName(xml);
  if (!name.empty() && name.size() > xml.size()) std::abort();
  qvplat::wifi::IsNetworkProfile(xml);
  const std::u16string stored = qvplat::wifi::ProtectProfileKey(xml);
  if (stored.empty() || stored == xml) return 0;
  if (qvplat::wifi::ProfileName(stored) != name) std::abort();
  const std::u16string opened = qvplat::wifi::UnprotectProfileKey(stored);
  if (opened.empty() || KeyOf(opened) != KeyOf(xml) || qvplat::wifi::ProfileName(opened) != name) std::abort();
  return 0;
}
