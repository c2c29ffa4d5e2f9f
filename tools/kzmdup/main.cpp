// kzmdup: the stand-in of the printer's manual-duplex prompt program. The
// driver starts it with
//   <program> /ID:<job> /LOCALE:<language> /TRAY:<n> [/PNAME:<printer>]
//             /DUPLEX:<n> /TRAYOPTION:<n>
// where the printer's name is not quoted: it is everything between
// " /PNAME:" and " /DUPLEX:". The program appends its whole command line,
// then the options it read ("id=..." and so on, tab-separated), to
// "kzmdup.log" beside itself, one line each. Exit code 0 when every option
// but the printer's name was there, 1 otherwise.
#include <string>

#include "qvplat/machine.h"
#include "standin_log.h"
#include "windows.h"

namespace {

void Record(const std::string& text) { qvtest::AppendStandInLine(u"kzmdup.log", text); }

// The value of option `name` (" /NAME:"): up to the option that follows it
// in the command line's fixed order, or to the end.
bool Option(const std::string& line, const std::string& name, const std::string& next, std::string* value) {
  const std::string key = " /" + name + ":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return false;
  const size_t from = at + key.size();
  const size_t end = next.empty() ? std::string::npos : line.find(" /" + next + ":", from);
  *value = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return true;
}

}  // namespace

int main() {
  const std::string line = qvplat::ToUtf8(GetCommandLineW());
  Record(line);
  struct Field {
    const char* name;
    const char* next;
    bool required;
  } const fields[] = {{"ID", "LOCALE", true},  {"LOCALE", "TRAY", true},    {"TRAY", "PNAME", true},
                      {"PNAME", "DUPLEX", false}, {"DUPLEX", "TRAYOPTION", true}, {"TRAYOPTION", "", true}};
  std::string parsed;
  bool complete = true;
  for (const Field& field : fields) {
    std::string value;
    // The printer's name is optional: the tray runs on to the duplex mode
    // without it.
    std::string next = field.next;
    if (std::string(field.name) == "TRAY" && line.find(" /PNAME:") == std::string::npos) next = "DUPLEX";
    if (!Option(line, field.name, next, &value)) {
      complete = complete && !field.required;
      continue;
    }
    std::string lower = field.name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    parsed += (parsed.empty() ? "" : "\t") + lower + "=" + value;
  }
  Record(parsed);
  return complete ? 0 : 1;
}
