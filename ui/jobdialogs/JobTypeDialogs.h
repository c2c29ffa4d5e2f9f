// The secure-print and sample-print dialogs: the user id, for secure print
// a passcode, and the name the job is stored under on the device. The
// values live in their features; the print-time job data carries them.
#pragma once

#include <string>

#include "DspTab.h"
#include "FeatureControls.h"

namespace Kzpf {

// The document name: cut to its byte limit as it is typed; its message
// follows the device type.
class CEditBoxMBCS_DocName : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;
  LRESULT OnUpdate(CMsgInfo& msg) override;
  void ShowTextError() override;
};

// What both dialogs share: opening only when the user id can be read (it
// is remembered for Cancel) and the passcode shown as stars.
class CDlgJobTypeBase : public CDspDlg {
 public:
  CDlgJobTypeBase(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange,
                  const char* userIdEntry, const char* jobType)
      : CDspDlg(session, data, name, mayChange), userIdEntry_(userIdEntry), jobType_(jobType) {}
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnOK(CMsgInfo& msg) override;

  const std::u16string& UserIdAtOpening() const { return userIdAtOpening_; }

 protected:
  // An empty user id at opening in a "KOVA" driver whose job type is not
  // locked: Cancel goes back to normal printing and says so first.
  bool CancelFallsBack();
  void AnnounceFallBack();

 private:
  const char* userIdEntry_;
  const char* jobType_;
  std::u16string userIdAtOpening_;
};

class CDlgSecurePrint : public CDlgJobTypeBase {
 public:
  CDlgSecurePrint(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgJobTypeBase(session, data, name, mayChange, "EDT_D002_SecurePrintUserID", "SecurePrint") {}
  INT_PTR OnCancel(CMsgInfo& msg) override;
};

class CDlgSamplePrint : public CDlgJobTypeBase {
 public:
  CDlgSamplePrint(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgJobTypeBase(session, data, name, mayChange, "EDT_D003_SecurePrintUserID", "SamplePrint") {}
  INT_PTR OnCancel(CMsgInfo& msg) override;
};

}  // namespace Kzpf
