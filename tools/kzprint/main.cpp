// kzprint: prints a page-description script on a printer queue of a
// simulated machine, as an application prints through GDI, into the queue's
// port or a job file, and can keep a preview of each page.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "PageScript.h"
#include "PrintHost.h"
#include "qvplat/machine.h"

namespace {

namespace fs = std::filesystem;

void Usage(std::ostream& out) {
  out << "usage: kzprint [--machine DIR] [--printer NAME] [--output FILE] [--preview DIR] [--bench N] SCRIPT\n"
         "\n"
         "Prints the page-description script SCRIPT on the printer queue NAME (default P7410)\n"
         "of the machine DIR (default $QV_MACHINE): the queue's rendering plug-in writes the job.\n"
         "  --output FILE   the job goes into FILE instead of the queue's port\n"
         "  --preview DIR   also draws each page through the graphics engine into DIR/page-N.png\n"
         "  --bench N       prints the script N times and tells the bytes and the time per page\n";
}

}  // namespace

int main(int argc, char** argv) {
  kzprint::PrintOptions options;
  options.printerName = u"P7410";
  fs::path machine, script;
  int bench = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "kzprint: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    } else if (arg == "--machine") {
      machine = value();
    } else if (arg == "--printer") {
      options.printerName = qvplat::FromUtf8(value());
    } else if (arg == "--output") {
      options.outputFile = qvplat::FromUtf8(fs::absolute(value()).string());
    } else if (arg == "--bench") {
      bench = std::atoi(value().c_str());
      if (bench < 1) {
        std::cerr << "kzprint: --bench needs a number of runs\n";
        return 2;
      }
    } else if (arg == "--preview") {
      options.previewFolder = fs::absolute(value());
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "kzprint: unknown option " << arg << "\n";
      Usage(std::cerr);
      return 2;
    } else if (script.empty()) {
      script = arg;
    } else {
      std::cerr << "kzprint: one script at a time\n";
      return 2;
    }
  }
  if (script.empty()) {
    Usage(std::cerr);
    return 2;
  }
  try {
    if (!machine.empty()) {
      std::error_code ec;
      if (!fs::is_directory(machine, ec)) throw std::runtime_error(machine.string() + ": no such machine folder");
      qvplat::UseMachine(fs::absolute(machine));
    }
    const kzprint::Document document = kzprint::LoadScript(script);
    if (bench > 0) {
      // Images dominate both figures: their compression and reduction.
      if (options.outputFile.empty()) options.outputFile = u"C:\\kzprint-bench.prn";
      size_t pages = 0, bytes = 0;
      const auto start = std::chrono::steady_clock::now();
      for (int run = 0; run < bench; ++run) {
        const kzprint::PrintResult r = kzprint::PrintDocument(document, options);
        pages += static_cast<size_t>(r.pages);
        bytes += r.bytes;
      }
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (pages == 0) throw std::runtime_error("the script printed no page");
      std::cout << "\"" << qvplat::ToUtf8(document.name) << "\": " << bench << " runs, " << pages << " pages, "
                << bytes / pages << " bytes per page, " << ms / static_cast<double>(pages) << " ms per page\n";
      return 0;
    }
    const kzprint::PrintResult result = kzprint::PrintDocument(document, options);
    std::cout << "Printed \"" << qvplat::ToUtf8(document.name) << "\" (" << result.pages
              << (result.pages == 1 ? " page" : " pages") << ") on the queue \"" << qvplat::ToUtf8(options.printerName)
              << "\" as job " << result.jobId;
    if (!options.outputFile.empty())
      std::cout << ": " << result.bytes << " bytes of PJL and PCL XL in " << qvplat::ToUtf8(options.outputFile);
    std::cout << "\n";
    for (const fs::path& preview : result.previews) std::cout << "Preview: " << preview.string() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "kzprint: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
