#include "device_registry.h"

#include <cstdio>

#include "registry/regkey.h"
#include "qvplat/machine.h"

namespace qvplat::devreg {

namespace {

std::u16string InterfaceKeyName(std::u16string_view devicePath) {
  std::u16string name(devicePath);
  for (char16_t& c : name)
    if (c == u'\\') c = u'#';
  return name;
}

}  // namespace

std::u16string ClassText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return FromUtf8(text);
}

std::u16string InterfaceKey(std::u16string_view devicePath) {
  // The class in braces closes the path: "...#{28d78fad-...}".
  const size_t hash = devicePath.rfind(u'#');
  if (hash == std::u16string_view::npos || devicePath.size() - hash != 1 + 38 || devicePath[hash + 1] != u'{' ||
      devicePath.back() != u'}')
    return {};
  return regkey::Join(regkey::Join(kDeviceClassesKey, std::u16string(devicePath.substr(hash + 1))),
                      InterfaceKeyName(devicePath));
}

std::u16string InterfaceKey(const GUID& interfaceClass, std::u16string_view devicePath) {
  return regkey::Join(regkey::Join(kDeviceClassesKey, ClassText(interfaceClass)), InterfaceKeyName(devicePath));
}

std::u16string DeviceKey(std::u16string_view instanceId) {
  return regkey::Join(kEnumKey, std::u16string(instanceId));
}

bool DevicePresent(std::u16string_view instanceId) {
  if (instanceId.empty()) return false;
  regkey::Key node = regkey::Key::Open(HKEY_LOCAL_MACHINE, DeviceKey(instanceId));
  if (!node) return false;
  // A function node is there while the device it belongs to is.
  const std::u16string parent = node.StringOr(kParentValue);
  return parent.empty() || (parent != instanceId && DevicePresent(parent));
}

}  // namespace qvplat::devreg
