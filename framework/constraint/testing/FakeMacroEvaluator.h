// Programs what EvaluateConstraintMacro answers for the life of the object:
// a macro text and feature context that the test named give their option
// keywords (true); every other text answers false, as for a text that is
// not a macro of the description. The previous evaluator comes back when
// the object goes away.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CstMacroHook.h"

namespace Kzpf::cstfake {

class ScopedMacroEvaluator {
 public:
  ScopedMacroEvaluator();
  ~ScopedMacroEvaluator();
  ScopedMacroEvaluator(const ScopedMacroEvaluator&) = delete;
  ScopedMacroEvaluator& operator=(const ScopedMacroEvaluator&) = delete;

  // The macro (with its "@") in that feature context gives `options`; an
  // empty vector is a macro that evaluates to no option.
  void Answer(const std::string& macro, const std::string& feature, const std::vector<std::string>& options);
  // The (macro, feature) pairs asked, in order.
  const std::vector<std::pair<std::string, std::string>>& Calls() const { return calls_; }

 private:
  bool Evaluate(const std::string& macro, const std::string& feature, std::vector<std::string>& options);

  std::map<std::pair<std::string, std::string>, std::vector<std::string>> answers_;
  std::vector<std::pair<std::string, std::string>> calls_;
  ConstraintMacroEvaluator previous_;
};

}  // namespace Kzpf::cstfake
