// The agent's operations on its PC's registry, services and workstation
// data: each the PC's own Win32 call, its handles kept in the session.
#include <cstring>

#include "net/agent_pc.h"
#include "qvplat/text.h"
#include "win/registry.h"
#include "win/security.h"
#include "win/sysinfo.h"
#include "win/winsvc.h"

namespace qvplat::net {
namespace {

void CloseKey(uintptr_t v) { RegCloseKey(reinterpret_cast<HKEY>(v)); }
void CloseService(uintptr_t v) { CloseServiceHandle(reinterpret_cast<SC_HANDLE>(v)); }

// A key the request names: a hive of the wire or a key the session opened.
bool KeyOf(uint64_t id, SessionHandles& handles, HKEY* key) {
  if (id == kWireHklm) {
    *key = HKEY_LOCAL_MACHINE;
    return true;
  }
  if (id == kWireHku) {
    *key = HKEY_USERS;
    return true;
  }
  uintptr_t v = 0;
  if (!handles.Find(id, &v)) return false;
  *key = reinterpret_cast<HKEY>(v);
  return true;
}

const char16_t* NameOrNull(const std::optional<std::u16string>& name) { return name ? name->c_str() : nullptr; }

void PutStatus(Writer& out, const SERVICE_STATUS& s) {
  out.U32(s.dwServiceType).U32(s.dwCurrentState).U32(s.dwControlsAccepted).U32(s.dwWin32ExitCode)
      .U32(s.dwServiceSpecificExitCode).U32(s.dwCheckPoint).U32(s.dwWaitHint);
}

}  // namespace

DWORD ServeWorkstationInfo(Writer& out) {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(&v)) return GetLastError();
  WCHAR name[64] = {};
  DWORD size = 64;
  GetComputerNameW(name, &size);
  // NetWkstaGetInfo's platform ids: 500 for the NT family, 400 for the others.
  out.U32(v.dwPlatformId == VER_PLATFORM_WIN32_NT ? 500 : 400).U32(v.dwMajorVersion).U32(v.dwMinorVersion)
      .Text(std::u16string(name, size)).Text(u"WORKGROUP");
  return ERROR_SUCCESS;
}

DWORD ServeRegistry(Op op, Reader& in, Writer& out, SessionHandles& handles) {
  const uint64_t id = in.U64();
  HKEY key = nullptr;
  if (op == Op::kRegClose) return handles.Release(id) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  if (!KeyOf(id, handles, &key)) return ERROR_INVALID_HANDLE;
  switch (op) {
    case Op::kRegOpen: {
      const std::u16string sub = in.Text();
      const uint32_t access = in.U32();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      HKEY opened = nullptr;
      if (LONG rc = RegOpenKeyExW(key, sub.c_str(), 0, access, &opened)) return static_cast<DWORD>(rc);
      out.U64(handles.Keep(reinterpret_cast<uintptr_t>(opened), CloseKey));
      return ERROR_SUCCESS;
    }
    case Op::kRegCreate: {
      const std::u16string sub = in.Text();
      const uint32_t options = in.U32(), access = in.U32();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      HKEY made = nullptr;
      DWORD disposition = 0;
      if (LONG rc = RegCreateKeyExW(key, sub.c_str(), 0, nullptr, options, access, nullptr, &made, &disposition))
        return static_cast<DWORD>(rc);
      out.U64(handles.Keep(reinterpret_cast<uintptr_t>(made), CloseKey)).U32(disposition);
      return ERROR_SUCCESS;
    }
    case Op::kRegQuery: {
      const auto name = in.OptText();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      DWORD type = 0, size = 0;
      if (LONG rc = RegQueryValueExW(key, NameOrNull(name), nullptr, &type, nullptr, &size))
        return static_cast<DWORD>(rc);
      std::vector<uint8_t> data(size);
      if (LONG rc = RegQueryValueExW(key, NameOrNull(name), nullptr, &type, data.data(), &size))
        return static_cast<DWORD>(rc);
      data.resize(size);
      out.U32(type).Bytes(data);
      return ERROR_SUCCESS;
    }
    case Op::kRegSet: {
      const auto name = in.OptText();
      const uint32_t type = in.U32();
      const std::vector<uint8_t> data = in.Bytes();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      return static_cast<DWORD>(
          RegSetValueExW(key, NameOrNull(name), 0, type, data.data(), static_cast<DWORD>(data.size())));
    }
    case Op::kRegEnumKey: {
      const uint32_t index = in.U32();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      WCHAR name[256];
      DWORD size = 256;
      FILETIME time{};
      if (LONG rc = RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, &time))
        return static_cast<DWORD>(rc);
      out.Text(std::u16string(name, size)).U64((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
      return ERROR_SUCCESS;
    }
    case Op::kRegEnumValue: {
      const uint32_t index = in.U32();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      DWORD values = 0, longestName = 0, longestData = 0;
      if (LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &longestName,
                                     &longestData, nullptr, nullptr))
        return static_cast<DWORD>(rc);
      std::u16string name(longestName + 1, u'\0');
      std::vector<uint8_t> data(longestData + 1);
      DWORD nameSize = longestName + 1, dataSize = longestData + 1, type = 0;
      if (LONG rc = RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize))
        return static_cast<DWORD>(rc);
      name.resize(nameSize);
      data.resize(dataSize);
      out.Text(name).U32(type).Bytes(data);
      return ERROR_SUCCESS;
    }
    case Op::kRegDeleteValue: {
      const auto name = in.OptText();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      return static_cast<DWORD>(RegDeleteValueW(key, NameOrNull(name)));
    }
    case Op::kRegDeleteKey: {
      const std::u16string sub = in.Text();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      return static_cast<DWORD>(RegDeleteKeyW(key, sub.c_str()));
    }
    case Op::kRegQueryInfo: {
      DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
      if (LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &values, &maxName,
                                     &maxData, nullptr, nullptr))
        return static_cast<DWORD>(rc);
      out.U32(subkeys).U32(maxSub).U32(values).U32(maxName).U32(maxData);
      return ERROR_SUCCESS;
    }
    default: return ERROR_NOT_SUPPORTED;
  }
}

DWORD ServeServices(Op op, Reader& in, Writer& out, SessionHandles& handles) {
  if (op == Op::kScOpenManager) {
    const auto database = in.OptText();
    const uint32_t access = in.U32();
    if (!in.Ok()) return ERROR_INVALID_PARAMETER;
    SC_HANDLE m = OpenSCManagerW(nullptr, NameOrNull(database), access);
    if (!m) return GetLastError();
    out.U64(handles.Keep(reinterpret_cast<uintptr_t>(m), CloseService));
    return ERROR_SUCCESS;
  }
  const uint64_t id = in.U64();
  if (op == Op::kScClose) return handles.Release(id) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  uintptr_t v = 0;
  if (!handles.Find(id, &v)) return ERROR_INVALID_HANDLE;
  const SC_HANDLE h = reinterpret_cast<SC_HANDLE>(v);
  switch (op) {
    case Op::kScOpenService: {
      const std::u16string name = in.Text();
      const uint32_t access = in.U32();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      SC_HANDLE s = OpenServiceW(h, name.c_str(), access);
      if (!s) return GetLastError();
      out.U64(handles.Keep(reinterpret_cast<uintptr_t>(s), CloseService));
      return ERROR_SUCCESS;
    }
    case Op::kScQuery: {
      SERVICE_STATUS s{};
      if (!QueryServiceStatus(h, &s)) return GetLastError();
      PutStatus(out, s);
      return ERROR_SUCCESS;
    }
    case Op::kScControl: {
      const uint32_t control = in.U32();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      SERVICE_STATUS s{};
      if (!ControlService(h, control, &s)) return GetLastError();
      PutStatus(out, s);
      return ERROR_SUCCESS;
    }
    case Op::kScStart: return StartServiceW(h, 0, nullptr) ? ERROR_SUCCESS : GetLastError();
    case Op::kScDependents: {
      const uint32_t state = in.U32();
      if (!in.Ok()) return ERROR_INVALID_PARAMETER;
      DWORD needed = 0, count = 0;
      if (!EnumDependentServicesW(h, state, nullptr, 0, &needed, &count) && GetLastError() != ERROR_MORE_DATA)
        return GetLastError();
      std::vector<BYTE> buffer(needed ? needed : 1);
      if (needed && !EnumDependentServicesW(h, state, reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.data()), needed,
                                            &needed, &count))
        return GetLastError();
      const auto* list = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(buffer.data());
      out.U32(count);
      for (DWORD i = 0; i < count; ++i) {
        out.Text(list[i].lpServiceName ? list[i].lpServiceName : u"")
            .Text(list[i].lpDisplayName ? list[i].lpDisplayName : u"");
        PutStatus(out, list[i].ServiceStatus);
      }
      return ERROR_SUCCESS;
    }
    default: return ERROR_NOT_SUPPORTED;
  }
}

}  // namespace qvplat::net
