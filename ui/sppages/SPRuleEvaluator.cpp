/*
 * Checks the entries of a sheet's special-pages list against the paper lists of the device
 * description and records the results as "SP_CNST_" settings, "True" meaning that a rule's
 * condition was met. The evaluator reads the lists of paper sizes and types once, when it is
 * constructed. ApplyRules then sets the flags to "False", passes the entries one by one to
 * SPRuleRun::Entry, and finishes with the flags that concern the list as a whole. The flags are
 * the shared state between entries: a check normally acts only while its flag is "False", so one
 * violating entry is enough and later entries do not clear it. Custom paper sizes are in no list
 * and are compared with numeric limits parsed from a macro's text.
 */
#include "SPRuleEvaluator.h"

#include <algorithm>
#include <climits>
#include <initializer_list>

#include "DataMgr.h"
#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "SPElement.h"
#include "SPListViewDisplayInfo.h"

namespace Kzpf {

namespace {

// The macros the rules test, each with the feature it is evaluated for.
const char* const kRuleMacros[][2] = {
    {"@CM_PaperType_CanSelectWhen_Punch", "PaperType"},
    {"@CM_PaperType_CanSelectWhen_CoilPunch", "PaperType"},
    {"@CM_PaperSize_CanSelectWhen_LEF_PunchHole2", "PaperSize"},
    {"@CM_PaperSize_CanSelectWhen_LEF_PunchHole3", "PaperSize"},
    {"@CM_PaperSize_CanSelectWhen_LEF_PunchHole4", "PaperSize"},
    {"@CM_PaperSize_CanSelectWhen_LEF_PunchHole_Coil", "PaperSize"},
    {"@CM_PaperSize_CanSelectWhen_SEF_PunchHole2", "PaperSize"},
    {"@CM_PaperSize_CanSelectWhen_SEF_PunchHole3", "PaperSize"},
    {"@CM_PaperSize_CanSelectWhen_SEF_PunchHole4", "PaperSize"},
    {"@CM_PaperSize_CanSelectWhen_SEF_PunchHole_Coil", "PaperSize"},
    {"@CM_PaperSize_Fixed_CanSelectWhen_SEF_Staple2", "PaperSize"},
    {"@CM_PaperSize_Fixed_CanSelectWhen_LEF_Staple2", "PaperSize"},
    {"@CM_PaperType_CanSelectWhen_Staple", "PaperSize"},
    {"@CM_PaperSize_Fixed_CanSelectWhen_LEF_Staple1", "PaperSize"},
    {"@CM_PaperSize_Fixed_CanSelectWhen_SEF_Staple1", "PaperSize"},
    {"@CM_PaperSize_CanSelectWhen_FoldingType_CTriFold", "PaperSize"},
    {"@CM_PaperSize_CanSelectWhen_FoldingType_BiFold", "PaperSize"},
    {"@CM_PaperType_CanSelectWhen_FoldingType_CTriFold", "PaperType"},
    {"@CM_PaperType_CanSelectWhen_FoldingType_BiFold", "PaperType"},
    {"@CM_PaperType_CanSelectWhen_FoldingType_FoldAndStaple", "PaperType"},
    {"@CM_PaperSize_CanOutput_OutputMethod_Top", "PaperSize"},
    {"@CM_PaperSize_CanOutput_OutputMethod_LargeStack", "PaperSize"},
    {"@CM_PaperSize_CanOutput_OutputMethod_HCStack", "PaperSize"},
    {"@CM_PaperSize_CanOutput_OutputMethod_FaceUp", "PaperSize"},
    {"@CM_PaperSize_CanOutput_OutputMethod_FaceDown", "PaperSize"},
    {"@CM_PaperSize_CanOutput_OutputMethod_MailBin", "PaperSize"},
    {"@CM_PaperSize_Small", "PaperSize"},
    {"@CM_PaperSize_Big", "PaperSize"},
    {"@CM_PaperType_CanSelectWhen_Duplex", "PaperType"},
    {"@CM_PaperType_CanOutput_OutputMethod_FaceUp", "PaperType"},
    {"@CM_PaperType_CanOutput_OutputMethod_Top", "PaperType"},
    {"@CM_PaperType_CanOutput_OutputMethod_LargeStack", "PaperType"},
    {"@CM_PaperType_CanOutput_OutputMethod_HCStack", "PaperType"},
    {"@CM_PaperType_CanOutput_OutputMethod_FaceDown", "PaperType"},
    {"@CM_PaperType_CanOutput_OutputMethod_MailBin", "PaperType"},
    {"@CM_PaperSize_CanSelectWhen_BookletFinishing", "PaperSize"},
    {"@CM_PaperType_CanOutput_OutputMethod_None", "PaperType"},
    {"@CM_PaperSize_Can_LEF_Rear_Staple", "PaperSize"},
    {"@CM_PaperSize_Can_SEF_Rear_Staple", "PaperSize"},
    {"@CM_PaperSize_Can_LEF_Rear_Staple_And_Only_SEF", "PaperSize"},
    {"@CM_PaperSize_Can_SEF_Rear_Staple_And_Only_LEF", "PaperSize"},
    {"@CM_PaperType_CanSelectWhen_ZFoldHalfSheet", "PaperType"},
    {"@CM_SPPaperSize_CanSelectBy_SPPaperType_Tab", "PaperType"},
    {"@CM_SPPaperSize_CanSelectBy_SPPaperType_OHP", "PaperType"},
    {"@CM_SPPaperSize_CanSelectBy_SPPaperType_ExceptThickType", "PaperType"},
    {"@CM_PaperSize_Cannot_Invert", "PaperSize"},
    {"@CM_PaperType_Cannot_Invert", "PaperType"},
    {"@CM_PaperType_Tab", "PaperType"},
    {"@CM_PaperType_PrePrinted", "PaperType"},
    {"@CM_PaperType_Coated", "PaperType"},
    {"@CM_PaperType_CanSelectWhen_PrefectFinishing", "PaperType"},
};

// A decimal number as the description writes it: leading white space, an
// optional sign, digits up to the first other character (none: 0); the
// value saturates at the int range.
int SizeMacroNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // The cap is one above INT_MAX so that INT_MIN can still be reached after the sign is applied.
    // Capping at each digit also keeps the product from overflowing: 99999999999 stays at
    // 2147483648 and is clamped to 2147483647 at the end.
    value = std::min<long long>(value * 10 + (text[i++] - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The number between the first "(" and the first ")" after it.
int BracketNumber(const std::string& segment) {
  // "WIDTH(21000)" gives 21000. Without a "(" the result is 0, which CheckCustomSizeLimits takes
  // as no condition; without a ")" the rest of the segment is read.
  const size_t open = segment.find('(');
  if (open == std::string::npos) return 0;
  const size_t close = segment.find(')', open + 1);
  return SizeMacroNumber(segment.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
}

// Takes one condition such as "<=WIDTH(21000)". A segment that does not start with "<" or ">" is
// ignored. A second condition on the same dimension replaces the first, so the limits hold at most
// one for the width and one for the length.
void ParseSizeCondition(const std::string& segment, SizeMacroLimits& limits) {
  std::string op;
  if (!segment.empty() && (segment[0] == '>' || segment[0] == '<')) {
    op = std::string(1, segment[0]);
    if (segment.size() > 1 && segment[1] == '=') op += '=';
  } else {
    return;
  }
  if (segment.find("WIDTH") != std::string::npos) {
    limits.widthLimit = BracketNumber(segment);
    limits.widthOperator = op;
  } else if (segment.find("LENGTH") != std::string::npos) {
    limits.lengthLimit = BracketNumber(segment);
    limits.lengthOperator = op;
  }
}

bool IsCoverEntry(const CSPElement* e) { return e->GetKind() == kSPFrontCover || e->GetKind() == kSPBackCover; }
// Blank covers are singled out because several size rules test a cover only when nothing is
// printed on it.
bool IsBlank(const CSPElement* e) { return e->GetPrintingOption() == "Blank"; }
// Any value other than "On" counts as fed from a normal tray, so an entry without an inserter
// setting is tested by the punch rules too.
bool IsFed(const CSPElement* e) { return e->GetTray8Inserter() != "On"; }

// kHoles and kHoleMacros are parallel: index 0 pairs the flag suffix "2HOLES" with the macro
// ending "PunchHole2". A new entry must go into both at the same place, and the loops that run to
// 4 must follow.
const char* const kHoles[] = {"2HOLES", "3HOLES", "4HOLES", "COIL"};
const char* const kHoleMacros[] = {"PunchHole2", "PunchHole3", "PunchHole4", "PunchHole_Coil"};
// Parallel to kMethodMacros in the same way; OutputMethods walks both with one index up to 6.
const char* const kMethods[] = {"FACEUP", "TOP", "LARGESTACK", "HCSTACK", "FACEDOWN", "MAILBIN"};
const char* const kMethodMacros[] = {"FaceUp", "Top", "LargeStack", "HCStack", "FaceDown", "MailBin"};

// Named("6626", "2HOLES") gives "SP_CNST_6626_2HOLES". A name built here must also stand in
// RuleFlags, or it is not reset between runs.
std::string Named(const char* number, const char* suffix) { return std::string("SP_CNST_") + number + "_" + suffix; }
std::string Lef(int hole) { return std::string("@CM_PaperSize_CanSelectWhen_LEF_") + kHoleMacros[hole]; }
std::string Sef(int hole) { return std::string("@CM_PaperSize_CanSelectWhen_SEF_") + kHoleMacros[hole]; }

// These names must match the keys of kRuleMacros letter for letter. A macro that was not evaluated
// is in no list test, so a misspelt name would silently switch its rule off.
const char* const kLef2 = "@CM_PaperSize_Fixed_CanSelectWhen_LEF_Staple2";
const char* const kSef2 = "@CM_PaperSize_Fixed_CanSelectWhen_SEF_Staple2";
const char* const kLef1 = "@CM_PaperSize_Fixed_CanSelectWhen_LEF_Staple1";
const char* const kSef1 = "@CM_PaperSize_Fixed_CanSelectWhen_SEF_Staple1";
const char* const kLefRear = "@CM_PaperSize_Can_LEF_Rear_Staple";
const char* const kSefRear = "@CM_PaperSize_Can_SEF_Rear_Staple";
const char* const kLefRearOnlySef = "@CM_PaperSize_Can_LEF_Rear_Staple_And_Only_SEF";
const char* const kSefRearOnlyLef = "@CM_PaperSize_Can_SEF_Rear_Staple_And_Only_LEF";
const char* const kSizeTri = "@CM_PaperSize_CanSelectWhen_FoldingType_CTriFold";
const char* const kSizeBi = "@CM_PaperSize_CanSelectWhen_FoldingType_BiFold";
const char* const kTypeTri = "@CM_PaperType_CanSelectWhen_FoldingType_CTriFold";
const char* const kTypeBi = "@CM_PaperType_CanSelectWhen_FoldingType_BiFold";
const char* const kTypeFoldStaple = "@CM_PaperType_CanSelectWhen_FoldingType_FoldAndStaple";
const char* const kBooklet = "@CM_PaperSize_CanSelectWhen_BookletFinishing";
const char* const kPunchType = "@CM_PaperType_CanSelectWhen_Punch";
const char* const kCoilPunchType = "@CM_PaperType_CanSelectWhen_CoilPunch";
const char* const kStapleType = "@CM_PaperType_CanSelectWhen_Staple";
// This macro and the next are not in kRuleMacros because they are not evaluated to a list:
// ReadSizeMacro parses their text into limits.
const char* const kCustomStaple = "@CM_PaperSize_Custom_CanSelectWhen_Staple";
const char* const kCustomInvert = "@CM_PaperSize_Custom_CanInvert";

}  // namespace

// Parses the part between the first "^" and the last "-". For
// "A^(10000,14800,32000,45000)^<=WIDTH(21000)-B" the range group gives widths from 10000 to 32000
// and lengths from 14800 to 45000, and the condition sets the width operator "<=" with limit
// 21000. Anything the text does not give keeps the value `limits` came with.
void ParseSizeMacroText(const std::string& text, SizeMacroLimits& limits) {
  const size_t caret = text.find('^');
  const size_t from = caret == std::string::npos ? 0 : caret + 1;
  const size_t dash = text.rfind('-');
  std::string s = text.substr(from, dash != std::string::npos && dash >= from ? dash - from : std::string::npos);
  // The range group: four numbers between "(" and ")".
  size_t at = s.find('(');
  at = at == std::string::npos ? 0 : at + 1;
  int* const range[] = {&limits.minimumWidth, &limits.minimumLength, &limits.maximumWidth, &limits.maximumLength};
  // The test on `at` keeps substr from throwing when the text ends early; the numbers read so far
  // are kept.
  for (int i = 0; i < 4 && at <= s.size(); ++i) {
    // The first three numbers end at a comma, the fourth at the closing bracket.
    const size_t end = s.find(i < 3 ? ',' : ')', at);
    *range[i] = SizeMacroNumber(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // The conditions, each from a "^" to the next ")"; one without its ")"
  // ends the parse with what was read.
  while (true) {
    const size_t mark = s.find('^');
    if (mark == std::string::npos) break;
    const size_t close = s.find(')', mark);
    if (close == std::string::npos) break;
    // The segment starts behind the "^" and includes the ")", which BracketNumber needs to find
    // the end of the number.
    ParseSizeCondition(s.substr(mark + 1, close - mark), limits);
    // Dropping the handled part lets the next search find the following condition and makes sure
    // the loop ends, as the text gets shorter each time.
    s.erase(0, close + 1);
  }
}

// The names that ResetRuleFlags sets to "False". A flag raised by a rule has to be listed here:
// left out, it would keep the "True" of an earlier run, and the checks that wait for "False" would
// skip it. The vector is built once, and the reference stays valid for the life of the process.
const std::vector<const char*>& CSPRuleEvaluator::RuleFlags() {
  static const std::vector<const char*> flags = {
    "SP_CNST_6624", "SP_CNST_6626_2HOLES", "SP_CNST_6626_3HOLES", "SP_CNST_6626_4HOLES", "SP_CNST_6626_COIL",
    "SP_CNST_6697_2HOLES", "SP_CNST_6697_3HOLES", "SP_CNST_6697_4HOLES", "SP_CNST_6697_COIL", "SP_CNST_6700_2HOLES",
    "SP_CNST_6700_3HOLES", "SP_CNST_6700_4HOLES", "SP_CNST_6700_COIL", "SP_CNST_6621", "SP_CNST_6623",
    "SP_CNST_6627", "SP_CNST_6628", "SP_CNST_6629", "SP_CNST_6630", "SP_CNST_6631", "SP_CNST_6632", "SP_CNST_6633",
    "SP_CNST_6634", "SP_CNST_6644", "SP_CNST_6646_2HOLES", "SP_CNST_6646_3HOLES", "SP_CNST_6646_4HOLES",
    "SP_CNST_6646_COIL", "SP_CNST_6648_2HOLES", "SP_CNST_6648_3HOLES", "SP_CNST_6648_4HOLES", "SP_CNST_6648_COIL",
    "SP_CNST_6651_2HOLES", "SP_CNST_6651_3HOLES", "SP_CNST_6651_4HOLES", "SP_CNST_6651_COIL", "SP_CNST_6868",
    "SP_CNST_6586", "SP_CNST_6589", "SP_CNST_6595", "SP_CNST_6551", "SP_CNST_6548", "SP_CNST_6618_COVER",
    "SP_CNST_6618_OPTION", "SP_CNST_6618_PAPERTYPE", "SP_CNST_6553", "SP_CNST_6558", "SP_CNST_6566", "SP_CNST_6569",
    "SP_CNST_6574", "SP_CNST_6577", "SP_CNST_6580", "SP_CNST_6598", "SP_CNST_6601", "SP_CNST_6604", "SP_CNST_6614",
    "SP_CNST_6615", "SP_CNST_6616", "SP_CNST_6657_Z_FOLD", "SP_CNST_6657_TWO_FOLD", "SP_CNST_6657_TWO_FOLD_MULTI",
    "SP_CNST_6657_THREE_FOLD", "SP_CNST_6659_Z_FOLD", "SP_CNST_6659_TWO_FOLD", "SP_CNST_6659_TWO_FOLD_MULTI",
    "SP_CNST_6659_THREE_FOLD", "SP_CNST_6693_Z_FOLD", "SP_CNST_6693_TWO_FOLD", "SP_CNST_6693_TWO_FOLD_MULTI",
    "SP_CNST_6693_THREE_FOLD", "SP_CNST_6695_Z_FOLD", "SP_CNST_6695_TWO_FOLD", "SP_CNST_6695_TWO_FOLD_MULTI",
    "SP_CNST_6695_THREE_FOLD", "SP_CNST_6664", "SP_CNST_6681", "SP_CNST_6704", "SP_CNST_6729_Z_FOLD",
    "SP_CNST_6729_THREE_FOLD", "SP_CNST_6729_TWO_FOLD", "SP_CNST_6729_TWO_FOLD_MULTI", "SP_CNST_6731_Z_FOLD",
    "SP_CNST_6731_THREE_FOLD", "SP_CNST_6731_TWO_FOLD", "SP_CNST_6731_TWO_FOLD_MULTI", "SP_CNST_6661",
    "SP_CNST_6662", "SP_CNST_6663", "SP_CNST_6665", "SP_CNST_6666", "SP_CNST_6667", "SP_CNST_6668", "SP_CNST_6669",
    "SP_CNST_6670", "SP_CNST_6683_2HOLES", "SP_CNST_6683_3HOLES", "SP_CNST_6683_4HOLES", "SP_CNST_6683_COIL",
    "SP_CNST_6685_2HOLES", "SP_CNST_6685_3HOLES", "SP_CNST_6685_4HOLES", "SP_CNST_6685_COIL", "SP_CNST_6688_2HOLES",
    "SP_CNST_6688_3HOLES", "SP_CNST_6688_4HOLES", "SP_CNST_6688_COIL", "SP_CNST_6701", "SP_CNST_6702",
    "SP_CNST_6703", "SP_CNST_6705", "SP_CNST_6706", "SP_CNST_6707", "SP_CNST_6708", "SP_CNST_6709", "SP_CNST_6710",
    "SP_CNST_6721", "SP_CNST_6972", "SP_CNST_7017", "SP_CNST_7019", "SP_CNST_6652_FACEUP", "SP_CNST_6652_TOP",
    "SP_CNST_6652_LARGESTACK", "SP_CNST_6652_HCSTACK", "SP_CNST_6652_FACEDOWN", "SP_CNST_6652_MAILBIN",
    "SP_CNST_6654_FACEUP", "SP_CNST_6654_TOP", "SP_CNST_6654_LARGESTACK", "SP_CNST_6654_HCSTACK",
    "SP_CNST_6654_FACEDOWN", "SP_CNST_6654_MAILBIN", "SP_CNST_6689_FACEUP", "SP_CNST_6689_TOP",
    "SP_CNST_6689_LARGESTACK", "SP_CNST_6689_HCSTACK", "SP_CNST_6689_FACEDOWN", "SP_CNST_6689_MAILBIN",
    "SP_CNST_6691_FACEUP", "SP_CNST_6691_TOP", "SP_CNST_6691_LARGESTACK", "SP_CNST_6691_HCSTACK",
    "SP_CNST_6691_FACEDOWN", "SP_CNST_6691_MAILBIN", "SP_CNST_6724_FACEUP", "SP_CNST_6724_TOP",
    "SP_CNST_6724_LARGESTACK", "SP_CNST_6724_HCSTACK", "SP_CNST_6724_FACEDOWN", "SP_CNST_6724_MAILBIN",
    "SP_CNST_6726_FACEUP", "SP_CNST_6726_TOP", "SP_CNST_6726_LARGESTACK", "SP_CNST_6726_HCSTACK",
    "SP_CNST_6726_FACEDOWN", "SP_CNST_6726_MAILBIN", "SP_CNST_6851", "SP_CNST_6852", "SP_CNST_7031", "SP_CNST_7645",
    "SP_CNST_7108_2HOLES", "SP_CNST_7108_3HOLES", "SP_CNST_7108_4HOLES", "SP_CNST_7108_COIL", "SP_CNST_7109_2HOLES",
    "SP_CNST_7109_3HOLES", "SP_CNST_7109_4HOLES", "SP_CNST_7109_COIL", "SP_CNST_7085", "SP_CNST_7087",
    "SP_CNST_7102", "SP_CNST_7103", "SP_CNST_7104", "SP_CNST_7105", "SP_CNST_7106", "SP_CNST_7107", "SP_CNST_7079",
    "SP_CNST_7090", "SP_CNST_7091", "SP_CNST_7092", "SP_CNST_7093", "SP_CNST_7094", "SP_CNST_7095", "SP_CNST_7070",
    "SP_CNST_7074", "SP_CNST_7096", "SP_CNST_7097", "SP_CNST_7098", "SP_CNST_7099", "SP_CNST_7100", "SP_CNST_7101",
    "SP_CNST_7081", "SP_CNST_7083", "SP_CNST_7076", "SP_CNST_7078", "SP_CNST_7068", "SP_CNST_7072",
    "SP_CNST_7110_2HOLES", "SP_CNST_7110_3HOLES", "SP_CNST_7110_4HOLES", "SP_CNST_7110_COIL", "SP_CNST_7111_2HOLES",
    "SP_CNST_7111_3HOLES", "SP_CNST_7111_4HOLES", "SP_CNST_7111_COIL", "SP_CNST_7112_2HOLES", "SP_CNST_7112_3HOLES",
    "SP_CNST_7112_4HOLES", "SP_CNST_7112_COIL", "SP_CNST_7113_2HOLES", "SP_CNST_7113_3HOLES", "SP_CNST_7113_4HOLES",
    "SP_CNST_7113_COIL", "SP_CNST_7181_NONE", "SP_CNST_7181_TOP", "SP_CNST_7181_LARGESTACK", "SP_CNST_7181_FACEUP",
    "SP_CNST_7181_FACEDOWN", "SP_CNST_7181_HCSTACK", "SP_CNST_7181_MAILBIN", "SP_CNST_7183_NONE", "SP_CNST_7183_TOP",
    "SP_CNST_7183_LARGESTACK", "SP_CNST_7183_FACEUP", "SP_CNST_7183_FACEDOWN", "SP_CNST_7183_HCSTACK",
    "SP_CNST_7183_MAILBIN", "SP_CNST_7185_NONE", "SP_CNST_7185_TOP", "SP_CNST_7185_LARGESTACK",
    "SP_CNST_7185_FACEUP", "SP_CNST_7185_FACEDOWN", "SP_CNST_7185_HCSTACK", "SP_CNST_7185_MAILBIN", "SP_CNST_7915",
    "SP_CNST_SC16251", "SP_CNST_7965_7966_7967_7968_INDEX1_2", "SP_CNST_7965_7966_7967_7968_OHPSHEET",
    "SP_CNST_7965_7966_7967_7968_EXCEPTTHICKTYPE", "SP_CNST_6624_6644_6681_THIN_PAPER",
    "SP_CNST_PaperType_CannotInvert", "SP_CNST_PaperType_PrePrinted", "SP_CNST_PaperType_Tab",
    "SP_CNST_PaperSize_CannotInvert", "SP_CNST_PaperType_Coated", "SP_CNST_8904", "SP_CNST_8905", "SP_CNST_8906",
    "SP_CNST_8975", "SP_CNST_8980", "SP_CNST_9008", "SP_CNST_9040",
  };
  return flags;
}

// Evaluates the macros once and keeps the results, so a change of settings that affects them needs
// a new evaluator. A macro that yields no values is still stored, with an empty list: every value
// then counts as outside it, unlike a macro missing from the map, which decides nothing.
CSPRuleEvaluator::CSPRuleEvaluator(IDataMgr* dm) : dm_(dm) {
  for (const auto& row : kRuleMacros) {
    std::vector<std::string> results;
    if (dm_ != nullptr) dm_->EvaluateMacro(row[0], row[1], results);
    macros_[row[0]] = results;
  }
}

// Has to run before the entries are checked, because the checks act on flags that are "False" and
// do not lower one themselves.
void CSPRuleEvaluator::ResetRuleFlags() {
  if (dm_ == nullptr) return;
  for (const char* flag : RuleFlags()) dm_->SetValue(std::string(flag), std::string("False"));
}

// Not the opposite of IsInMacroList: for a macro that is not in the map both return false, so
// neither kind of rule can raise a flag on missing data.
bool CSPRuleEvaluator::IsOutsideMacroList(const std::string& macro, const std::string& value) const {
  const auto it = macros_.find(macro);
  return it != macros_.end() && std::find(it->second.begin(), it->second.end(), value) == it->second.end();
}

bool CSPRuleEvaluator::IsInMacroList(const std::string& macro, const std::string& value) const {
  const auto it = macros_.find(macro);
  return it != macros_.end() && std::find(it->second.begin(), it->second.end(), value) != it->second.end();
}

// Looks up the macro's raw text instead of its evaluated list: the "*ConstraintMacro:" entry, then
// its "*Return:" child, then that node's text. False if a step fails, with `text` left untouched.
bool CSPRuleEvaluator::SizeMacroText(const std::string& macro, std::string* text) {
  IDeviceModelMgr* model = dm_ != nullptr ? dm_->GetDeviceModelMgr() : nullptr;
  CDeviceDescription_PlugIn_bin* description = model != nullptr ? model->GetDeviceDescription() : nullptr;
  if (description == nullptr || macro.empty()) return false;
  DxdNodeKey entry{};
  DxdNodeKey child{};
  const char* node = nullptr;
  DWORD size = 0;
  // The description's entries carry the macro name without its leading "@", which substr(1)
  // removes; the test for an empty name above keeps that call valid.
  if (FAILED(description->FindEntry(nullptr, &entry, "*ConstraintMacro:", macro.substr(1).c_str())) ||
      FAILED(description->FindChild(&entry, &child, "*Return:", 0)) ||
      FAILED(description->GetNodeText(&child, &node, &size)) || node == nullptr) {
    return false;
  }
  *text = node;
  return true;
}

// When the text cannot be found the limits stay as the caller initialized them.
void CSPRuleEvaluator::ReadSizeMacro(const std::string& macro, SizeMacroLimits& limits) {
  std::string text;
  if (SizeMacroText(macro, &text)) ParseSizeMacroText(text, limits);
}

// An operator not listed here gives true, including an empty one and "<=". CheckCustomSizeLimits
// therefore settles "<=" itself and does not call this without a positive limit.
bool CSPRuleEvaluator::CompareSizeLimit(const std::string& op, int limit, int value) {
  if (op == ">=") return value >= limit;
  if (op == "<") return value < limit;
  if (op == ">") return value > limit;
  return true;
}

// A failed read gives an empty string, which is neither "True" nor "False".
std::string CSPRuleEvaluator::Flag(const char* flag) {
  std::string value;
  if (dm_ == nullptr || FAILED(dm_->GetValue(std::string(flag), value))) value.clear();
  return value;
}

// Uses dm_ without a test, as RaiseSilently does. ApplyRules returns early on a null data manager;
// another caller has to make sure of it too.
void CSPRuleEvaluator::Raise(const char* flag) { dm_->SetValue(std::string(flag), std::string("True")); }

void CSPRuleEvaluator::RaiseSilently(const char* flag) {
  dm_->ChangeOptionSilently(std::string(flag), std::string("True"), dm_->GetCstHandler());
}

// ---- Shared checks ------------------------------------------------------------------

void CSPRuleEvaluator::CheckInsertSize(const CSPElement* e, const char* flag, const char* macro) {
  // The tests run from cheap to costly: the entry's kind, then the flag, then the search in the
  // list. Once the flag is up the remaining inserts skip the search.
  if (e->GetKind() == kSPInsert && IsFalse(flag) && IsOutsideMacroList(macro, e->GetPaperSize())) Raise(flag);
}
void CSPRuleEvaluator::CheckInsertType(const CSPElement* e, const char* flag, const char* macro) {
  if (e->GetKind() == kSPInsert && IsFalse(flag) && IsOutsideMacroList(macro, e->GetPaperType())) Raise(flag);
}
void CSPRuleEvaluator::CheckInsertStapleSize(const CSPElement* e, const char* flag, const char* macro) {
  // Staple sizes do not go straight to the list test, since a custom size needs the numeric limits
  // instead.
  if (e->GetKind() == kSPInsert && IsFalse(flag)) FlagIfStapleSizeNotAdmitted(e, flag, macro);
}
void CSPRuleEvaluator::CheckInsertStapleSizeEither(const CSPElement* e, const char* flag, const char* a,
                                                   const char* b) {
  if (e->GetKind() == kSPInsert && IsFalse(flag)) FlagIfStapleSizeInNeither(e, flag, a, b);
}
void CSPRuleEvaluator::CheckExceptionSize(const CSPElement* e, const char* flag, const char* macro) {
  if (e->GetKind() == kSPException && IsFalse(flag) && IsOutsideMacroList(macro, e->GetPaperSize())) Raise(flag);
}
void CSPRuleEvaluator::CheckExceptionType(const CSPElement* e, const char* flag, const char* macro) {
  if (e->GetKind() == kSPException && IsFalse(flag) && IsOutsideMacroList(macro, e->GetPaperType())) Raise(flag);
}
void CSPRuleEvaluator::CheckExceptionStapleSize(const CSPElement* e, const char* flag, const char* macro) {
  if (e->GetKind() == kSPException && IsFalse(flag)) FlagIfStapleSizeNotAdmitted(e, flag, macro);
}
void CSPRuleEvaluator::CheckBlankCoverSize(const CSPElement* e, const char* flag, const char* macro) {
  // A cover with printing on it is left out here; only its paper type is tested, by
  // CheckCoverType.
  if (IsCoverEntry(e) && IsBlank(e) && IsFalse(flag) && IsOutsideMacroList(macro, e->GetPaperSize())) Raise(flag);
}
void CSPRuleEvaluator::CheckCoverType(const CSPElement* e, const char* flag, const char* macro) {
  if (IsCoverEntry(e) && IsFalse(flag) && IsOutsideMacroList(macro, e->GetPaperType())) Raise(flag);
}
void CSPRuleEvaluator::CheckFedBlankCoverSize(const CSPElement* e, const char* flag, const char* macro) {
  // Narrower than CheckBlankCoverSize: a cover taken from the inserter is skipped as well.
  if (IsCoverEntry(e) && IsBlank(e) && IsFed(e) && IsFalse(flag) && IsOutsideMacroList(macro, e->GetPaperSize())) {
    Raise(flag);
  }
}
void CSPRuleEvaluator::CheckFedBlankCoverStapleSize(const CSPElement* e, const char* flag, const char* macro) {
  if (IsCoverEntry(e) && IsBlank(e) && IsFed(e) && IsFalse(flag)) FlagIfStapleSizeNotAdmitted(e, flag, macro);
}
void CSPRuleEvaluator::CheckCoverStapleSizeEither(const CSPElement* e, const char* flag, const char* a,
                                                  const char* b) {
  if (IsCoverEntry(e) && IsFalse(flag)) FlagIfStapleSizeInNeither(e, flag, a, b);
}
void CSPRuleEvaluator::CheckZFoldOutput(const CSPElement* e, int kind, const char* flag, const char* macro) {
  // kSPFrontCover stands for both covers here, as in SPRuleRun; the other kinds are compared
  // exactly.
  const bool kindMatches = kind == kSPFrontCover ? IsCoverEntry(e) : e->GetKind() == kind;
  if (!kindMatches || !IsFalse(flag)) return;
  // The paper type has to be in both lists: missing from either the half-sheet Z-fold list or the
  // output method's list is enough to raise the flag.
  if (IsOutsideMacroList("@CM_PaperType_CanSelectWhen_ZFoldHalfSheet", e->GetPaperType()) ||
      IsOutsideMacroList(macro, e->GetPaperType())) {
    Raise(flag);
  }
}
void CSPRuleEvaluator::CheckPrintedCoverType(const CSPElement* e, const char* flag, const char* macro) {
  // The sense is reversed compared with the checks above: being in the list is the violation, so a
  // macro without values raises nothing.
  if (IsCoverEntry(e) && !IsBlank(e) && IsFalse(flag) && IsInMacroList(macro, e->GetPaperType())) Raise(flag);
}
void CSPRuleEvaluator::CheckThinPaper(const CSPElement* e, const char* flag, const char* type) {
  if (IsFalse(flag) && e->GetPaperType() == type) Raise(flag);
}
void CSPRuleEvaluator::CheckSizeCannotInvert(const CSPElement* e, const char* flag, const char* macro) {
  // A custom size appears in no list, so it is judged by the limits of kCustomInvert. For a named
  // size, being in the list means it cannot be inverted.
  if (e->GetPaperSize() == "SpecifySize") {
    CheckCustomSizeLimits(e, flag, kCustomInvert);
  } else if (IsFalse(flag) && IsInMacroList(macro, e->GetPaperSize())) {
    RaiseSilently(flag);
  }
}
void CSPRuleEvaluator::CheckTypeListed(const CSPElement* e, const char* flag, const char* macro) {
  if (IsFalse(flag) && IsInMacroList(macro, e->GetPaperType())) RaiseSilently(flag);
}
void CSPRuleEvaluator::CheckPrePrinted(const CSPElement* e, const char* flag, const char* macro) {
  if (!IsFalse(flag)) return;
  // Two-sided means a cover printed on "Both" sides or an exception whose duplex option is not
  // "None". Inserts do not qualify, so they cannot raise this flag.
  const bool twoSided = (IsCoverEntry(e) && e->GetPrintingOption() == "Both") ||
                        (e->GetKind() == kSPException && e->GetDuplexOption() != "None");
  if (twoSided && IsInMacroList(macro, e->GetPaperType())) RaiseSilently(flag);
}

void CSPRuleEvaluator::FlagIfSizeInNeither(const CSPElement* e, const char* flag, const char* a, const char* b) {
  // Both lists must be known. With one missing, the test below would treat it as not containing
  // the size and raise the flag without grounds.
  if (macros_.count(a) == 0 || macros_.count(b) == 0) return;
  // One list is enough to admit the size, so the sheet may be fed in either direction; the flag
  // goes up only when both lack it.
  if (!IsInMacroList(a, e->GetPaperSize()) && !IsInMacroList(b, e->GetPaperSize())) Raise(flag);
}
void CSPRuleEvaluator::FlagIfStapleSizeNotAdmitted(const CSPElement* e, const char* flag, const char* macro) {
  // "SpecifySize" is the custom size: its dimensions are compared with the limits of
  // kCustomStaple, whatever `macro` names.
  if (e->GetPaperSize() == "SpecifySize") {
    CheckCustomSizeLimits(e, flag, kCustomStaple);
  } else if (IsOutsideMacroList(macro, e->GetPaperSize())) {
    Raise(flag);
  }
}
void CSPRuleEvaluator::FlagIfStapleSizeInNeither(const CSPElement* e, const char* flag, const char* a,
                                                 const char* b) {
  // For a custom size both macros are ignored, and the same limits apply as in
  // FlagIfStapleSizeNotAdmitted.
  if (e->GetPaperSize() == "SpecifySize") {
    CheckCustomSizeLimits(e, flag, kCustomStaple);
  } else {
    FlagIfSizeInNeither(e, flag, a, b);
  }
}

void CSPRuleEvaluator::CheckCustomSizeLimits(const CSPElement* e, const char* flag, const char* macro) {
  SizeMacroLimits limits;
  ReadSizeMacro(macro, limits);
  if (e == nullptr) return;
  // The macro's limits are in hundredths of the entry's unit, so a custom width of 210 is compared
  // as 21000. The product is computed in 64 bits so that a large size cannot overflow.
  const long long length = static_cast<long long>(e->GetCustomLength()) * 100;
  const long long width = static_cast<long long>(e->GetCustomWidth()) * 100;
  // The range is inclusive: a size exactly at the minimum or maximum passes. Each of the four
  // comparisons can raise the flag alone.
  if (length > limits.maximumLength || length < limits.minimumLength || width > limits.maximumWidth ||
      width < limits.minimumWidth) {
    RaiseSilently(flag);
    return;
  }
  const auto condition = [](const std::string& op, int limit, long long value) {
    // No usable limit means the condition does not hold. As both conditions must hold further
    // down, a text that limits one dimension only does not raise the flag through them.
    if (limit <= 0) return false;
    if (op == "<=") return value <= limit;
    // The clamp keeps a value beyond the int range on the correct side of the limit; a plain cast
    // could change its sign.
    return CompareSizeLimit(op, limit, static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)));
  };
  // A size within the limits leaves the flag as it is: an earlier entry's
  // violation stays raised.
  if (condition(limits.lengthOperator, limits.lengthLimit, length) &&
      condition(limits.widthOperator, limits.widthLimit, width)) {
    RaiseSilently(flag);
  }
}

void CSPRuleEvaluator::CheckInserterUsed() {
  // Lowers its own flag first, so the result is right even when this is called without
  // ResetRuleFlags before it.
  dm_->SetValue(std::string("SP_CNST_7645"), std::string("False"));
  CSP_ListViewDisplayInfo* list = GetSPDisplayInfo(GetSPDisplayInfoMap(), dm_, kSPListOfSheet);
  if (list == nullptr) return;
  for (const auto& e : list->Entries()) {
    // Exceptions are passed over: they have no inserter setting of their own in the record.
    if (e == nullptr || e->GetKind() == kSPException) continue;
    if (e->GetTray8Inserter() == "On") {
      Raise("SP_CNST_7645");
      // One entry from the inserter decides the flag, so the rest need not be looked at.
      return;
    }
  }
}

// ---- The run ------------------------------------------------------------------------------

// The rules that name their own flags, and the order of the whole check.
class SPRuleRun {
 public:
  // Keeps only a reference, so the evaluator must outlive the run; flags and macro lists are
  // reached through it.
  explicit SPRuleRun(CSPRuleEvaluator& ev) : ev_(ev) {}

  void Entry(const CSPElement* e);

 private:
  // kind: 0 any, 1 cover (front or back), 3 insert, 4 exception.
  static bool Is(const CSPElement* e, int kind) {
    // Passing kSPFrontCover selects front and back covers alike; kind 0 lets any entry through.
    return kind == 0 || (kind == kSPFrontCover ? IsCoverEntry(e) : e->GetKind() == kind);
  }
  void OutsideType(const CSPElement* e, int kind, bool fedOnly, const char* flag, const char* macro) {
    // With `fedOnly` set, entries from the inserter are exempt, as for the punch rules on covers
    // and inserts.
    if (e == nullptr || !Is(e, kind) || (fedOnly && !IsFed(e))) return;
    if (ev_.IsFalse(flag) && ev_.IsOutsideMacroList(macro, e->GetPaperType())) ev_.Raise(flag);
  }
  void OutsideSize(const CSPElement* e, int kind, bool blankFedCover, const char* flag, const char* macro) {
    // `blankFedCover` narrows the test to covers that are blank and come from a normal tray; it is
    // meant to be combined with kSPFrontCover.
    if (e == nullptr || !Is(e, kind) || (blankFedCover && (!IsBlank(e) || !IsFed(e)))) return;
    if (ev_.IsFalse(flag) && ev_.IsOutsideMacroList(macro, e->GetPaperSize())) ev_.Raise(flag);
  }
  // Copies the value whatever it is, so the second flag follows a "False" as well as a "True".
  void Mirror(const std::string& from, const std::string& to) {
    ev_.dm_->SetValue(to, ev_.Flag(from.c_str()));
  }
  // A punch rule on size by one feed direction, with its mirror flag.
  void PunchSize(const CSPElement* e, const char* number, const char* mirror, int kind, bool lef, int hole) {
    if (e == nullptr) return;
    // For number "6626", mirror "7108" and hole 0 in the LEF direction, the flag is
    // "SP_CNST_6626_2HOLES", the macro "@CM_PaperSize_CanSelectWhen_LEF_PunchHole2" and the mirror
    // "SP_CNST_7108_2HOLES".
    const std::string flag = Named(number, kHoles[hole]);
    const std::string macro = lef ? Lef(hole) : Sef(hole);
    bool ran = false;
    // The conditions differ by kind: a cover must be blank and fed, an insert fed, and an
    // exception is tested in any case.
    const bool passes = kind == kSPFrontCover ? IsCoverEntry(e) && IsBlank(e) && IsFed(e)
                        : kind == kSPInsert   ? e->GetKind() == kSPInsert && IsFed(e)
                                              : e->GetKind() == kSPException;
    if (passes && ev_.IsFalse(flag.c_str())) {
      // Recorded before the flag can be raised. A later insert that finds the flag already "True"
      // skips the mirroring, which is harmless because the mirror was set together with the flag.
      ran = true;
      if (ev_.IsOutsideMacroList(macro, e->GetPaperSize())) ev_.Raise(flag.c_str());
    }
    // Covers keep the mirror in step after every entry, inserts and
    // exceptions right after their check ran.
    if (kind == kSPFrontCover || ran) Mirror(flag, Named(mirror, kHoles[hole]));
  }
  void PunchNeither(const CSPElement* e, const char* number, int kind) {
    if (e == nullptr) return;
    // Inserts are tested here even when they come from the inserter, unlike in PunchSize.
    const bool passes = kind == kSPFrontCover ? IsCoverEntry(e) && IsBlank(e) && IsFed(e) : e->GetKind() == kind;
    if (!passes) return;
    for (int hole = 0; hole < 4; ++hole) {
      const std::string flag = Named(number, kHoles[hole]);
      // Raised only when neither feed direction admits the size for this punch pattern; a size
      // that fits one direction is reported by PunchSize for the other direction alone.
      if (ev_.IsFalse(flag.c_str())) ev_.FlagIfSizeInNeither(e, flag.c_str(), Lef(hole).c_str(), Sef(hole).c_str());
    }
  }
  void OutputMethods(const CSPElement* e, const char* number, int kind, bool size, bool blankFedCover) {
    // Goes through the six output methods with a flag of their own each. For number "6652" with
    // `size` set, index 1 tests the paper size against "@CM_PaperSize_CanOutput_OutputMethod_Top"
    // and raises "SP_CNST_6652_TOP".
    if (e == nullptr || !Is(e, kind) || (blankFedCover && (!IsBlank(e) || !IsFed(e)))) return;
    for (int m = 0; m < 6; ++m) {
      const std::string flag = Named(number, kMethods[m]);
      const std::string macro = std::string(size ? "@CM_PaperSize_CanOutput_OutputMethod_"
                                                 : "@CM_PaperType_CanOutput_OutputMethod_") +
                                kMethodMacros[m];
      if (ev_.IsFalse(flag.c_str()) &&
          ev_.IsOutsideMacroList(macro, size ? e->GetPaperSize() : e->GetPaperType())) {
        ev_.Raise(flag.c_str());
      }
    }
  }
  // Presence rules: the first flag's pre-check governs the group.
  void Presence(const CSPElement* e, bool applies, std::initializer_list<const char*> flags, const char* governing) {
    // The flags of a group are reset and raised together, so testing the governing one is enough
    // to skip the group for later entries. A flag added to a group must not be lowered on its own
    // elsewhere, or it would stay down.
    if (e == nullptr || !applies || !ev_.IsFalse(governing)) return;
    for (const char* flag : flags) ev_.Raise(flag);
  }

  CSPRuleEvaluator& ev_;
};

// Runs the whole rule set for one entry. The checks sort out the kinds themselves, so the entry is
// passed to all of them, and a null entry raises nothing. Rules with the same macro still have
// separate flags, such as 6627 and 6632, and each must be checked.
void SPRuleRun::Entry(const CSPElement* e) {
  // Steps 1-3.
  OutsideType(e, kSPFrontCover, true, "SP_CNST_6624", kPunchType);
  // Size counterpart of the type rule before it, with one flag per punch pattern.
  PunchNeither(e, "6700", kSPFrontCover);
  OutsideType(e, kSPInsert, false, "SP_CNST_6623", kStapleType);
  if (e != nullptr) {
    // An insert passes if either feed direction can be stapled; the single-direction rules further
    // down then tell which direction fails.
    ev_.CheckInsertStapleSizeEither(e, "SP_CNST_6621", kLef2, kSef2);
    ev_.CheckInsertStapleSizeEither(e, "SP_CNST_6629", kLef1, kSef1);
    ev_.CheckInsertStapleSizeEither(e, "SP_CNST_6634", kLef2, kSef2);
    ev_.CheckInsertStapleSize(e, "SP_CNST_6627", kLef2);
    ev_.CheckInsertStapleSize(e, "SP_CNST_6628", kSef2);
    ev_.CheckInsertSize(e, "SP_CNST_6630", kLefRear);
    ev_.CheckInsertSize(e, "SP_CNST_6631", kSefRear);
    ev_.CheckInsertStapleSize(e, "SP_CNST_6632", kLef2);
    ev_.CheckInsertStapleSize(e, "SP_CNST_6633", kSef2);
  }
  // Steps 13-28.
  OutsideType(e, kSPInsert, true, "SP_CNST_6644", kPunchType);
  // LEF sizes go to 6646 and are mirrored in 7110; the next line does the same for SEF with 6648
  // and 7111.
  for (int hole = 0; hole < 4; ++hole) PunchSize(e, "6646", "7110", kSPInsert, true, hole);
  for (int hole = 0; hole < 4; ++hole) PunchSize(e, "6648", "7111", kSPInsert, false, hole);
  PunchNeither(e, "6651", kSPInsert);
  // Only covers and inserts can come from the inserter. The flag stays down when the constraint
  // level of "SPTray8Inserter" is 10.
  if (e != nullptr && (IsCoverEntry(e) || e->GetKind() == kSPInsert) && e->GetTray8Inserter() == "On" &&
      ev_.IsFalse("SP_CNST_6868") && ev_.dm_->GetConstraintLevel("SPTray8Inserter") != 10) {
    ev_.Raise("SP_CNST_6868");
  }
  // These flags depend on nothing but the presence of an exception. The null test inside the
  // argument is needed because arguments are evaluated before Presence can test `e`.
  Presence(e, e != nullptr && e->GetKind() == kSPException,
           {"SP_CNST_6589", "SP_CNST_6586", "SP_CNST_6595", "SP_CNST_6598", "SP_CNST_6601", "SP_CNST_6604",
            "SP_CNST_7019"},
           "SP_CNST_6589");
  Presence(e, e != nullptr && IsCoverEntry(e), {"SP_CNST_6551", "SP_CNST_6548", "SP_CNST_6553", "SP_CNST_7017"},
           "SP_CNST_6551");
  // Concerns a cover set on one side of the document only: an option other than "Both".
  Presence(e, e != nullptr && IsCoverEntry(e) && e->GetCoverOption() != "Both",
           {"SP_CNST_6614", "SP_CNST_6615", "SP_CNST_6616"}, "SP_CNST_6614");
  // Three separate reasons, each with its own flag, so one cover can raise all of them: printed
  // content, a cover option in use, and a paper type that is not allowed with duplex.
  if (e != nullptr && IsCoverEntry(e)) {
    if (ev_.IsFalse("SP_CNST_6618_OPTION") && e->GetPrintingOption() == "Printed") ev_.Raise("SP_CNST_6618_OPTION");
    if (ev_.IsFalse("SP_CNST_6618_COVER") && e->GetCoverOption() != "None") ev_.Raise("SP_CNST_6618_COVER");
    if (ev_.IsFalse("SP_CNST_6618_PAPERTYPE") &&
        ev_.IsOutsideMacroList("@CM_PaperType_CanSelectWhen_Duplex", e->GetPaperType())) {
      ev_.Raise("SP_CNST_6618_PAPERTYPE");
    }
  }
  Presence(e, e != nullptr && e->GetKind() == kSPInsert,
           {"SP_CNST_6558", "SP_CNST_6566", "SP_CNST_6569", "SP_CNST_6574", "SP_CNST_6577", "SP_CNST_6580",
            "SP_CNST_6972"},
           "SP_CNST_6558");
  if (e != nullptr) {
    // Steps 29-52: folding.
    struct Fold {
      // One row ties a flag suffix to the size and type macros of that fold. "Z_FOLD" and
      // "THREE_FOLD" share both macros; "TWO_FOLD_MULTI" uses the size list of "TWO_FOLD" but the
      // type list for folding with stapling.
      const char* suffix;
      const char* size;
      const char* type;
    };
    const Fold folds[] = {{"Z_FOLD", kSizeTri, kTypeTri},
                          {"THREE_FOLD", kSizeTri, kTypeTri},
                          {"TWO_FOLD", kSizeBi, kTypeBi},
                          {"TWO_FOLD_MULTI", kSizeBi, kTypeFoldStaple}};
    // Each kind of entry has one rule number for size and one for type: 6657 and 6659 for inserts,
    // 6693 and 6695 for exceptions, 6729 and 6731 for covers. Of the covers, the size rule takes
    // only blank ones, the type rule both blank and printed ones.
    for (const Fold& f : folds) ev_.CheckInsertSize(e, Named("6657", f.suffix).c_str(), f.size);
    for (const Fold& f : folds) ev_.CheckInsertType(e, Named("6659", f.suffix).c_str(), f.type);
    for (const Fold& f : folds) ev_.CheckExceptionSize(e, Named("6693", f.suffix).c_str(), f.size);
    for (const Fold& f : folds) ev_.CheckExceptionType(e, Named("6695", f.suffix).c_str(), f.type);
    for (const Fold& f : folds) ev_.CheckBlankCoverSize(e, Named("6729", f.suffix).c_str(), f.size);
    for (const Fold& f : folds) ev_.CheckCoverType(e, Named("6731", f.suffix).c_str(), f.type);
  }
  // Steps 53-55.
  OutsideType(e, kSPException, false, "SP_CNST_6664", kStapleType);
  // Exceptions are held to the punch list even without a fed test, unlike covers (6624) and
  // inserts (6644).
  OutsideType(e, kSPException, false, "SP_CNST_6681", kPunchType);
  OutsideType(e, kSPFrontCover, false, "SP_CNST_6704", kStapleType);
  if (e != nullptr) {
    ev_.CheckExceptionSize(e, "SP_CNST_6661", kSefRear);
    ev_.CheckExceptionStapleSize(e, "SP_CNST_6662", kSef2);
    ev_.FlagIfStapleSizeInNeither(e, "SP_CNST_6663", kLef1, kSef1);
    ev_.CheckExceptionSize(e, "SP_CNST_6665", kLefRear);
    ev_.FlagIfStapleSizeInNeither(e, "SP_CNST_6666", kLef2, kSef2);
    ev_.CheckExceptionStapleSize(e, "SP_CNST_6667", kLef2);
    ev_.FlagIfStapleSizeInNeither(e, "SP_CNST_6668", kLef2, kSef2);
    ev_.CheckExceptionStapleSize(e, "SP_CNST_6669", kLef2);
    ev_.CheckExceptionStapleSize(e, "SP_CNST_6670", kSef2);
  }
  // Steps 65-73.
  for (int hole = 0; hole < 4; ++hole) PunchSize(e, "6683", "7112", kSPException, true, hole);
  // The SEF half of the exception rules; the LEF half above uses 6683 and 7112.
  for (int hole = 0; hole < 4; ++hole) PunchSize(e, "6685", "7113", kSPException, false, hole);
  PunchNeither(e, "6688", kSPException);
  if (e != nullptr) {
    // The two rear-staple rules for covers use the lists restricted to one feed direction; 7092
    // and 7093 below test the unrestricted ones.
    ev_.CheckFedBlankCoverSize(e, "SP_CNST_6701", kSefRearOnlyLef);
    ev_.CheckFedBlankCoverStapleSize(e, "SP_CNST_6702", kSef2);
    // The rules that accept either direction apply to printed covers and to covers from the
    // inserter too, while the single-direction ones are limited to blank, fed covers.
    ev_.CheckCoverStapleSizeEither(e, "SP_CNST_6703", kLef1, kSef1);
    ev_.CheckFedBlankCoverSize(e, "SP_CNST_6705", kLefRearOnlySef);
    ev_.CheckCoverStapleSizeEither(e, "SP_CNST_6706", kLef2, kSef2);
    ev_.CheckFedBlankCoverStapleSize(e, "SP_CNST_6707", kLef2);
    ev_.CheckCoverStapleSizeEither(e, "SP_CNST_6708", kLef2, kSef2);
    ev_.CheckFedBlankCoverStapleSize(e, "SP_CNST_6709", kLef2);
    ev_.CheckFedBlankCoverStapleSize(e, "SP_CNST_6710", kSef2);
  }
  // Steps 83-100.
  OutsideSize(e, kSPFrontCover, true, "SP_CNST_6721", kSizeBi);
  // Each kind has a size number and a type number: 6652 and 6654 for inserts, 6689 and 6691 for
  // exceptions, 6724 and 6726 for covers.
  OutputMethods(e, "6652", kSPInsert, true, false);
  OutputMethods(e, "6654", kSPInsert, false, false);
  OutputMethods(e, "6689", kSPException, true, false);
  OutputMethods(e, "6691", kSPException, false, false);
  // Size counts only for blank, fed covers, but the type rule on the next line covers all of them.
  OutputMethods(e, "6724", kSPFrontCover, true, true);
  OutputMethods(e, "6726", kSPFrontCover, false, false);
  // Applies to any kind of entry. Both lists must be known, since a missing one would make the
  // size look unlisted. 6852 is raised along with 6851 and is not tested separately.
  if (e != nullptr && ev_.IsFalse("SP_CNST_6851") && ev_.macros_.count("@CM_PaperSize_Small") != 0 &&
      ev_.macros_.count("@CM_PaperSize_Big") != 0 && !ev_.IsInMacroList("@CM_PaperSize_Small", e->GetPaperSize()) &&
      !ev_.IsInMacroList("@CM_PaperSize_Big", e->GetPaperSize())) {
    ev_.Raise("SP_CNST_6851");
    ev_.Raise("SP_CNST_6852");
  }
  // The cover punch rules refresh the mirrors 7108 and 7109 after entries of any kind, so the
  // mirrors are written even when the list has no covers.
  for (int hole = 0; hole < 4; ++hole) PunchSize(e, "6626", "7108", kSPFrontCover, true, hole);
  for (int hole = 0; hole < 4; ++hole) PunchSize(e, "6697", "7109", kSPFrontCover, false, hole);
  // Folding with stapling is judged in two parts: the paper type here and the paper size against
  // the booklet list on the next line. Covers have only the type part (7079); inserts have both
  // (7070 and 7074).
  OutsideType(e, kSPException, false, "SP_CNST_7085", kTypeFoldStaple);
  OutsideSize(e, kSPException, false, "SP_CNST_7087", kBooklet);
  if (e != nullptr) {
    // 7102 and 7106 test the same LEF list, 7103 and 7107 the same SEF list, so each pair ends
    // with equal values.
    ev_.CheckExceptionStapleSize(e, "SP_CNST_7102", kLef2);
    ev_.CheckExceptionStapleSize(e, "SP_CNST_7103", kSef2);
    ev_.CheckExceptionSize(e, "SP_CNST_7104", kLefRear);
    ev_.CheckExceptionSize(e, "SP_CNST_7105", kSefRear);
    ev_.CheckExceptionStapleSize(e, "SP_CNST_7106", kLef2);
    ev_.CheckExceptionStapleSize(e, "SP_CNST_7107", kSef2);
  }
  OutsideType(e, kSPFrontCover, false, "SP_CNST_7079", kTypeFoldStaple);
  if (e != nullptr) {
    ev_.CheckFedBlankCoverStapleSize(e, "SP_CNST_7090", kLef2);
    ev_.CheckFedBlankCoverStapleSize(e, "SP_CNST_7091", kSef2);
    ev_.CheckFedBlankCoverSize(e, "SP_CNST_7092", kLefRear);
    ev_.CheckFedBlankCoverSize(e, "SP_CNST_7093", kSefRear);
    ev_.CheckFedBlankCoverStapleSize(e, "SP_CNST_7094", kLef2);
    ev_.CheckFedBlankCoverStapleSize(e, "SP_CNST_7095", kSef2);
  }
  OutsideType(e, kSPInsert, false, "SP_CNST_7070", kTypeFoldStaple);
  OutsideSize(e, kSPInsert, false, "SP_CNST_7074", kBooklet);
  if (e != nullptr) {
    ev_.CheckInsertStapleSize(e, "SP_CNST_7096", kLef2);
    ev_.CheckInsertStapleSize(e, "SP_CNST_7097", kSef2);
    ev_.CheckInsertSize(e, "SP_CNST_7098", kLefRear);
    ev_.CheckInsertSize(e, "SP_CNST_7099", kSefRear);
    ev_.CheckInsertStapleSize(e, "SP_CNST_7100", kLef2);
    ev_.CheckInsertStapleSize(e, "SP_CNST_7101", kSef2);
  }
  // The bi-fold rules come as size and type pairs: 7081 and 7083 for exceptions, 7076 and 7078 for
  // covers, 7068 and 7072 for inserts.
  OutsideSize(e, kSPException, false, "SP_CNST_7081", kSizeBi);
  OutsideType(e, kSPException, false, "SP_CNST_7083", kTypeBi);
  OutsideSize(e, kSPFrontCover, true, "SP_CNST_7076", kSizeBi);
  OutsideType(e, kSPFrontCover, false, "SP_CNST_7078", kTypeBi);
  OutsideSize(e, kSPInsert, false, "SP_CNST_7068", kSizeBi);
  OutsideType(e, kSPInsert, false, "SP_CNST_7072", kTypeBi);
  if (e != nullptr) {
    // Steps 128-148: the HCSTACK and MAILBIN flags test the "None" list.
    struct Out {
      // Pairs a flag suffix with the list of paper types for that output. The macro is spelled out
      // in each row because suffix and macro ending do not always correspond.
      const char* suffix;
      const char* macro;
    };
    const Out outs[] = {{"NONE", "@CM_PaperType_CanOutput_OutputMethod_None"},
                        {"TOP", "@CM_PaperType_CanOutput_OutputMethod_Top"},
                        {"LARGESTACK", "@CM_PaperType_CanOutput_OutputMethod_LargeStack"},
                        {"FACEUP", "@CM_PaperType_CanOutput_OutputMethod_FaceUp"},
                        {"FACEDOWN", "@CM_PaperType_CanOutput_OutputMethod_FaceDown"},
                        {"HCSTACK", "@CM_PaperType_CanOutput_OutputMethod_None"},
                        {"MAILBIN", "@CM_PaperType_CanOutput_OutputMethod_None"}};
    // A cover with a type missing from the "Top" list raises "SP_CNST_7181_TOP"; one missing from
    // the Z-fold list raises all seven flags of 7181.
    for (const Out& o : outs) ev_.CheckZFoldOutput(e, kSPFrontCover, Named("7181", o.suffix).c_str(), o.macro);
    for (const Out& o : outs) ev_.CheckZFoldOutput(e, kSPException, Named("7183", o.suffix).c_str(), o.macro);
    for (const Out& o : outs) ev_.CheckZFoldOutput(e, kSPInsert, Named("7185", o.suffix).c_str(), o.macro);
    // These three look for types that are in the list, and only on covers that are not blank.
    ev_.CheckPrintedCoverType(e, "SP_CNST_7965_7966_7967_7968_INDEX1_2", "@CM_SPPaperSize_CanSelectBy_SPPaperType_Tab");
    ev_.CheckPrintedCoverType(e, "SP_CNST_7965_7966_7967_7968_OHPSHEET", "@CM_SPPaperSize_CanSelectBy_SPPaperType_OHP");
    ev_.CheckPrintedCoverType(e, "SP_CNST_7965_7966_7967_7968_EXCEPTTHICKTYPE",
                              "@CM_SPPaperSize_CanSelectBy_SPPaperType_ExceptThickType");
  }
  // Printing on one side only, the inside or the outside of the cover; "Both" does not count.
  if (e != nullptr && IsCoverEntry(e) && ev_.IsFalse("SP_CNST_7915") &&
      (e->GetPrintingOption() == "Front" || e->GetPrintingOption() == "Back")) {
    ev_.Raise("SP_CNST_7915");
  }
  // The one rule that separates the back cover from the front: any printing option but "Blank"
  // raises it.
  if (e != nullptr && e->GetKind() == kSPBackCover && ev_.IsFalse("SP_CNST_SC16251") && !IsBlank(e)) {
    ev_.Raise("SP_CNST_SC16251");
  }
  if (e != nullptr) {
    // Compares with the type keyword itself, not with a list, for entries of any kind.
    ev_.CheckThinPaper(e, "SP_CNST_6624_6644_6681_THIN_PAPER", "Thin");
    ev_.CheckSizeCannotInvert(e, "SP_CNST_PaperSize_CannotInvert", "@CM_PaperSize_Cannot_Invert");
    ev_.CheckTypeListed(e, "SP_CNST_PaperType_CannotInvert", "@CM_PaperType_Cannot_Invert");
    ev_.CheckTypeListed(e, "SP_CNST_PaperType_Tab", "@CM_PaperType_Tab");
    ev_.CheckPrePrinted(e, "SP_CNST_PaperType_PrePrinted", "@CM_PaperType_PrePrinted");
    ev_.CheckTypeListed(e, "SP_CNST_PaperType_Coated", "@CM_PaperType_Coated");
  }
  // Coil punching has its own type list, tested apart from the general punch list of 6624, 6644
  // and 6681, with the same exemption for covers and inserts from the inserter.
  OutsideType(e, kSPFrontCover, true, "SP_CNST_8904", kCoilPunchType);
  OutsideType(e, kSPInsert, true, "SP_CNST_8905", kCoilPunchType);
  OutsideType(e, kSPException, false, "SP_CNST_8906", kCoilPunchType);
  // Raised without looking at the flag first: writing "True" again for a second cover changes
  // nothing in the result.
  if (e != nullptr && IsCoverEntry(e)) ev_.Raise("SP_CNST_8975");
  if (e != nullptr && e->GetKind() == kSPException && e->GetDuplexOption() == "DuplexShortEdge") {
    ev_.Raise("SP_CNST_8980");
  }
  // Kind 0 applies the list to covers, inserts and exceptions alike.
  OutsideType(e, 0, false, "SP_CNST_9008", "@CM_PaperType_CanSelectWhen_PrefectFinishing");
  // The same entries as for 6868, but without regard to the constraint level.
  if (e != nullptr && (IsCoverEntry(e) || e->GetKind() == kSPInsert) && e->GetTray8Inserter() == "On") {
    ev_.Raise("SP_CNST_9040");
  }
}

// Reset, then the entries, then the list-wide flags: the reset must come first, since checks skip
// flags that are already "True". An empty list leaves all the rule flags at "False".
void CSPRuleEvaluator::ApplyRules() {
  if (dm_ == nullptr) return;
  ResetRuleFlags();
  CSP_ListViewDisplayInfo* list = GetSPDisplayInfo(GetSPDisplayInfoMap(), dm_, kSPListOfSheet);
  // The run keeps no results of its own; what one entry finds reaches the next through the flags
  // in the data manager.
  SPRuleRun run(*this);
  if (list != nullptr) {
    for (const auto& entry : list->Entries()) run.Entry(entry.get());
  }
  CheckInserterUsed();
  // Tells whether the list has entries at all, whatever their kind or validity.
  if (list != nullptr && list->HasEntries()) Raise("SP_CNST_7031");
}

}  // namespace Kzpf
