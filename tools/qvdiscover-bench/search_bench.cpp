// qvdiscover_search_bench: the discovery library's SNMP search timed on a
// link of network namespaces, beside Net-SNMP's snmpget asking the same
// agents the same questions. The agents are real: 20 snmpd serving the
// P7410's identity (its object id, and through pass scripts its MAC and the
// type of input 3) and 2 serving another model's, each in a namespace of its
// own. Each figure is the median of three runs at the library's own pace:
// the list model's network refresh (the search the user waits for on
// Windows Vista and later: both families), the IPv4 and IPv6 passes on
// their own, and beside them snmpget run in parallel against the 20 agents
// over both families (one process per agent and family, all at once, each
// asking the three objects the search asks a printer; a second timeout).
// Root only (the link needs network namespaces). Exit code 0 when every run
// found the 20 printers and the refresh's median stayed under 3 s, 1
// otherwise, 2 when the link or the peers could not be made.
#include <windows.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PrinterListModel.h"
#include "Settings.h"
#include "SimulatorLink.h"
#include "SnmpSearch.h"
#include "qvplat/machine.h"

namespace {

constexpr char kModelObjectId[] = "1.3.6.1.4.1.32473.2.10898.2.100.10.51.1345795074";
constexpr char kOtherModel[] = "1.3.6.1.4.1.32473.2.10898.2.100.10.51.99";
constexpr int kPrinters = 20, kOthers = 2, kRuns = 3;
constexpr double kLimit = 3.0;

// The model settings file the list model reads.
constexpr char kModelIni[] =
    "[Setting]\r\nPrinter=P7410\r\nType=NET\r\nP7410=Quorvel P7410\r\n\r\n[Quorvel P7410]\r\n"
    "PDL=PCL,PS_COLOR,FAX\r\nPCL=Quorvel Printer P7410 PCL6\r\nPS_COLOR=Quorvel Printer P7410 PS\r\n"
    "FAX=Quorvel Printer P7410 Fax\r\nOID_PRINTER=1.3.6.1.4.1.32473.2.10898.2.100.10.51.1345795074\r\n"
    "PRINTERNAME_NET=Quorvel P7410 %s\r\nPRINTERNAME_ADD=Quorvel P7410 (%d)\r\n"
    "PRINTERNAME_SHARE=P7410_%s\r\n";

struct Figure {
  double median = 0;
  int found = 0;  // the fewest any run found
};

Figure Median(const std::function<int()>& run) {
  std::vector<double> seconds;
  Figure f;
  f.found = 1 << 30;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f.found = std::min(f.found, run());
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  f.median = seconds[seconds.size() / 2];
  return f;
}

// snmpget against every agent over both families at once; the number of
// processes that got all three answers.
int SnmpgetInParallel() {
  std::vector<pid_t> children;
  for (int i = 0; i < kPrinters; ++i) {
    const int host = 2 + i;
    for (const std::string& target : {qvsimtest::SimulatorLink::Address4(host),
                                      "udp6:[" + qvsimtest::SimulatorLink::Address6(host) + "]"}) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
          ::dup2(null, 1);
          ::dup2(null, 2);
        }
        ::execlp("snmpget", "snmpget", "-v1", "-c", "public", "-r", "0", "-t", "1", "-On", target.c_str(),
                 ".1.3.6.1.2.1.1.2.0", ".1.3.6.1.2.1.2.2.1.6.1", ".1.3.6.1.2.1.43.8.2.1.2.1.3",
                 static_cast<char*>(nullptr));
        ::_exit(127);
      }
      if (pid > 0) children.push_back(pid);
    }
  }
  int answered = 0;
  for (pid_t pid : children) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++answered;
  }
  return answered;
}

}  // namespace

int main() {
  std::string why;
  if (!qvsimtest::SimulatorLink::Open(&why)) {
    std::fprintf(stderr, "qvdiscover_search_bench: no link of network namespaces: %s\n", why.c_str());
    return 2;
  }
  if (std::system("command -v snmpget > /dev/null") != 0) {
    std::fprintf(stderr, "qvdiscover_search_bench: no snmpget (Debian package snmp)\n");
    return 2;
  }
  const std::filesystem::path machine = qvplat::CreateFreshMachine("search-bench");
  qvplat::UseMachine(machine);
  bool ok = false;
  const std::filesystem::path ini = qvplat::ToHostPathForWriting(u"C:\\Setup\\Model.ini", &ok);
  std::filesystem::create_directories(ini.parent_path());
  std::ofstream(ini, std::ios::binary) << kModelIni;
  // The route the search adds is the link's already.
  qvdisc::SetRouteRunner([](const std::string&) {});
  qvdisc::SetPacePercent(100);

  int code = 0;
  {
    qvsimtest::SimulatorLink link;
    for (int i = 0; i < kPrinters && !code; ++i) {
      qvsimtest::LinkPrinter p;
      p.host = 2 + i;
      p.objectId = kModelObjectId;
      char mac[24];
      std::snprintf(mac, sizeof mac, "00:80:92:74:10:%02X", p.host);
      p.mac = mac;
      if (!link.StartModelAgent(p, &why)) code = 2;
    }
    for (int i = 0; i < kOthers && !code; ++i)
      if (!link.StartForeignAgent(2 + kPrinters + i, kOtherModel, &why)) code = 2;
    // Every agent serves over both families before anything is timed (its
    // IPv6 addresses and the link's neighbour entries ready).
    bool ready = code != 0;
    for (int i = 0; i < 20 && !ready; ++i) ready = SnmpgetInParallel() == 2 * kPrinters;
    if (!code && !ready) {
      why = "not every agent answers snmpget over both families";
      code = 2;
    }
    if (code) {
      std::fprintf(stderr, "qvdiscover_search_bench: starting the agents: %s\n%s\n", why.c_str(), link.Log().c_str());
    } else {
      qvdisc::CPrinterListModel probe;
      probe.LoadModelSettings("C:\\Setup\\Model.ini");
      const bool both = probe.osCode() == 18 || probe.osCode() == 19;
      std::printf("%d snmpd agents on the link (%d serving the P7410), median of %d runs, library pace 100%%, "
                  "OS code %d\n",
                  kPrinters + kOthers, kPrinters, kRuns, probe.osCode());
      auto pass = [](int families) {
        qvdisc::CSnmpSearch search;
        search.SetExpectedObjectId(kModelObjectId);
        return search.Search(families);
      };
      struct Row {
        const char* what;
        std::function<int()> run;
        int want;
        bool limited;
      } rows[] = {
          {"list model network refresh",
           [] {
             qvdisc::CPrinterListModel model;
             model.LoadModelSettings("C:\\Setup\\Model.ini");
             return model.Refresh(qvdisc::kRefreshClear | qvdisc::kRefreshNetwork);
           },
           both ? 2 * kPrinters : kPrinters, true},
          {"IPv4 pass (255.255.255.255)", [&] { return pass(1); }, kPrinters, false},
          {"IPv6 pass (ff02::1)", [&] { return pass(2); }, kPrinters, false},
          {"snmpget, in parallel", SnmpgetInParallel, 2 * kPrinters, false},
      };
      for (const Row& row : rows) {
        const Figure f = Median(row.run);
        const bool good = f.found >= row.want && (!row.limited || f.median < kLimit);
        std::printf("  %-30s %6.3f s  %2d found (want %d)%s%s\n", row.what, f.median, f.found, row.want,
                    row.limited ? (f.median < kLimit ? "  under the 3 s limit" : "  OVER the 3 s limit") : "",
                    good ? "" : "  FAILED");
        if (!good) code = 1;
      }
    }
    link.Stop();
  }
  std::error_code ec;
  std::filesystem::remove_all(machine, ec);
  return code;
}
