/*
 * Turns a typed, comma-separated page list into twenty integer settings and back, and guards the
 * dialogs that edit it. ParseSeparatorList judges the text and StoreSeparatorPages writes the
 * result; the binding joins the two and stores nothing unless the parse is valid. The edit box
 * runs the same parse when it loses the focus and again at OK, and RefuseList puts the stored list
 * back after a bad one. An empty list parses as valid, so the separators dialog makes its own
 * check for it.
 */
#include "SeparatorDialogs.h"

#include <algorithm>

#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "KzText.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

// The edit's text as the dialog's OK reads it.
constexpr int kSeparatorTextChars = 256;

}  // namespace

// Checks run in a fixed order, so one text gives one result: characters first, then commas alone,
// then page range, and the count last. Stray commas are skipped: ",5,,12," gives 5 and 12. On
// kOutOfRange the pages read so far remain in `pages`, so use the vector only after kValid.
SeparatorListResult ParseSeparatorList(const std::u16string& text, std::vector<int32_t>& pages) {
  pages.clear();
  if (text.empty()) return SeparatorListResult::kValid;
  for (char16_t c : text) {
    if (c != u',' && (c < u'0' || c > u'9')) return SeparatorListResult::kBadCharacter;
  }
  if (text.find_first_not_of(u',') == std::u16string::npos) return SeparatorListResult::kOnlyCommas;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == u',') ++at;
    if (at >= text.size()) break;
    // For the last number find returns npos, and min turns that into the end of the text.
    const size_t end = std::min(text.find(u',', at), text.size());
    // Read without overflow: any page past the last one is out of range.
    int64_t page = 0;
    // The value sticks at 10000 once it gets there: "123456" goes 1, 12, 123, 1234, 10000, 10000
    // and is refused as out of range however many digits follow. Leading zeros do no harm, "007"
    // is 7.
    for (size_t i = at; i < end; ++i) page = std::min<int64_t>(page * 10 + (text[i] - u'0'), kLastSeparatorPage + 1);
    if (page < kFirstSeparatorPage || page > kLastSeparatorPage) return SeparatorListResult::kOutOfRange;
    pages.push_back(static_cast<int32_t>(page));
    at = end;
  }
  return pages.size() > kSeparatorSlots ? SeparatorListResult::kTooMany : SeparatorListResult::kValid;
}

const std::array<std::string, kSeparatorSlots>& SeparatorFeatures() {
  static const std::array<std::string, kSeparatorSlots> features = [] {
    std::array<std::string, kSeparatorSlots> names;
    for (int i = 0; i < kSeparatorSlots; ++i) {
      // Two digits throughout: index 8 gives "SeparatorLocation09", index 9 gives
      // "SeparatorLocation10".
      names[i] = "SeparatorLocation" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
    }
    return names;
  }();
  return features;
}

std::u16string StoredSeparatorText(IDataMgr& data) {
  std::u16string text;
  for (const std::string& feature : SeparatorFeatures()) {
    int page = 0;
    if (FAILED(data.GetValue(feature, page)) || page == 0) continue;
    if (!text.empty()) text += u',';
    text += Utf8ToWide(std::to_string(page));
  }
  return text;
}

// Taken by value because it is sorted here. Pages 12 and 3 are stored as 3, 12 and eighteen zeros;
// the zeros clear what a longer earlier list left. Pages beyond the twentieth would be dropped,
// which is why callers parse first.
void StoreSeparatorPages(IDataMgr& data, std::vector<int32_t> pages) {
  std::sort(pages.begin(), pages.end());
  const auto& features = SeparatorFeatures();
  for (size_t i = 0; i < features.size(); ++i) data.SetValue(features[i], i < pages.size() ? pages[i] : 0);
}

void ShowSeparatorListError(IDataMgr& data, HWND owner, SeparatorListResult result) {
  if (result == SeparatorListResult::kTooMany) {
    CCstMessage_70 message(&data, StringDlls(data), owner);
    message.Show();
  } else if (result != SeparatorListResult::kValid) {
    CCstMessage_68 message(&data, StringDlls(data), owner);
    message.Show();
  }
}

// ---- CDspInfo_SeparatorLocations --------------------------------------------------

bool CDspInfo_SeparatorLocations::SyncSelection() {
  // The stored list decides in two steps: when it is empty the text is cleared, and then an empty
  // text takes over the stored list. A text that is already there, with pages stored, is left
  // alone and the result is false.
  const std::u16string stored = StoredSeparatorText(GetDataMgr());
  if (stored.empty()) SetText(std::u16string());
  if (!GetText().empty()) return false;
  SetText(stored);
  return true;
}

bool CDspInfo_SeparatorLocations::ApplySelection() {
  std::vector<int32_t> pages;
  if (ParseSeparatorList(GetText(), pages) != SeparatorListResult::kValid) return false;
  StoreSeparatorPages(GetDataMgr(), std::move(pages));
  return true;
}

// ---- CEditBox_SeparatorLocations --------------------------------------------------

bool CEditBox_SeparatorLocations::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  SetDspInfo(std::make_unique<CDspInfo_SeparatorLocations>(GetDataMgr(), nullptr));
  if (toolTip != nullptr) toolTip->AddTool(GetControlWindow());
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

void CEditBox_SeparatorLocations::RefuseList(SeparatorListResult result) {
  // busy_ covers the whole sequence because the message and SetFocus both move the focus and can
  // bring OnKillFocus in again. The binding and the box get the same text, so they agree when the
  // user returns.
  busy_ = true;
  const std::u16string stored = StoredSeparatorText(GetDataMgr());
  if (GetDspInfo() != nullptr) GetDspInfo()->SetText(stored);
  SetText(stored);
  ShowSeparatorListError(GetDataMgr(), GetDialogWindow(), result);
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  busy_ = false;
}

bool CEditBox_SeparatorLocations::Validate(CMsgInfo&) {
  if (GetDspInfo() == nullptr || !IsEditable()) return true;
  std::vector<int32_t> pages;
  const SeparatorListResult result = ParseSeparatorList(GetText(), pages);
  // The binding takes the box's text before applying, since ApplySelection parses the binding's
  // text and not the box's.
  if (result == SeparatorListResult::kValid) {
    GetDspInfo()->SetText(GetText());
    GetDspInfo()->ApplySelection();
    return true;
  }
  RefuseList(result);
  return false;
}

LRESULT CEditBox_SeparatorLocations::OnKillFocus(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  // A box the user cannot change, a check already under way, or the press
  // of Cancel (whose restore makes the text moot) asks nothing.
  if (binding == nullptr || !IsEditable() || !ShouldShowError(&msg)) return 1;
  std::vector<int32_t> pages;
  const SeparatorListResult result = ParseSeparatorList(binding->GetText(), pages);
  if (result != SeparatorListResult::kValid) {
    RefuseList(result);
    return 1;
  }
  // A refresh is posted after the pages are stored, so that other controls can follow the new
  // settings.
  if (binding->ApplySelection()) msg.PostRefresh();
  return 1;
}

// ---- The dialogs ------------------------------------------------------------------

INT_PTR CDlgSeparatorsCovers::OnOK(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  // Reads the window's text directly, and a missing edit window counts as an empty list. Returning
  // 0 without calling the base OnOK skips its closing work. With separators off, an empty list is
  // accepted.
  if (ReadValue(data, "InsertSeparators") == "On") {
    const HWND edit = LayoutWindow(data, GetHwnd(), "EDT_D008_SeparatorLocations");
    WCHAR text[kSeparatorTextChars + 1] = {};
    if (edit != nullptr) GetWindowTextW(edit, text, kSeparatorTextChars + 1);
    if (text[0] == 0) {
      CCstMessage_68 message(&data, StringDlls(data), GetHwnd());
      message.Show();
      if (edit != nullptr) SetFocus(edit);
      return 0;
    }
  }
  return CDlgWithOpenFlag::OnOK(msg);
}

bool CDlgTransparencySeparators::IsToolTipEnabled() {
  if (ReadValue(*GetDataMgr(), "PDLKind") == "KOVA") return true;
  return CDlgWithOpenFlag::IsToolTipEnabled();
}

}  // namespace Kzpf
