#include "LauncherFile.h"

#include <vector>

#include "qvplat/text.h"
#include "shellapi.h"

namespace qvcdfront {

CLauncherFile::CLauncherFile(const std::u16string& programFolder, const std::u16string& mainIni,
                             const std::u16string& section)
    : m_section(section), m_folder(programFolder) {
  m_ini.Open(programFolder, mainIni);
}

void CLauncherFile::SetLaunchContext(const std::u16string& setupCode, LANGID language, const std::u16string& mode) {
  m_languageSwitch = u"/l" + setupCode;
  m_language = language;
  m_mode = mode;
}

std::u16string CLauncherFile::Read(const std::u16string& key) const {
  std::u16string value;
  m_ini.GetString(m_section, key, value);
  return value;
}

std::u16string CLauncherFile::GetPath() const {
  std::u16string path = Read(qvplat::Format(u"Path.%d", static_cast<int>(m_language)));
  if (path.empty()) path = Read(u"Path");
  return path;
}

bool StaysInFolder(const std::u16string& path) {
  if (path.empty()) return false;
  if (path[0] == u'\\' || path[0] == u'/') return false;
  if (path.find(u':') != std::u16string::npos) return false;
  if (path.find(u'"') != std::u16string::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = path.size();
    std::u16string step = path.substr(start, end - start);
    while (!step.empty() && (step.back() == u' ' || step.back() == u'.')) step.pop_back();
    // A step of dots alone: "." and "..", and the longer runs Windows reads
    // the same way once it drops their trailing dots.
    if (step.empty() && end > start) return false;
    start = end + 1;
  }
  return true;
}

std::optional<CLauncherFile::Command> CLauncherFile::BuildCommand() const {
  const std::u16string style = Read(u"Style");
  const bool installShield = style == u"InstallShield";
  if (!installShield && style != u"Application") return std::nullopt;
  const std::u16string path = GetPath();
  if (!StaysInFolder(path)) return std::nullopt;
  Command command;
  command.application = m_folder + path;
  const std::u16string quoted = u"\"" + command.application + u"\"";
  const std::u16string switches = Read(u"Switch");
  if (!installShield)
    command.commandLine = quoted + u" " + switches;
  else if (m_mode != u"noMode")
    command.commandLine = quoted + u" " + switches + u" " + m_languageSwitch + u" /" + m_mode;
  else
    command.commandLine = quoted + u" " + switches + u" " + m_languageSwitch;
  command.waitForEnd = installShield && m_wait;
  return command;
}

BOOL CLauncherFile::Execute() {
  const std::optional<Command> command = BuildCommand();
  if (!command) return FALSE;
  std::vector<char16_t> line(command->commandLine.begin(), command->commandLine.end());
  line.push_back(u'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  const BOOL created = CreateProcessW(command->application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process);
  if (!created) return FALSE;
  if (command->waitForEnd)
    WaitForSingleObject(process.hProcess, INFINITE);
  else
    WaitForInputIdle(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return created;
}

BOOL CLauncherFile::Launch() {
  const std::u16string style = Read(u"Style");
  if (style == u"Application" || style == u"InstallShield") {
    m_started = TRUE;
    return Execute();
  }
  if (style == u"OpenFile" || style == u"OpenFolder") {
    m_started = FALSE;
    // A document or folder of the media: the shell is given its whole path,
    // so it never looks for a bare name elsewhere, and a path that leaves
    // the media opens nothing.
    const std::u16string path = GetPath();
    if (!StaysInFolder(path)) return FALSE;
    ShellExecuteW(nullptr, u"open", (m_folder + path).c_str(), nullptr, m_folder.c_str(), SW_SHOWNORMAL);
    return TRUE;
  }
  return FALSE;
}

}  // namespace qvcdfront
