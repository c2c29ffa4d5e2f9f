// What the window's parts call of each other (not offered beyond the library).
#pragma once

#include "StatusWindow.h"
#include "StatusWindowResources.h"

namespace qvstatwin {

// Texts and templates of the window's language.
std::u16string LoadText(const Context* c, UINT id);
const DLGTEMPLATE* LoadTemplate(const Context* c, UINT id);
HWND MakeDialog(Context* c, UINT id, HWND parent, DLGPROC proc);

// Variables (Dispatch.cpp).
int ReadVariable(Context* c, int var);
void EnsureRead(Context* c, int var);
int RegisterGroup(Context* c);
void UnregisterAll(Context* c);
int RequestRefresh(Context* c, int kind);
void EndRefresh(Context* c);
void CheckAvailability(Context* c);
LRESULT DispatchStatusMessage(HWND w, UINT message, WPARAM wParam, LPARAM lParam, Context* c);
void SelectRow(Context* c);
bool UpdateJobCounts(Context* c, int var);
bool MonitorBusy(const Context* c);
std::u16string ServiceTagOf(Context* c);

// Evaluation on the pages (Pages.cpp).
int UpdateStatusTexts(Context* c);
void ClassifyTonerLevels(Context* c);
void ClassifyDrumLevels(Context* c);
void UpdateConfiguration(Context* c);
void UpdateTonerRows(Context* c);
void UpdateDrumRows(Context* c);
void UpdateWasteBox(Context* c);
void UpdatePaperSources(Context* c);
void ShowPrintingDocument(Context* c);
void RepaintPicture(Context* c);
void PaintPicture(Context* c, HDC dc);
void PaintGauge(Context* c, HDC dc, int gauge, const RECT& r);
void PaintLogo(Context* c, HDC dc, const RECT& r);
bool DrawOpaque(Context* c, HDC dc, UINT id, int x, int y);
bool DrawTransparent(Context* c, HDC dc, UINT id, int x, int y);
bool FillPattern(Context* c, HDC dc, UINT id, const RECT& r, DWORD rop);
void DeletePalette(Context* c);
HWND MakeLink(Context* c, HWND dialog, int placeholder);
void SetBold(Context* c, HWND dialog, std::initializer_list<int> ids);
void ApplyFont(HWND window);

// Window and placement (Window.cpp).
int LayOut(Context* c);
void SwitchPage(Context* c);
void RememberFocus(Context* c);
void KeepOnScreen(HWND w, RECT* r);
RECT WorkAreaOf(HWND near);
void BringForward(HWND w);
void ShowWarning(Context* c, int mode);

// Pop-up rules (Window.cpp).
void RunPopUpRules(Context* c);

// Settings, paths, sounds (Settings.cpp).
std::u16string PrinterKey(const std::u16string& printer);
// A name of the user tree's own keys (the console's "PSW" and its like),
// which no printer's settings may take away.
bool IsReservedUserKey(const std::u16string& name);
bool ReadPrinterDword(const std::u16string& printer, const char16_t* name, DWORD* value);
bool WritePrinterDword(const std::u16string& printer, const char16_t* name, DWORD value);
void ReadWindowPlace(Context* c);
void WriteWindowPlace(Context* c);
void ReadPopUpSettings(Context* c);
void ReadSoundSettings(Context* c);
LANGID ChooseLanguage(const std::string& driver, bool driverKnown);
bool FindHelpFile(Context* c);
bool FindUsersGuide(Context* c);
bool FindTroubleshootingPaths(Context* c);
void MovePrinterSettings(Context* c, const std::u16string& oldPrinter);
void PlayAlertSound(Context* c, int kind);

// Toner alert, ordering and help (Alert.cpp).
void EvaluateTonerAlert(Context* c, int mode);
void ShowTonerAlert(Context* c);
bool ReadReorderSettings(Context* c);
bool OrderSupplies(Context* c);
bool OpenRecycling(Context* c);
std::u16string BuildOrderString(Context* c, bool store);
bool OpenHelp(Context* c);
bool OpenUsersGuide(Context* c);
int OpenTroubleshooting(Context* c);
int LookUpTroubleshooting(Context* c, const std::u16string& key);


// The procedures' bodies (Procs.cpp puts each behind the entry guard).
LRESULT CALLBACK MainWndProcBody(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StsBmpWndProcBody(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK LogoBmpWndProcBody(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK LinkBtnWndProcBody(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK BaseDlgProcBody(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK StsDlgProc01Body(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK StsDlgProc02Body(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK StsDlgProc03Body(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK StsDlgProc04Body(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK CsmDlgProc01Body(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK BtnDlgProcBody(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK TonerAlertDlgProcBody(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK UGNotInstWarDlgProcBody(HWND, UINT, WPARAM, LPARAM);

}  // namespace qvstatwin
