// The term builder and the option-list, previous-value, text-length, number
// and combination terms. Paper dimensions: CstTargetPaper.cpp; macros:
// CstTargetMacro.cpp.
#include "CstTarget.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "CstDMM.h"

namespace Kzpf {

namespace {

// One of these may stand before a term's text, and StripMarker drops it. '@' is absent, so a macro
// term keeps it and its name starts at the second character.
constexpr char kMarkers[] = ".#^$:&";
constexpr char kSameAsPaperSize[] = "SameAsPaperSize";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Holds(const CstOptionList& list, const std::string& option) {
  return std::find(list.begin(), list.end(), option) != list.end();
}

// The decimal number at the start of the text, as strtod reads it (0 for
// none).
double ReadNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// A top-level position of one of `chars` that is not the text's last
// character: the rules' "lies outside parentheses".
bool FindOperator(const std::string& text, size_t start, const char* chars, size_t& at) {
  at = FindTopLevel(text, start, chars);
  // A sign at the very end has no operand, so "A+" has no operator here.
  return at != std::string::npos && at + 1 < text.size();
}

// The term for a text that is not a combination: a macro when it names one
// anywhere, else by its first character that is no sign or blank.
std::unique_ptr<CTarget> BuildSimpleTerm(const std::string& feature, const std::string& text, CDXDAccess* access,
                                         CCstDMM* dmm, unsigned depth) {
  std::unique_ptr<CTarget> term;
  // The macro test comes before the look at the first character, so an '@' behind a sign or a
  // marker still makes a macro term.
  if (text.find('@') != std::string::npos) {
    term = std::make_unique<CTarget_Macro>(kCstTargetOptions, feature, text, dmm, access, depth);
  } else {
    // Signs are skipped but not removed, so "-#>=5" is seen as a number while Parse still finds
    // the '-'. A '!' is not skipped, because Parse expects it after the marker.
    const size_t first = text.find_first_not_of("-+* ");
    const char c = first == std::string::npos ? '\0' : text[first];
    switch (c) {
      case '#': term = std::make_unique<CTarget_Value>(kCstTargetNumber, feature, text, dmm, access, depth); break;
      case '^':
        term = std::make_unique<CTarget_PairValue>(kCstTargetPaperDimensions, feature, text, dmm, access, depth);
        break;
      case '$': term = std::make_unique<CTarget_String>(kCstTargetTextLength, feature, text, dmm, access, depth); break;
      case ':': term = std::make_unique<CTarget_Option>(kCstTargetTrigger, feature, text, dmm, access, depth); break;
      case '&':
        term = std::make_unique<CTarget_PreOption>(kCstTargetPreviousValue, feature, text, dmm, access, depth);
        break;
      default: term = std::make_unique<CTarget_Option>(kCstTargetOptions, feature, text, dmm, access, depth); break;
    }
  }
  // Parsing waits until the object is complete, because Parse calls virtual steps that a
  // constructor of the base class could not send to a derived class.
  term->Parse();
  return term;
}

}  // namespace

// Counting starts at `start`, not at the beginning of the text, so callers start at a place
// outside parentheses or at the '(' whose partner they want. In "LIST(A-B)-C" a search for '-'
// from 0 passes index 6 (one open, none closed) and returns 9.
size_t FindTopLevel(const std::string& text, size_t start, const char* chars) {
  size_t open = 0;
  size_t close = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') ++open;
    if (c == ')') ++close;
    // The character is counted before this test, so a search for ")" that starts on a '(' returns
    // the ')' that closes it.
    if (std::strchr(chars, c) != nullptr && close >= open) return i;
  }
  return std::string::npos;
}

// Without a '?' this scan ignores parentheses, so "LIST(A-B)" counts as a combination too;
// BuildPieces then finds nothing to cut and reads it as a simple term. With a '?',
// "^WIDTH?(10-SHORTEDGE(PaperSize))" is no combination, since its '-' lies inside parentheses.
bool IsLogicExpression(const std::string& text) {
  if (text.find('?') == std::string::npos) {
    // One character after the first non-blank: a sign whose next character
    // is no digit (so "-5" and "RANGE(-5,10)" are not combinations).
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    for (size_t i = first + 1; i < text.size(); ++i) {
      const char c = text[i];
      if ((c == '-' || c == '+' || c == '*') && !(i + 1 < text.size() && IsDigit(text[i + 1]))) return true;
    }
    return false;
  }
  // Arithmetic bounds hold signs of their own: only operators outside
  // parentheses count.
  std::string copy = text;
  // A leading sign or '!' and parentheses around the whole text belong to the term itself. They
  // come off the copy so that operators inside "-(...)" are seen as top-level.
  if (!copy.empty() && std::strchr("+-*!", copy[0]) != nullptr) copy.erase(0, 1);
  if (!copy.empty() && copy[0] == '(' && FindTopLevel(copy, 0, ")") == copy.size() - 1) {
    copy = copy.substr(1, copy.size() - 2);
  }
  size_t at = 0;
  return FindOperator(copy, 1, "+-", at) || FindOperator(copy, 1, "*", at);
}

// The kind is chosen from the raw text, before any sign, marker or negation is removed. Depth 20
// is still built and 21 gives null, so callers that build nested terms must check the result.
std::unique_ptr<CTarget> ParseConstraintExpression(const std::string& feature, const std::string& text,
                                                   CDXDAccess* access, CCstDMM* dmm, unsigned depth) {
  if (depth > kMaxTermDepth) return nullptr;
  if (IsLogicExpression(text)) {
    auto term = std::make_unique<CTarget_Logic>(kCstTargetOptions, feature, text, dmm, access, depth);
    term->Parse();
    return term;
  }
  return BuildSimpleTerm(feature, text, access, dmm, depth);
}

// ---- CTarget ----

CTarget::CTarget(int kind, const std::string& feature, const std::string& text, CCstDMM* dmm, CDXDAccess* access,
                 unsigned depth)
    : text_(text), kind_(kind), feature_(feature), dmm_(dmm), access_(access), depth_(depth) {}

CTarget::~CTarget() = default;

std::unique_ptr<CTarget> CTarget::BuildChild(const std::string& feature, const std::string& text) {
  return ParseConstraintExpression(feature, text, access_, dmm_, depth_ + 1);
}

// The term's options go into a list of their own first, because removal and intersection need the
// complete set. The result of the collection is not looked at: a term that names nothing leaves
// the list alone under '+' or '-', but empties it under '*'.
void CTarget::Apply(CstOptionList& list) {
  CstOptionList collected;
  CollectWithNegation(collected);
  Combine(operator_, collected, list);
}

// With the list A4, B5 and the collected options B5, A3, union gives A4, B5, A3, removal gives A4
// and intersection gives B5. Options that stay keep their order, and union adds no duplicates.
void CTarget::Combine(int op, const CstOptionList& collected, CstOptionList& list) {
  switch (op) {
    case kCstRemoval:
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const std::string& option) { return Holds(collected, option); }),
                 list.end());
      break;
    case kCstIntersection:
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const std::string& option) { return !Holds(collected, option); }),
                 list.end());
      break;
    default:
      for (const std::string& option : collected) {
        if (!Holds(list, option)) list.push_back(option);
      }
      break;
  }
}

bool CTarget::TestText(const std::u16string& /*text*/) { return false; }

bool CTarget::GetFirstSwitch(std::string& /*feature*/, std::string& /*value*/) { return false; }

void CTarget::AddSameAsPaperSize(CstOptionList& list) {
  if (feature_ != "OutputPaperSize" || Holds(list, kSameAsPaperSize) || dmm_ == nullptr) return;
  std::string paperSize;
  // The list must already hold the term's other options, so callers run this after collecting.
  // With "PaperSize" at A4, a list that holds A4 gains the extra entry; a value that cannot be
  // read adds nothing.
  if (SUCCEEDED(dmm_->GetValue("PaperSize", paperSize)) && Holds(list, paperSize)) list.push_back(kSameAsPaperSize);
}

// Each step looks only at the first character left by the step before, so the order is fixed:
// "-.!(A4)" loses '-', then '.', then '!', then the parentheses, and "A4" remains.
void CTarget::Parse() {
  ParseOperator();
  StripMarker();
  ParseNegation();
  // The first '(' must be closed by the last character. "(A)+(B)" fails this test and keeps its
  // parentheses, which would otherwise be cut to "A)+(B".
  if (!text_.empty() && text_[0] == '(' && FindTopLevel(text_, 0, ")") == text_.size() - 1) {
    text_ = text_.substr(1, text_.size() - 2);
  }
}

void CTarget::ParseOperator() {
  operator_ = kCstUnion;
  if (text_.empty()) return;
  switch (text_[0]) {
    case '*': operator_ = kCstIntersection; break;
    case '+': operator_ = kCstUnion; break;
    case '-': operator_ = kCstRemoval; break;
    default: return;
  }
  // Reached only when a sign was found; the default case returns with the text untouched.
  text_.erase(0, 1);
}

void CTarget::StripMarker() {
  if (!text_.empty() && std::strchr(kMarkers, text_[0]) != nullptr) text_.erase(0, 1);
}

void CTarget::ParseNegation() {
  if (!text_.empty() && text_[0] == '!') {
    text_.erase(0, 1);
    negated_ = true;
  }
}

bool CTarget::CollectWithNegation(CstOptionList& list) {
  if (!negated_) return Collect(list);
  CstOptionList named;
  // The named options are kept apart from the caller's list, since they are the ones to leave out.
  // If the feature offers A4, A3 and B5, "!LIST(A4)" appends A3 and B5. Without a CCstDMM there is
  // nothing to choose from and nothing is appended.
  const bool known = Collect(named);
  CstOptionList all;
  if (dmm_ != nullptr) dmm_->GetOptionList(feature_, all, 0);
  for (const std::string& option : all) {
    if (!Holds(named, option)) list.push_back(option);
  }
  return known;
}

// ---- Option lists ----

bool CTarget_Option::Matches(const std::string& option) {
  CstOptionList list;
  Collect(list);
  // Comparing with the negation flag flips the answer for a negated term. The operator plays no
  // part here; a combination applies it to its pieces.
  return Holds(list, option) != IsNegated();
}

bool CTarget_Option::Collect(CstOptionList& list) {
  const std::string& text = GetText();
  const size_t word = text.find("LIST");
  const size_t open = word == std::string::npos ? std::string::npos : text.find('(', word);
  // Without "LIST" and a '(' after it, the whole text is one item.
  if (open == std::string::npos) {
    if (!text.empty()) ResolveItem(text, list);
  } else {
    // Items end at every ',' or ')' after the '(': separators do not nest.
    size_t start = open + 1;
    // The loop runs one step past the last character, so the end of the text also closes an item:
    // "LIST(A4,B5" still yields B5. Empty items are skipped, and blanks around an item stay part
    // of it.
    for (size_t i = start; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != ',' && text[i] != ')') continue;
      if (i > start) ResolveItem(text.substr(start, i - start), list);
      start = i + 1;
    }
  }
  AddSameAsPaperSize(list);
  return true;
}

void CTarget_Option::ResolveItem(const std::string& item, CstOptionList& list) {
  CCstDMM* dmm = Dmm();
  // With nothing to read values from, even words such as DEFAULT are taken literally.
  if (dmm == nullptr) {
    list.push_back(item);
    return;
  }
  const auto firstValue = [&](const char* feature, const char* key) {
    CstOptionList values;
    if (SUCCEEDED(dmm->GetFeatureAttribute(feature, key, values)) && !values.empty()) list.push_back(values.front());
  };
  // CURRENT and its paper variants read the committed value, unlike AddSameAsPaperSize, which asks
  // GetValue. A failed read adds no entry.
  const auto committed = [&](const std::string& feature) {
    std::string value;
    if (SUCCEEDED(dmm->GetCommittedValue(feature, value))) list.push_back(value);
  };
  if (item == "DEFAULT") {
    firstValue(GetFeature().c_str(), "*FactoryDefault:");
  } else if (item == "CURRENT") {
    committed(GetFeature());
  } else if (item == "DEFAULT_PAPERSIZE") {
    firstValue("PaperSize", "*FactoryDefault:");
  } else if (item == "CURRENT_PAPERSIZE") {
    committed("PaperSize");
  } else if (item == "CURRENT_OUTPUTPAPERSIZE") {
    committed("OutputPaperSize");
  } else if (item == "USER_PAPERSIZE") {
    constexpr int kUserPaperSizes = 28;
    dmm->GetOptionList("PaperSize", list, kUserPaperSizes);
  } else {
    list.push_back(item);
  }
}

// The option passed in is ignored: the answer depends on the feature's committed value. If that
// cannot be read it counts as not listed, so a plain term fails and a negated one holds.
bool CTarget_PreOption::Matches(const std::string& /*option*/) {
  std::string before;
  if (Dmm() == nullptr || FAILED(Dmm()->GetCommittedValue(GetFeature(), before))) return IsNegated();
  CstOptionList list;
  Collect(list);
  return Holds(list, before) != IsNegated();
}

// ---- Text length ----

int CTarget_String::GetComparison() {
  const std::string& text = GetText();
  // The two-character forms are tested before the one-character ones, or ">=8" would be taken for
  // ">". These codes differ from those of CTarget_Value, where ">" is 0 and not 1.
  if (text.compare(0, 2, ">=") == 0) return 2;
  if (text.compare(0, 1, ">") == 0) return 1;
  if (text.compare(0, 2, "<=") == 0) return 4;
  if (text.compare(0, 1, "<") == 0) return 3;
  return 5;
}

void CTarget_String::ParseLimit() {
  const std::string& text = GetText();
  const size_t digits = text.find_first_not_of("<>=");
  // Without a number after the signs the limit is 0, so ">" alone holds for any text that is not
  // empty.
  limit_ = digits == std::string::npos ? 0 : std::atoi(text.c_str() + digits);
}

bool CTarget_String::TestText(const std::u16string& text) {
  comparison_ = GetComparison();
  if (comparison_ == 5) return true;
  ParseLimit();
  // The length is made signed because the limit can be negative; in an unsigned comparison such a
  // limit would turn into a huge number.
  const long long length = static_cast<long long>(text.size());
  switch (comparison_) {
    case 1: return length > limit_;
    case 2: return length >= limit_;
    case 3: return length < limit_;
    default: return length <= limit_;
  }
}

// A length term answers through TestText and accepts no option by name.
bool CTarget_String::Matches(const std::string& /*option*/) { return false; }

bool CTarget_String::Collect(CstOptionList& /*list*/) { return true; }

// ---- Numbers ----

int CTarget_Value::GetComparison() {
  const std::string& text = GetText();
  if (text.compare(0, 2, ">=") == 0) return 1;
  if (text.compare(0, 1, ">") == 0) return 0;
  if (text.compare(0, 2, "<=") == 0) return 3;
  if (text.compare(0, 1, "<") == 0) return 2;
  if (text.find("RANGE") != std::string::npos) return 4;
  return 5;
}

void CTarget_Value::ParseBounds() {
  comparison_ = GetComparison();
  // Codes 0 to 3 are the one-sided tests. They share lower_ as their single bound, even for "<"
  // and "<=".
  if (comparison_ <= 3) {
    const std::string& text = GetText();
    const size_t number = text.find_first_not_of("<>=");
    lower_ = number == std::string::npos ? 0 : ReadNumber(text.substr(number));
  } else if (comparison_ == 4) {
    ParseRange();
  }
}

// Reading stops at the first character that is no part of a number, so "RANGE(1,10)" gives 1 from
// "1,10)" and 10 from "10)". A bound that is not found keeps its initial 0.
void CTarget_Value::ParseRange() {
  const std::string& text = GetText();
  const size_t open = text.find('(');
  if (open == std::string::npos) return;
  const size_t comma = text.find(',', open + 1);
  lower_ = ReadNumber(text.substr(open + 1));
  if (comma == std::string::npos) return;
  upper_ = ReadNumber(text.substr(comma + 1));
}

bool CTarget_Value::Matches(const std::string& option) {
  // Code 5 also stands for "not parsed yet", so the bounds are read on the first call and kept. A
  // text without a test stays at 5 and is scanned again each time.
  if (comparison_ == 5) ParseBounds();
  // An option that does not begin with a number reads as 0 and is compared as such, so "<5" holds
  // for it.
  const double x = ReadNumber(option);
  bool holds = false;
  switch (comparison_) {
    case 0: holds = x > lower_; break;
    case 1: holds = x >= lower_; break;
    case 2: holds = x < lower_; break;
    case 3: holds = x <= lower_; break;
    // Both ends belong to the range: 1 and 10 satisfy "RANGE(1,10)".
    case 4: holds = lower_ <= x && x <= upper_; break;
    default: break;  // a text that states no test holds for nothing
  }
  return holds != IsNegated();
}

// Number terms test values and name no options, so in an option list they contribute an empty set.
bool CTarget_Value::Collect(CstOptionList& /*list*/) { return true; }

// ---- Combinations ----

void CTarget_Logic::ParseNegation() {
  std::string& text = MutableText();
  // The '!' is taken for the whole combination only when one pair of parentheses encloses all the
  // rest, as in "!(A+B)". In "!A+B" it stays in the text and negates just the first piece.
  if (text.empty() || text[0] != '!') return;
  const size_t open = text.find_first_not_of(' ', 1);
  if (open == std::string::npos || text[open] != '(') return;
  if (FindTopLevel(text, open, ")") != text.size() - 1) return;
  text.erase(0, 1);
  SetNegated(true);
}

std::vector<std::string> CTarget_Logic::Split() {
  const std::string& text = GetText();
  std::vector<std::string> pieces;
  // Cutting at '+' and '-' first is what makes '*' bind more tightly: "A+B*C" becomes "A" and
  // "+B*C", and the second piece, a combination again, later splits into "B" and "*C".
  for (const char* operators : {"+-", "*"}) {
    std::vector<size_t> cuts;
    size_t at = 0;
    for (size_t from = 0; FindOperator(text, from, operators, at); from = at + 1) cuts.push_back(at);
    if (cuts.empty()) continue;
    size_t start = 0;
    for (size_t cut : cuts) {
      // An operator at position 0 would give an empty first piece, which is left out.
      if (cut > start) pieces.push_back(text.substr(start, cut - start));
      start = cut;
    }
    pieces.push_back(text.substr(start));
    return pieces;
  }
  pieces.push_back(text);
  return pieces;
}

std::vector<std::unique_ptr<CTarget>> CTarget_Logic::BuildPieces() {
  std::vector<std::unique_ptr<CTarget>> terms;
  const std::vector<std::string> pieces = Split();
  if (pieces.size() == 1) {
    // No operator outside parentheses ("LIST(A-B)"): the text is read as a
    // term of its own kind, never as a combination of itself again.
    if (Depth() < kMaxTermDepth) {
      // BuildSimpleTerm has no depth check of its own, so the limit is tested before this call.
      terms.push_back(BuildSimpleTerm(GetFeature(), pieces.front(), Access(), Dmm(), Depth() + 1));
    }
    return terms;
  }
  for (const std::string& piece : pieces) {
    // A piece beyond the depth limit comes back null and is dropped; the others still count.
    if (std::unique_ptr<CTarget> term = BuildChild(GetFeature(), piece)) terms.push_back(std::move(term));
  }
  return terms;
}

// Pieces are applied from left to right to a result that starts as false. For "LIST(A4,B5)-B5" and
// the option B5, the first piece sets it to true and the second back to false; A4 stays true.
// Negation of the whole is applied last.
bool CTarget_Logic::Matches(const std::string& option) {
  bool holds = false;
  for (const std::unique_ptr<CTarget>& piece : BuildPieces()) {
    switch (piece->GetOperator()) {
      case kCstRemoval:
        if (piece->Matches(option)) holds = false;
        break;
      case kCstIntersection: holds = holds && piece->Matches(option); break;
      default:
        if (piece->Matches(option)) holds = true;
        break;
    }
  }
  return holds != IsNegated();
}

// The pieces are asked in text order, and the first that can read a switch supplies the answer.
bool CTarget_Logic::GetFirstSwitch(std::string& feature, std::string& value) {
  for (const std::unique_ptr<CTarget>& piece : BuildPieces()) {
    if (piece->GetFirstSwitch(feature, value)) return true;
  }
  return false;
}

bool CTarget_Logic::Collect(CstOptionList& list) {
  // Each piece changes the list left by those before it, so "LIST(A4,B5)-B5" goes from A4, B5 to
  // A4. The list should start empty, as the one from Apply does, because a '-' or '*' piece would
  // also remove entries that were there before.
  for (const std::unique_ptr<CTarget>& piece : BuildPieces()) piece->Apply(list);
  AddSameAsPaperSize(list);
  return true;
}

}  // namespace Kzpf
