// The dialogs that add and edit special pages: Add Covers, Add Inserts and
// Add Exceptions, and the special pages dialog that holds the list. The add
// dialogs never touch the list's entries: they edit working settings in the
// data manager (the paper, the page list, the cover and insert options);
// on OK the driver's special-pages list (id 0) turns those settings into
// entries and its record is stored in "SpecialPagesSummary" at once.
//
// Opening either loads the entries being edited into the working settings
// (several inserts or exceptions merged, with "no change" for what they do
// not share) or resets the dialog's settings to their defaults
// (CUICmd_Default_SP). While a dialog is open its flag
// ("IsOpenAddCoversDialog" ...) reads "True".
#pragma once

#include <string>

#include "DspTab.h"
#include "UICommand.h"

namespace Kzpf {

class CSP_ListViewDisplayInfo;

// The covers of the list (a front cover first, a back cover last) into the
// cover dialog's settings, as the dialog opens on them: "CoverOptions" and
// each cover's paper, printing option and inserter, through the rules.
// False, nothing changed, when the list has no cover.
bool LoadCoversIntoSettings(IDataMgr& data, const CSP_ListViewDisplayInfo& list);

// What the three add dialogs share.
class CDlgAddSPBase : public CDspDlg {
 public:
  CDlgAddSPBase(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange, const char* openFlag,
                UINT editTitle)
      : CDspDlg(session, data, name, mayChange), openFlag_(openFlag), editTitle_(editTitle) {}

  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnCancel(CMsgInfo& msg) override;
  const std::u16string& GetTitle() const override { return ownTitle_.empty() ? CDspDlg::GetTitle() : ownTitle_; }

  // The feature set to the option with every follow-up the constraints
  // give, each written as it stands in the solution.
  virtual void ChangeSetting(const std::string& feature, const std::string& option);
  virtual void ChangeSettingNumber(const std::string& feature, int32_t value);
  // The buttons opened the dialog to edit the selected entries.
  virtual bool IsEditMode();
  virtual bool ShouldLoadFromList() = 0;
  virtual void LoadFromList() = 0;
  virtual void SetTitleFromString(UINT id);
  const char* OpenFlagName() const { return openFlag_; }

 protected:
  CSP_ListViewDisplayInfo* List();
  // The open flag is written with the constraint handler's follow-ups
  // (inserts, exceptions) or plainly (covers).
  virtual void MarkOpen();
  // Stores the list's record in "SpecialPagesSummary"; false when the
  // entries do not fit the value.
  bool StoreList();
  void RequestParentRefresh();
  // "Off" to each paper no-change flag (and the duplex one for exceptions).
  virtual void ClearNoChangeFlags();
  // The first value of the setting's "DefaultOption", false when none.
  bool DefaultOf(const std::string& feature, std::string& value);
  const char* OpenFlag() const { return openFlag_; }

 private:
  const char* openFlag_;
  UINT editTitle_;
  std::u16string ownTitle_;
};

class CDlgAddCovers : public CDlgAddSPBase {
 public:
  CDlgAddCovers(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgAddSPBase(session, data, name, mayChange, "IsOpenAddCoversDialog", 54103) {}
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnOK(CMsgInfo& msg) override;
  bool ShouldLoadFromList() override;
  void LoadFromList() override;

 protected:
  void MarkOpen() override;

 private:
};

class CDlgAddInserts : public CDlgAddSPBase {
 public:
  CDlgAddInserts(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgAddSPBase(session, data, name, mayChange, "IsOpenAddInsertsDialog", 54122) {}
  INT_PTR OnOK(CMsgInfo& msg) override;
  bool ShouldLoadFromList() override;
  void LoadFromList() override;
};

class CDlgAddExceptions : public CDlgAddSPBase {
 public:
  CDlgAddExceptions(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgAddSPBase(session, data, name, mayChange, "IsOpenAddExceptionsDialog", 54144) {}
  INT_PTR OnOK(CMsgInfo& msg) override;
  bool ShouldLoadFromList() override;
  void LoadFromList() override;

 protected:
  void ClearNoChangeFlags() override;
};

// The special pages dialog: the list loads itself from the settings when
// it opens; OK runs the special-pages rules before the controls validate.
class CDlgSepcialPage : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnOK(CMsgInfo& msg) override;
};

// The special-pages tab ("TAB_T010_SpecialPages"): becoming active it
// refreshes the options the constraints forbid and reloads the list from the
// stored record; leaving it runs the special-pages rules before the
// controls validate.
class CTabSepcialPage : public CDspTab {
 public:
  using CDspTab::CDspTab;
  INT_PTR OnSetActive(CMsgInfo& msg) override;
  INT_PTR OnKillActive(CMsgInfo& msg) override;
};

// The job's own custom paper size: a width greater than the length is told
// (message 87) and the two are exchanged; OK makes it the job's paper size
// ("PaperSize" "SpecifySize").
class CDlgSpecifyPaperSize : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnOK(CMsgInfo& msg) override;
};

// The custom size of a special page (front cover, insert, exception; the
// back cover's ends in 2nd): a width greater than the length is told
// (message 87) and the two are exchanged, so the page stands in portrait;
// while both covers share one paper, the other cover takes the same size.
class CDlgSPSpecifyPaperSize : public CDspDlg {
 public:
  CDlgSPSpecifyPaperSize(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDspDlg(session, data, name, mayChange), back_(name.size() > 3 && name.compare(name.size() - 3, 3, "2nd") == 0) {}
  INT_PTR OnOK(CMsgInfo& msg) override;

 private:
  bool back_;
};

// The defaults of one special-pages dialog or paper control group. Unlike
// the tab and dialog reset it collects its features itself: external
// features go only for a tab's group, no header-and-footer rule applies,
// the advanced-selection actions are never reset, and while several entries
// are edited the page lists stay as they are.
class CUICmd_Default_SP : public CUICmd_Default {
 public:
  CUICmd_Default_SP(IDataMgr& data, CDspSession& session, std::string group)
      : CUICmd_Default(data, session, group), group_(std::move(group)) {}
  void BuildFeatureList(StringList& list) override;

 private:
  std::string group_;
};

}  // namespace Kzpf
