// The quick launch utility's windows: the main window with its two tabs of
// tool buttons and its notification-area icon, the tool button, the
// printer and model choosers, the settings dialog and the about box.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Launcher.h"
#include "PrinterRows.h"
#include "akcmnctl.h"
#include "akctrl.h"
#include "akdialog.h"
#include "akgdi.h"
#include "qvlinklist/ListCtrlEx2.h"
#include "shellapi.h"

namespace qvlaunch {

inline constexpr UINT kMainTemplate = 102;
inline constexpr UINT kModelTemplate = 193;
inline constexpr UINT kPrinterTemplate = 194;
inline constexpr UINT kSettingsTemplate = 195;
inline constexpr UINT kAboutTemplate = 214;
inline constexpr UINT WM_LAUNCHER_TRAYICON = WM_USER + 100;
inline constexpr UINT WM_LAUNCHER_CLOSE = WM_USER + 201;
inline constexpr UINT WM_LAUNCHER_PREV = WM_USER + 251;
inline constexpr UINT WM_LAUNCHER_NEXT = WM_USER + 252;
inline constexpr UINT WM_LAUNCHER_PRESS = WM_USER + 253;
inline constexpr UINT WM_LAUNCHER_TABKEY = WM_USER + 254;
inline constexpr UINT WM_LAUNCHER_SETTINGS = WM_USER + 301;
inline constexpr UINT WM_LAUNCHER_HOVER = WM_USER + 401;
inline constexpr UINT WM_LAUNCHER_LEAVE = WM_USER + 402;
inline constexpr UINT WM_LAUNCHER_CLOSE_CHILD = WM_USER + 601;
inline constexpr UINT WM_LAUNCHER_ABOUT_CLOSED = WM_USER + 1002;
inline constexpr UINT WM_PRINTER_LIST_CLICK = WM_USER + 2;

// Runs `work` on a thread of its own while this thread keeps its windows
// answering; returns when the work is done.
void RunOffWindowThread(const std::function<void()>& work);

class CLauncherDlg;

// The main window's sizes, which differ above 96 pixels per inch.
struct WindowLayout {
  int clientWidth, clientHeight;
  int baseline;  // the tab strip's
  int firstButtonX, buttonStep;
  int captionShift, captionWidth, captionHeight;  // a caption's left is its button's left minus the shift
  static const WindowLayout& For(bool highDpi);
};

class CPictureButton : public CBitmapButton {
  DECLARE_MESSAGE_MAP()
 public:
  ~CPictureButton() override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  // The picture drawn while the button is not highlighted: the bitmap and
  // an image list holding it with its background masked.
  void LoadPicture(HMODULE module, UINT bitmap);
  HIMAGELIST Images() const { return m_images; }
  HWND m_enabledBy = nullptr;  // whose enabled state allows the image; the button's own when none
  int m_command = 0;
  BOOL m_selected = FALSE;  // the selected tool
  BOOL m_keyboard = FALSE;  // highlighted by the keyboard or the pointer
  CLauncherDlg* m_owner = nullptr;
  // The program that files dropped on the button are handed to; the button
  // accepts files only while it has one.
  void SetProgram(const std::u16string& program);
  const std::u16string& Program() const { return m_program; }
  // The program quoted and a blank, then each file (at most 260 characters
  // of it) after a blank, quoted.
  static std::u16string DropCommandLine(const std::u16string& program, const std::vector<std::u16string>& files);

 protected:
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnMouseLeave();
  afx_msg LRESULT OnDropFiles(WPARAM drop, LPARAM);

 private:
  HBITMAP m_image = nullptr;
  HIMAGELIST m_images = nullptr;
  std::u16string m_program;
};

// The printer chooser's list: the first column of an available printer's
// row reads as a link (the updater's link list gives the fonts and
// cursors); every left-button press is reported to the dialog; Up and Down
// move the selection.
class CListCtrlEx : public qvlinklist::CListCtrlEx2 {
  DECLARE_MESSAGE_MAP()
 public:
  ~CListCtrlEx() override;
  BOOL IsLinkRow(int row) const { return !GetItemText(row, 0).IsEmpty() && GetItemData(row) != 0; }
  // Gives the list and its header the normal font: the link font without
  // its underline.
  void UseNormalFont();
  int LinkHot() const { return m_hot; }

 protected:
  afx_msg void OnCustomDraw(NMHDR* header, LRESULT* result);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);

 private:
  void DrawCell(HDC dc, int row, int column);
  int m_hot = 0;
  int m_last = -1;  // the last selected row
  HFONT m_normal = nullptr;
};

class CPrintersDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CPrintersDlg(CWnd* owner, HMODULE module);
  BOOL OnInitDialog() override;
  void OnOK() override;
  std::u16string m_caption;
  std::vector<std::u16string> m_names;  // given; afterwards the rows that remain
  BOOL m_filter = TRUE;
  std::u16string m_chosen;
  const std::vector<PrinterRow>& Rows() const { return m_rows; }

 protected:
  afx_msg LRESULT OnListClick(WPARAM, LPARAM);
  afx_msg void OnListDoubleClick(NMHDR* header, LRESULT* result);

 private:
  BOOL ChooseSelectedPrinter();
  HMODULE m_module;
  CListCtrlEx m_list;
  std::vector<PrinterRow> m_rows;
};

class CPModelDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CPModelDlg(CWnd* owner, HMODULE module);
  BOOL OnInitDialog() override;
  void OnOK() override;
  std::u16string m_caption;
  std::vector<std::u16string> m_models;
  int m_chosen = -1;

 protected:
  afx_msg void OnListClick(NMHDR* header, LRESULT* result);

 private:
  HMODULE m_module;
  qvlinklist::CListCtrlEx2 m_list;
};

struct WindowFlags {
  BOOL startWithWindows = TRUE, hiddenAtStart = FALSE, hideOnClose = FALSE;
  DWORD Sum() const { return (startWithWindows ? 1 : 0) | (hiddenAtStart ? 2 : 0) | (hideOnClose ? 4 : 0); }
};

class CUnfSettingDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CUnfSettingDlg(WindowFlags& flags, ToolTable& tools, HMODULE module);
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL m_centre = FALSE;

 protected:
  afx_msg LRESULT OnCloseChild(WPARAM, LPARAM);

 private:
  WindowFlags& m_flags;
  ToolTable& m_tools;
  HMODULE m_module;
};

class CUnfAboutDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CUnfAboutDlg(CWnd* owner, HMODULE module, DWORD copyrightYear);
  ~CUnfAboutDlg() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;

 protected:
  afx_msg void OnPaint();
  afx_msg LRESULT OnCloseChild(WPARAM, LPARAM);

 private:
  void Close();
  CWnd* m_owner;
  HMODULE m_module;
  DWORD m_year;
  HFONT m_nameFont = nullptr;
  HBITMAP m_picture = nullptr;
};

// The year text of the about box's notice.
std::u16string CopyrightYears(DWORD year);

class CLauncherDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CLauncherDlg(ToolTable& tools, HMODULE module);
  ~CLauncherDlg() override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  WindowFlags m_flags;
  BOOL m_visible = TRUE;
  DWORD m_copyrightYear = 0;
  // Where the window handle goes while it lives (the pipe thread posts to it).
  HWND* m_handleStore = nullptr;

  int CurrentTab() const { return m_currentTab; }
  bool HighDpi() const { return m_highDpi; }
  const WindowLayout& Layout() const { return WindowLayout::For(m_highDpi); }
  int FocusArea() const { return m_focusArea; }
  int CurrentTool() const { return m_currentTool; }
  BOOL Busy() const { return m_busy; }
  CPictureButton& Button(int row) { return m_buttons[row]; }
  RECT LinkRect() const { return m_link; }
  RECT TabHeader(int tab) const { return m_headers[tab]; }
  ToolTable& Tools() { return m_tools; }
  // A tool button's work, as a click or Space runs it.
  void RunTool(int command);
  void SelectTool(int command);
  void ChangeFocusArea(int from, int to, BOOL skipHeader);
  // Tests: the next chooser's answer instead of the user's.
  std::function<void(CDialog&)> m_onChooser;

 protected:
  afx_msg void OnPaint();
  afx_msg LRESULT OnCtlColorMessage(WPARAM, LPARAM);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg LRESULT OnWindowPosChanging(WPARAM, LPARAM);
  afx_msg void OnClose();
  afx_msg LRESULT OnEndSession(WPARAM, LPARAM);
  afx_msg void OnSysCommand(UINT id, LPARAM lp);
  afx_msg LRESULT OnTaskbarCreated(WPARAM, LPARAM);
  afx_msg LRESULT OnTrayIcon(WPARAM, LPARAM);
  afx_msg LRESULT OnShowHide(WPARAM, LPARAM);
  afx_msg LRESULT OnCloseRequest(WPARAM, LPARAM);
  afx_msg LRESULT OnPrev(WPARAM, LPARAM);
  afx_msg LRESULT OnNext(WPARAM, LPARAM);
  afx_msg LRESULT OnPress(WPARAM, LPARAM);
  afx_msg LRESULT OnTabKey(WPARAM, LPARAM);
  afx_msg LRESULT OnSettings(WPARAM, LPARAM);
  afx_msg LRESULT OnHover(WPARAM, LPARAM);
  afx_msg LRESULT OnLeave(WPARAM, LPARAM);
  afx_msg LRESULT OnForeground(WPARAM, LPARAM);
  afx_msg LRESULT OnAboutClosed(WPARAM, LPARAM);
  afx_msg void OnToolCommand(UINT id);
  afx_msg void OnOpenItem();
  afx_msg void OnSettingsItem();
  afx_msg void OnAboutItem();
  afx_msg void OnExitItem();
  afx_msg void OnEndCommand();

 private:
  friend class CPictureButton;
  std::u16string Text(UINT id) const { return LoadLanguageString(m_module, id); }
  void Relayout();
  void UpdateTabFlags();
  void Toggle();
  void AddTrayIcon();
  void DeleteTrayIcon();
  void ExitProgram(BOOL closeChildren);
  void ShowAbout();
  void Warn(UINT text, UINT title);
  void ClearIndication();
  bool ChoosePrinter(int command, UINT title, std::u16string& printer);
  int ChooseModel(int command, UINT title, std::u16string& name);
  void StartStatusWindow(const std::u16string& printer);
  void Troubleshoot(const std::u16string& model);
  HFONT MakeFont(int weight, BOOL underline) const;

  ToolTable& m_tools;
  HMODULE m_module;
  HICON m_icon = nullptr;
  bool m_highDpi = false;
  HBITMAP m_banner[3] = {};
  CPictureButton m_buttons[kToolCount];
  CTabCtrl m_tab;
  int m_currentTab = 0;
  BOOL m_tabHasTools[2] = {};
  RECT m_headers[2] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
  RECT m_link{-1, -1, -1, -1};
  BOOL m_linkHover = FALSE, m_dragging = FALSE;
  CPoint m_press;
  int m_focusArea = -1;
  int m_currentTool = 0;
  CPoint m_pointer{-1, -1};  // the last pointer position a tool button was told
  BOOL m_busy = FALSE;
  int m_children = 0;
  NOTIFYICONDATAW m_trayIcon{};
  BOOL m_trayShown = FALSE;
  HMENU m_menu = nullptr;
  UINT m_taskbarCreated = 0;
  HCURSOR m_hand = nullptr;
  WindowFlags m_flagsBefore;
  CUnfSettingDlg m_settings;
  CUnfAboutDlg* m_about = nullptr;
};

}  // namespace qvlaunch
