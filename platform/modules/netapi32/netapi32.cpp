// "netapi32.dll": NetShareGetInfo over this computer's shares (win/lmshare.h)
// and the buffer it hands out.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qvplat/accounts.h"
#include "qvplat/guard.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/lmshare.h"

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

// The share's block: the record at the start, its texts behind it.
BYTE* MakeRecord(DWORD level, const std::u16string& name, DWORD type, const std::u16string& path) {
  const std::u16string texts[] = {name, u"", path, u""};
  size_t head = level == 0 ? sizeof(SHARE_INFO_0) : level == 1 ? sizeof(SHARE_INFO_1) : sizeof(SHARE_INFO_2);
  size_t total = head;
  for (const auto& t : texts) total += (t.size() + 1) * sizeof(WCHAR);
  auto* block = static_cast<BYTE*>(std::calloc(1, total));
  if (!block) return nullptr;
  auto* at = reinterpret_cast<WCHAR*>(block + head);
  LMSTR placed[4];
  for (int i = 0; i < 4; ++i) {
    std::memcpy(at, texts[i].c_str(), (texts[i].size() + 1) * sizeof(WCHAR));
    placed[i] = at;
    at += texts[i].size() + 1;
  }
  if (level == 0) {
    reinterpret_cast<SHARE_INFO_0*>(block)->shi0_netname = placed[0];
  } else if (level == 1) {
    auto* r = reinterpret_cast<SHARE_INFO_1*>(block);
    *r = {placed[0], type, placed[1]};
  } else {
    auto* r = reinterpret_cast<SHARE_INFO_2*>(block);
    *r = {placed[0], type, placed[1], 0, static_cast<DWORD>(-1), 0, placed[2], placed[3]};
  }
  return block;
}

NET_API_STATUS ShareInfo(LMSTR servername, LMSTR netname, DWORD level, BYTE** bufptr) {
  if (!bufptr || !netname || !*netname) return ERROR_INVALID_PARAMETER;
  *bufptr = nullptr;
  if (level > 2) return ERROR_INVALID_LEVEL;
  if (!IsThisComputer(servername)) return NERR_InvalidComputer;
  if (level == 2 && !qvplat::IsAdministrator(qvplat::CurrentAccount())) return ERROR_ACCESS_DENIED;
  const std::u16string share = netname;
  std::u16string path;
  DWORD type = STYPE_DISKTREE;
  if (FindPrinterShare(share, &path)) {
    type = STYPE_PRINTQ;
  } else {
    bool ok = false;
    const std::u16string unc = u"\\\\" + ComputerName() + u"\\" + share;
    const std::string host = qvplat::ToHostPath(unc, &ok);
    std::error_code ec;
    if (!ok || share.find_first_of(u"\\/") != std::u16string::npos || !std::filesystem::is_directory(host, ec))
      return NERR_NetNameNotFound;
    path = unc;
  }
  *bufptr = MakeRecord(level, share, type, path);
  return *bufptr ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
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

QV_EXPORT NET_API_STATUS WINAPI NetApiBufferFree(void* Buffer) {
  std::free(Buffer);
  return NERR_Success;
}
