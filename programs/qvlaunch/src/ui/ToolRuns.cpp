// What the tool buttons run: the choosers, the warnings and the starts.
#include "LaunchWindows.h"
#include "Starters.h"

namespace qvlaunch {

void CLauncherDlg::Warn(UINT text, UINT title) {
  ::MessageBoxW(m_hWnd, Text(text).c_str(), Text(title).c_str(), MB_OK | MB_ICONWARNING);
}

bool CLauncherDlg::ChoosePrinter(int command, UINT title, std::u16string& printer) {
  // Without the launcher's printers key nothing was set up to choose from;
  // a key without printers is told like any other lack of printers.
  HKEY printers = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &printers) != ERROR_SUCCESS) return false;
  RegCloseKey(printers);
  const std::vector<std::u16string> candidates = PrinterCandidates(command);
  if (candidates.empty()) {
    Warn(57404, title);
    return false;
  }
  CPrintersDlg chooser(this, m_module);
  chooser.m_caption = Text(title);
  chooser.m_names = candidates;
  m_busy = TRUE;
  const INT_PTR result = m_onChooser ? (m_onChooser(chooser), chooser.DoModal()) : chooser.DoModal();
  m_busy = m_children != 0;
  if (chooser.m_names.empty()) {
    Warn(command == 1026 ? 57500 : 57501, title);
    return false;
  }
  if (chooser.m_names.size() == 1) {
    printer = chooser.m_names.front();
    return true;
  }
  if (result != IDOK || chooser.m_chosen.empty()) return false;
  printer = chooser.m_chosen;
  return true;
}

int CLauncherDlg::ChooseModel(int command, UINT title, std::u16string& name) {
  name.clear();
  const std::vector<std::u16string> models = ModelCandidates(command);
  if (models.empty()) return 1;
  std::u16string model = models.front();
  if (models.size() > 1) {
    CPModelDlg chooser(this, m_module);
    chooser.m_caption = Text(title);
    chooser.m_models = models;
    m_busy = TRUE;
    if (m_onChooser) m_onChooser(chooser);
    const INT_PTR result = chooser.DoModal();
    m_busy = m_children != 0;
    if (result != IDOK || chooser.m_chosen < 0 || chooser.m_chosen >= static_cast<int>(models.size())) return 0;
    model = models[static_cast<size_t>(chooser.m_chosen)];
  }
  if (command == 1032) {
    name = model;
    return 1;
  }
  const auto key = FindLauncherPrinterKey(model);
  if (!key) return 0;
  name = *key;
  return 1;
}

void CLauncherDlg::StartStatusWindow(const std::u16string& printer) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStatusKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  RegCloseKey(key);
  const auto start = StatusWindowStart(printer);
  if (!StatusConsoleRuns()) {
    // The console that is started shortly gets the status manager open for
    // the printer and its moment to come up; the wait leaves the window
    // answering.
    RunOffWindowThread([&] {
      CSRMImpl manager;
      if (manager.Bind() == 0) manager.Open(printer);
      for (int i = 0; i < 5 && !StatusConsoleRuns(); ++i) LauncherPace().PacedSleep(2000);
    });
  }
  if (start) StartProgram(*start);
}

void CLauncherDlg::Troubleshoot(const std::u16string& model) {
  bool topic = false;
  const auto target = TroubleshootingTarget(model, &topic);
  if (!target) return;
  if (topic) {
    HtmlHelpW(nullptr, target->c_str(), HH_DISPLAY_TOPIC, 0);
    return;
  }
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"OPEN", target->c_str(), nullptr, nullptr, SW_SHOW));
  if (result > 32) return;
  using OpenAsFn = void(WINAPI*)(HWND, HINSTANCE, LPCWSTR, int);
  static OpenAsFn openAs = [] {
    HMODULE shell = GetModuleHandleW(u"shell32.dll");
    return shell ? reinterpret_cast<OpenAsFn>(GetProcAddress(shell, "OpenAs_RunDLLW")) : nullptr;
  }();
  if (openAs) openAs(nullptr, nullptr, target->c_str(), SW_SHOWNORMAL);
}

void CLauncherDlg::RunTool(int command) {
  const int row = ToolRowOf(m_tools, command);
  if (row < 0) return;
  const UINT title = m_tools[row].title;
  std::u16string name;
  switch (command) {
    case 1026:
      if (ChoosePrinter(command, title, name)) StartStatusWindow(name);
      break;
    case 1028:
      if (ChoosePrinter(command, title, name))
        if (const auto start = ToolBoxStart(name)) StartProgram(*start);
      break;
    case 1030:
      if (!m_buttons[row].IsWindowEnabled()) break;
      if (const auto path = UpdaterPath())
        ShellExecuteW(nullptr, u"open", path->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      break;
    case 1032:
      if (!ChooseModel(command, title, name)) break;
      if (name.empty()) Warn(57431, title);
      else Troubleshoot(name);
      break;
    case 1034:
    case 1035:
      if (!ChooseModel(command, title, name)) break;
      if (name.empty()) Warn(command == 1034 ? 57428 : 57429, title);
      else if (const auto start = AioToolStart(command, name)) StartProgram(*start);
      break;
    case 1036:
      if (const auto start = ScanProgramStart()) StartProgram(*start);
      else Warn(57430, 57412);
      break;
    default:
      break;
  }
}

}  // namespace qvlaunch
