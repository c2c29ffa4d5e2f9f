// Files of other computers through libsmbclient. Every call runs under one
// lock: libsmbclient's contexts are not for concurrent use. One context per
// share mode (libsmbclient opens with its context's mode); the logon comes
// from the process's connection to the server (CredentialsFor).
#include <dlfcn.h>
#include <fcntl.h>
#include <libsmbclient.h>
#include <netdb.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "net/call_bound.h"
#include "net/remote.h"
#include "net/sd_text.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/securitybase.h"
#include "win/winnetwk.h"

namespace qvplat::net {
namespace {

// libsmbclient brings Samba's libraries (about a hundred) into the process that
// loads it; opened when a share is first reached, so that every process that
// never reaches one (a print, a tool, a test's child) does not map and bind them
// at its start.
#define QV_SMBC_CALLS(X) \
  X(smbc_free_context) \
  X(smbc_getFunctionChmod) \
  X(smbc_getFunctionClose) \
  X(smbc_getFunctionClosedir) \
  X(smbc_getFunctionFstat) \
  X(smbc_getFunctionFtruncate) \
  X(smbc_getFunctionGetxattr) \
  X(smbc_getFunctionLseek) \
  X(smbc_getFunctionMkdir) \
  X(smbc_getFunctionOpen) \
  X(smbc_getFunctionOpendir) \
  X(smbc_getFunctionPurgeCachedServers) \
  X(smbc_getFunctionRead) \
  X(smbc_getFunctionReaddirPlus2) \
  X(smbc_getFunctionRename) \
  X(smbc_getFunctionRmdir) \
  X(smbc_getFunctionSetxattr) \
  X(smbc_getFunctionStat) \
  X(smbc_getFunctionStatVFS) \
  X(smbc_getFunctionUnlink) \
  X(smbc_getFunctionUtimes) \
  X(smbc_getFunctionWrite) \
  X(smbc_init_context) \
  X(smbc_new_context) \
  X(smbc_setConfiguration) \
  X(smbc_setFunctionAuthDataWithContext) \
  X(smbc_setOptionFallbackAfterKerberos) \
  X(smbc_setOptionNoAutoAnonymousLogin) \
  X(smbc_setOptionOpenShareMode) \
  X(smbc_setOptionProtocols) \
  X(smbc_setOptionUseKerberos) \
  X(smbc_setPort) \
  X(smbc_setTimeout)

// One pointer for each name in the list above, typed by decltype from the header's own
// declaration, so a call through it is checked like a direct one. A new libsmbclient function has
// to join the list before Smb() can offer it.
struct SmbCalls {
#define QV_SMBC_POINTER(name) decltype(&::name) name = nullptr;
  QV_SMBC_CALLS(QV_SMBC_POINTER)
#undef QV_SMBC_POINTER
  bool loaded = false;
};

// The table is filled on the first call, and the function-local static makes that happen once even
// with several threads. A failed load is kept as well: loaded stays false for the rest of the
// process and nothing tries again. The library is not closed after a full load, so the pointers
// stay good.
const SmbCalls& Smb() {
  static const SmbCalls calls = [] {
    SmbCalls c;
    // RTLD_NOW binds the library's functions here, so a broken installation fails at this line and
    // not in the middle of a later call. RTLD_LOCAL keeps Samba's symbols out of the lookup of
    // libraries loaded afterwards.
    void* library = dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return c;
// All or nothing: one name that does not resolve returns an empty table with loaded false, so
// callers test that flag once and not each pointer.
#define QV_SMBC_RESOLVE(name)                                          \
  c.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (!c.name) return SmbCalls{};
    QV_SMBC_CALLS(QV_SMBC_RESOLVE)
#undef QV_SMBC_RESOLVE
    c.loaded = true;
    return c;
  }();
  return calls;
}

// Recursive because holders call functions that take it again: RemoteFile::Open calls OpenOnce,
// and ~RemoteFile calls RemoteSetTimes, which locks in OnPath. It guards g_logon and the contexts
// kept in Context as well.
std::recursive_mutex g_smbLock;

// The logon a context's callback hands over for the current call: set just
// before a call, under the lock.
struct PendingLogon {
  std::string account, password;
  void Set(const Credentials& c) {
    account = ToUtf8(c.account);
    password = c.password.Get();
  }
  // The password's bytes are overwritten before the length is dropped, since clear() alone would
  // leave them in the string's buffer.
  void Clear() {
    if (!password.empty()) std::memset(password.data(), 0, password.size());
    password.clear();
    account.clear();
  }
};
PendingLogon g_logon;

// libsmbclient calls this back while it sets up a session, inside one of the calls below. It has
// no argument for the logon, so it reads g_logon, which the calling function must have filled
// under the lock. With nothing set it hands over an empty account and password. snprintf ends both
// strings within their buffers and cuts what is longer.
void Authenticate(SMBCCTX*, const char*, const char*, char* workgroup, int workgroupSize, char* user, int userSize,
                  char* password, int passwordSize) {
  if (workgroupSize > 0) workgroup[0] = 0;
  std::snprintf(user, static_cast<size_t>(userSize), "%s", g_logon.account.c_str());
  std::snprintf(password, static_cast<size_t>(passwordSize), "%s", g_logon.password.c_str());
}

// The client's own settings: SMB2 and later on port 445, no NetBIOS, names
// by the host's resolver, its state inside the machine's folder.
std::string ClientConfig() {
  const std::filesystem::path dir = MachineRoot() / "smbclient";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path conf = dir / "smb.conf";
  // Written only when missing. A smb.conf that is already there is used as it stands, so a change
  // to the settings below does not reach a machine folder that has one.
  if (!std::filesystem::exists(conf, ec)) {
    std::ofstream out(conf);
    out << "[global]\n  client min protocol = SMB2_02\n  disable netbios = yes\n  name resolve order = host\n"
        << "  client use kerberos = off\n  lock directory = " << dir.string() << "\n  state directory = "
        << dir.string() << "\n  cache directory = " << dir.string() << "\n  private dir = " << dir.string()
        << "\n  ncalrpc dir = " << dir.string() << "/ncalrpc\n";
  }
  return conf.string();
}

// Gives the context for a share mode, made on first use and then kept for the process's life. The
// caller must hold g_smbLock, since the array has no guard of its own. Null means that the library
// is missing or that the context could not be set up; nothing is stored then, so a later call
// tries the setup again.
SMBCCTX* Context(smbc_share_mode mode) {
  static SMBCCTX* contexts[8] = {};
  const int i = static_cast<int>(mode) & 7;
  if (contexts[i]) return contexts[i];
  if (!Smb().loaded) return nullptr;
  SMBCCTX* c = Smb().smbc_new_context();
  if (!c) return nullptr;
  // The configuration, callback and options go in before smbc_init_context, which brings the
  // context up with them.
  Smb().smbc_setConfiguration(c, ClientConfig().c_str());
  Smb().smbc_setFunctionAuthDataWithContext(c, Authenticate);
  Smb().smbc_setOptionUseKerberos(c, 0);
  Smb().smbc_setOptionFallbackAfterKerberos(c, 0);
  // Without this libsmbclient could answer a refused logon by connecting anonymously, and the
  // caller would see a guest's view of the share instead of an error.
  Smb().smbc_setOptionNoAutoAnonymousLogin(c, 1);
  Smb().smbc_setOptionOpenShareMode(c, mode);
  Smb().smbc_setOptionProtocols(c, "SMB2_02", "SMB3");
  Smb().smbc_setPort(c, 445);
  // The call's own bound (net/call_bound.h) ends a wait first; this is
  // libsmbclient's backstop.
  Smb().smbc_setTimeout(c, static_cast<int>(CallBound().count()) + 5000);
  // A context that does not initialise is freed here and never reaches the array, so what the
  // array holds is ready for use.
  if (!Smb().smbc_init_context(c)) {
    Smb().smbc_free_context(c, 1);
    return nullptr;
  }
  contexts[i] = c;
  return c;
}

// The context for work on paths and pipes, where no share mode is asked for. RemoteFile::OpenOnce
// is the place that picks another one.
SMBCCTX* Plain() { return Context(SMBC_SHAREMODE_DENY_NONE); }

// Turns libsmbclient's errno into a Windows error. The folder flag changes ENOENT alone: for a
// folder call it becomes ERROR_PATH_NOT_FOUND, for a file ERROR_FILE_NOT_FOUND.
DWORD FromErrno(int e, bool folder = false) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return folder ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ECONNREFUSED:
    case ECONNRESET:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ETIMEDOUT:
    case EPIPE: return ERROR_BAD_NETPATH;
    // This value does more than report: Reconnecting and RemoteFile::Open take it as the sign of a
    // dead session and make the call again. An errno given its own case above with another result
    // is no longer retried.
    default: return ERROR_UNEXP_NET_ERR;
  }
}

// "smb://<address>/<share>/<rest>" with every byte outside the unreserved
// set escaped; empty when the server has no address.
std::string Url(const UncPath& unc) {
  const std::string address = ResolveServer(unc.server);
  if (address.empty()) return {};
  // Works on the UTF-8 bytes, so a letter outside ASCII becomes several escapes: "é" gives
  // "%C3%A9". For the rest of a path a backslash turns into the URL's slash; in a share name it is
  // escaped like other bytes.
  auto escape = [](const std::u16string& part, bool slashes) {
    std::string out;
    // The byte has to be unsigned: isalnum is undefined for negative values other than EOF, and a
    // sign-extended one would print as more than two hex digits.
    for (unsigned char c : ToUtf8(part)) {
      // '$' and the space pass unescaped too, so a share such as "C$" or "My Files" stands in the
      // URL as written, while '#' becomes "%23" and '%' becomes "%25".
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '$' || c == ' ') {
        out += static_cast<char>(c);
      } else if (c == '\\' && slashes) {
        out += '/';
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  };
  std::string url = "smb://" + address + "/" + escape(unc.share, false);
  if (!unc.rest.empty()) url += "/" + escape(unc.rest, true);
  while (url.size() > 6 && url.back() == '/') url.pop_back();
  return url;
}

// Prepares a call on a path: the URL and the logon of the server's
// connection (none: the call goes without one and smbd refuses it).
bool Prepare(std::u16string_view path, std::string* url, DWORD* error) {
  UncPath unc;
  // A server without a share, such as "\\pc", is no path that a file call can use, so it ends here
  // before any address is looked up.
  if (!SplitUnc(path, &unc) || unc.share.empty()) {
    *error = ERROR_BAD_NETPATH;
    return false;
  }
  *url = Url(unc);
  if (url->empty()) {
    *error = ERROR_BAD_NETPATH;
    return false;
  }
  // No client (libsmbclient missing or refusing its settings): no network.
  if (!Plain()) {
    *error = ERROR_NO_NETWORK;
    return false;
  }
  Credentials c;
  // Cleared first, so that when CredentialsFor finds nothing the call goes out with an empty logon
  // and not with the one of an earlier server. The caller holds the lock and a Done, which clears
  // it again.
  g_logon.Clear();
  if (CredentialsFor(unc.server, &c)) g_logon.Set(c);
  return true;
}

// FILETIME counts 100-nanosecond steps from 1601, and 11644473600 is the number of seconds from
// then to 1970. One second and 250 ns after 1970 gives 11644473601 * 10000000 + 2 =
// 116444736010000002. A negative tv_sec wraps in the cast and the addition brings it back, so
// times between 1601 and 1970 convert as well.
FILETIME ToFileTime(const struct timespec& ts) {
  const uint64_t v = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                     static_cast<uint64_t>(ts.tv_nsec) / 100;
  return {static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// The way back from ToFileTime, down to microseconds: 116444736010000002 / 10 is 11644473601000000
// microseconds, which gives tv_sec 1 and tv_usec 0, the last digit being lost. For times before
// 1970 the unsigned subtraction wraps and the cast makes the seconds negative.
struct timeval ToTimeval(const FILETIME& ft) {
  const uint64_t v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const uint64_t micro = v / 10;
  struct timeval tv{};
  tv.tv_sec = static_cast<time_t>(micro / 1000000 - 11644473600ull);
  tv.tv_usec = static_cast<suseconds_t>(micro % 1000000);
  return tv;
}

// libsmbclient carries the DOS attributes in the mode bits: no owner write is read-only, and the
// execute bits of owner, group and others are archive, system and hidden. A file with owner write,
// owner execute and others' execute thus comes out as archive and hidden. RemoteSetAttributes
// writes the same bits, so the two must change together.
RemoteStat FromStat(const struct stat& st) {
  RemoteStat r;
  if (S_ISDIR(st.st_mode)) r.attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) r.attributes |= FILE_ATTRIBUTE_READONLY;
  if (st.st_mode & S_IXOTH) r.attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (st.st_mode & S_IXGRP) r.attributes |= FILE_ATTRIBUTE_SYSTEM;
  if (!S_ISDIR(st.st_mode) && (st.st_mode & S_IXUSR)) r.attributes |= FILE_ATTRIBUTE_ARCHIVE;
  // FILE_ATTRIBUTE_NORMAL is valid only by itself, so it is given when no other attribute was
  // found.
  if (r.attributes == 0) r.attributes = FILE_ATTRIBUTE_NORMAL;
  r.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  r.write = ToFileTime(st.st_mtim);
  r.access = ToFileTime(st.st_atim);
  r.creation = ToFileTime(st.st_ctim);
  return r;
}

// Clears the logon on every way out of a scope. It is declared after the lock is taken, so it runs
// while the lock is still held and no other thread's logon can be wiped.
struct Done {
  ~Done() { g_logon.Clear(); }
};

// A session libsmbclient kept may have died with its server (a restarted
// PC): the call is made once more over fresh sessions.
void PurgeSessions();
// A call ended by its bound or by a cancel is not made again.
template <class Call>
DWORD Reconnecting(const PendingCall& pending, Call&& call) {
  // The callable may run twice, so it has to set up everything it needs itself. The callers below
  // do that by running Prepare inside it, since the first run's Done has already cleared the
  // logon.
  const DWORD error = call();
  if (pending.Ended()) return pending.Ended();
  // Success returns here too, as does an error with a clear meaning such as ERROR_FILE_NOT_FOUND;
  // asking again over a new session is kept for the unexplained ones.
  if (error != ERROR_UNEXP_NET_ERR) return error;
  PurgeSessions();
  const DWORD again = call();
  return pending.Ended() ? pending.Ended() : again;
}

// The server's address for a PendingCall; empty when the path is not a UNC path or the server does
// not resolve. Prepare reports both cases later as ERROR_BAD_NETPATH.
std::string AddressOf(std::u16string_view path) {
  UncPath unc;
  return SplitUnc(path, &unc) ? ResolveServer(unc.server) : std::string();
}

// A call on one path under the lock, with its URL and the server's logon
// for the call's length, made again over fresh sessions when needed.
template <class Call>
DWORD OnPath(std::u16string_view path, Call&& call) {
  // The lock comes before the PendingCall, so a pending call is set up only when its turn has come
  // and is gone before the next thread enters. Both attempts run under the same one.
  std::lock_guard guard(g_smbLock);
  PendingCall pending(AddressOf(path), CurrentDeadline());
  return Reconnecting(pending, [&]() -> DWORD {
    Done done;
    std::string url;
    DWORD error = 0;
    if (!Prepare(path, &url, &error)) return error;
    return call(url);
  });
}

}  // namespace

// Takes slashes of either kind. "//pc/data/sub/a.txt/" becomes "pc\data\sub\a.txt\" without its
// lead; the separators at 2 and 7 give server "pc", share "data" (7 - 2 - 1 = 4 characters) and
// rest "sub\a.txt". "\\pc" alone succeeds with share and rest empty, so a caller that needs a
// share must test for it. An out value is to be used only after true.
bool SplitUnc(std::u16string_view path, UncPath* out) {
  if (path.size() < 3 || !(path[0] == u'\\' || path[0] == u'/') || !(path[1] == u'\\' || path[1] == u'/'))
    return false;
  std::u16string p(path.substr(2));
  for (auto& c : p)
    if (c == u'/') c = u'\\';
  // "\\?\" and "\\.\" start device paths of the local computer, not server names. The test follows
  // the slash change, so "//?/" is caught as well.
  if (p.rfind(u"?\\", 0) == 0 || p.rfind(u".\\", 0) == 0) return false;
  const size_t server = p.find(u'\\');
  out->server = p.substr(0, server);
  out->share.clear();
  out->rest.clear();
  if (server != std::u16string::npos) {
    const size_t share = p.find(u'\\', server + 1);
    out->share = p.substr(server + 1, share == std::u16string::npos ? std::u16string::npos : share - server - 1);
    if (share != std::u16string::npos) out->rest = p.substr(share + 1);
  }
  while (!out->rest.empty() && out->rest.back() == u'\\') out->rest.pop_back();
  return !out->server.empty();
}

// Decides by the name alone, without asking the network: a server that is off still counts as
// remote, and the failure comes from the call made afterwards.
bool IsRemoteFilePath(std::u16string_view path) {
  UncPath unc;
  if (!SplitUnc(path, &unc) || IsThisComputer(unc.server)) return false;
  // A computer the machine has folders for stays the machine's.
  std::error_code ec;
  // Each entry in this folder is named after a server, compared without regard to case. When the
  // folder does not exist, the error code keeps the iterator from throwing, the loop has no rounds
  // and the path counts as remote.
  const std::filesystem::path folders = MachineRoot() / "unc";
  for (const auto& e : std::filesystem::directory_iterator(folders, ec))
    if (EqualNoCase(FromUtf8(e.path().filename().string()), unc.server)) return false;
  return true;
}

DWORD RemoteStatPath(std::u16string_view path, RemoteStat* out) {
  return OnPath(path, [&](const std::string& url) -> DWORD {
    struct stat st{};
    // The first pair of parentheses fetches the function from the context, the second calls it;
    // the same form recurs below. errno is read straight after the failure, before another call
    // can change it.
    if (Smb().smbc_getFunctionStat(Plain())(Plain(), url.c_str(), &st) != 0) return FromErrno(errno);
    *out = FromStat(st);
    return ERROR_SUCCESS;
  });
}

// Builds a mode that stands for attributes, not for permissions, the reverse of FromStat.
// Read-only and hidden together give S_IXOTH alone, as the owner's write bit is left out;
// FILE_ATTRIBUTE_NORMAL gives S_IWUSR alone. Attributes other than the four tested are ignored.
DWORD RemoteSetAttributes(std::u16string_view path, DWORD attributes) {
  return OnPath(path, [&](const std::string& url) -> DWORD {
    mode_t mode = 0;
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) mode |= S_IWUSR;
    if (attributes & FILE_ATTRIBUTE_ARCHIVE) mode |= S_IXUSR;
    if (attributes & FILE_ATTRIBUTE_SYSTEM) mode |= S_IXGRP;
    if (attributes & FILE_ATTRIBUTE_HIDDEN) mode |= S_IXOTH;
    if (Smb().smbc_getFunctionChmod(Plain())(Plain(), url.c_str(), mode) != 0) return FromErrno(errno);
    return ERROR_SUCCESS;
  });
}

DWORD RemoteDelete(std::u16string_view path) {
  return OnPath(path, [&](const std::string& url) -> DWORD {
    struct stat st{};
    if (Smb().smbc_getFunctionStat(Plain())(Plain(), url.c_str(), &st) != 0) return FromErrno(errno);
    // A folder is not deleted as a file: the answer is ERROR_ACCESS_DENIED, as from Windows'
    // DeleteFile, and RemoteRemoveFolder is the call for it.
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    // A read-only file is refused, as Windows refuses it.
    if (!(st.st_mode & S_IWUSR)) return ERROR_ACCESS_DENIED;
    if (Smb().smbc_getFunctionUnlink(Plain())(Plain(), url.c_str()) != 0) return FromErrno(errno);
    return ERROR_SUCCESS;
  });
}

DWORD RemoteCreateFolder(std::u16string_view path) {
  return OnPath(path, [&](const std::string& url) -> DWORD {
    // The folder flag matters here: ENOENT from a mkdir means that a parent is missing, which
    // Windows reports as ERROR_PATH_NOT_FOUND. An existing name comes back as
    // ERROR_ALREADY_EXISTS.
    if (Smb().smbc_getFunctionMkdir(Plain())(Plain(), url.c_str(), 0755) != 0) return FromErrno(errno, true);
    return ERROR_SUCCESS;
  });
}

DWORD RemoteRemoveFolder(std::u16string_view path) {
  return OnPath(path, [&](const std::string& url) -> DWORD {
    if (Smb().smbc_getFunctionRmdir(Plain())(Plain(), url.c_str()) != 0) return FromErrno(errno, true);
    return ERROR_SUCCESS;
  });
}

// Follows OnPath's pattern by hand because it needs two URLs, both made anew in each attempt.
DWORD RemoteRename(std::u16string_view from, std::u16string_view to, bool replace) {
  std::lock_guard guard(g_smbLock);
  PendingCall pending(AddressOf(to), CurrentDeadline());
  return Reconnecting(pending, [&]() -> DWORD {
    Done done;
    std::string source, target;
    DWORD error = 0;
    UncPath a, b;
    // A rename stays within one share, so other pairs get ERROR_NOT_SAME_DEVICE, the answer by
    // which a Windows caller knows to copy and delete instead. Servers are compared by ServerKey
    // and not by the spelling in the paths.
    if (!SplitUnc(from, &a) || !SplitUnc(to, &b) || !EqualNoCase(ServerKey(a.server), ServerKey(b.server)) ||
        !EqualNoCase(a.share, b.share))
      return ERROR_NOT_SAME_DEVICE;
    // Each Prepare replaces g_logon, so the logon in force is the one found for the source's
    // server, which the check above has matched with the target's.
    if (!Prepare(to, &target, &error) || !Prepare(from, &source, &error)) return error;
    struct stat st{};
    // A target that exists ends the call unless replace is set, and a folder is not replaced even
    // then. A file is deleted first to free the name for the rename.
    if (Smb().smbc_getFunctionStat(Plain())(Plain(), target.c_str(), &st) == 0) {
      if (!replace) return ERROR_ALREADY_EXISTS;
      if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
      if (Smb().smbc_getFunctionUnlink(Plain())(Plain(), target.c_str()) != 0) return FromErrno(errno);
    }
    if (Smb().smbc_getFunctionRename(Plain())(Plain(), source.c_str(), Plain(), target.c_str()) != 0) return FromErrno(errno);
    return ERROR_SUCCESS;
  });
}

DWORD RemoteList(std::u16string_view folder, std::vector<RemoteEntry>* out) {
  return OnPath(folder, [&](const std::string& url) -> DWORD {
    SMBCCTX* c = Plain();
    SMBCFILE* dir = Smb().smbc_getFunctionOpendir(c)(c, url.c_str());
    if (!dir) return FromErrno(errno, true);
    // Emptied only after the folder has opened, so a failed open leaves the caller's list as it
    // was.
    out->clear();
    struct stat st{};
    while (const libsmb_file_info* info = Smb().smbc_getFunctionReaddirPlus2(c)(c, dir, &st)) {
      if (!info->name || !std::strcmp(info->name, ".") || !std::strcmp(info->name, "..")) continue;
      RemoteEntry e;
      e.name = FromUtf8(info->name);
      // Here the attributes come as the server's own DOS bits, so FromStat's reading of the mode
      // is not needed. A value of 0 becomes FILE_ATTRIBUTE_NORMAL, as it does there.
      e.stat.attributes = info->attrs ? info->attrs : FILE_ATTRIBUTE_NORMAL;
      e.stat.size = (info->attrs & FILE_ATTRIBUTE_DIRECTORY) ? 0 : info->size;
      e.stat.creation = ToFileTime(info->btime_ts);
      e.stat.write = ToFileTime(info->mtime_ts);
      e.stat.access = ToFileTime(info->atime_ts);
      out->push_back(std::move(e));
    }
    Smb().smbc_getFunctionClosedir(c)(c, dir);
    return ERROR_SUCCESS;
  });
}

DWORD RemoteFreeSpace(std::u16string_view path, uint64_t* callerFree, uint64_t* total, uint64_t* free) {
  return OnPath(path, [&](const std::string& url) -> DWORD {
    struct statvfs sv{};
    if (Smb().smbc_getFunctionStatVFS(Plain())(Plain(), const_cast<char*>(url.c_str()), &sv) != 0)
      return FromErrno(errno, true);
    // libsmbclient gives the sector size as f_bsize and the sectors per
    // allocation unit as f_frsize; the counts are of allocation units.
    const uint64_t unit = static_cast<uint64_t>(sv.f_bsize) * (sv.f_frsize ? sv.f_frsize : 1);
    // With f_bsize 512 and f_frsize 8 a unit is 4096 bytes, so an f_bavail of 1000 gives 4096000.
    // f_bavail is what this caller may still use, f_bfree what is free on the whole volume. A null
    // pointer skips its value.
    if (callerFree) *callerFree = static_cast<uint64_t>(sv.f_bavail) * unit;
    if (total) *total = static_cast<uint64_t>(sv.f_blocks) * unit;
    if (free) *free = static_cast<uint64_t>(sv.f_bfree) * unit;
    return ERROR_SUCCESS;
  });
}

// The descriptor the PC's SMB server keeps for the file, asked and set as
// Windows does (SMB2's security information), in libsmbclient's text form.
DWORD RemoteGetSecurity(std::u16string_view path, DWORD information, std::vector<uint8_t>* descriptor) {
  return OnPath(path, [&](const std::string& url) -> DWORD {
    // The vector starts as zeros and the call is told of one byte less, so a zero always ends the
    // text that DescriptorFromText reads. The server's whole descriptor is fetched; information
    // picks the parts afterwards.
    std::vector<char> text(64 * 1024);
    if (Smb().smbc_getFunctionGetxattr(Plain())(Plain(), url.c_str(), "system.nt_sec_desc.*", text.data(),
                                                 text.size() - 1) < 0)
      return FromErrno(errno);
    return DescriptorFromText(text.data(), information, descriptor) ? ERROR_SUCCESS : ERROR_INVALID_SECURITY_DESCR;
  });
}

DWORD RemoteSetSecurity(std::u16string_view path, DWORD information, const std::vector<uint8_t>& descriptor) {
  // Converted before the lock and the network are touched: a descriptor that has no text form is
  // refused without a connection.
  const std::string text = DescriptorToText(descriptor, information);
  if (text.empty()) return ERROR_INVALID_SECURITY_DESCR;
  return OnPath(path, [&](const std::string& url) -> DWORD {
    if (Smb().smbc_getFunctionSetxattr(Plain())(Plain(), url.c_str(), "system.nt_sec_desc.*", text.c_str(),
                                                 text.size(), 0) != 0)
      return FromErrno(errno);
    return ERROR_SUCCESS;
  });
}

DWORD RemoteSetTimes(std::u16string_view path, const FILETIME* access, const FILETIME* write) {
  return OnPath(path, [&](const std::string& url) -> DWORD {
    struct stat st{};
    if (Smb().smbc_getFunctionStat(Plain())(Plain(), url.c_str(), &st) != 0) return FromErrno(errno);
    // utimes sets both times at once, so the present ones are read first and stay for whichever
    // pointer is null. Index 0 is the access time, 1 the write time. Nanoseconds are cut to
    // microseconds: 123456789 becomes 123456.
    struct timeval tv[2] = {{st.st_atim.tv_sec, st.st_atim.tv_nsec / 1000},
                            {st.st_mtim.tv_sec, st.st_mtim.tv_nsec / 1000}};
    if (access) tv[0] = ToTimeval(*access);
    if (write) tv[1] = ToTimeval(*write);
    if (Smb().smbc_getFunctionUtimes(Plain())(Plain(), url.c_str(), tv) != 0) return FromErrno(errno);
    return ERROR_SUCCESS;
  });
}

// Reconnecting's pattern written out, because the result is an object and not an error code. error
// must point at a value, since it is read here to decide on the second attempt; existed may be
// null.
std::unique_ptr<RemoteFile> RemoteFile::Open(std::u16string_view path, DWORD access, DWORD share, DWORD disposition,
                                             DWORD* error, bool* existed) {
  std::lock_guard guard(g_smbLock);
  PendingCall pending(AddressOf(path), CurrentDeadline());
  std::unique_ptr<RemoteFile> file = OpenOnce(path, access, share, disposition, error, existed);
  // Placed before the retry test, so that test reads the reason the call was ended and not the
  // errno it left behind.
  if (!file && pending.Ended()) *error = pending.Ended();
  if (file || *error != ERROR_UNEXP_NET_ERR) return file;
  PurgeSessions();
  file = OpenOnce(path, access, share, disposition, error, existed);
  if (!file && pending.Ended()) *error = pending.Ended();
  if (file) file->address_ = AddressOf(path);
  return file;
}

std::unique_ptr<RemoteFile> RemoteFile::OpenOnce(std::u16string_view path, DWORD access, DWORD share,
                                                 DWORD disposition, DWORD* error, bool* existed) {
  std::lock_guard guard(g_smbLock);
  Done done;
  std::string url;
  if (!Prepare(path, &url, error)) return nullptr;
  // What was asked for is kept in canRead_ and canWrite_, since the flags cannot show it: an open
  // for attributes alone asks for neither, goes out as O_RDONLY, and Read still refuses.
  const bool read = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  const bool write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    case OPEN_EXISTING: break;
    default: *error = ERROR_INVALID_PARAMETER; return nullptr;
  }
  // Windows names what others may do, libsmbclient what they may not, so the sense turns round:
  // FILE_SHARE_READ alone becomes DENY_WRITE, and no sharing becomes DENY_ALL. FILE_SHARE_DELETE
  // has no counterpart and is masked out.
  const DWORD rw = share & (FILE_SHARE_READ | FILE_SHARE_WRITE);
  const smbc_share_mode mode = rw == (FILE_SHARE_READ | FILE_SHARE_WRITE) ? SMBC_SHAREMODE_DENY_NONE
                               : rw == FILE_SHARE_READ                     ? SMBC_SHAREMODE_DENY_WRITE
                               : rw == FILE_SHARE_WRITE                    ? SMBC_SHAREMODE_DENY_READ
                                                                           : SMBC_SHAREMODE_DENY_ALL;
  SMBCCTX* c = Context(mode);
  if (!c) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  struct stat st{};
  // Asked before the open, which may create the file; afterwards there would be no telling whether
  // it had been there. The answer also serves the two checks below and existed.
  const bool was = Smb().smbc_getFunctionStat(Plain())(Plain(), url.c_str(), &st) == 0;
  if (was && S_ISDIR(st.st_mode)) {
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  if (was && write && !(st.st_mode & S_IWUSR)) {
    *error = ERROR_ACCESS_DENIED;  // a read-only file
    return nullptr;
  }
  SMBCFILE* f = Smb().smbc_getFunctionOpen(c)(c, url.c_str(), flags, 0644);
  // EEXIST comes from CREATE_NEW's O_EXCL, for which Windows' CreateFile gives ERROR_FILE_EXISTS
  // and not the ERROR_ALREADY_EXISTS of FromErrno.
  if (!f) {
    *error = errno == EEXIST ? ERROR_FILE_EXISTS : FromErrno(errno);
    return nullptr;
  }
  std::unique_ptr<RemoteFile> file(new RemoteFile());
  file->file_ = f;
  // A handle belongs to the context that opened it, so reads, writes and the close must go through
  // this one and not through Plain().
  file->context_ = c;
  file->path_ = std::u16string(path);
  file->address_ = AddressOf(path);
  file->canRead_ = read;
  file->canWrite_ = write;
  if (existed) *existed = was;
  *error = ERROR_SUCCESS;
  return file;
}

// A destructor has no way to report, so errors of the close and of setting the times are dropped.
// RemoteSetTimes works by path and takes the lock a second time.
RemoteFile::~RemoteFile() {
  std::lock_guard guard(g_smbLock);
  PendingCall pending(address_, CurrentDeadline());
  auto* c = static_cast<SMBCCTX*>(context_);
  if (file_) Smb().smbc_getFunctionClose(c)(c, static_cast<SMBCFILE*>(file_));
  // The times set through the handle outlast its writes, which the server
  // stamps at the close.
  if (timesSet_) RemoteSetTimes(path_, hasAccess_ ? &access_ : nullptr, hasWrite_ ? &write_ : nullptr);
}

// One libsmbclient read may bring less than asked, so it goes on until the buffer is full or the
// file ends. For 16 bytes from a 10-byte file the first round gives 10, the next 0, and the result
// is success with done at 10. After an error done still holds the count that arrived.
DWORD RemoteFile::Read(void* buffer, DWORD size, DWORD* done) {
  std::lock_guard guard(g_smbLock);
  PendingCall pending(address_, CurrentDeadline());
  *done = 0;
  if (!canRead_) return ERROR_ACCESS_DENIED;
  auto* c = static_cast<SMBCCTX*>(context_);
  auto* p = static_cast<char*>(buffer);
  while (*done < size) {
    const ssize_t n = Smb().smbc_getFunctionRead(c)(c, static_cast<SMBCFILE*>(file_), p + *done, size - *done);
    if (n < 0) return pending.Ended() ? pending.Ended() : FromErrno(errno);
    if (n == 0) break;
    *done += static_cast<DWORD>(n);
  }
  return ERROR_SUCCESS;
}

DWORD RemoteFile::Write(const void* buffer, DWORD size, DWORD* done) {
  std::lock_guard guard(g_smbLock);
  PendingCall pending(address_, CurrentDeadline());
  *done = 0;
  if (!canWrite_) return ERROR_ACCESS_DENIED;
  auto* c = static_cast<SMBCCTX*>(context_);
  const auto* p = static_cast<const char*>(buffer);
  while (*done < size) {
    const ssize_t n = Smb().smbc_getFunctionWrite(c)(c, static_cast<SMBCFILE*>(file_), p + *done, size - *done);
    // A write that takes nothing counts as a failure; otherwise the loop would go round for ever
    // without progress. A size of 0 never enters the loop and succeeds.
    if (n <= 0) return pending.Ended() ? pending.Ended() : n < 0 ? FromErrno(errno) : ERROR_WRITE_FAULT;
    *done += static_cast<DWORD>(n);
  }
  return ERROR_SUCCESS;
}

// distance and whence go to lseek unchanged, so whence must be SEEK_SET, SEEK_CUR or SEEK_END.
// Whatever the cause, a failure is reported as ERROR_NEGATIVE_SEEK.
DWORD RemoteFile::Seek(int64_t distance, int whence, uint64_t* position) {
  std::lock_guard guard(g_smbLock);
  PendingCall pending(address_, CurrentDeadline());
  auto* c = static_cast<SMBCCTX*>(context_);
  const off_t at = Smb().smbc_getFunctionLseek(c)(c, static_cast<SMBCFILE*>(file_), static_cast<off_t>(distance), whence);
  if (at < 0) return ERROR_NEGATIVE_SEEK;
  if (position) *position = static_cast<uint64_t>(at);
  return ERROR_SUCCESS;
}

DWORD RemoteFile::Stat(RemoteStat* out) {
  std::lock_guard guard(g_smbLock);
  PendingCall pending(address_, CurrentDeadline());
  auto* c = static_cast<SMBCCTX*>(context_);
  struct stat st{};
  if (Smb().smbc_getFunctionFstat(c)(c, static_cast<SMBCFILE*>(file_), &st) != 0) return FromErrno(errno);
  *out = FromStat(st);
  return ERROR_SUCCESS;
}

// The times are set at once by path and then remembered for the destructor to set again. They are
// noted only after the server has accepted them, and a null pointer leaves an earlier remembered
// time in place.
DWORD RemoteFile::SetTimes(const FILETIME* access, const FILETIME* write) {
  if (!canWrite_) return ERROR_ACCESS_DENIED;
  if (DWORD error = RemoteSetTimes(path_, access, write)) return error;
  timesSet_ = true;
  if (access) hasAccess_ = true, access_ = *access;
  if (write) hasWrite_ = true, write_ = *write;
  return ERROR_SUCCESS;
}

// Makes the current position the end of the file, as SetEndOfFile does. A seek of 0 from SEEK_CUR
// moves nothing and returns that position.
DWORD RemoteFile::Truncate() {
  std::lock_guard guard(g_smbLock);
  PendingCall pending(address_, CurrentDeadline());
  auto* c = static_cast<SMBCCTX*>(context_);
  const off_t at = Smb().smbc_getFunctionLseek(c)(c, static_cast<SMBCFILE*>(file_), 0, SEEK_CUR);
  if (at < 0 || Smb().smbc_getFunctionFtruncate(c)(c, static_cast<SMBCFILE*>(file_), at) != 0) return FromErrno(errno);
  return ERROR_SUCCESS;
}

// Tests a logon before a connection stands for it, so Prepare and CredentialsFor are left out: the
// given account and password go straight into g_logon, and Done removes them at the end whatever
// the outcome.
DWORD TryShareLogon(std::u16string_view server, std::u16string_view share, std::u16string_view account,
                    const SecretText& password) {
  std::lock_guard guard(g_smbLock);
  Done done;
  UncPath unc{std::u16string(server), std::u16string(share), {}};
  const std::string url = Url(unc);
  if (url.empty()) return ERROR_BAD_NETPATH;
  g_logon.account = ToUtf8(account);
  g_logon.password = password.Get();
  PendingCall pending(ResolveServer(server), CurrentDeadline());
  SMBCCTX* c = Plain();
  if (!c) return ERROR_NOT_ENOUGH_MEMORY;
  // A fresh logon: nothing libsmbclient kept of an earlier one answers for it.
  Smb().smbc_getFunctionPurgeCachedServers(c)(c);
  // Opening the share's root makes libsmbclient connect and log on, which is the whole test; the
  // folder's contents are not read.
  SMBCFILE* dir = Smb().smbc_getFunctionOpendir(c)(c, url.c_str());
  // Saved at once, as the calls that follow may change errno before it is examined.
  const int e = errno;
  if (dir) {
    Smb().smbc_getFunctionClosedir(c)(c, dir);
    return ERROR_SUCCESS;
  }
  if (pending.Ended()) return pending.Ended();
  if (e == EACCES || e == EPERM) return ERROR_LOGON_FAILURE;
  // The server answered but knows no such share, hence ERROR_BAD_NET_NAME; what is left over
  // counts as a server that was not reached.
  if (e == ENOENT || e == ENODEV) return ERROR_BAD_NET_NAME;
  return ERROR_BAD_NETPATH;
}

namespace {
// Goes through the four modes that OpenOnce can choose, since each context keeps its own sessions.
// Context makes one that does not exist yet, and a null one is passed over. The caller must hold
// g_smbLock.
void PurgeSessions() {
  for (smbc_share_mode m : {SMBC_SHAREMODE_DENY_NONE, SMBC_SHAREMODE_DENY_WRITE, SMBC_SHAREMODE_DENY_READ,
                            SMBC_SHAREMODE_DENY_ALL})
    if (SMBCCTX* c = Context(m)) Smb().smbc_getFunctionPurgeCachedServers(c)(c);
}

}  // namespace

namespace {

// Kept apart from FromErrno because a pipe's errors read differently: ENODEV also means that there
// is no such pipe, and EPERM is a failed logon where EACCES is a refusal by the pipe.
// ERROR_UNEXP_NET_ERR leads to no second attempt here.
DWORD PipeError(int e) {
  switch (e) {
    case ENOENT:
    case ENODEV: return ERROR_FILE_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EPERM: return ERROR_LOGON_FAILURE;
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ETIMEDOUT: return ERROR_BAD_NETPATH;
    default: return ERROR_UNEXP_NET_ERR;
  }
}

// What RemotePipe's untyped file_ points to. The address stays with the handle because each later
// call needs it for its PendingCall. RemotePipe owns the object and deletes it in its destructor.
struct OpenPipe {
  SMBCFILE* file;
  std::string address;
};

}  // namespace

std::unique_ptr<RemotePipe> RemotePipe::Open(std::u16string_view server, std::u16string_view name, bool anonymous,
                                             DWORD* error) {
  std::lock_guard guard(g_smbLock);
  Done done;
  const std::string address = ResolveServer(server);
  if (address.empty()) {
    *error = ERROR_BAD_NETPATH;
    return nullptr;
  }
  SMBCCTX* c = Plain();
  if (!c) {
    *error = ERROR_NO_NETWORK;
    return nullptr;
  }
  PendingCall call(address, CurrentDeadline());
  // An anonymous open, or a server without credentials, leaves the logon empty, and Authenticate
  // then hands over empty strings.
  g_logon.Clear();
  Credentials logon;
  if (!anonymous && CredentialsFor(server, &logon)) g_logon.Set(logon);
  const std::string url = "smb://" + address + "/IPC$/" + ToUtf8(name);
  // Named pipes are opened as files in the server's IPC$ share. O_RDWR lets requests and replies
  // share the one handle, and without O_CREAT a missing pipe is an error.
  SMBCFILE* f = Smb().smbc_getFunctionOpen(c)(c, url.c_str(), O_RDWR, 0);
  const int e = errno;
  if (!f) {
    *error = call.Ended() ? call.Ended() : PipeError(e);
    return nullptr;
  }
  std::unique_ptr<RemotePipe> pipe(new RemotePipe());
  pipe->file_ = new OpenPipe{f, address};
  *error = ERROR_SUCCESS;
  return pipe;
}

RemotePipe::~RemotePipe() {
  auto* open = static_cast<OpenPipe*>(file_);
  if (!open) return;
  std::lock_guard guard(g_smbLock);
  PendingCall call(open->address, CurrentDeadline());
  Smb().smbc_getFunctionClose(Plain())(Plain(), open->file);
  delete open;
}

// Sends the whole buffer or returns an error, going on after a partial write. Nothing is repeated
// over a fresh session: the open handle belongs to the old one, so the caller has to open the pipe
// again.
DWORD RemotePipe::Write(const void* data, size_t size) {
  auto* open = static_cast<OpenPipe*>(file_);
  std::lock_guard guard(g_smbLock);
  PendingCall call(open->address, CurrentDeadline());
  const auto* p = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = Smb().smbc_getFunctionWrite(Plain())(Plain(), open->file, p + done, size - done);
    if (n <= 0) return call.Ended() ? call.Ended() : ERROR_UNEXP_NET_ERR;
    done += static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

// Unlike RemoteFile::Read, an end before size bytes is an error, as the caller counts on a full
// buffer. For 16 bytes, reads of 10 and 6 succeed; 10 and then 0 fail, with the first 10 already
// in data.
DWORD RemotePipe::ReadExact(void* data, size_t size) {
  auto* open = static_cast<OpenPipe*>(file_);
  std::lock_guard guard(g_smbLock);
  PendingCall call(open->address, CurrentDeadline());
  auto* p = static_cast<char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = Smb().smbc_getFunctionRead(Plain())(Plain(), open->file, p + done, size - done);
    if (n <= 0) return call.Ended() ? call.Ended() : ERROR_UNEXP_NET_ERR;
    done += static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

// The entry for callers outside this namespace block: it takes the lock that PurgeSessions expects
// to be held already.
void ForgetShareSessions() {
  std::lock_guard guard(g_smbLock);
  PurgeSessions();
}

}  // namespace qvplat::net
