// The three writers that fold the colour and quality settings into one
// bit-coded key and write the numbers of the first rule of the imager
// type's table that accepts it: the screens (TSCR, GSCR, ISCR and, on the
// Morvane platform, TTRC, GTRC, ITRC), the colour profiles and UCR (TCPR ...
// IUCR, RGBP) and the raster resolution and depth (RESOLUTION, BITSPERPIXEL,
// IMAGEADAPT, DRDM, DDQM). The numbers are device constants; the tables
// below are the whole of the knowledge.
#include <array>
#include <cstdint>
#include <vector>

#include "JclWriters.h"
#include "JobAttributeTable.h"

namespace Kzpf {

namespace {

// ---- Setting codes: one bit per option ----
constexpr uint16_t kAny = 0xFFFF;

// Codes within one group are distinct bits, so a rule's mask can OR together the options it
// accepts, while a key field normally holds one bit. Zero is never an option code: it marks an
// unread or unknown setting, and no mask accepts it.
constexpr uint16_t kRec = 1, kIcm = 2, kCms = 4, kCcc = 8;
constexpr uint16_t kAuto = 1, kGray = 2, kDual = 4;
constexpr uint16_t kStd = 1, kHq = 2, kHr = 4, kHalf = 8;
constexpr uint16_t kImgStd = 1, kPhoto = 2, kPres = 4, kWeb = 8, kCad = 16, kPop = 32, kImgOff = 64;
constexpr uint16_t kScrAuto = 1, kFine = 2, kScrStd = 4, kGrad = 8;
constexpr uint16_t kOn = 1, kOff = 2;
// kNoIntent is a bit outside the four real intents. A rule that asks for one intent therefore
// turns it down, while a rule with kAny in that field still accepts it.
constexpr uint16_t kSat = 1, kCon = 2, kCol = 4, kAbsIntent = 8, kNoIntent = 64;
// kOther takes bit 1 in both the source and the correction group, which is why the named
// corrections below start at 2.
constexpr uint16_t kOther = 1, kSrgb = 2, kAdobe = 4;
constexpr uint16_t kPerc = 2, kSatn = 4, kRel = 8, kAbsCorr = 16;

// One row of an option-to-code table; several option texts may share a code where the rules treat
// them alike.
struct Code {
  const char* option;
  uint16_t code;
};

// Looks the option up by exact, case-sensitive text and returns 0 when no row has it. That 0 is
// meaningful: Accepts refuses it even against kAny, so an unknown option ends in no rule matching
// unless the caller replaces the 0.
template <size_t N>
uint16_t CodeOf(const Code (&table)[N], const std::string& option) {
  for (const Code& row : table) {
    if (option == row.option) return row.code;
  }
  return 0;
}

// "General" and "Recommended" fold into the same bit, so no rule can tell them apart.
constexpr Code kAdjustCodes[] = {{"Recommended", kRec}, {"General", kRec}, {"ICMAdjustment", kIcm},
                                 {"CMSAdjustment", kCms}, {"ComplementaryColorConversion", kCcc}};
// The six two-colour options share kDual because the tables choose numbers by the kind of output,
// not by the second colour.
constexpr Code kColourCodes[] = {{"Auto", kAuto},         {"Gray", kGray},          {"DualColorRed", kDual},
                                 {"DualColorGreen", kDual}, {"DualColorBlue", kDual}, {"DualColorCyan", kDual},
                                 {"DualColorMagenta", kDual}, {"DualColorYellow", kDual}};
constexpr Code kQualityCodes[] = {{"Standard", kStd}, {"HighQuality", kHq}, {"HighResolution", kHr}, {"HalfSpeed", kHalf}};
constexpr Code kImageCodes[] = {{"Standard", kImgStd}, {"Photo", kPhoto}, {"Presentation", kPres}, {"Web", kWeb},
                                {"CAD", kCad},         {"POP", kPop},     {"Off", kImgOff}};
// These codes replace the image code in the key's image field and reuse the same bits: RT1 is 1,
// just as kImgStd is. They make sense only against the red-title tables, never against the
// ordinary ones.
constexpr Code kRedTitleCodes[] = {{"RT1", 1},   {"RT2", 2},   {"RT3", 4},   {"RT4", 8},    {"RT5", 16},
                                   {"RT6", 32},  {"RT7", 64},  {"RT8", 128}, {"RT9", 256},  {"RT10", 512}};
constexpr Code kScreenCodes[] = {{"Auto", kScrAuto}, {"Fineness", kFine}, {"Standard", kScrStd}, {"Gradation", kGrad}};
constexpr Code kOnOffCodes[] = {{"On", kOn}, {"Off", kOff}};
constexpr Code kIntentCodes[] = {{"Saturate", kSat}, {"Contrast", kCon}, {"ColorIMetric", kCol},
                                 {"AbsColorIMetric", kAbsIntent}};
constexpr Code kSourceCodes[] = {{"sRGB", kSrgb}, {"AdobeRGB", kAdobe}};
constexpr Code kCorrectionCodes[] = {{"Perceptual", kPerc}, {"Saturation", kSatn}, {"RelativeColorimetric", kRel},
                                     {"AbsoluteColorimetric", kAbsCorr}};

// ---- The screen key and rules ----
enum ScreenField { kFAdjust, kFColour, kFQuality, kFImage, kFScreen, kFGuarantee, kFHalftone, kFIntent, kFSource,
                   kFCorrection, kScreenFields };
// The masks are indexed by ScreenField, so a new field needs its place in the enum, in ScreenKey
// and in the initialiser inside Screen, all in the same order.
struct ScreenRule {
  std::array<uint16_t, kScreenFields> masks;
  // A value of 0 means that the attribute is left out, not that 0 is written.
  std::array<uint32_t, 6> values;  // TSCR, GSCR, ISCR, TTRC, GTRC, ITRC
};
using ScreenKey = std::array<uint16_t, kScreenFields>;

struct Triple {
  uint32_t t, g, i;
};
constexpr Triple All(uint32_t n) { return {n, n, n}; }

// Builds one rule from its masks. The trailing intent, source and correction masks default to
// kAny, so rules that don't depend on them can leave them out.
ScreenRule Screen(uint16_t adjust, uint16_t colour, uint16_t quality, uint16_t image, uint16_t screen,
                  uint16_t guarantee, uint16_t halftone, Triple v, bool morvane, uint16_t intent = kAny,
                  uint16_t source = kAny, uint16_t correction = kAny) {
  ScreenRule rule{{adjust, colour, quality, image, screen, guarantee, halftone, intent, source, correction},
                  {v.t, v.g, v.i, 0, 0, 0}};
  // On Morvane the same triple serves both groups: {33, 33, 34} becomes TSCR 33, GSCR 33, ISCR 34
  // and again TTRC 33, GTRC 33, ITRC 34. Otherwise the last three stay 0 and are not written.
  if (morvane) rule.values = {v.t, v.g, v.i, v.t, v.g, v.i};
  return rule;
}

// The colour table: one row, four columns of values (Dovan and QCILED,
// ZIZLaser, ZERO, DovanV2).
struct ColourScreenRow {
  uint16_t adjust, colour, quality, image, screen, guarantee, halftone;
  // Indexed by the number that ColourScreenTable receives; the order must agree with the imager
  // choice in CJclWriter_TSCR::Write.
  std::array<Triple, 4> columns;
};
// Every quality except HighResolution, which has rows of its own.
constexpr uint16_t kStdHqHalf = kStd | kHq | kHalf;
// Image type "Off" is not included, so with recommended adjustment and colour Auto it finds no row
// in the colour screen table.
constexpr uint16_t kAllImages6 = kImgStd | kPhoto | kPres | kWeb | kCad | kPop;
// CAD is split off because it treats screen Auto like Fineness, where the other image types treat
// Auto like Standard or have a row of their own.
constexpr uint16_t kNoCad5 = kImgStd | kPhoto | kPres | kWeb | kPop;
constexpr uint16_t kIcmCmsCcc = kIcm | kCms | kCcc;
// Rows are tried from the top and the first match wins. Example for Dovan: Recommended, Auto
// colour, Standard quality, CAD, screen Auto, guarantee off. The rows for Auto with other images
// refuse CAD, and the row kCad with kScrAuto | kFine gives 3; a Photo job with the same settings
// gets 5. A combination without a row, such as HalfSpeed with the guarantee on, writes no screen
// attribute.
const ColourScreenRow kColourScreenRows[] = {
    {kRec, kGray, kStdHqHalf, kAny, kScrAuto | kScrStd, kOff, kOn, {All(5), All(4), All(5), All(5)}},
    {kRec, kGray, kStdHqHalf, kAny, kFine, kOff, kOn, {All(3), All(4), All(3), All(3)}},
    {kRec, kGray, kStdHqHalf, kAny, kGrad, kOff, kOn, {All(6), All(6), All(6), All(6)}},
    {kRec, kGray, kStd, kAny, kAny, kOn, kAny, {All(1), All(1), All(1), All(1)}},
    {kRec, kGray, kStd, kAny, kAny, kOff, kOff, {All(0), All(0), All(1), All(0)}},
    {kRec, kGray, kHr, kAny, kScrAuto | kScrStd | kGrad, kAny, kAny, {All(2), All(2), All(2), All(2)}},
    {kRec, kGray, kHr, kAny, kFine, kAny, kAny, {All(11), All(11), All(11), All(11)}},
    {kRec, kAuto, kStdHqHalf, kImgStd | kPhoto | kWeb | kPop, kScrAuto, kOff, kAny, {All(5), All(4), All(5), All(5)}},
    {kRec, kAuto, kStdHqHalf, kPres, kScrAuto, kOff, kAny, {All(5), All(4), {3, 6, 5}, {3, 6, 5}}},
    {kRec, kAuto, kStdHqHalf, kAllImages6, kScrStd, kOff, kAny, {All(5), All(4), All(5), All(5)}},
    {kRec, kAuto, kStdHqHalf, kNoCad5, kFine, kOff, kAny, {All(3), All(4), All(3), All(3)}},
    {kRec, kAuto, kStdHqHalf, kCad, kScrAuto | kFine, kOff, kAny, {All(3), All(4), All(3), All(3)}},
    {kRec, kAuto, kStdHqHalf, kAllImages6, kGrad, kOff, kAny, {All(6), All(6), All(6), All(6)}},
    {kRec, kAuto, kStd, kAllImages6, kAny, kOn, kAny, {All(1), All(1), All(1), All(1)}},
    {kRec, kAuto, kHr, kNoCad5, kScrAuto | kScrStd | kGrad, kAny, kAny, {All(2), All(2), All(2), All(2)}},
    {kRec, kAuto, kHr, kCad, kScrStd | kGrad, kAny, kAny, {All(2), All(2), All(2), All(2)}},
    {kRec, kAuto, kHr, kNoCad5, kFine, kAny, kAny, {All(11), All(11), All(11), All(11)}},
    {kRec, kAuto, kHr, kCad, kScrAuto | kFine, kAny, kAny, {All(11), All(11), All(11), All(11)}},
    {kIcmCmsCcc, kAuto, kStdHqHalf, kAny, kScrAuto | kScrStd, kOff, kAny, {All(5), All(4), All(5), All(5)}},
    {kIcmCmsCcc, kAuto, kStdHqHalf, kAny, kFine, kOff, kAny, {All(3), All(4), All(3), All(3)}},
    {kIcmCmsCcc, kAuto, kStdHqHalf, kAny, kGrad, kOff, kAny, {All(6), All(6), All(6), All(6)}},
    {kIcmCmsCcc, kAuto, kStd, kAny, kAny, kOn, kAny, {All(1), All(1), All(1), All(1)}},
    {kIcmCmsCcc, kAuto, kHr, kAny, kScrAuto | kScrStd | kGrad, kAny, kAny, {All(2), All(2), All(2), All(2)}},
    {kIcmCmsCcc, kAuto, kHr, kAny, kFine, kAny, kAny, {All(11), All(11), All(11), All(11)}},
    {kAny, kDual, kStdHqHalf, kAny, kScrAuto | kScrStd, kOff, kAny, {All(5), All(4), All(5), All(5)}},
    {kAny, kDual, kStdHqHalf, kAny, kFine, kOff, kAny, {All(3), All(4), All(3), All(3)}},
    {kAny, kDual, kStdHqHalf, kAny, kGrad, kOff, kAny, {All(6), All(6), All(6), All(6)}},
    {kAny, kDual, kStd, kAny, kAny, kOn, kAny, {All(1), All(1), All(1), All(1)}},
    {kAny, kDual, kHr, kAny, kScrAuto | kScrStd | kGrad, kAny, kAny, {All(2), All(2), All(2), All(2)}},
    {kAny, kDual, kHr, kAny, kFine, kAny, kAny, {All(11), All(11), All(11), All(11)}},
};

// Picks one column of the shared rows and keeps their order, which decides the match. The column
// must be 0 to 3, since the index is not checked.
std::vector<ScreenRule> ColourScreenTable(size_t column) {
  std::vector<ScreenRule> rules;
  for (const ColourScreenRow& row : kColourScreenRows) {
    rules.push_back(Screen(row.adjust, row.colour, row.quality, row.image, row.screen, row.guarantee, row.halftone,
                           row.columns[column], false));
  }
  return rules;
}

// Auto and Standard screens have a rule only at HighResolution; at the other qualities they match
// nothing and the screen attributes are left out.
std::vector<ScreenRule> MonoScreenTable() {
  return {
      Screen(kAny, kAny, kStdHqHalf, kAny, kFine, kAny, kAny, All(2), false),
      Screen(kAny, kAny, kStdHqHalf, kAny, kGrad, kAny, kAny, All(1), false),
      Screen(kAny, kAny, kHr, kAny, kScrAuto | kScrStd | kGrad, kAny, kAny, All(2), false),
      Screen(kAny, kAny, kHr, kAny, kFine, kAny, kAny, All(11), false),
  };
}

// Quality has no influence on the number here, but it must still have been recognised, because a 0
// in the key fails against kAny too.
std::vector<ScreenRule> MorvaneMonoScreenTable() {
  return {
      Screen(kAny, kAny, kAny, kAny, kScrAuto | kScrStd | kGrad, kAny, kAny, All(66), true),
      Screen(kAny, kAny, kAny, kAny, kFine, kAny, kAny, All(64), true),
  };
}

// Only Gradation and Fineness have rules. Both ask for kOther as source and correction, so a job
// that names a source profile or a colour correction matches neither.
std::vector<ScreenRule> MonoMorvaneLm1V2ScreenTable() {
  return {
      Screen(kAny, kAny, kAny, kAny, kGrad, kAny, kAny, All(66), true, kAny, kOther, kOther),
      Screen(kAny, kAny, kAny, kAny, kFine, kAny, kAny, All(64), true, kAny, kOther, kOther),
  };
}

// The MorvaneXRC table; with `lm1` the ColorMorvaneLM1 changes: its rules
// for screen Auto and output colour Auto accept only the correction
// "other", and nine rules more.
std::vector<ScreenRule> MorvaneScreenTable(bool lm1) {
  // The profile rules appended for `lm1` stand at the end of the list, behind the Auto rules. With
  // kAny here the earlier rules would catch those jobs first: Recommended, Standard image, sRGB
  // and Perceptual would give 11, 11, 12 instead of falling through to 41, 41, 42.
  const uint16_t autoCorrection = lm1 ? kOther : kAny;
  // Fixes colour Auto and screen Auto and leaves quality, guarantee, halftone and source open, so
  // each call states just what differs between the Auto rules.
  auto autoRule = [&](uint16_t adjust, uint16_t image, uint16_t intent, Triple v) {
    return Screen(adjust, kAuto, kAny, image, kScrAuto, kAny, kAny, v, true, intent, kAny, autoCorrection);
  };
  // These are all the adjustment bits there are, so the mask accepts the same keys as kAny would.
  const uint16_t kRecIcmCmsCcc = kRec | kIcm | kCms | kCcc;
  // Two-colour output has no rule in this table and so gets no screen attributes. The All(0) rules
  // for CAD and the absolute intent write nothing either, but they do match and thereby end the
  // search.
  std::vector<ScreenRule> rules = {
      Screen(kRec, kGray, kAny, kAny, kScrAuto, kAny, kAny, {33, 33, 34}, true),
      Screen(kRec, kGray, kAny, kAny, kFine, kAny, kAny, All(64), true),
      Screen(kRec, kGray, kAny, kAny, kScrStd, kAny, kAny, All(65), true),
      Screen(kRec, kGray, kAny, kAny, kGrad, kAny, kAny, All(66), true),
      autoRule(kRec, kImgStd, kAny, {11, 11, 12}),
      autoRule(kRec, kPhoto, kAny, {13, 13, 14}),
      autoRule(kRec, kPres, kAny, {15, 15, 16}),
      autoRule(kRec, kWeb, kAny, {17, 17, 18}),
      autoRule(kRec, kPop, kAny, {19, 19, 20}),
      autoRule(kRec, kCad, kAny, All(0)),
      Screen(kRecIcmCmsCcc, kAuto, kAny, kAny, kFine, kAny, kAny, All(61), true),
      Screen(kRecIcmCmsCcc, kAuto, kAny, kAny, kScrStd, kAny, kAny, All(62), true),
      Screen(kRecIcmCmsCcc, kAuto, kAny, kAny, kGrad, kAny, kAny, All(63), true),
      autoRule(kIcm, kAny, kSat, {29, 29, 30}),
      autoRule(kIcm, kAny, kCon, {25, 25, 26}),
      autoRule(kIcm, kAny, kCol, {27, 27, 28}),
      autoRule(kIcm, kAny, kAbsIntent, All(0)),
      autoRule(kCms, kAny, kAny, {23, 23, 24}),
      autoRule(kCcc, kAny, kAny, All(31)),
  };
  if (lm1) {
    // Image type "Off" has a rule for screen Auto only here; without `lm1` such a job matches
    // nothing.
    rules.push_back(autoRule(kRec, kImgOff, kAny, All(31)));
    // One row per pair of named source and named correction. The numbers rise by two per row, from
    // 41, 41, 42 for sRGB with Perceptual to 55, 55, 56 for AdobeRGB with AbsoluteColorimetric.
    const struct {
      uint16_t source, correction;
      Triple v;
    } kProfiles[] = {{kSrgb, kPerc, {41, 41, 42}},  {kSrgb, kSatn, {43, 43, 44}},  {kSrgb, kRel, {45, 45, 46}},
                     {kSrgb, kAbsCorr, {47, 47, 48}}, {kAdobe, kPerc, {49, 49, 50}}, {kAdobe, kSatn, {51, 51, 52}},
                     {kAdobe, kRel, {53, 53, 54}},  {kAdobe, kAbsCorr, {55, 55, 56}}};
    for (const auto& p : kProfiles) {
      // The adjustment and image type are left open because the named pair alone decides the
      // number. Screen and colour must still both be Auto; other screens were already matched by
      // the rules above.
      rules.push_back(Screen(kAny, kAuto, kAny, kAny, kScrAuto, kAny, kAny, p.v, true, kAny, p.source, p.correction));
    }
  }
  return rules;
}

// The number is the same whichever red title is chosen. The kAny masks still require each key
// field to be non-zero, so an unread screen or quality stops the output here as well.
std::vector<ScreenRule> RedTitleScreenTable() {
  return {Screen(kAny, kAny, kAny, kAny, kAny, kAny, kAny, All(75), true)};
}

// A rule accepts a key when every field shares at least one bit with its mask. Example: kStdHqHalf
// is 1 | 2 | 8 = 11, so HalfSpeed (8) passes and HighResolution (4) fails because 11 & 4 is 0.
template <size_t N>
bool Accepts(const std::array<uint16_t, N>& masks, const std::array<uint16_t, N>& key) {
  for (size_t i = 0; i < N; ++i) {
    // A key field of 0 fails here for every mask, since even 0xFFFF & 0 is 0. This is how a
    // missing or unknown setting suppresses the output without a separate check.
    if ((masks[i] & key[i]) == 0) return false;
  }
  return true;
}

std::string Decimal(uint32_t value) { return std::to_string(value); }

// The adjustment mode and ICM intent of the key, by PDL kind; shared by the
// screen and the colour-profile key.
void ReadAdjustmentAndIntent(CJclWriter& writer, uint16_t* adjust, uint16_t* intent) {
  *adjust = 0;
  std::string adjustValue;
  // Records that the mode was really read, since the intent below may be taken only from a job
  // whose adjustment mode was consulted.
  bool adjustRead = false;
  switch (writer.GetPdlKind()) {
    case kPdlPostScript:
    case kPdlPcl:
      adjustRead = writer.GetValueOrDefault("ImageAdjustmentMode", adjustValue);
      if (adjustRead) *adjust = CodeOf(kAdjustCodes, adjustValue);
      break;
    // A Kova job reaches the adjustment mode only through its graphics mode. "General" stands for
    // the recommended adjustment at once, and the mode is read only under "Expert".
    case kPdlKova: {
      std::string graphics;
      if (writer.GetValueOrDefault("GraphicsMode", graphics)) {
        if (graphics == "General") {
          *adjust = kRec;
        } else if (graphics == "Expert") {
          adjustRead = writer.GetValueOrDefault("ImageAdjustmentMode", adjustValue);
          // Under "Expert" the option "Recommended" leaves the field at 0, which no rule accepts
          // unless the caller overwrites it, as forceMono does in the screen writer.
          if (adjustRead && adjustValue != "Recommended") *adjust = CodeOf(kAdjustCodes, adjustValue);
        }
      }
      break;
    }
    // Other PDL kinds keep adjustment 0 and thus match no rule, again unless the caller sets the
    // field itself.
    default:
      break;
  }
  *intent = kNoIntent;
  std::string intentValue;
  // The intent counts only with ICM adjustment; in the other modes a stored intent is ignored and
  // kNoIntent stays.
  if (adjustRead && adjustValue == "ICMAdjustment" && writer.GetValueOrDefault("ICMIntent", intentValue)) {
    // An intent the table doesn't know must not overwrite kNoIntent with 0, or rules that leave
    // the intent open would refuse the key too.
    if (uint16_t code = CodeOf(kIntentCodes, intentValue)) *intent = code;
  }
}

// The source profile and correction: "other" unless a PS job in the expert
// graphics mode names them.
void ReadProfileAndCorrection(CJclWriter& writer, uint16_t* source, uint16_t* correction) {
  *source = kOther;
  *correction = kOther;
  std::string graphics;
  // The tests run in this order on purpose: `graphics` is filled by the second one and compared in
  // the third.
  if (writer.GetPdlKind() != kPdlPostScript || !writer.GetValueOrDefault("GraphicsMode", graphics) ||
      graphics != "Expert") {
    return;
  }
  std::string value;
  if (writer.GetValueOrDefault("SourceRGBProfile", value)) {
    // An unknown name is turned back into kOther, because a plain 0 would make every rule refuse
    // the job instead of treating it as one without a named profile.
    const uint16_t code = CodeOf(kSourceCodes, value);
    *source = code != 0 ? code : kOther;
  }
  if (writer.GetValueOrDefault("RGBColorCorrection", value)) {
    const uint16_t code = CodeOf(kCorrectionCodes, value);
    *correction = code != 0 ? code : kOther;
  }
}

// The red-title code of "ImageType_RedTitle", 0 when it names none.
uint16_t RedTitleCode(CJclWriter& writer) {
  std::string value;
  return writer.GetValueOrDefault("ImageType_RedTitle", value) ? CodeOf(kRedTitleCodes, value) : 0;
}

// Writes the attributes of the first accepting rule and then stops, so the order of `rules` is
// part of their meaning. When no rule accepts the key, nothing is written.
void WriteMatchingScreenRule(CJclWriter& writer, std::string& out, const std::vector<ScreenRule>& rules,
                             const ScreenKey& key) {
  std::string platform;
  if (!writer.ReadValue("pfsst_DevicePF", platform)) return;
  // The order must follow ScreenRule::values, as both are indexed by the same counter.
  static const char* const kKeys[] = {"TSCR", "GSCR", "ISCR", "TTRC", "GTRC", "ITRC"};
  for (const ScreenRule& rule : rules) {
    if (!Accepts(rule.masks, key)) continue;
    // The last three attributes belong to the Morvane platform alone. The limit also holds when a
    // rule carries six values but the job's platform is another one.
    const size_t count = platform == kMorvane ? 6 : 3;
    for (size_t i = 0; i < count; ++i) {
      if (rule.values[i] != 0) writer.AddJobAttr(out, kKeys[i], Decimal(rule.values[i]));
    }
    // Ends the search even if the matched rule held only zeros, so such a rule blocks the ones
    // after it.
    return;
  }
}

// ---- Colour profiles ----
enum ProfileField { kPAdjust, kPColour, kPQuality, kPImage, kPGuarantee, kPIntent, kPSource, kPCorrection,
                    kProfileFields };
// Works like ScreenRule, but the key has no screen or halftone field, so neither setting affects
// the colour profiles.
struct ProfileRule {
  std::array<uint16_t, kProfileFields> masks;
  std::array<uint32_t, 6> values;  // TCPR, GCPR, ICPR, TUCR, GUCR, IUCR
};
using ProfileKey = std::array<uint16_t, kProfileFields>;

// Joins the two triples into the six values in the order the writer emits them. They are passed
// separately because many rules write a profile but no UCR, given as All(0).
ProfileRule Profile(uint16_t adjust, uint16_t colour, uint16_t quality, uint16_t image, uint16_t guarantee,
                    Triple profile, Triple ucr, uint16_t intent = kAny, uint16_t source = kAny,
                    uint16_t correction = kAny) {
  return {{adjust, colour, quality, image, guarantee, intent, source, correction},
          {profile.t, profile.g, profile.i, ucr.t, ucr.g, ucr.i}};
}

// Needs just two sets of numbers, as four of the imager types share the first; ColourProfileTable
// picks the set.
struct ColourProfileRow {
  uint16_t adjust, colour, quality, image, guarantee;
  Triple first, firstUcr, zero, zeroUcr;  // Dovan, QCILED, ZIZLaser, DovanV2; ZERO
};
// Leaves out HalfSpeed, which therefore has profile rows only with the recommended adjustment and
// colour Auto.
constexpr uint16_t kStdHq = kStd | kHq;
// Example: Recommended, Auto, Standard quality, Presentation. With the guarantee off, Dovan gets
// profiles 26, 26, 27 and the same UCR numbers, and ZERO gets 5, 5, 6. With the guarantee on, both
// get 5, 5, 6 and no UCR. Gray output has no row, so it writes no colour profile on these imagers.
const ColourProfileRow kColourProfileRows[] = {
    {kRec, kAuto, kStdHqHalf, kImgStd, kOff, {24, 24, 25}, {24, 24, 25}, {3, 3, 4}, {3, 3, 4}},
    {kRec, kAuto, kStdHqHalf, kPres, kOff, {26, 26, 27}, {26, 26, 27}, {5, 5, 6}, {5, 5, 6}},
    {kRec, kAuto, kStdHqHalf, kPhoto, kOff, All(22), All(22), All(1), All(1)},
    {kRec, kAuto, kStdHqHalf, kWeb, kOff, All(23), All(23), All(2), All(2)},
    {kRec, kAuto, kStdHqHalf, kPop, kOff, All(32), All(32), All(11), All(11)},
    {kRec, kAuto, kStdHqHalf, kCad, kOff, All(36), All(36), All(13), All(13)},
    {kRec, kAuto, kStd, kImgStd, kOn, {3, 3, 4}, All(0), {3, 3, 4}, All(0)},
    {kRec, kAuto, kStd, kPres, kOn, {5, 5, 6}, All(0), {5, 5, 6}, All(0)},
    {kRec, kAuto, kStd, kPhoto, kOn, All(1), All(0), All(1), All(0)},
    {kRec, kAuto, kStd, kWeb, kOn, All(2), All(0), All(2), All(0)},
    {kRec, kAuto, kStd, kPop, kOn, All(11), All(0), All(11), All(0)},
    {kRec, kAuto, kStd, kCad, kOn, All(13), All(0), All(13), All(0)},
    {kRec, kAuto, kHr, kImgStd, kAny, {3, 3, 4}, All(0), {3, 3, 4}, All(0)},
    {kRec, kAuto, kHr, kPres, kAny, {5, 5, 6}, All(0), {5, 5, 6}, All(0)},
    {kRec, kAuto, kHr, kPhoto, kAny, All(1), All(0), All(1), All(0)},
    {kRec, kAuto, kHr, kWeb, kAny, All(2), All(0), All(2), All(0)},
    {kRec, kAuto, kHr, kPop, kAny, All(11), All(0), All(11), All(0)},
    {kRec, kAuto, kHr, kCad, kAny, All(13), All(0), All(13), All(0)},
    {kIcm | kCms, kAuto, kStdHq, kAny, kOff, {29, 29, 22}, {29, 29, 22}, {8, 8, 1}, {8, 8, 1}},
    {kIcm | kCms, kAuto, kStd, kAny, kOn, {8, 8, 1}, All(0), {8, 8, 1}, All(0)},
    {kIcm | kCms, kAuto, kHr, kAny, kAny, {8, 8, 1}, All(0), {8, 8, 1}, All(0)},
    {kCcc, kAuto, kStdHq, kAny, kOff, All(28), All(28), All(7), All(7)},
    {kCcc, kAuto, kStd, kAny, kOn, All(7), All(0), All(7), All(0)},
    {kCcc, kAuto, kHr, kAny, kAny, All(7), All(0), All(7), All(0)},
    {kAny, kDual, kStdHq, kAny, kOff, All(28), All(28), All(7), All(7)},
    {kAny, kDual, kStd, kAny, kOn, All(7), All(0), All(7), All(0)},
    {kAny, kDual, kHr, kAny, kAny, All(7), All(0), All(7), All(0)},
};

// `zero` selects the numbers of the ZERO imager; the masks are the same for both choices.
std::vector<ProfileRule> ColourProfileTable(bool zero) {
  std::vector<ProfileRule> rules;
  for (const ColourProfileRow& row : kColourProfileRows) {
    rules.push_back(Profile(row.adjust, row.colour, row.quality, row.image, row.guarantee,
                            zero ? row.zero : row.first, zero ? row.zeroUcr : row.firstUcr));
  }
  return rules;
}

std::vector<ProfileRule> MorvaneProfileTable(bool lm1) {
  // Serves the same purpose as in MorvaneScreenTable: it keeps the Auto rules from catching jobs
  // with a named correction before the profile rules at the end are reached.
  const uint16_t autoCorrection = lm1 ? kOther : kAny;
  auto autoRule = [&](uint16_t adjust, uint16_t image, uint16_t intent, Triple v, Triple ucr) {
    return Profile(adjust, kAuto, kAny, image, kAny, v, ucr, intent, kAny, autoCorrection);
  };
  // Unlike the screen table, these rules apply whatever screen is chosen. The last one takes all
  // gray output, whatever its adjustment mode, provided that mode was recognised.
  std::vector<ProfileRule> rules = {
      autoRule(kRec, kImgStd, kAny, {11, 11, 12}, {11, 11, 12}),
      autoRule(kRec, kPhoto, kAny, {13, 13, 14}, {13, 13, 14}),
      autoRule(kRec, kPres, kAny, {15, 15, 16}, {15, 15, 16}),
      autoRule(kRec, kWeb, kAny, {17, 17, 18}, {17, 17, 18}),
      autoRule(kRec, kPop, kAny, {19, 19, 20}, {19, 19, 20}),
      autoRule(kRec, kCad, kAny, All(0), All(0)),
      autoRule(kIcm, kAny, kSat, {29, 29, 30}, {29, 29, 30}),
      autoRule(kIcm, kAny, kCon, {25, 25, 26}, {25, 25, 26}),
      autoRule(kIcm, kAny, kCol, {27, 27, 28}, {27, 27, 28}),
      autoRule(kIcm, kAny, kAbsIntent, All(0), All(0)),
      autoRule(kCms, kAny, kAny, {23, 23, 24}, {23, 23, 24}),
      autoRule(kCcc, kAny, kAny, All(31), All(31)),
      Profile(kAny, kGray, kAny, kAny, kAny, {33, 33, 34}, {33, 33, 34}),
  };
  if (lm1) {
    // Here the UCR is All(0), so only the three profile attributes are written, in contrast to the
    // kCcc rule with the same profile number.
    rules.push_back(autoRule(kRec, kImgOff, kAny, All(31), All(0)));
    const struct {
      uint16_t source, correction;
      Triple v;
    } kProfiles[] = {{kSrgb, kPerc, {41, 41, 42}},  {kSrgb, kSatn, {43, 43, 44}},  {kSrgb, kRel, {45, 45, 46}},
                     {kSrgb, kAbsCorr, {47, 47, 48}}, {kAdobe, kPerc, {49, 49, 50}}, {kAdobe, kSatn, {51, 51, 52}},
                     {kAdobe, kRel, {53, 53, 54}},  {kAdobe, kAbsCorr, {55, 55, 56}}};
    for (const auto& p : kProfiles) {
      // The source mask holds exactly one profile bit, and WriteMatchingColourProfileRule relies
      // on that to decide whether and how RGBP is written.
      rules.push_back(Profile(kAny, kAuto, kAny, kAny, kAny, p.v, All(0), kAny, p.source, p.correction));
    }
  }
  return rules;
}

// One rule per red title, found through the code that RedTitleCode put into the image field.
std::vector<ProfileRule> RedTitleProfileTable() {
  std::vector<ProfileRule> rules;
  for (uint16_t n = 1; n <= 10; ++n) {
    // Title n has mask 1 << (n - 1) and value 69 + n: RT1 is mask 1 with value 70, RT10 is mask
    // 512 with value 79. The masks must stay in step with kRedTitleCodes.
    const uint32_t value = 69u + n;
    rules.push_back(Profile(kAny, kAny, kAny, static_cast<uint16_t>(1u << (n - 1)), kAny, All(value), All(value)));
  }
  return rules;
}

// Follows the same first-match scheme as the screen writer, but tries all six attributes on every
// platform.
void WriteMatchingColourProfileRule(CJclWriter& writer, std::string& out, const std::vector<ProfileRule>& rules,
                                    const ProfileKey& key) {
  static const char* const kKeys[] = {"TCPR", "GCPR", "ICPR", "TUCR", "GUCR", "IUCR"};
  for (const ProfileRule& rule : rules) {
    if (!Accepts(rule.masks, key)) continue;
    for (size_t i = 0; i < 6; ++i) {
      if (rule.values[i] != 0) writer.AddJobAttr(out, kKeys[i], Decimal(rule.values[i]));
    }
    // Tests the rule's mask, not the key. A job that names sRGB but was matched by a rule open to
    // any source has kAny here and gets no RGBP.
    if (rule.masks[kPSource] == kSrgb) writer.AddJobAttr(out, "RGBP", "SRGB");
    if (rule.masks[kPSource] == kAdobe) writer.AddJobAttr(out, "RGBP", "ADOBERGB");
    return;
  }
}

// ---- Image quality ----
enum QualityField { kQQuality, kQColour, kQHalftone, kQGuarantee, kQSmoothing, kQualityFields };
constexpr uint32_t kDrdmRaster = 1, kDrdmQciFast = 2, kDrdmQciQuality = 4;
// A rule whose ddqm is 0 writes no DDQM at all.
constexpr uint32_t kDdqmStandard = 1, kDdqmHighQuality = 2;
struct QualityRule {
  std::array<uint16_t, kQualityFields> masks;
  uint32_t resolution, bitsPerPixel, drdm, ddqm;
};
using QualityKey = std::array<uint16_t, kQualityFields>;

// `rule` tells a column that has no rule for the row from one that has numbers; without it, the
// row would match and end the search with nothing to write.
struct QualityCell {
  bool rule;
  uint32_t resolution, bitsPerPixel, drdm, ddqm;
};
constexpr QualityCell Cell(uint32_t r, uint32_t b, uint32_t drdm, uint32_t ddqm = 0) { return {true, r, b, drdm, ddqm}; }
constexpr QualityCell kNoRule{false, 0, 0, 0, 0};

// The columns are grouped differently from ColourScreenRow: here QCILED shares its column with
// ZIZLaser, not with Dovan.
struct ColourQualityRow {
  uint16_t quality, colour, halftone, guarantee;
  std::array<QualityCell, 4> cells;  // Dovan; QCILED and ZIZLaser; ZERO; DovanV2
};
// Example: Standard quality, Gray, halftone off, guarantee off gives 600 and 8 bits on Dovan, 300
// and 8 bits on QCILED, and 600 and 1 bit on ZERO. With the guarantee on, each column drops to 1
// bit at 600. HalfSpeed has numbers only in the last two columns.
const ColourQualityRow kColourQualityRows[] = {
    {kStd, kAuto | kDual, kAny, kOff,
     {Cell(600, 8, kDrdmRaster), Cell(300, 8, kDrdmQciFast), Cell(600, 8, kDrdmRaster, kDdqmStandard),
      Cell(600, 8, kDrdmRaster, kDdqmStandard)}},
    {kStd, kAuto | kDual, kAny, kOn,
     {Cell(600, 1, kDrdmRaster), Cell(600, 1, kDrdmRaster), Cell(600, 1, kDrdmRaster, kDdqmStandard),
      Cell(600, 1, kDrdmRaster, kDdqmStandard)}},
    {kStd, kGray, kOn, kOff,
     {Cell(600, 8, kDrdmRaster), Cell(300, 8, kDrdmQciFast), Cell(600, 8, kDrdmRaster, kDdqmStandard),
      Cell(600, 8, kDrdmRaster, kDdqmStandard)}},
    {kStd, kGray, kOn | kOff, kOn,
     {Cell(600, 1, kDrdmRaster), Cell(600, 1, kDrdmRaster), Cell(600, 1, kDrdmRaster, kDdqmStandard),
      Cell(600, 1, kDrdmRaster, kDdqmStandard)}},
    {kStd, kGray, kOff, kOff,
     {Cell(600, 8, kDrdmRaster), Cell(300, 8, kDrdmQciFast), Cell(600, 1, kDrdmRaster, kDdqmStandard),
      Cell(600, 8, kDrdmRaster, kDdqmStandard)}},
    {kHq, kAny, kAny, kAny,
     {Cell(600, 8, kDrdmRaster), Cell(300, 8, kDrdmQciQuality), Cell(600, 8, kDrdmRaster, kDdqmStandard),
      Cell(600, 8, kDrdmRaster, kDdqmStandard)}},
    {kHr, kAny, kAny, kAny,
     {Cell(1200, 1, kDrdmRaster), Cell(1200, 1, kDrdmRaster), Cell(1200, 1, kDrdmRaster, kDdqmStandard),
      Cell(1200, 1, kDrdmRaster, kDdqmStandard)}},
    {kHalf, kAny, kAny, kAny,
     {kNoRule, kNoRule, Cell(600, 8, kDrdmRaster, kDdqmHighQuality), Cell(600, 8, kDrdmRaster, kDdqmHighQuality)}},
};

QualityRule Quality(uint16_t quality, uint16_t colour, uint16_t halftone, uint16_t guarantee, uint16_t smoothing,
                    const QualityCell& cell) {
  return {{quality, colour, halftone, guarantee, smoothing}, cell.resolution, cell.bitsPerPixel, cell.drdm, cell.ddqm};
}

// Cells marked kNoRule are skipped, so HalfSpeed in columns 0 and 1 finds no rule and writes
// nothing. As with the screen table, the column must be 0 to 3.
std::vector<QualityRule> ColourQualityTable(size_t column) {
  std::vector<QualityRule> rules;
  for (const ColourQualityRow& row : kColourQualityRows) {
    if (row.cells[column].rule) {
      rules.push_back(Quality(row.quality, row.colour, row.halftone, row.guarantee, kAny, row.cells[column]));
    }
  }
  return rules;
}

// HighQuality and HalfSpeed have no rule here, and Standard accepts only gray output.
std::vector<QualityRule> MonoQualityTable() {
  return {Quality(kStd, kGray, kAny, kAny, kAny, Cell(600, 1, kDrdmRaster)),
          Quality(kHr, kAny, kAny, kAny, kAny, Cell(1200, 1, kDrdmRaster))};
}

// Text smoothing decides the depth: off gives 8 bits per pixel, on gives 1, both at 600.
std::vector<QualityRule> MorvaneQualityTable(bool lm1) {
  std::vector<QualityRule> rules = {
      Quality(kStd, kAuto | kGray, kAny, kAny, kOff, Cell(600, 8, kDrdmRaster)),
      Quality(kStd, kAuto | kGray, kAny, kAny, kOn, Cell(600, 1, kDrdmRaster)),
      Quality(kHq, kAuto, kAny, kAny, kOff, Cell(600, 8, kDrdmRaster)),
      Quality(kHq, kAuto, kAny, kAny, kOn, Cell(600, 1, kDrdmRaster)),
  };
  // HighResolution exists only without `lm1`; with it, that quality matches no rule and no
  // resolution is written.
  if (!lm1) rules.push_back(Quality(kHr, kAny, kAny, kAny, kAny, Cell(1200, 1, kDrdmRaster)));
  return rules;
}

// With smoothing on, HighResolution shares the Standard rule and gets 600 at 1 bit; it reaches
// 1200 only with smoothing off.
std::vector<QualityRule> MonoMorvaneLm1V2QualityTable() {
  return {Quality(kStd, kGray, kAny, kAny, kOff, Cell(600, 8, kDrdmRaster)),
          Quality(kStd | kHr, kGray, kAny, kAny, kOn, Cell(600, 1, kDrdmRaster)),
          Quality(kHr, kGray, kAny, kAny, kOff, Cell(1200, 1, kDrdmRaster))};
}

// Returns a null pointer for a code without a text, which the caller takes as the sign to leave
// DRDM out.
const char* DrdmText(uint32_t code) {
  switch (code) {
    case kDrdmRaster:
    case 8:
      return "RASTER";
    case kDrdmQciFast:
      return "QCIFAST";
    case kDrdmQciQuality:
      return "QCIQUALITY";
    default:
      return nullptr;
  }
}

// Writes the numbers of the first accepting rule. IMAGEADAPT comes from the key and the platform
// instead, so it can differ between jobs that match the same rule.
void WriteMatchingImageQualityRule(CJclWriter& writer, std::string& out, const std::vector<QualityRule>& rules,
                                   const QualityKey& key) {
  for (const QualityRule& rule : rules) {
    if (!Accepts(rule.masks, key)) continue;
    if (rule.resolution != 0) writer.AddSetNumber(out, "RESOLUTION", Decimal(rule.resolution));
    if (rule.bitsPerPixel != 0) writer.AddSetNumber(out, "BITSPERPIXEL", Decimal(rule.bitsPerPixel));
    std::string platform;
    // PostScript jobs get no IMAGEADAPT. If the platform can't be read, only this part is skipped
    // and DRDM and DDQM still follow.
    if (writer.GetPdlKind() != kPdlPostScript && writer.ReadValue("pfsst_DevicePF", platform)) {
      if (platform != kMorvane) {
        // High quality is tested before the guarantee and wins over it: HighQuality with the
        // guarantee on still gives ON.
        if (key[kQQuality] == kHq) {
          writer.AddSetLine(out, "IMAGEADAPT", "ON", false);
        } else if (key[kQGuarantee] == kOn) {
          writer.AddSetLine(out, "IMAGEADAPT", "OFF", false);
        } else if (key[kQGuarantee] == kOff) {
          writer.AddSetLine(out, "IMAGEADAPT", "ON", false);
        }
      } else if (key[kQSmoothing] == kOn) {
        writer.AddSetLine(out, "IMAGEADAPT", "OFF", false);
      }
    }
    if (const char* drdm = DrdmText(rule.drdm)) writer.AddJobAttr(out, "DRDM", drdm);
    if (rule.ddqm == kDdqmStandard) writer.AddJobAttr(out, "DDQM", "STANDARD");
    if (rule.ddqm == kDdqmHighQuality) writer.AddJobAttr(out, "DDQM", "HIGHQUALITY");
    return;
  }
}

// A setting that can't be read counts as off, while one with an unknown text yields 0 and so
// blocks every rule. `withDefault` chooses whether the setting's default may stand in for a
// missing value.
uint16_t OnOffOrOff(CJclWriter& writer, const char* feature, bool withDefault) {
  std::string value;
  const bool read = withDefault ? writer.GetValueOrDefault(feature, value) : writer.ReadValue(feature, value);
  return read ? CodeOf(kOnOffCodes, value) : kOff;
}

}  // namespace

// Fills the screen key from the job, picks the table by imager type and lets
// WriteMatchingScreenRule do the output. Barcode mode and red titles are settled first because
// they bypass the imager's ordinary table.
void CJclWriter_TSCR::Write(std::string& out) {
  if (!PassesPostScriptGate() || IsFaxOrForm()) return;
  ScreenKey key{};
  std::string value;
  if (IsValue("BarcodeMode", "On")) {
    std::string imager;
    // When the imager type can't be read, barcode mode is not handled here and control goes on to
    // the ordinary path.
    if (ReadValue("pfsst_ImagerType", imager)) {
      if (imager != "MonoMorvaneLM1V2") {
        for (const char* k : {"TSCR", "GSCR", "ISCR"}) AddJobAttr(out, k, "12");
      } else if (IsValue("OutputColor", "Gray")) {
        // This imager gets both groups of three, and only for gray output; with another output
        // colour, barcode mode writes nothing and still returns.
        AddJobAttr(out, "TSCR", "37");
        AddJobAttr(out, "GSCR", "37");
        AddJobAttr(out, "ISCR", "38");
        AddJobAttr(out, "TTRC", "37");
        AddJobAttr(out, "GTRC", "37");
        AddJobAttr(out, "ITRC", "38");
      }
      return;
    }
  }
  ReadAdjustmentAndIntent(*this, &key[kFAdjust], &key[kFIntent]);
  // An unreadable output colour counts as gray here, whereas the colour-profile writer leaves it
  // at 0 and so writes nothing.
  key[kFColour] = GetValueOrDefault("OutputColor", value) ? CodeOf(kColourCodes, value) : kGray;
  key[kFQuality] = GetValueOrDefault("ImageQuality", value) ? CodeOf(kQualityCodes, value) : 0;
  key[kFImage] = GetValueOrDefault("ImageType", value) ? CodeOf(kImageCodes, value) : 0;
  // If the screen can't be read, its field keeps the 0 from the initialisation and no rule will
  // match.
  if (GetValueOrDefault("Screen", value)) {
    key[kFScreen] = CodeOf(kScreenCodes, value);
    // The switch changes only screen Auto, as an explicit choice stays. On Dovan, a Recommended,
    // Auto colour, Standard quality Photo job with the guarantee off then gets 3 instead of 5.
    if (GetValueOrDefault("DarurOdureVirer", value) && value == "On" && key[kFScreen] == kScrAuto) {
      key[kFScreen] = kFine;
    }
  }
  // The colour rows for HighQuality accept only guarantee off, so an "On" left in the key would
  // find no rule. For HighResolution the rows leave the guarantee open.
  key[kFGuarantee] = key[kFQuality] == kHq || key[kFQuality] == kHr ? kOff : OnOffOrOff(*this, "GuaranteePrint", true);
  key[kFHalftone] = OnOffOrOff(*this, "HalftonePrint", true);

  std::string platform;
  if (!ReadValue("pfsst_DevicePF", platform)) return;
  ReadProfileAndCorrection(*this, &key[kFSource], &key[kFCorrection]);

  // Red titles are handled before the imager type is read, so they don't depend on it.
  if (platform == kMorvane && IsValue("pfsst_RedTitle", "On")) {
    if (uint16_t redTitle = RedTitleCode(*this)) key[kFImage] = redTitle;
    WriteMatchingScreenRule(*this, out, RedTitleScreenTable(), key);
    return;
  }
  std::string imager;
  if (!ReadValue("pfsst_ImagerType", imager)) return;
  // Makes a monochrome imager independent of the colour settings. It also replaces a 0 left by an
  // unread or unknown adjustment, colour or image type, which would otherwise fail against the
  // kAny masks. It must run before the key is matched.
  auto forceMono = [&key]() {
    key[kFAdjust] = kRec;
    key[kFColour] = kGray;
    key[kFImage] = kImgStd;
    key[kFIntent] = kNoIntent;
  };
  std::vector<ScreenRule> rules;
  // The column numbers follow the order in ColourScreenRow: Dovan and QCILED, ZIZLaser, ZERO,
  // DovanV2.
  if (imager == "Dovan" || imager == "QCILED") {
    rules = ColourScreenTable(0);
  } else if (imager == "ZIZLaser") {
    rules = ColourScreenTable(1);
  } else if (imager == "ZERO") {
    rules = ColourScreenTable(2);
  } else if (imager == "DovanV2") {
    rules = ColourScreenTable(3);
  } else if (imager == "Mono") {
    forceMono();
    // The same imager type "Mono" occurs on both kinds of platform, so here the platform has to
    // choose the table.
    rules = platform == kMorvane ? MorvaneMonoScreenTable() : MonoScreenTable();
  } else if (imager == "MorvaneXRC") {
    rules = MorvaneScreenTable(false);
  } else if (imager == "ColorMorvaneLM1") {
    rules = MorvaneScreenTable(true);
  } else if (imager == "MonoMorvaneLM1V2") {
    forceMono();
    rules = MonoMorvaneLm1V2ScreenTable();
  } else {
    return;
  }
  WriteMatchingScreenRule(*this, out, rules, key);
}

// Builds the profile key in the same way as the screen writer but without screen and halftone. The
// monochrome imagers have no branch below and so get no profile attributes outside barcode mode
// and red titles.
void CJclWriter_TCPR::Write(std::string& out) {
  if (!PassesPostScriptGate() || IsFaxOrForm()) return;
  std::string value;
  if (IsValue("BarcodeMode", "On")) {
    // Barcode mode writes the fixed profile only for an output colour that was read and isn't
    // gray, and it ends the method in either case.
    if (ReadValue("OutputColor", value) && value != "Gray") {
      for (const char* k : {"TCPR", "GCPR", "ICPR"}) AddJobAttr(out, k, "14");
    }
    return;
  }
  ProfileKey key{};
  ReadAdjustmentAndIntent(*this, &key[kPAdjust], &key[kPIntent]);
  key[kPColour] = GetValueOrDefault("OutputColor", value) ? CodeOf(kColourCodes, value) : 0;
  key[kPQuality] = GetValueOrDefault("ImageQuality", value) ? CodeOf(kQualityCodes, value) : 0;
  key[kPImage] = GetValueOrDefault("ImageType", value) ? CodeOf(kImageCodes, value) : 0;
  // High quality does not force this to off as it does in the screen writer, so HighQuality with
  // the guarantee on meets no row of kColourProfileRows.
  key[kPGuarantee] = OnOffOrOff(*this, "GuaranteePrint", true);
  ReadProfileAndCorrection(*this, &key[kPSource], &key[kPCorrection]);

  std::string platform;
  // An unreadable platform merely rules out the red-title case here; the ordinary tables are still
  // tried.
  if (GetValueOrDefault("pfsst_DevicePF", platform) && platform == kMorvane && IsValue("pfsst_RedTitle", "On")) {
    // The red-title code takes the place of the image code, since RedTitleProfileTable selects its
    // rule by the image field alone.
    if (uint16_t redTitle = RedTitleCode(*this)) key[kPImage] = redTitle;
    WriteMatchingColourProfileRule(*this, out, RedTitleProfileTable(), key);
    return;
  }
  std::string imager;
  if (!ReadValue("pfsst_ImagerType", imager)) return;
  std::vector<ProfileRule> rules;
  if (imager == "Dovan" || imager == "QCILED" || imager == "ZIZLaser" || imager == "DovanV2") {
    rules = ColourProfileTable(false);
  } else if (imager == "ZERO") {
    rules = ColourProfileTable(true);
  } else if (imager == "MorvaneXRC") {
    rules = MorvaneProfileTable(false);
  } else if (imager == "ColorMorvaneLM1") {
    rules = MorvaneProfileTable(true);
  } else {
    return;
  }
  WriteMatchingColourProfileRule(*this, out, rules, key);
}

// Chooses resolution and depth by quality, colour, halftone, guarantee and smoothing. The imager
// type is read first because barcode mode needs it too; without it nothing is written.
void CJclWriter_RESOLUTION_ImageQuality::Write(std::string& out) {
  if (!PassesPostScriptGate() || IsFaxOrForm()) return;
  std::string imager;
  if (!ReadValue("pfsst_ImagerType", imager)) return;
  if (IsValue("BarcodeMode", "On")) {
    // Barcode mode fixes 600 at 1 bit for each imager type and ignores the quality settings.
    AddSetNumber(out, "RESOLUTION", "600");
    AddSetNumber(out, "BITSPERPIXEL", "1");
    if (imager != "MonoMorvaneLM1V2") {
      if (!IsPs()) AddSetLine(out, "IMAGEADAPT", "ON", false);
      AddJobAttr(out, "DRDM", "RASTER");
      if (imager == "ZERO" || imager == "DovanV2") AddJobAttr(out, "DDQM", "STANDARD");
    } else {
      AddJobAttr(out, "DRDM", "RASTER");
    }
    return;
  }
  QualityKey key{};
  std::string value;
  // The settings in this method are read without falling back to defaults. A missing colour counts
  // as gray and a missing switch as off, but a missing quality stays 0 and leaves no rule to
  // match.
  key[kQColour] = ReadValue("OutputColor", value) ? CodeOf(kColourCodes, value) : kGray;
  key[kQQuality] = ReadValue("ImageQuality", value) ? CodeOf(kQualityCodes, value) : 0;
  key[kQGuarantee] = OnOffOrOff(*this, "GuaranteePrint", false);
  key[kQHalftone] = OnOffOrOff(*this, "HalftonePrint", false);
  key[kQSmoothing] = OnOffOrOff(*this, "BitmapTextSmoothing", false);

  std::vector<QualityRule> rules;
  // The column numbers follow ColourQualityRow and must not be copied from the screen writer,
  // where QCILED uses column 0.
  if (imager == "Dovan") {
    rules = ColourQualityTable(0);
  } else if (imager == "QCILED" || imager == "ZIZLaser") {
    rules = ColourQualityTable(1);
  } else if (imager == "ZERO") {
    rules = ColourQualityTable(2);
  } else if (imager == "DovanV2") {
    rules = ColourQualityTable(3);
  } else if (imager == "Mono") {
    // Nothing is forced to gray here, so at Standard quality a colour setting other than gray
    // matches no rule on this imager.
    rules = MonoQualityTable();
  } else if (imager == "MorvaneXRC") {
    rules = MorvaneQualityTable(false);
  } else if (imager == "ColorMorvaneLM1") {
    rules = MorvaneQualityTable(true);
  } else if (imager == "MonoMorvaneLM1V2") {
    rules = MonoMorvaneLm1V2QualityTable();
  } else {
    return;
  }
  WriteMatchingImageQualityRule(*this, out, rules, key);
}

}  // namespace Kzpf
