// The job-confirmation e-mail address and the web address dialogs: OK is
// usable only while the text is not empty; a web address must be an
// absolute http or https address before the dialog takes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Controls.h"
#include "CstHandlerOverride.h"

namespace Kzpf {

// Level 9 (shown disabled) while the text feature is empty.
class CCstHandler_TextRequired : public CCstHandler_Override {
 public:
  CCstHandler_TextRequired(ICstHandler* wrapped, IDataMgr* data, std::string feature)
      : CCstHandler_Override(wrapped), data_(data), feature_(std::move(feature)) {}
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  IDataMgr* data_;  // not owned
  std::string feature_;
};

class CCstHandler_EmailAddressOk : public CCstHandler_TextRequired {
 public:
  CCstHandler_EmailAddressOk(ICstHandler* wrapped, IDataMgr* data)
      : CCstHandler_TextRequired(wrapped, data, "EMailAddress") {}
};

class CCstHandler_URLOk : public CCstHandler_TextRequired {
 public:
  CCstHandler_URLOk(ICstHandler* wrapped, IDataMgr* data) : CCstHandler_TextRequired(wrapped, data, "SpecifyURL") {}
};

// An OK button bound through its handler.
template <typename Handler>
class CButton_TextRequiredOk : public CButton {
 public:
  using CButton::CButton;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<Handler> handler_;
};
using CButton_EmailAddressOk = CButton_TextRequiredOk<CCstHandler_EmailAddressOk>;
using CButton_URLOk = CButton_TextRequiredOk<CCstHandler_URLOk>;

class CEditBox_EmailAddress : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  // Leaving the box for item 3604 raises no length or character message.
  bool Validate(CMsgInfo& msg) override;
  LRESULT OnUpdate(CMsgInfo& msg) override;
  bool IsCancelPressed() override;
};

class CEditBox_URL : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  // Besides the characters and length: an address that is not absolute
  // http or https is told (message 4890/4891) and keeps the dialog open.
  bool Validate(CMsgInfo& msg) override;
  LRESULT OnUpdate(CMsgInfo& msg) override;
};

}  // namespace Kzpf
