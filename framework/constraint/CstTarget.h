// The terms of the constraint rules: the expression that names, for one
// feature, a set of options or a test on its value (the rule's target).
//
//   .A4  LIST(A4,B5)  !LIST(A4)  -LIST(A4)  *LIST(A4)   option lists
//   :START                                           an event (trigger only)
//   &LIST(A4)                                        the value before the change
//   $<=8                                             text length
//   #>=5  #RANGE(1,10)                               number
//   ^<=WIDTH(2970)  ^RANGE(1000,1480,2970,4200)      paper dimensions
//   @CM_Name                                         a macro of the description
//   A+B*C  A-B                                       combinations
//
// A term is built for one feature from one text by ParseConstraintExpression
// and reads values through the CCstDMM it is given (trial values included).
// Terms that a term builds while it is used (the pieces of a combination,
// a macro's cases and result) are one level deeper; a term deeper than
// kMaxTermDepth matches nothing and names no option, so an expression or a
// macro that refers to itself ends there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KzText.h"

namespace Kzpf {

class CCstDMM;
class CDXDAccess;
struct DxdNodeKey;

using CstOptionList = std::vector<std::string>;

// Target kinds.
enum CstTargetKind : int {
  kCstTargetWholeFeature = 0,  // a rule without an expression (records only)
  kCstTargetOptions = 1,       // option list, combination or macro
  kCstTargetPreviousValue = 2,
  kCstTargetTextLength = 3,
  kCstTargetNumber = 4,
  kCstTargetPaperDimensions = 5,
  kCstTargetTrigger = 6,
};

// How a term combines its options into a list.
enum CstTermOperator : int {
  kCstUnion = 0,         // no sign or '+'
  kCstRemoval = 1,       // '-'
  kCstIntersection = 2,  // '*'
};

// Nesting of terms built while terms are used; the depth limit of the
// resolution cascade.
inline constexpr unsigned kMaxTermDepth = 20;

// The first position at or after `start` that holds one of `chars` outside
// parentheses (every '(' and ')' up to and including the position counted,
// the ')' at least as many as the '('); npos when there is none.
size_t FindTopLevel(const std::string& text, size_t start, const char* chars);

class CTarget {
 public:
  CTarget(int kind, const std::string& feature, const std::string& text, CCstDMM* dmm, CDXDAccess* access,
          unsigned depth);
  CTarget(const CTarget&) = delete;
  CTarget& operator=(const CTarget&) = delete;

  virtual ~CTarget();
  // Combines the term's options into the list by its operator.
  virtual void Apply(CstOptionList& list);
  // The text-length test; false for every other term.
  virtual bool TestText(const std::u16string& text);
  // Whether one option (for numbers: one value text) satisfies the term.
  virtual bool Matches(const std::string& option) = 0;
  // The feature and value the first switch of a macro reads.
  virtual bool GetFirstSwitch(std::string& feature, std::string& value);
  // For "OutputPaperSize": "SameAsPaperSize" joins a list that holds the
  // current "PaperSize".
  virtual void AddSameAsPaperSize(CstOptionList& list);
  // Shortens the text: operator, marker, negation, enclosing parentheses.
  virtual void Parse();
  virtual void ParseOperator();
  virtual void StripMarker();
  virtual void ParseNegation();
  // Collect, or for a negated term every option of the feature but those.
  virtual bool CollectWithNegation(CstOptionList& list);
  // Appends the options the term names; false when it cannot tell.
  virtual bool Collect(CstOptionList& list) = 0;

  int GetKind() const { return kind_; }
  int GetOperator() const { return operator_; }
  bool IsNegated() const { return negated_; }
  const std::string& GetText() const { return text_; }
  const std::string& GetFeature() const { return feature_; }

 protected:
  // A term for `text` one level below this one (null below the limit).
  std::unique_ptr<CTarget> BuildChild(const std::string& feature, const std::string& text);
  // Combines collected options into the list by the operator.
  static void Combine(int op, const CstOptionList& collected, CstOptionList& list);
  CCstDMM* Dmm() const { return dmm_; }
  CDXDAccess* Access() const { return access_; }
  unsigned Depth() const { return depth_; }
  std::string& MutableText() { return text_; }
  void SetNegated(bool negated) { negated_ = negated; }

 private:
  std::string text_;
  int kind_;
  std::string feature_;
  CCstDMM* dmm_;         // not owned
  CDXDAccess* access_;   // not owned
  int operator_ = kCstUnion;
  bool negated_ = false;
  unsigned depth_;
};

// Option lists (kinds 1 and 6): "LIST(a,b)" or one option; DEFAULT,
// CURRENT and the paper-size words stand for values.
class CTarget_Option : public CTarget {
 public:
  using CTarget::CTarget;
  bool Matches(const std::string& option) override;
  bool Collect(CstOptionList& list) override;
  // Appends what one list item stands for.
  virtual void ResolveItem(const std::string& item, CstOptionList& list);
};

// The value before the change: whether the committed value is listed.
class CTarget_PreOption : public CTarget_Option {
 public:
  using CTarget_Option::CTarget_Option;
  bool Matches(const std::string& option) override;
};

// Text length: ">N", ">=N", "<N", "<=N" UTF-16 units; nothing holds always.
class CTarget_String : public CTarget {
 public:
  using CTarget::CTarget;
  bool TestText(const std::u16string& text) override;
  bool Matches(const std::string& option) override;
  bool Collect(CstOptionList& list) override;
  // 1 ">", 2 ">=", 3 "<", 4 "<=" at the start of the text, else 5.
  virtual int GetComparison();
  virtual void ParseLimit();

 private:
  int comparison_ = 5;
  int limit_ = 0;
};

// Numbers: ">x", ">=x", "<x", "<=x" or "RANGE(lo,hi)"; parsed once.
class CTarget_Value : public CTarget {
 public:
  using CTarget::CTarget;
  bool Matches(const std::string& option) override;
  bool Collect(CstOptionList& list) override;
  // 0 ">", 1 ">=", 2 "<", 3 "<=", 4 "RANGE", else 5.
  virtual int GetComparison();
  virtual void ParseBounds();
  virtual void ParseRange();

 private:
  double lower_ = 0;
  double upper_ = 0;
  int comparison_ = 5;
};

// Paper dimensions (marker '^'): the short and long edge of an option's
// "PaperDimension" against bounds, parsed once on first use. With "RANGE?",
// "WIDTH?", "LENGTH?" or "RATIO?" the bounds are arithmetic over the edges
// of the paper sizes other features have ("SHORTEDGE(PaperSize)").
class CTarget_PairValue : public CTarget {
 public:
  using CTarget::CTarget;
  ~CTarget_PairValue() override;
  bool Matches(const std::string& option) override;
  bool Collect(CstOptionList& list) override;
  virtual void ParseBounds();
  virtual int GetComparison();
  virtual void ParseOneValue();
  virtual void ParseTwoValues();
  virtual void ParseFourValues();

  // Comparison codes.
  static constexpr int kRange = 12;
  static constexpr int kNever = 17;

 private:
  // One bound: a decimal number, or with the approximate flag the arithmetic
  // of its text after the edges of other paper sizes are filled in.
  double ParseBoundValue(const std::string& text);
  // The table's test on one paper's edges, negation not applied.
  bool Holds(double shortEdge, double longEdge);
  bool HoldsFor(const std::string& option, bool& readable);
  // Replaces every "<word>(feature)" by that feature's edge; false at the
  // first whose paper dimensions cannot be read (the rest stays).
  bool SubstituteEdge(std::string& text, const char* word, bool longEdge);
  bool ReadDimensions(const std::string& feature, const std::string& option, double& shortEdge, double& longEdge);
  bool RoundsToHundreds() const { return comparison_ >= 4 && comparison_ <= kRange; }

  double shortBound_ = 0;
  double longBound_ = 0;
  double shortMax_ = 0;
  double longMax_ = 0;
  double ratioBound_ = 0;
  int comparison_ = kNever;
  bool approximate_ = false;
  bool parsed_ = false;
  ArithmeticParser evaluator_;
};

// A macro of the description: "*ConstraintMacro:" (or "*Macro:") name, with
// "*Switch:" feature / "*Case:" expression children and a "*Return:"
// expression; the result is again an expression for the term's feature.
class CTarget_Macro : public CTarget {
 public:
  using CTarget::CTarget;
  bool Matches(const std::string& option) override;
  bool GetFirstSwitch(std::string& feature, std::string& value) override;
  bool Collect(CstOptionList& list) override;
  // Collect under the name that callers outside the term use.
  virtual bool CollectOptions(CstOptionList& list);
  virtual bool FindMacroNode(DxdNodeKey& node);
  // The result text of the node: the first switch whose case gives one,
  // else its "*Return:"; false with neither.
  virtual bool EvaluateNode(const DxdNodeKey& node, std::string& result);
  virtual bool FindMatchingCase(const DxdNodeKey& switchNode, DxdNodeKey& caseNode);
  virtual bool ReadSwitch(const DxdNodeKey& switchNode, std::string& feature, std::string& value);

 private:
  // The term of the macro's result (null when there is none).
  std::unique_ptr<CTarget> EvaluateToTerm();
};

// Combinations: "A+B", "A-B" (and not), "A*B" (and); '*' binds more
// tightly. The pieces are built anew on every use.
class CTarget_Logic : public CTarget {
 public:
  using CTarget::CTarget;
  bool Matches(const std::string& option) override;
  bool GetFirstSwitch(std::string& feature, std::string& value) override;
  void ParseNegation() override;
  bool Collect(CstOptionList& list) override;
  // The texts of the pieces, each after the first starting with its operator.
  virtual std::vector<std::string> Split();

 private:
  std::vector<std::unique_ptr<CTarget>> BuildPieces();
};

// A new term for the feature from the expression text (kind by its first
// scan, then parsed); null for a text built deeper than kMaxTermDepth.
std::unique_ptr<CTarget> ParseConstraintExpression(const std::string& feature, const std::string& text,
                                                   CDXDAccess* access, CCstDMM* dmm, unsigned depth = 0);
// Whether the text is a combination, by the first scan of the builder.
bool IsLogicExpression(const std::string& text);

}  // namespace Kzpf
