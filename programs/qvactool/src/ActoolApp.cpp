#include "ActoolApp.h"

#include <algorithm>
#include <string_view>

#include "UXState.h"
#include "Wizard.h"
#include "win/commctrl.h"
#include "win/shlwapi.h"

namespace {

// The command line after the program's own path, without the blanks that
// separate them.
std::u16string ArgumentsOf(const char16_t* line) {
  std::u16string_view rest = line ? reinterpret_cast<const char16_t*>(PathGetArgsW(line)) : u"";
  rest.remove_prefix(std::min(rest.find_first_not_of(u' '), rest.size()));
  return std::u16string(rest);
}

}  // namespace

void CPrinterSettingUtilityApp::Start::ShowMessage(UINT id) {
  UXStyle::UXMessageBoxCaptions captions;
  const std::u16string text = LoadText(id, uiLanguage);
  UXStyle::UXMessageBox(nullptr, CString(), CString(text.c_str()), captions, UXStyle::kUXBoxOk, 0, 0, 0, 40, 0);
}

void CPrinterSettingUtilityApp::Start::LoadFonts(LANGID language) {
  UXStyle::UXFontState& fonts = UXStyle::UXGetFontState();
  fonts.language = language;
  UXStyle::UXLoadEmbeddedFonts(fonts);
}

int CPrinterSettingUtilityApp::Start::SearchNetworkPrinters() {
  // The installer asks how many of the model's printers the network has:
  // the search's own check of the model, none of the wizard's further ones.
  qvactool::PrinterInfoService service;
  unsigned features = 0;
  service.features = &features;
  service.settings = &settings;
  return service.SearchNetworkPrinters();
}

bool CPrinterSettingUtilityApp::Start::RunWizard() {
  qvactool::WizardContext context;
  context.settings = settings;
  context.options = options;
  context.connectKind = choice.connectKind;
  context.features = choice.features;
  context.backButton = choice.backButton;
  context.checkWlan = choice.checkWlan;
  context.osCode = osCode;
  context.uiLanguage = uiLanguage;
  context.bidi = &bidiQueues;
  context.captions.ok = CString(LoadText(206, uiLanguage).c_str());
  context.captions.cancel = CString(LoadText(204, uiLanguage).c_str());
  context.captions.ret = CString(LoadText(697, uiLanguage).c_str());
  context.captions.exit = CString(LoadText(698, uiLanguage).c_str());
  context.captions.retry = CString(LoadText(699, uiLanguage).c_str());
  // The working panel language follows the tool's where the panel has it.
  context.service.SetPanelLanguage(uiLanguage);
  const bool ran = qvactool::RunWizardModal(context);
  completed = context.completed;
  raiseOnShow = context.raiseOnShow;
  return ran;
}

BOOL CPrinterSettingUtilityApp::InitInstance() {
  INITCOMMONCONTROLSEX icc{sizeof icc, 0xFF};
  ::InitCommonControlsEx(&icc);
  WCHAR path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  m_start.Run(std::u16string(path, n), ArgumentsOf(::GetCommandLineW()));
  return FALSE;
}

int CPrinterSettingUtilityApp::ExitInstance() { return m_start.Exit(); }
