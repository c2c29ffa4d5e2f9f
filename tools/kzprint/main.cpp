// kzprint: prints a page-description script on a printer queue of a
// simulated machine, as an application prints through GDI, into the queue's
// port or a job file, and can keep a preview of each page.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <string>

#include "PageScript.h"
#include "PrintHost.h"
#include "qvplat/machine.h"

namespace {

namespace fs = std::filesystem;

void Usage(std::ostream& out) {
  out << "usage: kzprint [--machine DIR] [--printer NAME] [--output FILE] [--preview DIR] [--bench N] [--direct] SCRIPT\n"
         "\n"
         "Prints the page-description script SCRIPT on the printer queue NAME (default P7410)\n"
         "of the machine DIR (default $QV_MACHINE): the queue's rendering plug-in writes the job.\n"
         "  --output FILE   the job goes into FILE instead of the queue's port\n"
         "  --preview DIR   also draws each page through the graphics engine into DIR/page-N.png\n"
         "  --bench N       prints the script N times and tells the bytes and the time per page\n"
         "  --direct        plays GDI itself towards the driver instead of printing through a printer DC\n"
         "\n"
         "A job for the queue's port is waited for until the printer reports it printed: 30 s once it\n"
         "went out, up to 10 minutes while the printer holds it (paper out, a door open). kzprint ends\n"
         "with 1, saying why, when the job failed, was held longer or was not reported printed.\n";
}

// What a script may quote back (its name, a word it did not understand)
// goes to the terminal with control characters and bytes that are no UTF-8
// shown as \xNN, so a script cannot send the terminal its own commands.
std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = c >= 0x20 && c < 0x7F ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    // C1 controls (U+0080 to U+009F) are commands to a terminal as well.
    if (valid && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) valid = false;
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  return out;
}

// Scripts are small text files; anything else named as one (a device, a
// folder, a picture, a stream without end) is refused before it is read.
constexpr std::uintmax_t kMaxScriptBytes = 16u << 20;

void CheckScriptFile(const fs::path& script) {
  std::error_code ec;
  const fs::file_status status = fs::status(script, ec);
  if (!fs::exists(status)) throw std::runtime_error(script.string() + ": no such script");
  if (!fs::is_regular_file(status)) throw std::runtime_error(script.string() + ": not a file (a script is a text file)");
  const std::uintmax_t size = fs::file_size(script, ec);
  if (ec) throw std::runtime_error(script.string() + ": cannot be read: " + ec.message());
  if (size > kMaxScriptBytes)
    throw std::runtime_error(script.string() + ": " + std::to_string(size) + " bytes; a script has at most " +
                             std::to_string(kMaxScriptBytes >> 20) + " MB");
  std::ifstream in(script, std::ios::binary);
  if (!in) throw std::runtime_error(script.string() + ": cannot be read");
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\f')
        throw std::runtime_error(script.string() + ", line " + std::to_string(number) +
                                 ": a control character (a script is a text file)");
    }
  }
}

// A whole positive number, the whole text.
int PositiveNumber(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A document is drawn in bursts of a page: the heap the pictures and
  // their conversions take is kept for the next page, not handed back to
  // the system after each and faulted in again (which cost more than the
  // drawing itself).
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  kzprint::PrintOptions options;
  options.printerName = u"P7410";
  fs::path machine, script;
  int bench = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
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
      const std::string runs = value();
      bench = PositiveNumber(runs);
      if (bench < 1) {
        std::cerr << "kzprint: --bench takes a number of runs (1 or more), not " << Printable(runs) << "\n";
        return 2;
      }
    } else if (arg == "--direct") {
      options.direct = true;
    } else if (arg == "--preview") {
      options.previewFolder = fs::absolute(value());
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "kzprint: unknown option " << Printable(arg) << "\n";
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
    CheckScriptFile(script);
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
      std::cout << "\"" << Printable(qvplat::ToUtf8(document.name)) << "\": " << bench << " runs, " << pages << " pages, "
                << bytes / pages << " bytes per page, " << ms / static_cast<double>(pages) << " ms per page\n";
      return 0;
    }
    const kzprint::PrintResult result = kzprint::PrintDocument(document, options);
    std::cout << "Printed \"" << Printable(qvplat::ToUtf8(document.name)) << "\" (" << result.pages
              << (result.pages == 1 ? " page" : " pages") << ") on the queue \"" << Printable(qvplat::ToUtf8(options.printerName))
              << "\" as job " << result.jobId;
    if (!options.outputFile.empty())
      std::cout << ": " << result.bytes << " bytes of PJL and PCL XL in " << qvplat::ToUtf8(options.outputFile);
    std::cout << "\n";
    for (const fs::path& preview : result.previews) std::cout << "Preview: " << preview.string() << "\n";
    if (options.outputFile.empty()) {
      // The spooler's despooler runs in this process: the job goes to the
      // printer before the process ends, or stays queued with its reason.
      const DWORD reportMs = 30000, holdMs = 10 * 60000;
      const auto held = [&](const std::u16string& what) {
        std::cout << "The printer holds job " << result.jobId << " (" << qvplat::ToUtf8(what) << "); waiting up to "
                  << holdMs / 60000 << " minutes for it to print\n"
                  << std::flush;
      };
      kzprint::Delivery delivery =
          kzprint::WaitForDelivery(options.printerName, result.jobId, 60000, reportMs, holdMs, held);
      qvplat::ShutdownSpoolerMonitors();
      // A job the printer had not reported when the wait ended: the
      // monitor's end decides it as it lets the port go.
      if (delivery.fate == kzprint::Fate::kUnreported)
        delivery = kzprint::JobFateNow(options.printerName, result.jobId, kzprint::Fate::kUnreported);
      const std::string job = "kzprint: job " + std::to_string(result.jobId);
      const std::string problem = Printable(qvplat::ToUtf8(delivery.problem));
      const std::string why = problem.empty() ? std::string() : ": " + problem;
      switch (delivery.fate) {
        case kzprint::Fate::kLeftTheQueue:
          std::cout << "The job went to the printer and left the queue\n";
          break;
        case kzprint::Fate::kFailed:
          std::cerr << job << " failed" << why << "; it stays queued, to be printed again\n";
          return 1;
        case kzprint::Fate::kHeld:
          std::cerr << job << " went to the printer, which still holds it (" << problem << ") after "
                    << holdMs / 60000 << " minutes; it stays queued\n";
          return 1;
        case kzprint::Fate::kUnreported:
          std::cerr << job << " went to the printer, which did not report it printed within " << reportMs / 1000
                    << " s; it stays queued\n";
          return 1;
        case kzprint::Fate::kNotSent:
          std::cerr << job << " did not reach the printer" << why
                    << "; it stays queued and prints when the queue's port next takes it\n";
          return 1;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "kzprint: " << Printable(e.what()) << "\n";
    return 1;
  }
  return 0;
}
