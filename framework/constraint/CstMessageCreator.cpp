/*
 * Builds and shows the message boxes about conflicting, forced or locked settings.
 * CCstMessageCreator picks a message class by name or action kind, and its caller then runs Show,
 * ConfirmConflict or ShowFor on the object. The classes that display something make a CMessage on
 * the stack through MakeBox, then add a caption, texts and one line per setting. Display names go
 * through AddFeatureOptionText, which calls the virtual GetFeatureDisplayName, so a derived class
 * can rename a feature in its texts and list lines alike. The data manager is only borrowed and
 * has to outlive the creator and its messages.
 */
#include "CstMessageCreator.h"

#include <algorithm>
#include <new>
#include <set>

#include "CstMessageBox.h"
#include "CustomizeRecords.h"
#include "DataMgr.h"
#include "KzText.h"
#include "PrinterData.h"
#include "SystemEnv.h"
#include "ValueConversions.h"

namespace Kzpf {

namespace {

// The ids go in pairs of caption and text. An id that no library has raises no error: the caption
// stays as it was, or the box gets an empty entry.
constexpr UINT kNotAllowCaption = 4011;
constexpr UINT kNotAllowText = 4012;
constexpr UINT kSelectionCaption = 4013;
constexpr UINT kSelectionText = 4014;
constexpr UINT kSelectionSolutionsText = 4015;
constexpr UINT kChangeCaption = 4127;
constexpr UINT kChangeText = 4128;
constexpr UINT kLockedCaption = 4158;
constexpr UINT kLockedText = 4159;
constexpr UINT kLockedOptionCaption = 4160;
constexpr UINT kLockedOptionText = 4161;

// The name of a feature as a message names it: the display text up to its
// first "%s" and its first line feed, without trailing blanks.
std::u16string NameBeforePlaceholder(std::u16string name) {
  // Both cuts apply, so the text ends at whichever mark comes first: "Tray: %s\nmore" becomes
  // "Tray: " and, after the blanks are trimmed, "Tray:". A text that starts with a mark comes out
  // empty, and the caller then leaves the feature unnamed.
  const size_t placeholder = name.find(u"%s");
  if (placeholder != std::u16string::npos) name.resize(placeholder);
  const size_t lineFeed = name.find(u'\n');
  if (lineFeed != std::u16string::npos) name.resize(lineFeed);
  while (!name.empty() && name.back() == u' ') name.pop_back();
  return name;
}

bool IsPositionFeature(const std::string& feature) {
  static const char* const kPositions[] = {"HFUserNamePosition",   "HFUserIDPosition", "HFDocNamePosition",
                                           "HFPageNumberPosition", "HFDatePosition",   "HFTimePosition"};
  return std::any_of(std::begin(kPositions), std::end(kPositions), [&](const char* f) { return feature == f; });
}

// The watermark's name setting is shown under the name of the watermark.
void WatermarkAwareName(CCstMessage& message, const std::string& feature, std::u16string& name) {
  // The qualified call bypasses virtual dispatch. The overrides that use this helper would
  // otherwise be called again from here and recurse without end.
  message.CCstMessage::GetFeatureDisplayName(feature == "wmName" ? std::string("Watermark") : feature, name);
}

}  // namespace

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
  // The virtual call lets a derived class choose the name, while the checks below go on using the
  // feature's keyword.
  GetFeatureDisplayName(feature, name);
  name = NameBeforePlaceholder(name);
  if (name.empty()) return false;

  // Features the description asks never to name in a message.
  std::vector<std::string> unnamed;
  // The list is matched against the exact keyword, not the display name. When the macro gives no
  // result, no feature is held back.
  if (dataMgr->EvaluateMacro("@CM_NoConstraintMessageFeatures", std::string(), unnamed) &&
      std::find(unnamed.begin(), unnamed.end(), feature) != unnamed.end()) {
    return false;
  }

  // The lookups below are not checked for failure. If one leaves this text empty, the feature is
  // still listed, with an empty option insert.
  std::u16string optionText;
  if (feature == "wmName") {
    if (!option.empty()) {
      // A watermark name is free text without an option list, so the text shown is the value the
      // data manager holds, not the option passed in.
      dataMgr->GetValue(std::string("wmName"), optionText);
    } else {
      dataMgr->GetOptionDisplayName(std::string("Watermark"), std::string("None"), optionText);
    }
  } else if (IsPositionFeature(feature)) {
    if (!option.empty()) {
      dataMgr->GetOptionDisplayName(feature, option, optionText);
    } else {
      // An empty position means the item is not printed. All six position features borrow the
      // "Off" text of HFUserIDToPrint for it.
      dataMgr->GetOptionDisplayName(std::string("HFUserIDToPrint"), std::string("Off"), optionText);
    }
  } else if (feature == "HFFont") {
    // The option is itself the font's name, so it is only converted to wide text and not looked
    // up.
    optionText = Utf8ToWide(option);
  } else {
    dataMgr->GetOptionDisplayName(feature, option, optionText);
  }
  optionText = SelectTaggedText(std::string(), optionText);
  // Both inserts are appended together, after the last return of false. That keeps %1 the feature
  // and %2 the option, and leaves the caller's vector untouched on refusal.
  inserts.push_back(RemoveMnemonics(name));
  inserts.push_back(RemoveMnemonics(optionText));
  return true;
}

// The name is overwritten in every case, from an empty text when there is no data manager.
void CCstMessage::GetFeatureDisplayName(const std::string& feature, std::u16string& name) {
  IDataMgr* dataMgr = GetDataMgr();
  std::u16string text;
  if (dataMgr != nullptr) dataMgr->GetFeatureDisplayName(feature, text);
  name = RemoveMnemonics(SelectTaggedText(std::string(), text));
}

bool CCstMessage::GetLengthLimits(const std::string& feature, std::u16string& minimum, std::u16string& maximum) {
  IDataMgr* dataMgr = GetDataMgr();
  std::vector<std::string> values;
  // The first attribute value is taken as text and not checked to be a number. A failed lookup and
  // an empty list both count as no minimum.
  if (dataMgr != nullptr && SUCCEEDED(dataMgr->GetFeatureAttribute(feature, "*MinLength:", values)) &&
      !values.empty()) {
    minimum = Utf8ToWide(values.front());
  } else {
    minimum.assign(1, u'0');
  }
  // The vector is reused, so it is emptied to keep the minimum from being taken for the maximum.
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

// CMessage cannot be copied, so the box has to be constructed directly in the return statement;
// returning a named local would not compile. The getters are virtual, so a derived message can
// supply other values.
CMessage CCstMessage::MakeBox(UINT style) {
  return CMessage(GetDataMgr(), GetResourceDllNames(), GetOwnerWindow(), style);
}

// The inserts are new for each line, because markers count from %1 within each entry. List callers
// ignore the result, so a setting that may not be named just drops out of the list.
bool CCstMessage::AddListLine(CMessage& box, const std::string& feature, const std::string& option) {
  std::vector<std::u16string> inserts;
  if (!AddFeatureOptionText(feature, option, inserts)) return false;
  box.AddTextById(kCstListLineId, inserts);
  return true;
}

int32_t CCstMessage::ShowFixed(UINT captionId, UINT textId, UINT style) {
  CMessage box = MakeBox(style);
  box.LoadCaption(captionId);
  box.AddTextById(textId, {});
  return box.Show();
}

// ---- The messages of the engine ----

bool CCstMessage_07::ConfirmConflict(const std::string& feature, const std::string& option,
                                     const CstFeatureOptionList& reasons) {
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(kNotAllowCaption);
  std::vector<std::u16string> inserts;
  // The box exists by now but has not been shown, so leaving here displays nothing.
  if (!AddFeatureOptionText(feature, option, inserts)) return false;
  box.AddTextById(kNotAllowText, inserts);
  std::set<std::string> listed;
  for (const CstFeatureOption& reason : reasons) {
    // The set keeps the first reason of each feature: Duplex=On followed by Duplex=Off lists only
    // Duplex=On. A feature counts as listed even when AddListLine refuses it.
    if (listed.insert(reason.feature).second) AddListLine(box, reason.feature, reason.option);
  }
  // The box has only an OK button, so false here means that it could not be shown.
  return IsOkOrYes(box.Show());
}

CCstMessage_08::CCstMessage_08(IDataMgr* dataMgr, const std::u16string& resourceDlls, HWND owner)
    : CCstMessage(dataMgr, resourceDlls, owner), style(kCstStyleYesNo) {}

bool CCstMessage_08::ShowFor(const std::string& feature, const std::string& option,
                             const CstFeatureOptionList& reasons, const CstFeatureOptionList& solutions) {
  // The style is read at this point, so a caller can change the public field up to the call of
  // ShowFor.
  CMessage box = MakeBox(style);
  box.LoadCaption(kSelectionCaption);
  std::vector<std::u16string> inserts;
  if (!AddFeatureOptionText(feature, option, inserts)) return false;
  box.AddTextById(kSelectionText, inserts);
  for (const CstFeatureOption& reason : reasons) {
    // The changed feature is skipped here and among the solutions, as the first text already names
    // it with its new option.
    if (reason.feature != feature) AddListLine(box, reason.feature, reason.option);
  }
  // This heading is added even when no solution line follows it.
  box.AddTextById(kSelectionSolutionsText, {});
  for (const CstFeatureOption& solution : solutions) {
    if (solution.feature != feature) AddListLine(box, solution.feature, solution.option);
  }
  // Boxes before Windows 6.0 end their text closer to the buttons.
  if (!IsVistaOrLater()) box.AddText(u"\n\n", {});
  // ShowBox is the step that CCstMessage_08_WithCheck replaces. No, and a box that could not be
  // shown, both give false.
  return IsOkOrYes(ShowBox(box));
}

int32_t CCstMessage_08::ShowBox(CMessage& box) { return box.Show(); }

void CCstMessage_08_WithCheck::GetFeatureDisplayName(const std::string& feature, std::u16string& name) {
  WatermarkAwareName(*this, feature, name);
}

int32_t CCstMessage_08_WithCheck::ShowBox(CMessage& box) {
  IDataMgr* dataMgr = GetDataMgr();
  std::u16string printerId;
  // The printer id is the name under which the user's tick is remembered. Without one the box is
  // shown without the check box.
  if (dataMgr == nullptr || !GetPrinterId(dataMgr->GetPrinterHandle(), &printerId) || printerId.empty()) {
    return box.Show();
  }
  // An administrator who wants the warnings shown leaves the user no way to
  // stop them.
  CCustomizeInfo customize(dataMgr->GetDeviceModelMgr());
  if (customize.IsLockedTo("WarningDisplaying", "Show")) return box.Show();
  // IDOK is the answer once the user has stopped the question. A Yes/No box has no such button,
  // but IsOkOrYes accepts it, so the change goes on.
  return box.ShowWithCheck(IDOK, printerId);
}

bool CCstMessage_16::ConfirmConflict(const std::string& feature, const std::string& option,
                                     const CstFeatureOptionList& solutions) {
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(kChangeCaption);
  box.AddTextById(kChangeText, {});
  for (const CstFeatureOption& solution : solutions) {
    // Only the exact pair is skipped. For a change to Duplex=On, a solution Duplex=Off is still
    // listed.
    if (solution.feature == feature && solution.option == option) continue;
    AddListLine(box, solution.feature, solution.option);
  }
  box.Show();
  return true;
}

// The caller fills pairs first; with an empty list the box has just its caption and text.
int32_t CCstMessage_16::Show() { return ShowFor(kChangeCaption, kChangeText, pairs); }

void CCstMessage_16::GetFeatureDisplayName(const std::string& feature, std::u16string& name) {
  WatermarkAwareName(*this, feature, name);
}

int32_t CCstMessage_16::ShowFor(UINT captionId, UINT textId, const CstFeatureOptionPairs& list) {
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(captionId);
  box.AddTextById(textId, {});
  for (const auto& [feature, option] : list) AddListLine(box, feature, option);
  return box.Show();
}

int32_t CCstMessage_113::Show() { return ShowFixed(kLockedCaption, kLockedText, kCstStyleOk); }

int32_t CCstMessage_115::Show() { return ShowFixed(kLockedOptionCaption, kLockedOptionText, kCstStyleOk); }

// ---- CCstMessageCreator ----

CCstMessageCreator::CCstMessageCreator(IDataMgr* dataMgr, const std::u16string& resourceDlls, HWND owner)
    : dataMgr_(dataMgr), resourceDlls_(resourceDlls), owner_(owner) {}

CCstMessageCreator::~CCstMessageCreator() = default;

std::unique_ptr<CCstMessage> CCstMessageCreator::CreateMessage(const std::string& messageName) {
  if (messageName == "WARNING_113") return std::make_unique<CCstMessage_113>(dataMgr_, resourceDlls_, owner_);
  if (messageName == "WARNING_115") return std::make_unique<CCstMessage_115>(dataMgr_, resourceDlls_, owner_);
  // An unknown name gives a plain message whose Show returns 0, so the caller gets an object and
  // not null.
  return std::make_unique<CCstMessage>(dataMgr_, resourceDlls_, owner_);
}

// Kinds without a case, such as 1 or 9, get the plain message, whose ConfirmConflict shows nothing
// and returns true. CCstMessage_08 does not override ConfirmConflict, so its question appears only
// through ShowFor, which the base class does not declare.
std::unique_ptr<CCstMessage> CCstMessageCreator::CreateMessage(int32_t kind, const std::string& /*messageName*/) {
  switch (kind) {
    case kCstNotAllow: return std::make_unique<CCstMessage_07>(dataMgr_, resourceDlls_, owner_);
    case kCstSelection: return std::make_unique<CCstMessage_08>(dataMgr_, resourceDlls_, owner_);
    case kCstSelectionChange: return std::make_unique<CCstMessage_08_WithCheck>(dataMgr_, resourceDlls_, owner_);
    case kCstChange: return std::make_unique<CCstMessage_16>(dataMgr_, resourceDlls_, owner_);
    default: return std::make_unique<CCstMessage>(dataMgr_, resourceDlls_, owner_);
  }
}

}  // namespace Kzpf
