// What the layer's other wings reach other computers through: the
// process's connections to their shares (WNetAddConnection2), their files
// over SMB (Debian's libsmbclient against each PC's smbd), and the named
// pipes of its IPC$ share that its RPC interfaces answer on (net/rpc_client.h).
//
// A UNC path "\\server\share\..." names another computer unless the server
// is this computer (its NetBIOS name, ".", "localhost") or the machine has a
// folder standing for it (root/unc/<server>): those keep their own folders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/logon.h"
#include "win/base.h"

namespace qvplat::net {

// ---- Names ----------------------------------------------------------------------------
// A server as the tables key it: leading backslashes dropped, upper-cased.
std::u16string ServerKey(std::u16string_view server);
// True for "", ".", "localhost" and this computer's name (with or without "\\").
bool IsThisComputer(std::u16string_view server);
// A server name ("\\pc" or "pc") of another computer.
bool IsOtherComputer(const char16_t* server);
// The server's IPv4 address text by the host's resolver; empty when unknown.
std::string ResolveServer(std::u16string_view server);

// ---- Connections ------------------------------------------------------------------------
struct Credentials {
  std::u16string account;
  SecretText password;
};
// The credentials of this process's connection to a share of the server;
// false without one.
bool CredentialsFor(std::u16string_view server, Credentials* out);

// ---- Files ------------------------------------------------------------------------------
struct UncPath {
  std::u16string server, share, rest;  // rest without its leading '\', may be empty
};
bool SplitUnc(std::u16string_view path, UncPath* out);
// "\\server\share..." of another computer that the machine has no folder for.
bool IsRemoteFilePath(std::u16string_view path);

struct RemoteStat {
  DWORD attributes = 0;
  uint64_t size = 0;
  FILETIME creation{}, access{}, write{};
};
struct RemoteEntry {
  std::u16string name;
  RemoteStat stat;
};

// Each answers a Windows error code (0 done).
DWORD RemoteStatPath(std::u16string_view path, RemoteStat* out);
DWORD RemoteSetAttributes(std::u16string_view path, DWORD attributes);
DWORD RemoteDelete(std::u16string_view path);
DWORD RemoteCreateFolder(std::u16string_view path);
DWORD RemoteRemoveFolder(std::u16string_view path);
DWORD RemoteRename(std::u16string_view from, std::u16string_view to, bool replace);
// The entries of a folder ("." and ".." left out).
DWORD RemoteList(std::u16string_view folder, std::vector<RemoteEntry>* out);
DWORD RemoteFreeSpace(std::u16string_view path, uint64_t* callerFree, uint64_t* total, uint64_t* free);
DWORD RemoteSetTimes(std::u16string_view path, const FILETIME* access, const FILETIME* write);
// A file's owner and access list as the PC's SMB server keeps them
// (self-relative descriptors; the information bits of GetFileSecurityW).
DWORD RemoteGetSecurity(std::u16string_view path, DWORD information, std::vector<uint8_t>* descriptor);
DWORD RemoteSetSecurity(std::u16string_view path, DWORD information, const std::vector<uint8_t>& descriptor);

// An open file of another computer. The share mode becomes the open's own
// (deny none, read, write or all), which the PC's smbd holds against its
// other clients.
class RemoteFile {
 public:
  // `existed` tells whether the file was there before (OPEN_ALWAYS,
  // CREATE_ALWAYS). Null with *error set on failure.
  static std::unique_ptr<RemoteFile> Open(std::u16string_view path, DWORD access, DWORD share, DWORD disposition,
                                          DWORD* error, bool* existed);
  ~RemoteFile();
  DWORD Read(void* buffer, DWORD size, DWORD* done);
  DWORD Write(const void* buffer, DWORD size, DWORD* done);
  DWORD Seek(int64_t distance, int whence, uint64_t* position);
  DWORD Stat(RemoteStat* out);
  DWORD SetTimes(const FILETIME* access, const FILETIME* write);
  DWORD Truncate();
  bool CanRead() const { return canRead_; }
  bool CanWrite() const { return canWrite_; }
  const std::u16string& Path() const { return path_; }

 private:
  RemoteFile() = default;
  static std::unique_ptr<RemoteFile> OpenOnce(std::u16string_view path, DWORD access, DWORD share, DWORD disposition,
                                              DWORD* error, bool* existed);
  void* file_ = nullptr;     // SMBCFILE
  void* context_ = nullptr;  // SMBCCTX of its share mode
  std::u16string path_;
  std::string address_;  // the server's, for the calls' bound
  bool canRead_ = false, canWrite_ = false;
  bool timesSet_ = false, hasAccess_ = false, hasWrite_ = false;
  FILETIME access_{}, write_{};
};

// A named pipe of another computer's IPC$ share ("winreg", "spoolss"...),
// opened with the process's logon to that computer, or as a null session.
// Each call waits at most the thread's pending call's deadline
// (net/call_bound.h). Errors: ERROR_BAD_NETPATH (the computer does not
// answer), ERROR_LOGON_FAILURE, ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND
// (no such pipe), ERROR_UNEXP_NET_ERR (the connection broke),
// ERROR_OPERATION_ABORTED (cancelled), ERROR_SEM_TIMEOUT (no answer in time).
class RemotePipe {
 public:
  static std::unique_ptr<RemotePipe> Open(std::u16string_view server, std::u16string_view name, bool anonymous,
                                          DWORD* error);
  ~RemotePipe();
  DWORD Write(const void* data, size_t size);
  // Exactly `size` bytes: a pipe read never asks more than the peer sent,
  // which it would wait for.
  DWORD ReadExact(void* data, size_t size);

 private:
  RemotePipe() = default;
  void* file_ = nullptr;  // SMBCFILE
};

// Connects `account` with `password` to \\server\share (the logon smbd makes);
// 0, ERROR_LOGON_FAILURE, ERROR_BAD_NET_NAME or ERROR_BAD_NETPATH.
DWORD TryShareLogon(std::u16string_view server, std::u16string_view share, std::u16string_view account,
                    const SecretText& password);
// Forgets what libsmbclient keeps of the server's sessions.
void ForgetShareSessions();

}  // namespace qvplat::net
