// Other computers of the network, as the layer stands them in: each a
// simulated machine of its own, whose shares a real smbd serves and whose
// registry, services, spooler, shares and workstation data the layer's
// agent serves behind that smbd, on the named pipes of its IPC$ share
// (DCE/RPC, platform/src/net/). This header is the agent's entry and what
// the stand-in modules (netapi32.dll) ask of other computers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "win/base.h"

namespace qvplat {

struct PcAgentOptions {
  std::string address;               // the PC's IPv4 address, where its smbd listens
  std::filesystem::path smbConfig;   // smbd's configuration: the shares it serves, its "ncalrpc dir"
  std::vector<std::string> smbd;     // smbd's command line, started, stopped and restarted by the agent; empty: none
  // The PC's own account that holds the modules its spooler loaded open
  // (deny write) through its smbd while the spooler runs, and the file of
  // the PC that keeps its password (mode 0600); empty: nothing is held.
  std::u16string holderAccount;
  std::filesystem::path holderPasswordFile;
};
// Serves the current machine (QV_MACHINE) as the PC at options.address
// until SIGTERM or SIGINT; then stops smbd. Returns the process's exit code.
int RunPcAgent(const PcAgentOptions& options);

// ---- What the stand-in modules ask of another computer -------------------------------------
// Whether a server name ("\\pc", "pc") names another computer.
bool IsOtherComputerName(const char16_t* server);

struct RemoteWorkstation {
  DWORD platform = 0, major = 0, minor = 0;
  std::u16string computer, domain;
};
// Each answers a Windows or network error code (0 done).
DWORD QueryRemoteWorkstation(const char16_t* server, RemoteWorkstation* out);  // as a null session

struct RemoteShareInfo {
  std::u16string name, remark, path;
  DWORD type = 0;
};
DWORD ListRemoteShares(const char16_t* server, std::vector<RemoteShareInfo>* out);
DWORD GetRemoteShare(const char16_t* server, std::u16string_view share, RemoteShareInfo* out);

// Asks the other computer to shut down or restart (InitiateSystemShutdownEx).
DWORD RemoteShutdown(const char16_t* server, const char16_t* message, DWORD timeout, BOOL force, BOOL reboot,
                     DWORD reason);

}  // namespace qvplat
