// SetupAPI's device nodes and the configuration manager's calls on them
// (win/setupapi.h, win/cfgmgr32.h): the nodes are the keys three levels
// below the machine's Enum key (enumerator, device, instance), each with its
// "ClassGUID", "Class" and "DeviceDesc".
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/device_sets.h"
#include "kernel/device_registry.h"
#include "qvplat/accounts.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvplat/recorded_calls.h"
#include "qvplat/text.h"
#include "registry/regkey.h"
#include "win/cfgmgr32.h"
#include "win/sync.h"

namespace qvplat {
namespace {

using regkey::Join;
using regkey::Key;

BOOL NodeFail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::mutex g_nodesLock;
std::vector<std::u16string> g_devInsts;  // DEVINST n is entry n - 1

// The instance ids below `key`, `depth` levels further down.
void CollectNodes(const Key& key, const std::u16string& prefix, int depth, std::vector<std::u16string>* out) {
  for (const std::u16string& name : key.SubkeyNames()) {
    const std::u16string id = prefix.empty() ? name : prefix + u"\\" + name;
    if (depth == 1) {
      out->push_back(id);
    } else {
      Key child = Key::Open(key.get(), name);
      if (child) CollectNodes(child, id, depth - 1, out);
    }
  }
}

devsets::Member* MemberOf(HDEVINFO set, PSP_DEVINFO_DATA data, devsets::DeviceSet** owner = nullptr) {
  devsets::DeviceSet* s = devsets::Live(set);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->Reserved == 0 || data->Reserved > s->members.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (owner) *owner = s;
  return &s->members[data->Reserved - 1];
}

}  // namespace

namespace devsets {

DWORD DevInstOf(const std::u16string& instance) {
  std::lock_guard guard(g_nodesLock);
  for (size_t i = 0; i < g_devInsts.size(); ++i)
    if (EqualNoCase(g_devInsts[i], instance)) return static_cast<DWORD>(i + 1);
  g_devInsts.push_back(instance);
  return static_cast<DWORD>(g_devInsts.size());
}

std::u16string InstanceOf(DWORD devInst) {
  std::lock_guard guard(g_nodesLock);
  return devInst >= 1 && devInst <= g_devInsts.size() ? g_devInsts[devInst - 1] : std::u16string();
}

HDEVINFO MakeNodeSet(const GUID* classGuid, DWORD flags) {
  if (!(flags & DIGCF_ALLCLASSES) && !classGuid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto set = std::make_unique<DeviceSet>();
  set->nodes = true;
  Key root = Key::Open(HKEY_LOCAL_MACHINE, devreg::kEnumKey);
  std::vector<std::u16string> ids;
  if (root) CollectNodes(root, {}, 3, &ids);
  const std::u16string wanted = classGuid ? devreg::ClassText(*classGuid) : std::u16string();
  for (const std::u16string& id : ids) {
    if ((flags & DIGCF_PRESENT) && !devreg::DevicePresent(id)) continue;
    if (!(flags & DIGCF_ALLCLASSES)) {
      Key node = Key::Open(HKEY_LOCAL_MACHINE, devreg::DeviceKey(id));
      if (!EqualNoCase(node.StringOr(u"ClassGUID"), wanted)) continue;
    }
    set->members.push_back({{}, id});
  }
  SetLastError(ERROR_SUCCESS);
  return Register(set.release());
}

}  // namespace devsets

bool AddDeviceNode(const DeviceNode& node) {
  LONG rc = ERROR_SUCCESS;
  Key device = Key::Create(HKEY_LOCAL_MACHINE, devreg::DeviceKey(node.instanceId), nullptr, &rc);
  if (device && !node.className.empty()) {
    rc = device.SetString(u"ClassGUID", devreg::ClassText(node.classGuid));
    if (rc == ERROR_SUCCESS) rc = device.SetString(u"Class", node.className);
  }
  if (device && rc == ERROR_SUCCESS && !node.description.empty()) rc = device.SetString(u"DeviceDesc", node.description);
  if (!device || rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return false;
  }
  return true;
}

}  // namespace qvplat

extern "C" {

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
  qvplat::devsets::DeviceSet* set = qvplat::devsets::Live(DeviceInfoSet);
  if (!set) return qvplat::NodeFail(ERROR_INVALID_HANDLE);
  if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
    return qvplat::NodeFail(ERROR_INVALID_USER_BUFFER);
  if (MemberIndex >= set->members.size()) return qvplat::NodeFail(ERROR_NO_MORE_ITEMS);
  const std::u16string& id = set->members[MemberIndex].instance;
  DeviceInfoData->ClassGuid = GUID{};
  qvplat::regkey::Key node = qvplat::regkey::Key::Open(HKEY_LOCAL_MACHINE, qvplat::devreg::DeviceKey(id));
  const std::string text = qvplat::ToUtf8(node.StringOr(u"ClassGUID"));
  unsigned a = 0, b = 0, c = 0, d[8] = {};
  if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                  &d[4], &d[5], &d[6], &d[7]) == 11) {
    DeviceInfoData->ClassGuid.Data1 = a;
    DeviceInfoData->ClassGuid.Data2 = static_cast<WORD>(b);
    DeviceInfoData->ClassGuid.Data3 = static_cast<WORD>(c);
    for (int i = 0; i < 8; ++i) DeviceInfoData->ClassGuid.Data4[i] = static_cast<BYTE>(d[i]);
  }
  DeviceInfoData->DevInst = qvplat::devsets::DevInstOf(id);
  DeviceInfoData->Reserved = MemberIndex + 1;
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize) {
  qvplat::devsets::Member* m = qvplat::MemberOf(DeviceInfoSet, DeviceInfoData);
  if (!m) return FALSE;
  const DWORD needed = static_cast<DWORD>(m->instance.size() + 1);
  if (RequiredSize) *RequiredSize = needed;
  if (!DeviceInstanceId || DeviceInstanceIdSize < needed) return qvplat::NodeFail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(DeviceInstanceId, m->instance.c_str(), needed * sizeof(WCHAR));
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        LPSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize) {
  qvplat::devsets::Member* m = qvplat::MemberOf(DeviceInfoSet, DeviceInfoData);
  if (!m) return FALSE;
  const std::string text = qvplat::ToAnsi(m->instance);
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (RequiredSize) *RequiredSize = needed;
  if (!DeviceInstanceId || DeviceInstanceIdSize < needed) return qvplat::NodeFail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(DeviceInstanceId, text.c_str(), needed);
  return TRUE;
}

BOOL WINAPI SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
  qvplat::devsets::Member* m = qvplat::MemberOf(DeviceInfoSet, DeviceInfoData);
  if (!m) return FALSE;
  if (!qvplat::IsAdministrator(qvplat::CurrentAccount())) return qvplat::NodeFail(ERROR_ACCESS_DENIED);
  return qvplat::RemoveDevice(m->instance) ? TRUE : FALSE;
}

CONFIGRET WINAPI CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags) {
  if (!pulStatus || !pulProblemNumber) return CR_INVALID_POINTER;
  if (ulFlags != 0) return CR_INVALID_FLAG;
  const std::u16string id = qvplat::devsets::InstanceOf(dnDevInst);
  if (id.empty()) return CR_INVALID_DEVNODE;
  if (!qvplat::devreg::DevicePresent(id)) return CR_NO_SUCH_DEVNODE;
  *pulStatus = DN_DRIVER_LOADED | DN_STARTED | DN_NT_ENUMERATOR | DN_NT_DRIVER;
  *pulProblemNumber = 0;
  return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags) {
  if (ulFlags & ~CM_REENUMERATE_BITS) return CR_INVALID_FLAG;
  const std::u16string id = qvplat::devsets::InstanceOf(dnDevInst);
  if (id.empty()) return CR_INVALID_DEVNODE;
  qvplat::RecordCall("CM_Reenumerate_DevNode", qvplat::ToUtf8(id) + " " + std::to_string(ulFlags));
  qvplat::devsets::EnumerateDevice(id);
  return CR_SUCCESS;
}

DWORD WINAPI CMP_WaitNoPendingInstallEvents(DWORD) {
  return qvplat::MachineSetting("pnp_install_pending", "0") == "1" ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

}  // extern "C"
