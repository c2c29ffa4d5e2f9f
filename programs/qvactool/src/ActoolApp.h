// The configuration tool's application object: the start-up run of the
// tool's core with its messages in the skinned message box.
#pragma once

#include "ToolStartUp.h"
#include "UXMessageBox.h"
#include "akapp.h"

class CPrinterSettingUtilityApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override;

 private:
  class Start : public qvactool::CToolStartUp {
   protected:
    void ShowMessage(UINT id) override;
    void LoadFonts(LANGID language) override;
    bool RunWizard() override;
    int SearchNetworkPrinters() override;
  };
  Start m_start;
};
