// The special-pages check: the finishing rules of the description data
// (constraint macros listing the paper sizes and types that punching,
// stapling, folding, booklets and the output methods admit) run over every
// entry of the special-pages list. A broken rule is a rule flag, a setting
// "SP_CNST_<number>[_<suffix>]" set to "True"; the flags are the check's only
// output and the description's constraints decide what follows from them.
// One evaluator per run: it evaluates the macros the rules need once, runs
// the rules, and is destroyed.
//
// Within one run a flag is only ever raised: the first entry that breaks a
// rule sets its flag, and no later entry clears it (also not a custom size
// that fits the limits of a size macro).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Kzpf {

class CSPElement;
class IDataMgr;

// The numbers of a size macro's "*Return:" text, as they stand there:
// "(minW,minL,maxW,maxL)" and conditions "^>=WIDTH(n)", "^<LENGTH(n)".
struct SizeMacroLimits {
  int minimumWidth = 0;
  int minimumLength = 0;
  int maximumWidth = 0;
  int maximumLength = 0;
  int widthLimit = 0;
  int lengthLimit = 0;
  std::string widthOperator;  // "", ">", ">=", "<" or "<="
  std::string lengthOperator;
};

// Reads a size macro's text into `limits` (fields left as they are where the
// text has nothing). Numbers saturate; the parse always ends.
void ParseSizeMacroText(const std::string& text, SizeMacroLimits& limits);

class CSPRuleEvaluator {
 public:
  explicit CSPRuleEvaluator(IDataMgr* dm);
  virtual ~CSPRuleEvaluator() = default;
  CSPRuleEvaluator(const CSPRuleEvaluator&) = delete;
  CSPRuleEvaluator& operator=(const CSPRuleEvaluator&) = delete;

  // Every flag "False", then every rule over the list of id 0 in the fixed
  // order, then the list-wide rules.
  void ApplyRules();
  void ResetRuleFlags();
  // The cached macro's list holds (does not hold) the value; both false for
  // a macro that was not evaluated.
  bool IsOutsideMacroList(const std::string& macro, const std::string& value) const;
  bool IsInMacroList(const std::string& macro, const std::string& value) const;
  void ReadSizeMacro(const std::string& macro, SizeMacroLimits& limits);
  static bool CompareSizeLimit(const std::string& op, int limit, int value);

  // The flags every run resets, in their order.
  static const std::vector<const char*>& RuleFlags();

 protected:
  // The "*Return:" text of a macro ("@" included in `macro`) from the
  // description; false when the description has none.
  virtual bool SizeMacroText(const std::string& macro, std::string* text);

 private:
  friend class SPRuleRun;
  std::string Flag(const char* flag);
  bool IsFalse(const char* flag) { return Flag(flag) == "False"; }
  void Raise(const char* flag);
  void RaiseSilently(const char* flag);

  // Shared checks of the catalogue.
  void CheckInsertSize(const CSPElement* e, const char* flag, const char* macro);
  void CheckInsertType(const CSPElement* e, const char* flag, const char* macro);
  void CheckInsertStapleSize(const CSPElement* e, const char* flag, const char* macro);
  void CheckInsertStapleSizeEither(const CSPElement* e, const char* flag, const char* a, const char* b);
  void CheckExceptionSize(const CSPElement* e, const char* flag, const char* macro);
  void CheckExceptionType(const CSPElement* e, const char* flag, const char* macro);
  void CheckExceptionStapleSize(const CSPElement* e, const char* flag, const char* macro);
  void CheckBlankCoverSize(const CSPElement* e, const char* flag, const char* macro);
  void CheckCoverType(const CSPElement* e, const char* flag, const char* macro);
  void CheckFedBlankCoverSize(const CSPElement* e, const char* flag, const char* macro);
  void CheckFedBlankCoverStapleSize(const CSPElement* e, const char* flag, const char* macro);
  void CheckCoverStapleSizeEither(const CSPElement* e, const char* flag, const char* a, const char* b);
  void CheckZFoldOutput(const CSPElement* e, int kind, const char* flag, const char* macro);
  void CheckPrintedCoverType(const CSPElement* e, const char* flag, const char* macro);
  void CheckThinPaper(const CSPElement* e, const char* flag, const char* type);
  void CheckSizeCannotInvert(const CSPElement* e, const char* flag, const char* macro);
  void CheckTypeListed(const CSPElement* e, const char* flag, const char* macro);
  void CheckPrePrinted(const CSPElement* e, const char* flag, const char* macro);
  void FlagIfSizeInNeither(const CSPElement* e, const char* flag, const char* a, const char* b);
  void FlagIfStapleSizeNotAdmitted(const CSPElement* e, const char* flag, const char* macro);
  void FlagIfStapleSizeInNeither(const CSPElement* e, const char* flag, const char* a, const char* b);
  void CheckCustomSizeLimits(const CSPElement* e, const char* flag, const char* macro);
  void CheckInserterUsed();

  IDataMgr* dm_;
  std::map<std::string, std::vector<std::string>> macros_;
};

}  // namespace Kzpf
