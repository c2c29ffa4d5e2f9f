// The KZJOBINFO block: a summary of the job in PJL comment lines (the page
// description language and its level, the job type, copies, duplex, colour
// mode, pages per sheet, booklet division, stapling and punching) between a
// BEGIN and an END line, after the version line.
#include "JclWriters.h"

namespace Kzpf {

namespace {

constexpr const char* kVersion = "1.3.0";

}  // namespace

// Puts the common prefix before the item: "NUP" becomes "@PJL COMMENT KZJOBINFO NUP=", followed by
// the value.
void CJclWriter_KZJOBINFO::WriteInfoLine(std::string& out, const char* item, const std::string& value) {
  AddCommentLine(out, std::string("@PJL COMMENT KZJOBINFO ") + item + "=", value);
}

void CJclWriter_KZJOBINFO::Write(std::string& out) {
  // The block is left out for PCL and KOVA jobs, and for other jobs on the Morvane platform.
  if (GetPdlKind() == kPdlPcl || GetPdlKind() == kPdlKova) return;
  if (IsValue("pfsst_DevicePF", kMorvane)) return;
  WriteInfoLine(out, "VERSION", kVersion);
  AppendLine(out, "KZJOBINFO", "@PJL COMMENT KZJOBINFO BEGIN", false);
  WritePdlType(out);
  // WriteJobType sets this flag, so it must run before the two tests below. If "JobType" cannot be
  // read, the flag stays false and the job is summarised like a normal print job, without a
  // JOBTYPE line.
  bool faxOrForm = false;
  WriteJobType(out, &faxOrForm);
  if (!faxOrForm) {
    WriteCopies(out);
    WriteDuplexType(out);
  }
  // Colour mode and pages per sheet are reported for fax and form jobs too, which is why the flag
  // is tested twice around them.
  WriteColorMode(out);
  WriteNup(out);
  if (!faxOrForm) {
    WriteBookletType(out);
    WriteStaple(out);
    WritePunch(out);
  }
  AppendLine(out, "KZJOBINFO", "@PJL COMMENT KZJOBINFO END", false);
}

void CJclWriter_KZJOBINFO::WritePdlType(std::string& out) {
  std::string level;
  // With level "3" the value is PDL[POSTSCRIPT]:VERSION[3]. The line depends only on the option
  // being readable.
  if (ReadValue("OutputPSLevel", level)) WriteInfoLine(out, "PDLTYPE", "PDL[POSTSCRIPT]:VERSION[" + level + "]");
}

void CJclWriter_KZJOBINFO::WriteJobType(std::string& out, bool* faxOrForm) {
  std::string type;
  if (!ReadValue("JobType", type)) return;
  if (type == "Fax" || type == "Form") *faxOrForm = true;
  // Job types other than "Fax" and "Form", stored or secure ones included, are reported as PRINT.
  WriteInfoLine(out, "JOBTYPE", type == "Fax" ? "DIRECTFAX" : type == "Form" ? "FORMREGISTRATION" : "PRINT");
}

void CJclWriter_KZJOBINFO::WriteCopies(std::string& out) {
  std::string copies;
  std::string collate;
  std::string deviceCollate;
  // All three options are needed to split the count, so one unreadable option drops both lines.
  if (!ReadValue("Copies", copies) || !ReadValue("Collate", collate) || !ReadValue("DeviceCollate", deviceCollate)) {
    return;
  }
  // For 5 copies: uncollated gives JOBCOPIES 1 and PAGECOPIES 5; collated by the device gives 5
  // and 1; collated but not by the device leaves both at 1.
  std::string jobCopies = "1";
  std::string pageCopies = "1";
  if (collate == "Off") {
    pageCopies = copies;
  } else if (deviceCollate == "True") {
    jobCopies = copies;
  }
  WriteInfoLine(out, "JOBCOPIES", jobCopies);
  WriteInfoLine(out, "PAGECOPIES", pageCopies);
}

void CJclWriter_KZJOBINFO::WriteDuplexType(std::string& out) {
  // A booklet is reported as TUMBLE whatever "Duplex" says, so this test comes before that option
  // is read.
  if (IsValue("BookletLayout", "On")) {
    WriteInfoLine(out, "DUPLEXTYPE", "TUMBLE");
    return;
  }
  std::string duplex;
  if (!ReadValue("Duplex", duplex)) return;
  // Readable values other than "None" and "DuplexLongEdge" end up as TUMBLE.
  WriteInfoLine(out, "DUPLEXTYPE", duplex == "None" ? "SIMPLEX" : duplex == "DuplexLongEdge" ? "DUPLEX" : "TUMBLE");
}

void CJclWriter_KZJOBINFO::WriteColorMode(std::string& out) {
  std::string colour;
  if (!ReadValue("OutputColor", colour)) return;
  // The value for colours that match no case below. "Auto" is the one option reported as COLOR,
  // and the six dual colours become BICOLOR.
  std::string mode = "UNICOLOR";
  if (colour == "Auto") {
    mode = "COLOR";
  } else if (colour == "Gray") {
    mode = "GRAYSCALE";
  } else {
    for (const char* dual : {"DualColorRed", "DualColorGreen", "DualColorBlue", "DualColorCyan", "DualColorMagenta",
                             "DualColorYellow"}) {
      if (colour == dual) mode = "BICOLOR";
    }
  }
  WriteInfoLine(out, "COLORMODE", mode);
}

void CJclWriter_KZJOBINFO::WriteNup(std::string& out) {
  std::string nup;
  if (!ReadValue("MultipleUp", nup)) return;
  std::string pages = "1";
  for (const char* option : {"2Up", "4Up", "6Up", "9Up", "16Up"}) {
    // Cuts the two letters "Up" off the end: "16Up" has four characters and leaves "16", "2Up"
    // leaves "2". The length of nup can be used because both texts are equal here. Other options
    // keep "1".
    if (nup == option) pages = std::string(option, nup.size() - 2);
  }
  WriteInfoLine(out, "NUP", pages);
}

void CJclWriter_KZJOBINFO::WriteBookletType(std::string& out) {
  std::string layout;
  if (!ReadValue("PageLayout", layout)) return;
  if (layout != "Booklet") {
    WriteInfoLine(out, "BOOKLETTYPE", "TYPE[NOBOOKLET]");
    return;
  }
  std::string divide;
  if (!ReadValue("Divide", divide)) return;
  std::string value;
  if (divide == "AutoSubsets") {
    value = "TYPE[AUTODIVIDE]";
    std::string maximum;
    if (ReadValue("MaxBookletNumber", maximum)) {
      // The threshold is the part after the last underscore, so a value ending in "_20" gives
      // TYPE[AUTODIVIDE]:THRESHOLD[20]. Without an underscore, or if the option cannot be read,
      // the type stands alone.
      const size_t underscore = maximum.rfind('_');
      if (underscore != std::string::npos) value += ":THRESHOLD[" + maximum.substr(underscore + 1) + "]";
    }
  } else if (divide == "CustomSubsets") {
    value = "TYPE[MANUALDIVIDE]";
    std::string sheets;
    if (ReadValue("SheetsPerSubsets", sheets)) value += ":THRESHOLD[" + sheets + "]";
  } else {
    value = "TYPE[NONEDIVIDE]";
  }
  WriteInfoLine(out, "BOOKLETTYPE", value);
}

void CJclWriter_KZJOBINFO::WriteStaple(std::string& out) {
  std::string staple;
  // Only on or off is reported; the staple position is lost. An unreadable option writes no line
  // instead of OFF.
  if (ReadValue("StapleInMenu", staple)) WriteInfoLine(out, "STAPLE", staple == "Off" ? "OFF" : "ON");
}

void CJclWriter_KZJOBINFO::WritePunch(std::string& out) {
  std::string punch;
  // As with stapling, the kind of punching is reduced to ON, but the word for off is "None" here.
  if (ReadValue("PunchHoleInMenu", punch)) WriteInfoLine(out, "PUNCH", punch == "None" ? "OFF" : "ON");
}

}  // namespace Kzpf
