// The agent's PC (agent_server.cpp serves its pipes): its smbd, the
// spooler's modules held open, its restart, its shares; and the operations
// of its registry, services, server and workstation interfaces
// (agent_ops.cpp).
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/ndr.h"
#include "net/remote.h"
#include "net/rpc_server.h"
#include "qvplat/remote_pc.h"

namespace qvplat::net {

class PcLife {
 public:
  explicit PcLife(const PcAgentOptions& options) : options_(options) {}
  ~PcLife();
  bool Start();  // smbd, and the spooler's modules held
  void Stop();
  // Holds or lets go of the spooler's modules as its state and its drivers
  // and monitors are now.
  void Refresh();
  // The shares its smbd serves and the shared printers of its spooler.
  std::vector<RemoteShareInfo> Shares() const;
  // The shut-down or restart a caller asks for (the layer's own call checks
  // its right); a restart begins once its answer has gone out.
  DWORD Shutdown(bool reboot, bool force, DWORD timeout, DWORD reason, std::u16string message);
  void Track(int fd);
  void Untrack(int fd);
  void DropConnections();
  void AfterAnswer();

 private:
  bool StartSmbd();
  void StopSmbd();
  void Restart();
  std::vector<std::u16string> ModulesToHold() const;

  const PcAgentOptions options_;
  pid_t smbd_ = -1;
  std::mutex lock_;  // the held modules and the restart
  std::vector<std::pair<std::u16string, std::unique_ptr<RemoteFile>>> held_;
  bool holderConnected_ = false;
  std::mutex fdsLock_;
  std::set<int> fds_;
  std::thread restart_;
  bool restartAsked_ = false;
};

uint32_t ServeWinreg(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, rpc::Call& call, PcLife& life);
uint32_t ServeSvcctl(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, rpc::Call& call);
uint32_t ServeSrvsvc(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, rpc::Call& call, PcLife& life);
uint32_t ServeWkssvc(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, rpc::Call& call);
uint32_t ServeLsarpc(uint16_t opnum, ndr::Reader& in, ndr::Writer& out, rpc::Call& call);

}  // namespace qvplat::net
