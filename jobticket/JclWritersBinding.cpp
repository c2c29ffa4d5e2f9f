// A perfect-bound job (body sheets bound into a cover and trimmed) as the
// finisher reads it: binding edge, trimming mode, the sizes of the finished
// book, the body paper and the cover, the cover's printing sides, paper type,
// colour and tray, and the fine adjustments of trimming and image position.
// Nothing is written unless perfect binding is on and every size can be
// determined.
#include <vector>

#include "CstHandler.h"
#include "DeviceModelMgr.h"
#include "JclWriters.h"
#include "PaperQueries.h"

namespace Kzpf {

namespace {

// The cover's paper types. This table is the finisher's and differs from
// the one of the bypass tray and the job in a few rows (for instance
// "Thick2" is SUPERTHICK here).
const JclOptionWord kCoverPaperTypes[] = {
    {"None", "OFF"}, {"Bond", "HIGHQUALITY"}, {"BondBackside", "HIGHQUALITYREV"}, {"FineThick2", "FINETHICK2"},
    {"Plain", "NORMAL"}, {"PlainS1", "NORMALS1"}, {"PlainBackside", "USED"}, {"PlainBacksideS1", "USEDS1"},
    {"Recycled", "RECYCLE"}, {"RecycledS1", "RECYCLES1"}, {"RecycledBackside", "RECYCLEREV"}, {"Thin", "THIN"},
    {"Thick1", "THICK"}, {"Thick1Backside", "THICKSIDE2"}, {"Thick1S1", "THICKS1"}, {"Thick1A", "THICK1A"},
    {"Thick1ABackside", "THICK1AREV"}, {"Thick1B", "THICK1B"}, {"Thick1BBackside", "THICK1BREV"},
    {"Thick1C", "THICK1C"}, {"Thick1CBackside", "THICK1CREV"}, {"Thick1S", "THICK1S"},
    {"Thick1SBackside", "THICK1SREV"}, {"Thick2", "SUPERTHICK"}, {"Thick2Backside", "SUPERTHICKSIDE2"},
    {"Thick2S1", "SUPERTHICKS1"}, {"Thick2A", "THICK2A"}, {"Thick2ABackside", "THICK2AREV"}, {"Thick2B", "THICK2B"},
    {"Thick2BBackside", "THICK2BREV"}, {"Thick2C", "THICK2C"}, {"Thick2CBackside", "THICK2CREV"},
    {"Thick2D", "THICK2D"}, {"Thick2DBackside", "THICK2DREV"}, {"Thick2S", "THICK2S"},
    {"Thick2SBackside", "THICK2SREV"}, {"Thick3", "THICK3"}, {"Thick3Backside", "THICK3REV"}, {"Thick4", "THICK4"},
    {"Thick4Backside", "THICK4REV"}, {"Thick_F", "THICK1FINISHER"}, {"Thick_FA", "THICK1FINISHERA"},
    {"Thick_FB", "THICK1FINISHERB"}, {"Thick_FC", "THICK1FINISHERC"}, {"Thick_FS", "THICK1FINISHERS"},
    {"OHP", "TRANSPARENCY"}, {"Punched", "PREPUNCHED"}, {"PunchedThick1", "PREPUNCHEDTHICK1"},
    {"PunchedThick2", "PREPUNCHEDTHICK2"}, {"PunchedThick3", "PREPUNCHEDTHICK3"},
    {"PunchedThick4", "PREPUNCHEDTHICK4"}, {"LetterHead", "LETTERHEAD"}, {"PrePrinted", "PREPRINTED"},
    {"Label", "LABELPAPER"}, {"Label1", "LABELPAPER1"}, {"Label2", "LABELPAPER2"}, {"Label3", "LABELPAPER3"},
    {"Tab1", "TABTHICK1"}, {"Tab2", "TABTHICK2"}, {"Tab3", "TABTHICK3"}, {"Tab4", "TABTHICK4"},
    {"Coated", "COATEDPAPER"}, {"CoatedBackside", "COATEDPAPERREV"}, {"Coated1", "COATEDPAPER"},
    {"Coated1Backside", "COATEDPAPERREV"}, {"Coated1A", "COATEDPAPERA"}, {"Coated1B", "COATEDPAPERB"},
    {"Coated2", "COATEDPAPER2"}, {"Coated2Backside", "COATEDPAPER2REV"}, {"Coated3", "COATEDPAPER3"},
    {"Coated3Backside", "COATEDPAPER3REV"}, {"Coated_F", "COATING1FINISHER"}, {"TackFilm", "TACKFILM"},
    {"Envelope", "ENVELOPE"}, {"Hagaki", "POSTCARD"}, {"HagakiBackside", "POSTCARDREV"},
    {"Glossy", "EXLUSTERPAPER"}, {"GlossyBackside", "EXLUSTERPAPERREV"}, {"Custom_PaperType01", "USER1"},
    {"Custom_PaperType02", "USER2"}, {"Custom_PaperType03", "USER3"}, {"Custom_PaperType04", "USER4"},
    {"Custom_PaperType05", "USER5"}, {"Thin_PrePrinted", "PREPRINTEDTHIN"}, {"Thick1_PrePrinted", "PREPRINTEDTHICK1"},
    {"Thick2_PrePrinted", "PREPRINTEDTHICK2"}, {"PlainS1_PrePrinted", "PREPRINTEDS1"},
    {"Thick1S1_PrePrinted", "PREPRINTEDTHICK1S1"}, {"Thick2S1_PrePrinted", "PREPRINTEDTHICK2S1"}, {"Other", "OTHER"},
};
// Ties the table to a fixed row count, so a row added or dropped by accident stops the build.
// Whoever changes the table on purpose changes this number with it.
static_assert(std::size(kCoverPaperTypes) == 90);

// The custom colours lose their leading zero on the way, so "Custom03" goes out as CUSTOM3, and
// "Auto" becomes UNSPECIFIED. A colour without a row here leaves PBCC out.
const JclOptionWord kCoverPaperColours[] = {
    {"White", "WHITE"},   {"Blue", "BLUE"},     {"Yellow", "YELLOW"},     {"Green", "GREEN"},
    {"Pink", "PINK"},     {"Clear", "CLEAR"},   {"Ivory", "IVORY"},       {"Gray", "GRAY"},
    {"Buff", "BUFF"},     {"Goldenrod", "GOLDENROD"}, {"Red", "RED"},     {"Orange", "ORANGE"},
    {"Custom01", "CUSTOM1"}, {"Custom02", "CUSTOM2"}, {"Custom03", "CUSTOM3"}, {"Custom04", "CUSTOM4"},
    {"Custom05", "CUSTOM5"}, {"Other", "OTHER"}, {"Auto", "UNSPECIFIED"},
};

// Several options share one word because the variants of a tray are one input to the finisher:
// "Tray6", "Tray6A3" and "Tray6HCF2" all become INTRAY6. The bypass is INTRAY5 and the perfect
// binding tray INTRAY9, so the digit cannot be derived from the option name.
const JclOptionWord kCoverTrays[] = {
    {"Auto", "AUTO"},      {"Tray1", "INTRAY1"},      {"Tray2", "INTRAY2"},          {"Tray3", "INTRAY3"},
    {"Tray3HC", "INTRAY3"}, {"Tray4", "INTRAY4"},     {"Tray4HC", "INTRAY4"},        {"Bypass", "INTRAY5"},
    {"Tray6", "INTRAY6"},  {"Tray6A3", "INTRAY6"},    {"Tray6HCF2", "INTRAY6"},      {"Tray6A3HCF35", "INTRAY6"},
    {"Tray6A3HCF31", "INTRAY6"}, {"Tray7", "INTRAY7"}, {"Tray7A3", "INTRAY7"},       {"PerfectBindingTray", "INTRAY9"},
};

}  // namespace

// Fills the members that Write and its helpers read: kind, short side and long side of the three
// sizes, the cut method and the binding position. On false some of them may already be set and
// others not, so the caller must not use them.
bool CJclWriter_PBRE::PrepareSizes() {
  const struct {
    const char* feature;
    const char* macro;
    std::string* kind;
  } kSizes[] = {
      {"FinishingSize", "@CM_PaperSize_Fixed_PerfectBinding_FinishingPaper", &finishingKind_},
      {"BodyPaperSize", "@CM_PaperSize_Fixed_PerfectBinding_BodyPaper", &bodyKind_},
      {"CoverPaperSize", "@CM_PaperSize_Fixed_PerfectBinding_CoverPaper", &coverKind_},
  };
  // Each row pairs a size feature with the constraint macro that lists its fixed sizes and with
  // the member that receives the result.
  for (const auto& size : kSizes) {
    std::string option;
    if (!ReadValue(size.feature, option)) return false;
    std::vector<std::string> fixed;
    // Without a manager there is no device description to evaluate the macro against. That counts
    // as failure and not as "CUSTOM", since the size would otherwise be announced with the wrong
    // kind.
    if (Manager() == nullptr ||
        !EvaluateConstraintMacro(Manager()->GetDeviceDescription(), Manager(), size.macro, "", fixed)) {
      return false;
    }
    // An option found in the macro's list is a FORMALSIZE, anything else is CUSTOM. An empty list
    // therefore makes every option CUSTOM.
    bool listed = false;
    for (const std::string& o : fixed) listed = listed || o == option;
    *size.kind = listed ? "FORMALSIZE" : "CUSTOM";
  }
  // The dimensions are needed for fixed sizes as well as custom ones, because Write sends the
  // numbers next to the kind and the trimming and centring are computed from them.
  if (!GetOptionPaperDimension(Manager(), "FinishingSize", &finishingShort_, &finishingLong_) ||
      !GetOptionPaperDimension(Manager(), "BodyPaperSize", &bodyShort_, &bodyLong_) ||
      !GetOptionPaperDimension(Manager(), "CoverPaperSize", &coverShort_, &coverLong_)) {
    return false;
  }
  return ReadValue("CutMethod", cutMethod_) && ReadValue("BindingPosition", bindingPosition_);
}

// Writes PBTC. A fixed cut method maps straight to a word; "Auto" lets GetEdgeModeKeyword choose
// one by comparing the body paper with the finished size, and the line is left out when it finds
// none. Needs the members set by PrepareSizes.
void CJclWriter_PBRE::WriteTrimming(std::string& out) {
  if (cutMethod_ != "Auto") {
    AddJobAttr(out, "PBTC",
               cutMethod_ == "CutMinForeEdge" ? "FACE" : cutMethod_ == "CutMinThreeEdges" ? "FULLBLEED" : "");
    return;
  }
  std::string mode;
  if (GetEdgeModeKeyword(bodyShort_, bodyLong_, finishingShort_, finishingLong_, &mode)) AddJobAttr(out, "PBTC", mode);
}

// Writes the image offsets for both sides of the sheet, made up of the user's shift and, for
// automatic trimming, a centring share. With the user's shift switched off the four lines still go
// out, carrying the centring alone.
void CJclWriter_PBRE::WriteImageShift(std::string& out) {
  // Half of what the short side loses in trimming. A body of 2200 and a finished size of 2100 give
  // 50; with any other cut method the share is 0.
  const int32_t centring = cutMethod_ == "Auto" ? (bodyShort_ - finishingShort_) / 2 : 0;
  int height = 0;
  int width = 0;
  // A shift that is enabled but cannot be read in full drops all four lines, the centring
  // included, so that no half-applied offset is sent.
  if (IsValue("EnableImagePositionShift", "True") &&
      (!ReadInt("ImagePositionShift_Height", height) || !ReadInt("ImagePositionShift_Width", width))) {
    return;
  }
  // The centring follows the bound edge: it is added for right binding and subtracted otherwise.
  // With a width of 10 and a centring of 50, "RightBind" gives x = 60 and "LeftBind" gives x =
  // -40. In the last branch, which takes top binding, height and width change places, so the
  // centring acts along the height shift.
  int32_t x = 0;
  int32_t y = 0;
  if (bindingPosition_ == "RightBind") {
    x = width + centring;
    y = height;
  } else if (bindingPosition_ == "LeftBind") {
    x = width - centring;
    y = height;
  } else {
    x = height - centring;
    y = width;
  }
  // The second pair mirrors x but not y: x = 60 and y = 5 go out as ISXO 60, ISXT -60, ISYO 5 and
  // ISYT 5.
  AddJobAttr(out, "ISXO", std::to_string(x));
  AddJobAttr(out, "ISXT", std::to_string(-x));
  AddJobAttr(out, "ISYO", std::to_string(y));
  AddJobAttr(out, "ISYT", std::to_string(y));
}

// Unlike the image shift there is no automatic share here, so nothing is written unless the shift
// is enabled and both values can be read.
void CJclWriter_PBRE::WriteCoverPosition(std::string& out) {
  int vertical = 0;
  int horizontal = 0;
  if (!IsValue("EnableCoverPositionShift", "True") || !ReadInt("CoverPositionShift_Vertical", vertical) ||
      !ReadInt("CoverPositionShift_Horizontal", horizontal)) {
    return;
  }
  // The start values serve right binding; the other two edges replace them. For vertical 3 and
  // horizontal 5, PBAX and PBAY are -5 and 3 for right, 5 and -3 for left, and -3 and -5 for top
  // binding, where the two directions change places.
  int x = -horizontal;
  int y = vertical;
  if (bindingPosition_ == "LeftBind") {
    x = horizontal;
    y = -vertical;
  } else if (bindingPosition_ == "TopBind") {
    x = -vertical;
    y = -horizontal;
  }
  AddJobAttr(out, "PBAX", std::to_string(x));
  AddJobAttr(out, "PBAY", std::to_string(y));
}

void CJclWriter_PBRE::Write(std::string& out) {
  // PrepareSizes stands last because it does the costly reading, and before the first line because
  // its failure must leave the output untouched.
  if (IsFaxOrForm() || !IsValue("EnablePerfectBinding", "True") || !PrepareSizes()) return;
  const bool right = bindingPosition_ == "RightBind";
  AddJobAttr(out, "PBRE",
             bindingPosition_ == "LeftBind" ? "LEFT" : bindingPosition_ == "TopBind" ? "TOP" : right ? "RIGHT" : "");
  WriteTrimming(out);
  AddJobAttr(out, "PBBP", bodyKind_);
  // For body and finished book the width is the short side and the height the long side. The cover
  // further down is the other way round: PBCH takes its short side and PBCW its long one.
  AddJobAttr(out, "PBBW", std::to_string(bodyShort_));
  AddJobAttr(out, "PBBH", std::to_string(bodyLong_));
  AddJobAttr(out, "PBTP", finishingKind_);
  AddJobAttr(out, "PBTW", std::to_string(finishingShort_));
  AddJobAttr(out, "PBTH", std::to_string(finishingLong_));
  // Shared by the four cover options below. Each use sits behind its own successful ReadValue, so
  // a value left from the option before is not looked up in the wrong table.
  std::string value;
  if (ReadValue("CoverPaperPrintingOptions", value)) {
    static const JclOptionWord kSides[] = {{"None", "OFF"}, {"FrontOnly", "OUTSIDE"}, {"BackOnly", "INSIDE"}, {"Both", "BOTH"}};
    if (const char* sides = LookupJclWord(kSides, value)) AddJobAttr(out, "PBCI", sides);
  }
  AddJobAttr(out, "PBCP", coverKind_);
  AddJobAttr(out, "PBCH", std::to_string(coverShort_));
  AddJobAttr(out, "PBCW", std::to_string(coverLong_));
  if (ReadValue("CoverPaperType", value)) {
    if (const char* type = LookupJclWord(kCoverPaperTypes, value)) AddJobAttr(out, "PBCQ", type);
  }
  if (ReadValue("CoverPaperColor", value)) {
    if (const char* colour = LookupJclWord(kCoverPaperColours, value)) AddJobAttr(out, "PBCC", colour);
  }
  if (ReadValue("CoverPaperTray", value)) {
    // A tray without a row is still written, with an empty value, whereas an unknown type or
    // colour leaves its line out.
    const char* tray = LookupJclWord(kCoverTrays, value);
    AddJobAttr(out, "PBCT", tray != nullptr ? tray : "");
  }
  // Both values are sent as read, without conversion, and only as a pair.
  std::string headTail;
  std::string fore;
  if (IsValue("EnableFinishingSizeShift", "True") && ReadValue("FinishingSizeShift_HeadTail", headTail) &&
      ReadValue("FinishingSizeShift_Fore", fore)) {
    AddJobAttr(out, "PBAH", headTail);
    AddJobAttr(out, "PBAW", fore);
  }
  WriteImageShift(out);
  std::string head;
  std::string tail;
  if (IsValue("EnableTrimAngleShift_HeadTail", "True") && ReadValue("TrimAngleShift_Head", head) &&
      ReadValue("TrimAngleShift_Tail", tail)) {
    // Right binding swaps the two ends: a head of 2 and a tail of 5 go out as PBAT 5 and PBAB 2.
    AddJobAttr(out, "PBAT", right ? tail : head);
    AddJobAttr(out, "PBAB", right ? head : tail);
  }
  int shift = 0;
  if (IsValue("EnableTrimAngleShift_Fore", "True") && ReadInt("TrimAngleShift_Fore", shift)) {
    // For right binding the sign turns, so 4 becomes -4; PBAV below follows the same rule.
    AddJobAttr(out, "PBAF", std::to_string(right ? -shift : shift));
  }
  if (IsValue("EnableTrimPositionShift", "True") && ReadInt("TrimPositionShift_HeadTail", shift)) {
    AddJobAttr(out, "PBAV", std::to_string(right ? -shift : shift));
  }
  WriteCoverPosition(out);
}

}  // namespace Kzpf
