// qvlife: the suite's whole life on one simulated PC, played as its owner
// and the installation package play it.
//   qvlife --life DIR [--step N|NAME]...
// Without --step every step runs in order; with it only those, on the PC
// the steps before them left.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "CdPackage.h"
#include "Life.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"
#include "win/processes.h"

namespace fs = std::filesystem;

namespace {

fs::path ProgramDir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

void Usage(std::ostream& out) {
  out << "usage: qvlife --life DIR [--step N|NAME]...\n"
         "\n"
         "Plays the suite's life on the simulated PC of DIR (made on the first run):\n";
  for (const auto& s : qvlife::Life::Steps()) out << "  " << s.number << " " << s.name << ": " << s.what << "\n";
  out << "Without --step every step runs in order; a step named runs on the PC the\n"
         "steps before it left. The windows' pictures go to DIR/shots. Exit code 0\n"
         "when no step failed (a step that cannot run here is skipped, saying why).\n";
}

}  // namespace

// Started as the media's installation package (D:\Setup\setup.exe, with
// the switches of the front end's entry): the life's host writes down the
// command line it was given beside the PC's folder, where the step that
// chose the entry reads it, plays the package's part (the CD's package
// starts the installer: CdPackage.h) and ends as a package does once done.
int RunAsPackage() {
  const fs::path note = qvplat::MachineRoot().parent_path() / "package-starts.log";
  std::ofstream(note, std::ios::app) << qvplat::ToUtf8(GetCommandLineW()) << "\n";
  return qvlife::PlayCdPackage();
}

int main(int argc, char** argv) {
#ifdef QVLIFE_LSAN_SUPPRESSIONS
  // A sanitizer build's programs the life starts end as its tests have
  // them end, when the life is run by hand.
  if (!std::getenv("LSAN_OPTIONS")) setenv("LSAN_OPTIONS", "suppressions=" QVLIFE_LSAN_SUPPRESSIONS, 1);
#endif
  if (qvlife::IsCdPackageSecondRun()) return qvlife::RunCdPackageSecondRun();
  // A PC of the life started up (its QV_MACHINE): a process of its own, as
  // the spooler keeps the monitors of the first machine a process used.
  if (argc == 2 && std::string(argv[1]) == "--start-pc") {
    qvlife::Life::StartPc();
    return 0;
  }
  if (argc > 1 && argv[1][0] == '/') return RunAsPackage();
  qvlife::LifePaths paths;
  std::vector<const qvlife::Step*> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      Usage(std::cout);
      return 0;
    }
    if ((a == "--life" || a == "--step") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (a == "--life") {
        paths.life = fs::absolute(value);
        continue;
      }
      const qvlife::Step* found = nullptr;
      for (const auto& s : qvlife::Life::Steps())
        if (value == s.name || value == std::to_string(s.number)) found = &s;
      if (!found) {
        std::cerr << "qvlife: no step " << value << "\n";
        return 2;
      }
      chosen.push_back(found);
      continue;
    }
    std::cerr << "qvlife: " << a << ": unknown option or missing value\n";
    Usage(std::cerr);
    return 2;
  }
  if (paths.life.empty()) {
    Usage(std::cerr);
    return 2;
  }
  paths.build = ProgramDir();
  paths.media = paths.build.parent_path() / "media" / "life";
  if (chosen.empty())
    for (const auto& s : qvlife::Life::Steps()) chosen.push_back(&s);
  qvlife::Life life(paths);
  std::string why;
  if (!life.Open(&why)) {
    std::cerr << "qvlife: " << why << "\n";
    return 1;
  }
  int failed = 0;
  for (const qvlife::Step* s : chosen)
    if (life.Run(*s).outcome == qvlife::Outcome::kFailed) ++failed;
  return failed ? 1 : 0;
}
