/*
 * Keeps the lists of features, options, reasons and solutions that the constraint engine fills and
 * its callers read. Entries are found by a linear search and stay in the order they were added,
 * and updates happen in place. The two level records differ in how they take new levels: Add only
 * raises one, while Merge lets the incoming level win unless that would weaken a strong one. The
 * getters return references to the live lists, so later changes show through them, and a caller
 * that needs a snapshot has to copy.
 */
#include "CstRecords.h"

#include <algorithm>

namespace Kzpf {

namespace {

// A held level of 6 or more is never replaced by an incoming level below 6.
bool MergeReplaces(int32_t held, int32_t incoming) {
  // Only the step from strong to weak is refused. Held 9 with incoming 4 stays 9, but held 9 with
  // incoming 6 becomes 6, and held 4 with incoming 2 becomes 2.
  return !(incoming < kCstStrongLevel && held >= kCstStrongLevel);
}

}  // namespace

// ---- CCstFeaturesInfo ----

CCstFeaturesInfo::~CCstFeaturesInfo() = default;

const CstFeatureLevelList& CCstFeaturesInfo::GetList() const { return entries_; }

void CCstFeaturesInfo::Add(const std::string& feature, int32_t level) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const CstFeatureLevel& e) { return e.feature == feature; });
  if (it == entries_.end()) {
    entries_.push_back({feature, level});
  } else if (level > it->level) {
    it->level = level;
  }
}

void CCstFeaturesInfo::Merge(const CCstFeaturesInfo& other) {
  CstFeatureLevelList added;
  for (const CstFeatureLevel& incoming : other.entries_) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const CstFeatureLevel& e) { return e.feature == incoming.feature; });
    if (it == entries_.end()) {
      // New entries need no comparison with each other, since neither Add nor Merge lets a feature
      // into a record twice.
      added.push_back(incoming);
    } else if (MergeReplaces(it->level, incoming.level)) {
      it->level = incoming.level;
    }
  }
  // Splicing moves the list nodes without copying the strings. Doing it after the loop keeps the
  // searches to the entries held before the merge.
  entries_.splice(entries_.end(), added);
}

void CCstFeaturesInfo::Clear() { entries_.clear(); }

// ---- CCstOptionsInfo ----

CCstOptionsInfo::~CCstOptionsInfo() = default;

const CstOptionLevelList& CCstOptionsInfo::GetList() const { return entries_; }

void CCstOptionsInfo::Add(const std::string& option, int32_t level, const std::string& messageName) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const CstOptionLevel& e) { return e.option == option; });
  if (it == entries_.end()) {
    entries_.push_back({option, level, messageName});
  } else if (it->level < level) {
    it->level = level;
    // The message name moves with the level, so it stays that of the rule that set the level. On a
    // tie the first name stays.
    it->messageName = messageName;
  }
}

void CCstOptionsInfo::Merge(const CCstOptionsInfo& other) {
  // Entries new to this record are collected apart and not compared with
  // each other, so an option the other record holds twice is kept twice.
  CstOptionLevelList added;
  for (const CstOptionLevel& incoming : other.entries_) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const CstOptionLevel& e) { return e.option == incoming.option; });
    if (it == entries_.end()) {
      added.push_back(incoming);
    } else if (MergeReplaces(it->level, incoming.level)) {
      // Here a tie goes to the incoming entry, unlike in Add: held 6 with "A" and incoming 6 with
      // "B" ends as 6 with "B".
      it->level = incoming.level;
      it->messageName = incoming.messageName;
    }
  }
  entries_.splice(entries_.end(), added);
}

// ---- CWhyCstInfo ----

CWhyCstInfo::~CWhyCstInfo() = default;

void CWhyCstInfo::Clear() {
  reasons_.clear();
  solutions_.clear();
  switches_.clear();
  kind_ = 0;
  messageName_.clear();
}

const CstFeatureOptionList& CWhyCstInfo::GetReasons() const { return reasons_; }
const CstFeatureOptionList& CWhyCstInfo::GetSwitches() const { return switches_; }
const CstFeatureOptionList& CWhyCstInfo::GetSolutions() const { return solutions_; }
int32_t CWhyCstInfo::GetKind() const { return kind_; }
const std::string& CWhyCstInfo::GetMessageId() const { return messageName_; }
// The kind is stored without comparing it to the held one, so keeping the strongest is up to the
// caller.
void CWhyCstInfo::SetKind(int32_t kind) { kind_ = kind; }
void CWhyCstInfo::SetMessageId(const std::string& name) { messageName_ = name; }

void CWhyCstInfo::AddReason(const std::string& feature, const std::string& option, int32_t kind) {
  // Only the feature is compared. A later reason for it is dropped along with its option and kind,
  // even when the option differs.
  bool listed = std::any_of(reasons_.begin(), reasons_.end(),
                            [&](const CstFeatureOption& e) { return e.feature == feature; });
  if (!listed) reasons_.push_back({feature, option, kind});
}

void CWhyCstInfo::AddSwitch(const std::string& feature, const std::string& option, int32_t kind) {
  // Nothing is compared here or in AddSolution, so repeated entries stay, and one feature can
  // appear with several options.
  switches_.push_back({feature, option, kind});
}

void CWhyCstInfo::AddSolution(const std::string& feature, const std::string& option, int32_t kind) {
  solutions_.push_back({feature, option, kind});
}

// ---- CFinalSolutionsInfo ----

CFinalSolutionsInfo::~CFinalSolutionsInfo() = default;

const CstFeatureOptionList& CFinalSolutionsInfo::GetSolutions() const { return solutions_; }

bool CFinalSolutionsInfo::HasSolution(const std::string& feature, const std::string& option) const {
  return std::any_of(solutions_.begin(), solutions_.end(),
                     [&](const CstFeatureOption& e) { return e.feature == feature && e.option == option; });
}

void CFinalSolutionsInfo::SetSolution(const std::string& feature, const std::string& option) {
  // The search is by feature alone, which keeps one option per feature. Setting A=1, B=2 and then
  // A=3 leaves A=3, B=2: the last option wins, at the first position.
  auto it = std::find_if(solutions_.begin(), solutions_.end(),
                         [&](const CstFeatureOption& e) { return e.feature == feature; });
  if (it == solutions_.end()) {
    solutions_.push_back({feature, option, 0});
  } else {
    it->option = option;
  }
}

// The alternativePaperSize field keeps its value too, so a record that is used again needs it and
// both flags reset separately.
void CFinalSolutionsInfo::Clear() { solutions_.clear(); }

void CFinalSolutionsInfo::SetLockedFeatureFlag(bool value) { lockedFeature_ = value ? 1 : 0; }
bool CFinalSolutionsInfo::GetLockedFeatureFlag() const { return lockedFeature_ != 0; }
bool CFinalSolutionsInfo::GetInstallableOptionFlag() const { return installableOption_ != 0; }
void CFinalSolutionsInfo::SetInstallableOptionFlag(bool value) { installableOption_ = value ? 1 : 0; }

}  // namespace Kzpf
