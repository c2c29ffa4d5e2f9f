/*
 * Carries out a requested change of a feature's option in the way its constraint kind demands. The
 * factory turns the kind into an action object, whose Execute may show messages and whose
 * ExecuteSilently does the same job without them. The kinds that resolve first let
 * ResolveChangeWithFollowUp fill a solutions object, then inform or ask the user where the kind
 * calls for it, and write the resulting pairs to the device model manager last. That solutions
 * object is local to each call. True means that every write succeeded; false can still follow some
 * writes, as pairs are not rolled back.
 */
#include "ConstraintAction.h"

#include <memory>

#include "CstHandler.h"
#include "CstMessageCreator.h"
#include "DeviceModelMgr.h"
#include "FeatureState.h"

namespace Kzpf {

namespace {

using MessagePtr = std::unique_ptr<CCstMessage>;

// Without a manager, warnings count as switched off, so the kinds that check this go on without a
// message.
bool WarningsShown(IDeviceModelMgr* manager) { return manager != nullptr && IsWarningDisplayShown(manager); }

// What the asking actions do when the resolution refused the change: a
// replacement paper size the follow-up chose is applied anyway, and a
// locked feature is named in its warning. False: the change was not made.
bool RefuseChange(CConstraintAction& action, IDeviceModelMgr* manager, CFinalSolutionsInfo& solutions,
                  CCstMessageCreator* creator) {
  // The write's result is dropped because the requested change is reported as refused either way.
  // With alternativePaperSize at 0 the pairs in solutions are not written at all.
  if (solutions.alternativePaperSize != 0) action.ApplySolutions(manager, solutions.GetSolutions());
  if (solutions.GetLockedFeatureFlag() && creator != nullptr) {
    // The locked-feature warning does not depend on WarningsShown, so it appears even when warning
    // display is off. The installable-option flag only selects which of the two texts is used.
    MessagePtr message = creator->CreateMessage(solutions.GetInstallableOptionFlag() ? "WARNING_115" : "WARNING_113");
    if (message) message->Show();
  }
  // The constant result lets callers return this call directly as their own refusal.
  return false;
}

}  // namespace

// Never yields null: a kind without a case of its own gets an action that refuses every change, so
// callers need no check. Kinds 0 and 5 share one class, which is told the kind it stands for. The
// caller owns the result.
std::unique_ptr<CConstraintAction> CreateConstraintAction(int32_t kind) {
  switch (kind) {
    case kCstNormal:
    case kCstMarked: return std::make_unique<CConstraintAction_Normal>(kind);
    case kCstSilentChange: return std::make_unique<CConstraintAction_SilentChange>();
    case kCstChange: return std::make_unique<CConstraintAction_Change>();
    case kCstSelectionChange: return std::make_unique<CConstraintAction_SelectionChange>();
    case kCstSelection: return std::make_unique<CConstraintAction_Selection>();
    case kCstNotAllow: return std::make_unique<CConstraintAction_NotAllow>();
    default: return std::make_unique<CConstraintAction_NoSolution>(kind);
  }
}

// Shared by the kinds that do not override it. It takes no message creator, so even a refusal
// caused by a locked feature stays unannounced here, unlike in RefuseChange.
bool CConstraintAction::ExecuteSilently(const std::string& feature, const std::string& option,
                                        IDeviceModelMgr* manager, ICstHandler* handler) {
  CFinalSolutionsInfo solutions;
  if (ResolveChangeWithFollowUp(handler, nullptr, 0, feature, option, solutions)) {
    return ApplySolutions(manager, solutions.GetSolutions());
  }
  // A replacement paper size chosen by the follow-up is applied even though
  // the change itself is refused.
  if (solutions.alternativePaperSize != 0) ApplySolutions(manager, solutions.GetSolutions());
  return false;
}

// Without a manager only an empty list counts as success, since there is nothing to write. For
// three pairs where the second write fails, the first and third are still stored and the result is
// false.
bool CConstraintAction::ApplySolutions(IDeviceModelMgr* manager, const CstFeatureOptionList& pairs) {
  if (manager == nullptr) return pairs.empty();
  // Every pair is written, in order, even after one fails: the settings stay
  // as close to the resolution as the stores allow, and the failure is
  // reported.
  bool written = true;
  for (const CstFeatureOption& pair : pairs) {
    if (FAILED(manager->SetValue(pair.feature, pair.option))) written = false;
  }
  return written;
}

// ---- Kinds 0 and 5 ----

bool CConstraintAction_Normal::Execute(const std::string& feature, const std::string& option,
                                       IDeviceModelMgr* manager, CWhyCstInfo& /*why*/, ICstHandler* handler,
                                       CCstMessageCreator* /*creator*/) {
  // This kind has no question to ask and no resolution to run, so the asking path and the silent
  // one are the same.
  return ExecuteSilently(feature, option, manager, handler);
}

bool CConstraintAction_Normal::ExecuteSilently(const std::string& feature, const std::string& option,
                                               IDeviceModelMgr* manager, ICstHandler* /*handler*/) {
  // Writes just the requested pair and leaves other features alone. A null manager is always a
  // failure here, whereas ApplySolutions accepts one with an empty list.
  return manager != nullptr && SUCCEEDED(manager->SetValue(feature, option));
}

// ---- Kind 1 ----

bool CConstraintAction_SilentChange::Execute(const std::string& feature, const std::string& option,
                                             IDeviceModelMgr* manager, CWhyCstInfo& /*why*/, ICstHandler* handler,
                                             CCstMessageCreator* creator) {
  CFinalSolutionsInfo solutions;
  if (!ResolveChangeWithFollowUp(handler, nullptr, 0, feature, option, solutions)) {
    return RefuseChange(*this, manager, solutions, creator);
  }
  // A resolved change goes through without telling the user; in this kind only a refusal over a
  // locked feature shows a message.
  return ApplySolutions(manager, solutions.GetSolutions());
}

// ---- Kind 2 ----

bool CConstraintAction_Change::Execute(const std::string& feature, const std::string& option,
                                       IDeviceModelMgr* manager, CWhyCstInfo& why, ICstHandler* handler,
                                       CCstMessageCreator* creator) {
  CFinalSolutionsInfo solutions;
  if (!ResolveChangeWithFollowUp(handler, nullptr, 0, feature, option, solutions)) {
    return RefuseChange(*this, manager, solutions, creator);
  }
  if (WarningsShown(manager) && creator != nullptr) {
    // The message only informs: its answer changes nothing.
    MessagePtr message = creator->CreateMessage(GetKind(), why.GetMessageId());
    // Shown before the pairs are written, so the user reads about the changes while the old
    // settings still stand.
    if (message) message->ConfirmConflict(feature, option, solutions.GetSolutions());
  }
  return ApplySolutions(manager, solutions.GetSolutions());
}

// ---- Kind 4 ----

bool CConstraintAction_Selection::Execute(const std::string& feature, const std::string& option,
                                          IDeviceModelMgr* manager, CWhyCstInfo& why, ICstHandler* handler,
                                          CCstMessageCreator* creator) {
  CFinalSolutionsInfo solutions;
  if (!ResolveChangeWithFollowUp(handler, nullptr, 0, feature, option, solutions)) {
    return RefuseChange(*this, manager, solutions, creator);
  }
  // Asked whatever "WarningDisplaying" says.
  if (creator != nullptr) {
    MessagePtr message = creator->CreateMessage(GetKind(), why.GetMessageId());
    // Declining returns before ApplySolutions, so none of the resolved pairs is written. If no
    // creator or no message is available, the question is skipped and the change goes ahead as if
    // accepted.
    if (message && !message->ConfirmConflict(feature, option, solutions.GetSolutions())) return false;
  }
  return ApplySolutions(manager, solutions.GetSolutions());
}

// ---- Kind 3 ----

bool CConstraintAction_SelectionChange::Execute(const std::string& feature, const std::string& option,
                                                IDeviceModelMgr* manager, CWhyCstInfo& why, ICstHandler* handler,
                                                CCstMessageCreator* creator) {
  CFinalSolutionsInfo solutions;
  if (!ResolveChangeWithFollowUp(handler, nullptr, 0, feature, option, solutions)) {
    if (solutions.alternativePaperSize != 0) ApplySolutions(manager, solutions.GetSolutions());
    // The null manager is deliberate: the replacement paper size was already applied on the line
    // above, and RefuseChange's own ApplySolutions call then writes nothing, leaving only the
    // warning to show.
    if (solutions.GetLockedFeatureFlag()) return RefuseChange(*this, nullptr, solutions, creator);
    // Otherwise the user is asked about what the resolution reached.
  }
  if (WarningsShown(manager) && creator != nullptr) {
    MessagePtr message = creator->CreateMessage(GetKind(), why.GetMessageId());
    // Only this message type can put the question with both the reasons and the solutions. For a
    // null message or another type the cast gives null, and the change is applied unasked.
    auto* question = dynamic_cast<CCstMessage_08*>(message.get());
    if (question != nullptr && !question->ShowFor(feature, option, why.GetReasons(), solutions.GetSolutions())) {
      return false;
    }
  }
  // Also reached after a failed resolution that met no locked feature, so this kind can return
  // true where the other resolving kinds refuse. The result then depends only on the writes.
  return ApplySolutions(manager, solutions.GetSolutions());
}

// ---- Kind 6 ----

bool CConstraintAction_NotAllow::Execute(const std::string& feature, const std::string& option,
                                         IDeviceModelMgr* /*manager*/, CWhyCstInfo& why, ICstHandler* /*handler*/,
                                         CCstMessageCreator* creator) {
  if (creator != nullptr) {
    MessagePtr message = creator->CreateMessage(GetKind(), why.GetMessageId());
    // Nothing is resolved for this kind, so the message lists the reasons for the conflict in
    // place of solutions. Its answer is ignored, and it appears whatever the warning display
    // setting is.
    if (message) message->ConfirmConflict(feature, option, why.GetReasons());
  }
  return false;
}

// Overrides the resolving base version, which could otherwise let a silent caller make a change
// that Execute always refuses.
bool CConstraintAction_NotAllow::ExecuteSilently(const std::string& /*feature*/, const std::string& /*option*/,
                                                 IDeviceModelMgr* /*manager*/, ICstHandler* /*handler*/) {
  return false;
}

// ---- Every other kind ----

bool CConstraintAction_NoSolution::Execute(const std::string& /*feature*/, const std::string& /*option*/,
                                           IDeviceModelMgr* /*manager*/, CWhyCstInfo& /*why*/,
                                           ICstHandler* /*handler*/, CCstMessageCreator* /*creator*/) {
  return false;
}

// Must be overridden along with Execute: the inherited version would resolve and write for a kind
// that has no solution.
bool CConstraintAction_NoSolution::ExecuteSilently(const std::string& /*feature*/, const std::string& /*option*/,
                                                   IDeviceModelMgr* /*manager*/, ICstHandler* /*handler*/) {
  return false;
}

}  // namespace Kzpf
