#include "ToolStartUp.h"

#include <memory>

#include "Installer.h"
#include "win/securitybase.h"
#include "win/sync.h"

namespace qvactool {

namespace {

// The mutex's creator keeps every right; everybody else may only wait on it
// (SYNCHRONIZE), enough to see that the tool runs.
struct WaitOnlyDescriptor {
  SECURITY_DESCRIPTOR sd{};
  BYTE acl[256] = {};
  BYTE everyone[SECURITY_MAX_SID_SIZE] = {};
  BYTE self[SECURITY_MAX_SID_SIZE] = {};
  bool Build() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID sid = nullptr;
    if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid)) return false;
    ::CopySid(sizeof everyone, everyone, sid);
    ::FreeSid(sid);
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD got = 0;
    const BOOL ok = ::GetTokenInformation(token, TokenUser, user, sizeof user, &got);
    ::CloseHandle(token);
    if (!ok) return false;
    ::CopySid(sizeof self, self, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    auto* list = reinterpret_cast<PACL>(acl);
    return ::InitializeAcl(list, sizeof acl, ACL_REVISION) &&
           ::AddAccessAllowedAce(list, ACL_REVISION, MUTEX_ALL_ACCESS, self) &&
           ::AddAccessAllowedAce(list, ACL_REVISION, SYNCHRONIZE, everyone) &&
           ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
           ::SetSecurityDescriptorDacl(&sd, TRUE, list, FALSE);
  }
};

}  // namespace

HANDLE CreateSingleInstanceMutex(int osCode, const std::u16string& name) {
  if (osCode == 0 || name.empty()) return nullptr;
  const std::u16string full = osCode > 18 ? u"Global\\" + name : name;
  auto descriptor = std::make_unique<WaitOnlyDescriptor>();
  if (!descriptor->Build()) return nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, &descriptor->sd, FALSE};
  HANDLE mutex = ::CreateMutexW(&sa, TRUE, full.c_str());
  if (mutex && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

bool CToolStartUp::HasTemplate(LANGID language) {
  return ::FindResourceExW(m_module, RT_DIALOG, MAKEINTRESOURCEW(kFrameTemplate), language) != nullptr;
}

std::u16string CToolStartUp::LoadText(UINT id, LANGID language) const {
  // The string's block, in the language asked for.
  HRSRC block = ::FindResourceExW(m_module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (!block) return {};
  HGLOBAL data = ::LoadResource(m_module, block);
  const auto* p = static_cast<const char16_t*>(::LockResource(data));
  const DWORD size = ::SizeofResource(m_module, block) / 2;
  if (!p) return {};
  DWORD at = 0;
  for (UINT i = 0; i < id % 16; ++i) {
    if (at >= size) return {};
    at += 1 + p[at];
  }
  if (at >= size || at + 1 + p[at] > size) return {};
  return std::u16string(p + at + 1, p[at]);
}

void CToolStartUp::Run(const std::u16string& modulePath, const std::u16string& commandLine) {
  if (!m_module) m_module = ::GetModuleHandleW(nullptr);
  completed = 0;
  auto hasTemplate = [this](LANGID language) { return HasTemplate(language); };
  uiLanguage = ChooseDefaultLanguage(UserDefaultLanguage(), SystemDefaultLanguage(), hasTemplate);
  LoadFonts(uiLanguage);
  osCode = QueryOsCode();
  if (osCode <= 14) return ShowMessage(kMsgUnsupportedSystem);
  settingsPath = SettingsPathOf(modulePath);
  CAnalysisIni ini(settingsPath);
  if (!ini.ReadText(u"General Setting", u"MUTEX_NAME", &settings.mutexName)) return ShowMessage(kMsgSettingsIncorrect);
  HANDLE mutex = CreateSingleInstanceMutex(osCode, settings.mutexName);
  if (!mutex) return ShowMessage(kMsgAlreadyRunning);
  // Queues a former run left without bidirectional support (it ended
  // without its clean-up) get it back before anything else.
  RestoreBidi();
  if (!QueryAdministrator()) ShowMessage(kMsgNotAdministrator);
  else if (!ini.LoadAll(settings, hasTemplate)) ShowMessage(kMsgSettingsIncorrect);
  else if (!ParseCommandLine(commandLine, settings, &options)) ShowMessage(kMsgArgumentIncorrect);
  else if (options.searchOnly) {
    const int found = SearchNetworkPrinters();
    // The installer's product window hears how many printers there are.
    const std::u16string title = LoadText(kStrProductTitle, uiLanguage);
    if (HWND product = FindProgramWindow(title, settings.installerPath))
      TellInstaller(product, kWmShowWelcome, static_cast<WPARAM>(found), 0);
  } else {
    if (options.noCd) RestrictFeaturesByPort(options.port, &settings);
    uiLanguage = ChooseUiLanguage(options, settings, UserDefaultLanguage(), SystemDefaultLanguage(), hasTemplate);
    choice = ApplyStartOptions(options, settings);
    RunWizard();
  }
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

int CToolStartUp::Exit() {
  for (const char16_t* title : {kHiddenTopScreenTitle, kHiddenConnectTitle})
    if (HWND screen = FindProgramWindow(title, settings.installerPath)) TellInstaller(screen, kWmPeerExit, 0, 0);
  RestoreBidi();
  if (options.noCd) return completed == 1 ? 0 : 1;
  return 0;
}

}  // namespace qvactool
