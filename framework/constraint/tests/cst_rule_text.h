// The description text of a constraints array, as the rule tests write it
// into their models: one "*Constraint:" line per record.
#pragma once

#include <string>
#include <vector>

namespace csttest {

inline std::string Array(const std::string& name, const std::vector<std::string>& records, bool forced = false) {
  std::string text = std::string(forced ? "*ForcedConstraintsArray: " : "*ConstraintsArray: ") + name + "\n{\n";
  for (const std::string& record : records) text += "    *Constraint: " + record + "\n";
  return text + "}\n";
}

}  // namespace csttest
