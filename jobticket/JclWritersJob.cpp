// The lines that open and close a job (the Universal Exit Language, the job
// mode, the language switch, the end of job) and the writers that say who
// sends the job and what it is: the code set, the date and time, the
// document name, the job client ID, the completion notice, the user name
// and the fax transmission settings.
#include <cstdio>

#include "JclWriters.h"
#include "JobAttributeTable.h"
#include "JobClock.h"
#include "KzText.h"

namespace Kzpf {

namespace {

// The PJL form of a fax destination line: an attribute with a four-letter
// key whose value is a dialling number (digits, "*", "#", "+", "-", and ","
// for a pause).
bool IsFaxDestinationLine(std::string_view line) {
  constexpr std::string_view kHead = "@PJL SET JOBATTR=\"@";
  // The shortest accepted line is the head, four key letters, "=", one dialling character and the
  // closing quote, hence the 7 beyond the head. This test has to come first: it guarantees at
  // least six characters in rest, so the fixed indexes 0 to 4 below stay in range.
  if (line.size() < kHead.size() + 7 || line.substr(0, kHead.size()) != kHead || line.back() != '"') return false;
  std::string_view rest = line.substr(kHead.size(), line.size() - kHead.size() - 1);
  for (size_t i = 0; i < 4; ++i) {
    if (rest[i] < 'A' || rest[i] > 'Z') return false;
  }
  if (rest[4] != '=') return false;
  const std::string_view number = rest.substr(5);
  if (number.empty() || number.size() > 64) return false;
  // A quote inside the number would end the PJL value early, so one character outside the dialling
  // set rejects the whole line.
  for (char c : number) {
    if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+' || c == '-' || c == ',')) return false;
  }
  return true;
}

// snprintf cuts the text to 63 characters plus the terminator. The date and time patterns used
// here need about ten, so a longer pattern must be checked against the buffer.
std::string Formatted(const char* format, int a, int b, int c) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

}  // namespace

// Written directly, not through AppendLine, because the sequence must reach the printer without a
// line end of its own.
void CJclWriter_UEL::Write(std::string& out) { out += "\x1B%-12345X"; }

void CJclWriter_JOBMODE::Write(std::string& out) {
  // PostScript on the Morvane platform gets no mode line; in CJclWriter_DATE and CJclWriter_DNAME
  // the same pair of conditions is the one PostScript case that does get its lines.
  if (IsPs() && IsValue("pfsst_DevicePF", kMorvane)) return;
  AppendLine(out, "JOB", GetJobTypeCode() == kJobFax ? "@PJL JOB MODE=DIRECTFAX" : "@PJL JOB MODE=PRINTER", false);
}

void CJclWriter_ENTERLANGUAGE::Write(std::string& out) {
  // The language kind is the index, so the order here must follow the kPdl constants from
  // kPdlPostScript to kPdlRhdl. A kind outside that range writes no line.
  static const char* const kLanguages[] = {"POSTSCRIPT", "PCLXL", "KOVA", "RHDL"};
  const int32_t kind = GetPdlKind();
  if (kind < kPdlPostScript || kind > kPdlRhdl) return;
  AppendLine(out, "ENTER", std::string("@PJL ENTER LANGUAGE=") + kLanguages[kind], false);
}

void CJclWriter_EOJ::Write(std::string& out) { AppendLine(out, "EOJ", "@PJL EOJ", false); }

void CJclWriter_STRINGCODESET::Write(std::string& out) {
  if (HasCapability("CapSupport_UTF8")) AddSetLine(out, "STRINGCODESET", "UTF8", false);
}

void CJclWriter_DATE::Write(std::string& out) {
  if (IsKova()) return;
  if (IsPs() && !IsValue("pfsst_DevicePF", kMorvane)) return;
  // The clock is read once for both lines, so the date and the time belong to the same moment even
  // when midnight passes in between.
  const SYSTEMTIME now = GetJobClock()->LocalTime(0);
  AddCommentLine(out, "@PJL COMMENT DATE=", Formatted("%02d/%02d/%04d", now.wMonth, now.wDay, now.wYear));
  AddCommentLine(out, "@PJL COMMENT TIME=", Formatted("%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond));
}

void CJclWriter_DNAME::Write(std::string& out) {
  if (IsKova()) return;
  if (IsPs() && !IsValue("pfsst_DevicePF", kMorvane)) return;
  std::string name = GetJobAttributeText(Table(), kJobAttrDocumentName);
  // A line break would split the comment and leave the rest of the name as a PJL line of its own,
  // so such a name is dropped whole.
  if (name.find_first_of("\r\n") != std::string::npos) return;
  WORD code = 0;
  // CheckText may change the name through the pointer. A changed length is the sign that the job
  // data needs updating too.
  const size_t before = name.size();
  if (!CheckText(kRuleDocumentName, &name, &code)) return;
  // The cut is made in the job data itself: later readers see the cut name.
  if (name.size() != before) JobAttributeTableSetText(Table(), kJobAttrDocumentName, name);
  AddCommentLine(out, "@PJL COMMENT DNAME=", name, true);
}

// Returns true only when a JCID line was written, so that Write can fall back otherwise. A
// readable "UseDocumentMonitor" with a value other than "Off" counts as on.
bool CJclWriter_JCID::TryDocumentMonitorId(std::string& out) {
  std::string use;
  if (!HasCapability("CapSupport_DOCMON") || !ReadValue("UseDocumentMonitor", use) || use == "Off") return false;
  const std::string id = GetJobAttributeText(Table(), kJobAttrDocMonitorJobId);
  return !id.empty() && WriteJcid(out, id);
}

bool CJclWriter_JCID::TryJobIdFeature(std::string& out) {
  std::string id;
  return ReadAnsi("JobID", id) && !id.empty() && WriteJcid(out, id);
}

// Returns true so that both sources can end their chain of conditions with it and report a written
// line.
bool CJclWriter_JCID::WriteJcid(std::string& out, const std::string& id) {
  AddJobAttr(out, "JCID", id);
  return true;
}

void CJclWriter_JCID::Write(std::string& out) {
  // The monitor ID takes precedence, and at most one JCID line goes out.
  if (!TryDocumentMonitorId(out)) TryJobIdFeature(out);
}

void CJclWriter_JCRQ::Write(std::string& out) {
  const std::string address = GetJobAttributeText(Table(), kJobAttrMailAddress);
  if (!address.empty()) AddJobAttr(out, "JCRQ", address);
}

void CJclWriter_LUNA::Write(std::string& out) {
  if (GetJobTypeCode() == kJobForm) return;
  WCHAR buffer[261] = {};
  // 522 is the size in bytes of the buffer: 261 characters of two bytes.
  if (GetJobAttributeLength(Table(), kJobAttrOverrideLuna) <= 522 &&
      GetJobAttributeAccountText(Table(), kJobAttrOverrideLuna, buffer, sizeof buffer)) {
    // An empty buffer although the attribute has a length means that the text was not delivered.
    // The line is then left out, without putting the real user name in its place.
    if (buffer[0] == 0 && GetJobAttributeLength(Table(), kJobAttrOverrideLuna) > 1) {
      LogDroppedLine("LUNA", "the replacement user name does not fit");
      return;
    }
    AddJobAttrWide(out, "LUNA", buffer);
    return;
  }
  const std::string user = GetJobAttributeText(Table(), kJobAttrUserName);
  if (user.empty()) return;
  // An empty user name has already ended the method; a name of blanks only is sent as
  // kUnknownUser.
  AddJobAttr(out, "LUNA", IsBlankText(user) ? std::string(kUnknownUser) : user);
}

void CJclWriter_RESOLUTION_FaxResolution::Write(std::string& out) {
  if (GetJobTypeCode() != kJobFax) return;
  std::string value;
  if (ReadValue("FaxResolution", value)) {
    // "Standard" and "Fine" share resolution 200 and differ only in FARE, so both lines are needed
    // to tell them apart. "Superfine600dpi" gives 600 and ULTRAFINE; an option not listed writes
    // neither line.
    static const struct {
      const char* option;
      const char* resolution;
      const char* fare;
    } kResolutions[] = {{"Standard", "200", "NORMAL"},
                        {"Fine", "200", "FINE"},
                        {"Superfine400dpi", "400", "SUPERFINE"},
                        {"Superfine600dpi", "600", "ULTRAFINE"}};
    for (const auto& row : kResolutions) {
      if (value == row.option) {
        AddSetLine(out, "RESOLUTION", row.resolution, false);
        AddJobAttr(out, "FARE", row.fare);
      }
    }
  }
  if (ReadValue("FaxPrintReport", value)) {
    if (value == "Always") AddJobAttr(out, "TRRE", "ON");
    if (value == "OnError") AddJobAttr(out, "TRRE", "ONERROR");
    if (value == "NoReport") AddJobAttr(out, "TRRE", "OFF");
  }
  if (ReadValue("FaxSendMarker", value)) {
    if (value == "On") AddJobAttr(out, "TXHE", "ON");
    if (value == "Off") AddJobAttr(out, "TXHE", "OFF");
  }
  if (IsValue("pfsst_DevicePF", kMorvane)) {
    std::string cover;
    const bool coverRead = ReadValue("FaxCoverPage", cover);
    if (coverRead) {
      if (cover == "None") AddJobAttr(out, "FCSS", "OFF");
      if (cover == "Attach") AddJobAttr(out, "FCSS", "ON");
      if (cover == "UsePrinterSettings") AddJobAttr(out, "FCSS", "DEVICE");
    }
    std::string sender;
    // The sender is left out only when the cover page was read as "None"; an unreadable cover
    // option still lets it through.
    if ((!coverRead || cover != "None") && ReadValue("Sender", sender)) {
      if (sender == "EnterSenderName") {
        AddJobAttr(out, "FCSH", "DRIVER");
        std::string name;
        if (ReadAnsi("SenderName", name)) AddJobAttr(out, "FCHN", name);
      } else if (sender == "UsePrinterSettings") {
        AddJobAttr(out, "FCSH", "DEVICE");
      }
    }
  }
  // The destinations, as the fax library wrote them: each complete line that
  // has the form of a destination; text after the last line feed is not a
  // complete line.
  const std::string destinations = GetJobAttributeText(Table(), kJobAttrFaxDestinations);
  size_t start = 0;
  for (size_t end = destinations.find('\n'); end != std::string::npos; end = destinations.find('\n', start)) {
    const std::string_view line(destinations.data() + start, end - start);
    // Moved on before the test, because a rejected line would otherwise be found again without
    // end.
    start = end + 1;
    if (!IsFaxDestinationLine(line)) {
      LogDroppedLine("fax destination", "not a destination line with a dialling number");
      continue;
    }
    // The line itself is copied unchanged, but its line feed is replaced by the line end of this
    // job.
    out += line;
    out += LineEnd();
  }
}

}  // namespace Kzpf
