// The tool's run from its start to its exit code: the refusals (system,
// settings, second instance, rights, command line), the network-search
// mode that only answers the installer, the choice of language and first
// page, the wizard, and what every exit does (the installer's hidden
// screens told to end, the exit code). What shows or searches is reached
// through the overridable steps, so that the run can be driven whole.
#pragma once

#include <string>
#include <vector>

#include "Queues.h"
#include "StartOptions.h"
#include "ToolSettings.h"
#include "windows.h"
#include "qvplat/administrator.h"

namespace qvactool {

// The start's messages (string ids).
enum : UINT {
  kMsgNotAdministrator = 214,
  kMsgUnsupportedSystem = 215,
  kMsgAlreadyRunning = 217,
  kMsgSettingsIncorrect = 218,
  kMsgArgumentIncorrect = 219,
  kStrProductTitle = 200,
  kStrInstallerLanguage = 210,
};
// The wizard frame's dialog template.
constexpr UINT kFrameTemplate = 30001;

// The single-instance mutex: "Global\" before the name past OS code 18, no
// mutex for code 0; made owned, others may only wait on it. Null when it
// existed already or cannot be made.
HANDLE CreateSingleInstanceMutex(int osCode, const std::u16string& name);
// The process token holds the built-in Administrators group.
using qvplat::IsAdministrator;

class CToolStartUp {
 public:
  virtual ~CToolStartUp() = default;

  // Steps 2 to 12 of the start; the common controls and the class
  // framework are the caller's.
  void Run(const std::u16string& modulePath, const std::u16string& commandLine);
  // Tells the installer's hidden screens to end; the exit code.
  int Exit();

  ToolSettings settings;
  StartOptions options;
  StartChoice choice;
  LANGID uiLanguage = 1033;
  int osCode = 0;
  int completed = 0;
  int raiseOnShow = 0;
  std::u16string settingsPath;
  CBidiQueues bidiQueues;

 protected:
  // The program's frame template exists in `language`.
  virtual bool HasTemplate(LANGID language);
  // A start message: no owner, the text as the detail, one OK button.
  virtual void ShowMessage(UINT id) = 0;
  virtual int QueryOsCode() { return GetOsCode(); }
  virtual bool QueryAdministrator() { return IsAdministrator(); }
  virtual LANGID UserDefaultLanguage() { return ::GetUserDefaultLangID(); }
  virtual LANGID SystemDefaultLanguage() { return ::GetSystemDefaultLangID(); }
  // The embedded fonts, in the language chosen first.
  virtual void LoadFonts(LANGID language) { (void)language; }
  // The network search of the installer's /search_ethernet: the number of
  // supported printers found.
  virtual int SearchNetworkPrinters() { return 0; }
  // The wizard in `uiLanguage`; false when it was not made. Sets
  // `completed` when it ended without a cancel.
  virtual bool RunWizard() { return false; }
  // The queues' bidirectional support back on.
  virtual void RestoreBidi() { bidiQueues.Restore(); }
  // A string of the program in `language`.
  std::u16string LoadText(UINT id, LANGID language) const;

  HMODULE m_module = nullptr;
};

}  // namespace qvactool
