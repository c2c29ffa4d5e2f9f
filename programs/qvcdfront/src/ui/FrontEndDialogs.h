// The front end's windows: the skinned menu of the media, its link buttons,
// the language dialog and the licence dialog.
#pragma once

#include <memory>
#include <string>

#include "LanguageIni.h"
#include "LauncherFile.h"
#include "UXDialog.h"
#include "UXRadio.h"
#include "akctrl.h"
#include "akgdi.h"

namespace qvcdfront {

inline constexpr UINT kMenuTemplate = 102;
inline constexpr UINT kLanguageTemplate = 166;
inline constexpr UINT kLicenseTemplate = 174;
inline constexpr UINT kProgramIcon = 165;
inline constexpr UINT WM_LAUNCH_STATE = WM_USER + 1;
inline constexpr UINT WM_CLOSE_AFTER_LAUNCH = WM_USER + 2;
inline constexpr const char16_t* kHiddenTitle = u"HIDE_WINDOW_QVCDFRONT";

// What every menu of one run shares.
struct MenuContext {
  HMODULE module = nullptr;        // the string table's module
  std::u16string folder;           // the program's folder, with its backslash
  std::u16string mainIni;          // the main INI's file name
  BYTE osCode = 0;
  bool wow64 = false;
  LANGID systemLanguage = 1033;
  std::u16string installMode = u"noMode";
};

// A link of the menu: owner-drawn text in the link colours, underlined,
// with its own entry.
class CLauncherBtn : public CBitmapButton {
  DECLARE_MESSAGE_MAP()
 public:
  CLauncherBtn(const MenuContext& context, const std::u16string& section);
  ~CLauncherBtn() override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void SetUnderlined();
  CLauncherFile& Entry() { return m_entry; }
  BOOL Hovered() const { return m_hover; }
  // The last drawn state: 0 normal, 1 selected, 2 focused, 3 disabled.
  int LastState() const { return m_lastState; }

 protected:
  afx_msg LRESULT OnNcHitTest(CPoint point);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnMouseLeave();

 private:
  CLauncherFile m_entry;
  COLORREF m_text = RGB(0, 0, 255), m_hoverText = RGB(255, 0, 0), m_disabledText = RGB(128, 128, 128);
  COLORREF m_background = RGB(255, 255, 255), m_focusBackground = RGB(255, 255, 255);
  CFont m_underlined;
  BOOL m_hover = FALSE;
  int m_lastState = 0;
};

class CLanguageDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CLanguageDlg(const MenuContext& context);
  BOOL OnInitDialog() override;
  void OnOK() override;
  LanguageIni& Languages() { return m_languages; }
  LANGID m_language = 1033;
  std::u16string m_caption;

 protected:
  // However the dialog ends (OK, Cancel, Escape), its list lets go of the
  // combo box, so that the next opening attaches the new one.
  afx_msg void OnDestroy();

 private:
  void FillLanguageList();
  const MenuContext& m_context;
  LanguageIni m_languages;
  CComboBox m_list;
};

class CLicenseDlg : public CDialog {
 public:
  CLicenseDlg(const MenuContext& context, LANGID language);
  BOOL OnInitDialog() override;
  // The licence file of the menu's language; false when there is none to name.
  BOOL FindLicenseFile();
  BOOL LoadLicenseText();
  const std::u16string& Text() const { return m_text; }
  std::u16string m_caption;

 private:
  const MenuContext& m_context;
  LANGID m_language;
  std::u16string m_path;
  std::u16string m_text;
  CLauncherFile m_entry;
};

class CLauncherDlg : public UXStyle::CUXDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CLauncherDlg(const MenuContext& context, LANGID language);
  ~CLauncherDlg() override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void DoDataExchange(CDataExchange* pDX) override;

  LANGID Language() const { return m_language; }
  void SetLanguage(LANGID language) { m_language = language; }
  CLanguageDlg& LanguageDialog() { return m_languageDlg; }
  HANDLE SharedMutex() const { return m_mutex; }
  const std::u16string& Caption() const { return m_caption; }
  HANDLE LaunchThread() const { return m_launchThread; }

 protected:
  afx_msg void OnNext();
  afx_msg void OnUsersGuide();
  afx_msg void OnLicense();
  afx_msg void OnLanguage();
  afx_msg void OnChoice(UINT id);
  afx_msg void OnMinimizeCommand();
  afx_msg LRESULT OnLaunchState(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnCloseAfterLaunch(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnNcActivateMessage(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnFirstActivation(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnQueryDragIconMessage(WPARAM wp, LPARAM lp);
  afx_msg void OnClose();
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimised);
  afx_msg void OnSysCommand(UINT id, LPARAM lp);
  afx_msg void OnPaint();

 private:
  void ApplyLanguage();
  void LaunchEntry(CLauncherFile& entry);
  std::u16string Text(UINT id) const;
  static DWORD WINAPI LaunchEntryThread(LPVOID parameter);

  const MenuContext& m_context;
  LANGID m_language;
  CIniFile m_ini;
  std::u16string m_caption, m_printer, m_version;
  UINT m_close = 0, m_wireless = 1, m_parallel = 1;
  std::u16string m_choice;
  CLauncherBtn m_next;  // never shown: its entry serves Next
  CLauncherBtn m_guide, m_license;
  CLanguageDlg m_languageDlg;
  UXStyle::CUXStaticText m_title, m_heading, m_descriptions[3], m_versionLine;
  UXStyle::CUXRadioButton m_choices[3];
  UXStyle::CUXButton m_nextButton;
  CFont m_titleFont, m_headingFont;
  HBITMAP m_pictures[4] = {};
  BOOL m_closeAfterLaunch = FALSE;
  BOOL m_centred = FALSE;
  BOOL m_minimisedByUs = FALSE;
  int m_pressedFocus = 0, m_tabFocus = 0;
  HANDLE m_mutex = nullptr;
  HANDLE m_launchThread = nullptr;
  HICON m_icon = nullptr;
};

}  // namespace qvcdfront
