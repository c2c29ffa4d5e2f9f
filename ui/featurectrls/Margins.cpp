/*
 * Loads the margin settings of all entries once, in the constructor, and answers lookups from that
 * copy. Prefix turns an entry number into the start of its feature names, and kSides supplies the
 * ends. Resetting writes to the data manager and not to the copy, so a caller that wants the new
 * values needs a new CMargins.
 */
#include "Margins.h"

#include "DataMgr.h"

namespace Kzpf {
namespace {

constexpr const char* kSides[] = {"_Left", "_Right", "_Top", "_Bottom"};

// Entry 2 gives "MarginsEntry2"; entry 7 and above give plain "Margins".
std::string Prefix(int entry) {
  return entry > kMarginsEntryCount ? std::string("Margins") : "MarginsEntry" + std::to_string(entry);
}

}  // namespace

CMargins::CMargins(IDataMgr* data) : data_(data) {
  std::string paper;
  int values[4] = {};
  for (int entry = 1; entry <= kDefaultMarginsEntry; ++entry) {
    const std::string prefix = Prefix(entry);
    // A read that fails leaves what the last entry read.
    if (entry <= kMarginsEntryCount) {
      data_->GetValue(prefix + "_PaperSize", paper);
    } else {
      paper = "dummy";
    }
    for (int side = 0; side < 4; ++side) data_->GetValue(prefix + kSides[side], values[side]);
    Entry made;
    made.paper = paper;
    // RECT wants left, top, right, bottom, while kSides reads left, right, top, bottom; hence the
    // swapped middle indexes.
    made.margins = RECT{values[0], values[2], values[1], values[3]};
    entries_[entry] = made;
  }
}

bool CMargins::GetMargins(int entry, RECT& margins) const {
  const auto found = entries_.find(entry);
  if (found == entries_.end()) return false;
  margins = found->second.margins;
  return true;
}

std::string CMargins::GetPaperSize(int entry) const {
  const auto found = entries_.find(entry);
  return found != entries_.end() ? found->second.paper : std::string();
}

void CMargins::ResetToDefaults(int entry) {
  const std::string prefix = Prefix(entry);
  std::string defaults[4];
  // All defaults are collected before the first write; a side without one keeps its setting.
  for (int side = 0; side < 4; ++side) {
    StringVector values;
    if (SUCCEEDED(data_->GetFeatureAttribute(prefix + kSides[side], "DefaultOption", values)) && !values.empty()) {
      defaults[side] = values.front();
    }
  }
  for (int side = 0; side < 4; ++side) {
    if (!defaults[side].empty()) data_->SetValue(prefix + kSides[side], defaults[side]);
  }
}

}  // namespace Kzpf
