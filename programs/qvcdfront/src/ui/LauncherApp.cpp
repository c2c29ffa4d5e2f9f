#include "LauncherApp.h"

#include "FrontEnd.h"
#include "Texts.h"
#include "UXState.h"

namespace qvcdfront {

namespace {

bool RunsUnderWow64() {
  using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  auto isWow64 = kernel ? reinterpret_cast<IsWow64Fn>(GetProcAddress(kernel, "IsWow64Process")) : nullptr;
  BOOL wow64 = FALSE;
  return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace

LANGID ChooseMenuLanguage(HMODULE module, const LanguageIni& languages, LANGID& current, LANGID system) {
  const auto qualifies = [&](LANGID l) { return HasStringBlock(module, l) && languages.IsLanguageListed(l); };
  if (qualifies(current)) return current;
  current = system;
  if (qualifies(current)) return current;
  current = 1033;
  return current;
}

BOOL CLauncherApp::InitInstance() {
  if (DeviceInstallPending()) return FALSE;
  HANDLE wakeup = CreateEventW(nullptr, FALSE, FALSE, kWakeupEvent);
  if (!wakeup) return FALSE;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(wakeup);
    return FALSE;
  }
  m_systemLanguage = MapPrimaryLanguage(GetSystemDefaultLangID());
  m_language = MapPrimaryLanguage(GetUserDefaultLangID());
  const StartOptions options = ParseStartOptions(GetCommandLineW());
  if (options.hasLanguage) m_language = options.language;
  m_context.module = AfxGetResourceHandle();
  m_context.folder = ProgramFolder();
  char16_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string name(path);
  name = name.substr(name.rfind(u'\\') + 1);
  m_context.mainIni = MainIniName(name);
  m_context.osCode = FrontEndOsCode();
  m_context.wow64 = RunsUnderWow64();
  m_context.systemLanguage = GetSystemDefaultLangID();
  m_context.installMode = options.installMode;
  while (RunMenu() != 0) {
  }
  CloseHandle(wakeup);
  return FALSE;
}

int CLauncherApp::RunMenu() {
  CLauncherDlg menu(m_context, m_language);
  const LANGID shown = ChooseMenuLanguage(m_context.module, menu.LanguageDialog().Languages(), m_language,
                                          m_systemLanguage);
  menu.SetLanguage(shown);
  UXStyle::UXFontState& fonts = UXStyle::UXGetFontState();
  fonts.language = shown;
  UXStyle::UXLoadEmbeddedFonts(fonts);
  const INT_PTR result = menu.DoModal();
  if (result == IDCANCEL || result == -1) return 0;
  m_language = menu.Language();
  return 1;
}

}  // namespace qvcdfront
