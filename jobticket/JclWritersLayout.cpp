// How the pages of the job are laid out and bound: booklet division,
// binding edge and folding, poster tiling or pages per sheet, manual duplex
// on the Morvane platform and letterhead duplex. BKTP and IWASIDE2START
// carry the two numbers the renderer works out at job start.
#include "JclWriters.h"
#include "JobAttributeTable.h"

namespace Kzpf {

namespace {

// Not a PS job, not a fax or form job, "PageLayout" "Booklet" (or unreadable).
bool PassesBookletGate(CJclWriter& writer, bool psJob, bool faxOrForm) {
  if (psJob || faxOrForm) return false;
  std::string layout;
  return !writer.ReadValue("PageLayout", layout) || layout == "Booklet";
}

bool FinishingNotOff(CJclWriter& writer) {
  std::string finishing;
  // An unreadable option counts as not off, so BKDN and BKSG are not held back where the option is
  // missing.
  return !writer.ReadValue("BookletFinishing", finishing) || finishing != "Off";
}

// Not PS or KOVA, not fax or form, the Morvane platform (or unreadable),
// "pfsst_ManualDuplex" readable and not "False", "ManualDuplex" readable.
bool PassesManualDuplexGate(CJclWriter& writer, bool faxOrForm, std::string* manualDuplex) {
  const int32_t kind = writer.GetPdlKind();
  if (kind == kPdlPostScript || kind == kPdlKova || faxOrForm || !writer.IsMorvaneOrUnreadable()) return false;
  std::string capability;
  if (!writer.ReadValue("pfsst_ManualDuplex", capability) || capability == "False") return false;
  // Read last, so the caller may rely on the text only after a true result.
  return writer.ReadValue("ManualDuplex", *manualDuplex);
}

}  // namespace

void CJclWriter_BKDN::Write(std::string& out) {
  if (!PassesBookletGate(*this, IsPs(), IsFaxOrForm()) || !FinishingNotOff(*this)) return;
  std::string divide;
  if (!ReadValue("Divide", divide)) return;
  if (divide == "AutoSubsets") {
    std::string maximum;
    if (!ReadValue("MaxBookletNumber", maximum)) return;
    // The number follows the last underscore: a value ending in "_15" sends 15. A value without an
    // underscore writes no line.
    const size_t underscore = maximum.rfind('_');
    if (underscore != std::string::npos) AddJobAttr(out, "BKDN", maximum.substr(underscore + 1));
  } else if (divide == "CustomSubsets") {
    int sheets = 0;
    if (!ReadInt("SheetsPerSubsets", sheets)) return;
    // The printer reads at most two digits.
    if (sheets < 0 || sheets > 99) {
      LogDroppedLine("BKDN", "more sheets per subset than the printer takes");
      return;
    }
    AddJobAttr(out, "BKDN", std::to_string(sheets));
  }
}

void CJclWriter_BKSG::Write(std::string& out) {
  // The same two conditions as for BKDN, so finishing set to "Off" silences both lines.
  if (!PassesBookletGate(*this, IsPs(), IsFaxOrForm()) || !FinishingNotOff(*this)) return;
  std::string edge;
  if (!ReadValue("BindEdge", edge)) return;
  if (edge == "LeftTop") AddJobAttr(out, "BKSG", "LEFT");
  if (edge == "RightBottom") AddJobAttr(out, "BKSG", "RIGHT");
}

void CJclWriter_BKTP::Write(std::string& out) {
  if (!PassesBookletGate(*this, IsPs(), IsFaxOrForm())) return;
  std::string divide;
  // An unreadable "Divide" passes, but a readable one must be "AutoSubsets". "FoldingType" below
  // is stricter and has to be readable as well as one of the two multiple folds.
  if (ReadValue("Divide", divide) && divide != "AutoSubsets") return;
  std::string folding;
  if (!ReadValue("FoldingType", folding) || (folding != "BiFoldMutiple" && folding != "BiFoldAndStapleMultiple")) {
    return;
  }
  // The numbers from job start may be absent. The line is then left out, and the pointer must be
  // tested before the value is used.
  if (JobNumbers() == nullptr) return;
  AddJobAttr(out, "BKTP", std::to_string(JobNumbers()->bookletValue));
}

void CJclWriter_NLPP::Write(std::string& out) {
  std::string layout;
  // For a PS job the layout is not even read, so such a job goes straight to the pages per sheet.
  if (!IsPs() && ReadValue("PageLayout", layout) && layout == "Poster") {
    // The value counts the sheets of the poster, so "1x4" and "2x2" both become P4.
    static const std::pair<const char*, const char*> kPosters[] = {
        {"1x2", "P2"}, {"1x3", "P3"}, {"1x4", "P4"}, {"2x2", "P4"}, {"3x3", "P9"}, {"4x4", "P16"}};
    std::string mode;
    if (!ReadValue("PosterMode", mode)) return;
    for (const auto& [option, value] : kPosters) {
      if (mode == option) AddJobAttr(out, "NLPP", value);
    }
    // A poster job ends here even when its mode matched no row; otherwise it would also get a
    // pages-per-sheet value under the same key.
    return;
  }
  // Starts at 0 so that an attribute that is not delivered counts as one page. 0 and 1 are sent as
  // "1", 4 as "N4".
  uint16_t pages = 0;
  GetJobAttributeShort(Table(), kJobAttrPagesPerSheet, &pages);
  AddJobAttr(out, "NLPP", pages < 2 ? std::string("1") : "N" + std::to_string(pages));
}

void CJclWriter_BINDING::Write(std::string& out) {
  std::string manual;
  if (!PassesManualDuplexGate(*this, IsFaxOrForm(), &manual)) return;
  // With manual duplex off the printer is told so explicitly, and no binding edge is sent.
  if (manual != "True") {
    AddSetLine(out, "IWAMANUALDUP", "OFF", false);
    return;
  }
  // Long edge is the choice when "Duplex" cannot be read. A readable value that is neither of the
  // two duplex edges leaves the method without writing either line.
  std::string binding = "LONGEDGE";
  std::string duplex;
  if (ReadValue("Duplex", duplex)) {
    if (duplex == "DuplexShortEdge") {
      binding = "SHORTEDGE";
    } else if (duplex != "DuplexLongEdge") {
      return;
    }
  }
  AddSetLine(out, "BINDING", binding, false);
  AddSetLine(out, "IWAMANUALDUP", "ON", false);
}

void CJclWriter_IWASIDE2START::Write(std::string& out) {
  std::string manual;
  // The gate fills manual, so it has to stand first in this condition; the null test protects the
  // use of side2Start below.
  if (!PassesManualDuplexGate(*this, IsFaxOrForm(), &manual) || manual == "False" || JobNumbers() == nullptr) return;
  AddSetNumber(out, "IWASIDE2START", std::to_string(JobNumbers()->side2Start));
}

void CJclWriter_IWAJAMRECOVERY::Write(std::string& out) {
  std::string manual;
  if (!PassesManualDuplexGate(*this, IsFaxOrForm(), &manual) || manual != "True") return;
  std::string recovery;
  if (!ReadValue("JamRecovery", recovery)) return;
  // "False" is sent as AUTO, not as OFF; other readable values are sent as ON.
  AddSetLine(out, "IWAJAMRECOVERY", recovery == "False" ? "AUTO" : "ON", false);
}

void CJclWriter_DDPM::Write(std::string& out) {
  // PS jobs are let through here, unlike in the manual duplex gate, and an unreadable platform is
  // treated as Morvane.
  if (IsKova() || IsFaxOrForm() || !IsMorvaneOrUnreadable()) return;
  std::string letterhead;
  if (!ReadValue("LetterheadDuplex", letterhead)) return;
  if (letterhead == "Auto") AddJobAttr(out, "DDPM", "AUTO");
  if (letterhead == "Enable") AddJobAttr(out, "DDPM", "ON");
  if (letterhead == "Disable") AddJobAttr(out, "DDPM", "OFF");
}

}  // namespace Kzpf
