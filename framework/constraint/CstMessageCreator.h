// Constraint messages: the numbered messages that tell the user about
// conflicts between settings and about settings a change forces, their
// common base CCstMessage, and CCstMessageCreator, which makes the messages
// that the constraint actions show.
//
// A message is made for one event, shown once and deleted. Keywords are
// narrow UTF-8 texts; every text shown is wide. The related entries and the
// changes are the reasons or solutions a handler collected. Captions and
// texts are string ids of the description's "String" libraries; a list of
// settings is one text 4106 per setting with the feature's and the option's
// display names as inserts. Other parts derive further messages and
// creators.
#pragma once

#include <memory>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "CstRecords.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

namespace Kzpf {

class CMessage;
class IDataMgr;

// A list of (feature, option) pairs that some messages list.
using CstFeatureOptionPairs = std::vector<std::pair<std::string, std::string>>;

// String ids of the texts that lists and the engine's messages share.
inline constexpr UINT kCstListLineId = 4106;  // one setting of a list: %1 feature, %2 option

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
  // with nothing appended, when the feature is not to be named (its name is
  // empty, or "@CM_NoConstraintMessageFeatures" lists it).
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

 protected:
  // A box over this message's data manager, libraries and owner.
  CMessage MakeBox(UINT style);
  // One line 4106 for the setting; false (nothing added) when the feature
  // is not to be named.
  bool AddListLine(CMessage& box, const std::string& feature, const std::string& option);
  // A fixed message: caption, one text without inserts, the box result.
  int32_t ShowFixed(UINT captionId, UINT textId, UINT style);

 private:
  IDataMgr* dataMgr_;  // not owned
  std::u16string resourceDlls_;
  HWND owner_;
};

// Kind 6: the change is not allowed. Caption 4011, text 4012 (%1 feature,
// %2 option), then each reason's setting once per feature.
// English: "Setting Not Available" / "%1 cannot be set to %2 while these settings are chosen:"
class CCstMessage_07 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  // True on OK or Yes; false without a box when the feature is not named.
  bool ConfirmConflict(const std::string& feature, const std::string& option,
                       const CstFeatureOptionList& reasons) override;
};

// Kind 4: asks whether to go on. Caption 4013, text 4014 (%1 feature, %2
// option), the reasons, text 4015, the solutions (settings of other
// features only).
// English: "Confirm Settings Change" / "Changing %1 to %2 conflicts with these settings:"
class CCstMessage_08 : public CCstMessage {
 public:
  CCstMessage_08(IDataMgr* dataMgr, const std::u16string& resourceDlls, HWND owner);
  // True on OK or Yes; false without a box when the feature is not named.
  virtual bool ShowFor(const std::string& feature, const std::string& option, const CstFeatureOptionList& reasons,
                       const CstFeatureOptionList& solutions);
  virtual int32_t ShowBox(CMessage& box);

  UINT style;  // the box style; Yes and No with the information icon
};

// Kind 3: as CCstMessage_08, with a check box that stops the question for
// this printer (unless the administrator locked "WarningDisplaying" to
// "Show"); a stopped question answers Yes.
// English: as CCstMessage_08.
class CCstMessage_08_WithCheck : public CCstMessage_08 {
 public:
  using CCstMessage_08::CCstMessage_08;
  void GetFeatureDisplayName(const std::string& feature, std::u16string& name) override;
  int32_t ShowBox(CMessage& box) override;
};

// Kind 2: tells the user what changes with the change. Caption 4127, text
// 4128, the settings.
// English: "Settings Changed" / "These settings were changed to match your selection:"
class CCstMessage_16 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  // Every solution but the change itself; true whatever the answer.
  bool ConfirmConflict(const std::string& feature, const std::string& option,
                       const CstFeatureOptionList& solutions) override;
  // ShowFor(4127, 4128, pairs).
  int32_t Show() override;
  void GetFeatureDisplayName(const std::string& feature, std::u16string& name) override;
  // The caption, the text and one line per pair; the box result.
  virtual int32_t ShowFor(UINT captionId, UINT textId, const CstFeatureOptionPairs& list);

  CstFeatureOptionPairs pairs;
};

// "WARNING_113": a locked feature refuses the change (caption 4158, text
// 4159).
// English: "Setting Locked" / "This setting cannot be changed: it would change a setting that the administrator has..."
class CCstMessage_113 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  int32_t Show() override;
};

// "WARNING_115": a locked installable option refuses the change (caption
// 4160, text 4161).
// English: "Printer Option Locked" / "This setting cannot be changed: it would change a printer option that the..."
class CCstMessage_115 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  int32_t Show() override;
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
  // A new message for the action kind: 6 CCstMessage_07, 4 CCstMessage_08,
  // 3 CCstMessage_08_WithCheck, 2 CCstMessage_16, any other a plain
  // message; the base ignores the name.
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
