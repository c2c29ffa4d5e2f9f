#include "PrintDocument.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PageScript.h"
#include "PclXlReader.h"
#include "PrintHost.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace p7410main {

namespace fs = std::filesystem;

fs::path FindDemoDocument(const fs::path& programDir) {
  const fs::path relative = fs::path("demo") / "p7410-demo.kzp";
  std::vector<fs::path> candidates;
  if (const char* dataDir = std::getenv("QV_DATA_DIR"); dataDir && *dataDir) candidates.push_back(fs::path(dataDir) / relative);
  candidates.push_back((programDir / ".." / ".." / "data" / relative).lexically_normal());
  candidates.push_back((programDir / ".." / "data" / relative).lexically_normal());
  std::error_code ec;
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate, ec)) return candidate;
  return candidates.front();
}

namespace {

// The number of copies of the queue's DEVMODE, which the document prints
// with; 1 when it says none.
int QueueCopies(const std::u16string& queue) {
  std::u16string name = queue;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return 1;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  int copies = 1;
  if (needed != 0 && GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
    const DEVMODEW* devmode = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode;
    if (devmode != nullptr && (devmode->dmFields & DM_COPIES) && devmode->dmCopies > 1) copies = devmode->dmCopies;
  }
  ClosePrinter(printer);
  return copies;
}

// The sides the job's page composition makes of `pages` pages, from what
// the job tells the printer ("@NLPP=P2": each page a poster of two tiles;
// "N4": four pages a side); the pages themselves without either.
int ComposedSides(const std::vector<std::string>& header, int pages, std::string* said) {
  static const std::string kKey = "@PJL SET JOBATTR=\"@NLPP=";
  for (const std::string& line : header) {
    if (line.rfind(kKey, 0) != 0 || line.size() < kKey.size() + 3 || line.back() != '"') continue;
    const char kind = line[kKey.size()];
    const int count = std::atoi(line.substr(kKey.size() + 1, line.size() - kKey.size() - 2).c_str());
    if (kind == 'P' && count > 1) {
      *said = std::to_string(count) + " tiles a page";
      return pages * count;
    }
    if (kind == 'N' && count > 1) {
      *said = std::to_string(count) + " pages a side";
      return (pages + count - 1) / count;
    }
  }
  return pages;
}

}  // namespace

int PrintDocumentToFile(const std::u16string& queue, const fs::path& script, const fs::path& jobFile,
                        std::ostream& out) {
  const kzprint::Document document = kzprint::LoadScript(script);
  kzprint::PrintOptions options;
  options.printerName = queue;
  options.outputFile =
      jobFile.empty() ? std::u16string(u"C:\\p7410-demo.prn") : qvplat::FromUtf8(fs::absolute(jobFile).string());
  const fs::path hostFile = qvplat::ToHostPath(options.outputFile);
  const kzprint::PrintResult result = kzprint::PrintDocument(document, options);

  std::ifstream in(hostFile, std::ios::binary);
  const std::vector<uint8_t> job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(job);
  out << "Printed \"" << qvplat::ToUtf8(document.name) << "\" (" << script.filename().string() << ", "
      << result.pages << (result.pages == 1 ? " page" : " pages") << ") on the queue \"" << qvplat::ToUtf8(queue)
      << "\" at " << result.dpi << " dpi: job " << result.jobId << ", " << job.size()
      << " bytes of PJL and PCL XL in " << hostFile.string() << "\n";
  if (!read.ok) {
    out << "The job is not well formed: " << read.error << "\n";
    return 1;
  }
  // Copies the queue asks for are pages of the job when the driver makes
  // them, or one set when the printer does.
  const int copies = QueueCopies(queue);
  std::string composed;
  const int sides = ComposedSides(read.pjlHeader, result.pages, &composed);
  const bool asked = read.pages == sides || read.pages == sides * copies;
  out << "The PCL XL reader accepts it: ";
  // The special pages' ticket stands in front of the job, as the printer
  // reads it apart from the job.
  if (!read.ticket.empty()) out << "the special-pages ticket (" << read.ticket.size() << " bytes of XML) ahead of ";
  out << read.pjlHeader.size() << " lines of PJL job header, " << read.pages
      << (read.pages == 1 ? " page" : " pages");
  if (!composed.empty()) out << " (" << composed << ")";
  if (copies > 1 && read.pages == sides * copies)
    out << " (" << copies << " copies of " << sides << ")";
  else if (copies > 1 && read.pages == sides)
    out << " (the printer makes the " << copies << " copies)";
  out << " in " << read.operators.size() << " PCL XL operators, the PJL end of job.\n";
  if (!asked) {
    out << "The job does not hold what was printed: " << read.pages << " pages for " << result.pages
        << (result.pages == 1 ? " page" : " pages") << " and " << copies << (copies == 1 ? " copy" : " copies")
        << ".\n";
  }
  return asked ? 0 : 1;
}

}  // namespace p7410main
