// The texts of a run's results: the update log's entry and the result
// page's text.
#include "core/UpdateRun.h"
#include "qvupd/Registry.h"
#include "qvupd/UpdateLog.h"
#include "resource.h"
#include "qvplat/text.h"
#include "win/locale.h"

namespace qvupd {

namespace {

std::u16string Text(UINT id) { return CRsrcEx().String(id); }

// Both updated results share one text, because RestartNeeded reports the restart separately. An
// undecided or not offered result falls to the default, which leaves the status line with its
// label and no result.
std::u16string ResultText(int result) {
  switch (result) {
    case kResultUpdated:
    case kResultRestart: return Text(IDS_RESULT_DONE);
    case kResultFailed: return Text(IDS_RESULT_FAILED);
    case kResultNotNecessary: return Text(IDS_RESULT_NOT_NEEDED);
    case kResultCancelled: return Text(IDS_RESULT_CANCELLED);
    default: return {};
  }
}

constexpr char16_t kLineEnd[] = u"\r\n";

// Headings are indented by four spaces and their change lines by eight. Plain and PlainUnknown use
// four because no heading stands above them.
std::u16string Heading(const std::u16string& text) { return u"    " + text + kLineEnd; }
std::u16string Change(const std::u16string& before, const std::u16string& after) {
  return u"        " + before + u" -> " + after + kLineEnd;
}
std::u16string Unknown() { return u"        " + Text(IDS_UNKNOWN_VERSION) + kLineEnd; }

// Whether a driver record's two sides are shown apart, with "(x86)" and
// "(x64)": only when both are installed, and then unless nothing changed on
// equal versions, or both changed alike.
bool Separate(const CUpdateDriverInfo& d) {
  const bool has86 = !d.installed32.IsZero(), has64 = !d.installed64.IsZero();
  if (!has86 || !has64) return false;
  const bool up86 = Updated(d.result32), up64 = Updated(d.result64);
  // With neither side updated, the installed versions alone decide: 2.0 and 2.0 share one heading,
  // 2.0 and 1.9 get one each.
  if (!up86 && !up64) return d.installed32 != d.installed64;
  if (up86 != up64) return true;
  // Both sides were updated here, so one line can speak for both only if the versions before and
  // after agree: 1.0 -> 1.1 on both sides is shown once, 1.0 -> 1.1 beside 1.0 -> 1.2 is shown
  // twice.
  return d.installed32 != d.installed64 || d.offered32 != d.offered64;
}

// The version lines of one driver record: each installed side with its
// version before and after (the offered one when that side was updated).
std::u16string DriverLines(const CUpdateDriverInfo& d) {
  const bool has86 = !d.installed32.IsZero(), has64 = !d.installed64.IsZero();
  if (!has86 && !has64) return Heading(d.driverName) + Unknown();
  // A result on a side with no installed version is ignored.
  const bool up86 = has86 && Updated(d.result32);
  const bool up64 = has64 && Updated(d.result64);
  const bool separate = Separate(d);
  std::u16string text;
  if (has86) {
    text += Heading(d.driverName + (separate ? u"(x86)" : u""));
    text += Change(FormatVersion(d.installed32), FormatVersion(up86 ? d.offered32 : d.installed32));
  }
  // When both sides are installed and need no separation, the x86 lines above already stand for
  // both. A driver installed for x64 alone also comes here, and its heading has no suffix because
  // Separate is false for a single side.
  if (has64 && (separate || !has86)) {
    text += Heading(d.driverName + (separate ? u"(x64)" : u""));
    text += Change(FormatVersion(d.installed64), FormatVersion(up64 ? d.offered64 : d.installed64));
  }
  return text;
}

// The main firmware and the engine firmware, each before and after (the
// offered value only when the firmware was updated with result 1).
std::u16string FirmwareLines(const CUpdateInfoData& data) {
  const bool done = data.resultFirmware == kResultUpdated;
  std::u16string text = Heading(Text(IDS_FIRMWARE_VERSION));
  // The form selects which fields are read and how they are formatted. If those fields are zero,
  // or the form is neither of these two, the unknown text is written, even after a completed
  // update.
  if (data.firmwareForm == kFirmwareTwelveDigits && (data.deviceHigh || data.deviceLow)) {
    text += Change(FormatTwelveDigits(data.deviceHigh, data.deviceLow),
                   done ? FormatTwelveDigits(data.offeredHigh, data.offeredLow)
                        : FormatTwelveDigits(data.deviceHigh, data.deviceLow));
  } else if (data.firmwareForm == kFirmwareVForm && !data.deviceVForm.IsZero()) {
    text += Change(FormatVForm(data.deviceVForm), FormatVForm(done ? data.offeredVForm : data.deviceVForm));
  } else {
    text += Unknown();
  }
  text += Heading(Text(IDS_ENGINE_VERSION));
  // The engine version has its own zero test and does not depend on the form, so it can appear
  // below an unknown main version.
  if (!data.deviceMcu.IsZero())
    text += Change(FormatThreeParts(data.deviceMcu), FormatThreeParts(done ? data.offeredMcu : data.deviceMcu));
  else
    text += Unknown();
  return text;
}

// The change line without a heading: "    before -> after".
std::u16string Plain(const std::u16string& before, const std::u16string& after) {
  return u"    " + before + u" -> " + after + kLineEnd;
}
std::u16string PlainUnknown() { return u"    " + Text(IDS_UNKNOWN_VERSION) + kLineEnd; }
std::u16string Date(uint32_t date) { return qvplat::Format(u"%u", date); }

// A tool's version before and after (the offered one when it was updated).
std::u16string ToolLines(const Version4& installed, const Version4& offered, int result) {
  // An offered version is not shown without an installed one to set it against, whatever the
  // result says.
  if (installed.IsZero()) return PlainUnknown();
  return Plain(FormatVersion(installed), FormatVersion(Updated(result) ? offered : installed));
}

std::u16string RefusalLines(const CUpdateInfoData& data) {
  std::u16string text;
  for (const RefusalNote& note : data.refusals) {
    // A reason not named here gets the general text, so a new refusal reason still yields a line.
    const UINT id = note.reason == kRunHashMismatch || note.reason == kRunNoHash ? IDS_REFUSED_HASH
                    : note.reason == kRunUnsigned                                 ? IDS_REFUSED_SIGNATURE
                    : note.reason == kRunBadName                                  ? IDS_REFUSED_NAME
                                                                                  : IDS_REFUSED_OTHER;
    std::u16string line = Text(id);
    // The name goes in by replacing the first %s, not through a format call, so a percent sign in
    // the package name is printed as it is. A text without the placeholder is used unchanged.
    const size_t at = line.find(u"%s");
    if (at != std::u16string::npos) line.replace(at, 2, note.package);
    text += u"    " + line + kLineEnd;
  }
  return text;
}

std::u16string DateAndTime(const SYSTEMTIME& when) {
  char16_t date[128] = {}, time[128] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &when, nullptr, date, 128);
  GetTimeFormatW(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &when, nullptr, time, 128);
  return std::u16string(date) + u" " + time;
}

}  // namespace

std::u16string FormatStatusLine(UINT labelId, int result) { return Text(labelId) + u"  " + ResultText(result); }

// Sums up the drivers in one result by rank: a failure wins, then a cancellation, then an update,
// and not necessary comes last. Results 1, 2 and 3 together give failed; 1 and -1 give updated. A
// restart is returned as plain updated, which has the same text.
int DriverStatus(const CUpdateInfoData& data) {
  const bool x64 = data.descriptionRoute != 0;
  bool failed = false, updated = false, notNeeded = false;
  for (const CUpdateDriverInfo& d : data.drivers) {
    // Without a description route the x64 result is replaced by 0 and plays no part: a record with
    // 1 for x86 and 3 for x64 then counts as updated, not failed.
    const int results[2] = {d.result32, x64 ? d.result64 : 0};
    for (int r : results) {
      if (r == kResultFailed) failed = true;
      if (Updated(r)) updated = true;
      if (r == kResultNotNecessary) notNeeded = true;
    }
  }
  if (failed) return kResultFailed;
  for (const CUpdateDriverInfo& d : data.drivers)
    if (d.result32 == kResultCancelled || (x64 && d.result64 == kResultCancelled)) return kResultCancelled;
  return updated || !notNeeded ? kResultUpdated : kResultNotNecessary;
}

std::u16string FormatVersionDetails(const CUpdateInfoData& data, int kind) {
  std::u16string text;
  switch (kind) {
    case kModuleDriver:
      for (const CUpdateDriverInfo& d : data.drivers) text += DriverLines(d);
      break;
    case kModuleSoftware:
      // The service software is identified by a date number, not a version. Zero means there is
      // none to show.
      if (!data.installedSoftwareDate) return PlainUnknown();
      return Plain(Date(data.installedSoftwareDate),
                   Date(Updated(data.resultSoftware) ? data.offeredSoftwareDate : data.installedSoftwareDate));
    case kModuleFirmware: text = FirmwareLines(data); break;
    case kModuleVqa: return ToolLines(data.installedVqa, data.offeredVqa, data.resultVqa);
    case kModuleZhl: return ToolLines(data.installedZhl, data.offeredZhl, data.resultZhl);
    default: break;
  }
  return text;
}

// For the service software and the two tools the offered value is printed without a look at the
// result, so call this only for a product that was updated, as FormatFinishText does.
// FormatVersionDetails, used for the rest, still checks the results itself.
std::u16string FormatFinishVersions(const CUpdateInfoData& data, int kind) {
  switch (kind) {
    case kModuleSoftware: return Plain(Date(data.installedSoftwareDate), Date(data.offeredSoftwareDate));
    case kModuleVqa: return Plain(FormatVersion(data.installedVqa), FormatVersion(data.offeredVqa));
    case kModuleZhl: return Plain(FormatVersion(data.installedZhl), FormatVersion(data.offeredZhl));
    // The drivers and the firmware show the log's lines.
    default: return FormatVersionDetails(data, kind);
  }
}

namespace {

// The products a run decides besides the drivers, in the log's order: the
// service software and the tools only when a run decided them (a wizard's
// run leaves them out), the firmware whenever its result is set.
struct ProductBlock {
  UINT label;
  int kind;
  int result;
};
std::vector<ProductBlock> OtherProducts(const CUpdateInfoData& data) {
  std::vector<ProductBlock> blocks;
  // This test also keeps out a tool that MarkSuspended has set to not offered.
  auto decided = [](int r) { return r != 0 && r != kResultNotOffered; };
  if (decided(data.resultSoftware)) blocks.push_back({IDS_LABEL_SOFTWARE, kModuleSoftware, data.resultSoftware});
  if (data.resultFirmware != 0) blocks.push_back({IDS_LABEL_FIRMWARE, kModuleFirmware, data.resultFirmware});
  if (decided(data.resultVqa)) blocks.push_back({IDS_LABEL_VQA, kModuleVqa, data.resultVqa});
  if (decided(data.resultZhl)) blocks.push_back({IDS_LABEL_ZHL, kModuleZhl, data.resultZhl});
  return blocks;
}

}  // namespace

std::u16string FormatLogEntry(const CUpdateInfoData& data) {
  // WriteUpdateLog passes the same fifty signs to TrimToSize, so the two places must be changed
  // together.
  std::u16string entry = std::u16string(50, u'=') + kLineEnd;
  entry += DateAndTime(data.startTime) + u" " + Text(IDS_START_UPDATE) + kLineEnd;
  // DriverStatus returns updated for an empty list, so without this test a run with no driver
  // records would report a driver update.
  if (!data.drivers.empty()) {
    entry += FormatStatusLine(IDS_LABEL_DRIVER, DriverStatus(data)) + kLineEnd;
    entry += FormatVersionDetails(data, kModuleDriver);
  }
  for (const ProductBlock& b : OtherProducts(data)) {
    entry += FormatStatusLine(b.label, b.result) + kLineEnd;
    entry += FormatVersionDetails(data, b.kind);
  }
  entry += RefusalLines(data);
  entry += DateAndTime(data.endTime) + u" " + Text(IDS_END_UPDATE) + kLineEnd + kLineEnd;
  return entry;
}

// The log's blocks, the version lines only under a kind that was updated.
std::u16string FormatFinishText(const CUpdateInfoData& data) {
  std::u16string text;
  if (!data.drivers.empty()) {
    text += FormatStatusLine(IDS_LABEL_DRIVER, DriverStatus(data)) + kLineEnd;
    bool updated = false;
    // The records are asked here, not DriverStatus: with one driver updated and another failed,
    // the status line says failed, yet the version lines of all drivers follow.
    for (const CUpdateDriverInfo& d : data.drivers) updated = updated || Updated(d.result32) || Updated(d.result64);
    if (updated) text += FormatFinishVersions(data, kModuleDriver);
  }
  for (const ProductBlock& b : OtherProducts(data)) {
    text += FormatStatusLine(b.label, b.result) + kLineEnd;
    if (Updated(b.result)) text += FormatFinishVersions(data, b.kind);
  }
  text += RefusalLines(data);
  return text;
}

// DriverStatus folds a restart into updated, so the raw results have to be searched here.
bool RestartNeeded(const CUpdateInfoData& data) {
  for (const CUpdateDriverInfo& d : data.drivers)
    if (d.result32 == kResultRestart || d.result64 == kResultRestart) return true;
  return data.resultSoftware == kResultRestart || data.resultFirmware == kResultRestart ||
         data.resultVqa == kResultRestart || data.resultZhl == kResultRestart;
}

bool LaterModuleRemains(const CUpdateInfoData& data) {
  for (const CUpdateDriverInfo& d : data.drivers)
    if (d.after32 == 2 || d.after64 == 2) return true;
  return data.afterFirmware == 2;
}

int CUpdateRun::WriteUpdateLog() {
  CReg key;
  std::u16string path;
  // Without the key, the value or a non-empty path no log is written, and the caller gets the same
  // 0 as for a log that cannot be opened or written.
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_READ) != ERROR_SUCCESS ||
      key.QueryString(u"UpdaterLogPath", &path) != ERROR_SUCCESS || path.empty())
    return 0;
  DWORD limit = 1;
  // An unreadable limit or one above 999 falls back to a single block: 999 is kept, 1000 becomes
  // 1.
  if (key.QueryDWordValue(&limit, u"LogSizeLimit") != ERROR_SUCCESS || limit > 999) limit = 1;
  key.Close();
  CUpdateLogFile log;
  if (!log.Open(path)) return 0;
  if (!log.InsertAtFront(FormatLogEntry(data_))) return 0;
  // Trimming follows the insertion so that the new entry counts towards the limit. Its outcome
  // does not affect the return value.
  log.TrimToSize(uint64_t{limit} * CUpdateLogFile::kBlock, std::u16string(50, u'='));
  return 1;
}

}  // namespace qvupd
