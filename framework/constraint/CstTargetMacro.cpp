// Macro terms: a named tree of switches and cases in the description whose
// result is again an expression. Nothing is kept between uses: every use
// finds the macro, reads its switches and builds its case and result terms
// anew.
#include <algorithm>

#include "CstDMM.h"
#include "CstTarget.h"
#include "DxdAccess.h"

namespace Kzpf {

namespace {

constexpr char kConstraintMacroKey[] = "*ConstraintMacro:";
constexpr char kMacroKey[] = "*Macro:";
constexpr char kSwitchKey[] = "*Switch:";
constexpr char kCaseKey[] = "*Case:";
constexpr char kReturnKey[] = "*Return:";

}  // namespace

bool CTarget_Macro::FindMacroNode(DxdNodeKey& node) {
  CDXDAccess* access = Access();
  const std::string& text = GetText();
  if (access == nullptr || text.size() < 2) return false;
  const std::string name = text.substr(1);
  return access->FindEntry(nullptr, kConstraintMacroKey, name.c_str(), &node) ||
         access->FindEntry(nullptr, kMacroKey, name.c_str(), &node);
}

bool CTarget_Macro::ReadSwitch(const DxdNodeKey& switchNode, std::string& feature, std::string& value) {
  if (Access() == nullptr || Dmm() == nullptr || !Access()->GetNodeText(&switchNode, &feature)) return false;
  if (SUCCEEDED(Dmm()->GetValue(feature, value))) return true;
  if (!feature.empty() && feature[0] == '$') {
    // "$Name" switches on the description's global value "*Name:".
    return SUCCEEDED(Dmm()->GetGlobalAttribute("*" + feature.substr(1) + ":", value));
  }
  // Only a case that lists "E_FAIL" takes an unreadable feature.
  value = "E_FAIL";
  return true;
}

bool CTarget_Macro::FindMatchingCase(const DxdNodeKey& switchNode, DxdNodeKey& caseNode) {
  std::string feature;
  std::string value;
  if (!ReadSwitch(switchNode, feature, value)) return false;
  DxdNodeKey candidate;
  for (DWORD n = 0; Access()->FindChild(&switchNode, kCaseKey, n, &candidate); ++n) {
    std::string expression;
    if (!Access()->GetNodeText(&candidate, &expression)) continue;
    std::unique_ptr<CTarget> term = BuildChild(feature, expression);
    if (!term) continue;
    CstOptionList options;
    term->Apply(options);
    if (std::find(options.begin(), options.end(), value) != options.end()) {
      caseNode = candidate;
      return true;
    }
  }
  return false;
}

bool CTarget_Macro::EvaluateNode(const DxdNodeKey& node, std::string& result) {
  CDXDAccess* access = Access();
  if (access == nullptr) return false;
  DxdNodeKey switchNode;
  for (DWORD n = 0; access->FindChild(&node, kSwitchKey, n, &switchNode); ++n) {
    if (CMacroSwitchMap* readings = Dmm() != nullptr ? Dmm()->GetSwitchMap() : nullptr) {
      std::string feature;
      std::string value;
      if (ReadSwitch(switchNode, feature, value)) readings->Set(feature, value);
    }
    DxdNodeKey caseNode;
    if (FindMatchingCase(switchNode, caseNode) && EvaluateNode(caseNode, result)) return true;
  }
  return access->GetValue(&node, kReturnKey, 0, &result);
}

std::unique_ptr<CTarget> CTarget_Macro::EvaluateToTerm() {
  DxdNodeKey node;
  std::string result;
  if (!FindMacroNode(node) || !EvaluateNode(node, result)) return nullptr;
  return BuildChild(GetFeature(), result);
}

bool CTarget_Macro::Matches(const std::string& option) {
  std::unique_ptr<CTarget> result = EvaluateToTerm();
  // A macro that is missing or reaches no result matches nothing, negated
  // or not.
  if (!result) return false;
  return result->Matches(option) != IsNegated();
}

bool CTarget_Macro::Collect(CstOptionList& list) {
  std::unique_ptr<CTarget> result = EvaluateToTerm();
  if (!result) return false;
  // A result that names no result of its own (a macro again) passes that on.
  CstOptionList collected;
  if (!result->CollectWithNegation(collected)) return false;
  Combine(result->GetOperator(), collected, list);
  AddSameAsPaperSize(list);
  return true;
}

bool CTarget_Macro::CollectOptions(CstOptionList& list) { return Collect(list); }

bool CTarget_Macro::GetFirstSwitch(std::string& feature, std::string& value) {
  DxdNodeKey node;
  DxdNodeKey switchNode;
  if (!FindMacroNode(node) || !Access()->FindChild(&node, kSwitchKey, 0, &switchNode)) return false;
  return ReadSwitch(switchNode, feature, value);
}

}  // namespace Kzpf
