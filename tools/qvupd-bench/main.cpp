// qvupd-bench: how fast the updater's clients fetch a large package. Serves
// one package file of --size MiB (256 unless told) from the test servers on
// the loopback (Python's http.server, and pyftpdlib on port 21 in a network
// of the program's own), fetches it --rounds times (3 unless told) through
// the updater's HTTP and FTP clients into a fresh machine and through curl
// into the same folder, and prints each route's median MB/s, the ratio to
// curl's, and the most memory a fetch of the clients added to the process
// beside its bound. Ends with 1 when a fetch failed or went over the bound.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>

#include "local_server.h"
#include "private_network.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvupd/FtpSession.h"
#include "qvupd/HttpSession.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What a fetch of the clients may add to the process's resident memory.
constexpr long kMemoryBoundKiB = 32 * 1024;
constexpr const char* kPackage = "P7410_bench.exe";

// One of the process's memory lines of /proc/self/status, in KiB.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
      return std::atol(line.c_str() + length + 1);
  return -1;
}

// The peak from now on: the kernel sets the high-water mark back to the
// present resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The package: bytes of a simple generator, so nothing in the path can
// shorten it.
bool WritePackage(const fs::path& file, uint64_t bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::vector<uint64_t> block(1 << 17);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint64_t done = 0; done < bytes && out;) {
    for (uint64_t& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const uint64_t piece = std::min<uint64_t>(bytes - done, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(piece));
    done += piece;
  }
  return static_cast<bool>(out);
}

// curl's fetch of `url` into `file`: its seconds, or nothing when it failed.
std::optional<double> Curl(const std::string& url, const fs::path& file) {
  std::vector<std::string> args = {"curl", "--silent", "--show-error", "--fail", "--output", file.string(), url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return seconds;
}

struct Round {
  double seconds = 0;
  long addedKiB = 0;
};

// One fetch of the clients, timed, with what it added to the peak.
template <class Fetch>
std::optional<Round> Timed(Fetch fetch) {
  const long before = StatusKiB("VmRSS");
  ResetPeak();
  const auto start = Clock::now();
  if (!fetch()) return std::nullopt;
  Round round;
  round.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  round.addedKiB = StatusKiB("VmHWM") - before;
  return round;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Route {
  const char* name = "";
  std::vector<double> clientSeconds, curlSeconds;
  long mostAddedKiB = 0;
  bool failed = false;
};

void Print(const Route& route, uint64_t bytes) {
  if (route.failed) {
    std::printf("%-5s failed\n", route.name);
    return;
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  const double client = mb / Median(route.clientSeconds);
  const double curl = mb / Median(route.curlSeconds);
  std::printf("%-5s clients %8.1f MB/s   curl %8.1f MB/s   ratio %.2f   memory added at most %ld KiB (bound %ld KiB)%s\n",
              route.name, client, curl, client / curl, route.mostAddedKiB, kMemoryBoundKiB,
              route.mostAddedKiB > kMemoryBoundKiB ? "  OVER" : "");
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t mib = 256;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (!std::getenv("QV_SOURCE_DIR")) setenv("QV_SOURCE_DIR", QV_SOURCE_DIR_VALUE, 1);
  const uint64_t bytes = mib << 20;

  const fs::path root = qvplat::CreateFreshMachine("qvupd-bench");
  if (root.empty()) {
    std::fprintf(stderr, "no machine\n");
    return 1;
  }
  const fs::path served = root / "served";
  const fs::path work = root / "c" / "bench";
  fs::create_directories(work);
  if (!WritePackage(served / "pkg" / kPackage, bytes)) {
    std::fprintf(stderr, "cannot write the package\n");
    return 1;
  }
  std::printf("a package of %llu MiB, %d rounds a route\n", static_cast<unsigned long long>(mib), rounds);

  // Port 21 needs the network of the program's own; the HTTP server runs in
  // it too, so that both routes go over the same loopback.
  std::string why;
  const bool ftp = qvtest::EnterPrivateNetwork(&why);
  if (!ftp) std::printf("ftp   left out: %s\n", why.c_str());
  const std::string python = qvtest::SystemPython();
  qvtest::LocalServer http(python, "http_server.py", {"--root", served.string()});
  std::unique_ptr<qvtest::LocalServer> ftpServer;
  if (ftp) ftpServer = std::make_unique<qvtest::LocalServer>(python, "ftp_server.py",
                                                            std::vector<std::string>{"--root", served.string(), "--port", "21"});

  const fs::path fetched = work / kPackage;
  auto fetchedWhole = [&] {
    std::error_code ec;
    const bool whole = fs::file_size(fetched, ec) == bytes;
    fs::remove(fetched, ec);
    return whole;
  };
  const std::string httpUrl = "http://127.0.0.1:" + std::to_string(http.port()) + "/pkg/" + kPackage;
  const std::string ftpUrl = std::string("ftp://qv:secret@127.0.0.1/pkg/") + kPackage;

  std::vector<Route> routes;
  Route web;
  web.name = "http";
  for (int r = 0; r < rounds && !web.failed && http.port(); ++r) {
    auto round = Timed([&] {
      qvupd::CHttpSession session;
      int status = 0;
      return session.DownloadFile(qvplat::FromUtf8(httpUrl), u"Accept: */*", u"C:\\bench", &status) ==
                 qvupd::kDownloadDone &&
             fetchedWhole();
    });
    auto curl = Curl(httpUrl, fetched);
    if (!round || !curl || !fetchedWhole()) {
      web.failed = true;
      break;
    }
    web.clientSeconds.push_back(round->seconds);
    web.curlSeconds.push_back(*curl);
    web.mostAddedKiB = std::max(web.mostAddedKiB, round->addedKiB);
  }
  web.failed = web.failed || web.clientSeconds.empty();
  routes.push_back(web);

  if (ftpServer && ftpServer->port() == 21) {
    Route files;
    files.name = "ftp";
    for (int r = 0; r < rounds && !files.failed; ++r) {
      auto round = Timed([&] {
        qvupd::CFtpSession session;
        return session.Connect(u"127.0.0.1", u"Accept: */*", u"qv", u"secret") == 1 &&
               session.SetCurrentDirectory(u"pkg") != 0 &&
               session.DownloadFile(qvplat::FromUtf8(kPackage), u"C:\\bench") == qvupd::kDownloadDone &&
               fetchedWhole();
      });
      auto curl = Curl(ftpUrl, fetched);
      if (!round || !curl || !fetchedWhole()) {
        files.failed = true;
        break;
      }
      files.clientSeconds.push_back(round->seconds);
      files.curlSeconds.push_back(*curl);
      files.mostAddedKiB = std::max(files.mostAddedKiB, round->addedKiB);
    }
    routes.push_back(files);
  } else if (ftp) {
    std::printf("ftp   left out: no FTP server on port 21 (pyftpdlib missing? scripts/setup.sh)\n");
  }

  bool good = true;
  for (const Route& route : routes) {
    Print(route, bytes);
    good = good && !route.failed && route.mostAddedKiB <= kMemoryBoundKiB;
  }
  ftpServer.reset();
  std::error_code ec;
  if (!std::getenv("QV_KEEP_MACHINE")) fs::remove_all(root, ec);
  return good ? 0 : 1;
}
