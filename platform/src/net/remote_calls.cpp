#include "net/remote_calls.h"

#include <cstring>
#include <memory>

#include "internal/kobject.h"
#include "net/agent_client.h"
#include "net/remote.h"
#include "qvplat/text.h"
#include "win/winnetwk.h"

namespace qvplat::net {
namespace {

// A key, manager or service of another computer: its server and the number
// its agent's session names it by.
class RemoteObject : public KernelObject {
 public:
  enum class Kind { Key, Manager, Service };
  RemoteObject(Kind kind, std::u16string server, uint64_t id) : kind(kind), server(std::move(server)), id(id) {}
  ~RemoteObject() override {
    // Hives are the wire's own names: nothing to close.
    if (id == kWireHklm || id == kWireHku) return;
    CallAgent(server, kind == Kind::Key ? Op::kRegClose : Op::kScClose, Writer().U64(id));
  }
  const Kind kind;
  const std::u16string server;
  const uint64_t id;
};

std::shared_ptr<RemoteObject> Find(void* handle, RemoteObject::Kind kind) {
  const DWORD kept = GetLastError();
  auto object = std::dynamic_pointer_cast<RemoteObject>(ResolveHandle(static_cast<HANDLE>(handle)));
  SetLastError(kept);
  return object && object->kind == kind ? object : nullptr;
}

// Registry calls answer errors themselves; a failed exchange is the network's.
LONG Status(const AgentAnswer& a) { return static_cast<LONG>(a.status); }

HKEY NewKey(const std::u16string& server, uint64_t id) {
  return static_cast<HKEY>(RegisterHandle(std::make_shared<RemoteObject>(RemoteObject::Kind::Key, server, id)));
}

// The size protocol of the registry's data calls.
LONG Deliver(const std::vector<uint8_t>& data, LPBYTE out, LPDWORD size) {
  if (!size) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const DWORD need = static_cast<DWORD>(data.size());
  if (out && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (out && need) std::memcpy(out, data.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Service calls set the last error: an agent that cannot be reached is
// the server's RPC that is unavailable.
DWORD ServiceError(const AgentAnswer& a) { return a.reached ? a.status : RPC_S_SERVER_UNAVAILABLE; }

void ReadStatus(Reader& r, SERVICE_STATUS* s) {
  s->dwServiceType = r.U32();
  s->dwCurrentState = r.U32();
  s->dwControlsAccepted = r.U32();
  s->dwWin32ExitCode = r.U32();
  s->dwServiceSpecificExitCode = r.U32();
  s->dwCheckPoint = r.U32();
  s->dwWaitHint = r.U32();
}

}  // namespace

bool IsRemoteKey(HKEY key) { return Find(key, RemoteObject::Kind::Key) != nullptr; }

LONG RemoteConnectRegistry(LPCWSTR machine, HKEY hive, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  const uint64_t id = hive == HKEY_LOCAL_MACHINE ? kWireHklm : hive == HKEY_USERS ? kWireHku : 0;
  if (!id) return ERROR_INVALID_HANDLE;
  const std::u16string server = ServerKey(machine);
  // Windows answers the connection at once: an unknown or refusing
  // computer fails here.
  const AgentAnswer a = CallAgent(server, Op::kRegQueryInfo, Writer().U64(id));
  if (a.status) return a.reached ? Status(a) : ERROR_BAD_NETPATH;
  *result = NewKey(server, id);
  return ERROR_SUCCESS;
}

LONG RemoteOpenKey(HKEY parent, LPCWSTR subKey, REGSAM access, PHKEY result) {
  auto p = Find(parent, RemoteObject::Kind::Key);
  if (!p) return ERROR_INVALID_HANDLE;
  if (!result) return ERROR_INVALID_PARAMETER;
  AgentAnswer a = CallAgent(p->server, Op::kRegOpen, Writer().U64(p->id).Text(subKey ? subKey : u"").U32(access));
  if (a.status) return a.reached ? Status(a) : ERROR_BAD_NETPATH;
  const uint64_t id = a.fields.U64();
  *result = NewKey(p->server, id);
  return ERROR_SUCCESS;
}

LONG RemoteCreateKey(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result, LPDWORD disposition) {
  auto p = Find(parent, RemoteObject::Kind::Key);
  if (!p) return ERROR_INVALID_HANDLE;
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  AgentAnswer a =
      CallAgent(p->server, Op::kRegCreate, Writer().U64(p->id).Text(subKey).U32(options).U32(access));
  if (a.status) return a.reached ? Status(a) : ERROR_BAD_NETPATH;
  const uint64_t id = a.fields.U64();
  const DWORD made = a.fields.U32();
  *result = NewKey(p->server, id);
  if (disposition) *disposition = made;
  return ERROR_SUCCESS;
}

LONG RemoteCloseKey(HKEY key) {
  if (!Find(key, RemoteObject::Kind::Key)) return ERROR_INVALID_HANDLE;
  UnregisterHandle(static_cast<HANDLE>(key));
  return ERROR_SUCCESS;
}

LONG RemoteQueryValue(HKEY key, LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD size) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  AgentAnswer a = CallAgent(k->server, Op::kRegQuery, Writer().U64(k->id).OptText(name));
  if (a.status) return a.reached ? Status(a) : ERROR_BAD_NETPATH;
  const DWORD t = a.fields.U32();
  const std::vector<uint8_t> bytes = a.fields.Bytes();
  if (!a.fields.Ok()) return ERROR_UNEXP_NET_ERR;
  if (type) *type = t;
  return Deliver(bytes, data, size);
}

LONG RemoteSetValue(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (size && !data) return ERROR_INVALID_PARAMETER;
  AgentAnswer a = CallAgent(k->server, Op::kRegSet, Writer().U64(k->id).OptText(name).U32(type).Bytes(data, size));
  return a.reached ? Status(a) : ERROR_BAD_NETPATH;
}

LONG RemoteEnumKey(HKEY key, DWORD index, LPWSTR name, LPDWORD chars, PFILETIME time) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!name || !chars) return ERROR_INVALID_PARAMETER;
  AgentAnswer a = CallAgent(k->server, Op::kRegEnumKey, Writer().U64(k->id).U32(index));
  if (a.status) return a.reached ? Status(a) : ERROR_BAD_NETPATH;
  const std::u16string found = a.fields.Text();
  const uint64_t t = a.fields.U64();
  if (found.size() + 1 > *chars) return ERROR_MORE_DATA;
  std::memcpy(name, found.c_str(), (found.size() + 1) * sizeof(char16_t));
  *chars = static_cast<DWORD>(found.size());
  if (time) *time = {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
  return ERROR_SUCCESS;
}

LONG RemoteEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD chars, LPDWORD type, LPBYTE data, LPDWORD size) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!name || !chars || (data && !size)) return ERROR_INVALID_PARAMETER;
  AgentAnswer a = CallAgent(k->server, Op::kRegEnumValue, Writer().U64(k->id).U32(index));
  if (a.status) return a.reached ? Status(a) : ERROR_BAD_NETPATH;
  const std::u16string found = a.fields.Text();
  const DWORD t = a.fields.U32();
  const std::vector<uint8_t> bytes = a.fields.Bytes();
  if (found.size() + 1 > *chars) return ERROR_MORE_DATA;
  std::memcpy(name, found.c_str(), (found.size() + 1) * sizeof(char16_t));
  *chars = static_cast<DWORD>(found.size());
  if (type) *type = t;
  return Deliver(bytes, data, size);
}

LONG RemoteDeleteValue(HKEY key, LPCWSTR name) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  AgentAnswer a = CallAgent(k->server, Op::kRegDeleteValue, Writer().U64(k->id).OptText(name));
  return a.reached ? Status(a) : ERROR_BAD_NETPATH;
}

LONG RemoteDeleteKey(HKEY key, LPCWSTR subKey) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!subKey) return ERROR_INVALID_PARAMETER;
  AgentAnswer a = CallAgent(k->server, Op::kRegDeleteKey, Writer().U64(k->id).Text(subKey));
  return a.reached ? Status(a) : ERROR_BAD_NETPATH;
}

LONG RemoteQueryInfoKey(HKEY key, LPDWORD subKeys, LPDWORD maxSubKey, LPDWORD values, LPDWORD maxName,
                        LPDWORD maxData) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  AgentAnswer a = CallAgent(k->server, Op::kRegQueryInfo, Writer().U64(k->id));
  if (a.status) return a.reached ? Status(a) : ERROR_BAD_NETPATH;
  const DWORD n[5] = {a.fields.U32(), a.fields.U32(), a.fields.U32(), a.fields.U32(), a.fields.U32()};
  if (subKeys) *subKeys = n[0];
  if (maxSubKey) *maxSubKey = n[1];
  if (values) *values = n[2];
  if (maxName) *maxName = n[3];
  if (maxData) *maxData = n[4];
  return ERROR_SUCCESS;
}

bool IsRemoteService(SC_HANDLE handle) {
  return Find(handle, RemoteObject::Kind::Manager) || Find(handle, RemoteObject::Kind::Service);
}

SC_HANDLE RemoteOpenManager(LPCWSTR machine, LPCWSTR database, DWORD access) {
  const std::u16string server = ServerKey(machine);
  AgentAnswer a = CallAgent(server, Op::kScOpenManager, Writer().OptText(database).U32(access));
  if (a.status) {
    SetLastError(ServiceError(a));
    return nullptr;
  }
  const uint64_t id = a.fields.U64();
  return static_cast<SC_HANDLE>(RegisterHandle(std::make_shared<RemoteObject>(RemoteObject::Kind::Manager, server, id)));
}

SC_HANDLE RemoteOpenService(SC_HANDLE manager, LPCWSTR name, DWORD access) {
  auto m = Find(manager, RemoteObject::Kind::Manager);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  AgentAnswer a = CallAgent(m->server, Op::kScOpenService, Writer().U64(m->id).Text(name ? name : u"").U32(access));
  if (a.status) {
    SetLastError(ServiceError(a));
    return nullptr;
  }
  const uint64_t id = a.fields.U64();
  return static_cast<SC_HANDLE>(
      RegisterHandle(std::make_shared<RemoteObject>(RemoteObject::Kind::Service, m->server, id)));
}

BOOL RemoteCloseService(SC_HANDLE handle) {
  if (!IsRemoteService(handle)) return Fail(ERROR_INVALID_HANDLE);
  UnregisterHandle(static_cast<HANDLE>(handle));
  return TRUE;
}

BOOL RemoteQueryStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  auto s = Find(service, RemoteObject::Kind::Service);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  AgentAnswer a = CallAgent(s->server, Op::kScQuery, Writer().U64(s->id));
  if (a.status) return Fail(ServiceError(a));
  ReadStatus(a.fields, status);
  return TRUE;
}

BOOL RemoteControl(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  auto s = Find(service, RemoteObject::Kind::Service);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  AgentAnswer a = CallAgent(s->server, Op::kScControl, Writer().U64(s->id).U32(control));
  if (a.status) {
    const DWORD error = ServiceError(a);
    // The status comes with a refused control too.
    RemoteQueryStatus(service, status);
    return Fail(error);
  }
  ReadStatus(a.fields, status);
  return TRUE;
}

BOOL RemoteStart(SC_HANDLE service) {
  auto s = Find(service, RemoteObject::Kind::Service);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  AgentAnswer a = CallAgent(s->server, Op::kScStart, Writer().U64(s->id));
  return a.status ? Fail(ServiceError(a)) : TRUE;
}

BOOL RemoteDependents(SC_HANDLE service, DWORD state, std::vector<RemoteDependent>* out) {
  auto s = Find(service, RemoteObject::Kind::Service);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  AgentAnswer a = CallAgent(s->server, Op::kScDependents, Writer().U64(s->id).U32(state));
  if (a.status) return Fail(ServiceError(a));
  Reader& r = a.fields;
  const uint32_t n = r.U32();
  if (n > 4096) return Fail(ERROR_UNEXP_NET_ERR);
  out->clear();
  for (uint32_t i = 0; i < n && r.Ok(); ++i) {
    RemoteDependent d;
    d.name = r.Text();
    d.display = r.Text();
    ReadStatus(r, &d.status);
    out->push_back(std::move(d));
  }
  return r.Ok() ? TRUE : Fail(ERROR_UNEXP_NET_ERR);
}

}  // namespace qvplat::net
