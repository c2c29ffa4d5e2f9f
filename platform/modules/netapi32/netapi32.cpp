// "netapi32.dll": NetShareGetInfo and NetShareEnum over this computer's
// shares or another's, NetShareDel over this computer's printer shares
// (win/lmshare.h), NetWkstaGetInfo (win/lmwksta.h), and
// the buffer they hand out.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qvplat/accounts.h"
#include "qvplat/guard.h"
#include "qvplat/machine.h"
#include "qvplat/remote_pc.h"
#include "qvplat/text.h"
#include "win/lmshare.h"
#include "win/lmwksta.h"

namespace {

std::u16string ComputerName() {
  WCHAR name[64] = {};
  DWORD size = 64;
  return GetComputerNameW(name, &size) ? std::u16string(name, size) : std::u16string();
}

// `server` names this computer: none, "NAME" or "\\NAME".
bool IsThisComputer(const WCHAR* server) {
  if (!server || !*server) return true;
  std::u16string_view s(server);
  if (s.substr(0, 2) == u"\\\\") s.remove_prefix(2);
  return qvplat::EqualNoCase(s, ComputerName());
}

// A shared printer of that share name: its share record's path is the
// printer's name.
bool FindPrinterShare(const std::u16string& share, std::u16string* printer) {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  const auto* list = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!(list[i].Attributes & PRINTER_ATTRIBUTE_SHARED) || !list[i].pShareName) continue;
    if (qvplat::EqualNoCase(list[i].pShareName, share)) {
      *printer = list[i].pPrinterName;
      return true;
    }
  }
  return false;
}

struct Share {
  std::u16string name, remark, path;
  DWORD type = STYPE_DISKTREE;
};

size_t RecordSize(DWORD level) {
  return level == 0 ? sizeof(SHARE_INFO_0) : level == 1 ? sizeof(SHARE_INFO_1) : sizeof(SHARE_INFO_2);
}

size_t TextBytes(const std::u16string& t) { return (t.size() + 1) * sizeof(WCHAR); }

size_t ShareBytes(DWORD level, const Share& s) {
  return RecordSize(level) + TextBytes(s.name) + TextBytes(s.remark) + TextBytes(s.path) + sizeof(WCHAR);
}

// One block: the records at its start, their texts behind them.
BYTE* MakeBlock(DWORD level, const std::vector<Share>& shares) {
  size_t total = 0;
  for (const auto& s : shares) total += ShareBytes(level, s);
  auto* block = static_cast<BYTE*>(std::calloc(1, total ? total : 1));
  if (!block) return nullptr;
  auto* at = reinterpret_cast<WCHAR*>(block + RecordSize(level) * shares.size());
  auto place = [&at](const std::u16string& text) {
    std::memcpy(at, text.c_str(), TextBytes(text));
    LMSTR placed = at;
    at += text.size() + 1;
    return placed;
  };
  for (size_t i = 0; i < shares.size(); ++i) {
    const Share& s = shares[i];
    if (level == 0) {
      reinterpret_cast<SHARE_INFO_0*>(block)[i].shi0_netname = place(s.name);
    } else if (level == 1) {
      auto& r = reinterpret_cast<SHARE_INFO_1*>(block)[i];
      r.shi1_netname = place(s.name);
      r.shi1_type = s.type;
      r.shi1_remark = place(s.remark);
    } else {
      auto& r = reinterpret_cast<SHARE_INFO_2*>(block)[i];
      r.shi2_netname = place(s.name);
      r.shi2_type = s.type;
      r.shi2_remark = place(s.remark);
      r.shi2_permissions = 0;
      r.shi2_max_uses = static_cast<DWORD>(-1);
      r.shi2_current_uses = 0;
      r.shi2_path = place(s.path);
      r.shi2_passwd = place(u"");
    }
  }
  return block;
}

std::u16string OwnUncName() { return u"\\\\" + ComputerName(); }

// This computer's shares: its shared printers, then its UNC tree's folders.
std::vector<Share> LocalShares() {
  std::vector<Share> shares;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) {
    const auto* list = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      if ((list[i].Attributes & PRINTER_ATTRIBUTE_SHARED) && list[i].pShareName)
        shares.push_back({list[i].pShareName, u"", list[i].pPrinterName, STYPE_PRINTQ});
  }
  bool ok = false;
  const std::string probe = qvplat::ToHostPath(OwnUncName() + u"\\x", &ok);
  std::error_code ec;
  if (ok)
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(probe).parent_path(), ec))
      if (entry.is_directory(ec)) {
        const std::u16string name = qvplat::FromUtf8(entry.path().filename().string());
        shares.push_back({name, u"", OwnUncName() + u"\\" + name, STYPE_DISKTREE});
      }
  return shares;
}

Share FromRemote(const qvplat::RemoteShareInfo& r) { return {r.name, r.remark, r.path, r.type}; }

NET_API_STATUS ShareInfo(LMSTR servername, LMSTR netname, DWORD level, BYTE** bufptr) {
  if (!bufptr || !netname || !*netname) return ERROR_INVALID_PARAMETER;
  *bufptr = nullptr;
  if (level > 2) return ERROR_INVALID_LEVEL;
  const std::u16string share = netname;
  Share found;
  if (qvplat::IsOtherComputerName(servername)) {
    qvplat::RemoteShareInfo remote;
    if (DWORD error = qvplat::GetRemoteShare(servername, share, &remote)) return error;
    // The computer tells a share's folder to its administrators only.
    if (level == 2 && remote.path.empty()) return ERROR_ACCESS_DENIED;
    found = FromRemote(remote);
  } else {
    if (!IsThisComputer(servername)) return NERR_InvalidComputer;
    if (level == 2 && !qvplat::IsAdministrator(qvplat::CurrentAccount())) return ERROR_ACCESS_DENIED;
    found.name = share;
    if (FindPrinterShare(share, &found.path)) {
      found.type = STYPE_PRINTQ;
    } else {
      bool ok = false;
      const std::u16string unc = OwnUncName() + u"\\" + share;
      const std::string host = qvplat::ToHostPath(unc, &ok);
      std::error_code ec;
      if (!ok || share.find_first_of(u"\\/") != std::u16string::npos || !std::filesystem::is_directory(host, ec))
        return NERR_NetNameNotFound;
      found.path = unc;
    }
  }
  *bufptr = MakeBlock(level, {found});
  return *bufptr ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
}

NET_API_STATUS ShareEnum(LMSTR servername, DWORD level, BYTE** bufptr, DWORD prefmaxlen, LPDWORD entriesread,
                         LPDWORD totalentries, LPDWORD resume) {
  if (!bufptr || !entriesread || !totalentries) return ERROR_INVALID_PARAMETER;
  *bufptr = nullptr;
  *entriesread = *totalentries = 0;
  if (level > 2) return ERROR_INVALID_LEVEL;
  std::vector<Share> all;
  if (qvplat::IsOtherComputerName(servername)) {
    std::vector<qvplat::RemoteShareInfo> remote;
    if (DWORD error = qvplat::ListRemoteShares(servername, &remote)) return error;
    for (const auto& r : remote) {
      if (level == 2 && r.path.empty()) return ERROR_ACCESS_DENIED;
      all.push_back(FromRemote(r));
    }
  } else {
    if (!IsThisComputer(servername)) return NERR_InvalidComputer;
    if (level == 2 && !qvplat::IsAdministrator(qvplat::CurrentAccount())) return ERROR_ACCESS_DENIED;
    all = LocalShares();
  }
  const size_t first = resume ? *resume : 0;
  std::vector<Share> page;
  size_t bytes = 0;
  for (size_t i = first; i < all.size(); ++i) {
    const size_t more = ShareBytes(level, all[i]);
    if (!page.empty() && prefmaxlen != MAX_PREFERRED_LENGTH && bytes + more > prefmaxlen) break;
    page.push_back(all[i]);
    bytes += more;
  }
  *bufptr = MakeBlock(level, page);
  if (!*bufptr) return ERROR_NOT_ENOUGH_MEMORY;
  *entriesread = static_cast<DWORD>(page.size());
  *totalentries = static_cast<DWORD>(all.size() > first ? all.size() - first : 0);
  const size_t next = first + page.size();
  if (resume) *resume = next < all.size() ? static_cast<DWORD>(next) : 0;
  return next < all.size() ? ERROR_MORE_DATA : NERR_Success;
}

NET_API_STATUS WorkstationInfo(LMSTR servername, DWORD level, BYTE** bufptr) {
  if (!bufptr) return ERROR_INVALID_PARAMETER;
  *bufptr = nullptr;
  if (level != 100) return ERROR_INVALID_LEVEL;
  qvplat::RemoteWorkstation w;
  if (qvplat::IsOtherComputerName(servername)) {
    if (DWORD error = qvplat::QueryRemoteWorkstation(servername, &w)) return error;
  } else {
    if (!IsThisComputer(servername)) return NERR_InvalidComputer;
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExW(&v);
    w = {PLATFORM_ID_NT, v.dwMajorVersion, v.dwMinorVersion, ComputerName(), u"WORKGROUP"};
  }
  const size_t total = sizeof(WKSTA_INFO_100) + TextBytes(w.computer) + TextBytes(w.domain);
  auto* block = static_cast<BYTE*>(std::calloc(1, total));
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  auto* r = reinterpret_cast<WKSTA_INFO_100*>(block);
  auto* at = reinterpret_cast<WCHAR*>(block + sizeof(WKSTA_INFO_100));
  std::memcpy(at, w.computer.c_str(), TextBytes(w.computer));
  r->wki100_computername = at;
  at += w.computer.size() + 1;
  std::memcpy(at, w.domain.c_str(), TextBytes(w.domain));
  r->wki100_langroup = at;
  r->wki100_platform_id = w.platform;
  r->wki100_ver_major = w.major;
  r->wki100_ver_minor = w.minor;
  *bufptr = block;
  return NERR_Success;
}

// A printer's share ends: the printer stays, no longer shared.
NET_API_STATUS UnsharePrinter(const std::u16string& share) {
  std::u16string name;
  if (!FindPrinterShare(share, &name)) return NERR_NetNameNotFound;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, &defaults)) return GetLastError();
  DWORD size = 0;
  GetPrinterW(printer, 2, nullptr, 0, &size);
  std::vector<BYTE> info(size ? size : 1);
  BOOL ok = GetPrinterW(printer, 2, info.data(), size, &size);
  if (ok) {
    reinterpret_cast<PRINTER_INFO_2W*>(info.data())->Attributes &= ~PRINTER_ATTRIBUTE_SHARED;
    ok = SetPrinterW(printer, 2, info.data(), 0);
  }
  const NET_API_STATUS status = ok ? NERR_Success : GetLastError();
  ClosePrinter(printer);
  return status;
}

}  // namespace

QV_EXPORT NET_API_STATUS WINAPI NetShareGetInfo(LMSTR servername, LMSTR netname, DWORD level, BYTE** bufptr) {
  NET_API_STATUS status = ERROR_INVALID_PARAMETER;
  qvplat::GuardedLastError<BOOL>("NetShareGetInfo", FALSE, [&]() -> BOOL {
    status = ShareInfo(servername, netname, level, bufptr);
    return TRUE;
  });
  return status;
}

QV_EXPORT NET_API_STATUS WINAPI NetShareEnum(LMSTR servername, DWORD level, BYTE** bufptr, DWORD prefmaxlen,
                                             LPDWORD entriesread, LPDWORD totalentries, LPDWORD resume_handle) {
  NET_API_STATUS status = ERROR_INVALID_PARAMETER;
  qvplat::GuardedLastError<BOOL>("NetShareEnum", FALSE, [&]() -> BOOL {
    status = ShareEnum(servername, level, bufptr, prefmaxlen, entriesread, totalentries, resume_handle);
    return TRUE;
  });
  return status;
}

QV_EXPORT NET_API_STATUS WINAPI NetWkstaGetInfo(LMSTR servername, DWORD level, BYTE** bufptr) {
  NET_API_STATUS status = ERROR_INVALID_PARAMETER;
  qvplat::GuardedLastError<BOOL>("NetWkstaGetInfo", FALSE, [&]() -> BOOL {
    status = WorkstationInfo(servername, level, bufptr);
    return TRUE;
  });
  return status;
}

QV_EXPORT NET_API_STATUS WINAPI NetShareDel(LMSTR servername, LMSTR netname, DWORD) {
  NET_API_STATUS status = ERROR_INVALID_PARAMETER;
  qvplat::GuardedLastError<BOOL>("NetShareDel", FALSE, [&]() -> BOOL {
    if (!netname || !*netname) status = ERROR_INVALID_PARAMETER;
    else if (!IsThisComputer(servername)) status = ERROR_BAD_NETPATH;
    else status = UnsharePrinter(netname);
    return TRUE;
  });
  return status;
}

QV_EXPORT NET_API_STATUS WINAPI NetApiBufferFree(void* Buffer) {
  std::free(Buffer);
  return NERR_Success;
}
