// The network neighbourhood (WNetOpenEnum, WNetEnumResource, WNetCloseEnum):
// the one network, its workgroup, the computers of the network and their
// shares. The computers are those the machine keeps folders for (its UNC
// tree, whose shares are those folders) and the other PCs of the network,
// which the name service (the hosts file) puts on the loopback range where
// the simulated PCs live; their shares are what each one's server service
// lists (NetShareEnum over its srvsvc pipe).
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "internal/kobject.h"
#include "internal/net_resource.h"
#include "net/remote.h"
#include "qvplat/machine.h"
#include "qvplat/remote_pc.h"
#include "qvplat/text.h"
#include "win/lmshare.h"
#include "win/winnetwk.h"

namespace qvplat::net {
namespace {

constexpr char16_t kProvider[] = u"Microsoft Windows Network";
constexpr char16_t kWorkgroup[] = u"WORKGROUP";

struct Resource {
  DWORD type = RESOURCETYPE_ANY, displayType = RESOURCEDISPLAYTYPE_GENERIC, usage = 0;
  std::u16string remote, comment;
};

class NetworkEnum : public KernelObject {
 public:
  std::vector<Resource> items;
  size_t next = 0;
};

// The computers whose folders the machine keeps (root/unc/<computer>).
std::vector<std::u16string> FolderComputers() {
  std::vector<std::u16string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(MachineRoot() / "unc", ec))
    if (e.is_directory(ec)) names.push_back(ServerKey(FromUtf8(e.path().filename().string())));
  return names;
}

// The other PCs the name service places on the loopback network: a
// computer's name is one word (no dots), and the loopback's own
// 127.0.0.1 and this host's names are this computer.
std::vector<std::u16string> NamedComputers() {
  std::vector<std::u16string> names;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::ifstream in("/etc/hosts");
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string address, name;
    if (!(words >> address)) continue;
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) continue;
    const uint32_t ip = ntohl(a.s_addr);
    if ((ip >> 24) != 127 || ip == 0x7F000001u) continue;
    while (words >> name) {
      if (name.find('.') != std::string::npos || name == host || name == "localhost") continue;
      const std::u16string key = ServerKey(FromUtf8(name));
      if (!IsThisComputer(key)) names.push_back(key);
    }
  }
  return names;
}

std::vector<std::u16string> Computers() {
  std::vector<std::u16string> all = FolderComputers();
  for (std::u16string& n : NamedComputers()) all.push_back(std::move(n));
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

// A computer's shares of `type`; an error code when it does not answer.
DWORD SharesOf(const std::u16string& server, DWORD type, std::vector<Resource>* out) {
  const std::u16string unc = u"\\\\" + server;
  const bool wantDisk = type == RESOURCETYPE_ANY || (type & RESOURCETYPE_DISK);
  const bool wantPrint = type == RESOURCETYPE_ANY || (type & RESOURCETYPE_PRINT);
  for (const std::u16string& c : FolderComputers())
    if (c == server) {
      std::error_code ec;
      std::vector<std::u16string> names;
      bool ok = false;
      const std::filesystem::path probe(ToHostPath(unc + u"\\x", &ok));
      if (!ok) return ERROR_BAD_NETPATH;
      for (const auto& e : std::filesystem::directory_iterator(probe.parent_path(), ec))
        if (e.is_directory(ec)) names.push_back(FromUtf8(e.path().filename().string()));
      std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return CompareNoCase(a, b) < 0; });
      if (wantDisk)
        for (const auto& n : names)
          out->push_back({RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE, unc + u"\\" + n, {}});
      return NO_ERROR;
    }
  std::vector<RemoteShareInfo> shares;
  if (DWORD error = ListRemoteShares(unc.c_str(), &shares)) return error;
  for (const RemoteShareInfo& s : shares) {
    // Hidden shares (a name ending in "$", print$ too) are not offered to browse.
    if ((s.type & STYPE_SPECIAL) || (!s.name.empty() && s.name.back() == u'$')) continue;
    const bool printer = (s.type & 0xFF) == STYPE_PRINTQ;
    if (printer ? !wantPrint : !wantDisk) continue;
    out->push_back({printer ? static_cast<DWORD>(RESOURCETYPE_PRINT) : static_cast<DWORD>(RESOURCETYPE_DISK),
                    RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE, unc + u"\\" + s.name, s.remark});
  }
  return NO_ERROR;
}

DWORD Open(DWORD scope, DWORD type, DWORD usage, const NETRESOURCEW* under, HANDLE* out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  if (scope != RESOURCE_GLOBALNET) return ERROR_NOT_SUPPORTED;
  if (type != RESOURCETYPE_ANY && (type & ~static_cast<DWORD>(RESOURCETYPE_DISK | RESOURCETYPE_PRINT)))
    return ERROR_INVALID_PARAMETER;
  auto list = std::make_shared<NetworkEnum>();
  std::vector<Resource>& items = list->items;
  if (!under) {
    items.push_back({RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_NETWORK, RESOURCEUSAGE_CONTAINER, kProvider, {}});
  } else {
    if (!(under->dwUsage & RESOURCEUSAGE_CONTAINER) && under->dwDisplayType != RESOURCEDISPLAYTYPE_NETWORK)
      return ERROR_NOT_CONTAINER;
    const std::u16string name = under->lpRemoteName ? std::u16string(under->lpRemoteName) : std::u16string();
    UncPath unc;
    if (EqualNoCase(name, kProvider)) {
      items.push_back({RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, kWorkgroup, {}});
    } else if (EqualNoCase(name, kWorkgroup)) {
      for (const std::u16string& c : Computers())
        items.push_back({RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER, u"\\\\" + c, {}});
    } else if (SplitUnc(name, &unc) && unc.share.empty()) {
      const std::u16string server = ServerKey(unc.server);
      const std::vector<std::u16string> known = Computers();
      if (std::find(known.begin(), known.end(), server) == known.end()) return ERROR_BAD_NETPATH;
      if (DWORD error = SharesOf(server, type, &items)) return error;
    } else {
      return ERROR_NOT_CONTAINER;
    }
  }
  if (usage & (RESOURCEUSAGE_CONTAINER | RESOURCEUSAGE_CONNECTABLE))
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Resource& r) { return !(r.usage & usage); }),
                items.end());
  *out = RegisterHandle(list);
  return *out ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

// The records at the buffer's start, their texts from its end down.
template <class Record, class Char>
DWORD Enumerate(HANDLE handle, DWORD* count, void* buffer, DWORD* size,
                std::basic_string<Char> (*convert)(const std::u16string&)) {
  if (!count || !size || (*size && !buffer)) return ERROR_INVALID_PARAMETER;
  auto list = ResolveHandleAs<NetworkEnum>(handle);
  if (!list) return ERROR_INVALID_HANDLE;
  if (list->next >= list->items.size()) {
    *count = 0;
    return ERROR_NO_MORE_ITEMS;
  }
  auto* bytes = static_cast<BYTE*>(buffer);
  size_t low = 0, high = *size & ~static_cast<size_t>(7);
  DWORD written = 0;
  while (written < *count && list->next < list->items.size()) {
    const Resource& r = list->items[list->next];
    const std::basic_string<Char> remote = convert(r.remote), comment = convert(r.comment),
                                  provider = convert(kProvider);
    const size_t texts = (remote.size() + comment.size() + provider.size() + 3) * sizeof(Char);
    const size_t need = (sizeof(Record) + texts + 7) & ~static_cast<size_t>(7);
    if (high - low < need) {
      if (written == 0) {
        *size = static_cast<DWORD>(need);
        return ERROR_MORE_DATA;
      }
      break;
    }
    auto place = [&](const std::basic_string<Char>& t) {
      high -= (t.size() + 1) * sizeof(Char);
      std::memcpy(bytes + high, t.c_str(), (t.size() + 1) * sizeof(Char));
      return reinterpret_cast<Char*>(bytes + high);
    };
    Record rec{};
    rec.dwScope = RESOURCE_GLOBALNET;
    rec.dwType = r.type;
    rec.dwDisplayType = r.displayType;
    rec.dwUsage = r.usage;
    rec.lpLocalName = nullptr;
    rec.lpRemoteName = place(remote);
    rec.lpComment = place(comment);
    rec.lpProvider = place(provider);
    std::memcpy(bytes + low, &rec, sizeof rec);
    low += sizeof(Record);
    ++written;
    ++list->next;
  }
  *count = written;
  return NO_ERROR;
}

std::u16string Same(const std::u16string& t) { return t; }
std::string Narrow(const std::u16string& t) { return ToAnsi(t); }

}  // namespace
}  // namespace qvplat::net

using namespace qvplat;

extern "C" {

DWORD WINAPI WNetOpenEnumW(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEW under, LPHANDLE out) {
  return net::Open(scope, type, usage, under, out);
}

DWORD WINAPI WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEA under, LPHANDLE out) {
  if (!under) return net::Open(scope, type, usage, nullptr, out);
  net::WideResource wide(*under);
  return net::Open(scope, type, usage, wide.get(), out);
}

DWORD WINAPI WNetEnumResourceW(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD size) {
  return net::Enumerate<NETRESOURCEW, char16_t>(handle, count, buffer, size, &net::Same);
}

DWORD WINAPI WNetEnumResourceA(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD size) {
  return net::Enumerate<NETRESOURCEA, char>(handle, count, buffer, size, &net::Narrow);
}

DWORD WINAPI WNetCloseEnum(HANDLE handle) {
  if (!ResolveHandleAs<net::NetworkEnum>(handle)) return ERROR_INVALID_HANDLE;
  UnregisterHandle(handle);
  return NO_ERROR;
}

}  // extern "C"
