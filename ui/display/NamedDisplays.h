// The tab and dialog classes of the model's screens that do more than the
// plain ones: session flags that mark a tab or dialog as open (set when it
// is shown, cleared when it goes, however it goes), the account display
// settings of the configuration tab, and tool tips that are always on.
// The display creator makes them by layout name.
#pragma once

#include <memory>
#include <string>

#include "DspTab.h"

namespace Kzpf {

// A dialog that marks itself open in a session value ("True" from its
// initialisation, "False" when the object goes).
class CDlgWithOpenFlag : public CDspDlg {
 public:
  CDlgWithOpenFlag(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange,
                   std::string flag);
  ~CDlgWithOpenFlag() override;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  const std::string& Flag() const { return flag_; }

 private:
  std::string flag_;
};

// The watermark editing dialog: keeps the name the watermark had
// ("wmOldName") and is marked open ("IsOpenWatermarkDialog") from its
// making until it goes, whether it ended with OK, Cancel or could not show.
class CDlgEditWatermark : public CDspDlg {
 public:
  CDlgEditWatermark(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange);
  ~CDlgEditWatermark() override;
};

// A tab open while it is the active page: the flag is "True" from its
// activation until it is left (a refused leave keeps it).
class CTabWithActiveFlag : public CDspTab {
 public:
  CTabWithActiveFlag(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange,
                     std::string flag);
  INT_PTR OnSetActive(CMsgInfo& msg) override;
  INT_PTR OnKillActive(CMsgInfo& msg) override;

 private:
  std::string flag_;
};

// The basic, tray-output and paper tabs show tool tips whatever the setting.
class CTabWithToolTips : public CDspTab {
 public:
  using CDspTab::CDspTab;
  bool IsToolTipEnabled() override { return true; }
};

// The configuration tab: when the account display settings changed since the
// tab was shown or last applied, the user-details features go back to their
// defaults and are saved with the printer's settings.
class CTabConfiguration : public CDspTab {
 public:
  using CDspTab::CDspTab;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnApply(CMsgInfo& msg) override;

 private:
  std::string admin_;
  std::string user_;
};

// The named class of a layout name, null for a name without one.
std::unique_ptr<CDspTab> MakeNamedTab(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name);
std::unique_ptr<CDspDlg> MakeNamedDialog(CDspSession& session, IDataMgr& data, bool mayChange,
                                         const std::string& name);

}  // namespace Kzpf
