// The test page and the fax set-up (PrintTestPage, SendFaxParams,
// ExecuteFaxSetupTool): each acts on the queues CreatePrinter made, by the
// names they were made under.
#include <cstring>

#include "TargetPrinter.h"
#include "qvinst/ChildProcess.h"
#include "qvinst/SystemKind.h"
#include "win/winspool.h"

namespace qvlinst {

// The result tells only whether this environment has a test page at all: 1 comes back even when no
// queue took one.
int CTargetPrinter::PrintTestPage() {
  if (environmentKind_ != qvinst::kEnvX86 && environmentKind_ != qvinst::kEnvX64) return 0;
  for (size_t i = 0; i < accepted_.size(); ++i) {
    const auto kind = accepted_[i].driverKind;
    if (kind != qvinst::kDriverMain && kind != qvinst::kDriverHostBased) continue;
    const std::string name = CreatedName(i);
    // Until CreatePrinter has made a record's queue, CreatedName gives the requested name, so the
    // spooler is asked before the name is used.
    if (!QueueExists(name)) continue;
    std::string line;
    // A name that cannot be put on the command line costs only its own queue the page; the loop
    // goes on.
    if (!qvinst::FormatCommandLine(&line, MAX_PATH - 1, "rundll32.exe printui.dll,PrintUIEntry /k /n \"%s\"",
                                   name.c_str()))
      continue;
    qvinst::RunAndWait(qvinst::SystemProgram("rundll32.exe"), line);
  }
  return 1;
}

void CTargetPrinter::SendFaxParams(const char* text) {
  if (!text) return;
  // The closing NUL is sent too: "LINE=2" goes out as 7 bytes.
  const DWORD length = static_cast<DWORD>(std::strlen(text) + 1);
  for (size_t i = 0; i < accepted_.size(); ++i) {
    if (accepted_[i].driverKind != qvinst::kDriverMain) continue;
    std::string name = CreatedName(i);
    if (!QueueExists(name)) continue;
    // OpenPrinterA takes a writable string, hence the copy with its own NUL.
    std::vector<char> n(name.begin(), name.end());
    n.push_back('\0');
    HANDLE printer = nullptr;
    // A queue that is missing is passed over, but one that fails to open or to start its job ends
    // the whole call, and later queues get nothing.
    if (!OpenPrinterA(n.data(), &printer, nullptr)) return;
    char document[] = "Initilize date information for FAX", datatype[] = "RAW";
    DOC_INFO_1A doc{document, nullptr, datatype};
    if (!StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&doc))) {
      ClosePrinter(printer);
      return;
    }
    if (!StartPagePrinter(printer)) {
      EndDocPrinter(printer);
      ClosePrinter(printer);
      return;
    }
    DWORD written = 0;
    WritePrinter(printer, const_cast<char*>(text), length, &written);
    EndPagePrinter(printer);
    EndDocPrinter(printer);
    ClosePrinter(printer);
  }
}

int CTargetPrinter::ExecuteFaxSetupTool(const char* folder, const char* option) {
  if (!folder || !option) return 0;
  const std::string ini = std::string(folder) + "\\qvfaxset.ini";
  if (ini.size() > qvinst::kMaxPathChars) return 0;
  if (qvinst::FileExists(ini) && !qvinst::DeleteFileIfExists(ini)) return 0;
  HANDLE file = CreateFileA(ini.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // Each line ends in a lone CR, with no LF, and counts as written only when all its bytes went
  // out.
  auto write = [&](const std::string& line) {
    const std::string text = line + "\r";
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  };
  bool ok = write("[Logical Printer Name]");
  int number = 0;
  for (size_t i = 0; ok && i < accepted_.size(); ++i) {
    if (accepted_[i].driverKind != qvinst::kDriverMain) continue;
    const std::string name = CreatedName(i);
    if (!QueueExists(name)) continue;
    // The number rises only for queues listed, so the keys have no gaps: with main, fax and main
    // records whose queues exist, the lines are 1= and 2=, then Number=2.
    ok = write(std::to_string(++number) + "=" + name);
  }
  ok = ok && write("Number=" + std::to_string(number));
  // The file is closed before the tool starts, so the tool finds it complete and not held open for
  // writing.
  CloseHandle(file);
  if (!ok) return 0;
  // The tool by its full path, its option quoted: a folder with blanks
  // starts the tool it names and no other.
  const std::string tool = std::string(folder) + "\\qvfaxset.exe";
  std::string line;
  // A blank in the option would split it into a second argument, so "setup /other" gives 0; the
  // INI is already written by then.
  if (!qvinst::FormatCommandLine(&line, 2 * MAX_PATH, "\"%s\" /l:%s", tool.c_str(), option) ||
      std::strchr(option, ' ') != nullptr)
    return 0;
  return qvinst::RunAndWait(tool, line) ? 1 : 0;
}

}  // namespace qvlinst
