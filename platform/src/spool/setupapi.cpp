// SetupAPI's device interfaces over the machine's registry (win/setupapi.h):
// a device information set is a snapshot of one class's interfaces, read
// when the set is made.
#include "win/setupapi.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/device_sets.h"
#include "kernel/device_registry.h"
#include "registry/regkey.h"
#include "qvplat/devices.h"
#include "win/devio.h"
#include "qvplat/machine.h"

namespace qvplat {

namespace {

using regkey::Join;
using regkey::Key;

using devreg::ClassText;
using devreg::kDeviceClassesKey;
using devreg::kEnumKey;

using devsets::DeviceSet;
using Interface = devsets::Member;

// Lets the exported calls at the end of the file reach the handle lookup as qvplat::Live.
DeviceSet* Live(HDEVINFO h) { return devsets::Live(h); }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool DevicePresent(const std::u16string& instance) { return devreg::DevicePresent(instance); }

}  // namespace

// Builds the path that names an interface. An instance `USB\A\5` becomes `\\?\USB#A#5#` followed
// by the class text. Callers rebuild the path from class and instance when they need it again, so
// the result must depend on nothing else.
std::u16string DeviceInterfacePath(const GUID& interfaceClass, const std::u16string& instanceId) {
  std::u16string path = u"\\\\?\\";
  // A backslash separates path parts, so the instance's own backslashes are replaced to keep it a
  // single part.
  for (char16_t c : instanceId) path += c == u'\\' ? u'#' : c;
  return path + u"#" + ClassText(interfaceClass);
}

// Writes the device key first, then the interface entry that refers to it, then the entry's "#"
// subkey. A failure leaves the earlier keys behind, with the registry's error as the last error.
bool AddDeviceInterface(const GUID& interfaceClass, const std::u16string& instanceId,
                        const std::u16string& location) {
  LONG rc = ERROR_SUCCESS;
  Key device = Key::Create(HKEY_LOCAL_MACHINE, Join(kEnumKey, instanceId), nullptr, &rc);
  // The condition leaves the failing step's code in rc, whether it was the key's creation or the
  // value's write.
  if (!device || (rc = device.SetString(u"LocationInformation", location)) != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return false;
  }
  const std::u16string path = DeviceInterfacePath(interfaceClass, instanceId);
  Key entry = Key::Create(HKEY_LOCAL_MACHINE, devreg::InterfaceKey(interfaceClass, path), nullptr, &rc);
  // This value leads from an interface back to its device key; SetupDiGetClassDevsW skips an entry
  // without it.
  if (!entry || (rc = entry.SetString(u"DeviceInstance", instanceId)) != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return false;
  }
  // The path is written last, and a set leaves out an entry that has no SymbolicLink, so a
  // half-written interface is not listed.
  Key link = Key::Create(entry.get(), u"#", nullptr, &rc);
  if (!link || (rc = link.SetString(u"SymbolicLink", path)) != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return false;
  }
  return true;
}

// Registers the interface, then adds the printer's values to the device key and the port number to
// the interface's own parameters. devicePath may be null and is written only when every step has
// succeeded.
bool AddUsbPrinter(const UsbPrinterDevice& printer, std::u16string* devicePath) {
  if (!AddDeviceInterface(GUID_DEVINTERFACE_USBPRINT, printer.instanceId, printer.location)) return false;
  LONG rc = ERROR_SUCCESS;
  auto fail = [&rc] {
    SetLastError(static_cast<DWORD>(rc));
    return false;
  };
  Key device = Key::Open(HKEY_LOCAL_MACHINE, devreg::DeviceKey(printer.instanceId), KEY_ALL_ACCESS, &rc);
  // An empty description writes no value at all, so that a query for it fails for want of a value
  // instead of returning an empty text.
  if (!device || (rc = device.SetString(u"Service", printer.service)) != ERROR_SUCCESS ||
      (!printer.description.empty() && (rc = device.SetString(u"DeviceDesc", printer.description)) != ERROR_SUCCESS))
    return fail();
  Key parameters = Key::Create(device.get(), devreg::kParametersKey, nullptr, &rc);
  if (!parameters || (rc = parameters.SetString(u"Device", printer.device)) != ERROR_SUCCESS) return fail();
  if (!printer.printerId.empty() && (rc = parameters.SetString(devreg::kPrinterIdValue, printer.printerId)) != ERROR_SUCCESS)
    return fail();
  const std::u16string path = DeviceInterfacePath(GUID_DEVINTERFACE_USBPRINT, printer.instanceId);
  // SetupDiOpenDeviceInterfaceRegKey builds this same key path, so a change here has to be made
  // there too.
  Key own = Key::Create(HKEY_LOCAL_MACHINE,
                        Join(Join(devreg::InterfaceKey(GUID_DEVINTERFACE_USBPRINT, path), u"#"), devreg::kParametersKey),
                        nullptr, &rc);
  if (!own || (rc = own.SetDword(u"Port Number", printer.portNumber)) != ERROR_SUCCESS) return fail();
  if (devicePath) *devicePath = path;
  return true;
}

// Deletes the device key with everything below it. A key that is already gone counts as success,
// so the call can be repeated. The interface entry under the class key is not touched.
bool RemoveDevice(const std::u16string& instanceId) {
  LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, Join(kEnumKey, instanceId).c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    SetLastError(static_cast<DWORD>(rc));
    return false;
  }
  return true;
}

namespace devsets {
namespace {
// Guards the table of handles, not the contents of the sets. A pointer taken from Live lasts only
// until the set is destroyed.
std::mutex g_setsLock;
// A handle is the address of its set. Looking the address up here tells a live handle from any
// other value without reading through it.
std::set<DeviceSet*> g_sets;
}  // namespace

// The caller gives up its pointer with this call; SetupDiDestroyDeviceInfoList later frees the
// set.
HDEVINFO Register(DeviceSet* set) {
  std::lock_guard guard(g_setsLock);
  g_sets.insert(set);
  return set;
}

DeviceSet* Live(HDEVINFO h) {
  std::lock_guard guard(g_setsLock);
  auto* set = static_cast<DeviceSet*>(h);
  return g_sets.count(set) ? set : nullptr;
}

// Finding and erasing happen under one lock, so when two callers close the same handle only one
// gets the pointer to delete.
DeviceSet* Unregister(HDEVINFO h) {
  std::lock_guard guard(g_setsLock);
  auto* set = static_cast<DeviceSet*>(h);
  return g_sets.erase(set) ? set : nullptr;
}
}  // namespace devsets

}  // namespace qvplat

using qvplat::DeviceSet;

extern "C" {

// Without DIGCF_DEVICEINTERFACE the request is for device nodes and goes to MakeNodeSet. Otherwise
// the interfaces of one class are copied from the registry, so later registry changes do not alter
// the set's list. Failure is INVALID_HANDLE_VALUE, not null.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR, HWND, DWORD Flags) {
  if (!(Flags & DIGCF_DEVICEINTERFACE)) return qvplat::devsets::MakeNodeSet(ClassGuid, Flags);
  if (Flags & DIGCF_ALLCLASSES) {
    SetLastError(ERROR_INVALID_FLAGS);
    return INVALID_HANDLE_VALUE;
  }
  if (!ClassGuid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto set = std::make_unique<DeviceSet>();
  set->interfaceClass = *ClassGuid;
  qvplat::regkey::Key classKey = qvplat::regkey::Key::Open(
      HKEY_LOCAL_MACHINE, qvplat::regkey::Join(qvplat::kDeviceClassesKey, qvplat::ClassText(*ClassGuid)));
  for (const std::u16string& name : classKey.SubkeyNames()) {
    qvplat::regkey::Key entry = qvplat::regkey::Key::Open(classKey.get(), name);
    qvplat::regkey::Key link = qvplat::regkey::Key::Open(entry.get(), u"#");
    qvplat::Interface item{link.StringOr(u"SymbolicLink"), entry.StringOr(u"DeviceInstance")};
    // The path identifies the interface and the instance leads to its device key; a member lacking
    // either could not serve the later calls.
    if (item.path.empty() || item.instance.empty()) continue;
    if ((Flags & DIGCF_PRESENT) && !qvplat::DevicePresent(item.instance)) continue;
    set->members.push_back(std::move(item));
  }
  // A class without interfaces still succeeds: the caller gets a valid handle, and enumeration at
  // index 0 ends with ERROR_NO_MORE_ITEMS.
  SetLastError(ERROR_SUCCESS);
  return qvplat::devsets::Register(set.release());
}

// The unique_ptr frees the set on return. A second call with the same handle finds nothing in the
// table and fails.
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  std::unique_ptr<DeviceSet> set(qvplat::devsets::Unregister(DeviceInfoSet));
  return set ? TRUE : qvplat::Fail(ERROR_INVALID_HANDLE);
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA, const GUID* InterfaceClassGuid,
                                        DWORD MemberIndex, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  DeviceSet* set = qvplat::Live(DeviceInfoSet);
  if (!set) return qvplat::Fail(ERROR_INVALID_HANDLE);
  if (!DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    return qvplat::Fail(ERROR_INVALID_USER_BUFFER);
  // A node set, another class and an index past the end all look like the end of the list, so a
  // caller's loop simply stops.
  if (set->nodes || !InterfaceClassGuid || std::memcmp(InterfaceClassGuid, &set->interfaceClass, sizeof(GUID)) != 0 ||
      MemberIndex >= set->members.size())
    return qvplat::Fail(ERROR_NO_MORE_ITEMS);
  DeviceInterfaceData->InterfaceClassGuid = set->interfaceClass;
  DeviceInterfaceData->Flags = SPINT_ACTIVE;
  // The number is one-based so that zero can mean a structure that was not filled: index 0 is
  // stored as 1 and later read as members[0].
  DeviceInterfaceData->Reserved = MemberIndex + 1;  // which interface of the set
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA DeviceInfoData) {
  DeviceSet* set = qvplat::Live(DeviceInfoSet);
  if (!set) return qvplat::Fail(ERROR_INVALID_HANDLE);
  if (!DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
      DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > set->members.size())
    return qvplat::Fail(ERROR_INVALID_PARAMETER);
  if (DeviceInfoData && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
    return qvplat::Fail(ERROR_INVALID_USER_BUFFER);
  const qvplat::Interface& item = set->members[DeviceInterfaceData->Reserved - 1];
  // Counted in bytes from the start of the structure, with the terminator. A path of 10 characters
  // needs the offset of DevicePath plus 22.
  const DWORD needed =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (item.path.size() + 1) * 2);
  if (RequiredSize) *RequiredSize = needed;
  if (DeviceInterfaceDetailData) {
    // cbSize must hold the fixed size of the structure; the size of the whole buffer comes in its
    // own parameter.
    if (DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
      return qvplat::Fail(ERROR_INVALID_USER_BUFFER);
    if (DeviceInterfaceDetailDataSize < needed) return qvplat::Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(DeviceInterfaceDetailData->DevicePath, item.path.c_str(), (item.path.size() + 1) * 2);
  } else if (DeviceInterfaceDetailDataSize != 0) {
    return qvplat::Fail(ERROR_INVALID_USER_BUFFER);
  }
  // Filled before the size query's failing return below, so a caller that passes no detail buffer
  // still gets the device data. Reserved carries the member number on to
  // SetupDiGetDeviceRegistryPropertyW.
  if (DeviceInfoData) {
    DeviceInfoData->ClassGuid = GUID{};
    DeviceInfoData->DevInst = static_cast<DWORD>(DeviceInterfaceData->Reserved);
    DeviceInfoData->Reserved = DeviceInterfaceData->Reserved;
  }
  // A pure size query ends here as a failure, although RequiredSize has been set; callers are
  // expected to look for ERROR_INSUFFICIENT_BUFFER.
  if (!DeviceInterfaceDetailData) return qvplat::Fail(ERROR_INSUFFICIENT_BUFFER);
  return TRUE;
}

// Reads the value from the device key at the time of the call. The set supplies only the instance,
// so a value changed since the set was made is seen, and a device removed since then gives
// ERROR_INVALID_DATA.
BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                              DWORD PropertyBufferSize, PDWORD RequiredSize) {
  DeviceSet* set = qvplat::Live(DeviceInfoSet);
  if (!set) return qvplat::Fail(ERROR_INVALID_HANDLE);
  if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA) || DeviceInfoData->Reserved == 0 ||
      DeviceInfoData->Reserved > set->members.size())
    return qvplat::Fail(ERROR_INVALID_PARAMETER);
  // Properties outside this list are refused with ERROR_INVALID_PARAMETER.
  const char16_t* value = Property == SPDRP_LOCATION_INFORMATION ? u"LocationInformation"
                          : Property == SPDRP_CLASS              ? u"Class"
                          : Property == SPDRP_FRIENDLYNAME       ? u"FriendlyName"
                          : Property == SPDRP_DEVICEDESC         ? u"DeviceDesc"
                          : Property == SPDRP_SERVICE            ? u"Service"
                                                                 : nullptr;
  if (!value) return qvplat::Fail(ERROR_INVALID_PARAMETER);
  const qvplat::Interface& item = set->members[DeviceInfoData->Reserved - 1];
  qvplat::regkey::Key device =
      qvplat::regkey::Key::Open(HKEY_LOCAL_MACHINE, qvplat::regkey::Join(qvplat::kEnumKey, item.instance));
  std::optional<std::u16string> text = device ? device.String(value) : std::nullopt;
  if (!text) return qvplat::Fail(ERROR_INVALID_DATA);
  // In bytes with the terminator: "ABC" needs 8. Size and type are handed out before the buffer is
  // checked, so a first call without a buffer learns both.
  const DWORD needed = static_cast<DWORD>((text->size() + 1) * 2);
  if (RequiredSize) *RequiredSize = needed;
  if (PropertyRegDataType) *PropertyRegDataType = REG_SZ;
  if (!PropertyBuffer || PropertyBufferSize < needed) return qvplat::Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(PropertyBuffer, text->c_str(), needed);
  return TRUE;
}

// Opens the interface's parameters key and does not create it; when it is missing the registry's
// error is passed on. Failure is INVALID_HANDLE_VALUE, so a test for null does not detect it. The
// caller closes the key.
HKEY WINAPI SetupDiOpenDeviceInterfaceRegKey(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             DWORD, REGSAM samDesired) {
  const HKEY failed = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  auto fail = [failed](DWORD error) {
    SetLastError(error);
    return failed;
  };
  DeviceSet* set = qvplat::Live(DeviceInfoSet);
  if (!set) return fail(ERROR_INVALID_HANDLE);
  if (!DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
      DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > set->members.size())
    return fail(ERROR_INVALID_PARAMETER);
  const qvplat::Interface& item = set->members[DeviceInterfaceData->Reserved - 1];
  const std::u16string key = qvplat::regkey::Join(
      qvplat::regkey::Join(qvplat::devreg::InterfaceKey(set->interfaceClass, item.path), u"#"),
      qvplat::devreg::kParametersKey);
  HKEY result = nullptr;
  const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, samDesired, &result);
  if (rc != ERROR_SUCCESS) return fail(static_cast<DWORD>(rc));
  return result;
}

}  // extern "C"
