// The agent's PC (agent_server.cpp): its smbd, the spooler's modules held
// open, its restart, its shares; and the operations of its registry,
// services and system (agent_ops.cpp).
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/agent_server.h"
#include "net/remote.h"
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
  DWORD ServeSystem(Op op, Reader& in, Writer& out);
  void Track(int fd);
  void Untrack(int fd);
  void DropConnections();
  // A restart asked for begins once its answer has gone out.
  void AfterAnswer();

 private:
  bool StartSmbd();
  void StopSmbd();
  void Restart();
  std::vector<RemoteShareInfo> Shares() const;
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

DWORD ServeWorkstationInfo(Writer& out);
DWORD ServeRegistry(Op op, Reader& in, Writer& out, SessionHandles& handles);
DWORD ServeServices(Op op, Reader& in, Writer& out, SessionHandles& handles);

}  // namespace qvplat::net
