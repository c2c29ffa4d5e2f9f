// The registry's and the service manager's calls on another computer, which
// the registry and kernel wings hand here for handles of other computers:
// each is the Win32 call's contract, carried out by the PC's agent.
#pragma once

#include <string>
#include <vector>

#include "win/registry.h"
#include "win/winsvc.h"

namespace qvplat::net {

// ---- Registry ----------------------------------------------------------------------------
// Whether the handle is a key of another computer (the last error is kept).
bool IsRemoteKey(HKEY key);
LONG RemoteConnectRegistry(LPCWSTR machine, HKEY hive, PHKEY result);
LONG RemoteOpenKey(HKEY parent, LPCWSTR subKey, REGSAM access, PHKEY result);
LONG RemoteCreateKey(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result, LPDWORD disposition);
LONG RemoteCloseKey(HKEY key);
LONG RemoteQueryValue(HKEY key, LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RemoteSetValue(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size);
LONG RemoteEnumKey(HKEY key, DWORD index, LPWSTR name, LPDWORD chars, PFILETIME time);
LONG RemoteEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD chars, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RemoteDeleteValue(HKEY key, LPCWSTR name);
LONG RemoteDeleteKey(HKEY key, LPCWSTR subKey);
LONG RemoteQueryInfoKey(HKEY key, LPDWORD subKeys, LPDWORD maxSubKey, LPDWORD values, LPDWORD maxName,
                        LPDWORD maxData);

// ---- Services ----------------------------------------------------------------------------
bool IsRemoteService(SC_HANDLE handle);  // a manager or service handle of another computer
SC_HANDLE RemoteOpenManager(LPCWSTR machine, LPCWSTR database, DWORD access);
SC_HANDLE RemoteOpenService(SC_HANDLE manager, LPCWSTR name, DWORD access);
BOOL RemoteCloseService(SC_HANDLE handle);
BOOL RemoteQueryStatus(SC_HANDLE service, LPSERVICE_STATUS status);
BOOL RemoteControl(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL RemoteStart(SC_HANDLE service);
struct RemoteDependent {
  std::u16string name, display;
  SERVICE_STATUS status{};
};
// The service's dependants in the states asked for, as the computer lists them.
BOOL RemoteDependents(SC_HANDLE service, DWORD state, std::vector<RemoteDependent>* out);

}  // namespace qvplat::net
