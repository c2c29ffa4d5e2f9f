/*
 * Answers constraint queries from tables that a test fills beforehand. The setters store answers
 * by feature, by feature and option, or by macro and feature; the query methods log the call first
 * and then copy the stored answer into the caller's object. CreateAction joins both halves: it
 * runs a check, then hands out an action that carries the resulting kind and reports into a log
 * shared with the handler. Constraint levels take an extra step, as a programmed level shows only
 * after UpdateConstraintLevels.
 */
#include "FakeCstHandler.h"

#include "DeviceModelMgr.h"

namespace Kzpf::cstfake {

// ---- FakeConstraintAction ----

FakeConstraintAction::FakeConstraintAction(int32_t kind, bool result, bool applies,
                                           std::shared_ptr<FakeActionLog> log)
    : CConstraintAction(kind), result_(result), applies_(applies), log_(std::move(log)) {
  log_->kind = kind;
}

// The log is shared, so this mark can still be read once the action is gone.
FakeConstraintAction::~FakeConstraintAction() { log_->deleted = true; }

// Notes the message creator and the kind of the passed record, which ExecuteSilently has no way to
// supply. After silent calls alone, the log still shows a null creator and a whyKind of -1.
bool FakeConstraintAction::Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                                   CWhyCstInfo& why, ICstHandler* handler, CCstMessageCreator* creator) {
  ++log_->executeCalls;
  log_->handler = handler;
  log_->creator = creator;
  log_->whyKind = why.GetKind();
  return Run(feature, option, manager);
}

bool FakeConstraintAction::ExecuteSilently(const std::string& feature, const std::string& option,
                                           IDeviceModelMgr* manager, ICstHandler* handler) {
  ++log_->executeSilentlyCalls;
  log_->handler = handler;
  return Run(feature, option, manager);
}

// Logs the arguments even when nothing is written. A write needs a true result, the applies flag
// and a manager, and its success then becomes the answer, so a refused SetValue turns a programmed
// true into false. In the other cases the programmed result is returned unchanged.
bool FakeConstraintAction::Run(const std::string& feature, const std::string& option, IDeviceModelMgr* manager) {
  log_->feature = feature;
  log_->option = option;
  log_->manager = manager;
  if (result_ && applies_ && manager != nullptr) return SUCCEEDED(manager->SetValue(feature, option));
  return result_;
}

// ---- FakeCstHandler ----

FakeCstHandler::FakeCstHandler() = default;
FakeCstHandler::~FakeCstHandler() = default;

// Programming the same feature and option again replaces the earlier record.
void FakeCstHandler::SetCheckResult(const std::string& feature, const std::string& option, const CWhyCstInfo& why) {
  checks_[{feature, option}] = why;
}

void FakeCstHandler::SetResolveResult(const std::string& feature, const std::string& option, bool result,
                                      const CstFeatureOptionList& pairs, bool alternativePaperSize) {
  resolutions_[{feature, option}] = Resolution{result, pairs, alternativePaperSize};
}

void FakeCstHandler::SetConstrainedFeatures(const CCstFeaturesInfo& features) { constrainedFeatures_ = features; }

void FakeCstHandler::SetConstrainedOptions(const std::string& feature, const CCstOptionsInfo& options) {
  constrainedOptions_[feature] = options;
}

// Goes to the programmed table only; GetConstraintLevel reads the other one.
void FakeCstHandler::SetConstraintLevel(const std::string& feature, int32_t level) {
  programmedLevels_[feature] = level;
}

void FakeCstHandler::SetMacroResult(const std::string& macro, const std::string& feature,
                                    const std::vector<std::string>& options) {
  macros_[{macro, feature}] = options;
}

void FakeCstHandler::SetActionResult(bool result, bool applies) {
  actionResult_ = result;
  actionApplies_ = applies;
}

// Keeps the DEVMODE pointer and not its contents, so a test can compare which pointer was passed
// but should not expect a snapshot of the settings.
void FakeCstHandler::Record(const char* operation, const DEVMODEW* devmode, DWORD devmodeSize,
                            const std::string& feature, const std::string& option, bool clear) {
  calls_.push_back(FakeCstCall{operation, feature, option, clear, devmode, devmodeSize});
}

// Merges the programmed record into one the caller may already have filled. The kind is only ever
// raised: a programmed 1 leaves a 2 in place, while a programmed 3 replaces it. An empty message
// id does not overwrite an existing one, and a change without a record leaves why untouched.
void FakeCstHandler::Fill(const std::string& feature, const std::string& option, CWhyCstInfo& why) const {
  auto it = checks_.find({feature, option});
  if (it == checks_.end()) return;
  const CWhyCstInfo& programmed = it->second;
  if (programmed.GetKind() > why.GetKind()) why.SetKind(programmed.GetKind());
  if (!programmed.GetMessageId().empty()) why.SetMessageId(programmed.GetMessageId());
  for (const CstFeatureOption& r : programmed.GetReasons()) why.AddReason(r.feature, r.option, r.kind);
  for (const CstFeatureOption& s : programmed.GetSolutions()) why.AddSolution(s.feature, s.option, s.kind);
  for (const CstFeatureOption& s : programmed.GetSwitches()) why.AddSwitch(s.feature, s.option, s.kind);
}

bool FakeCstHandler::GetConstrainedFeatures(const DEVMODEW* devmode, DWORD devmodeSize,
                                            CCstFeaturesInfo& features) {
  Record("GetConstrainedFeatures", devmode, devmodeSize, {}, {});
  features.Merge(constrainedFeatures_);
  return true;
}

bool FakeCstHandler::GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                           CCstOptionsInfo& options) {
  Record("GetConstrainedOptions", devmode, devmodeSize, feature, {});
  auto it = constrainedOptions_.find(feature);
  // Merged into the caller's object; a feature with nothing programmed adds nothing, and the call
  // still succeeds.
  if (it != constrainedOptions_.end()) options.Merge(it->second);
  return true;
}

// Returns true even for a constrained change; the verdict is in why, so callers must look at its
// kind.
bool FakeCstHandler::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                 const std::string& option, CWhyCstInfo& why, bool clear) {
  Record("CheckChange", devmode, devmodeSize, feature, option, clear);
  Fill(feature, option, why);
  return true;
}

bool FakeCstHandler::CheckChangeWithSwitches(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                             const std::string& option, CWhyCstInfo& why) {
  Record("CheckChangeWithSwitches", devmode, devmodeSize, feature, option);
  // Uses the same table as CheckChange, so only the logged operation name tells the two apart.
  Fill(feature, option, why);
  return true;
}

// An unprogrammed change resolves to just the requested option. A programmed one contributes only
// its listed pairs, so a test that expects the requested option among the solutions must include
// it in those pairs.
bool FakeCstHandler::ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                   const std::string& option, CFinalSolutionsInfo& solutions) {
  Record("ResolveChange", devmode, devmodeSize, feature, option);
  auto it = resolutions_.find({feature, option});
  if (it == resolutions_.end()) {
    solutions.SetSolution(feature, option);
    return true;
  }
  for (const CstFeatureOption& pair : it->second.pairs) solutions.SetSolution(pair.feature, pair.option);
  // The flag is raised when programmed but never cleared, so a value set earlier by the caller
  // survives.
  if (it->second.alternativePaperSize) solutions.alternativePaperSize = 1;
  return it->second.result;
}

bool FakeCstHandler::UpdateConstraintLevels() {
  Record("UpdateConstraintLevels", nullptr, 0, {}, {});
  // Copies the whole programmed table. A level of 2 set after this call still reads as its old
  // value, or 0, until the next update.
  levels_ = programmedLevels_;
  return true;
}

int32_t FakeCstHandler::GetConstraintLevel(const std::string& feature) {
  Record("GetConstraintLevel", nullptr, 0, feature, {});
  auto it = levels_.find(feature);
  return it == levels_.end() ? 0 : it->second;
}

bool FakeCstHandler::EvaluateMacro(const std::string& macro, const std::string& feature,
                                   std::vector<std::string>& options) {
  // The macro text is logged in the option field, next to its feature context.
  Record("EvaluateMacro", nullptr, 0, feature, macro);
  auto it = macros_.find({macro, feature});
  // False means the macro is unknown; a macro programmed with an empty list returns true and adds
  // no options.
  if (it == macros_.end()) return false;
  options.insert(options.end(), it->second.begin(), it->second.end());
  return true;
}

// The kind is read from why after the check has filled it, so the order matters. A higher kind
// that why already held on entry carries over to the action.
std::unique_ptr<CConstraintAction> FakeCstHandler::CreateAction(const std::string& feature, const std::string& option,
                                                                CWhyCstInfo& why) {
  Record("CreateAction", nullptr, 0, feature, option);
  // Through this object's own short check, as a real handler does.
  CheckChange(nullptr, 0, feature, option, why);
  // Each action gets a fresh log; one that a test obtained earlier stays valid and is no longer
  // changed by new actions.
  lastAction_ = std::make_shared<FakeActionLog>();
  return std::make_unique<FakeConstraintAction>(why.GetKind(), actionResult_, actionApplies_, lastAction_);
}

// Refuses exactly these three kinds, and unlike the other queries leaves no entry in the call log.
bool FakeCstHandler::IsKindAllowed(int32_t kind) {
  return kind != kCstNotAllow && kind != kCstDimout && kind != kCstHide;
}

}  // namespace Kzpf::cstfake
