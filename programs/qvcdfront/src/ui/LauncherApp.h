// The front end's application object: one menu after another until the
// user leaves.
#pragma once

#include "FrontEndDialogs.h"
#include "akapp.h"

namespace qvcdfront {

class CLauncherApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  // One menu; 0 when the user left.
  int RunMenu();

  MenuContext m_context;
  LANGID m_systemLanguage = 1033;
  LANGID m_language = 1033;
};

// The menu language among the current one, the system's and English; the
// first the program has texts for and the language INI lists. `current`
// becomes the candidate tried last.
LANGID ChooseMenuLanguage(HMODULE module, const LanguageIni& languages, LANGID& current, LANGID system);

}  // namespace qvcdfront
