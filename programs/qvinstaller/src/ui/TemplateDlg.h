// The base of the installer's screens: the template in the UI language,
// the common look (title, icon, header pictures, white backgrounds, the
// grey title text), the next-screen result the loop reads, the place kept
// from screen to screen, the exit question, font and hit-test services,
// and the hand-over messages of the configuration tool, which every
// running screen answers.
#pragma once

#include <string>

#include "InstallerApp.h"
#include "UXDialog.h"

namespace qvinst {

class CTemplateDlg : public UXStyle::CUXDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CTemplateDlg(UINT templateId, CWnd* parent);
  ~CTemplateDlg() override;

  BOOL PreTranslateMessage(MSG* pMsg) override;
  // The template of the screen's language (English when it has none); 2
  // without showing anything when there is none at all.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  // The base's exit question, whatever a screen made of ConfirmExit.
  void OnCancel() override;

  virtual void RestorePosition();
  virtual void SavePosition();
  virtual void ConfirmExit();
  virtual void OnBeforeExitQuestion() {}
  virtual void OnExitAnswer(int result);

  // Fonts derived from a control's own, set on it.
  void SetTripleFont(int control);
  void SetDoubleBoldFont(int control);
  void SetLargeFont(int control);
  void SetMediumFont(int control);
  void SetEnlargedFont(int control);
  bool IsPointOnControl(int x, int y, int control) const;
  void BeginDragMove(int x, int y);
  void RepaintStatics();

  UINT TemplateId() const { return m_nTemplateId; }

  int m_nNextScreen = 0;
  int m_nNextEula = 0;
  LANGID m_wLangID = 1033;

 protected:
  afx_msg LRESULT OnHelpMessage(WPARAM, LPARAM);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnClose();
  afx_msg LRESULT OnTopScreenQuery(WPARAM, LPARAM);
  afx_msg LRESULT OnShowTopScreen(WPARAM show, LPARAM back);
  afx_msg LRESULT OnPeerExit(WPARAM, LPARAM);
  afx_msg LRESULT OnSearchResult(WPARAM found, LPARAM);
  afx_msg LRESULT OnShowConnectToNetwork(WPARAM show, LPARAM back);
  LRESULT ShowOrHide(WPARAM show, LPARAM back, const char16_t* hiddenTitle, int backScreen);

  // The screen's text of `key` (string `id` as the fallback).
  std::u16string Text(const std::u16string& key, UINT id) const;
  void SetItemText(int control, const std::u16string& key, UINT id);
  // Places a control in pixels (repainted).
  void Place(int control, int x, int y, int w, int h);
  void ShowItem(int control, bool show);
  void HeaderPictures();
  // The skinned message box of one OK with the installer's notice look.
  int Notice(const std::u16string& first, const std::u16string& second);

  CWnd* m_pParent;
  UINT m_nTemplateId;
  CQvWirelessApp* m_pApp;
  CBrush m_brBackground;
  CBrush m_brWhite;
  CFont m_fontTriple, m_fontDoubleBold, m_fontLarge, m_fontMedium, m_fontEnlarged;
  int m_nLastCtrlId = 0;
  CString m_strSavedTitle;
  std::vector<BYTE> m_template;

 private:
  void DerivedFont(int control, CFont& font, double height, double width, double weight, const char16_t* face,
                   bool once);
};

// The screens with the minimise behaviour: the minimise button parks the
// window in the screen's corner, the focus comes back to the control that
// had it, and Esc reaches the dialog as Cancel (the base's exit question).
class CMinimisingScreen : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()
 public:
  using CTemplateDlg::CTemplateDlg;
  BOOL PreTranslateMessage(MSG* pMsg) override;

 protected:
  afx_msg void OnMinimiseButton();
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimised);
  // Brought to the front once on activation while working for the tool.
  bool m_bRaiseForTool = false;
  // Statics repainted on clicks, keys and Tab.
  bool m_bRepaintStatics = false;
  // The system menu's minimise counts as the user's.
  bool m_bSysMinimise = true;
  int m_bMinimizedByUser = 0;
};

}  // namespace qvinst
