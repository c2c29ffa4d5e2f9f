#include "CstMessageCreator.h"

#include <algorithm>
#include <new>

#include "DataMgr.h"
#include "KzText.h"

namespace Kzpf {

// ---- CCstMessage ----

CCstMessage::CCstMessage(IDataMgr* dataMgr, const std::u16string& resourceDlls, HWND owner)
    : dataMgr_(dataMgr), resourceDlls_(resourceDlls), owner_(owner) {}

CCstMessage::~CCstMessage() = default;

int32_t CCstMessage::Show() { return 0; }

bool CCstMessage::ConfirmChanges(const CstFeatureOptionList& /*changes*/) { return true; }

bool CCstMessage::ConfirmConflict(const std::string& /*feature*/, const std::string& /*option*/,
                                  const CstFeatureOptionList& /*related*/) {
  return true;
}

bool CCstMessage::AddFeatureOptionText(const std::string& feature, const std::string& option,
                                       std::vector<std::u16string>& inserts) {
  IDataMgr* dataMgr = GetDataMgr();
  if (dataMgr == nullptr) return false;

  std::u16string name;
  GetFeatureDisplayName(feature, name);
  name = GetTextBeforePlaceholder(name);
  if (name.empty()) return false;

  // Features the description asks never to name in a message.
  std::vector<std::string> unnamed;
  if (dataMgr->EvaluateMacro("@CM_NoConstraintMessageFeatures", std::string(), unnamed) &&
      std::find(unnamed.begin(), unnamed.end(), feature) != unnamed.end()) {
    return false;
  }

  std::u16string optionText;
  static const char* const kPositionFeatures[] = {"HFUserNamePosition", "HFUserIDPosition", "HFDocNamePosition",
                                                  "HFPageNumberPosition", "HFDatePosition", "HFTimePosition"};
  bool isPosition = std::any_of(std::begin(kPositionFeatures), std::end(kPositionFeatures),
                                [&](const char* f) { return feature == f; });
  if (feature == "wmName") {
    if (!option.empty()) {
      dataMgr->GetValue(std::string("wmName"), optionText);
    } else {
      dataMgr->GetOptionDisplayName(std::string("Watermark"), std::string("None"), optionText);
    }
  } else if (isPosition) {
    if (!option.empty()) {
      dataMgr->GetOptionDisplayName(feature, option, optionText);
    } else {
      dataMgr->GetOptionDisplayName(std::string("HFUserIDToPrint"), std::string("Off"), optionText);
    }
  } else if (feature == "HFFont") {
    optionText = Utf8ToWide(option);
  } else {
    dataMgr->GetOptionDisplayName(feature, option, optionText);
  }
  // Provisional: display texts are used as they stand; the choice among the
  // variants of a tagged text comes with the text helpers that select them.
  inserts.push_back(RemoveMnemonics(name));
  inserts.push_back(RemoveMnemonics(optionText));
  return true;
}

void CCstMessage::GetFeatureDisplayName(const std::string& feature, std::u16string& name) {
  IDataMgr* dataMgr = GetDataMgr();
  std::u16string text;
  if (dataMgr != nullptr) dataMgr->GetFeatureDisplayName(feature, text);
  name = RemoveMnemonics(text);
}

bool CCstMessage::GetLengthLimits(const std::string& feature, std::u16string& minimum, std::u16string& maximum) {
  IDataMgr* dataMgr = GetDataMgr();
  std::vector<std::string> values;
  if (dataMgr != nullptr && SUCCEEDED(dataMgr->GetFeatureAttribute(feature, "*MinLength:", values)) &&
      !values.empty()) {
    minimum = Utf8ToWide(values.front());
  } else {
    minimum.assign(1, u'0');
  }
  values.clear();
  if (dataMgr != nullptr && SUCCEEDED(dataMgr->GetFeatureAttribute(feature, "*MaxLength:", values)) &&
      !values.empty()) {
    maximum = Utf8ToWide(values.front());
    return true;
  }
  return false;
}

IDataMgr* CCstMessage::GetDataMgr() { return dataMgr_; }
const std::u16string& CCstMessage::GetResourceDllNames() { return resourceDlls_; }
HWND CCstMessage::GetOwnerWindow() { return owner_; }

// ---- CCstMessageCreator ----

CCstMessageCreator::CCstMessageCreator(IDataMgr* dataMgr, const std::u16string& resourceDlls, HWND owner)
    : dataMgr_(dataMgr), resourceDlls_(resourceDlls), owner_(owner) {}

CCstMessageCreator::~CCstMessageCreator() = default;

// Provisional: the numbered messages ("WARNING_113", "WARNING_115" and the
// messages of kinds 2, 3, 4 and 6) need the message box of the constraint
// engine; until it exists every request gets the plain message, which shows
// nothing and lets the change go on.
std::unique_ptr<CCstMessage> CCstMessageCreator::CreateMessage(const std::string& /*messageName*/) {
  return std::make_unique<CCstMessage>(dataMgr_, resourceDlls_, owner_);
}

std::unique_ptr<CCstMessage> CCstMessageCreator::CreateMessage(int32_t /*kind*/, const std::string& /*messageName*/) {
  return std::make_unique<CCstMessage>(dataMgr_, resourceDlls_, owner_);
}

}  // namespace Kzpf
