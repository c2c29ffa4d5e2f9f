// One entry of the menu: its section of the main INI says what it starts (a
// program or set-up package beside the front end, or a document or folder
// the shell opens) and how.
#pragma once

#include <optional>
#include <string>

#include "IniFile.h"

namespace qvcdfront {

class CLauncherFile {
 public:
  CLauncherFile(const std::u16string& programFolder, const std::u16string& mainIni, const std::u16string& section);
  virtual ~CLauncherFile() = default;

  void SetSection(const std::u16string& section) { m_section = section; }
  const std::u16string& Section() const { return m_section; }
  // The set-up language code ("/l" is put in front), the menu language and
  // the install-mode text ("noMode", or empty for the links).
  void SetLaunchContext(const std::u16string& setupCode, LANGID language, const std::u16string& mode);

  // `Path.<language>`, else `Path`.
  std::u16string GetPath() const;

  // The program and its command line for an Application or InstallShield
  // entry: the program is the front end's folder plus `Path`, which must stay
  // inside that folder (no "..", no drive, no root, no share); none when it
  // does not, or the entry is of another style.
  struct Command {
    std::u16string application;
    std::u16string commandLine;
    bool waitForEnd = false;
  };
  std::optional<Command> BuildCommand() const;

  // Non-zero when something was started or opened. A document or folder
  // is the front end's folder plus `Path`, which must stay inside it.
  BOOL Launch();
  BOOL Execute();

  void SetWaitFlag(BOOL wait) { m_wait = wait; }
  BOOL Started() const { return m_started; }

 private:
  std::u16string Read(const std::u16string& key) const;

  std::u16string m_section;
  std::u16string m_folder;
  CIniFile m_ini;
  std::u16string m_languageSwitch;
  LANGID m_language = 0;
  std::u16string m_mode;
  BOOL m_wait = TRUE;
  BOOL m_started = FALSE;
};

// Whether a path from the media's INI names something inside the media's
// folder: relative, no drive or root, no ".." step.
bool StaysInFolder(const std::u16string& relativePath);

}  // namespace qvcdfront
