/*
 * Turns the text of constraint records into objects and evaluates them against the current
 * settings. Loading an array builds one CConstraint for each child entry; Parse splits its text
 * into target, action, solutions and message and marks the record usable only at the end. At check
 * time the array picks a candidate record, asks AllOthersHold whether the rest of the array
 * matches, and then passes the record's feature, options or solutions to the caller's collector.
 * Settings are read through the shared CCstDMM, so trial values placed there beforehand take part
 * in the outcome.
 */
#include "CstConstraint.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CstDMM.h"
#include "DxdAccess.h"

namespace Kzpf {

namespace {

// The first of these characters ends the feature name and starts the target expression:
// "PaperSize.LIST(A6,Statement)" gives "PaperSize" and ".LIST(A6,Statement)".
constexpr char kMarkers[] = ".#^$:&";
constexpr char kSameAsPaperSize[] = "SameAsPaperSize";
constexpr char kNotSameAsPaperSize[] = "OutputPaperSize_NotSameAsPaperSize";
constexpr size_t kMinFields = 3;

struct ActionRow {
  const char* keyword;
  int32_t kind;
};

// Keywords are compared whole, so "CHANGE" does not catch "SILENTCHANGE" and the order of the rows
// does not matter.
constexpr ActionRow kActions[] = {
    {"NORMAL", kCstNormal},       {"SILENTCHANGE", kCstSilentChange},       {"CHANGE", kCstChange},
    {"SELECTIONCHANGE", kCstSelectionChange}, {"SELECTION", kCstSelection}, {"MARKED", kCstMarked},
    {"NOTALLOW", kCstNotAllow},   {"SHOW", kCstShow},                       {"CHECKED", kCstChecked},
    {"DIMOUT", kCstDimout},       {"HIDE", kCstHide},
};

// The items of a "LIST(a,b)" text: between the '(' after "LIST" and each
// following ',' or ')', empty items left out; a text without "LIST(" is one
// item.
std::vector<std::string> ListItems(const std::string& text) {
  std::vector<std::string> items;
  const size_t word = text.find("LIST");
  const size_t open = word == std::string::npos ? std::string::npos : text.find('(', word);
  if (open == std::string::npos) {
    items.push_back(text);
    return items;
  }
  size_t start = open + 1;
  // The loop runs one step past the last character so that an item is still taken when the closing
  // ')' is absent. For "LIST(a,b)" start is 5, the ',' at 6 yields "a" and the ')' at 8 yields
  // "b".
  for (size_t i = start; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',' && text[i] != ')') continue;
    if (i > start) items.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return items;
}

// A value that names a fixed option at loading time: the factory default or
// the committed value of a feature.
bool ResolveAtLoading(CCstDMM* dmm, const std::string& feature, const std::string& value, std::string& resolved,
                      bool& resolvable) {
  // Separates two kinds of false: with resolvable true the word was recognised but could not be
  // read, and the caller drops the solution; with resolvable false it is no loading-time word, and
  // the caller stores the text unchanged.
  resolvable = true;
  std::vector<std::string> values;
  if (value == "DEFAULT" || value == "DEFAULT_PAPERSIZE") {
    // DEFAULT_PAPERSIZE takes the default of PaperSize whatever feature the solution sets, so that
    // an output size can follow the default input size.
    const std::string of = value == "DEFAULT" ? feature : std::string("PaperSize");
    if (dmm == nullptr || FAILED(dmm->GetFeatureAttribute(of, "*FactoryDefault:", values)) || values.empty()) {
      return false;
    }
    resolved = values.front();
    return true;
  }
  // Reads past the trial values, so a proposal under check cannot be frozen into the stored
  // solution.
  if (value == "CURRENT") return dmm != nullptr && SUCCEEDED(dmm->GetCommittedValue(feature, resolved));
  resolvable = false;
  return false;
}

}  // namespace

bool ParseConstraintAction(const std::string& keyword, CCstDMM* dmm, int32_t& kind) {
  for (const ActionRow& row : kActions) {
    if (keyword == row.keyword) {
      kind = row.kind;
      return true;
    }
  }
  // Without a manager view, or when the policy cannot be read, the result is DIMOUT; only the
  // exact text "NOTALLOW" selects the refusal.
  if (keyword == "DIMOUTNOTALLOW") {
    std::string policy;
    const bool notAllow = dmm != nullptr && SUCCEEDED(dmm->GetGlobalAttribute("*DimoutNotAllowPolicy:", policy)) &&
                          policy == "NOTALLOW";
    kind = notAllow ? kCstNotAllow : kCstDimout;
    return true;
  }
  return false;
}

std::vector<std::string> SplitConstraintValue(const std::string& value) {
  std::vector<std::string> fields;
  const size_t open = value.find('(');
  // Needs at least one character after the '('. "LIST()" passes and gives a single empty field,
  // which Parse then rejects as too few.
  if (open == std::string::npos || value.size() < open + 2) return fields;
  // The closing ')' (the last character) belongs to no field.
  const std::string inner = value.substr(open + 1, value.size() - open - 2);
  size_t start = 0;
  for (;;) {
    // Commas inside nested parentheses are skipped, so
    // "LIST(Duplex.LIST(DuplexLongEdge),NOTALLOW,NONE)" gives the three fields
    // "Duplex.LIST(DuplexLongEdge)", "NOTALLOW" and "NONE".
    const size_t comma = FindTopLevel(inner, start, ",");
    if (comma == std::string::npos) {
      fields.push_back(inner.substr(start));
      return fields;
    }
    fields.push_back(inner.substr(start, comma - start));
    start = comma + 1;
  }
}

// ---- CConstraint ----

CConstraint::CConstraint(CCstDMM* dmm, CDXDAccess* access) : dmm_(dmm), access_(access) {}

CConstraint::~CConstraint() = default;

int32_t CConstraint::GetActionKind() const { return actionKind_; }
int CConstraint::GetTargetKind() const { return targetKind_; }
const std::string& CConstraint::GetFeature() const { return feature_; }

bool CConstraint::Load(const DxdNodeKey& entry) {
  std::string value;
  if (access_ != nullptr) access_->GetNodeText(&entry, &value);
  return Parse(value);
}

// Each early return leaves usable_ false, and the array's methods test that flag before they let a
// record act or count as a condition. The true result therefore says nothing about whether the
// text was understood.
bool CConstraint::Parse(const std::string& value) {
  usable_ = false;
  const std::vector<std::string> fields = SplitConstraintValue(value);
  if (fields.size() < kMinFields) return true;  // malformed: kept, never used

  const std::string& target = fields[0];
  const size_t marker = target.find_first_of(kMarkers);
  feature_ = target.substr(0, marker);
  // This name is a pseudo-feature: the record is filed under the real OutputPaperSize, and the
  // flag later keeps SameAsPaperSize out of its matches and options.
  if (feature_ == kNotSameAsPaperSize) {
    feature_ = "OutputPaperSize";
    notSameAsPaperSize_ = true;
  }
  if (feature_.empty()) return true;
  // Without a marker the target is a bare feature name; target_ stays null and the kind stays
  // whole-feature.
  if (marker != std::string::npos) {
    target_ = ParseConstraintExpression(feature_, target.substr(marker), access_, dmm_);
    if (!target_) return true;
    targetKind_ = target_->GetKind();
  }

  if (!ParseConstraintAction(fields[1], dmm_, actionKind_)) return true;  // unknown keyword: skipped

  const std::string& solutions = fields[2];
  if (solutions.find("LIST") != std::string::npos) {
    for (const std::string& item : ListItems(solutions)) ParseSolution(item);
  } else {
    ParseSolution(solutions);
  }
  if (fields.size() > 3) messageName_ = fields[3];
  usable_ = true;
  return true;
}

void CConstraint::ParseSolution(const std::string& item) {
  if (item.empty() || item == "NONE") return;
  // Splits at the first dot, so further dots belong to the value: "TonerSave.Off" becomes the pair
  // TonerSave and Off.
  const size_t dot = item.find('.');
  if (dot == std::string::npos || dot == 0) return;  // no feature.value: nothing to set
  const std::string feature = item.substr(0, dot);
  const std::string value = item.substr(dot + 1);
  std::string resolved;
  bool resolvable = false;
  if (ResolveAtLoading(dmm_, feature, value, resolved, resolvable)) {
    solutions_.emplace_back(feature, resolved);
  } else if (!resolvable) {
    solutions_.emplace_back(feature, value);
  }
  // A value fixed at loading that cannot be read is dropped.
}

bool CConstraint::ResolveSolution(const std::string& feature, const std::string& value, std::string& resolved) {
  // These words are read when the record applies, through GetValue, so a trial paper size from the
  // check in progress wins over the committed one.
  if (value == "CURRENT_PAPERSIZE" || value == "CURRENT_OUTPUTPAPERSIZE") {
    const char* of = value == "CURRENT_PAPERSIZE" ? "PaperSize" : "OutputPaperSize";
    return dmm_ != nullptr && SUCCEEDED(dmm_->GetValue(of, resolved));
  }
  if (!value.empty() && value[0] == '@') {
    // The macro is evaluated afresh on each call because its options may depend on the current
    // settings. Only the first option is used; a term that is no macro, or one without options,
    // makes the caller skip this solution.
    std::unique_ptr<CTarget> term = ParseConstraintExpression(feature, value, access_, dmm_);
    auto* macro = dynamic_cast<CTarget_Macro*>(term.get());
    CstOptionList options;
    if (macro == nullptr || !macro->CollectOptions(options) || options.empty()) return false;
    resolved = options.front();
    return true;
  }
  resolved = value;
  return true;
}

bool CConstraint::Matches(const std::string& feature, const std::string& option) {
  // A whole-feature record never matches a single option; it takes effect only through
  // AddConstrainedFeatures.
  if (!usable_ || feature != feature_ || targetKind_ == kCstTargetWholeFeature || !target_) return false;
  if (notSameAsPaperSize_ && option == kSameAsPaperSize) return false;
  return target_->Matches(option);
}

bool CConstraint::TestText(const std::string& feature, const std::u16string& text) {
  return usable_ && feature == feature_ && targetKind_ == kCstTargetTextLength && target_ && target_->TestText(text);
}

bool CConstraint::AddConstrainedOptions(CCstOptionsInfo& options) {
  if (!target_) return false;
  CstOptionList list;
  target_->Apply(list);
  if (notSameAsPaperSize_) list.erase(std::remove(list.begin(), list.end(), kSameAsPaperSize), list.end());
  for (const std::string& option : list) options.Add(option, actionKind_, messageName_);
  return true;
}

bool CConstraint::AddCurrentValueAsReason(CWhyCstInfo& why) {
  std::string value;
  // An unreadable value still produces a reason, with an empty text, so the feature is named all
  // the same.
  if (dmm_ == nullptr || FAILED(dmm_->GetValue(feature_, value))) value.clear();
  why.AddReason(feature_, value, actionKind_);
  return true;
}

bool CConstraint::CollectSolutions(CWhyCstInfo& why) {
  // The kind only rises: a CHANGE record (2) followed by a NOTALLOW record (6) ends at 6, and so
  // does the reverse order. The message name is passed on even when the kind stays.
  if (actionKind_ != kCstMarked && actionKind_ > why.GetKind()) why.SetKind(actionKind_);
  why.SetMessageId(messageName_);
  for (const auto& [feature, value] : solutions_) {
    std::string resolved;
    if (ResolveSolution(feature, value, resolved)) why.AddSolution(feature, resolved, actionKind_);
  }
  return true;
}

bool CConstraint::AddSwitchReasons(CWhyCstInfo& why) {
  CMacroSwitchMap* readings = dmm_ != nullptr ? dmm_->GetSwitchMap() : nullptr;
  if (readings == nullptr) return false;
  // The readings belong to the whole evaluation, not to this record; only the kind attached to
  // them is the record's own.
  for (const auto& [feature, value] : readings->GetMap()) why.AddSwitch(feature, value, actionKind_);
  return true;
}

// ---- CConstraintsArray ----

std::unique_ptr<CConstraintsArray> CConstraintsArray::Create(CDXDAccess* access, CCstDMM* dmm,
                                                             const DxdNodeKey& entry) {
  // Load's result is not looked at, so an entry without a description gives an empty array and not
  // null.
  auto array = std::make_unique<CConstraintsArray>(access, dmm);
  array->Load(entry);
  return array;
}

CConstraintsArray::CConstraintsArray(CDXDAccess* access, CCstDMM* dmm) : access_(access), dmm_(dmm) {}

CConstraintsArray::~CConstraintsArray() = default;

bool CConstraintsArray::Load(const DxdNodeKey& entry) {
  if (access_ == nullptr || access_->Description() == nullptr) return false;
  std::vector<DxdNodeKey> children;
  access_->Description()->FindChildByKey(&entry, "*Constraint:", &children);
  for (const DxdNodeKey& child : children) {
    auto constraint = std::make_unique<CConstraint>(dmm_, access_);
    constraint->Load(child);
    constraints_.push_back(std::move(constraint));
  }
  return true;
}

// The records are joined by AND, and an array with no other condition holds. Whole-feature and
// trigger records are passed over because they test no current value. Requires a non-null dmm_.
bool CConstraintsArray::AllOthersHold(const CConstraint& constraint) {
  for (const std::unique_ptr<CConstraint>& other : constraints_) {
    if (other.get() == &constraint || !other->IsUsable()) continue;
    const int kind = other->GetTargetKind();
    if (kind == kCstTargetWholeFeature || kind == kCstTargetTrigger) continue;
    const std::string& feature = other->GetFeature();
    bool holds = false;
    if (kind == kCstTargetTextLength) {
      std::u16string text;
      if (FAILED(dmm_->GetValueW(feature, text))) {
        // A feature the model has but whose value cannot be read counts as not matching, so the
        // rule stays out of force.
        if (dmm_->IsFeatureAvailable(feature)) return false;
        continue;  // a feature this model does not have is no condition
      }
      holds = other->TestText(feature, text);
    } else {
      std::string value;
      if (FAILED(dmm_->GetValue(feature, value))) {
        if (dmm_->IsFeatureAvailable(feature)) return false;
        continue;
      }
      holds = other->Matches(feature, value);
    }
    if (!holds) return false;
  }
  return true;
}

bool CConstraintsArray::CheckChange(const DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/, const std::string& feature,
                                    const std::string& option, CWhyCstInfo& why) {
  for (const std::unique_ptr<CConstraint>& constraint : constraints_) {
    // Cleared for each candidate, so that readings left by an earlier record are not reported as
    // reasons for this one.
    if (CMacroSwitchMap* readings = dmm_->GetSwitchMap()) readings->Clear();
    if (!constraint->IsUsable() || constraint->GetActionKind() == kCstNormal) continue;
    // With the records PaperSize.LIST(A6,Statement),NORMAL and
    // Duplex.LIST(DuplexLongEdge),NOTALLOW, a change to DuplexLongEdge while the paper is A6
    // passes both tests: PaperSize A6 becomes a reason and a lower kind rises to 6. The loop goes
    // on afterwards, so several records can add to the same result.
    if (!constraint->Matches(feature, option) || !AllOthersHold(*constraint)) continue;
    for (const std::unique_ptr<CConstraint>& other : constraints_) {
      const int kind = other->GetTargetKind();
      if (other == constraint || !other->IsUsable() || kind == kCstTargetWholeFeature || kind == kCstTargetTrigger) {
        continue;
      }
      other->AddCurrentValueAsReason(why);
    }
    constraint->CollectSolutions(why);
    if (dmm_->GetSwitchMap() != nullptr) AddSwitchReasons(why);
  }
  return true;
}

bool CConstraintsArray::AddSwitchReasons(CWhyCstInfo& why) {
  for (const std::unique_ptr<CConstraint>& constraint : constraints_) {
    if (constraint->IsUsable() && constraint->GetTargetKind() != kCstTargetTrigger) constraint->AddSwitchReasons(why);
  }
  return true;
}

bool CConstraintsArray::AddConstrainedFeatures(const DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/,
                                               CCstFeaturesInfo& features) {
  for (const std::unique_ptr<CConstraint>& constraint : constraints_) {
    if (!constraint->IsUsable() || constraint->GetTargetKind() != kCstTargetWholeFeature) continue;
    // NORMAL is not filtered out here, unlike in AddConstrainedOptions; the collector receives the
    // record's kind as it is.
    if (AllOthersHold(*constraint)) features.Add(constraint->GetFeature(), constraint->GetActionKind());
  }
  return true;
}

bool CConstraintsArray::AddConstrainedOptions(const DEVMODEW* /*devmode*/, DWORD /*devmodeSize*/,
                                              const std::string& feature, CCstOptionsInfo& options) {
  for (const std::unique_ptr<CConstraint>& constraint : constraints_) {
    const int kind = constraint->GetTargetKind();
    // NORMAL records are conditions only, so their options must not be reported as constrained.
    if (!constraint->IsUsable() || constraint->GetActionKind() == kCstNormal || kind == kCstTargetWholeFeature ||
        kind == kCstTargetTrigger || constraint->GetFeature() != feature) {
      continue;
    }
    if (AllOthersHold(*constraint)) constraint->AddConstrainedOptions(options);
  }
  return true;
}

}  // namespace Kzpf
