/*
 * Keeps lists of option keywords that the constraint engine currently forbids and answers whether
 * a special-pages entry uses one of them. RefreshAllLists is the full path: it empties the lists,
 * marks the add dialogs as open, lets the feature refreshers append what the engine reports, and
 * puts the dialog settings back. IsElementConstrained then only searches those lists, so its
 * answer is as old as the last refresh, and before the first one nothing counts as constrained.
 */
#include "SPConstraintMgr.h"

#include <algorithm>
#include <memory>

#include "CstRecords.h"
#include "DataMgr.h"
#include "ProcessState.h"
#include "SPElement.h"

namespace Kzpf {

namespace {

constexpr int32_t kLevelDimmed = 9;
constexpr int32_t kLevelHiddenOption = 10;

bool Listed(const std::list<std::string>& list, const std::string& keyword) {
  return std::find(list.begin(), list.end(), keyword) != list.end();
}

}  // namespace

CSPConstraintMgr* CSPConstraintMgr::GetInstance() {
  // The constructor is private, so std::make_unique could not reach it; the lambda, being inside a
  // member, can.
  return ProcessObject<CSPConstraintMgr>::Get([] { return std::unique_ptr<CSPConstraintMgr>(new CSPConstraintMgr); });
}

CSPConstraintMgr::~CSPConstraintMgr() {
  for (int id = kListCount - 1; id >= 0; --id) lists_[id].clear();
}

void CSPConstraintMgr::CollectConstrainedOptions(IDataMgr* dm, const std::string& feature,
                                                 std::list<std::string>& list) {
  if (dm == nullptr) return;
  CCstOptionsInfo info;
  dm->GetConstrainedOptions(nullptr, 0, feature, info);
  for (const CstOptionLevel& entry : info.GetList()) {
    // Matches the two levels exactly, so an option at any other level is not collected.
    if (entry.level == kLevelDimmed || entry.level == kLevelHiddenOption) list.push_back(entry.option);
  }
}

// Appends without clearing; calling a refresher on its own repeats keywords already listed.
// Lookups still give the same answer.
void CSPConstraintMgr::RefreshCoverLists(IDataMgr* dm) {
  CollectConstrainedOptions(dm, "CoverOptions", lists_[kCoverOptions]);
  CollectConstrainedOptions(dm, "CoverPrintingOptions", lists_[kCoverPrintingOptions]);
}

void CSPConstraintMgr::RefreshInsertLists(IDataMgr*) {}

void CSPConstraintMgr::RefreshExceptionLists(IDataMgr* dm) {
  CollectConstrainedOptions(dm, "ExceptionDuplex", lists_[kExceptionDuplex]);
}

void CSPConstraintMgr::RefreshPaperLists(IDataMgr* dm) {
  CollectConstrainedOptions(dm, "SPPaperSize", lists_[kPaperSizes]);
  CollectConstrainedOptions(dm, "SPPaperType", lists_[kPaperTypes]);
}

void CSPConstraintMgr::RefreshAllLists(IDataMgr* dm) {
  for (auto& list : lists_) list.clear();
  // With no data manager the lists stay empty, so every entry passes as unconstrained.
  if (dm == nullptr) return;
  static const char* const kOpenDialogs[] = {"IsOpenAddCoversDialog", "IsOpenAddInsertsDialog",
                                             "IsOpenAddExceptionsDialog"};
  std::string before[3];
  for (int i = 0; i < 3; ++i) {
    dm->GetValue(std::string(kOpenDialogs[i]), before[i]);
    dm->SetValue(std::string(kOpenDialogs[i]), std::string("True"));
  }
  RefreshCoverLists(dm);
  RefreshInsertLists(dm);
  RefreshExceptionLists(dm);
  RefreshPaperLists(dm);
  for (int i = 0; i < 3; ++i) dm->SetValue(std::string(kOpenDialogs[i]), before[i]);
}

bool CSPConstraintMgr::IsElementConstrained(IDataMgr*, const CSPElement* entry) {
  if (entry == nullptr) return false;
  const bool paper = Listed(lists_[kPaperSizes], entry->GetPaperSize()) ||
                     Listed(lists_[kPaperTypes], entry->GetPaperType());
  switch (entry->GetKind()) {
    case kSPFrontCover:
    case kSPBackCover:
      return Listed(lists_[kCoverOptions], entry->GetCoverOption()) ||
             Listed(lists_[kCoverPrintingOptions], entry->GetPrintingOption()) || paper;
    case kSPInsert:
      return paper;
    case kSPException:
      return Listed(lists_[kExceptionDuplex], entry->GetDuplexOption()) || paper;
    default:
      // A kind not handled above is never constrained, even if its paper is listed.
      return false;
  }
}

}  // namespace Kzpf
