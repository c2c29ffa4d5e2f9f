// The texts of a run's results: the update log's entry and the result
// page's text.
#include "core/UpdateRun.h"
#include "qvupd/Registry.h"
#include "qvupd/UpdateLog.h"
#include "resource.h"
#include "win/locale.h"

namespace qvupd {

namespace {

std::u16string Text(UINT id) { return CRsrcEx().String(id); }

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

std::u16string Heading(const std::u16string& text) { return u"    " + text + kLineEnd; }
std::u16string Change(const std::u16string& before, const std::u16string& after) {
  return u"        " + before + u" -> " + after + kLineEnd;
}
std::u16string Unknown() { return u"        " + Text(IDS_UNKNOWN_VERSION) + kLineEnd; }

// The version lines of one driver record. `updatedOnly`: the result page's
// form, which shows only the updated sides.
std::u16string DriverLines(const CUpdateDriverInfo& d, bool updatedOnly) {
  const bool has86 = !d.installed32.IsZero(), has64 = !d.installed64.IsZero();
  const bool up86 = has86 && Updated(d.result32);
  const bool up64 = has64 && Updated(d.result64);
  std::u16string text;
  if (!has86 && !has64) {
    if (updatedOnly) return {};
    return Heading(d.driverName) + Unknown();
  }
  if (updatedOnly && !up86 && !up64) return {};
  const Version4 after86 = up86 ? d.offered32 : d.installed32;
  const Version4 after64 = up64 ? d.offered64 : d.installed64;
  bool separate = has86 && has64;
  if (separate) {
    if (!up86 && !up64 && d.installed32 == d.installed64) separate = false;
    if (up86 && up64 && d.installed32 == d.installed64 && d.offered32 == d.offered64) separate = false;
  }
  const bool show86 = has86 && (!updatedOnly || up86);
  const bool show64 = has64 && (separate || !has86) && (!updatedOnly || up64);
  if (show86) {
    text += Heading(d.driverName + (separate ? u"(x86)" : u""));
    text += Change(FormatVersion(d.installed32), FormatVersion(after86));
  }
  if (show64) {
    text += Heading(d.driverName + (separate ? u"(x64)" : u""));
    text += Change(FormatVersion(d.installed64), FormatVersion(after64));
  }
  return text;
}

std::u16string FirmwareLines(const CUpdateInfoData& data, bool updatedOnly) {
  const bool done = data.resultFirmware == kResultUpdated;
  std::u16string text;
  std::u16string before, after;
  bool known = false;
  if (data.firmwareForm == kFirmwareTwelveDigits && (data.deviceHigh || data.deviceLow)) {
    before = FormatTwelveDigits(data.deviceHigh, data.deviceLow);
    after = done ? FormatTwelveDigits(data.offeredHigh, data.offeredLow) : before;
    known = true;
  } else if (data.firmwareForm == kFirmwareVForm && !data.deviceVForm.IsZero()) {
    before = FormatVForm(data.deviceVForm);
    after = done ? FormatVForm(data.offeredVForm) : before;
    known = true;
  }
  if (!updatedOnly || (known && before != after)) {
    text += Heading(Text(IDS_FIRMWARE_VERSION));
    text += known ? Change(before, after) : Unknown();
  }
  const bool mcuKnown = !data.deviceMcu.IsZero();
  const std::u16string mcuBefore = FormatThreeParts(data.deviceMcu);
  const std::u16string mcuAfter = done ? FormatThreeParts(data.offeredMcu) : mcuBefore;
  if (!updatedOnly || (mcuKnown && mcuBefore != mcuAfter)) {
    text += Heading(Text(IDS_ENGINE_VERSION));
    text += mcuKnown ? Change(mcuBefore, mcuAfter) : Unknown();
  }
  return text;
}

std::u16string RefusalLines(const CUpdateInfoData& data) {
  std::u16string text;
  for (const RefusalNote& note : data.refusals) {
    const UINT id = note.reason == kRunHashMismatch || note.reason == kRunNoHash ? IDS_REFUSED_HASH
                    : note.reason == kRunUnsigned                                 ? IDS_REFUSED_SIGNATURE
                                                                                  : IDS_REFUSED_OTHER;
    std::u16string line = Text(id);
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

int DriverStatus(const CUpdateInfoData& data) {
  const bool x64 = data.descriptionRoute != 0;
  bool failed = false, updated = false, notNeeded = false;
  for (const CUpdateDriverInfo& d : data.drivers) {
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
  if (kind == kModuleDriver) {
    for (const CUpdateDriverInfo& d : data.drivers) text += DriverLines(d, false);
  } else if (kind == kModuleFirmware) {
    text = FirmwareLines(data, false);
  }
  return text;
}

std::u16string FormatLogEntry(const CUpdateInfoData& data) {
  std::u16string entry = std::u16string(50, u'=') + kLineEnd;
  entry += DateAndTime(data.startTime) + u" " + Text(IDS_START_UPDATE) + kLineEnd;
  if (!data.drivers.empty()) {
    entry += FormatStatusLine(IDS_LABEL_DRIVER, DriverStatus(data)) + kLineEnd;
    entry += FormatVersionDetails(data, kModuleDriver);
  }
  if (data.resultFirmware != 0) {
    entry += FormatStatusLine(IDS_LABEL_FIRMWARE, data.resultFirmware) + kLineEnd;
    entry += FormatVersionDetails(data, kModuleFirmware);
  }
  entry += RefusalLines(data);
  entry += DateAndTime(data.endTime) + u" " + Text(IDS_END_UPDATE) + kLineEnd + kLineEnd;
  return entry;
}

std::u16string FormatFinishText(const CUpdateInfoData& data) {
  std::u16string text;
  if (!data.drivers.empty()) {
    text += FormatStatusLine(IDS_LABEL_DRIVER, DriverStatus(data)) + kLineEnd;
    for (const CUpdateDriverInfo& d : data.drivers) text += DriverLines(d, true);
  }
  if (data.resultFirmware != 0) {
    text += FormatStatusLine(IDS_LABEL_FIRMWARE, data.resultFirmware) + kLineEnd;
    if (Updated(data.resultFirmware)) text += FirmwareLines(data, true);
  }
  text += RefusalLines(data);
  return text;
}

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
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_READ) != ERROR_SUCCESS ||
      key.QueryString(u"UpdaterLogPath", &path) != ERROR_SUCCESS || path.empty())
    return 0;
  DWORD limit = 1;
  if (key.QueryDWordValue(&limit, u"LogSizeLimit") != ERROR_SUCCESS || limit > 999) limit = 1;
  key.Close();
  CUpdateLogFile log;
  if (!log.Open(path)) return 0;
  if (!log.InsertAtFront(FormatLogEntry(data_))) return 0;
  log.TrimToSize(uint64_t{limit} * CUpdateLogFile::kBlock, std::u16string(50, u'='));
  return 1;
}

}  // namespace qvupd
