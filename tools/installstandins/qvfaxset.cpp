// qvfaxset.exe: the maker's fax set-up tool, which comes from outside the
// suite; this program stands in for it on the machine. It reads the INI the
// driver install wrote beside it ("qvfaxset.ini") and logs its command line
// and the queues the INI lists ("qvfaxset.log" beside it).
#include <string>

#include "standin_log.h"
#include "qvplat/machine.h"
#include "windows.h"

int main() {
  const std::string line = qvplat::ToUtf8(GetCommandLineW());
  qvtest::AppendStandInLine(u"qvfaxset.log", "command: " + line);
  WCHAR self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string ini(self, n);
  ini = ini.substr(0, ini.find_last_of(u'\\') + 1) + u"qvfaxset.ini";
  const UINT count = GetPrivateProfileIntW(u"Logical Printer Name", u"Number", 0, ini.c_str());
  qvtest::AppendStandInLine(u"qvfaxset.log", "queues: " + std::to_string(count));
  for (UINT i = 1; i <= count; ++i) {
    WCHAR name[MAX_PATH] = {};
    GetPrivateProfileStringW(u"Logical Printer Name", qvplat::FromUtf8(std::to_string(i)).c_str(), u"", name, MAX_PATH,
                             ini.c_str());
    qvtest::AppendStandInLine(u"qvfaxset.log", std::to_string(i) + "=" + qvplat::ToUtf8(name));
  }
  return 0;
}
