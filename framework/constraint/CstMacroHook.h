// A seam for tests: until the constraint engine evaluates macros of the
// description itself, EvaluateConstraintMacro answers false ("not a macro"),
// unless an evaluator has been installed here. Only the constraint testing
// library installs one (ScopedMacroEvaluator); driver code never does.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Kzpf {

class CDeviceDescription_PlugIn_bin;
class IDeviceModelMgr;

using ConstraintMacroEvaluator =
    std::function<bool(CDeviceDescription_PlugIn_bin* description, IDeviceModelMgr* manager,
                       const std::string& macro, const std::string& feature, std::vector<std::string>& options)>;

// Installs `evaluator` (an empty one removes it) and returns the one it
// replaces.
ConstraintMacroEvaluator SetConstraintMacroEvaluator(ConstraintMacroEvaluator evaluator);

}  // namespace Kzpf
