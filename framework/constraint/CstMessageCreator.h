// Constraint messages: the numbered messages that tell the user about
// conflicts between settings and about settings a change forces, their
// common base CCstMessage, and CCstMessageCreator, which makes the messages
// that the constraint actions show.
//
// A message is made for one event, shown once and deleted through its
// virtual destructor. Keywords are narrow UTF-8 texts; every text shown is
// wide. The related entries and the changes are the reasons or solutions a
// handler collected. The order of the virtual operations is part of the
// contract; other parts derive further messages and creators.
#pragma once

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "CstRecords.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

namespace Kzpf {

class IDataMgr;

class CCstMessage {
 public:
  // `dataMgr` is borrowed; `resourceDlls` (the comma-separated "String"
  // libraries) is copied; `owner` may be null.
  CCstMessage(IDataMgr* dataMgr, const std::u16string& resourceDlls, HWND owner);
  CCstMessage(const CCstMessage&) = delete;
  CCstMessage& operator=(const CCstMessage&) = delete;

  virtual ~CCstMessage();
  // Shows the message's box: 1 OK, 2 Cancel, 6 Yes, 7 No, 0 when nothing was
  // shown (the base shows nothing).
  virtual int32_t Show();
  // Lists the changes; true when the caller may go on (the base: true).
  virtual bool ConfirmChanges(const CstFeatureOptionList& changes);
  // Shows the conflict of the change with the related entries; true when the
  // caller may go on (the base: true).
  virtual bool ConfirmConflict(const std::string& feature, const std::string& option,
                               const CstFeatureOptionList& related);
  // Appends the feature's display name and the option's display text; false,
  // with nothing appended, when the feature is not to be named.
  virtual bool AddFeatureOptionText(const std::string& feature, const std::string& option,
                                    std::vector<std::u16string>& inserts);
  // The feature's display name as messages show it.
  virtual void GetFeatureDisplayName(const std::string& feature, std::u16string& name);
  // The text length limits of a text feature as decimal texts; true when a
  // maximum exists (the maximum is left alone otherwise; no minimum is "0").
  virtual bool GetLengthLimits(const std::string& feature, std::u16string& minimum, std::u16string& maximum);
  virtual IDataMgr* GetDataMgr();
  virtual const std::u16string& GetResourceDllNames();
  virtual HWND GetOwnerWindow();

 private:
  IDataMgr* dataMgr_;  // not owned
  std::u16string resourceDlls_;
  HWND owner_;
};

class CCstMessageCreator {
 public:
  // Same three values as a message; the library list is copied.
  CCstMessageCreator(IDataMgr* dataMgr, const std::u16string& resourceDlls, HWND owner);
  CCstMessageCreator(const CCstMessageCreator&) = delete;
  CCstMessageCreator& operator=(const CCstMessageCreator&) = delete;

  virtual ~CCstMessageCreator();
  // A new message for the message name ("WARNING_113", "WARNING_115", any
  // other name a plain message).
  virtual std::unique_ptr<CCstMessage> CreateMessage(const std::string& messageName);
  // A new message for the action kind (6, 4, 3 and 2 have their own, any
  // other kind a plain message); the base ignores the name.
  virtual std::unique_ptr<CCstMessage> CreateMessage(int32_t kind, const std::string& messageName);

 protected:
  IDataMgr* GetDataMgr() const { return dataMgr_; }
  const std::u16string& GetResourceDllNames() const { return resourceDlls_; }
  HWND GetOwnerWindow() const { return owner_; }

 private:
  IDataMgr* dataMgr_;  // not owned
  std::u16string resourceDlls_;
  HWND owner_;
};

}  // namespace Kzpf
