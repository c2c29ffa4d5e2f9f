/*
 * Installs a table lookup as the constraint macro evaluator, noting each request before answering
 * it.
 */
#include "FakeMacroEvaluator.h"

namespace Kzpf::cstfake {

// The installed callable holds this object's address, and previous_ holds the evaluator it
// displaced. Nested instances must therefore end in reverse order of creation.
ScopedMacroEvaluator::ScopedMacroEvaluator() {
  previous_ = SetConstraintMacroEvaluator(
      [this](CDeviceDescription_PlugIn_bin*, IDeviceModelMgr*, const std::string& macro, const std::string& feature,
             std::vector<std::string>& options) { return Evaluate(macro, feature, options); });
}

ScopedMacroEvaluator::~ScopedMacroEvaluator() { SetConstraintMacroEvaluator(std::move(previous_)); }

void ScopedMacroEvaluator::Answer(const std::string& macro, const std::string& feature,
                                  const std::vector<std::string>& options) {
  answers_[{macro, feature}] = options;
}

bool ScopedMacroEvaluator::Evaluate(const std::string& macro, const std::string& feature,
                                    std::vector<std::string>& options) {
  // Recorded before the lookup, so unanswered macros show up too.
  calls_.emplace_back(macro, feature);
  auto it = answers_.find({macro, feature});
  if (it == answers_.end()) return false;
  options.insert(options.end(), it->second.begin(), it->second.end());
  return true;
}

}  // namespace Kzpf::cstfake
