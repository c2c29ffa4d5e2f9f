// Colour or grayscale rendering, the twelve colour-balance levels, the RGB
// gamma step, skipping blank pages, duplex and binding edge (mixed sizes
// included) and the paper colour as a comment block.
#include "JclWriters.h"
#include "JobAttributeTable.h"

namespace Kzpf {

namespace {

// True for the options that RENDERMODE treats as colour. The two-colour options count as well,
// since they too need colour rendering.
bool IsColourOption(const std::string& colour) {
  for (const char* option : {"Auto", "DualColorRed", "DualColorGreen", "DualColorBlue", "DualColorCyan",
                             "DualColorMagenta", "DualColorYellow"}) {
    if (colour == option) return true;
  }
  return false;
}

}  // namespace

void CJclWriter_RENDERMODE::Write(std::string& out) {
  if (!PassesPostScriptGate() || IsFaxOrForm()) return;
  std::string colour;
  // An output colour that cannot be read falls back to grayscale. One that can be read but is
  // neither "Gray" nor listed writes no line at all.
  if (!ReadValue("OutputColor", colour) || colour == "Gray") {
    AddSetLine(out, "RENDERMODE", "GRAYSCALE", false);
  } else if (IsColourOption(colour)) {
    AddSetLine(out, "RENDERMODE", "COLOR", false);
  }
}

void CJclWriter_AJCH::Write(std::string& out) {
  if (!PassesPostScriptGate() || IsFaxOrForm() || !IsValue("AdjustColorBalance", "On")) return;
  // The order matters: three rows for each ink, with black last, so that the black rows start at
  // index 9.
  static const std::pair<const char*, const char*> kRows[] = {
      {"AJCH", "HighDensity_Cyan"},    {"AJCM", "MiddleDensity_Cyan"},    {"AJCL", "LowDensity_Cyan"},
      {"AJMH", "HighDensity_Magenta"}, {"AJMM", "MiddleDensity_Magenta"}, {"AJML", "LowDensity_Magenta"},
      {"AJYH", "HighDensity_Yellow"},  {"AJYM", "MiddleDensity_Yellow"},  {"AJYL", "LowDensity_Yellow"},
      {"AJKH", "HighDensity_Black"},   {"AJKM", "MiddleDensity_Black"},   {"AJKL", "LowDensity_Black"},
  };
  // In mono only the three black rows are sent; otherwise all twelve.
  const size_t first = IsValue("ColorSwitch", "Mono") ? 9 : 0;
  for (size_t row = first; row < std::size(kRows); ++row) {
    // Starts again at 0 for each row because the result of ReadInt is not tested, and the level of
    // the row before must not carry over.
    int level = 0;
    ReadInt(kRows[row].second, level);
    // A level outside -3 to 3 ends the whole loop. Rows already written stay in the output.
    if (level < -3 || level > 3) return;
    // Moves the range -3 to 3 to 0 to 6, so the neutral level 0 goes out as 3.
    AddJobAttr(out, kRows[row].first, std::to_string(level + 3));
  }
}

void CJclWriter_RGBG::Write(std::string& out) {
  if (!PassesPostScriptGate() || GetPdlKind() == kPdlPcl || IsFaxOrForm()) return;
  static const std::pair<const char*, const char*> kSteps[] = {
      {"Lightest", "10"}, {"Light", "14"}, {"Standard", "18"}, {"Dark", "22"}, {"Darkest", "26"}};
  std::string gamma;
  if (!ReadValue("RGBGammaCorrection", gamma)) return;
  // Used for an option without a row, and the same step as "Dark". A setting that cannot be read
  // has already returned.
  const char* step = "22";
  for (const auto& [option, value] : kSteps) {
    if (gamma == option) step = value;
  }
  AddJobAttr(out, "RGBG", step);
}

void CJclWriter_SBKP::Write(std::string& out) {
  if (GetJobTypeCode() == kJobForm) return;
  std::string platform;
  // On this platform the line is written only for PostScript with the kCsrDecomp setting. When the
  // platform cannot be read the test does not apply and the line may go out.
  if (ReadValue("pfsst_DevicePF", platform) && platform == kMorvane &&
      (!IsPs() || !IsValue("pfsst_PostScript", kCsrDecomp))) {
    return;
  }
  std::string skip;
  if (ReadValue("SkipBlankPages", skip)) AddJobAttr(out, "SBKP", skip == "On" ? "ON" : "OFF");
}

// The cases are tested in order of precedence: manual duplex, filing in a mailbox, booklet, and
// only then the "Duplex" setting. Moving one changes the result when several apply.
void CJclWriter_DUPLEX::Write(std::string& out) {
  if (IsPs() || IsFaxOrForm()) return;
  // The printer must not turn the sheets itself here, so duplex is off; no BINDING line
  // accompanies it.
  if (IsValue("pfsst_ManualDuplex", "True") && IsValue("ManualDuplex", "True")) {
    AddSetLine(out, "DUPLEX", "OFF", false);
    return;
  }
  if (GetJobTypeCode() == kJobSaveToMailBox) {
    AddSetLine(out, "DUPLEX", "OFF", false);
    AddSetLine(out, "BINDING", "LONGEDGE", false);
    return;
  }
  // A booklet is always two-sided on the short edge, whatever "Duplex" says.
  if (IsValue("PageLayout", "Booklet")) {
    AddSetLine(out, "DUPLEX", "ON", false);
    AddSetLine(out, "BINDING", "SHORTEDGE", false);
    return;
  }
  std::string duplex;
  if (!ReadValue("Duplex", duplex)) return;
  if (duplex == "None") {
    AddSetLine(out, "DUPLEX", "OFF", false);
    AddSetLine(out, "BINDING", "LONGEDGE", false);
    return;
  }
  if (duplex != "DuplexLongEdge" && duplex != "DuplexShortEdge") return;
  std::string binding = duplex == "DuplexLongEdge" ? "LONGEDGE" : "SHORTEDGE";
  // Mixed sizes extend the edge word: "DuplexLongEdge" becomes LONGEDGEADJ, "DuplexShortEdge"
  // SHORTEDGEADJ.
  if (IsValue("EnableMixSizePrint", "True")) binding += "ADJ";
  AddSetLine(out, "DUPLEX", "ON", false);
  AddSetLine(out, "BINDING", binding, false);
}

void CJclWriter_OID_ATT_DEFAULT_MEDIUM_COLOUR::Write(std::string& out) {
  if (IsPs() || IsFaxOrForm()) return;
  std::string colour;
  if (!ReadValue("PaperColor", colour)) return;
  // Stays empty until one of the two tables matches: first the names sent unchanged, then those
  // that are renamed, such as "Custom01" to Custom1.
  std::string name;
  for (const char* same : {"White", "Blue", "Yellow", "Green", "Pink", "Clear", "Ivory", "Gray", "Buff", "Goldenrod",
                           "Red", "Orange", "Other"}) {
    if (colour == same) name = same;
  }
  static const std::pair<const char*, const char*> kRenamed[] = {{"Custom01", "Custom1"}, {"Custom02", "Custom2"},
                                                                 {"Custom03", "Custom3"}, {"Custom04", "Custom4"},
                                                                 {"Custom05", "Custom5"}, {"Auto", "Unspecified"}};
  for (const auto& [option, renamed] : kRenamed) {
    if (colour == option) name = renamed;
  }
  // Tested before the first line is appended, so an unknown colour does not leave an empty
  // QZTbegin and QZTend block behind.
  if (name.empty()) return;
  AppendLine(out, "QZTbegin", "@PJL COMMENT QZTbegin", false);
  AppendLine(out, "OID_ATT_DEFAULT_MEDIUM_COLOUR", "@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_COLOUR \"" + name + "\";", false);
  AppendLine(out, "QZTend", "@PJL COMMENT QZTend", false);
}

}  // namespace Kzpf
