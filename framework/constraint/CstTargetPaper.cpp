// Paper-dimension terms (marker '^'): the short and long edges of a paper
// size against fixed bounds, or against bounds computed from the paper sizes
// that other features have.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CstDMM.h"
#include "CstTarget.h"

namespace Kzpf {

namespace {

// Names the option attribute that ReadDimensions asks for, whose first two values are the two edge
// lengths.
constexpr char kPaperDimensionAttr[] = "PaperDimension";

// Features whose options carry dimensions of their own; every other term
// measures the options as paper sizes.
bool HasOwnDimensions(const std::string& feature) {
  return feature == "OutputPaperSize" || feature == "FinishingSize" || feature == "BodyPaperSize" ||
         feature == "CoverPaperSize";
}

// Truncates to a whole multiple of 100 and never rounds up: 2159 becomes 2100, and so does 2199.
double ToHundreds(double length) { return std::trunc(length / 100) * 100; }

}  // namespace

CTarget_PairValue::~CTarget_PairValue() = default;

// Turns the term text into a comparison code and sets approximate_ on the way, which
// ParseBoundValue and HoldsFor rely on. The operators >, >=, < and <= count as 0, 1, 2 and 3. A
// bare operator compares both edges, WIDTH adds 4, LENGTH adds 8 and RATIO adds 13, so
// ">=WIDTH(2100)" gives 5 and "<RATIO(1.5)" gives 15. These numbers are the case labels in Holds,
// so the two must change together.
int CTarget_PairValue::GetComparison() {
  const std::string& text = GetText();
  approximate_ = text.find("RANGE?") != std::string::npos || text.find("WIDTH?") != std::string::npos ||
                 text.find("LENGTH?") != std::string::npos || text.find("RATIO?") != std::string::npos;
  int op = -1;
  // The two-character operators have to be tested before their one-character prefixes, or ">="
  // would be taken for ">".
  if (text.compare(0, 2, ">=") == 0) {
    op = 1;
  } else if (text.compare(0, 1, ">") == 0) {
    op = 0;
  } else if (text.compare(0, 2, "<=") == 0) {
    op = 3;
  } else if (text.compare(0, 1, "<") == 0) {
    op = 2;
  }
  // Without a leading operator only a RANGE term has a meaning; other text becomes kNever and
  // matches no paper.
  if (op < 0) return text.find("RANGE") != std::string::npos ? kRange : kNever;
  if (text.find("WIDTH") != std::string::npos) return 4 + op;
  if (text.find("LENGTH") != std::string::npos) return 8 + op;
  if (text.find("RATIO") != std::string::npos) return 13 + op;
  return op;
}

// HoldsFor and Collect run this once, on first use, so bounds taken from other features reflect
// their values at that moment. GetComparison must come first, because the parsers read comparison_
// and approximate_.
void CTarget_PairValue::ParseBounds() {
  parsed_ = true;
  comparison_ = GetComparison();
  if (comparison_ <= 3) {
    ParseTwoValues();
  } else if (comparison_ == kRange) {
    ParseFourValues();
  } else if (comparison_ != kNever) {
    ParseOneValue();
  }
}

// Stores the single bound in the member that Holds reads for this comparison code: ">=WIDTH(2100)"
// sets shortBound_ to 2100. Text without a proper pair of parentheses leaves the bounds as they
// were.
void CTarget_PairValue::ParseOneValue() {
  const std::string& text = GetText();
  const size_t open = text.find('(');
  // Searching from the end finds the outer parenthesis, so a nested one, as in
  // "LONGEDGE(BodyPaperSize)", stays inside the bound.
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) return;
  const double value = ParseBoundValue(text.substr(open + 1, close - open - 1));
  if (comparison_ >= 4 && comparison_ <= 7) {
    shortBound_ = value;
  } else if (comparison_ >= 8 && comparison_ <= 11) {
    longBound_ = value;
  } else {
    ratioBound_ = value;
  }
}

void CTarget_PairValue::ParseTwoValues() {
  const std::string& text = GetText();
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) return;
  const std::string inner = text.substr(open + 1, close - open - 1);
  const size_t comma = inner.find(',');
  // With no comma, the whole inner text is the short bound and longBound_ keeps its value.
  shortBound_ = ParseBoundValue(inner.substr(0, comma));
  if (comma != std::string::npos) longBound_ = ParseBoundValue(inner.substr(comma + 1));
}

// The order is minimum short, minimum long, maximum short, maximum long.
// "RANGE(1000,1480,2970,4200)" therefore accepts a short edge from 1000 to 2970 together with a
// long edge from 1480 to 4200. If the list ends early, the remaining bounds keep their values.
void CTarget_PairValue::ParseFourValues() {
  const std::string& text = GetText();
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) return;
  const std::string inner = text.substr(open + 1, close - open - 1);
  double* bounds[] = {&shortBound_, &longBound_, &shortMax_, &longMax_};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = i < 3 ? inner.find(',', start) : std::string::npos;
    *bounds[i] = ParseBoundValue(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// A plain bound is read as a number, giving 0 if it does not start with one. An approximate bound
// is an expression: edge words are first replaced by numbers, then evaluator_ computes the result.
// The evaluator keeps its position between calls, so it has to go back to 0 each time.
double CTarget_PairValue::ParseBoundValue(const std::string& text) {
  if (!approximate_) return std::strtod(text.c_str(), nullptr);
  std::string expression = text;
  if (SubstituteEdge(expression, "LONGEDGE", true)) SubstituteEdge(expression, "SHORTEDGE", false);
  evaluator_.expression = expression;
  evaluator_.position = 0;
  return evaluator_.ParseExpression();
}

// Replaces each edge word and its parenthesised feature with a number, using the option that
// feature has now. If BodyPaperSize is a 2100 by 2970 paper, "LONGEDGE(BodyPaperSize)" becomes
// "2970", or "2900" when rounding to hundreds. It returns false at the first edge it cannot
// resolve, with earlier replacements already made in text.
bool CTarget_PairValue::SubstituteEdge(std::string& text, const char* word, bool longEdge) {
  const size_t wordLength = std::strlen(word);
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
    size_t name = at + wordLength;
    while (name < text.size() && (text[name] == ' ' || text[name] == '(')) ++name;
    const size_t close = text.find(')', name);
    if (close == std::string::npos) return false;
    const std::string feature = text.substr(name, close - name);
    std::string paper;
    double shortEdge = 0;
    double longEdgeLength = 0;
    if (Dmm() == nullptr || FAILED(Dmm()->GetValue(feature, paper)) ||
        !ReadDimensions(feature, paper, shortEdge, longEdgeLength)) {
      return false;
    }
    double edge = std::trunc(longEdge ? longEdgeLength : shortEdge);
    if (RoundsToHundreds()) edge = ToHundreds(edge);
    const std::string number = std::to_string(static_cast<long long>(edge));
    text.replace(at, close + 1 - at, number);
    // Continues behind the inserted digits, since the replacement has changed the length of the
    // text.
    at += number.size();
  }
  return true;
}

bool CTarget_PairValue::ReadDimensions(const std::string& feature, const std::string& option, double& shortEdge,
                                       double& longEdge) {
  CstOptionList values;
  if (Dmm() == nullptr || FAILED(Dmm()->GetOptionAttribute(feature, option, kPaperDimensionAttr, values)) ||
      values.size() < 2) {
    return false;
  }
  // The attribute may list the edges in either order: 4200 and 2970 give a short edge of 2970 and
  // a long edge of 4200.
  const double a = std::strtod(values[0].c_str(), nullptr);
  const double b = std::strtod(values[1].c_str(), nullptr);
  shortEdge = a < b ? a : b;
  longEdge = a < b ? b : a;
  return true;
}

// For codes 0 to 3 both edges must pass: against ">=(2100,2970)" a 2100 by 2900 paper fails on its
// long edge. Range limits are inclusive, and ratios are long edge divided by short edge.
bool CTarget_PairValue::Holds(double s, double l) {
  switch (comparison_) {
    case 0: return s > shortBound_ && l > longBound_;
    case 1: return s >= shortBound_ && l >= longBound_;
    case 2: return s < shortBound_ && l < longBound_;
    case 3: return s <= shortBound_ && l <= longBound_;
    case 4: return s > shortBound_;
    case 5: return s >= shortBound_;
    case 6: return s < shortBound_;
    case 7: return s <= shortBound_;
    case 8: return l > longBound_;
    case 9: return l >= longBound_;
    case 10: return l < longBound_;
    case 11: return l <= longBound_;
    case kRange: return shortBound_ <= s && s <= shortMax_ && longBound_ <= l && l <= longMax_;
    case 13: return l / s > ratioBound_;
    case 14: return l / s >= ratioBound_;
    case 15: return l / s < ratioBound_;
    case 16: return l / s <= ratioBound_;
    default: return false;
  }
}

// The readable flag lets callers tell a failed comparison from a paper without dimensions, as both
// return false.
bool CTarget_PairValue::HoldsFor(const std::string& option, bool& readable) {
  if (!parsed_) ParseBounds();
  const std::string feature = HasOwnDimensions(GetFeature()) ? GetFeature() : std::string("PaperSize");
  double s = 0;
  double l = 0;
  readable = ReadDimensions(feature, option, s, l);
  if (!readable) return false;
  // The paper's edges are cut the same way as the edges SubstituteEdge inserts. Otherwise a 2159
  // edge would exceed a bound of 2100 derived from that same size.
  if (approximate_) {
    s = std::trunc(s);
    l = std::trunc(l);
    if (RoundsToHundreds()) {
      s = ToHundreds(s);
      l = ToHundreds(l);
    }
  }
  return Holds(s, l);
}

bool CTarget_PairValue::Matches(const std::string& option) {
  bool readable = false;
  const bool holds = HoldsFor(option, readable);
  // A paper without readable dimensions matches no dimension term.
  return readable && holds != IsNegated();
}

// Appends the papers for which the plain comparison holds; IsNegated plays no part here, unlike in
// Matches. Papers without readable dimensions are left out, because HoldsFor returns false for
// them.
bool CTarget_PairValue::Collect(CstOptionList& list) {
  if (!parsed_) ParseBounds();
  CstOptionList papers;
  if (Dmm() != nullptr) Dmm()->GetOptionList("PaperSize", papers, 0);
  for (const std::string& paper : papers) {
    bool readable = false;
    if (HoldsFor(paper, readable)) list.push_back(paper);
  }
  AddSameAsPaperSize(list);
  return true;
}

}  // namespace Kzpf
