// The test PCs' utilities set-up: started as the job INI's command
// ("<setup.exe>" -s /ut -f1"<response file>" -l<language>), it checks the
// response file the remote installer wrote and the language against the
// script beside it (standin.ini: [Script] Product and Languages, and the
// [Install] and [Reboot] sections it leaves as its result), records its
// outcome in setup.log beside the response file, as a silent set-up does,
// and on success writes qvrires.ini there from the script.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

std::string Profile(const std::string& file, const std::string& section, const char* key) {
  char text[600] = {};
  GetPrivateProfileStringA(section.c_str(), key, "", text, sizeof text, file.c_str());
  return text;
}

// The command line's parts after the program: the response file and the
// language, each empty when missing.
bool ParseCommand(std::string line, std::string* program, std::string* response, std::string* language) {
  auto quoted = [](std::string& rest, std::string* out) {
    if (rest.empty() || rest[0] != '"') return false;
    const size_t end = rest.find('"', 1);
    if (end == std::string::npos) return false;
    *out = rest.substr(1, end - 1);
    rest.erase(0, end + 1);
    return true;
  };
  if (!quoted(line, program)) return false;
  const char kOptions[] = " -s /ut -f1";
  if (line.compare(0, sizeof kOptions - 1, kOptions) != 0) return false;
  line.erase(0, sizeof kOptions - 1);
  if (!quoted(line, response)) return false;
  if (line.compare(0, 3, " -l") != 0) return false;
  *language = line.substr(3);
  return !language->empty() && language->find(' ') == std::string::npos;
}

// Empty when the response file answers the package's dialogs, else why not.
std::string CheckResponse(const std::string& file, const std::string& product) {
  if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) return "no response file";
  if (Profile(file, "InstallShield Silent", "Version") != "v7.00" ||
      Profile(file, "InstallShield Silent", "File") != "Response File")
    return "not a response file";
  const std::string order = product + "-DlgOrder", software = product + "-SoftwareDlg-0";
  if (Profile(file, order, "Count") != "2" || Profile(file, order, "Dlg0") != software ||
      Profile(file, order, "Dlg1") != product + "-SdFinish-0")
    return "the dialogs of another product or order";
  if (Profile(file, software, "szDir").empty() || Profile(file, software, "Result") != "1" ||
      Profile(file, product + "-SdFinish-0", "Result") != "1")
    return "a dialog left unanswered";
  return {};
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int main() {
  std::string program, response, language;
  std::string line;
  for (const char16_t* c = reinterpret_cast<const char16_t*>(GetCommandLineW()); *c; ++c)
    line += *c < 0x80 ? static_cast<char>(*c) : '?';  // the installer's paths are ANSI
  if (!ParseCommand(line, &program, &response, &language)) return 2;
  const std::string script = FolderOf(program) + "standin.ini";
  const std::string log = FolderOf(response) + "setup.log";
  std::string why = CheckResponse(response, Profile(script, "Script", "Product"));
  if (why.empty()) {
    const std::string languages = "," + Profile(script, "Script", "Languages") + ",";
    if (languages.find("," + language + ",") == std::string::npos) why = "language " + language + " not available";
  }
  WritePrivateProfileStringA("ResponseResult", "ResultCode", why.empty() ? "0" : "-3", log.c_str());
  if (!why.empty()) {
    WritePrivateProfileStringA("ResponseResult", "Reason", why.c_str(), log.c_str());
    return 3;
  }
  // The result appears whole: written beside, then renamed into place, so
  // that a reader polling for it never takes the first section alone.
  const std::string result = FolderOf(response) + "qvrires.ini", beside = result + ".new";
  for (const char* section : {"Install", "Reboot"}) {
    char entries[4096] = {};
    GetPrivateProfileSectionA(section, entries, sizeof entries, script.c_str());
    if (entries[0] && !WritePrivateProfileSectionA(section, entries, beside.c_str())) return 4;
  }
  return MoveFileExA(beside.c_str(), result.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
