// The registry's and the service manager's calls on another computer, as
// Windows makes them: the remote registry (winreg) and the service control
// manager (svcctl) over the computer's named pipes (net/rpc_client.h).
#include "net/remote_calls.h"

#include <cstring>
#include <memory>

#include "internal/kobject.h"
#include "net/ndr.h"
#include "net/remote.h"
#include "net/rpc_client.h"
#include "qvplat/text.h"

namespace qvplat::net {
namespace {

constexpr DWORD kBadStub = 1783;  // RPC_X_BAD_STUB_DATA: an answer that does not read

// A key, manager or service of another computer: the binding it was opened
// through and the context handle that computer gave it.
class RemoteObject : public KernelObject {
 public:
  // The kind picks the close call and keeps a service handle from being taken for a key or a
  // manager.
  enum class Kind { Key, Manager, Service };
  RemoteObject(Kind kind, std::shared_ptr<rpc::Binding> binding, const ndr::Handle& handle)
      : kind(kind), binding(std::move(binding)), handle(handle) {}
  // Gives the context handle back when the last reference goes, which may be that of a call still
  // running on another thread after the handle was closed here. Operation 5 closes a winreg key,
  // operation 0 a svcctl handle. The result is dropped, since a destructor has nobody to report it
  // to.
  ~RemoteObject() override {
    if (binding->Broken()) return;  // gone with its connection
    ndr::Writer w;
    w.Context(handle);
    std::vector<uint8_t> answer;
    binding->Call(kind == Kind::Key ? 5 : 0, w.Data(), &answer);
  }
  const Kind kind;
  // Shared by everything opened through it: a context handle means something only on the
  // connection that issued it, so a key keeps that connection alive even after its parent is
  // closed.
  const std::shared_ptr<rpc::Binding> binding;
  const ndr::Handle handle;
};

// Gives null for a handle of another type or kind. The last error is put back, so that a mere
// question such as IsRemoteKey leaves the caller's value alone. The returned pointer keeps the
// object alive for the length of the call.
std::shared_ptr<RemoteObject> Find(void* handle, RemoteObject::Kind kind) {
  const DWORD kept = GetLastError();
  auto object = std::dynamic_pointer_cast<RemoteObject>(ResolveHandle(static_cast<HANDLE>(handle)));
  SetLastError(kept);
  return object && object->kind == kind ? object : nullptr;
}

// From here the handle table holds the object, and the context handle is closed with it. Call this
// only once the answer's status is known to be 0, or a handle that was not granted would be
// registered.
void* NewObject(RemoteObject::Kind kind, std::shared_ptr<rpc::Binding> binding, const ndr::Handle& handle) {
  return RegisterHandle(std::make_shared<RemoteObject>(kind, std::move(binding), handle));
}

// A call on an object: the call's error, or 0 with the answer's reader.
DWORD CallOn(const RemoteObject& object, uint16_t opnum, const ndr::Writer& in, ndr::Reader* answer) {
  std::vector<uint8_t> bytes;
  // This is a failure of the exchange itself. The remote function's own status is still inside the
  // answer, and Ending takes it from there.
  if (DWORD e = object.binding->Call(opnum, in.Data(), &bytes)) return e;
  *answer = ndr::Reader(std::move(bytes));
  return ERROR_SUCCESS;
}

// The status that ends an answer, or kBadStub when the answer did not read.
DWORD Ending(ndr::Reader& r) {
  // Call this after every earlier field has been read: bytes left over count as a bad stub just as
  // missing ones do, even when the status reads 0.
  const DWORD status = r.U32();
  return r.Ok() && r.Left() == 0 ? status : kBadStub;
}

// The registry's counted buffer a caller offers for a name: no text, its room.
void NameRoom(ndr::Writer& w, uint16_t bytes) { w.U16(0).U16(bytes).Pointer(true).U32(bytes / 2u).U32(0).U32(0); }

// Copies all or nothing. With 10 bytes of data and a buffer of 4, the buffer stays as it was,
// *size becomes 10 and the result is ERROR_MORE_DATA; with no buffer only the size is stored.
LONG Deliver(const std::vector<uint8_t>& data, LPBYTE out, LPDWORD size) {
  if (!size) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const DWORD need = static_cast<DWORD>(data.size());
  if (out && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  // An empty vector may have a null data(), which memcpy must not be given.
  if (out && need) std::memcpy(out, data.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

// The data parameters of QueryValue and EnumValue: the type, the data's
// buffer of the caller's room (none when only its size is asked), its room
// and its length.
void AskData(ndr::Writer& w, LPBYTE data, LPDWORD size) {
  // Without a buffer the room sent is 0, whatever *size holds, so the caller's number is not taken
  // for space that does not exist.
  const DWORD room = data && size ? *size : 0;
  w.Pointer(true).U32(0);
  w.Pointer(data != nullptr);
  if (data) w.VaryingBytes(nullptr, 0, room);
  w.Pointer(true).U32(room);
  w.Pointer(true).U32(0);
}

// Reads the four optional fields in the order AskData wrote them. A field whose pointer is null
// keeps its zero or empty value.
struct DataAnswer {
  DWORD type = 0, size = 0;
  std::vector<uint8_t> bytes;
  void Read(ndr::Reader& r) {
    if (r.Pointer()) type = r.U32();
    if (r.Pointer()) bytes = r.VaryingBytes();
    if (r.Pointer()) size = r.U32();
    // The length is not needed, since the byte vector has its own, but it has to be read or Ending
    // would find bytes left over.
    if (r.Pointer()) r.U32();
  }
};

// The value's answer in the caller's buffers, by the size protocol.
LONG GiveData(LONG rc, const DataAnswer& a, LPDWORD type, LPBYTE data, LPDWORD size) {
  // The other computer found the room too small, so the bytes cannot be used; only the size it
  // needs goes back. *type is left alone.
  if (rc == ERROR_MORE_DATA && data && size) {
    *size = a.size;
    return ERROR_MORE_DATA;
  }
  if (rc) return rc;
  if (type) *type = a.type;
  if (!data) {
    // No bytes came when only the size was asked, so the size is the one the other computer named,
    // not that of the empty vector.
    if (size) *size = a.size;
    return ERROR_SUCCESS;
  }
  // Deliver measures the bytes that really came against *size again, so an answer longer than the
  // room asked for is not copied past the buffer.
  return Deliver(a.bytes, data, size);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Seven 32-bit fields, 28 bytes, in wire order. A short answer leaves zeros here and shows only in
// the reader, so the caller has to check that, as Ending does.
void ReadStatus(ndr::Reader& r, SERVICE_STATUS* s) {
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
  // Only these two roots are served: operation 2 opens the local machine's hive, operation 4 the
  // users'.
  if (hive != HKEY_LOCAL_MACHINE && hive != HKEY_USERS) return ERROR_INVALID_HANDLE;
  ndr::Writer w;
  // The server name is sent as a null pointer; the pipe already leads to the right computer.
  w.Pointer(false).U32(MAXIMUM_ALLOWED);
  std::vector<uint8_t> bytes;
  std::shared_ptr<rpc::Binding> binding;
  // Windows answers the connection at once: an unknown or refusing
  // computer fails here.
  const DWORD e =
      rpc::CallOnce(machine, rpc::Winreg(), false, hive == HKEY_LOCAL_MACHINE ? 2 : 4, w.Data(), &bytes, &binding);
  // Registry callers expect a network path error for a computer that does not answer, so the RPC
  // code is translated; other errors pass as they are.
  if (e) return e == rpc::kServerUnavailable ? ERROR_BAD_NETPATH : static_cast<LONG>(e);
  ndr::Reader r(std::move(bytes));
  const ndr::Handle h = r.Context();
  // Checked before the handle is registered; on failure *result stays untouched.
  if (const DWORD rc = Ending(r)) return static_cast<LONG>(rc);
  *result = static_cast<HKEY>(NewObject(RemoteObject::Kind::Key, binding, h));
  return ERROR_SUCCESS;
}

LONG RemoteOpenKey(HKEY parent, LPCWSTR subKey, REGSAM access, PHKEY result) {
  auto p = Find(parent, RemoteObject::Kind::Key);
  if (!p) return ERROR_INVALID_HANDLE;
  if (!result) return ERROR_INVALID_PARAMETER;
  ndr::Writer w;
  // A null name goes as an empty text, which opens the parent key itself under a new handle.
  w.Context(p->handle).CountedString(subKey ? subKey : u"").U32(0).U32(access);
  ndr::Reader r;
  if (DWORD e = CallOn(*p, 15, w, &r)) return static_cast<LONG>(e);
  const ndr::Handle h = r.Context();
  // The new key uses its parent's binding but its own context handle, so either can be closed
  // first.
  if (const DWORD rc = Ending(r)) return static_cast<LONG>(rc);
  *result = static_cast<HKEY>(NewObject(RemoteObject::Kind::Key, p->binding, h));
  return ERROR_SUCCESS;
}

LONG RemoteCreateKey(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result, LPDWORD disposition) {
  auto p = Find(parent, RemoteObject::Kind::Key);
  if (!p) return ERROR_INVALID_HANDLE;
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  ndr::Writer w;
  // The second string is the key's class, sent as absent.
  w.Context(p->handle).CountedString(subKey).CountedString(nullptr).U32(options).U32(access);
  w.Pointer(false);        // no security attributes: the key takes its parent's
  w.Pointer(true).U32(0);  // the disposition asked for
  ndr::Reader r;
  if (DWORD e = CallOn(*p, 6, w, &r)) return static_cast<LONG>(e);
  const ndr::Handle h = r.Context();
  // The disposition lies between the handle and the status, so it is read here even when the
  // caller does not want it.
  const DWORD made = r.Pointer() ? r.U32() : 0;
  if (const DWORD rc = Ending(r)) return static_cast<LONG>(rc);
  *result = static_cast<HKEY>(NewObject(RemoteObject::Kind::Key, p->binding, h));
  if (disposition) *disposition = made;
  return ERROR_SUCCESS;
}

LONG RemoteCloseKey(HKEY key) {
  if (!Find(key, RemoteObject::Kind::Key)) return ERROR_INVALID_HANDLE;
  // No call is made here: the remote close goes out from the object's destructor once nobody holds
  // it. Success therefore means that the handle is gone on this side, whatever the other computer
  // answers.
  UnregisterHandle(static_cast<HANDLE>(key));
  return ERROR_SUCCESS;
}

LONG RemoteQueryValue(HKEY key, LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD size) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  ndr::Writer w;
  // A null name stands for the key's default value, whose name is empty.
  w.Context(k->handle).CountedString(name ? name : u"");
  AskData(w, data, size);
  ndr::Reader r;
  if (DWORD e = CallOn(*k, 17, w, &r)) return static_cast<LONG>(e);
  DataAnswer a;
  a.Read(r);
  // Read before GiveData even on ERROR_MORE_DATA, since that answer still carries the size needed.
  const DWORD rc = Ending(r);
  return GiveData(static_cast<LONG>(rc), a, type, data, size);
}

LONG RemoteSetValue(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (size && !data) return ERROR_INVALID_PARAMETER;
  ndr::Writer w;
  // The size goes twice, as the array's count and as a parameter of its own. Six bytes of data are
  // sent as 6, the bytes, two bytes of padding from U32's alignment, then 6 again.
  w.Context(k->handle).CountedString(name ? name : u"").U32(type).ConformantBytes(data, size).U32(size);
  ndr::Reader r;
  if (DWORD e = CallOn(*k, 22, w, &r)) return static_cast<LONG>(e);
  return static_cast<LONG>(Ending(r));
}

LONG RemoteEnumKey(HKEY key, DWORD index, LPWSTR name, LPDWORD chars, PFILETIME time) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!name || !chars) return ERROR_INVALID_PARAMETER;
  ndr::Writer w;
  w.Context(k->handle).U32(index);
  // 512 bytes are 256 units: the longest name and its zero. The caller's own room is tested only
  // after the answer.
  NameRoom(w, 512);  // a key's name has at most 255 units
  w.Pointer(true).U16(0).U16(0).Pointer(false);  // no class asked for, in an empty text as Windows sends it
  w.Pointer(true).U32(0).U32(0);
  ndr::Reader r;
  if (DWORD e = CallOn(*k, 9, w, &r)) return static_cast<LONG>(e);
  const std::u16string found = r.CountedString().value_or(u"");
  // The class is skipped, but it has to be read for the time behind it to be found.
  if (r.Pointer()) r.CountedString();
  FILETIME t{};
  if (r.Pointer()) {
    t.dwLowDateTime = r.U32();
    t.dwHighDateTime = r.U32();
  }
  if (const DWORD rc = Ending(r)) return static_cast<LONG>(rc);
  // The zero needs room but is not counted on return: "abc" needs *chars of at least 4 and gives
  // back 3. When it does not fit, *chars keeps the caller's value.
  if (found.size() + 1 > *chars) return ERROR_MORE_DATA;
  std::memcpy(name, found.c_str(), (found.size() + 1) * sizeof(char16_t));
  *chars = static_cast<DWORD>(found.size());
  if (time) *time = t;
  return ERROR_SUCCESS;
}

LONG RemoteEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD chars, LPDWORD type, LPBYTE data, LPDWORD size) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!name || !chars || (data && !size)) return ERROR_INVALID_PARAMETER;
  ndr::Writer w;
  w.Context(k->handle).U32(index);
  // The room is a 16-bit count of bytes, so it is capped before doubling: *chars of 40000 offers
  // 16384 units, 32768 bytes, where 80000 would not fit the field.
  NameRoom(w, static_cast<uint16_t>(std::min<DWORD>(*chars, 16384) * 2));
  AskData(w, data, size);
  ndr::Reader r;
  if (DWORD e = CallOn(*k, 10, w, &r)) return static_cast<LONG>(e);
  const std::u16string found = r.CountedString().value_or(u"");
  DataAnswer a;
  a.Read(r);
  const LONG rc = static_cast<LONG>(Ending(r));
  if (rc && rc != ERROR_MORE_DATA) return rc;
  // One code covers two shortages. With *size 4 and a needed size of 10 the data is the short one,
  // so the name is still handed over and GiveData then reports 10. Otherwise nothing is written.
  if (rc == ERROR_MORE_DATA && !(data && size && a.size > *size)) return ERROR_MORE_DATA;  // the name did not fit
  if (found.size() + 1 > *chars) return ERROR_MORE_DATA;
  std::memcpy(name, found.c_str(), (found.size() + 1) * sizeof(char16_t));
  *chars = static_cast<DWORD>(found.size());
  return GiveData(rc, a, type, data, size);
}

LONG RemoteDeleteValue(HKEY key, LPCWSTR name) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  ndr::Writer w;
  w.Context(k->handle).CountedString(name ? name : u"");
  ndr::Reader r;
  if (DWORD e = CallOn(*k, 8, w, &r)) return static_cast<LONG>(e);
  return static_cast<LONG>(Ending(r));
}

LONG RemoteDeleteKey(HKEY key, LPCWSTR subKey) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  // Unlike a value's name, a null here has no default to stand for and is refused.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  ndr::Writer w;
  w.Context(k->handle).CountedString(subKey);
  ndr::Reader r;
  if (DWORD e = CallOn(*k, 7, w, &r)) return static_cast<LONG>(e);
  return static_cast<LONG>(Ending(r));
}

LONG RemoteQueryInfoKey(HKEY key, LPDWORD subKeys, LPDWORD maxSubKey, LPDWORD values, LPDWORD maxName,
                        LPDWORD maxData) {
  auto k = Find(key, RemoteObject::Kind::Key);
  if (!k) return ERROR_INVALID_HANDLE;
  ndr::Writer w;
  // An absent class offers no room for the class text, which is not passed on anyway.
  w.Context(k->handle).CountedString(nullptr);
  ndr::Reader r;
  if (DWORD e = CallOn(*k, 16, w, &r)) return static_cast<LONG>(e);
  r.CountedString();  // the class
  DWORD n[7];
  // The order is fixed by the interface: n[2], the longest class, and n[6], the security
  // descriptor's size, are read only to keep the place.
  for (DWORD& v : n) v = r.U32();
  // These two halves of the last write time are dropped, but Ending needs them consumed.
  r.U32();
  r.U32();
  if (const DWORD rc = Ending(r)) return static_cast<LONG>(rc);
  if (subKeys) *subKeys = n[0];
  if (maxSubKey) *maxSubKey = n[1];
  if (values) *values = n[3];
  if (maxName) *maxName = n[4];
  if (maxData) *maxData = n[5];
  return ERROR_SUCCESS;
}

bool IsRemoteService(SC_HANDLE handle) {
  // The close function takes both kinds, while the other service calls each insist on one.
  return Find(handle, RemoteObject::Kind::Manager) || Find(handle, RemoteObject::Kind::Service);
}

SC_HANDLE RemoteOpenManager(LPCWSTR machine, LPCWSTR database, DWORD access) {
  ndr::Writer w;
  // ServerKey drops any leading slashes, so "pc" and "\\pc" both become "\\PC".
  const std::u16string name = u"\\\\" + ServerKey(machine);
  w.UniqueString(name.c_str()).UniqueString(database).U32(access);
  std::vector<uint8_t> bytes;
  std::shared_ptr<rpc::Binding> binding;
  if (DWORD e = rpc::CallOnce(machine, rpc::Svcctl(), false, 15, w.Data(), &bytes, &binding)) {
    SetLastError(e);
    return nullptr;
  }
  ndr::Reader r(std::move(bytes));
  const ndr::Handle h = r.Context();
  if (const DWORD rc = Ending(r)) {
    SetLastError(rc);
    return nullptr;
  }
  return static_cast<SC_HANDLE>(NewObject(RemoteObject::Kind::Manager, binding, h));
}

SC_HANDLE RemoteOpenService(SC_HANDLE manager, LPCWSTR name, DWORD access) {
  auto m = Find(manager, RemoteObject::Kind::Manager);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ndr::Writer w;
  // The name is a reference pointer in this call, so its string goes without a referent number;
  // UniqueString would shift everything after it.
  w.Context(m->handle).String(name ? name : u"").U32(access);
  ndr::Reader r;
  DWORD e = CallOn(*m, 16, w, &r);
  // After a failed call the reader is empty. Skipping it keeps the call's own error, which Ending
  // would otherwise replace with kBadStub.
  const ndr::Handle h = e ? ndr::Handle() : r.Context();
  if (!e) e = Ending(r);
  if (e) {
    SetLastError(e);
    return nullptr;
  }
  return static_cast<SC_HANDLE>(NewObject(RemoteObject::Kind::Service, m->binding, h));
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
  ndr::Writer w;
  w.Context(s->handle);
  ndr::Reader r;
  if (DWORD e = CallOn(*s, 6, w, &r)) return Fail(e);
  // Filled aside, so that the caller's record changes only once the whole answer has read well.
  SERVICE_STATUS got{};
  ReadStatus(r, &got);
  if (const DWORD rc = Ending(r)) return Fail(rc);
  *status = got;
  return TRUE;
}

BOOL RemoteControl(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  auto s = Find(service, RemoteObject::Kind::Service);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  ndr::Writer w;
  w.Context(s->handle).U32(control);
  ndr::Reader r;
  if (DWORD e = CallOn(*s, 1, w, &r)) return Fail(e);
  SERVICE_STATUS got{};
  ReadStatus(r, &got);
  const DWORD rc = Ending(r);
  // The status comes with a refused control too.
  if (rc != kBadStub) *status = got;
  return rc ? Fail(rc) : TRUE;
}

BOOL RemoteStart(SC_HANDLE service) {
  auto s = Find(service, RemoteObject::Kind::Service);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  ndr::Writer w;
  // No start arguments: a count of 0 and a null array.
  w.Context(s->handle).U32(0).Pointer(false);
  ndr::Reader r;
  if (DWORD e = CallOn(*s, 19, w, &r)) return Fail(e);
  const DWORD rc = Ending(r);
  return rc ? Fail(rc) : TRUE;
}

BOOL RemoteDependents(SC_HANDLE service, DWORD state, std::vector<RemoteDependent>* out) {
  auto s = Find(service, RemoteObject::Kind::Service);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  // Asked with no room first, then with the room the answer needs.
  uint32_t room = 0;
  // The list may grow between two calls, so the needed room can change; four rounds bound the
  // wait.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ndr::Writer w;
    w.Context(s->handle).U32(state).U32(room);
    ndr::Reader r;
    if (DWORD e = CallOn(*s, 13, w, &r)) return Fail(e);
    const std::vector<uint8_t> flat = r.ConformantBytes();
    const uint32_t needed = r.U32(), count = r.U32();
    const DWORD rc = Ending(r);
    // Another round is made only if the room really grows and stays within 256 KB, so a senseless
    // answer ends as an error instead of a loop or a huge request.
    if (rc == ERROR_MORE_DATA && needed > room && needed <= 256 * 1024) {
      room = needed;
      continue;
    }
    if (rc) return Fail(rc);
    // Keeps every record inside the buffer before word() indexes it without checks: 80 bytes hold
    // at most two records.
    if (count > flat.size() / 36) return Fail(kBadStub);
    // Records of 36 bytes, each name the offset of its text in the buffer.
    auto word = [&flat](size_t at) {
      return static_cast<uint32_t>(flat[at]) | static_cast<uint32_t>(flat[at + 1]) << 8 |
             static_cast<uint32_t>(flat[at + 2]) << 16 | static_cast<uint32_t>(flat[at + 3]) << 24;
    };
    auto text = [&flat](uint32_t at, std::u16string* s) {
      s->clear();
      // An offset at or past the end skips the loop and returns false, as does a text without its
      // closing zero.
      for (size_t i = at; i + 1 < flat.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(flat[i] | flat[i + 1] << 8);
        if (!c) return true;
        *s += c;
      }
      return false;
    };
    // Cleared only now, so earlier failures leave the caller's list alone; a bad record further on
    // leaves the ones before it in place.
    out->clear();
    for (uint32_t i = 0; i < count; ++i) {
      RemoteDependent d;
      // Record 1 starts at 36: its name offset is at 36, its display name offset at 40 and its
      // status at 44 to 71.
      const size_t at = i * 36u;
      if (!text(word(at), &d.name) || !text(word(at + 4), &d.display)) return Fail(kBadStub);
      ndr::Reader status(flat.data() + at + 8, 28);
      ReadStatus(status, &d.status);
      out->push_back(std::move(d));
    }
    return TRUE;
  }
  // Reached when the fourth answer still asked for more room.
  return Fail(ERROR_MORE_DATA);
}

}  // namespace qvplat::net
