// The client of other computers' RPC interfaces over their named pipes
// (net/remote.h RemotePipe): one bound pipe per computer, interface and
// logon (the process's connection's, or a null session), kept until the
// process's connections to that computer end. A call is its opnum and NDR
// stub (net/ndr.h); its answer the response's stub. Each call waits at most
// the bound of net/call_bound.h, and ends at once when cancelled.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/rpc_pdu.h"
#include "win/base.h"

namespace qvplat::net {
class RemotePipe;
}

namespace qvplat::net::rpc {

struct Interface {
  const char16_t* pipe;  // its name under \PIPE\ of the IPC$ share
  SyntaxId syntax;
};
const Interface& Winreg();   // the remote registry
const Interface& Svcctl();   // the service control manager
const Interface& Spoolss();  // the print spooler
const Interface& Srvsvc();   // the server service (shares)
const Interface& Wkssvc();   // the workstation service
const Interface& Lsarpc();   // the local security authority (the SMB client's descriptor calls open it)

// The Windows errors of a call that did not come back: the computer or its
// service does not answer, the exchange broke or ran out of time, the
// user cancelled it.
inline constexpr DWORD kServerUnavailable = 1722;  // RPC_S_SERVER_UNAVAILABLE
inline constexpr DWORD kCallFailed = 1726;         // RPC_S_CALL_FAILED
inline constexpr DWORD kCallCancelled = 1818;      // RPC_S_CALL_CANCELLED

class Binding {
 public:
  ~Binding();
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;
  // The answer's stub; 0, or the Windows error of the call's fault or of
  // its failed exchange (after which the binding is broken: what was
  // opened through it is gone).
  DWORD Call(uint16_t opnum, const std::vector<uint8_t>& stub, std::vector<uint8_t>* answer);
  bool Broken() const;
  const std::u16string& Server() const { return server_; }

 private:
  friend std::shared_ptr<Binding> Bind(std::u16string_view, const Interface&, bool, DWORD*);
  friend DWORD CallOnce(std::u16string_view, const Interface&, bool, uint16_t, const std::vector<uint8_t>&,
                        std::vector<uint8_t>*, std::shared_ptr<Binding>*);
  Binding() = default;
  DWORD Exchange(uint16_t opnum, const std::vector<uint8_t>& stub, std::vector<uint8_t>* answer, bool* sentNothing);
  mutable std::mutex lock_;
  std::unique_ptr<RemotePipe> pipe_;
  std::u16string server_;
  std::string address_;
  uint16_t maxSend_ = kPipeFragment;
  uint32_t nextCall_ = 1;
  bool broken_ = false;
};

// The process's binding to the interface on `server`; bound now when it has
// none or only a broken one. Null with *error: kServerUnavailable (the
// computer or its service does not answer), ERROR_ACCESS_DENIED (the logon
// or the pipe refused), kCallCancelled.
std::shared_ptr<Binding> Bind(std::u16string_view server, const Interface& interface, bool anonymous, DWORD* error);
// A call that opens (or needs nothing opened before): made once more over a
// fresh binding when the kept one had broken before the call left (the
// computer restarted). The binding used comes back in *used.
DWORD CallOnce(std::u16string_view server, const Interface& interface, bool anonymous, uint16_t opnum,
               const std::vector<uint8_t>& stub, std::vector<uint8_t>* answer,
               std::shared_ptr<Binding>* used = nullptr);
// Forgets the process's bindings to the server (its connections ended).
void CloseBindings(std::u16string_view server);

}  // namespace qvplat::net::rpc
