/*
 * Runs the rules of one device description over proposed setting changes, and works out which
 * further changes a change needs. Creation builds the description access and the trial-value layer
 * first, then loads the normal and the forced rule arrays through them. Checks and resolutions
 * meet in TestChange, which puts the proposed option into the shared trial-value layer, lets the
 * arrays of one list fill a CWhyCstInfo, and restores the earlier value. Resolution repeats that
 * test recursively and lets accepted options pile up as trial values, which it then reads back as
 * the solution. Levels are computed separately and cached until the next update.
 */
#include "CstHandler.h"

#include <new>
#include <utility>

#include "ConstraintAction.h"
#include "CstConstraint.h"
#include "CstDMM.h"
#include "CstTarget.h"
#include "DeviceDescription.h"
#include "DxdAccess.h"

namespace Kzpf {

namespace {

constexpr char kConstraintsArrayKey[] = "*ConstraintsArray:";
constexpr char kForcedConstraintsArrayKey[] = "*ForcedConstraintsArray:";

// A cascade follows solutions at most this many levels deep (0 to 19).
constexpr unsigned kMaxResolveDepth = 20;

// The macro's options for the feature through a term built over the
// description access and view given.
bool EvaluateMacroTerm(CDXDAccess* access, CCstDMM* dmm, const std::string& macro, const std::string& feature,
                       std::vector<std::string>& options) {
  std::unique_ptr<CTarget> term = ParseConstraintExpression(feature, macro, access, dmm);
  // The parser may return another kind of term, or none; both end as a null pointer here and mean
  // that the text is no macro.
  auto* macroTerm = dynamic_cast<CTarget_Macro*>(term.get());
  if (macroTerm == nullptr) return false;
  // Collected apart from the caller's list, so a macro that fails halfway leaves `options`
  // unchanged.
  std::vector<std::string> collected;
  if (!macroTerm->CollectOptions(collected)) return false;
  options.insert(options.end(), collected.begin(), collected.end());
  return true;
}

}  // namespace

bool ICstHandler::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                              const std::string& option, CWhyCstInfo& why) {
  // Virtual call: a wrapper's replacement of the full form takes part.
  return CheckChange(devmode, devmodeSize, feature, option, why, true);
}

// ---- Creation ----

CCstHandler::CCstHandler(CDeviceDescription_PlugIn_bin* description) : description_(description) {}

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the complete types.
CCstHandler::~CCstHandler() = default;

std::unique_ptr<ICstHandler> CCstHandler::Create(CDeviceDescription_PlugIn_bin* description,
                                                 IDeviceModelMgr* manager) {
  if (description == nullptr) return nullptr;
  try {
    std::unique_ptr<CCstHandler> handler(new CCstHandler(description));
    handler->Initialize(manager);
    return handler;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CCstHandler::Initialize(IDeviceModelMgr* manager) {
  // Both members must exist before the loads below, which hand their raw pointers to every array
  // they create.
  access_ = std::make_unique<CDXDAccess>(description_);
  dmm_ = std::make_unique<CCstDMM>(manager);
  LoadConstraints();
  LoadForcedConstraints();
}

namespace {

void LoadArrays(CDXDAccess* access, CCstDMM* dmm, const char* key,
                std::list<std::unique_ptr<CConstraintsArray>>& arrays) {
  if (access->Description() == nullptr) return;
  std::vector<DxdNodeKey> entries;
  access->Description()->FindChildByKey(nullptr, key, &entries);
  // The arrays keep the order in which the description returns its entries, and TestChange runs
  // them in that order.
  for (const DxdNodeKey& entry : entries) arrays.push_back(CConstraintsArray::Create(access, dmm, entry));
}

}  // namespace

void CCstHandler::LoadConstraints() { LoadArrays(access_.get(), dmm_.get(), kConstraintsArrayKey, arrays_); }

void CCstHandler::LoadForcedConstraints() {
  LoadArrays(access_.get(), dmm_.get(), kForcedConstraintsArrayKey, forcedArrays_);
}

// ---- Checks ----

bool CCstHandler::TestChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                             const std::string& option, CWhyCstInfo& why, bool forced, bool clear) {
  std::string before;
  // A failed read counts as an empty earlier value, which is then what gets written back after the
  // test.
  if (FAILED(dmm_->GetValue(feature, before))) before.clear();
  dmm_->SetTrialValue(feature, option);
  for (const std::unique_ptr<CConstraintsArray>& array : forced ? forcedArrays_ : arrays_) {
    array->CheckChange(devmode, devmodeSize, feature, option, why);
  }
  // The earlier value goes back as a trial value, so when `clear` is false the feature can still
  // have an entry in the trial layer after a mere test.
  dmm_->SetTrialValue(feature, before);
  if (clear) dmm_->ClearTrialValues();
  return true;
}

bool CCstHandler::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                              const std::string& option, CWhyCstInfo& why, bool clear) {
  TestChange(devmode, devmodeSize, feature, option, why, true, clear);
  // What the forced rules say hides the normal rules.
  if (why.GetKind() != kCstNormal) return true;
  TestChange(devmode, devmodeSize, feature, option, why, false, clear);
  return true;
}

bool CCstHandler::CheckChangeWithSwitches(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                          const std::string& option, CWhyCstInfo& why) {
  CMacroSwitchMap readings;
  dmm_->SetSwitchMap(&readings);
  TestChange(devmode, devmodeSize, feature, option, why, true, true);
  TestChange(devmode, devmodeSize, feature, option, why, false, true);
  // The map lives in this call's stack frame, so the layer must let go of it before the return.
  dmm_->SetSwitchMap(nullptr);
  return true;
}

// ---- Resolution ----

bool CCstHandler::ResolveStep(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                              const std::string& option, bool forced, unsigned depth) {
  if (depth >= kMaxResolveDepth) return false;
  // Below the start, an option already in place ends its branch successfully, which also stops
  // rules that require each other: A=x asks for B=y at depth 1, B=y asks for A=x at depth 2, and
  // that step finds x already set. The start itself is always tested.
  if (depth != 0) {
    std::string current;
    if (SUCCEEDED(dmm_->GetValue(feature, current)) && current == option) return true;
  }
  CWhyCstInfo why;
  // Trial values are kept here, since clearing them would lose what the earlier steps of the
  // cascade have set.
  TestChange(devmode, devmodeSize, feature, option, why, forced, false);
  if (!IsKindAllowed(why.GetKind())) return false;
  // Set before the solutions are followed, so that their rules are checked against this option.
  // Kinds such as MARKED (5) or SHOW (7) are accepted here without following any solutions.
  dmm_->SetTrialValue(feature, option);
  if (IsChangeKind(why.GetKind())) {
    for (const CstFeatureOption& solution : why.GetSolutions()) {
      if (!ResolveStep(devmode, devmodeSize, solution.feature, solution.option, forced, depth + 1)) return false;
    }
  }
  return true;
}

bool CCstHandler::ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                const std::string& option, CFinalSolutionsInfo& solutions) {
  // Leftover trial values would otherwise be collected below as part of this solution.
  dmm_->ClearTrialValues();
  if (!ResolveStep(devmode, devmodeSize, feature, option, false, 0)) {
    dmm_->ClearTrialValues();
    return false;
  }
  for (const auto& [trialFeature, trialOption] : dmm_->GetTrialValues()) {
    solutions.SetSolution(trialFeature, trialOption);
  }
  // A later step of the cascade may have moved the requested feature to another option; the change
  // then counts as refused, although `solutions` is already filled.
  bool result = solutions.HasSolution(feature, option);
  if (result) {
    // The forced rules run over every solution and add what they force.
    dmm_->EraseTrialValue(feature);
    const CstFeatureOptionList reached = solutions.GetSolutions();
    for (const CstFeatureOption& pair : reached) {
      // The result is not needed: a refused step does not stop the others, and the HasSolution
      // call below decides whether the requested option survived.
      ResolveStep(devmode, devmodeSize, pair.feature, pair.option, true, 0);
    }
    for (const auto& [trialFeature, trialOption] : dmm_->GetTrialValues()) {
      solutions.SetSolution(trialFeature, trialOption);
    }
    result = solutions.HasSolution(feature, option);
  }
  dmm_->ClearTrialValues();
  return result;
}

// ---- Levels ----

bool CCstHandler::GetConstrainedFeatures(const DEVMODEW* devmode, DWORD devmodeSize, CCstFeaturesInfo& features) {
  for (const std::unique_ptr<CConstraintsArray>& array : arrays_) {
    array->AddConstrainedFeatures(devmode, devmodeSize, features);
  }
  // Forced levels are gathered in a list of their own, so that Merge settles how they combine with
  // the normal ones.
  CCstFeaturesInfo forced;
  for (const std::unique_ptr<CConstraintsArray>& array : forcedArrays_) {
    array->AddConstrainedFeatures(devmode, devmodeSize, forced);
  }
  features.Merge(forced);
  return true;
}

bool CCstHandler::GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                        CCstOptionsInfo& options) {
  for (const std::unique_ptr<CConstraintsArray>& array : arrays_) {
    array->AddConstrainedOptions(devmode, devmodeSize, feature, options);
  }
  CCstOptionsInfo forced;
  for (const std::unique_ptr<CConstraintsArray>& array : forcedArrays_) {
    array->AddConstrainedOptions(devmode, devmodeSize, feature, forced);
  }
  options.Merge(forced);
  return true;
}

bool CCstHandler::UpdateConstraintLevels() {
  levels_.Clear();
  GetConstrainedFeatures(nullptr, 0, levels_);
  return true;
}

int32_t CCstHandler::GetConstraintLevel(const std::string& feature) {
  // Answers from the cached list, so a setting changed since the last UpdateConstraintLevels is
  // not reflected.
  for (const CstFeatureLevel& entry : levels_.GetList()) {
    if (entry.feature == feature) return entry.level;
  }
  return 0;
}

// ---- Macros, actions and the rest ----

bool CCstHandler::EvaluateMacro(const std::string& macro, const std::string& feature,
                                std::vector<std::string>& options) {
  return EvaluateMacroTerm(access_.get(), dmm_.get(), macro, feature, options);
}

std::unique_ptr<CConstraintAction> CCstHandler::CreateAction(const std::string& feature, const std::string& option,
                                                             CWhyCstInfo& why) {
  // The short form reaches the full CheckChange with `clear` set, so making an action also drops
  // the trial values.
  CheckChange(nullptr, 0, feature, option, why);
  return CreateConstraintAction(why.GetKind());
}

// The handler keeps ownership; the pointer is valid only as long as the handler lives.
CCstDMM* CCstHandler::GetCstDMM() { return dmm_.get(); }

bool CCstHandler::IsKindAllowed(int32_t kind) {
  // Compared one by one because the refused kinds are no single range: 7 and 8 lie between them
  // and are allowed.
  return kind != kCstNotAllow && kind != kCstDimout && kind != kCstHide;
}

// Relies on the numeric order of the kinds, with 1 to 4 adjacent.
bool CCstHandler::IsChangeKind(int32_t kind) { return kind >= kCstSilentChange && kind <= kCstSelection; }

void CCstHandler::ResetTrialValues(IDeviceModelMgr* manager) { dmm_->Reset(manager); }

bool EvaluateConstraintMacro(CDeviceDescription_PlugIn_bin* description, IDeviceModelMgr* manager,
                             const std::string& macro, const std::string& feature,
                             std::vector<std::string>& options) {
  if (description == nullptr) return false;
  // Both helpers last only for this call, and the fresh layer carries no trial values of any
  // handler.
  CDXDAccess access(description);
  CCstDMM dmm(manager);
  return EvaluateMacroTerm(&access, &dmm, macro, feature, options);
}

}  // namespace Kzpf
