#include "InstallerApp.h"

#include "InstallerSettings.h"
#include "PeerWindows.h"
#include "ProgramLaunch.h"
#include "Screens.h"
#include "SystemServices.h"
#include "UXState.h"
#include "UiTexts.h"
#include "WirelessEngine.h"
#include "qvplat/text.h"
#include "win/commctrl.h"
#include "win/com.h"

namespace qvinst {

namespace {

constexpr const char16_t* kWcnParameters = u"SYSTEM\\CurrentControlSet\\services\\wcncsvc\\Parameters";
// Where the installer notes what "DisableUPnP" was before it set it.
constexpr const char16_t* kSavedUPnP = u"SOFTWARE\\Quorvel\\Installer\\SavedUPnP";
constexpr DWORD kNoPriorValue = 0xFFFFFFFF;

// A screen that needs nothing set before it shows: shown, and the screen it chose next.
template <class Screen>
int ShowScreen() {
  Screen dlg;
  dlg.DoModal();
  return dlg.m_nNextScreen;
}

// The USB screens' Back goes to the screen they came from.
template <class Screen>
int ShowScreen(int prevScreen) {
  Screen dlg;
  dlg.m_nPrevScreen = prevScreen;
  dlg.DoModal();
  return dlg.m_nNextScreen;
}

}  // namespace

CQvWirelessApp* InstallerApp() { return dynamic_cast<CQvWirelessApp*>(AfxGetApp()); }

std::u16string Text(LANGID language, const std::u16string& key, UINT id) {
  return LoadLocalizedText(language, key, id);
}

CQvWirelessApp::CQvWirelessApp() {
  SetUILanguage(1033);
  g_bStopSearch = 0;
  m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (GetOsCode() >= 20) m_hWlanApi = BindWlanApi();
}

CQvWirelessApp::~CQvWirelessApp() {
  StopPrinterSearch();
  ReleaseBitmaps();
  EndWcnEngine();
  UnbindWlanApi(m_hWlanApi);
  m_hWlanApi = nullptr;
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
}

void CQvWirelessApp::SetUILanguage(LANGID language) {
  m_wLangID = language ? language : 1033;
  g_InstallState.LangID = m_wLangID;
}

UXStyle::UXMessageBoxCaptions CQvWirelessApp::Captions() const {
  UXStyle::UXMessageBoxCaptions c;
  auto text = [this](const char16_t* key, UINT id) { return CString(Text(m_wLangID, key, id).c_str()); };
  c.cancel = text(u"IDS_BTN_CANCEL", 161);
  c.exit = text(u"IDS_EXIT", 302);
  c.no = text(u"IDS_NO", 303);
  c.ok = text(u"IDS_BTN_OK", 182);
  c.ret = text(u"IDS_RETURN", 304);
  c.yes = text(u"IDS_YES", 305);
  return c;
}

void CQvWirelessApp::ShowStartMessage(const std::u16string& key, UINT id) const {
  UXStyle::UXMessageBox(nullptr, CString(), CString(Text(m_wLangID, key, id).c_str()), Captions(),
                        UXStyle::kUXBoxOk, 0, 18, 14, 40, 0);
}

BOOL CQvWirelessApp::InitInstance() {
  Run(m_lpCmdLine ? std::u16string(m_lpCmdLine) : std::u16string());
  return FALSE;
}

void CQvWirelessApp::Run(const std::u16string& commandLine) {
  INITCOMMONCONTROLSEX icc{sizeof icc, 0xFF};
  InitCommonControlsEx(&icc);
  if (!m_hAppIcon) m_hAppIcon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
  const HRESULT com = CoInitialize(nullptr);
  g_pSetting = nullptr;

  g_LanguageTables.clear();
  LoadLanguageFile(InstallerFolder() + u"qvinstaller.xml");
  SetUILanguage(ChooseUILanguage());

  HANDLE mutex = nullptr;
  auto settings = std::make_unique<CInstallerSettings>();
  g_pSetting = settings.get();
  if (!settings->Load()) {
    ShowStartMessage(u"MSG_START_ERROR", 192);
  } else {
    const std::vector<int>& languages = settings->Languages;
    bool listed = false;
    for (int l : languages) listed = listed || l == m_wLangID;
    if (!listed && !languages.empty()) SetUILanguage(static_cast<LANGID>(languages.front()));
    UXStyle::UXFontState& fonts = UXStyle::UXGetFontState();
    fonts.language = m_wLangID;
    if (fonts.fonts.empty()) UXStyle::UXLoadEmbeddedFonts(fonts);
    mutex = CreateSingleInstanceMutex(GetOsCode(), kMutexName);
    if (!mutex) {
      ShowStartMessage(u"MSG_ERR_ALREADY_STARTED", 193);
    } else {
      g_InstallState.ModelName = settings->ModelName;
      int first = SCR_SPLASH;
      m_nPrevScreen = SCR_CONFIRM_WIFI_STATUS;
      const std::u16string line = qvplat::ToLower(commandLine);
      auto has = [&line](const char16_t* option) { return line.find(option) != std::u16string::npos; };
      if (has(u"/search_printer")) {
        m_bSearchPrinterMode = true;
        if (CheckWirelessConnection() == 1) {
          first = SCR_SEARCH_PRINTER;
        } else {
          ReleaseWcnResources();
          first = SCR_MAIN_MENU;
        }
      }
      if (has(u"/call_from_psu")) m_bCallFromPSU = 1;
      if (has(u"/show_main_menu")) first = SCR_MAIN_MENU;
      if (has(u"/show_connect_to_network")) first = SCR_CONNECT_TO_NETWORK;
      RunScreens(first);
      StopPrinterSearch();
    }
  }
  TellTool(kToolHiddenTitle, WM_PEER_EXIT, 0, 0);
  if (SUCCEEDED(com)) CoUninitialize();
  g_pSetting = nullptr;
  settings.reset();
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

void CQvWirelessApp::RunScreens(int id) {
  // The search workers post to whichever of the two search screens is up.
  auto setLiveScreens = [this](CSearchPrinterDlg* search, CPrinterFoundDlg* found) {
    CSingleLock lock(&g_csInstaller, TRUE);
    m_pSearchDlg = search;
    m_pFoundDlg = found;
  };
  while (id >= SCR_MAIN_MENU && id <= SCR_TOP) {
    int next = SCR_EXIT;
    switch (id) {
      case SCR_MAIN_MENU: {
        CSelectLanguageDlg dlg;
        if (m_bSearchPrinterMode) {
          if (dlg.RunHidden()) next = dlg.m_nNextScreen;
        } else {
          dlg.DoModal();
          next = dlg.m_nNextScreen;
        }
        m_nNextEula = dlg.m_nNextEula;
        break;
      }
      case SCR_SELECT_CONNECTION: {
        next = ShowScreen<CSelectConnectionDlg>();
        break;
      }
      case SCR_CONNECT_TO_NETWORK: {
        next = ShowScreen<CConnectToNetwork>();
        break;
      }
      case SCR_SEARCH_PRINTER: {
        CSearchPrinterDlg dlg;
        setLiveScreens(&dlg, nullptr);
        dlg.DoModal();
        setLiveScreens(nullptr, nullptr);
        next = dlg.m_nNextScreen;
        break;
      }
      case SCR_PRINTER_FOUND: {
        CPrinterFoundDlg dlg;
        setLiveScreens(nullptr, &dlg);
        dlg.DoModal();
        setLiveScreens(nullptr, nullptr);
        next = dlg.m_nNextScreen;
        break;
      }
      case SCR_PRINTER_FOUND_SETUP_NG: {
        next = ShowScreen<CPrinterFoundSetupNGDlg>();
        break;
      }
      case SCR_CONNECT_VIA_WPS: {
        m_nPrevScreen = SCR_CONNECT_VIA_WPS;
        next = ShowScreen<CConnectViaWPSDlg>();
        break;
      }
      case SCR_WIRELESS_CONNECTION: {
        m_nPrevScreen = SCR_WIRELESS_CONNECTION;
        next = ShowScreen<CWirelessConnectionDlg>();
        break;
      }
      case SCR_CONFIRM_EULA: {
        CConfirmEulaDlg dlg;
        dlg.m_nNextEula = m_nNextEula;
        dlg.DoModal();
        next = dlg.m_nNextScreen;
        break;
      }
      case SCR_CONNECT: {
        next = ShowScreen<CConnectDlg>(m_nPrevScreen);
        break;
      }
      case SCR_DISCONNECT: {
        next = ShowScreen<CDisconnectDlg>(m_nPrevScreen);
        break;
      }
      case SCR_CONFIRM_WIFI_STATUS: {
        CConfirmWifiStatusDlg dlg;
        dlg.DoModal();
        next = dlg.m_nNextScreen;
        if (next == SCR_SEARCH_PRINTER && CheckWirelessConnection() == 0) {
          ReleaseWcnResources();
          m_nPrevScreen = SCR_CONFIRM_WIFI_STATUS;
          next = m_bMainMenuFromTop ? SCR_SEARCH_PRINTER : SCR_CONNECT;
        }
        break;
      }
      case SCR_SPLASH: {
        CSplashDlg dlg;
        dlg.DoModal();
        next = SCR_TOP;
        break;
      }
      case SCR_TOP: {
        next = ShowScreen<CTopScreenDlg>();
        break;
      }
      default:
        break;
    }
    id = next;
  }
}

HBITMAP CQvWirelessApp::GetBitmap(UINT id, int cx, int cy) {
  if (id == 0) return nullptr;
  for (const CachedBitmap& slot : m_BitmapCache)
    if (slot.id == id) return slot.bitmap;
  for (CachedBitmap& slot : m_BitmapCache) {
    if (slot.id != 0) continue;
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, cx, cy, LR_COLOR));
    if (!bitmap) return nullptr;
    slot = {id, bitmap};
    return bitmap;
  }
  // A full cache: nothing more is loaded (no bitmap is left without an owner).
  return nullptr;
}

void CQvWirelessApp::ReleaseBitmaps() {
  for (CachedBitmap& slot : m_BitmapCache) {
    if (slot.bitmap) DeleteObject(slot.bitmap);
    slot = {};
  }
}

// ---- The search workers

bool CQvWirelessApp::StopRequested() const {
  CSingleLock lock(&g_csInstaller, TRUE);
  return g_bStopSearch != 0;
}

bool CQvWirelessApp::WaitForStop(DWORD ms) const {
  if (WaitForSingleObject(m_hStopEvent, InstallerPace().Paced(ms)) == WAIT_OBJECT_0) return true;
  return StopRequested();
}

void CQvWirelessApp::PostToSearchScreenLocked(UINT message, WPARAM wParam) const {
  if (m_pSearchDlg && m_pSearchDlg->m_hWnd) ::PostMessageW(m_pSearchDlg->m_hWnd, message, wParam, 0);
}

void CQvWirelessApp::StartPrinterSearch(bool preferWireless) {
  StopPrinterSearch();
  {
    CSingleLock lock(&g_csInstaller, TRUE);
    g_bStopSearch = 0;
    m_bConnectConfirmed = 0;
    ResetEvent(m_hStopEvent);
  }
  LPTHREAD_START_ROUTINE worker = &CQvWirelessApp::WcnSearchThread;
  if (m_bOneClickSearch) {
    if (!g_pSetting || !g_pSetting->SupportWireless) {
      worker = &CQvWirelessApp::EthernetSearchThread;
    } else if (!(preferWireless && CheckWirelessConnection() == 1)) {
      ReleaseWcnResources();
      worker = &CQvWirelessApp::EthernetSearchThread;
    }
  }
  m_hSearchThread = CreateThread(nullptr, 0, worker, this, 0, nullptr);
}

void CQvWirelessApp::StopPrinterSearch() {
  if (!m_hSearchThread) return;
  {
    CSingleLock lock(&g_csInstaller, TRUE);
    g_bStopSearch = 1;
    SignalWaitingSinksLocked();
    SetEvent(m_hStopEvent);
  }
  WaitForSingleObject(m_hSearchThread, INFINITE);
  CloseHandle(m_hSearchThread);
  m_hSearchThread = nullptr;
  g_bStopSearch = 0;
}

DWORD WINAPI CQvWirelessApp::WcnSearchThread(LPVOID param) {
  auto* app = static_cast<CQvWirelessApp*>(param);
  if (!app) return 0;
  {
    CSingleLock lock(&g_csInstaller, TRUE);
    if (app->m_bOneClickSearch) app->PostToSearchScreenLocked(WM_SEARCH_KIND, 1);
  }
  // No PIN is built in: without a valid one in the settings the printer is
  // not looked for.
  const std::string pin = g_pSetting ? g_pSetting->PinDummy : std::string();
  int result = 1;
  bool stopped = false;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
  if ((com == S_OK || com == S_FALSE) && IsValidWpsPin(pin)) {
    stopped = app->StopRequested();
    if (!stopped) {
      if (g_pSetting && g_pSetting->DisableUPnP) SetDisableUPnP();
      result = FindWcnPrinter(pin.c_str());
      ClearDisableUPnP();
    }
    if (!stopped && result == 0) {
      {
        CSingleLock lock(&g_csInstaller, TRUE);
        stopped = g_bStopSearch != 0;
        if (!stopped) app->PostToSearchScreenLocked(WM_WCN_RESULT, 0);
      }
      while (!stopped) {
        stopped = app->WaitForStop(100);
        if (stopped) break;
        bool confirmed = false;
        {
          CSingleLock lock(&g_csInstaller, TRUE);
          stopped = g_bStopSearch != 0;
          confirmed = app->m_bConnectConfirmed != 0;
        }
        if (!stopped && confirmed) {
          result = ConnectWcnPrinter();
          break;
        }
      }
    }
  } else if (com != S_OK && com != S_FALSE) {
    result = 1;
  } else {
    Diagnostic(u"no valid WPS PIN in the settings: the printer's set-up network is not looked for");
  }
  if (com == S_OK || com == S_FALSE) CoUninitialize();
  ReleaseWcnResources();
  CSingleLock lock(&g_csInstaller, TRUE);
  if (stopped || g_bStopSearch) return 0;
  if (app->m_pSearchDlg) app->PostToSearchScreenLocked(WM_WCN_RESULT, static_cast<WPARAM>(result));
  else if (app->m_pFoundDlg && app->m_pFoundDlg->m_hWnd)
    ::PostMessageW(app->m_pFoundDlg->m_hWnd, WM_WCN_RESULT, static_cast<WPARAM>(result), 0);
  return 0;
}

DWORD WINAPI CQvWirelessApp::EthernetSearchThread(LPVOID param) {
  auto* app = static_cast<CQvWirelessApp*>(param);
  if (!app) return 0;
  {
    CSingleLock lock(&g_csInstaller, TRUE);
    if (app->m_bOneClickSearch) app->PostToSearchScreenLocked(WM_SEARCH_KIND, 2);
  }
  auto launch = [] {
    if (g_pSetting) LaunchConfiguredProgram(g_pSetting->ConfigurePrint, g_pSetting->OneClickSearch_Param);
  };
  // Answers count from here on, and only this search's.
  app->m_bSearchFound = 0;
  app->m_bSearchAnswered = 0;
  app->m_bEthernetWaiting = 1;
  launch();
  bool stopped = false;
  for (int round = 0; round < 10 && !stopped; ++round) {
    stopped = app->WaitForStop(1000);
    if (stopped || !app->m_bSearchAnswered) continue;
    app->m_bSearchAnswered = 0;
    if (app->m_bSearchFound) break;
    launch();  // the tool found nothing yet: it searches again
  }
  app->m_bEthernetWaiting = 0;
  CSingleLock lock(&g_csInstaller, TRUE);
  if (!stopped && !g_bStopSearch) app->PostToSearchScreenLocked(WM_ETHERNET_SEARCH_RESULT, app->m_bSearchFound ? 1 : 0);
  return 0;
}

// ---- The WCN service's UPnP switch

bool SetDisableUPnP() {
  HKEY key = nullptr;
  if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kWcnParameters, &key) != ERROR_SUCCESS) return false;
  HKEY saved = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSavedUPnP, 0, KEY_READ, &saved) == ERROR_SUCCESS) {
    RegCloseKey(saved);  // a record of the value before the installer's first change is kept
  } else if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSavedUPnP, 0, nullptr, 0, KEY_WRITE, nullptr, &saved, nullptr) ==
             ERROR_SUCCESS) {
    BYTE data[256] = {};
    DWORD type = 0, size = sizeof data;
    if (RegQueryValueExW(key, u"DisableUPnP", nullptr, &type, data, &size) == ERROR_SUCCESS) {
      RegSetValueExW(saved, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof type);
      RegSetValueExW(saved, u"Data", 0, REG_BINARY, data, size);
    } else {
      RegSetValueExW(saved, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kNoPriorValue), sizeof kNoPriorValue);
    }
    RegCloseKey(saved);
  }
  const DWORD one = 1;
  const bool ok =
      RegSetValueExW(key, u"DisableUPnP", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

bool ClearDisableUPnP() {
  HKEY key = nullptr;
  if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kWcnParameters, &key) != ERROR_SUCCESS) return false;
  HKEY saved = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSavedUPnP, 0, KEY_READ, &saved) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return true;  // the installer changed nothing
  }
  DWORD type = kNoPriorValue, size = sizeof type;
  RegQueryValueExW(saved, u"Type", nullptr, nullptr, reinterpret_cast<BYTE*>(&type), &size);
  BYTE data[256] = {};
  DWORD dataSize = sizeof data;
  const bool hasData = RegQueryValueExW(saved, u"Data", nullptr, nullptr, data, &dataSize) == ERROR_SUCCESS;
  RegCloseKey(saved);
  bool ok;
  if (type == kNoPriorValue || !hasData) {
    const LSTATUS deleted = RegDeleteValueW(key, u"DisableUPnP");
    ok = deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
  } else {
    ok = RegSetValueExW(key, u"DisableUPnP", 0, type, data, dataSize) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (ok) RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSavedUPnP);
  return ok;
}

}  // namespace qvinst
