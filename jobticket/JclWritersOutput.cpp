// The job's paper source, output bin and page order, copy count and
// collation, banner sheet, toner saving, brightness, gradation correction,
// image extension and ecology mode; the colour-profile switch and the punch
// holes.
#include "JclWriters.h"
#include "JobAttributeTable.h"

namespace Kzpf {

void CJclWriter_INPT::Write(std::string& out) {
  if (IsPs() || IsFaxOrForm()) return;
  if (!IsValue("pfsst_DeviceType", "Printer")) return;
  std::string paperType;
  // Paper type "None" suppresses the tray line, while an unreadable paper type does not.
  if (ReadValue("PaperType", paperType) && paperType == "None") return;
  // Variants of a tray share one code, so "Tray6A3HCF35" and "Tray6" both select INTRAY6. A bin
  // that is not listed, such as "Auto", writes no tray.
  static const JclOptionWord kTrays[] = {
      {"Tray1", "INTRAY1"},  {"Tray2", "INTRAY2"},     {"Tray3", "INTRAY3"},        {"Tray3HC", "INTRAY3"},
      {"Tray4", "INTRAY4"},  {"Tray4HC", "INTRAY4"},   {"Tray6", "INTRAY6"},        {"Tray6A3", "INTRAY6"},
      {"Tray6HCF2", "INTRAY6"}, {"Tray6A3HCF35", "INTRAY6"}, {"Tray6A3HCF31", "INTRAY6"}, {"Tray7", "INTRAY7"},
      {"Tray7A3", "INTRAY7"},
  };
  std::string bin;
  if (!ReadValue("InputBin", bin)) return;
  if (const char* tray = LookupJclWord(kTrays, bin)) AddJobAttr(out, "INPT", tray);
}

void CJclWriter_OUTBIN::Write(std::string& out) {
  if (IsPs() || IsFaxOrForm()) return;
  static const char* const kBins[] = {"MAINTRAY", "MAINTRAY2", "MAINTRAY3", "SIDETRAY", "FOLDERTRAY",
                                      "BOOKLETTRAY", "OUTBIN1", "OUTBIN2", "OUTBIN3", "OUTBIN4",
                                      "OUTBIN5", "OUTBIN6", "OUTBIN7", "OUTBIN8", "OUTBIN9",
                                      "OUTBIN10", "OUTBIN101", "OUTBIN104", "OUTBIN107"};
  std::string bin;
  if (!ReadValue("PJLOutputBin", bin)) return;
  for (const char* known : kBins) {
    // Only names from the list are passed on, unchanged; an unknown bin leaves out both OUTBIN and
    // PODR.
    if (bin != known) continue;
    AddSetLine(out, "OUTBIN", known, false);
    // The order is reversed only when both conditions hold. "BackToFront" with another bin is
    // still sent as NORMAL.
    const bool inverse = bin == "SIDETRAY" && IsValue("PageOrder", "BackToFront");
    AddJobAttr(out, "PODR", inverse ? "INVERSE" : "NORMAL");
    return;
  }
}

void CJclWriter_COPIES::Write(std::string& out) {
  if (!PassesPostScriptGate() || GetJobTypeCode() == kJobForm) return;
  std::string copies;
  std::string collate;
  if (!ReadValue("Copies", copies) || !ReadValue("PJLCollate", collate)) return;
  // For 5 copies: uncollated sends COPIES 5 and QTY 1; collated by the device sends COPIES 1 and
  // QTY 5; collated but not by the device sends 1 for both.
  if (collate == "Off") {
    AddSetNumber(out, "COPIES", copies);
    AddSetNumber(out, "QTY", "1");
    return;
  }
  std::string deviceCollate;
  // Read before the first line is written, so a failure leaves out the pair and not just half of
  // it.
  if (!ReadValue("DeviceCollate", deviceCollate)) return;
  AddSetNumber(out, "COPIES", "1");
  AddSetNumber(out, "QTY", deviceCollate == "True" ? copies : std::string("1"));
}

void CJclWriter_BANR::Write(std::string& out) {
  if (!HasCapability("CapSupport_BANNERPRINT")) return;
  // The job type is settled before the option. Secure, delayed and mailbox jobs get an explicit
  // OFF whatever "BannerSheet" says, fax and form jobs get no line, and the remaining types follow
  // the option.
  switch (GetJobTypeCode()) {
    case kJobSecure:
    case kJobDelayed:
    case kJobSaveToMailBox:
    case kJobPrivateMailBox:
    case kJobPublicMailBox:
      AddJobAttr(out, "BANR", "OFF");
      return;
    case kJobFax:
    case kJobForm:
      return;
    default:
      break;
  }
  static const JclOptionWord kBanners[] = {{"Printer", "DEVICE"}, {"StartPage", "START"}, {"None", "OFF"}};
  std::string banner;
  if (!ReadValue("BannerSheet", banner)) return;
  if (const char* value = LookupJclWord(kBanners, banner)) AddJobAttr(out, "BANR", value);
}

void CJclWriter_ECONOMODE::Write(std::string& out) {
  if (!PassesPostScriptGate() || IsFaxOrForm()) return;
  // The three lighter grades become MODE1 to MODE3. An option outside the table writes no line.
  static const JclOptionWord kModes[] = {
      {"On", "ON"}, {"Off", "OFF"}, {"Light", "MODE1"}, {"Lighter", "MODE2"}, {"Lightest", "MODE3"}};
  std::string save;
  if (!ReadValue("TonerSave", save)) return;
  if (const char* value = LookupJclWord(kModes, save)) AddSetLine(out, "ECONOMODE", value, false);
}

void CJclWriter_PSBR::Write(std::string& out) {
  if (!PassesPostScriptGate() || IsFaxOrForm()) return;
  // The level is compared as text, so only these exact spellings from -5 to 5 are sent; "+1" or
  // "6" writes nothing.
  static const char* const kLevels[] = {"-5", "-4", "-3", "-2", "-1", "0", "1", "2", "3", "4", "5"};
  std::string brightness;
  if (!ReadValue("Brightness", brightness)) return;
  for (const char* level : kLevels) {
    if (brightness == level) AddJobAttr(out, "PSBR", level);
  }
}

void CJclWriter_GREN::Write(std::string& out) {
  if (IsPs() || GetJobTypeCode() == kJobForm) return;
  std::string imager;
  // Only a readable imager type of another kind ends the method; an unreadable one goes on.
  if (ReadValue("pfsst_ImagerType", imager) && imager != "Dovan" && imager != "DovanV2") return;
  // Either setting forces the correction off, so it must be tested before the user's own choice,
  // which would otherwise add a second GREN line.
  if (IsValue("GuaranteePrint", "On") || IsValue("ImageQuality", "HighResolution")) {
    AddJobAttr(out, "GREN", "OFF");
    return;
  }
  std::string correction;
  if (ReadValue("GradationCorrection", correction)) AddJobAttr(out, "GREN", correction == "On" ? "ON" : "OFF");
}

void CJclWriter_IEXT::Write(std::string& out) {
  if (IsPs() || GetJobTypeCode() == kJobForm) return;
  std::string margins;
  if (ReadValue("Margins", margins)) {
    if (margins == "Standard") AddJobAttr(out, "IEXT", "STANDARD");
    if (margins == "None") AddJobAttr(out, "IEXT", "EXTEND");
    // A readable "Margins" decides alone: a value other than the two above writes no line and does
    // not fall through to the tab shift.
    return;
  }
  std::string shift;
  ReadValue("TabMarginShift", shift);
  AddJobAttr(out, "IEXT", shift == "NoShift" ? "STANDARD" : "EXTEND");
}

void CJclWriter_EMOD::Write(std::string& out) {
  // The reverse of the usual test: this line exists for KOVA jobs only.
  if (!IsKova()) return;
  std::string mode;
  if (!ReadValue("DarurOdureVirer", mode)) return;
  if (mode == "On") AddJobAttr(out, "EMOD", "ON");
  if (mode == "Off") AddJobAttr(out, "EMOD", "OFF");
}

void CJclWriter_CPRO::Write(std::string& out) {
  // The PostScript type must be readable and equal to kCsrDecomp before the profile switch is
  // looked at.
  if (!IsValue("pfsst_PostScript", kCsrDecomp) || IsFaxOrForm()) return;
  std::string value;
  if (!ReadValue("InvalidateColorProfile", value)) return;
  if (value == "Off") AddJobAttr(out, "CPRO", "OFF");
  if (value == "On") AddJobAttr(out, "CPRO", "ON");
}

void CJclWriter_PNHN::Write(std::string& out) {
  if (IsFaxOrForm()) return;
  // Both coil options share COIL. "None" has no row, so a job without punching gets no line
  // instead of an off value.
  static const JclOptionWord kHoles[] = {
      {"2Hole", "TWO"}, {"3Hole", "THREE"}, {"4Hole", "FOUR"}, {"CoilPunch", "COIL"}, {"CoilPunchTab", "COIL"}};
  std::string holes;
  if (!ReadValue("PunchHoleInMenu", holes)) return;
  if (const char* value = LookupJclWord(kHoles, holes)) AddJobAttr(out, "PNHN", value);
}

}  // namespace Kzpf
