/*
 * Keeps the special pages of one sheet as an ordered list and edits it: covers, inserts and
 * exceptions are built from the current settings, then placed, changed, moved, removed or undone.
 * A front cover stands first, a back cover last, and the placing methods put inserts and
 * exceptions between them by page. An edit first copies entries_ to undoCopy_, the single undo
 * level, and then marks the list modified; Undo moves that copy back. Checks that can refuse a
 * change either run before the copy is taken or put the old list back. The lists live in a
 * process-wide map keyed by data manager and id, and the special-pages lock guards the map
 * lookups.
 */
#include "SPListViewDisplayInfo.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

#include "DataMgr.h"
#include "Locks.h"
#include "ProcessState.h"
#include "SPConstraintMgr.h"
#include "SPSettings.h"

namespace Kzpf {

namespace {

// The constraint level at which the feature that opens an add dialog makes IsUndoCopyBlocked
// refuse the undo.
constexpr int32_t kLevelForbidden = 9;
// Pages and quantities are 16-bit in the record.
constexpr int32_t kSPLastStorablePage = 0xFFFF;

// The first value of a feature attribute as a decimal number; false when it
// cannot be read.
bool AttributeNumber(IDataMgr* dm, const char* feature, const char* key, int32_t* value) {
  std::vector<std::string> values;
  if (dm == nullptr || FAILED(dm->GetFeatureAttribute(std::string(feature), std::string(key), values)) ||
      values.empty()) {
    return false;
  }
  // Only the leading number counts: "12 pages" gives 12. Text without a leading number leaves end
  // at the start and is reported as unreadable. Numbers beyond 32 bits are clamped to the nearest
  // limit instead of wrapping.
  const char* text = values.front().c_str();
  char* end = nullptr;
  const long long number = std::strtoll(text, &end, 10);
  if (end == text) return false;
  *value = static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
  return true;
}

bool IsBackCover(const CSPElement& e) { return e.GetKind() == kSPBackCover; }
bool IsFrontCover(const CSPElement& e) { return e.GetKind() == kSPFrontCover; }
// Page 0 stands for the place before the document's first page, so the page number and not the
// insert option decides here.
bool IsBeforeInsert(const CSPElement& e) { return e.GetKind() == kSPInsert && e.GetInsertPage() == 0; }

}  // namespace

// The values a new entry takes from the add dialogs' settings.
struct CSP_ListViewDisplayInfo::PaperSettings {
  // AddInserts fills this struct by position, so a change in the order of the fields must be made
  // there too.
  std::string size, color, type, tray, units;
  int length = 0, width = 0;
};

CSP_ListViewDisplayInfo::~CSP_ListViewDisplayInfo() = default;

size_t CSP_ListViewDisplayInfo::Count(int kind) const {
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [kind](const auto& e) { return e->GetKind() == kind; }));
}

// Entries have a single owner, so a copy of the list has to clone each one. Changes to the live
// list then cannot reach the copy.
SPEntries CSP_ListViewDisplayInfo::CloneAll(const SPEntries& entries) {
  SPEntries copy;
  for (const auto& e : entries) copy.push_back(e->Clone());
  return copy;
}

// Overwrites the previous undo copy, so it has to run before the first change of an edit and after
// the checks that may refuse it. The selection is saved along with the entries.
void CSP_ListViewDisplayInfo::SaveUndo() { undoCopy_ = CloneAll(entries_); }

// Clearing hasRecord_ together with the list makes the next DeleteAll load the entries from the
// settings again.
void CSP_ListViewDisplayInfo::Reset() {
  recordBuffer_.clear();
  hasRecord_ = false;
  entries_.clear();
  undoCopy_.clear();
  lastOperation_ = 0;
  openDialog_ = 0;
  modified_ = false;
}

// Sets both cover printing options back to the default their feature names. A feature whose
// default cannot be read keeps its value. The manager is used unchecked, so it must not be null.
void CSP_ListViewDisplayInfo::ResetCoverPrintingOptions(IDataMgr* dm) {
  for (const char* feature : {"CoverPrintingOptions", "BackCoverPrintingOptions"}) {
    std::vector<std::string> values;
    if (SUCCEEDED(dm->GetFeatureAttribute(std::string(feature), std::string("DefaultOption"), values)) &&
        !values.empty()) {
      dm->SetValue(std::string(feature), values.front());
    }
  }
}

// ---- Selection ------------------------------------------------------------------

bool CSP_ListViewDisplayInfo::HasSelection() {
  return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->IsSelected(); });
}

// Answers the one kind all selected entries share, or 5 when nothing is selected or the kinds are
// mixed. Front and back cover count as one kind, and the first selected one is answered. Once the
// answer is 5 it stays 5, while the count still runs to the end of the list: two inserts and an
// exception give 5 with a count of 3.
int CSP_ListViewDisplayInfo::GetSelectionKind(int* count) {
  int selected = 0;
  int kind = 5;
  for (const auto& e : entries_) {
    if (!e->IsSelected()) continue;
    if (++selected == 1) {
      kind = e->GetKind();
    } else if (kind == kSPFrontCover || kind == kSPBackCover) {
      if (!e->IsCover()) kind = 5;
    } else if (kind != 5 && e->GetKind() != kind) {
      kind = 5;
    }
  }
  if (count != nullptr) *count = selected;
  return selected == 0 ? 5 : kind;
}

bool CSP_ListViewDisplayInfo::HasUniformSelection() {
  int count = 0;
  return GetSelectionKind(&count) != 5 && count > 0;
}

// Needs at least two selected inserts or two selected exceptions, not mixed; a pair of covers does
// not qualify.
bool CSP_ListViewDisplayInfo::IsMultipleEdit() {
  int count = 0;
  const int kind = GetSelectionKind(&count);
  return openDialog_ == 4 && (kind == kSPInsert || kind == kSPException) && count > 1;
}

// When the list has both covers, selecting one selects the other, so that RemoveSelectedEntries
// takes them out as a pair. A list of one entry is left alone, as its first and last entry are the
// same object.
void CSP_ListViewDisplayInfo::PairCoverSelection() {
  if (entries_.empty()) return;
  CSPElement& first = *entries_.front();
  CSPElement& last = *entries_.back();
  if (&first == &last || !IsFrontCover(first) || !IsBackCover(last)) return;
  if (first.IsSelected() || last.IsSelected()) {
    first.SetState(kSPSelected);
    last.SetState(kSPSelected);
  }
}

// ---- Deleting, moving, undo --------------------------------------------------------

bool CSP_ListViewDisplayInfo::RemoveSelectedEntries() {
  // Without a selection the method leaves before SaveUndo, so the earlier undo copy survives.
  if (!HasSelection()) return false;
  SaveUndo();
  bool previousDeleted = false;
  CSPElement* next = nullptr;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if ((*it)->IsSelected()) {
      it = entries_.erase(it);
      previousDeleted = true;
      continue;
    }
    // The new selection is the first remaining entry that directly follows a deleted one. Deleting
    // B and D from A B C D selects C. If only the end of the list was deleted, no entry follows
    // and the first one is selected below.
    if (previousDeleted && next == nullptr) next = it->get();
    previousDeleted = false;
    ++it;
  }
  if (next == nullptr && !entries_.empty()) next = entries_.front().get();
  if (next != nullptr) next->SetState(kSPSelected);
  SetModified(true);
  return true;
}

bool CSP_ListViewDisplayInfo::RemoveAllEntries() {
  if (entries_.empty()) return false;
  // The entries are moved, not cloned, as none of them stays in the list. The clear that follows
  // gives the moved-from list a defined empty state.
  undoCopy_ = std::move(entries_);
  entries_.clear();
  SetModified(true);
  return true;
}

// Writes the cover option that fits the list back to the settings, so that they agree after a
// delete or an undo. The front cover answers for both, since MakeCover gives the two covers of a
// pair the same option text; without any cover the option is "None".
void CSP_ListViewDisplayInfo::SyncCoverOptions(IDataMgr* dm) {
  std::string option = "None";
  if (!entries_.empty() && IsFrontCover(*entries_.front())) {
    option = entries_.front()->GetCoverOption();
  } else if (!entries_.empty() && IsBackCover(*entries_.back())) {
    option = entries_.back()->GetCoverOption();
  }
  if (dm != nullptr) dm->SetValue(std::string("CoverOptions"), option);
}

bool CSP_ListViewDisplayInfo::DeleteSelected(IDataMgr* dm) {
  const bool removed = RemoveSelectedEntries();
  SyncCoverOptions(dm);
  return removed;
}

bool CSP_ListViewDisplayInfo::DeleteAll(IDataMgr* dm) {
  // RemoveAllEntries sees only entries_, so entries still held in the settings have to be loaded
  // before it runs.
  if (!hasRecord_) LoadFromSettings(dm);
  const bool removed = RemoveAllEntries();
  SyncCoverOptions(dm);
  return removed;
}

// Moves each selected entry one place up. Walking from the front keeps the selected entries in
// their order: with B and C selected, A B C becomes B A C and then B C A. A selected first entry
// stays in place. Whether the move is allowed is not tested here; CanMoveUp answers that.
bool CSP_ListViewDisplayInfo::MoveUp() {
  SaveUndo();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->IsSelected() && it != entries_.begin()) std::iter_swap(std::prev(it), it);
  }
  SetModified(true);
  return true;
}

// The mirror image of MoveUp. With reverse iterators std::prev(it) is the entry after *it in the
// list, so each selected entry changes places with its successor, starting from the end.
bool CSP_ListViewDisplayInfo::MoveDown() {
  SaveUndo();
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if ((*it)->IsSelected() && it != entries_.rbegin()) std::iter_swap(std::prev(it), it);
  }
  SetModified(true);
  return true;
}

// A move may only reorder inserts that go to the same place. The entry above the first selected
// one and everything down to the last selected one must therefore be inserts with the same
// position text. Unselected entries in between count as well.
bool CSP_ListViewDisplayInfo::CanMoveUp(IDataMgr* dm) {
  auto first = std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->IsSelected(); });
  if (first == entries_.end() || first == entries_.begin()) return false;
  auto last = std::find_if(entries_.rbegin(), entries_.rend(), [](const auto& e) { return e->IsSelected(); });
  const std::u16string position = (*first)->GetPositionText(dm);
  // last.base() points one past the last selected entry, which makes it the end of the range to
  // test. The entry before `first` exists because a selection at the very front was refused above.
  for (auto it = std::prev(first); it != last.base(); ++it) {
    if ((*it)->GetKind() != kSPInsert || (*it)->GetPositionText(dm) != position) return false;
  }
  return true;
}

bool CSP_ListViewDisplayInfo::CanMoveDown(IDataMgr* dm) {
  auto first = std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->IsSelected(); });
  if (first == entries_.end()) return false;
  auto last = std::find_if(entries_.rbegin(), entries_.rend(), [](const auto& e) { return e->IsSelected(); });
  // The last selected entry is also the last of the list, so there is nothing below to change
  // places with. This test also guarantees that last.base() is a real entry and may be stepped
  // over below.
  if (last == entries_.rbegin()) return false;
  const std::u16string position = (*first)->GetPositionText(dm);
  const auto end = std::next(last.base());  // one past the entry after the last selected
  for (auto it = first; it != end; ++it) {
    if ((*it)->GetKind() != kSPInsert || (*it)->GetPositionText(dm) != position) return false;
  }
  return true;
}

// Undo would bring back every saved entry, so a single one that the present constraints forbid
// blocks it: either the feature that opens its add dialog is at the forbidden level or the entry
// itself is constrained. Without a manager nothing is tested and nothing blocks.
bool CSP_ListViewDisplayInfo::IsUndoCopyBlocked(IDataMgr* dm) {
  if (dm == nullptr) return false;
  for (const auto& e : undoCopy_) {
    const char* opener = e->IsCover() ? "OpenAddCovers" : e->GetKind() == kSPInsert ? "OpenAddInserts" : "OpenAddExceptions";
    if (dm->GetConstraintLevel(opener) == kLevelForbidden) return true;
    if (CSPConstraintMgr::GetInstance()->IsElementConstrained(dm, e.get())) return true;
  }
  return false;
}

bool CSP_ListViewDisplayInfo::CanUndo(IDataMgr* dm) {
  return lastOperation_ != kSPOpNone && lastOperation_ != kSPOpUndo && !IsUndoCopyBlocked(dm);
}

bool CSP_ListViewDisplayInfo::Undo(IDataMgr* dm) {
  if (lastOperation_ == kSPOpNone || lastOperation_ == kSPOpUndo) return false;
  // After an add, the saved selection is replaced by one that shows where the addition was. With A
  // C saved and A B C in the list, B is the first entry without an equal in the copy, so A, the
  // entry before it, is selected. If the first entry of the list is already new, or none is, the
  // first saved entry is selected. The comparison works although the states differ, because
  // IsDifferent ignores them.
  if (lastOperation_ == kSPOpAddCovers || lastOperation_ == kSPOpAddInserts || lastOperation_ == kSPOpAddExceptions) {
    // The selection goes back to where the added entries were.
    for (auto& u : undoCopy_) u->SetState(0);
    CSPElement* select = undoCopy_.empty() ? nullptr : undoCopy_.front().get();
    const CSPElement* before = nullptr;
    for (const auto& e : entries_) {
      const auto equal = [&e](const auto& u) { return !e->IsDifferent(u.get()); };
      if (std::none_of(undoCopy_.begin(), undoCopy_.end(), equal)) {
        if (before != nullptr) {
          auto match = std::find_if(undoCopy_.begin(), undoCopy_.end(),
                                    [before](const auto& u) { return !before->IsDifferent(u.get()); });
          if (match != undoCopy_.end()) select = match->get();
        }
        break;
      }
      before = e.get();
    }
    if (select != nullptr) select->SetState(kSPSelected);
  }
  // The undo copy is used up here. A further undo would replace the list with an empty one, which
  // the kSPOpUndo test at the top refuses.
  entries_ = std::move(undoCopy_);
  undoCopy_.clear();
  // Pairing and the cover option both work on entries_, so they must follow the move of the copy.
  PairCoverSelection();
  SetModified(true);
  SyncCoverOptions(dm);
  return true;
}

// ---- Covers ----------------------------------------------------------------------------

std::unique_ptr<CSPElement> CSP_ListViewDisplayInfo::MakeCover(IDataMgr* dm, int kind) {
  const bool back = kind == kSPBackCover;
  return std::make_unique<CSP_CoverElement>(
      spsettings::Text(dm, "CoverOptions"), spsettings::Text(dm, back ? "SPPaperSize2nd" : "SPPaperSize"),
      spsettings::Text(dm, back ? "SPPaperColor2nd" : "SPPaperColor"), spsettings::Text(dm, back ? "SPPaperType2nd" : "SPPaperType"),
      spsettings::Text(dm, back ? "BackCoverPrintingOptions" : "CoverPrintingOptions"),
      spsettings::Text(dm, back ? "SPTray8Inserter2nd" : "SPTray8Inserter"), spsettings::Text(dm, "Units"),
      spsettings::Number(dm, back ? "SPCustomPageLength2nd" : "SPCustomPageLength"),
      spsettings::Number(dm, back ? "SPCustomPageWidth2nd" : "SPCustomPageWidth"), kind, 0);
}

// Inserts before the first page do not stand together with a front cover: the methods that add a
// front cover remove them, and AddInsertBefore adds none while one is there.
void CSP_ListViewDisplayInfo::RemoveBeforeInserts() {
  while (!entries_.empty() && IsBeforeInsert(*entries_.front())) entries_.pop_front();
}

bool CSP_ListViewDisplayInfo::RemoveCovers() {
  // Covers are looked for at the two ends only, so other code that fills the list must keep them
  // there.
  const bool front = !entries_.empty() && IsFrontCover(*entries_.front());
  const bool back = !entries_.empty() && IsBackCover(*entries_.back());
  if (!front && !back) return false;
  SaveUndo();
  if (front) entries_.pop_front();
  if (back && !entries_.empty()) entries_.pop_back();
  SetModified(true);
  return true;
}

// Makes the list hold a front cover and no back cover. Nothing is done, and the undo copy is kept,
// if the option is not "FrontOnly" or the same single cover is already there.
int CSP_ListViewDisplayInfo::SetFrontCover(IDataMgr* dm) {
  if (spsettings::Text(dm, "CoverOptions") != "FrontOnly") return kSPNothingToDo;
  auto cover = MakeCover(dm, kSPFrontCover);
  const bool front = !entries_.empty() && IsFrontCover(*entries_.front());
  const bool back = !entries_.empty() && IsBackCover(*entries_.back());
  if (front && !back && !cover->IsDifferent(entries_.front().get())) return kSPNothingToDo;
  SaveUndo();
  if (front) entries_.pop_front();
  if (back) entries_.pop_back();
  // Runs before the new cover is pushed, because the inserts are only found at the very front of
  // the list. With an old front cover there are none to remove.
  if (!front) RemoveBeforeInserts();
  entries_.push_front(std::move(cover));
  SetModified(true);
  return kSPDone;
}

// The counterpart of SetFrontCover. Inserts before the first page stay, since only a front cover
// rules them out.
int CSP_ListViewDisplayInfo::SetBackCover(IDataMgr* dm) {
  if (spsettings::Text(dm, "CoverOptions") != "BackOnly") return kSPNothingToDo;
  auto cover = MakeCover(dm, kSPBackCover);
  const bool front = !entries_.empty() && IsFrontCover(*entries_.front());
  const bool back = !entries_.empty() && IsBackCover(*entries_.back());
  if (back && !front && !cover->IsDifferent(entries_.back().get())) return kSPNothingToDo;
  SaveUndo();
  if (front) entries_.pop_front();
  if (back) entries_.pop_back();
  entries_.push_back(std::move(cover));
  SetModified(true);
  return kSPDone;
}

int CSP_ListViewDisplayInfo::SetBothCovers(IDataMgr* dm) {
  const std::string option = spsettings::Text(dm, "CoverOptions");
  if (option != "Both" && option != "BothDifferent") return kSPNothingToDo;
  auto frontCover = MakeCover(dm, kSPFrontCover);
  auto backCover = MakeCover(dm, kSPBackCover);
  const bool front = !entries_.empty() && IsFrontCover(*entries_.front());
  const bool back = !entries_.empty() && IsBackCover(*entries_.back());
  // Both covers must match to count as unchanged; a difference in one of them replaces the pair,
  // as a single undo step.
  if (front && back && !frontCover->IsDifferent(entries_.front().get()) &&
      !backCover->IsDifferent(entries_.back().get())) {
    return kSPNothingToDo;
  }
  SaveUndo();
  if (front) entries_.pop_front();
  if (back) entries_.pop_back();
  if (!front) RemoveBeforeInserts();
  entries_.push_front(std::move(frontCover));
  entries_.push_back(std::move(backCover));
  SetModified(true);
  return kSPDone;
}

// Brings the covers in line with the cover option. The result is 0 in every case, so a caller
// cannot tell from it whether the list changed. The set methods read the option again, so a text
// other than the four expected ones does nothing.
int CSP_ListViewDisplayInfo::UpdateCovers(IDataMgr* dm) {
  const std::string option = spsettings::Text(dm, "CoverOptions");
  if (option == "None") {
    RemoveCovers();
  } else if (option == "FrontOnly") {
    SetFrontCover(dm);
  } else if (option == "BackOnly") {
    SetBackCover(dm);
  } else {
    SetBothCovers(dm);
  }
  return 0;
}

// Takes out a front cover that stands alone by its option; one with another cover option stays. No
// undo copy is made and the list is not marked modified here.
bool CSP_ListViewDisplayInfo::RemoveFrontOnlyCover() {
  if (entries_.empty() || !IsFrontCover(*entries_.front()) || entries_.front()->GetCoverOption() != "FrontOnly") {
    return false;
  }
  entries_.pop_front();
  return true;
}

// ---- Inserts ---------------------------------------------------------------------------

bool CSP_ListViewDisplayInfo::ReadPageRanges(IDataMgr* dm, const char* feature, std::vector<PageRange>* ranges,
                                             int32_t* max) {
  // The highest page is the feature's own maximum, cut to what the record can store: a maximum of
  // 100000 becomes 65535, and so does a missing one. A negative maximum refuses the text. A
  // missing minimum counts as 0.
  int32_t limit = 0;
  if (!AttributeNumber(dm, feature, "*MaxValue:", &limit)) limit = kSPLastStorablePage;
  if (limit < 0) return false;
  limit = std::min(limit, kSPLastStorablePage);
  int32_t minimum = 0;
  if (!AttributeNumber(dm, feature, "*MinValue:", &minimum)) minimum = 0;
  // A stored text (favorites, a devmode, printer data) passes the check a
  // typed one does: no reversed range, no page outside the limits.
  const std::string text = spsettings::Text(dm, feature);
  // The output values are written only for a text that passes the check, and the caller gets the
  // limit back because it needs it to close open-ended ranges.
  if (CheckPageList(text, minimum, limit) != 0) return false;
  ParsePageList(text, *ranges);
  *max = limit;
  return true;
}

void CSP_ListViewDisplayInfo::AddInsertAfter(const PaperSettings& paper, int quantity, int page) {
  auto insert = std::make_unique<CSP_InsertElement>("After", paper.size, paper.color, paper.type, paper.tray,
                                                    paper.units, quantity, page, paper.length, paper.width, 0);
  // The place is before the first "After" insert of a later page, the first exception that starts
  // later, or the back cover. An insert after page 3 thus goes behind older inserts after page 3
  // and behind an exception 3-5, but ahead of an exception 4-6. If nothing matches, it goes to the
  // end.
  auto at = std::find_if(entries_.begin(), entries_.end(), [page](const auto& e) {
    return (e->GetKind() == kSPInsert && e->GetInsertOption() == "After" && e->GetInsertPage() > page) ||
           (e->GetKind() == kSPException && e->GetFirstPage() > page) || IsBackCover(*e);
  });
  entries_.insert(at, std::move(insert));
}

void CSP_ListViewDisplayInfo::AddInsertBefore(const PaperSettings& paper, int quantity) {
  auto insert = std::make_unique<CSP_InsertElement>("Before", paper.size, paper.color, paper.type, paper.tray,
                                                    paper.units, quantity, 0, paper.length, paper.width, 0);
  // A front cover rules out inserts before the first page, so the list stays as it is. Otherwise
  // the new insert goes behind those already standing before the first page.
  if (!entries_.empty() && IsFrontCover(*entries_.front())) return;
  auto at = std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return !IsBeforeInsert(*e); });
  entries_.insert(at, std::move(insert));
}

int CSP_ListViewDisplayInfo::AddInserts(IDataMgr* dm) {
  const int quantity = spsettings::Number(dm, "InsertQuantity");
  // The paper values are copied before the cover printing options are reset, so whatever the reset
  // changes cannot reach the new entries' paper.
  PaperSettings paper{spsettings::Text(dm, "SPPaperSize"),    spsettings::Text(dm, "SPPaperColor"),
                      spsettings::Text(dm, "SPPaperType"),    spsettings::Text(dm, "SPTray8Inserter"),
                      spsettings::Text(dm, "Units"),          spsettings::Number(dm, "SPCustomPageLength"),
                      spsettings::Number(dm, "SPCustomPageWidth")};
  ResetCoverPrintingOptions(dm);
  if (spsettings::Text(dm, "InsertOptions") == "Before") {
    if (!CanAddInserts()) return kSPTooManyInserts;
    SaveUndo();
    AddInsertBefore(paper, quantity);
    SetModified(true);
    return kSPDone;
  }
  std::vector<PageRange> ranges;
  int32_t max = 0;
  if (!ReadPageRanges(dm, "InsertPages", &ranges, &max)) return kSPTooManyInserts;
  // Counted in 64 bits: an open end up to the limit cannot wrap the sum.
  int64_t total = static_cast<int64_t>(Count(kSPInsert));
  // Counts the inserts before anything changes, so a refusal leaves the list and the undo copy
  // alone. An open start counts from page 1, an open end up to the limit. Page 0 adds one insert
  // before the document: a range from 0 to 3 gives 3 + 1 = 4, and page 0 alone gives 0 + 1 = 1.
  for (const PageRange& r : ranges) {
    const int64_t first = r.first == kPageOpenStart ? 1 : r.first;
    const int64_t last = r.second == kPageOpenEnd ? max : r.second;
    total += std::max<int64_t>(0, last - std::max<int64_t>(first, 1) + 1) + (first == 0 ? 1 : 0);
  }
  if (total > static_cast<int64_t>(kSPMaxInserts)) return kSPTooManyInserts;
  SaveUndo();
  // Page 0 is skipped here and handled by the second loop, as it makes a "Before" insert and not
  // an "After" one.
  for (const PageRange& r : ranges) {
    const int32_t first = r.first == kPageOpenStart || r.first == 0 ? 1 : r.first;
    const int32_t last = r.second == kPageOpenEnd ? max : r.second;
    for (int32_t page = first; page <= last; ++page) AddInsertAfter(paper, quantity, page);
  }
  for (const PageRange& r : ranges) {
    if (r.first == 0) AddInsertBefore(paper, quantity);
  }
  SetModified(true);
  return kSPDone;
}

// A page list that is not exactly one range counts as changed. The entry is used unchecked and
// must not be null.
bool CSP_ListViewDisplayInfo::InsertPagesChanged(IDataMgr* dm, const CSPElement* entry) {
  std::vector<PageRange> ranges;
  ParsePageList(spsettings::Text(dm, "InsertPages"), ranges);
  if (ranges.size() != 1) return true;
  return entry->GetInsertPage() != ranges.front().first;
}

int CSP_ListViewDisplayInfo::ModifyInserts(IDataMgr* dm) {
  const std::string size = spsettings::Text(dm, "SPPaperSize");
  const std::string color = spsettings::Text(dm, "SPPaperColor");
  const std::string type = spsettings::Text(dm, "SPPaperType");
  const int quantity = spsettings::Number(dm, "InsertQuantity");
  const std::string tray = spsettings::Text(dm, "SPTray8Inserter");
  const int length = spsettings::Number(dm, "SPCustomPageLength");
  const int width = spsettings::Number(dm, "SPCustomPageWidth");
  // Only the text "Off" lets the new value through; any other text, an empty one included, keeps
  // what each entry has. Quantity, tray and custom size have no such switch and are set on every
  // selected entry.
  const bool keepSize = spsettings::Text(dm, "SPPaperSizeNoChange") != "Off";
  const bool keepColor = spsettings::Text(dm, "SPPaperColorNoChange") != "Off";
  const bool keepType = spsettings::Text(dm, "SPPaperTypeNoChange") != "Off";
  ResetCoverPrintingOptions(dm);
  int count = 0;
  if (GetSelectionKind(&count) != kSPInsert) return kSPWrongSelection;
  if (count == 1) {
    auto selected = std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->IsSelected(); });
    // A new page means a new place in the list, so the entry is taken out and added again through
    // AddInserts. It is removed first so that it does not count towards the limit on inserts.
    if (InsertPagesChanged(dm, selected->get())) {
      SPEntries kept = CloneAll(entries_);
      entries_.erase(selected);
      const int result = AddInserts(dm);
      if (result != kSPDone) {
        // AddInserts refuses before it takes an undo copy, so putting the list back is enough and
        // the earlier undo copy is still valid.
        entries_ = std::move(kept);
      } else {
        // AddInserts saved its undo copy when the edited entry was already gone. The copy taken
        // before the removal replaces it, so that undo brings the entry back.
        undoCopy_ = std::move(kept);
        SetModified(true);
      }
      return result;
    }
  }
  SaveUndo();
  for (auto& e : entries_) {
    if (!e->IsSelected()) continue;
    if (!keepSize) e->SetPaperSize(size);
    if (!keepColor) e->SetPaperColor(color);
    if (!keepType) e->SetPaperType(type);
    e->SetQuantity(quantity);
    e->SetTray8Inserter(tray);
    e->SetCustomLength(length);
    e->SetCustomWidth(width);
  }
  SetModified(true);
  return kSPDone;
}

// ---- Exceptions -------------------------------------------------------------------------

void CSP_ListViewDisplayInfo::MergeSamePaperExceptions(SPEntries& group) {
  // Joins ranges that overlap or touch; the caller passes exceptions on the same paper. Sorting by
  // first page means that only neighbours need comparing. With 1-3, 4-6 and 9-9, page 4 is not
  // beyond 3 + 1, so the first two become 1-6, and 9-9 stays. The earlier entry survives with its
  // other fields.
  group.sort([](const auto& a, const auto& b) { return a->GetFirstPage() < b->GetFirstPage(); });
  auto previous = group.begin();
  if (previous == group.end()) return;
  for (auto it = std::next(previous); it != group.end();) {
    // Compared in 64 bits, because adding 1 to the largest int would overflow.
    if (static_cast<int64_t>((*it)->GetFirstPage()) <= static_cast<int64_t>((*previous)->GetLastPage()) + 1) {
      (*previous)->SetLastPage(std::max((*previous)->GetLastPage(), (*it)->GetLastPage()));
      it = group.erase(it);
    } else {
      previous = it++;
    }
  }
}

// Gives the ranges in `same` priority: their pages are cut out of the entries in `other`, and what
// remains joins `same`, sorted by first page. `other` ends empty. Each entry starts as one piece,
// and every kept range is applied to all pieces left so far, since an earlier range may have split
// it.
void CSP_ListViewDisplayInfo::CutOverlaps(SPEntries& other, SPEntries& same) {
  std::vector<PageRange> kept;
  for (const auto& s : same) kept.emplace_back(s->GetFirstPage(), s->GetLastPage());
  for (auto& entry : other) {
    SPEntries pieces;
    pieces.push_back(std::move(entry));
    for (const PageRange& range : kept) {
      for (auto it = pieces.begin(); it != pieces.end();) {
        CSPElement& p = **it;
        const int a = p.GetFirstPage();
        const int b = p.GetLastPage();
        if (b < range.first || a > range.second) {
          ++it;
        } else if (a >= range.first && b <= range.second) {
          // The examples for the cases use a kept range 4-6. This one lies wholly inside it, like
          // 5-6, and disappears.
          it = pieces.erase(it);
        } else if (a < range.first && b <= range.second) {
          // Only the end overlaps: 2-5 becomes 2-3.
          p.SetLastPage(range.first - 1);
          ++it;
        } else if (a >= range.first) {
          // Only the start overlaps: 5-9 becomes 7-9.
          p.SetFirstPage(range.second + 1);
          ++it;
        } else {
          // The entry reaches beyond the range on both sides: 1-10 becomes 1-3 and 7-10. The tail
          // is cloned before the entry is shortened, so that it still has the old last page. The
          // loop goes on with the tail, which now lies past this range.
          auto tail = p.Clone();
          tail->SetFirstPage(range.second + 1);
          p.SetLastPage(range.first - 1);
          it = pieces.insert(std::next(it), std::move(tail));
        }
      }
    }
    for (auto& piece : pieces) same.push_back(std::move(piece));
  }
  other.clear();
  same.sort([](const auto& a, const auto& b) { return a->GetFirstPage() < b->GetFirstPage(); });
}

// An exception goes before inserts that follow its first page or a later one, before exceptions
// that start later and before the back cover. This is the same order AddInsertAfter keeps: an
// exception from page 3 comes ahead of an insert after page 3.
void CSP_ListViewDisplayInfo::InsertExceptionsInOrder(SPEntries group) {
  for (auto& exception : group) {
    const int first = exception->GetFirstPage();
    auto at = std::find_if(entries_.begin(), entries_.end(), [first](const auto& e) {
      return (e->GetKind() == kSPInsert && e->GetInsertPage() >= first) || IsBackCover(*e) ||
             (e->GetKind() == kSPException && e->GetFirstPage() > first);
    });
    entries_.insert(at, std::move(exception));
  }
}

int CSP_ListViewDisplayInfo::AddExceptions(IDataMgr* dm) {
  // The previous undo copy is set aside, because this method takes its own copy before it knows
  // whether the change will be accepted.
  SPEntries keptUndo = CloneAll(undoCopy_);
  SaveUndo();
  // A pattern for the new entries: it supplies the paper text used for grouping and is cloned for
  // every range. Its pages of 0 are replaced in each clone.
  CSP_ExceptionElement model(spsettings::Text(dm, "SPPaperSize"), spsettings::Text(dm, "SPPaperColor"), spsettings::Text(dm, "SPPaperType"),
                             spsettings::Text(dm, "Units"), spsettings::Number(dm, "SPCustomPageLength"),
                             spsettings::Number(dm, "SPCustomPageWidth"), spsettings::Text(dm, "ExceptionDuplex"), 0, 0, 0);
  ResetCoverPrintingOptions(dm);
  // Undoes a refused change completely: the list comes back from the copy just taken, and the undo
  // copy becomes the one from before the call.
  auto restore = [this, &keptUndo](int result) {
    entries_ = std::move(undoCopy_);
    undoCopy_ = std::move(keptUndo);
    return result;
  };
  std::vector<PageRange> ranges;
  int32_t max = 0;
  if (!ReadPageRanges(dm, "ExceptionPages", &ranges, &max)) return restore(kSPTooManyInserts);
  const std::u16string paper = model.GetPaperText(dm);
  SPEntries same;
  SPEntries other;
  // All exceptions leave the list, sorted into those on the new paper and the rest. Covers and
  // inserts keep their places, so the exceptions can be put back between them afterwards.
  for (auto it = entries_.begin(); it != entries_.end();) {
    if ((*it)->GetKind() != kSPException) {
      ++it;
      continue;
    }
    ((*it)->GetPaperText(dm) == paper ? same : other).push_back(std::move(*it));
    it = entries_.erase(it);
  }
  for (const PageRange& r : ranges) {
    auto exception = model.Clone();
    exception->SetFirstPage(r.first == kPageOpenStart || r.first < 1 ? 1 : r.first);
    exception->SetLastPage(r.second == kPageOpenEnd ? max : r.second);
    same.push_back(std::move(exception));
  }
  // The merge comes first so that the cut works with the final ranges of the new paper. New pages
  // win over exceptions on other papers: adding 4-6 to an exception 1-10 on another paper leaves
  // three entries, 1-3, 4-6 and 7-10.
  MergeSamePaperExceptions(same);
  CutOverlaps(other, same);
  // Tested only now, because merging lowers the number of exceptions and cutting can raise it.
  if (same.size() > kSPMaxExceptions) return restore(kSPTooManyExceptions);
  InsertExceptionsInOrder(std::move(same));
  SetModified(true);
  return kSPDone;
}

int CSP_ListViewDisplayInfo::ModifyExceptions(IDataMgr* dm) {
  const std::string size = spsettings::Text(dm, "SPPaperSize");
  const std::string color = spsettings::Text(dm, "SPPaperColor");
  const std::string type = spsettings::Text(dm, "SPPaperType");
  const std::string duplex = spsettings::Text(dm, "ExceptionDuplex");
  const int length = spsettings::Number(dm, "SPCustomPageLength");
  const int width = spsettings::Number(dm, "SPCustomPageWidth");
  const bool keepSize = spsettings::Text(dm, "SPPaperSizeNoChange") != "Off";
  const bool keepColor = spsettings::Text(dm, "SPPaperColorNoChange") != "Off";
  const bool keepType = spsettings::Text(dm, "SPPaperTypeNoChange") != "Off";
  const bool keepDuplex = spsettings::Text(dm, "ExceptionDuplexNoChange") != "Off";
  ResetCoverPrintingOptions(dm);
  int count = 0;
  if (GetSelectionKind(&count) != kSPException) return kSPWrongSelection;
  if (count == 1) {
    SaveUndo();
    SPEntries kept = CloneAll(entries_);
    auto selected = std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->IsSelected(); });
    if (selected == entries_.end()) return kSPNoSelection;
    // A single exception is edited by removing it and adding it again with the new settings, so
    // the merge, cut and limit rules of AddExceptions apply to it.
    entries_.erase(selected);
    const int result = AddExceptions(dm);
    if (result != kSPDone) {
      entries_ = std::move(kept);
    } else {
      // The undo copy AddExceptions made lacks the edited entry, so the list from before the
      // removal takes its place.
      undoCopy_ = std::move(kept);
      SetModified(true);
    }
    return result;
  }
  SaveUndo();
  SPEntries changed;
  SPEntries rest;
  // With several entries selected, the page ranges stay and only paper and duplex change. All
  // exceptions are taken out of the list, since the new paper can make them merge with others or
  // overlap them differently.
  for (auto it = entries_.begin(); it != entries_.end();) {
    if ((*it)->GetKind() != kSPException) {
      ++it;
      continue;
    }
    CSPElement& e = **it;
    if (e.IsSelected()) {
      if (!keepSize) e.SetPaperSize(size);
      if (!keepColor) e.SetPaperColor(color);
      if (!keepType) e.SetPaperType(type);
      if (!keepDuplex) e.SetDuplexOption(duplex);
      e.SetCustomLength(length);
      e.SetCustomWidth(width);
      changed.push_back(std::move(*it));
    } else {
      rest.push_back(std::move(*it));
    }
    it = entries_.erase(it);
  }
  // `changed` cannot be empty here: the selection consists of exceptions only and has at least
  // two.
  const std::u16string firstPaper = changed.front()->GetPaperText(dm);
  SPEntries same;
  SPEntries other;
  for (auto& e : rest) (e->GetPaperText(dm) == firstPaper ? same : other).push_back(std::move(e));
  // The changed entries are worked in one after the other. Each collects the exceptions on its own
  // paper, merges with them and cuts its pages out of all the rest; the result is the starting
  // point for the next one. On different papers the later entry therefore wins: 1-5 followed by
  // 4-8 ends as 1-3 and 4-8.
  for (auto& entry : changed) {
    const std::u16string paper = entry->GetPaperText(dm);
    for (auto it = other.begin(); it != other.end();) {
      if ((*it)->GetPaperText(dm) == paper) {
        same.push_back(std::move(*it));
        it = other.erase(it);
      } else {
        ++it;
      }
    }
    same.push_back(std::move(entry));
    MergeSamePaperExceptions(same);
    CutOverlaps(other, same);
    other = std::move(same);
    same.clear();
  }
  // Splitting ranges can make more exceptions than the record holds: the
  // change is refused and the list stays as it was.
  if (other.size() > kSPMaxExceptions) {
    // The list has lost its exceptions by now, so it is rebuilt from the undo copy. Cloning leaves
    // that copy in place.
    entries_ = CloneAll(undoCopy_);
    return kSPTooManyExceptions;
  }
  InsertExceptionsInOrder(std::move(other));
  SetModified(true);
  return kSPDone;
}

// Gives the page text of an exception: "3" for a single page, "3-7" for a range. Null and other
// kinds give an empty text.
std::string CSP_ListViewDisplayInfo::FormatExceptionPages(const CSPElement* entry) {
  if (entry == nullptr || entry->GetKind() != kSPException) return {};
  if (entry->GetFirstPage() == entry->GetLastPage()) return std::to_string(entry->GetFirstPage());
  return std::to_string(entry->GetFirstPage()) + "-" + std::to_string(entry->GetLastPage());
}

// ---- The process-wide map ------------------------------------------------------------

SPDisplayInfoMap* GetSPDisplayInfoMap() {
  return ProcessObject<SPDisplayInfoMap, SpecialPagesLock>::Get([] { return std::make_unique<SPDisplayInfoMap>(); });
}

// Finds the list for a manager and id, creating an empty one on first use. The map owns it, so the
// pointer stays valid after the lock is released, until ReleaseSPDisplayInfo is called for that
// manager. The lock covers the lookup and not the later use of the list.
CSP_ListViewDisplayInfo* GetSPDisplayInfo(SPDisplayInfoMap* map, const IDataMgr* data, int id) {
  if (map == nullptr) return nullptr;
  CCriticalSection2Lock hold(SpecialPagesLock());
  std::unique_ptr<CSP_ListViewDisplayInfo>& list = (*map)[{data, id}];
  if (list == nullptr) list = std::make_unique<CSP_ListViewDisplayInfo>();
  return list.get();
}

CSP_ListViewDisplayInfo& SpecialPagesListOf(const IDataMgr& data, int id) {
  return *GetSPDisplayInfo(GetSPDisplayInfoMap(), &data, id);
}

// Drops all lists of one manager, whatever their id. The key is the manager's address, so this has
// to happen before the address can be reused, or a new manager there would find the old lists.
void ReleaseSPDisplayInfo(const IDataMgr* data) {
  // A sheet that never showed its special pages has none to release.
  SPDisplayInfoMap* map = ProcessObject<SPDisplayInfoMap, SpecialPagesLock>::Existing();
  if (map == nullptr) return;
  // Declared outside the locked block, so the lists are destroyed only after the lock has been
  // released.
  std::vector<std::unique_ptr<CSP_ListViewDisplayInfo>> gone;
  {
    CCriticalSection2Lock hold(SpecialPagesLock());
    // Keys are ordered by manager and then by id, so INT_MIN leads to the first list of this
    // manager, and the loop ends at the first key of another one.
    for (auto it = map->lower_bound({data, INT_MIN}); it != map->end() && it->first.first == data;) {
      gone.push_back(std::move(it->second));
      it = map->erase(it);
    }
  }
}

}  // namespace Kzpf
