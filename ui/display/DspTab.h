// The three kinds of window the UI plug-in shows, on the display base:
// CDspTab, a page of the printer's document or device property sheet (it
// hands its page to the print system's common property-sheet function and
// answers the sheet's notifications); CDspDlg, a modal dialog opened by a
// control or a UI command; CDspPropSheet, a modal property sheet of the
// plug-in's own whose pages are CDspPropPage objects.
//
// Pages and dialogs run under an activation context made from the plug-in
// module's manifest resource 2 when the module has one; without it they run
// in the caller's context.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DspBase.h"
#include "win/prsht.h"

namespace Kzpf {

class CDspTab : public CDspBasic {
 public:
  using CDspBasic::CDspBasic;
  ~CDspTab() override;

  // The page handle the common property-sheet function returned (kept as
  // the user data), 0 when the session has no such function.
  INT_PTR CreatePage() override;
  INT_PTR OnMessage(CMsgInfo& msg) override;
  // Starts the session when the settings are not loaded yet, then makes
  // the controls.
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  virtual INT_PTR OnRefreshRequest(CMsgInfo& msg);
  virtual INT_PTR OnSetActive(CMsgInfo& msg);
  virtual INT_PTR OnApply(CMsgInfo& msg);
  virtual INT_PTR OnKillActive(CMsgInfo& msg);
  virtual INT_PTR OnReset(CMsgInfo&) { return 0; }
  virtual INT_PTR OnQueryCancel(CMsgInfo& msg);
  virtual INT_PTR ShowPendingMessages(CMsgInfo& msg);

  HANDLE ActivationContext() const { return context_; }

 protected:
  // The page record of the display's template (all members zero first).
  bool FillPage(PROPSHEETPAGEW& page);
  // Takes over one reference of `context` as the page's own; the one the
  // page held before is released.
  void AdoptActivationContext(HANDLE context);
  // Releases the page's context when it holds one and marks it released,
  // so that no later destructor gives the same reference back again.
  void ReleaseActivationContext();

 private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

class CDspPropPage : public CDspTab {
 public:
  using CDspTab::CDspTab;
  // Only the redisplay: the page belongs to the plug-in's own sheet.
  INT_PTR OnRefreshRequest(CMsgInfo& msg) override;
  INT_PTR OnApply(CMsgInfo& msg) override;
  virtual bool FillPageTemplate(PROPSHEETPAGEW& page) { return FillPage(page); }
};

class CDspDlg : public CDspBasic {
 public:
  using CDspBasic::CDspBasic;
  INT_PTR CreatePage() override { return 0; }
  INT_PTR OnMessage(CMsgInfo& msg) override;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnCommand(CMsgInfo& msg) override;
  // IDOK or IDCANCEL as the dialog ended, -1 when it could not be run.
  virtual INT_PTR Open();
  virtual INT_PTR OnOK(CMsgInfo& msg);
  virtual INT_PTR OnCancel(CMsgInfo& msg);

 protected:
  // The module that holds the template of the display's "Resource".
  HMODULE TemplateModule();
};

class CDspPropSheet : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  ~CDspPropSheet() override;
  INT_PTR Open() override;
  // The page shown first: the position of the named page among the sheet's
  // entries; a name that is none of them leaves the first page.
  virtual void SelectStartPage(const std::string& name);
  virtual void CreatePages();

  const std::vector<std::unique_ptr<CDspPropPage>>& Pages() const { return pages_; }
  UINT StartPage() const { return startPage_; }

 private:
  std::vector<std::unique_ptr<CDspPropPage>> pages_;
  UINT startPage_ = 0;
};

// Runs `run` with the activation context of the plug-in module's manifest
// active when the module has one (-1 when it has one that cannot be
// activated), else as it is.
INT_PTR RunIsolated(HMODULE plugin, const std::function<INT_PTR()>& run);

}  // namespace Kzpf
