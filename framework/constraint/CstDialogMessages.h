// The numbered messages that dialogs, controls and print-time code show
// when they check a value themselves: lengths and ranges of edit boxes, the
// job-option, watermark, custom-form, special-page and favorites dialogs,
// the job-type check of the tabs and the prompts at print time.
//
// The caller builds a message with the data manager, the "String" library
// list and its window, fills the members the message reads (the feature it
// is about, a text, a number), calls its Show, ShowFor, ConfirmChanges or
// ConfirmConflict, and acts on the result. "Name" below is the display name
// of the feature; minimum and maximum are its text length limits.
#pragma once

#include <cstdint>
#include <string>

#include "CstMessageBox.h"
#include "CstMessageCreator.h"

namespace Kzpf {

// A message that shows a caption and one text without inserts.
template <UINT CaptionId, UINT TextId, UINT Style>
class CCstFixedMessage : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  int32_t Show() override { return ShowFixed(CaptionId, TextId, Style); }
};

// A message about one feature, named by the caller.
class CCstFeatureMessage : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  std::string feature;

 protected:
  // The name, then the minimum and maximum length of `feature` (the
  // maximum empty when there is none).
  void AddNameAndLimits(std::vector<std::u16string>& inserts);
  std::u16string Name();
};

// A value outside its range: 4030 / 4031 (label, lower, upper).
// English: "Value Out of Range" / "%1 must be a number from %2 to %3."
class CCstMessage_01 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  // The label is cut at its range marker "[lower～upper]" and shown on one line.
  virtual int32_t ShowFor(const std::u16string& label, const std::u16string& lower, const std::u16string& upper);
};

// A text of the wrong length: 4125 / 4126 (text, minimum, maximum).
// English: "Text Not Accepted" / "%1 takes %2 to %3 characters that the printer can print, and not only blanks."
class CCstMessage_05 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  virtual int32_t ShowFor(const std::u16string& text);
};

// Secure print without a user ID: 4011 / 4012 (feature, option), 4106
// (name of "SecurePrintUserID", text 4040). True on OK or Yes; false
// without a box when the feature is not named.
// English: "Setting Not Available" / "%1 cannot be set to %2 while these settings are chosen:"
class CCstMessage_07_forNullUserID : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual bool ShowFor(const std::string& feature, const std::string& option);
};

// Ids given by the caller; the loaded text takes `text` as its insert.
// English: the caller's texts.
class CCstMessage_10 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(UINT captionId, UINT textId);

  std::u16string text;
  UINT style = kCstStyleOk;
};

// A name of the wrong length: 4016 / 4017 (name, minimum, maximum, half the
// maximum).
// English: "Text Not Accepted" / "%1 takes %2 to %3 characters (%4 double-byte characters at most) that the printer..."
class CCstMessage_24 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  int32_t Show() override;
};

// As CCstMessage_24, the name in the variant of `variantKey`.
// English: as CCstMessage_24.
class CCstMessage_24_forRetrieveDocName : public CCstMessage_24 {
 public:
  using CCstMessage_24::CCstMessage_24;
  void GetFeatureDisplayName(const std::string& feature, std::u16string& name) override;

  std::string variantKey;
};

// A setting with the settings it changes: the given ids (ShowDefault: 4129
// / 4132) with the feature and option, one line per pair; 0 without a box
// when the feature is not named.
// English: none (the description's string libraries hold no 4129 / 4132).
class CCstMessage_25 : public CCstMessage {
 public:
  CCstMessage_25(IDataMgr* dataMgr, const std::u16string& resourceDlls, HWND owner);
  virtual int32_t ShowFor(UINT captionId, UINT textId, const std::string& feature, const std::string& option,
                          const CstFeatureOptionPairs& pairs);
  virtual int32_t ShowDefault(const std::string& feature, const std::string& option,
                              const CstFeatureOptionPairs& pairs);
};

// CCstMessage_25 with 4133 / 4134; -1 when it cannot be made.
// English: none (the description's string libraries hold no 4133 / 4134).
class CCstMessage_26 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(const std::string& feature, const std::string& option, const CstFeatureOptionPairs& pairs);
};

// 4018 / 4019 (name, number).
// English: "Too Many Watermarks" / "%1: at most %2 watermarks of your own can be kept. Delete one before you add..."
class CCstMessage_29 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  int32_t Show() override;

  int32_t number = 0;
};

// 4020 / 4021 (name, text), OK and Cancel.
// English: "Replace Watermark" / "%1: there is a watermark named "%2" already. Choose OK to replace it."
class CCstMessage_30 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  int32_t Show() override;

  std::u16string text;
};

// English: "Watermark Changed" / "The watermark differs from the one stored under its name. Choose OK to store the..."
class CCstMessage_31 : public CCstFixedMessage<4061, 4062, kCstStyleOkCancel> {
 public:
  using CCstFixedMessage::CCstFixedMessage;
};

// Ids given by the caller, no inserts.
// English: the caller's texts.
class CCstMessage_32 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(UINT captionId, UINT textId);
};

// The pairs under 4135 / 4136 (a CCstMessage_16); -1 when it cannot be made.
// English: none (the description's string libraries hold no 4135 / 4136).
class CCstMessage_34 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(const CstFeatureOptionPairs& pairs);
};

// The pairs under 4137 / 4138 (a CCstMessage_16); -1 when it cannot be made.
// English: none (the description's string libraries hold no 4137 / 4138).
class CCstMessage_35 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(const CstFeatureOptionPairs& pairs);
};

// Deleting an entry: 4022 / 4023 with the feature's current value, or the
// given text; OK and Cancel.
// English: "Delete Watermark" / "Delete the watermark "%1"?"
class CCstMessage_36 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  int32_t Show() override;
  virtual int32_t ShowFor(const std::u16string& text);
};

// 4067 / 4068 (name, minimum, maximum).
// English: none (the description's string libraries hold no 4067 / 4068).
class CCstMessage_41 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  int32_t Show() override;
};

// No document name: 4038; 4039 (text of the id, the feature's name in the
// variant "CMB_D005_RetrieveDocType"); 4106 (the name of "RetrieveDocName"
// in the variant "EDT_D005_RetrieveDocName", text 4042). True on OK or Yes.
// English: none (the description's string libraries hold no 4038 / 4039).
class CCstMessage_42_forNullDocName : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual bool ShowFor(UINT textId, const std::string& feature);
};

// No mailbox number: 4038 / 4039 (feature, option); 4106 (name of
// "MailboxNumber", text 4041). True on OK or Yes; false without a box when
// the feature is not named.
// English: none (the description's string libraries hold no 4038 / 4039).
class CCstMessage_42_forNullMailboxNumber : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual bool ShowFor(const std::string& feature, const std::string& option);
};

// The form folder's limits: 4069 / 4070 (its minimum, maximum and half the
// maximum, the maximum length of "FormName").
// English: none (the description's string libraries hold no 4069 / 4070).
class CCstMessage_48 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  int32_t Show() override;
};

// 4024 / 4025 (name, minimum, maximum).
// English: "Text Not Accepted" / "%1 takes %2 to %3 characters; use letters, digits and signs of the basic Latin..."
class CCstMessage_54 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  int32_t Show() override;
};

// 4026 / 4027 (name of the feature, the number, its maximum).
// English: "Passcode Not Accepted" / "%1 takes %2 to %3 characters; use letters, digits and signs of the basic..."
class CCstMessage_55 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(const std::string& feature, int32_t number);
};

// 4099 / 4105 (name, text).
// English: none (the description's string libraries hold no 4099 / 4105).
class CCstMessage_57 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  int32_t Show() override;

  std::u16string text;
};

// Loading saved settings: 4139; 4140 (name, text); every change; 4141
// (text); OK and Cancel. True on OK or Yes.
// English: none (the description's string libraries hold no 4139 / 4140).
class CCstMessage_59 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  bool ConfirmChanges(const CstFeatureOptionList& changes) override;

  std::u16string text;
};

// 4142 / 4143 (name, text) and every change; true whatever the answer.
// English: none (the description's string libraries hold no 4142 / 4143).
class CCstMessage_60 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  bool ConfirmChanges(const CstFeatureOptionList& changes) override;

  std::u16string text;
};

// 4146 / 4147 (name, text) and every change; true whatever the answer.
// English: none (the description's string libraries hold no 4146 / 4147).
class CCstMessage_61 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  bool ConfirmChanges(const CstFeatureOptionList& changes) override;

  std::u16string text;
};

// A custom form size: 4097; 4098 (name); 4106 (the two texts).
// English: "Value Out of Range" / "%1: the value typed lies outside the range and was set to its limit:"
class CCstMessage_86 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(const std::string& feature, const std::u16string& first, const std::u16string& second);
};

// Ids given by the caller with the name.
// English: the caller's texts.
class CCstMessage_90 : public CCstFeatureMessage {
 public:
  using CCstFeatureMessage::CCstFeatureMessage;
  virtual int32_t ShowFor(UINT captionId, UINT textId);
};

// Ids given by the caller, no inserts, Yes and No.
// English: the caller's texts.
class CCstMessage_94 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(UINT captionId, UINT textId);
};

// 4095 / 4096 (name, maximum).
// English: "Text Not Accepted" / "%1 takes at most %2 characters, and not only blanks."
class CCstMessage_96 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(const std::string& feature);
};

// Ids given by the caller with the text, Yes and No.
// English: the caller's texts.
class CCstMessage_97 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(UINT captionId, UINT textId, const std::u16string& text);
};

// 4077 / 4078 (text).
// English: "Form Not Changed" / "You may not change the form %1."
class CCstMessage_98 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(const std::u16string& text);
};

// Too many shared forms: 4079 / 4080 ("*MaxCommonForm:"), OK and Cancel.
// True on OK or Yes.
// English: "Shared Forms Full" / "%1 forms are shared already. Choose OK to keep this form for yourself only."
class CCstMessage_99 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  bool ConfirmConflict(const std::string& feature, const std::string& option,
                       const CstFeatureOptionList& related) override;
};

// Too many forms: 4081 / 4082 ("*MaxLocalForm:" when "ShareCustomForm" is
// "Off", else "*MaxCommonForm:"). True; false without a box when
// "ShareCustomForm" cannot be read.
// English: "No Room for the Form" / "No more forms can be kept: %1 is the most."
class CCstMessage_100 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  bool ConfirmConflict(const std::string& feature, const std::string& option,
                       const CstFeatureOptionList& related) override;
};

// Ids given by the caller, no inserts, OK and Cancel.
// English: the caller's texts.
class CCstMessage_102 : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int32_t ShowFor(UINT captionId, UINT textId);
};

// The fixed messages: a caption, one text, the box result.
#define KZPF_FIXED_MESSAGE(name, caption, text, style)              \
  class name : public CCstFixedMessage<caption, text, style> {      \
   public:                                                          \
    using CCstFixedMessage::CCstFixedMessage;                       \
  }
// English: "Form on a Shared Printer" / "This printer is shared from another computer, where the form cannot be..."
KZPF_FIXED_MESSAGE(CCstMessage_44, 4113, 4114, kCstStyleOkCancel);
// English: "Margins Too Large" / "The two margins together are as wide as the paper or wider."
KZPF_FIXED_MESSAGE(CCstMessage_50, 4107, 4108, kCstStyleOk);
// English: "Margins Too Large" / "The form is smaller than its margins: make it larger or the margins smaller."
KZPF_FIXED_MESSAGE(CCstMessage_51, 4109, 4110, kCstStyleOk);
// English: "Separator Pages" / "Type the pages after which a separator sheet goes in as page numbers from 2 to..."
KZPF_FIXED_MESSAGE(CCstMessage_68, 4043, 4044, kCstStyleOk);
// English: "Separator Pages" / "Separator sheets can go in after twenty pages at most."
KZPF_FIXED_MESSAGE(CCstMessage_70, 4045, 4046, kCstStyleOk);
// English: "Job Owner Name Missing" / "Enter the job owner name: the printer accounts every job to its owner."
KZPF_FIXED_MESSAGE(CCstMessage_75, 4036, 4037, kCstStyleOk);
// English: "Job Not Printed" / "The job was not printed because the user details were not entered."
KZPF_FIXED_MESSAGE(CCstMessage_76, 4028, 4029, kCstStyleOk);
// English: "Passcode Too Short" / "The passcode is shorter than the printer asks for. Choose OK to print the..."
KZPF_FIXED_MESSAGE(CCstMessage_78, 4032, 4033, kCstStyleOkCancel);
// English: "Passcode Too Short" / "The passcode is shorter than the printer asks for: enter a longer passcode in..."
KZPF_FIXED_MESSAGE(CCstMessage_79, 4034, 4035, kCstStyleOk);
// English: "Picture Missing" / "Choose the picture file of the watermark."
KZPF_FIXED_MESSAGE(CCstMessage_80, 4073, 4074, kCstStyleOk);
// English: "Name Reserved" / "This name is that of a predefined watermark. Choose another name."
KZPF_FIXED_MESSAGE(CCstMessage_81, 4071, 4072, kCstStyleOk);
// English: "Paper Size" / "The width was longer than the length: the two values have been exchanged."
KZPF_FIXED_MESSAGE(CCstMessage_87, 4047, 4048, kCstStyleOk);
// English: "Form Not Printed" / "A PCL form cannot be made on a printer shared from another computer. Print the..."
KZPF_FIXED_MESSAGE(CCstMessage_104, 4119, 4120, kCstStyleOk);
// English: "Sample Print" / "A sample print needs at least 2 copies: one copy is printed as a sample and the rest..."
KZPF_FIXED_MESSAGE(CCstMessage_106, 4144, 4145, kCstStyleOk);
// English: "User ID Missing" / "This job is kept at the printer until you release it there: enter your user ID in..."
KZPF_FIXED_MESSAGE(CCstMessage_107, 4150, 4151, kCstStyleOk);
// English: "Mailbox Number Missing" / "Choose the mailbox the document is to be stored in, then print again."
KZPF_FIXED_MESSAGE(CCstMessage_108, 4152, 4153, kCstStyleOk);
// English: "Document Name Missing" / "Enter the name under which the document is to be retrieved, then print again."
KZPF_FIXED_MESSAGE(CCstMessage_109, 4154, 4155, kCstStyleOk);
// English: "Form Name Missing" / "Enter the name of the form, then print again."
KZPF_FIXED_MESSAGE(CCstMessage_110, 4156, 4157, kCstStyleOk);
// English: none (the description's string libraries hold no 4148 / 4149).
KZPF_FIXED_MESSAGE(CCstMessage_111, 4148, 4149, kCstStyleOk);
// English: "Settings Reset" / "Some of the loaded settings are locked by the administrator and were set back to..."
KZPF_FIXED_MESSAGE(CCstMessage_112, 4166, 4167, kCstStyleOk);
// English: "Settings Cannot Be Changed" / "The settings locked by the administrator do not suit the printer's..."
KZPF_FIXED_MESSAGE(CCstMessage_114, 4164, 4165, kCstStyleOk);
// English: "Get Printer Information" / "The printer reports an option that the administrator has fixed for this..."
KZPF_FIXED_MESSAGE(CCstMessage_116, 4162, 4163, kCstStyleOk);
// English: none (the description's string libraries hold no 4168 / 4169).
KZPF_FIXED_MESSAGE(CCstMessage_117, 4168, 4169, kCstStyleOk);
// English: "Password Incorrect" / "The password you entered is not correct."
KZPF_FIXED_MESSAGE(CCstMessage_K001, 4170, 4171, kCstStyleOk);
#undef KZPF_FIXED_MESSAGE

}  // namespace Kzpf
