// Test fixture: other PCs of the network, each a machine of its own whose
// shares a real smbd serves and whose registry, services, spooler, shares
// and workstation data the layer's agent (qvpcagent) serves on the named
// pipes smbd hands it, on an address of 127.0.0.0/8 in a network namespace
// the test program made; their names resolve through a hosts file bound on
// /etc/hosts in the program's own mount namespace.
//
// The namespaces need root; without it (or without smbd) the tests skip,
// saying why. The namespaces are entered once per test program, by its
// first such test, on its main thread: later threads and the programs it
// starts are in them. Each test's PCs are started afresh and stopped and
// removed with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fresh_machine.h"

namespace qvtest {

struct PcDescription {
  std::string name = "PC-A";          // its computer name, which the hosts file resolves
  std::string address = "127.0.0.2";  // where its smbd and agent listen
  std::string winver = "6.1.7601";    // Windows 7
  std::string processor = "x64";      // or "x86"
  std::string administratorPassword = "Admin-A1";  // of its account "Administrator"
  uint64_t freeBytes = 0;  // the room its disk tells over its shares (0: the host's)
};

class RemotePc {
 public:
  RemotePc(PcDescription description, std::filesystem::path root, std::filesystem::path localRoot);
  ~RemotePc();
  RemotePc(const RemotePc&) = delete;
  RemotePc& operator=(const RemotePc&) = delete;

  const PcDescription& description() const { return description_; }
  std::u16string Unc() const;  // "\\PC-A"
  const std::filesystem::path& root() const { return root_; }
  // The host path of one of its files ("C:\Windows\x" -> root/c/Windows/x).
  std::filesystem::path HostPath(std::u16string_view windowsPath) const;
  // Runs `work` with the PC's machine as the process's (its registry and
  // files as its own programs see them), then back on the test's.
  void OnMachine(const std::function<void()>& work) const;

  // Starts its smbd and agent; empty, or why it failed.
  std::string Start();
  void Stop();
  bool Running() const { return agent_ > 0; }
  // A PC that stops answering its RPC: its agent stopped where it stands
  // (its smbd still serves files and takes the pipes' opens); Thaw lets it
  // go on.
  void Freeze();
  void Thaw();

  // How many times the PC has restarted (its agent counts each), and a wait
  // for the count to reach `count`.
  int Restarts() const;
  bool WaitForRestarts(int count, std::chrono::milliseconds limit) const;
  // Everything its smbd and agent logged, to check what they never say.
  std::string Logs() const;
  // Runs the built program `builtName` as the PC's own service `name` (its
  // program file in the PC's system folder), started now and with each
  // restart of the PC, stopped with the PC; empty, or why it did not start.
  std::string RunService(const std::string& name, const char* builtName);

 private:
  std::string WriteSmbConfig() const;
  PcDescription description_;
  std::filesystem::path root_, localRoot_, state_;
  void StopServices();
  pid_t agent_ = -1;
  bool frozen_ = false;
  int output_ = -1;
  std::vector<std::u16string> services_;
};

class RemotePcTest : public FreshMachine {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A PC made from `d` and started; null with the test failed when it cannot start.
  RemotePc* StartPc(const PcDescription& d);
  // Stops and removes the PCs started so far.
  void StopPcs();

 private:
  std::vector<std::unique_ptr<RemotePc>> pcs_;
};

// Why the remote PCs cannot be made here, or empty; enters the namespaces on
// its first call in a process. With `inCurrentNetwork` the PCs' addresses go
// on the loopback of the network the calling thread has already (one of its
// own, made before for other peers, such as the printer simulator's link),
// and only the mount namespace is new.
std::string EnterPcNetwork(bool inCurrentNetwork = false);

}  // namespace qvtest
