// The agent of a simulated PC: its smbd, and the PC's RPC interfaces behind
// it. smbd (told "rpc start on demand helpers = no") hands each IPC$ pipe a
// client opens to the Unix socket np/<pipe> of its "ncalrpc dir"; the agent
// listens there, a thread per connection, and answers as the PC (its
// registry, services, shares, workstation data here; its spooler's
// operations, which the spool wing registers).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "net/agent_pc.h"
#include "net/rpc_server.h"
#include "qvplat/machine.h"
#include "qvplat/remote_pc.h"
#include "qvplat/text.h"

namespace qvplat::net {
namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

// smbd's folder of the pipes' sockets: "<ncalrpc dir>/np".
std::filesystem::path PipeFolder(const std::filesystem::path& smbConfig) {
  std::ifstream in(smbConfig);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    key.erase(0, key.find_first_not_of(" \t"));
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    value.erase(0, value.find_first_not_of(" \t"));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
    if (key == "ncalrpc dir") return std::filesystem::path(value) / "np";
  }
  return {};
}

int Listen(const std::filesystem::path& path) {
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof at.sun_path) return -1;
  std::strcpy(at.sun_path, path.c_str());
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace
}  // namespace qvplat::net

namespace qvplat {

int RunPcAgent(const PcAgentOptions& options) {
  using namespace net;
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const std::filesystem::path folder = PipeFolder(options.smbConfig);
  if (folder.empty()) {
    std::fprintf(stderr, "qvpcagent: %s names no \"ncalrpc dir\"\n", options.smbConfig.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // smbd takes the folder only as its owner's alone.
  ::chmod(folder.parent_path().c_str(), 0755);
  ::chmod(folder.c_str(), 0700);

  PcLife life(options);
  rpc::Serve(rpc::Winreg(), [&life](uint16_t op, ndr::Reader& in, ndr::Writer& out, rpc::Call& call) {
    return ServeWinreg(op, in, out, call, life);
  });
  rpc::Serve(rpc::Svcctl(), ServeSvcctl);
  rpc::Serve(rpc::Srvsvc(), [&life](uint16_t op, ndr::Reader& in, ndr::Writer& out, rpc::Call& call) {
    return ServeSrvsvc(op, in, out, call, life);
  });
  rpc::Serve(rpc::Wkssvc(), ServeWkssvc);
  rpc::Serve(rpc::Lsarpc(), ServeLsarpc);

  struct Listener {
    int fd;
    std::u16string pipe;
  };
  std::vector<Listener> listeners;
  for (const std::u16string& pipe : rpc::ServedPipes()) {
    const int fd = Listen(folder / ToUtf8(pipe));
    if (fd < 0) {
      std::fprintf(stderr, "qvpcagent: cannot listen on %s: %s\n", (folder / ToUtf8(pipe)).c_str(),
                   std::strerror(errno));
      for (const Listener& l : listeners) ::close(l.fd);
      return 2;
    }
    listeners.push_back({fd, pipe});
  }
  if (!life.Start()) {
    for (const Listener& l : listeners) ::close(l.fd);
    return 2;
  }
  std::printf("qvpcagent: ready on %s\n", options.address.c_str());
  std::fflush(stdout);
  std::vector<std::thread> threads;
  std::vector<pollfd> polled;
  for (const Listener& l : listeners) polled.push_back({l.fd, POLLIN, 0});
  while (!g_stop) {
    if (::poll(polled.data(), polled.size(), 200) <= 0) continue;
    for (size_t i = 0; i < polled.size(); ++i) {
      if (!(polled[i].revents & POLLIN)) continue;
      const int fd = ::accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      life.Track(fd);
      const std::u16string pipe = listeners[i].pipe;
      // What the spooler holds open follows its state and its modules: a
      // call of the service manager or the spooler may change them.
      const bool changes = pipe == u"svcctl" || pipe == u"spoolss";
      threads.emplace_back([fd, pipe, changes, &life] {
        rpc::ServeConnection(fd, pipe, [&life, changes] {
          if (changes) life.Refresh();
          life.AfterAnswer();
        });
        life.Untrack(fd);  // before the socket closes, whose number may come again
        ::close(fd);
      });
    }
  }
  for (const Listener& l : listeners) ::close(l.fd);
  life.DropConnections();
  for (auto& t : threads) t.join();
  life.Stop();
  return 0;
}

}  // namespace qvplat
