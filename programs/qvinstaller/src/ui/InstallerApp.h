// The installer's application object: the whole run (texts, settings, the
// single instance, the command line, the screen loop), the state the
// screens, the search workers and the hand-over with the configuration
// tool share, the bitmap cache, and the printer search workers.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "InstallerCore.h"
#include "UsbPrinters.h"
#include "UXMessageBox.h"
#include "akapp.h"

namespace qvinst {

class CSearchPrinterDlg;
class CPrinterFoundDlg;

class CQvWirelessApp : public CWinApp {
 public:
  CQvWirelessApp();
  ~CQvWirelessApp() override;
  CQvWirelessApp(const CQvWirelessApp&) = delete;
  CQvWirelessApp& operator=(const CQvWirelessApp&) = delete;

  // Runs the installer for the program's command line; always FALSE, so
  // the program ends with the loop.
  BOOL InitInstance() override;
  // The run itself, for a command line.
  void Run(const std::u16string& commandLine);

  void SetUILanguage(LANGID language);
  LANGID GetUILanguage() const { return m_wLangID; }
  // A bitmap resource, loaded once (size 0: natural) and shared; null for
  // id 0, a missing resource or a full cache.
  HBITMAP GetBitmap(UINT id, int cx = 0, int cy = 0);
  void ReleaseBitmaps();

  // The printer search workers.
  void StartPrinterSearch(bool preferWireless);
  void StopPrinterSearch();

  // The message-box captions of the UI language.
  UXStyle::UXMessageBoxCaptions Captions() const;
  // The skinned message box with the installer's start-up look.
  void ShowStartMessage(const std::u16string& key, UINT id) const;

  LANGID m_wLangID = 1033;
  HICON m_hAppIcon = nullptr;
  CRect m_rcLastScreen;
  HMODULE m_hWlanApi = nullptr;
  HANDLE m_hSearchThread = nullptr;
  int m_bConnectConfirmed = 0;  // under g_csInstaller
  int m_bCallFromPSU = 0;
  std::atomic<int> m_bSearchFound{0};
  std::atomic<int> m_bSearchAnswered{0};
  // The Ethernet worker waits for the tool's answer: only then does an
  // answer count.
  std::atomic<int> m_bEthernetWaiting{0};
  int m_bOneClickSearch = 0;
  int m_bMainMenuFromTop = 0;
  int m_bBackFromLot4Setting = 0;
  CSearchPrinterDlg* m_pSearchDlg = nullptr;  // under g_csInstaller
  CPrinterFoundDlg* m_pFoundDlg = nullptr;    // under g_csInstaller
  std::vector<PrnInfoData> m_UsbPrinters;
  CUsbPrinterFinder m_UsbFinder{&m_UsbPrinters};
  // The screen the USB screens go back to (7, 8 or 12).
  int m_nPrevScreen = 12;
  // The main menu is shown hidden, for the configuration tool.
  bool m_bSearchPrinterMode = false;
  // The count a USB watch last reported: written by the watch thread, by
  // the UI thread only while no watch runs.
  int m_nLastUsbPrinterCount = 0;
  // Remembered across visits of the top screen.
  int m_nRemembered = -1;
  int m_bResumeCountdown = 0;

  // The screen loop from `first`; tests run it directly.
  void RunScreens(int first);

 private:
  static DWORD WINAPI WcnSearchThread(LPVOID app);
  static DWORD WINAPI EthernetSearchThread(LPVOID app);
  // Waits for the stop request up to `ms` (paced); true when it came.
  bool WaitForStop(DWORD ms) const;
  bool StopRequested() const;
  void PostToSearchScreenLocked(UINT message, WPARAM wParam) const;

  struct CachedBitmap {
    UINT id = 0;
    HBITMAP bitmap = nullptr;
  };
  CachedBitmap m_BitmapCache[100];
  HANDLE m_hStopEvent = nullptr;
  int m_nNextEula = 0;
};

// The running installer, or null (outside the installer).
CQvWirelessApp* InstallerApp();

// The Windows Connect Now service's UPnP switch. Set records what the
// value was (in the installer's own key, so that a run cut short is put
// right at the next start); Clear puts that back, and leaves a value it
// did not set alone. False when the service's key does not open or the
// change fails.
bool SetDisableUPnP();
bool ClearDisableUPnP();

// The text of `key` (string `id` as the fallback) in the language.
std::u16string Text(LANGID language, const std::u16string& key, UINT id);

}  // namespace qvinst
