// The media choices of the job in the printer's vocabulary: the paper type
// of the bypass tray and of the job, automatic tray selection, tray
// substitution and the feed direction of the bypass tray.
#include "JclWriters.h"

namespace Kzpf {

namespace {

// Several options share a code, and the codes do not follow the option
// names everywhere; the table is the printer's.
const JclOptionWord kPaperTypes[] = {
    {"None", "OFF"}, {"Bond", "HIGHQUALITY"}, {"BondBackside", "HIGHQUALITYREV"}, {"FineThick2", "FINETHICK2"},
    {"Plain", "NORMAL"}, {"PlainS1", "NORMALS1"}, {"PlainBackside", "NORMALREV"}, {"PlainBacksideS1", "USEDS1"},
    {"Recycled", "RECYCLE"}, {"RecycledS1", "RECYCLES1"}, {"RecycledBackside", "RECYCLEREV"}, {"Thin", "THIN"},
    {"Thick1", "THICK"}, {"Thick1Backside", "THICKSIDE2"}, {"Thick1S1", "THICKS1"}, {"Thick1A", "THICK1A"},
    {"Thick1ABackside", "THICK1AREV"}, {"Thick1B", "THICK1B"}, {"Thick1BBackside", "THICK1BREV"},
    {"Thick1C", "THICK1C"}, {"Thick1CBackside", "THICK1CREV"}, {"Thick1S", "THICK1S"},
    {"Thick1SBackside", "THICK1SREV"}, {"Thick2", "THICK2"}, {"Thick2Backside", "THICK2SIDE2"},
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
    {"Envelope", "ENVELOPE"}, {"EnvelopeBackside", "ENVELOPEREV"}, {"Hagaki", "POSTCARD"},
    {"HagakiBackside", "POSTCARDREV"}, {"Glossy", "EXLUSTERPAPER"}, {"GlossyBackside", "EXLUSTERPAPERREV"},
    {"Colored", "COLOR"}, {"ColoredBackside", "COLORREV"}, {"Special", "SPECIAL"},
    {"Custom_PaperType01", "USER1"}, {"Custom_PaperType02", "USER2"}, {"Custom_PaperType03", "USER3"},
    {"Custom_PaperType04", "USER4"}, {"Custom_PaperType05", "USER5"}, {"Thin_PrePrinted", "PREPRINTEDTHIN"},
    {"Thick1_PrePrinted", "PREPRINTEDTHICK1"}, {"Thick2_PrePrinted", "PREPRINTEDTHICK2"},
    {"PlainS1_PrePrinted", "PREPRINTEDS1"}, {"Thick1S1_PrePrinted", "PREPRINTEDTHICK1S1"},
    {"Thick2S1_PrePrinted", "PREPRINTEDTHICK2S1"}, {"Other", "OTHER"},
};
// Stops the build when a row is added or lost by accident; a deliberate change to the table must
// change this number too.
static_assert(sizeof kPaperTypes / sizeof kPaperTypes[0] == 94);

// The common gate of the writers below: PS jobs, fax jobs and form jobs get none of their lines,
// so a change here affects all five.
bool NotForMedia(bool psJob, bool faxOrForm) { return psJob || faxOrForm; }

}  // namespace

// Compares the whole option name, case included, and returns the code of the first matching row:
// "Plain" gives NORMAL, while "Coated" and "Coated1" both give COATEDPAPER. The result points into
// the constant table, so the caller must not free it. An unknown option gives nullptr, which
// callers have to test before using the code.
const char* PaperTypeMediaCode(const std::string& option) {
  for (const JclOptionWord& row : kPaperTypes) {
    if (option == row.option) return row.value;
  }
  return nullptr;
}

void CJclWriter_MSIP::Write(std::string& out) {
  if (NotForMedia(IsPs(), IsFaxOrForm())) return;
  std::string type;
  if (!ReadValue("BypassPaperType", type)) return;
  // A paper type without a code writes no line, so no made-up value reaches the printer. "None"
  // does have a row and is sent as OFF.
  if (const char* code = PaperTypeMediaCode(type)) AddJobAttr(out, "MSIP", code);
}

void CJclWriter_APSP::Write(std::string& out) {
  if (NotForMedia(IsPs(), IsFaxOrForm())) return;
  // Decided before "PaperType" is read, so a job saved to a mailbox gets OFF whatever paper was
  // chosen, and even when the option cannot be read.
  if (GetJobTypeCode() == kJobSaveToMailBox) {
    AddJobAttr(out, "APSP", "OFF");
    return;
  }
  std::string type;
  if (!ReadValue("PaperType", type)) return;
  if (const char* code = PaperTypeMediaCode(type)) AddJobAttr(out, "APSP", code);
}

void CJclWriter_TRCH::Write(std::string& out) {
  if (NotForMedia(IsPs(), IsFaxOrForm())) return;
  std::string bin;
  if (!ReadValue("InputBin", bin)) return;
  // Only "Auto" turns this on. A tray chosen by name gives OFF, and an unreadable option writes no
  // line.
  AddJobAttr(out, "TRCH", bin == "Auto" ? "ON" : "OFF");
}

void CJclWriter_SPSE::Write(std::string& out) {
  if (NotForMedia(IsPs(), IsFaxOrForm())) return;
  std::string shift;
  // A tab margin shift overrides the substitution option: with a shift set, "Nearest" still sends
  // SMH, not NEAR2. The return keeps a second SPSE line from following. An unreadable shift is
  // treated like "NoShift" and leaves the decision to the tray option.
  if (ReadValue("TabMarginShift", shift) && shift != "NoShift") {
    AddJobAttr(out, "SPSE", "SMH");
    return;
  }
  // The printer's words do not mirror the option names: "Printer" is sent as AUTO and "Display" as
  // OFF. "BypassTray" gives the same SMH as a tab margin shift. A value not listed here writes no
  // line.
  static const JclOptionWord kSubstitutes[] = {
      {"Printer", "AUTO"}, {"Display", "OFF"}, {"BypassTray", "SMH"}, {"Nearest", "NEAR2"}, {"EqualLarger", "BIG1"}};
  std::string tray;
  if (!ReadValue("SubstituteTray", tray)) return;
  for (const JclOptionWord& row : kSubstitutes) {
    if (tray == row.option) AddJobAttr(out, "SPSE", row.value);
  }
}

void CJclWriter_PAPERDIRECTION::Write(std::string& out) {
  if (NotForMedia(IsPs(), IsFaxOrForm())) return;
  std::string feed;
  // Without a readable feed direction the paper is taken to run from left to right, which makes
  // sideways true below.
  if (!ReadValue("pfsst_FeedDirection", feed)) feed = "LR";
  std::string orientation;
  if (!ReadValue("BypassFeedOrientation", orientation)) return;
  // The same orientation needs opposite words depending on how the tray feeds. With "LR" or "RL",
  // "Portrait" becomes LEF and "Landscape" SEF; with another direction the two are swapped. Both
  // lines below must therefore be changed together.
  const bool sideways = feed == "LR" || feed == "RL";
  if (orientation == "Portrait") AddSetLine(out, "PAPERDIRECTION", sideways ? "LEF" : "SEF", false);
  if (orientation == "Landscape") AddSetLine(out, "PAPERDIRECTION", sideways ? "SEF" : "LEF", false);
}

}  // namespace Kzpf
