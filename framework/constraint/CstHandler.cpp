#include "CstHandler.h"

#include <mutex>
#include <utility>

#include "CstMacroHook.h"

namespace Kzpf {

namespace {

std::mutex& EvaluatorLock() {
  static std::mutex lock;
  return lock;
}

ConstraintMacroEvaluator& Evaluator() {
  static ConstraintMacroEvaluator evaluator;
  return evaluator;
}

}  // namespace

bool ICstHandler::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                              const std::string& option, CWhyCstInfo& why) {
  // Virtual call: a wrapper's replacement of the full form takes part.
  return CheckChange(devmode, devmodeSize, feature, option, why, true);
}

// Provisional: the rule engine that loads the description's constraint
// arrays is not built yet, so no handler can be made.
std::unique_ptr<ICstHandler> CCstHandler::Create(CDeviceDescription_PlugIn_bin* /*description*/,
                                                 IDeviceModelMgr* /*manager*/) {
  return nullptr;
}

// Provisional: the handler's resolution alone. The customised-driver
// follow-up (locked features kept, replacement paper size) comes with the
// constraint engine.
bool ResolveChangeWithFollowUp(ICstHandler* handler, const DEVMODEW* devmode, DWORD devmodeSize,
                               const std::string& feature, const std::string& option,
                               CFinalSolutionsInfo& solutions) {
  if (handler == nullptr) return false;
  return handler->ResolveChange(devmode, devmodeSize, feature, option, solutions);
}

// Provisional: without the engine's macro terms no text is a macro of the
// description, so the answer is false and `options` stays untouched; tests
// may install an evaluator (CstMacroHook.h).
bool EvaluateConstraintMacro(CDeviceDescription_PlugIn_bin* description, IDeviceModelMgr* manager,
                             const std::string& macro, const std::string& feature,
                             std::vector<std::string>& options) {
  ConstraintMacroEvaluator evaluator;
  {
    std::lock_guard<std::mutex> hold(EvaluatorLock());
    evaluator = Evaluator();
  }
  if (!evaluator) return false;
  return evaluator(description, manager, macro, feature, options);
}

ConstraintMacroEvaluator SetConstraintMacroEvaluator(ConstraintMacroEvaluator evaluator) {
  std::lock_guard<std::mutex> hold(EvaluatorLock());
  return std::exchange(Evaluator(), std::move(evaluator));
}

}  // namespace Kzpf
