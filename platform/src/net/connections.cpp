// The process's connections to shares of other computers
// (WNetAddConnection2 without a local device) and the names of computers.
// A connection keeps its account and password in memory only, for the
// logons of the files, the registry, the services and the spooler of that
// computer; nothing of it is remembered in the profile, since a connection
// without a local device is never remembered.
#include <arpa/inet.h>
#include <netdb.h>

#include <mutex>
#include <vector>

#include "internal/net_resource.h"
#include "net/rpc_client.h"
#include "net/remote.h"
#include "qvplat/text.h"
#include "win/security.h"
#include "win/sysinfo.h"
#include "win/winnetwk.h"

namespace qvplat::net {
namespace {

struct ShareConnection {
  std::u16string server;  // ServerKey
  std::u16string share;   // as given
  Credentials logon;
};

std::mutex g_lock;
std::vector<ShareConnection>& Table() {
  static auto* table = new std::vector<ShareConnection>();  // outlives the process's static destructors
  return *table;
}

std::u16string OwnName() {
  WCHAR name[64] = {};
  DWORD size = 64;
  return GetComputerNameW(name, &size) ? std::u16string(name, size) : std::u16string();
}

// "\\server\share" apart; false for anything else.
bool ShareName(const char16_t* remote, std::u16string* server, std::u16string* share) {
  if (!remote) return false;
  UncPath unc;
  if (!SplitUnc(remote, &unc) || unc.share.empty() || !unc.rest.empty()) return false;
  *server = ServerKey(unc.server);
  *share = unc.share;
  return true;
}

}  // namespace

std::u16string ServerKey(std::u16string_view server) {
  while (!server.empty() && (server.front() == u'\\' || server.front() == u'/')) server.remove_prefix(1);
  std::u16string key;
  for (char16_t c : server) key += UpperChar(c);
  return key;
}

bool IsThisComputer(std::u16string_view server) {
  const std::u16string key = ServerKey(server);
  return key.empty() || key == u"." || key == u"LOCALHOST" || key == ServerKey(OwnName());
}

bool IsOtherComputer(const char16_t* server) { return server && *server && !IsThisComputer(server); }

std::string ResolveServer(std::u16string_view server) {
  const std::string name = ToUtf8(ServerKey(server));
  in_addr literal{};
  if (inet_pton(AF_INET, name.c_str(), &literal) == 1) return name;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) return {};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(list);
  return text;
}

bool CredentialsFor(std::u16string_view server, Credentials* out) {
  const std::u16string key = ServerKey(server);
  std::lock_guard guard(g_lock);
  for (const ShareConnection& c : Table())
    if (c.server == key) {
      *out = c.logon;
      return true;
    }
  // A connection made to the server's address counts for its name, and
  // the other way round.
  const std::string address = ResolveServer(server);
  for (const ShareConnection& c : Table())
    if (!address.empty() && ResolveServer(c.server) == address) {
      *out = c.logon;
      return true;
    }
  return false;
}

}  // namespace qvplat::net

using namespace qvplat;
using namespace qvplat::net;

extern "C" {

DWORD WINAPI WNetAddConnection2W(LPNETRESOURCEW resource, LPCWSTR password, LPCWSTR user, DWORD flags) {
  if (!resource || (resource->dwType != RESOURCETYPE_DISK && resource->dwType != RESOURCETYPE_ANY))
    return ERROR_INVALID_PARAMETER;
  // Only connections without a local device: a drive letter or port of its
  // own is not served.
  if (resource->lpLocalName && *resource->lpLocalName) return ERROR_BAD_DEVICE;
  if (resource->lpProvider && *resource->lpProvider) return ERROR_BAD_PROVIDER;
  std::u16string server, share;
  if (!ShareName(resource->lpRemoteName, &server, &share)) return ERROR_BAD_NET_NAME;
  (void)flags;  // CONNECT_UPDATE_PROFILE: a connection without a device is never remembered
  if (IsThisComputer(server)) return ERROR_BAD_NETPATH;  // this computer's shares are its folders
  ShareConnection c;
  c.server = server;
  c.share = share;
  c.logon.account = user && *user ? std::u16string(user) : std::u16string();
  c.logon.password = SecretText(password ? ToUtf8(password) : std::string());
  {
    std::lock_guard guard(g_lock);
    for (const ShareConnection& other : Table())
      if (other.server == server && !EqualNoCase(other.logon.account, c.logon.account))
        return ERROR_SESSION_CREDENTIAL_CONFLICT;
  }
  if (DWORD error = TryShareLogon(server, share, c.logon.account, c.logon.password)) return error;
  bool first = true;
  {
    std::lock_guard guard(g_lock);
    for (ShareConnection& other : Table()) {
      if (other.server != server) continue;
      first = false;
      if (EqualNoCase(other.share, share)) {
        other.logon = c.logon;
        return NO_ERROR;
      }
    }
    Table().push_back(std::move(c));
  }
  // A session opened before the first connection was a null one; the next
  // call logs on with this connection's account.
  if (first) rpc::CloseBindings(server);
  return NO_ERROR;
}

DWORD WINAPI WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR user, DWORD flags) {
  if (!resource) return ERROR_INVALID_PARAMETER;
  WideResource wide(*resource);
  std::u16string widePassword = password ? FromAnsi(password) : u"";
  std::u16string wideUser = user ? FromAnsi(user) : u"";
  const DWORD result = WNetAddConnection2W(wide.get(), password ? widePassword.c_str() : nullptr,
                                           user ? wideUser.c_str() : nullptr, flags);
  std::fill(widePassword.begin(), widePassword.end(), u'\0');
  return result;
}

DWORD WINAPI WNetCancelConnection2W(LPCWSTR name, DWORD, BOOL) {
  std::u16string server, share;
  if (!ShareName(name, &server, &share)) return ERROR_NOT_CONNECTED;
  bool found = false, others = false;
  {
    std::lock_guard guard(g_lock);
    auto& table = Table();
    for (auto it = table.begin(); it != table.end();) {
      if (it->server == server && EqualNoCase(it->share, share)) {
        it->logon.password.Clear();
        it = table.erase(it);
        found = true;
      } else {
        others = others || it->server == server;
        ++it;
      }
    }
  }
  if (!found) return ERROR_NOT_CONNECTED;
  // The server's sessions go with its last connection.
  if (!others) {
    rpc::CloseBindings(server);
    ForgetShareSessions();
  }
  return NO_ERROR;
}

DWORD WINAPI WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force) {
  if (!name) return ERROR_NOT_CONNECTED;
  return WNetCancelConnection2W(FromAnsi(name).c_str(), flags, force);
}

}  // extern "C"
