// The PC's side of its registry (winreg), service manager (svcctl), server
// (srvsvc) and workstation (wkssvc) interfaces: each operation the PC's own
// Win32 call, run as the caller's account, its handles kept for the
// connection. A null session learns the workstation's data and nothing else.
#include <cstring>

#include "net/agent_pc.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/lmshare.h"
#include "win/registry.h"
#include "win/security.h"
#include "win/sysinfo.h"
#include "win/winsvc.h"

namespace qvplat::net {
namespace {

using rpc::kFaultBadStub;
using rpc::kFaultOperationRange;

// The two predefined hives are kept in the handle table like opened keys, but they were never
// opened and so are not closed.
void CloseKey(uintptr_t v) {
  const HKEY key = reinterpret_cast<HKEY>(v);
  if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) RegCloseKey(key);
}
void CloseService(uintptr_t v) { CloseServiceHandle(reinterpret_cast<SC_HANDLE>(v)); }

// Keeps a missing name apart from an empty one for the Win32 calls that accept null. The pointer
// is valid only as long as the optional it came from.
const char16_t* NameOrNull(const std::optional<std::u16string>& name) { return name ? name->c_str() : nullptr; }

// A name of the registry's answers: its counted form with the closing zero,
// in a buffer of the room the caller offered (in bytes).
void PutName(ndr::Writer& out, const std::u16string& name, uint16_t room) {
  // Sizes are in bytes and count the closing zero, while the array's counts below are in
  // characters. "ab" with a room of 520 gives length 6, maximum 520, then 260 as the array's size,
  // offset 0 and 3 characters sent. A room smaller than the name is raised to the name's size, so
  // the counts stay consistent.
  const uint16_t bytes = static_cast<uint16_t>((name.size() + 1) * 2);
  out.U16(bytes).U16(std::max(room, bytes)).Pointer(true);
  out.U32(std::max(room, bytes) / 2u).U32(0).U32(static_cast<uint32_t>(name.size() + 1));
  for (char16_t c : name) out.U16(c);
  out.U16(0);
}

// An [in, out, unique] DWORD: its pointer and value.
struct OptionalWord {
  // Remembers whether the caller passed the pointer, because the answer must hold a pointer
  // exactly where the request did.
  bool present = false;
  uint32_t value = 0;
  void Read(ndr::Reader& in) {
    present = in.Pointer();
    if (present) value = in.U32();
  }
  void Write(ndr::Writer& out) const {
    out.Pointer(present);
    if (present) out.U32(value);
  }
};

// The data parameters of QueryValue and EnumValue: type, data, its room and length.
struct ValueData {
  OptionalWord type, room, length;
  bool data = false;
  void Read(ndr::Reader& in) {
    // The reading order is the order on the wire and differs from the order of the members.
    type.Read(in);
    data = in.Pointer();
    if (data) in.VaryingBytes();  // nothing is sent in it
    room.Read(in);
    length.Read(in);
  }
  // What the call's value gives: its bytes when they fit the room asked
  // with, else only their size (ERROR_MORE_DATA).
  LONG Answer(ndr::Writer& out, DWORD valueType, const std::vector<uint8_t>& bytes) {
    type.value = valueType;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    LONG rc = ERROR_SUCCESS;
    // Without a data pointer the caller is only asking for the size, which succeeds. With one, a
    // 4-byte value and a room of 4 fit; a room of 2 gives ERROR_MORE_DATA, no bytes, a room
    // answered as 4 and a length of 0.
    const bool fits = data && room.present && size <= room.value;
    if (data && !fits) rc = ERROR_MORE_DATA;
    type.Write(out);
    out.Pointer(data);
    if (data) {
      // The array is declared with the room the caller offered, so room.value must still hold the
      // request's number at this point.
      if (fits) out.VaryingBytes(bytes.data(), size, room.value);
      else out.VaryingBytes(nullptr, 0, 0);
    }
    // Only now does the room become the value's true size, which tells the caller how much to
    // offer next time.
    room.value = size;
    length.value = fits ? size : 0;
    room.Write(out);
    length.Write(out);
    return rc;
  }
};

// False for a handle this connection does not hold; the key is then left as it was.
bool KeyOf(const ndr::Handle& h, rpc::Call& call, HKEY* key) {
  uintptr_t v = 0;
  if (!call.handles.Find(h, &v)) return false;
  *key = reinterpret_cast<HKEY>(v);
  return true;
}

void PutFileTime(ndr::Writer& out, const FILETIME& t) { out.U32(t.dwLowDateTime).U32(t.dwHighDateTime); }

// Seven words, 28 bytes, in the order of SERVICE_STATUS. REnumDependentServicesW counts on this
// size for its records.
void PutStatus(ndr::Writer& out, const SERVICE_STATUS& s) {
  out.U32(s.dwServiceType).U32(s.dwCurrentState).U32(s.dwControlsAccepted).U32(s.dwWin32ExitCode)
      .U32(s.dwServiceSpecificExitCode).U32(s.dwCheckPoint).U32(s.dwWaitHint);
}

}  // namespace

// The return value is the RPC fault: 0 when an answer was written, even one that reports an error,
// since the Win32 result travels as the answer's last word. Each case reads its whole request and
// checks in.Ok() before it acts, so a malformed request changes nothing. The first switch takes
// the calls that need their own reading or none of the key lookup; the second takes those that
// begin with an open key.
uint32_t ServeWinreg(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, rpc::Call& call, PcLife& life) {
  switch (opnum) {
    case 2:    // OpenHKLM
    case 4: {  // OpenHKU
      // The server name and the wanted access are read only to move past them.
      if (in.Pointer()) in.U16();
      in.U32();
      if (!in.Ok()) return kFaultBadStub;
      // The registry is the PC's logged-on callers'.
      if (call.caller.anonymous) {
        out.Context(ndr::Handle()).U32(ERROR_ACCESS_DENIED);
        return 0;
      }
      const HKEY hive = opnum == 2 ? HKEY_LOCAL_MACHINE : HKEY_USERS;
      // The hive goes into the connection's handle table with its closing function, and the caller
      // gets the table's handle, never the HKEY itself.
      out.Context(call.handles.Keep(reinterpret_cast<uintptr_t>(hive), CloseKey)).U32(ERROR_SUCCESS);
      return 0;
    }
    case 5: {  // BaseRegCloseKey
      const ndr::Handle h = in.Context();
      if (!in.Ok()) return kFaultBadStub;
      const bool known = call.handles.Release(h);
      // A closed handle comes back empty, so the caller cannot go on using it; an unknown one
      // comes back unchanged with the error.
      out.Context(known ? ndr::Handle() : h).U32(known ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
      return 0;
    }
    case 26: {  // BaseRegGetVersion
      const ndr::Handle h = in.Context();
      HKEY key = nullptr;
      if (!in.Ok()) return kFaultBadStub;
      const bool known = KeyOf(h, call, &key);
      // The version is the fixed number 5, and it is written even beside an error because the
      // answer's layout does not change.
      out.U32(5).U32(known ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
      return 0;
    }
    case 24:    // BaseInitiateSystemShutdown
    case 30: {  // BaseInitiateSystemShutdownEx
      if (in.Pointer()) in.U16();
      std::optional<std::u16string> message;
      if (in.Pointer()) message = in.CountedString();
      const uint32_t timeout = in.U32();
      const uint8_t force = in.U8(), reboot = in.U8();
      // Only the Ex form carries a reason on the wire; reading one for the older form would run
      // past its request.
      const uint32_t reason = opnum == 30 ? in.U32() : 0;
      if (!in.Ok()) return kFaultBadStub;
      // A null session is refused before the PC's shutdown is called; otherwise that call's result
      // is the answer.
      out.U32(call.caller.anonymous ? ERROR_ACCESS_DENIED
                                    : life.Shutdown(reboot != 0, force != 0, timeout, reason, message.value_or(u"")));
      return 0;
    }
    default: break;
  }
  // The calls on an open key.
  const ndr::Handle h = in.Context();
  HKEY key = nullptr;
  if (!in.Ok()) return kFaultBadStub;
  // An unknown handle is no fault. The case still reads its arguments and answers
  // ERROR_INVALID_HANDLE in its own layout.
  const bool known = KeyOf(h, call, &key);
  switch (opnum) {
    case 6: {  // BaseRegCreateKey
      const auto sub = in.CountedString();
      in.CountedString();  // the class
      const uint32_t options = in.U32(), access = in.U32();
      if (in.Pointer()) {  // security attributes: the key takes its parent's
        // Read in wire order and dropped, since the disposition behind it can be found only by
        // passing over every field.
        in.U32();
        if (in.Pointer()) in.VaryingBytes();
        in.U32();
        in.U32();
        in.U8();
      }
      OptionalWord disposition;
      disposition.Read(in);
      if (!in.Ok()) return kFaultBadStub;
      HKEY made = nullptr;
      DWORD how = 0;
      // A missing subkey name is passed as an empty one, because the call needs a string.
      LONG rc = !known ? ERROR_INVALID_HANDLE
                       : RegCreateKeyExW(key, NameOrNull(sub) ? sub->c_str() : u"", 0, nullptr, options, access,
                                         nullptr, &made, &how);
      // Only a key that was really opened enters the table; a failure answers with an empty
      // handle.
      out.Context(rc ? ndr::Handle() : call.handles.Keep(reinterpret_cast<uintptr_t>(made), CloseKey));
      // On success this tells whether the key was created or already there.
      disposition.value = rc ? 0 : how;
      disposition.Write(out);
      out.U32(static_cast<uint32_t>(rc));
      return 0;
    }
    case 7:    // BaseRegDeleteKey
    case 8: {  // BaseRegDeleteValue
      const auto name = in.CountedString();
      if (!in.Ok()) return kFaultBadStub;
      LONG rc = ERROR_INVALID_HANDLE;
      // A key cannot be deleted without a name, so that is refused here. For a value, null is
      // meaningful: it names the key's default value.
      if (known && opnum == 7) rc = name ? RegDeleteKeyW(key, name->c_str()) : ERROR_INVALID_PARAMETER;
      if (known && opnum == 8) rc = RegDeleteValueW(key, NameOrNull(name));
      out.U32(static_cast<uint32_t>(rc));
      return 0;
    }
    case 9: {  // BaseRegEnumKey
      const uint32_t index = in.U32();
      // Reads the caller's name buffer: its used length, its room in bytes, then the array if
      // there is one. Only the room matters for the answer.
      const uint16_t nameRoom = [&] {
        in.U16();
        const uint16_t room = in.U16();
        if (in.Pointer()) in.VaryingBytes();
        return room;
      }();
      if (in.Pointer()) in.CountedString();  // the class asked for: none is kept
      const bool wantsTime = in.Pointer();
      // The time sent in is ignored; the pointer just tells that the caller wants one back.
      if (wantsTime) {
        in.U32();
        in.U32();
      }
      if (!in.Ok()) return kFaultBadStub;
      // A registry key name has at most 255 characters, so this holds it with its closing zero.
      WCHAR name[256];
      DWORD chars = 256;
      FILETIME time{};
      LONG rc = known ? RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, &time) : ERROR_INVALID_HANDLE;
      // The room is in bytes and must take the closing zero: a 4-character name needs (4 + 1) * 2
      // = 10, so a room of 8 gives ERROR_MORE_DATA and an empty name.
      if (!rc && (chars + 1) * 2 > nameRoom) rc = ERROR_MORE_DATA;
      if (rc) PutName(out, u"", nameRoom);
      else PutName(out, std::u16string(name, chars), nameRoom);
      out.Pointer(false);  // no class
      out.Pointer(wantsTime);
      if (wantsTime) PutFileTime(out, time);
      out.U32(static_cast<uint32_t>(rc));
      return 0;
    }
    case 10: {  // BaseRegEnumValue
      const uint32_t index = in.U32();
      in.U16();
      const uint16_t nameRoom = in.U16();
      if (in.Pointer()) in.VaryingBytes();
      ValueData v;
      v.Read(in);
      if (!in.Ok()) return kFaultBadStub;
      // The key's longest name and data are asked first, so that one enumeration call can fetch
      // either without a retry.
      DWORD values = 0, longestName = 0, longestData = 0;
      LONG rc = known ? RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                         &longestName, &longestData, nullptr, nullptr)
                      : ERROR_INVALID_HANDLE;
      // The name's length is in characters without the closing zero, hence the one more. The extra
      // data byte keeps the buffer from being empty when all values are.
      std::u16string name(longestName + 1, u'\0');
      std::vector<uint8_t> data(longestData + 1);
      DWORD nameSize = longestName + 1, dataSize = longestData + 1, type = 0;
      if (!rc) rc = RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
      if (!rc) {
        // The call reports the true sizes, the name's without its zero; the rest of both buffers
        // is cut off.
        name.resize(nameSize);
        data.resize(dataSize);
        if ((nameSize + 1) * 2 > nameRoom) rc = ERROR_MORE_DATA;
      }
      // A failure keeps the layout: an empty name, the caller's own type, room and length sent
      // back, and an empty array where a data pointer was given.
      if (rc) {
        PutName(out, u"", nameRoom);
        v.type.Write(out);
        out.Pointer(v.data);
        if (v.data) out.VaryingBytes(nullptr, 0, 0);
        v.room.Write(out);
        v.length.Write(out);
      } else {
        // The name comes first on the wire, so it is written before Answer adds the data. Answer
        // may still report ERROR_MORE_DATA, and the name is then given all the same.
        PutName(out, name, nameRoom);
        rc = v.Answer(out, type, data);
      }
      out.U32(static_cast<uint32_t>(rc));
      return 0;
    }
    case 15: {  // BaseRegOpenKey
      const auto sub = in.CountedString();
      // The options are passed over; the key is opened with none.
      in.U32();
      const uint32_t access = in.U32();
      if (!in.Ok()) return kFaultBadStub;
      HKEY opened = nullptr;
      // A missing or empty subkey opens the same key once more, as a handle of its own with the
      // access asked for.
      LONG rc = known ? RegOpenKeyExW(key, sub ? sub->c_str() : u"", 0, access, &opened) : ERROR_INVALID_HANDLE;
      out.Context(rc ? ndr::Handle() : call.handles.Keep(reinterpret_cast<uintptr_t>(opened), CloseKey));
      out.U32(static_cast<uint32_t>(rc));
      return 0;
    }
    case 16: {  // BaseRegQueryInfoKey
      in.CountedString();
      if (!in.Ok()) return kFaultBadStub;
      // These stay 0 when the call fails, and are sent in that case too.
      DWORD subkeys = 0, maxSub = 0, maxClass = 0, values = 0, maxName = 0, maxData = 0, security = 0;
      FILETIME time{};
      LONG rc = known ? RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &maxSub, &maxClass, &values,
                                         &maxName, &maxData, &security, &time)
                      : ERROR_INVALID_HANDLE;
      out.U16(0).U16(0).Pointer(false);  // no class
      out.U32(subkeys).U32(maxSub).U32(maxClass).U32(values).U32(maxName).U32(maxData).U32(security);
      PutFileTime(out, time);
      out.U32(static_cast<uint32_t>(rc));
      return 0;
    }
    case 17: {  // BaseRegQueryValue
      const auto name = in.CountedString();
      ValueData v;
      v.Read(in);
      if (!in.Ok()) return kFaultBadStub;
      DWORD type = 0, size = 0;
      // The first call passes no buffer and learns only the size; the second fetches the bytes. A
      // null name asks for the key's default value.
      LONG rc = known ? RegQueryValueExW(key, NameOrNull(name), nullptr, &type, nullptr, &size) : ERROR_INVALID_HANDLE;
      std::vector<uint8_t> data(size);
      if (!rc) rc = RegQueryValueExW(key, NameOrNull(name), nullptr, &type, data.data(), &size);
      // Covers both calls, including a value that grew between them and no longer fits the buffer.
      if (rc) {
        v.type.Write(out);
        out.Pointer(v.data);
        if (v.data) out.VaryingBytes(nullptr, 0, 0);
        v.room.Write(out);
        v.length.Write(out);
      } else {
        // The value may have become shorter since its size was asked, so the length of the second
        // call counts.
        data.resize(size);
        rc = v.Answer(out, type, data);
      }
      out.U32(static_cast<uint32_t>(rc));
      return 0;
    }
    case 22: {  // BaseRegSetValue
      const auto name = in.CountedString();
      const uint32_t type = in.U32();
      const std::vector<uint8_t> data = in.ConformantBytes();
      const uint32_t size = in.U32();
      // The size is on the wire twice, as the array's count and as a word behind it. A request in
      // which they differ is malformed, and nothing is written to the registry.
      if (!in.Ok() || size != data.size()) return kFaultBadStub;
      LONG rc = known ? RegSetValueExW(key, NameOrNull(name), 0, type, data.data(), size) : ERROR_INVALID_HANDLE;
      out.U32(static_cast<uint32_t>(rc));
      return 0;
    }
    default: return kFaultOperationRange;
  }
}

// Works as ServeWinreg does: faults are returned, Win32 errors are written last in the answer.
// Opening the manager comes first because it is the one call here without a handle; the service
// handles that follow are opened from the manager's.
uint32_t ServeSvcctl(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, rpc::Call& call) {
  if (opnum == 15) {  // ROpenSCManagerW
    in.UniqueString();
    const auto database = in.UniqueString();
    const uint32_t access = in.U32();
    if (!in.Ok()) return kFaultBadStub;
    // The machine name the caller sent is dropped: null opens this PC's own manager.
    SC_HANDLE m = call.caller.anonymous ? nullptr : OpenSCManagerW(nullptr, NameOrNull(database), access);
    // The error is taken before the handle table or the writer is used, as another call could
    // replace the thread's last error.
    const DWORD rc = call.caller.anonymous ? ERROR_ACCESS_DENIED : m ? ERROR_SUCCESS : GetLastError();
    out.Context(m ? call.handles.Keep(reinterpret_cast<uintptr_t>(m), CloseService) : ndr::Handle()).U32(rc);
    return 0;
  }
  const ndr::Handle h = in.Context();
  if (!in.Ok()) return kFaultBadStub;
  uintptr_t v = 0;
  const bool known = call.handles.Find(h, &v);
  // Null for an unknown handle, so each use below tests known first.
  const SC_HANDLE handle = reinterpret_cast<SC_HANDLE>(v);
  // An unknown handle outranks the rest, as no Win32 call was made and the last error would be an
  // old one. Otherwise it must be called right after the Win32 call it judges.
  auto error = [&](BOOL ok) -> uint32_t { return !known ? ERROR_INVALID_HANDLE : ok ? ERROR_SUCCESS : GetLastError(); };
  switch (opnum) {
    case 0: {  // RCloseServiceHandle
      const bool released = call.handles.Release(h);
      out.Context(released ? ndr::Handle() : h).U32(released ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
      return 0;
    }
    case 1:    // RControlService
    case 6: {  // RQueryServiceStatus
      // Only RControlService sends a control word; the status query ends after the handle.
      const uint32_t control = opnum == 1 ? in.U32() : 0;
      if (!in.Ok()) return kFaultBadStub;
      SERVICE_STATUS s{};
      const BOOL ok = known && (opnum == 1 ? ControlService(handle, control, &s) : QueryServiceStatus(handle, &s));
      // Taken before the status is queried again below, which would replace the refusal's error.
      const uint32_t rc = error(ok);
      // A refused control tells the service's status all the same.
      if (!ok && known && opnum == 1) QueryServiceStatus(handle, &s);
      PutStatus(out, s);
      out.U32(rc);
      return 0;
    }
    case 13: {  // REnumDependentServicesW
      const uint32_t state = in.U32(), room = in.U32();
      if (!in.Ok()) return kFaultBadStub;
      DWORD needed = 0, count = 0;
      std::vector<BYTE> buffer;
      uint32_t rc = ERROR_INVALID_HANDLE;
      if (known) {
        // A first call without a buffer: it succeeds if there are no dependents, else it fails
        // with ERROR_MORE_DATA and the size needed.
        BOOL ok = EnumDependentServicesW(handle, state, nullptr, 0, &needed, &count);
        rc = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && rc == ERROR_MORE_DATA) {
          buffer.assign(needed, 0);
          ok = EnumDependentServicesW(handle, state, reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.data()), needed,
                                      &needed, &count);
          // The set of services may have changed between the two calls, so the second result is
          // the one that counts.
          rc = ok ? ERROR_SUCCESS : GetLastError();
        }
      }
      // The answer's buffer: the records of 36 bytes, their names behind
      // them, each pointer the offset of its name in the buffer.
      std::vector<uint8_t> flat;
      if (!rc) {
        std::vector<uint8_t> names;
        const auto* list = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(buffer.data());
        // The names start behind all records, so their offsets depend on the final count. With two
        // records this is 72: a first name "ab" lies at 72 and takes 6 bytes with its zero, so the
        // next text starts at 78.
        const size_t fixed = 36u * count;
        ndr::Writer records;
        // Appends one text with its closing zero, low byte first, and returns its offset in the
        // whole buffer. A null text is stored as an empty one, so each offset leads to a string.
        auto text = [&](const char16_t* s) {
          const uint32_t at = static_cast<uint32_t>(fixed + names.size());
          for (const char16_t* p = s ? s : u""; ; ++p) {
            names.push_back(static_cast<uint8_t>(*p));
            names.push_back(static_cast<uint8_t>(*p >> 8));
            if (!*p) break;
          }
          return at;
        };
        for (DWORD i = 0; i < count; ++i) {
          // Two offsets of 4 bytes and the status of 28 make up the 36 bytes of a record.
          records.U32(text(list[i].lpServiceName)).U32(text(list[i].lpDisplayName));
          PutStatus(records, list[i].ServiceStatus);
        }
        flat = records.Take();
        flat.insert(flat.end(), names.begin(), names.end());
        // Replaces the size from the Win32 call, which counted that call's own structures and not
        // this flat form.
        needed = static_cast<DWORD>(flat.size());
        if (flat.size() > room) rc = ERROR_MORE_DATA;
      }
      const bool sent = !rc;
      std::vector<uint8_t> shown = sent ? flat : std::vector<uint8_t>();
      // The array always has the length the caller asked for, filled with zeros behind the data,
      // or zeros throughout when nothing is sent.
      shown.resize(room, 0);
      out.ConformantBytes(shown.data(), shown.size());
      // The needed size is told on success and when the room was too small, so the caller can ask
      // again. The count is 0 unless the records were sent.
      out.U32(rc == ERROR_MORE_DATA || sent ? needed : 0).U32(sent ? count : 0).U32(rc);
      return 0;
    }
    case 16: {  // ROpenServiceW
      const std::u16string name = in.String();
      const uint32_t access = in.U32();
      if (!in.Ok()) return kFaultBadStub;
      // The name is looked up in the manager the handle stands for; the access asked for is
      // checked by the call itself.
      SC_HANDLE s = known ? OpenServiceW(handle, name.c_str(), access) : nullptr;
      const uint32_t rc = error(s != nullptr);
      out.Context(s ? call.handles.Keep(reinterpret_cast<uintptr_t>(s), CloseService) : ndr::Handle()).U32(rc);
      return 0;
    }
    case 19: {  // RStartServiceW
      const uint32_t argc = in.U32();
      // The array of arguments comes as its count, then all pointers, then all strings. Testing
      // in.Ok() in both loops ends them when the input runs out, however large the count claims to
      // be.
      if (in.Pointer()) {
        const uint32_t n = in.U32();
        for (uint32_t i = 0; i < n && in.Ok(); ++i) in.Pointer();
        for (uint32_t i = 0; i < n && in.Ok(); ++i) in.String();
      }
      if (!in.Ok()) return kFaultBadStub;
      // Start arguments are read but not supported: any count but 0 is refused without starting
      // the service.
      out.U32(argc ? ERROR_INVALID_PARAMETER : error(known && StartServiceW(handle, 0, nullptr)));
      return 0;
    }
    default: return kFaultOperationRange;
  }
}

// Has no test for a null session, unlike the other interfaces here, because this is the data such
// a caller may learn. It keeps no handles and so does not use the call.
uint32_t ServeWkssvc(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, rpc::Call&) {
  if (opnum != 0) return kFaultOperationRange;  // NetrWkstaGetInfo
  in.UniqueString();
  const uint32_t level = in.U32();
  if (!in.Ok()) return kFaultBadStub;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  // Level 100 is the only one answered. Another level, or a failed version query, gets a null
  // pointer in place of the data, with the level echoed.
  if (level != 100 || !GetVersionExW(&v)) {
    out.U32(level).Pointer(false).U32(level != 100 ? ERROR_INVALID_LEVEL : GetLastError());
    return 0;
  }
  WCHAR name[64] = {};
  // Goes in as the buffer's room and comes back as the name's length without its zero, which the
  // string below is built from.
  DWORD size = 64;
  GetComputerNameW(name, &size);
  // NetWkstaGetInfo's platform ids: 500 for the NT family, 400 for the others.
  out.U32(100).Pointer(true);
  // The two pointers stand for the computer's name and the workgroup. Their strings follow after
  // the version numbers, in the same order.
  out.U32(v.dwPlatformId == VER_PLATFORM_WIN32_NT ? 500 : 400).Pointer(true).Pointer(true);
  out.U32(v.dwMajorVersion).U32(v.dwMinorVersion);
  out.String(std::u16string(name, size)).String(u"WORKGROUP");
  out.U32(ERROR_SUCCESS);
  return 0;
}

// The results here are NTSTATUS values and not the Win32 codes of the other interfaces.
uint32_t ServeLsarpc(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, rpc::Call& call) {
  // The policy handle SMB clients open before they read or set a file's
  // descriptor by numeric SIDs: it is all this PC's security authority
  // answers.
  constexpr uint32_t kAccessDenied = 0xC0000022;
  if (opnum == 0) {  // LsarClose
    const ndr::Handle h = in.Context();
    if (!in.Ok()) return kFaultBadStub;
    const bool released = call.handles.Release(h);
    out.Context(released ? ndr::Handle() : h).U32(released ? 0 : 0xC0000008 /* STATUS_INVALID_HANDLE */);
    return 0;
  }
  if (opnum != 6 && opnum != 44) return kFaultOperationRange;  // LsarOpenPolicy, LsarOpenPolicy2
  // No object stands behind a policy handle. It is kept with a value of 0 and a closing function
  // that does nothing, just so that LsarClose can find and release it.
  out.Context(call.caller.anonymous ? ndr::Handle() : call.handles.Keep(0, [](uintptr_t) {}));
  out.U32(call.caller.anonymous ? kAccessDenied : 0);
  return 0;
}

namespace {

// SHARE_INFO_1 or _2 of one share: its fixed part, then (as the caller
// writes them after every fixed part) its texts.
void PutShareFixed(ndr::Writer& out, const RemoteShareInfo& s, uint32_t level, bool administrator) {
  // The pointers announce the name and the remark, which PutShareTexts writes later in this order.
  out.Pointer(true).U32(s.type).Pointer(true);
  // Level 2 adds the permissions, the limit of users (all bits set means none), the current users,
  // and the pointers to the path and the password. The path pointer is null for callers who are
  // not administrators, and the password pointer always is.
  if (level == 2) out.U32(0).U32(0xFFFFFFFF).U32(0).Pointer(administrator).Pointer(false);
}
void PutShareTexts(ndr::Writer& out, const RemoteShareInfo& s, uint32_t level, bool administrator) {
  out.String(s.name).String(s.remark);
  // The path may follow only where PutShareFixed announced it, so both functions must get the same
  // level and administrator.
  if (level == 2 && administrator) out.String(s.path);
}

}  // namespace

uint32_t ServeSrvsvc(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, rpc::Call& call, PcLife& life) {
  // A share's folder is told to the PC's administrators only.
  const bool administrator = !call.caller.anonymous && IsAdministrator(call.caller.account);
  if (opnum == 15) {  // NetrShareEnum
    in.UniqueString();
    const uint32_t level = in.U32();
    in.U32();
    if (in.Pointer()) {
      in.U32();
      // Marks the input as bad, so that the check below returns the fault.
      if (in.Pointer()) in.Fail();  // a caller hands no shares in
    }
    in.U32();
    const bool resume = in.Pointer();
    uint32_t resumeAt = resume ? in.U32() : 0;
    if (!in.Ok()) return kFaultBadStub;
    uint32_t rc = ERROR_SUCCESS;
    // The null session is tested first, so it learns nothing about which levels exist.
    if (call.caller.anonymous) rc = ERROR_ACCESS_DENIED;
    else if (level != 1 && level != 2) rc = ERROR_INVALID_LEVEL;
    std::vector<RemoteShareInfo> shares;
    if (!rc) shares = life.Shares();
    const uint32_t total = static_cast<uint32_t>(shares.size());
    // The level stands twice, once as the parameter and once as the selector of the union that
    // follows.
    out.U32(level).U32(level).Pointer(!rc);
    if (!rc) {
      out.U32(total).Pointer(true).U32(total);
      // The fixed parts of all shares come before the first text, since the strings behind an
      // array's pointers follow the whole array.
      for (const auto& s : shares) PutShareFixed(out, s, level, administrator);
      for (const auto& s : shares) PutShareTexts(out, s, level, administrator);
    }
    out.U32(rc ? 0 : total);
    out.Pointer(resume);
    // The whole list goes out in one answer whatever length the caller preferred, so there is
    // never a place to resume from.
    if (resume) out.U32(resumeAt = 0);
    out.U32(rc);
    return 0;
  }
  if (opnum == 16) {  // NetrShareGetInfo
    in.UniqueString();
    const std::u16string name = in.String();
    const uint32_t level = in.U32();
    if (!in.Ok()) return kFaultBadStub;
    // "Not found" is also the sign to search: it stays only if the caller and the level are
    // accepted, and a match turns it into success.
    uint32_t rc = call.caller.anonymous ? ERROR_ACCESS_DENIED
                  : level != 1 && level != 2 ? ERROR_INVALID_LEVEL
                                             : NERR_NetNameNotFound;
    RemoteShareInfo found;
    if (rc == NERR_NetNameNotFound)
      for (const auto& s : life.Shares())
        if (EqualNoCase(s.name, name)) {
          found = s;
          rc = ERROR_SUCCESS;
        }
    // On an error the data pointer is null and only the result follows it.
    out.U32(level).Pointer(!rc);
    if (!rc) {
      PutShareFixed(out, found, level, administrator);
      PutShareTexts(out, found, level, administrator);
    }
    out.U32(rc);
    return 0;
  }
  return kFaultOperationRange;
}

}  // namespace qvplat::net
