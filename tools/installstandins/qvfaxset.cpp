// qvfaxset.exe: the maker's fax set-up tool, which comes from outside the
// suite; this program stands in for it on the machine. It reads the INI the
// driver install wrote beside it ("qvfaxset.ini", whose lines end with a
// carriage return alone, so it is read as text rather than through the
// profile calls) and logs its command line and the queues the INI lists
// ("qvfaxset.log" beside it).
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "standin_log.h"
#include "windows.h"

int main() {
  const std::string line = qvplat::ToUtf8(GetCommandLineW());
  qvtest::AppendStandInLine(u"qvfaxset.log", "command: " + line);
  WCHAR self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string ini(self, n);
  ini = ini.substr(0, ini.find_last_of(u'\\') + 1) + u"qvfaxset.ini";
  HANDLE file = CreateFileW(ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  std::string text;
  if (file != INVALID_HANDLE_VALUE) {
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) text.append(chunk, read);
    CloseHandle(file);
  }
  std::vector<std::string> queues;
  std::string section;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (entry.front() == '[') {
      section = entry;
      continue;
    }
    if (section == "[Logical Printer Name]" && entry.rfind("Number=", 0) != 0) queues.push_back(entry);
  }
  qvtest::AppendStandInLine(u"qvfaxset.log", "queues: " + std::to_string(queues.size()));
  for (const std::string& q : queues) qvtest::AppendStandInLine(u"qvfaxset.log", q);
  return 0;
}
