/*
 * Puts the outcome of a value check into a message box and hands back the user's answer. The usual
 * path gathers the inserts first, makes a box with a button style, loads the caption, adds the
 * main text and any list lines, and shows the box last. Methods that return int32_t pass on the
 * box result, or 0 or -1 where they give up before showing a box; those that return bool reduce it
 * to whether the caller may go on. Messages that differ only in ids, style or inserts share the
 * small helpers in the unnamed namespaces.
 */
#include "CstDialogMessages.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "DataMgr.h"
#include "KzText.h"
#include "ValueConversions.h"

namespace Kzpf {

namespace {

using Inserts = std::vector<std::u16string>;

// Half of a maximum as messages quote it: read as atoi reads it, halved
// toward zero.
std::u16string HalfOf(const std::u16string& maximum) {
  // A maximum of "31" gives 15. An empty or non-numeric maximum gives 0, because atol yields 0
  // when it finds no leading number.
  const long half = std::atol(WideToUtf8(maximum).c_str()) / 2;
  return Utf8ToWide(std::to_string(half));
}

// A decimal global value read back as a number and written again.
std::u16string GlobalNumber(IDataMgr* dataMgr, const char* key) {
  // The value starts empty, so without a data manager atoi yields 0 and the message quotes "0".
  // The round trip through int also normalises the text: "064" comes out as "64".
  std::string value;
  if (dataMgr != nullptr) dataMgr->GetGlobalAttribute(std::string(key), value);
  return Utf8ToWide(std::to_string(std::atoi(value.c_str())));
}

std::u16string LoadText(IDataMgr* dataMgr, const std::u16string& libraries, UINT id) {
  std::u16string text;
  if (dataMgr != nullptr) dataMgr->LoadString(libraries, id, text);
  return text;
}

// A feature's display name in the variant of a control.
std::u16string VariantName(IDataMgr* dataMgr, const char* feature, const char* key) {
  std::u16string name;
  // This asks the data manager directly, so a message's own override of GetFeatureDisplayName has
  // no effect on the names built here. The variant is picked first and the mnemonics are removed
  // from that variant only.
  if (dataMgr != nullptr) dataMgr->GetFeatureDisplayName(std::string(feature), name);
  return RemoveMnemonics(SelectTaggedText(key, name));
}

}  // namespace

// ---- Shared ----

std::u16string CCstFeatureMessage::Name() {
  std::u16string name;
  // The call is virtual: a subclass that overrides GetFeatureDisplayName also changes the name
  // that Name() and AddNameAndLimits deliver.
  GetFeatureDisplayName(feature, name);
  return name;
}

// The inserts are positional and are appended in the order the texts number them. The maximum has
// to stay last, because CCstMessage_24 takes the last insert to work out its half.
void CCstFeatureMessage::AddNameAndLimits(Inserts& inserts) {
  std::u16string minimum;
  std::u16string maximum;
  GetLengthLimits(feature, minimum, maximum);
  inserts.push_back(Name());
  inserts.push_back(minimum);
  inserts.push_back(maximum);
}

// ---- Range and length checks ----

int32_t CCstMessage_01::ShowFor(const std::u16string& label, const std::u16string& lower,
                                const std::u16string& upper) {
  std::u16string shown = label;
  // The marker is rebuilt from the limits that the box quotes, joined by the fullwidth tilde
  // U+FF5E, and must match the label exactly or nothing is cut. With limits 25 and 400 the label
  // "Zoom\n[25～400]" shrinks to "Zoom\n", and the line feed then becomes a space.
  const std::u16string marker = u"[" + lower + u"\uFF5E" + upper + u"]";
  const size_t at = shown.find(marker);
  if (at != std::u16string::npos) shown.resize(at);
  // The search runs after the cut, so a line feed behind the marker is already gone. Only the
  // first one left is replaced.
  const size_t lineFeed = shown.find(u'\n');
  if (lineFeed != std::u16string::npos) shown[lineFeed] = u' ';
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4030);
  box.AddTextById(4031, {shown, lower, upper});
  return box.Show();
}

// The member feature supplies only the limits here. The box names the text passed in, so no
// display name is looked up.
int32_t CCstMessage_05::ShowFor(const std::u16string& text) {
  std::u16string minimum;
  std::u16string maximum;
  GetLengthLimits(feature, minimum, maximum);
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4125);
  box.AddTextById(4126, {text, minimum, maximum});
  return box.Show();
}

int32_t CCstMessage_24::Show() {
  Inserts inserts;
  AddNameAndLimits(inserts);
  // HalfOf returns a separate string before push_back grows the vector, so it does not matter if
  // the storage behind back() then moves. A maximum of "31" adds "15" as the fourth insert.
  inserts.push_back(HalfOf(inserts.back()));
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4016);
  box.AddTextById(4017, inserts);
  return box.Show();
}

// The inherited Show reaches this override through Name(), so variantKey must be set before Show
// is called.
void CCstMessage_24_forRetrieveDocName::GetFeatureDisplayName(const std::string& name, std::u16string& out) {
  std::u16string text;
  if (GetDataMgr() != nullptr) GetDataMgr()->GetFeatureDisplayName(name, text);
  out = RemoveMnemonics(SelectTaggedText(variantKey, text));
}

int32_t CCstMessage_41::Show() {
  Inserts inserts;
  AddNameAndLimits(inserts);
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4067);
  box.AddTextById(4068, inserts);
  return box.Show();
}

int32_t CCstMessage_48::Show() {
  std::u16string minimum;
  std::u16string maximum;
  GetLengthLimits("FormFolder", minimum, maximum);
  std::vector<std::string> nameLimit;
  std::u16string formName;
  // front() may be read only after all three checks hold. If one fails, formName stays empty and
  // the box is still shown, with an empty fourth insert.
  if (GetDataMgr() != nullptr && SUCCEEDED(GetDataMgr()->GetFeatureAttribute("FormName", "*MaxLength:", nameLimit)) &&
      !nameLimit.empty()) {
    formName = Utf8ToWide(nameLimit.front());
  }
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4069);
  box.AddTextById(4070, {minimum, maximum, HalfOf(maximum), formName});
  return box.Show();
}

int32_t CCstMessage_54::Show() {
  Inserts inserts;
  AddNameAndLimits(inserts);
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4024);
  box.AddTextById(4025, inserts);
  return box.Show();
}

int32_t CCstMessage_55::ShowFor(const std::string& feature, int32_t number) {
  std::u16string name;
  GetFeatureDisplayName(feature, name);
  std::u16string minimum;
  std::u16string maximum;
  GetLengthLimits(feature, minimum, maximum);
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4026);
  // The caller's number takes the second place, where the sibling messages put the minimum. The
  // minimum is fetched only because GetLengthLimits delivers both limits together.
  box.AddTextById(4027, {name, Utf8ToWide(std::to_string(number)), maximum});
  return box.Show();
}

int32_t CCstMessage_96::ShowFor(const std::string& feature) {
  std::u16string name;
  GetFeatureDisplayName(feature, name);
  std::u16string minimum;
  std::u16string maximum;
  GetLengthLimits(feature, minimum, maximum);
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4095);
  box.AddTextById(4096, {name, maximum});
  return box.Show();
}

// ---- Missing values at print time ----

namespace {
// What the box of a value missing at print time names: the missing feature,
// the caption and text, and the text of what to enter.
struct MissingValue {
  // Callers fill this struct by position and the three ids share one type, so two swapped ids
  // would still compile and show the wrong texts.
  const char* feature;
  UINT captionId;
  UINT textId;
  UINT hintId;
};

// Caption, text with the option's insert, then the line of the missing
// feature with what to enter; false without a box when the feature is not
// to be named.
bool ShowMissingValue(CCstMessage& message, const std::string& feature, const std::string& option,
                      const MissingValue& missing) {
  Inserts inserts;
  // The inserts are gathered before a box exists, so a feature that is not to be named ends the
  // call unseen. To the caller this false looks the same as a box closed without OK or Yes.
  if (!message.AddFeatureOptionText(feature, option, inserts)) return false;
  std::u16string name;
  // Two features are in play: the main text speaks of the caller's feature and option, the list
  // line of the one still to be entered. For the mailbox message that line pairs the name of
  // "MailboxNumber" with text 4041.
  message.GetFeatureDisplayName(missing.feature, name);
  CMessage box(message.GetDataMgr(), message.GetResourceDllNames(), message.GetOwnerWindow(), kCstStyleOk);
  box.LoadCaption(missing.captionId);
  box.AddTextById(missing.textId, inserts);
  box.AddTextById(kCstListLineId,
                  {name, LoadText(message.GetDataMgr(), message.GetResourceDllNames(), missing.hintId)});
  return IsOkOrYes(box.Show());
}
}  // namespace

bool CCstMessage_07_forNullUserID::ShowFor(const std::string& feature, const std::string& option) {
  return ShowMissingValue(*this, feature, option, {"SecurePrintUserID", 4011, 4012, 4040});
}

// Unlike ShowMissingValue, this has no way out before the box: the names come from VariantName,
// and an empty one is inserted as it is.
bool CCstMessage_42_forNullDocName::ShowFor(UINT textId, const std::string& feature) {
  IDataMgr* dataMgr = GetDataMgr();
  const std::u16string& libraries = GetResourceDllNames();
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4038);
  box.AddTextById(4039, {LoadText(dataMgr, libraries, textId),
                         VariantName(dataMgr, feature.c_str(), "CMB_D005_RetrieveDocType")});
  box.AddTextById(kCstListLineId, {VariantName(dataMgr, "RetrieveDocName", "EDT_D005_RetrieveDocName"),
                                   LoadText(dataMgr, libraries, 4042)});
  return IsOkOrYes(box.Show());
}

bool CCstMessage_42_forNullMailboxNumber::ShowFor(const std::string& feature, const std::string& option) {
  return ShowMissingValue(*this, feature, option, {"MailboxNumber", 4038, 4039, 4041});
}

// ---- Texts and ids of the caller ----

int32_t CCstMessage_10::ShowFor(UINT captionId, UINT textId) {
  // The text is loaded here rather than added by id, and AddText then receives it together with
  // the member text as its insert. The buttons follow the member style, which stays at OK unless
  // the caller changes it.
  const std::u16string loaded = LoadText(GetDataMgr(), GetResourceDllNames(), textId);
  CMessage box = MakeBox(style);
  box.LoadCaption(captionId);
  box.AddText(loaded, {text});
  return box.Show();
}

namespace {

// The box is taken by value, and the callers pass one fresh from MakeBox, so no caption or text
// carries over from an earlier message.
int32_t ShowIds(CMessage box, UINT captionId, UINT textId, const Inserts& inserts) {
  box.LoadCaption(captionId);
  box.AddTextById(textId, inserts);
  return box.Show();
}

}  // namespace

int32_t CCstMessage_32::ShowFor(UINT captionId, UINT textId) {
  return ShowIds(MakeBox(kCstStyleOk), captionId, textId, {});
}

int32_t CCstMessage_90::ShowFor(UINT captionId, UINT textId) {
  return ShowIds(MakeBox(kCstStyleOk), captionId, textId, {Name()});
}

int32_t CCstMessage_94::ShowFor(UINT captionId, UINT textId) {
  // The raw box result goes back, so the caller has to test for Yes itself.
  return ShowIds(MakeBox(kCstStyleYesNo), captionId, textId, {});
}

int32_t CCstMessage_97::ShowFor(UINT captionId, UINT textId, const std::u16string& text) {
  return ShowIds(MakeBox(kCstStyleYesNo), captionId, textId, {text});
}

int32_t CCstMessage_98::ShowFor(const std::u16string& text) { return ShowIds(MakeBox(kCstStyleOk), 4077, 4078, {text}); }

int32_t CCstMessage_102::ShowFor(UINT captionId, UINT textId) {
  return ShowIds(MakeBox(kCstStyleOkCancel), captionId, textId, {});
}

int32_t CCstMessage_29::Show() {
  // The caller sets feature and number before Show; a number left alone is quoted as 0.
  return ShowIds(MakeBox(kCstStyleOk), 4018, 4019, {Name(), Utf8ToWide(std::to_string(number))});
}

int32_t CCstMessage_30::Show() { return ShowIds(MakeBox(kCstStyleOkCancel), 4020, 4021, {Name(), text}); }

int32_t CCstMessage_57::Show() { return ShowIds(MakeBox(kCstStyleOk), 4099, 4105, {Name(), text}); }

int32_t CCstMessage_36::Show() {
  std::u16string value;
  // Without a data manager the value stays empty and the question is still asked. Passing it to
  // the virtual ShowFor keeps one place for the ids and buttons of both entry points.
  if (GetDataMgr() != nullptr) GetDataMgr()->GetValue(feature, value);
  return ShowFor(value);
}

int32_t CCstMessage_36::ShowFor(const std::u16string& text) {
  return ShowIds(MakeBox(kCstStyleOkCancel), 4022, 4023, {text});
}

int32_t CCstMessage_86::ShowFor(const std::string& feature, const std::u16string& first,
                                const std::u16string& second) {
  std::u16string name;
  GetFeatureDisplayName(feature, name);
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4097);
  box.AddTextById(4098, {name});
  box.AddTextById(kCstListLineId, {first, second});
  return box.Show();
}

// ---- Lists of settings ----

CCstMessage_25::CCstMessage_25(IDataMgr* dataMgr, const std::u16string& resourceDlls, HWND owner)
    : CCstMessage(dataMgr, resourceDlls, owner) {}

int32_t CCstMessage_25::ShowFor(UINT captionId, UINT textId, const std::string& feature, const std::string& option,
                                const CstFeatureOptionPairs& pairs) {
  Inserts inserts;
  // This test comes before the box is made, so 0 means that nothing was shown. It differs from the
  // -1 that CCstMessage_26 returns when it cannot create its inner message.
  if (!AddFeatureOptionText(feature, option, inserts)) return 0;
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(captionId);
  box.AddTextById(textId, inserts);
  for (const auto& [pairFeature, pairOption] : pairs) AddListLine(box, pairFeature, pairOption);
  return box.Show();
}

int32_t CCstMessage_25::ShowDefault(const std::string& feature, const std::string& option,
                                    const CstFeatureOptionPairs& pairs) {
  return ShowFor(4129, 4132, feature, option, pairs);
}

int32_t CCstMessage_26::ShowFor(const std::string& feature, const std::string& option,
                                const CstFeatureOptionPairs& pairs) {
  // The inner message works with the same data manager, libraries and owner window and is
  // destroyed on return, after its box has closed. With nothrow, a failed allocation of the object
  // gives null, and so -1, instead of an exception.
  std::unique_ptr<CCstMessage_25> inner(
      new (std::nothrow) CCstMessage_25(GetDataMgr(), GetResourceDllNames(), GetOwnerWindow()));
  if (!inner) return -1;
  return inner->ShowFor(4133, 4134, feature, option, pairs);
}

namespace {

// CCstMessage_34 and CCstMessage_35 differ only in the ids they pass here. The inner message does
// the showing and its result is returned unchanged.
int32_t ShowPairsAs(CCstMessage& owner, UINT captionId, UINT textId, const CstFeatureOptionPairs& pairs) {
  std::unique_ptr<CCstMessage_16> inner(new (std::nothrow) CCstMessage_16(
      owner.GetDataMgr(), owner.GetResourceDllNames(), owner.GetOwnerWindow()));
  if (!inner) return -1;
  return inner->ShowFor(captionId, textId, pairs);
}

}  // namespace

int32_t CCstMessage_34::ShowFor(const CstFeatureOptionPairs& pairs) { return ShowPairsAs(*this, 4135, 4136, pairs); }

int32_t CCstMessage_35::ShowFor(const CstFeatureOptionPairs& pairs) { return ShowPairsAs(*this, 4137, 4138, pairs); }

bool CCstMessage_59::ConfirmChanges(const CstFeatureOptionList& changes) {
  CMessage box = MakeBox(kCstStyleOkCancel);
  box.LoadCaption(4139);
  box.AddTextById(4140, {Name(), text});
  for (const CstFeatureOption& change : changes) AddListLine(box, change.feature, change.option);
  // The closing text must be added after the loop, so that the changes stand between the two
  // texts.
  box.AddTextById(4141, {text});
  return IsOkOrYes(box.Show());
}

bool CCstMessage_60::ConfirmChanges(const CstFeatureOptionList& changes) {
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4142);
  box.AddTextById(4143, {Name(), text});
  for (const CstFeatureOption& change : changes) AddListLine(box, change.feature, change.option);
  // The answer is dropped on purpose of the return value: the box only informs, and the caller
  // goes on with the changes however it is closed.
  box.Show();
  return true;
}

bool CCstMessage_61::ConfirmChanges(const CstFeatureOptionList& changes) {
  CMessage box = MakeBox(kCstStyleOk);
  box.LoadCaption(4146);
  box.AddTextById(4147, {Name(), text});
  for (const CstFeatureOption& change : changes) AddListLine(box, change.feature, change.option);
  box.Show();
  return true;
}

// ---- Custom forms ----

bool CCstMessage_99::ConfirmConflict(const std::string& /*feature*/, const std::string& /*option*/,
                                     const CstFeatureOptionList& /*related*/) {
  // The arguments are ignored because the box quotes only the global limit: a stored "30" is shown
  // as 30.
  return IsOkOrYes(ShowIds(MakeBox(kCstStyleOkCancel), 4079, 4080, {GlobalNumber(GetDataMgr(), "*MaxCommonForm:")}));
}

bool CCstMessage_100::ConfirmConflict(const std::string& /*feature*/, const std::string& /*option*/,
                                      const CstFeatureOptionList& /*related*/) {
  std::string shared;
  if (GetDataMgr() == nullptr || FAILED(GetDataMgr()->GetValue(std::string("ShareCustomForm"), shared))) return false;
  // Only the exact value "Off" selects the local limit; any other value that was read, even an
  // empty one, selects the common limit.
  const char* key = shared == "Off" ? "*MaxLocalForm:" : "*MaxCommonForm:";
  ShowIds(MakeBox(kCstStyleOk), 4081, 4082, {GlobalNumber(GetDataMgr(), key)});
  return true;
}

}  // namespace Kzpf
