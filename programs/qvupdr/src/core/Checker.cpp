/*
 * Runs one firmware update check for the supported printer models and turns the outcome into an
 * offer text and a log entry. RunUpdateCheck clears the previous run's state, builds one record
 * per model and hands over to CheckAllModels, which settles the records from the server's update
 * description or, failing that, from its package listing. Installed printers and their ports come
 * from the spooler, the current versions from the devices. The verdicts gather in results_, which
 * WriteCheckLog and then BuildUpdateOfferText read. Stop requests travel through flags.stop,
 * AbortFlag and CancelFlag, which are tested between the steps.
 */
#include "core/Checker.h"

#include "qvplat/files.h"
#include "qvplat/text.h"
#include "qvupd/Pace.h"
#include "qvupd/PortConnect.h"
#include "qvupd/Printers.h"
#include "qvupd/Registry.h"
#include "qvupd/UpdateLog.h"
#include "win/locale.h"
#include "win/winspool.h"

namespace qvupdr {

using namespace qvupd;

namespace {

constexpr const char16_t* kFirmwareSwitch = u"FW";
// The idle wait before a USB firmware query: passes, sleeps per pass and
// their length.
constexpr int kIdlePasses = 60;
constexpr int kIdleSleeps = 10;
constexpr DWORD kIdleSleepMs = 3000;

std::u16string DateAndTime(const SYSTEMTIME& when) {
  // Zeroed buffers make a failed format call yield an empty part instead of stray characters.
  char16_t date[128] = {}, time[128] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &when, nullptr, date, 128);
  GetTimeFormatW(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &when, nullptr, time, 128);
  return std::u16string(date) + u" " + time;
}

// A missing key or value reads as 0, so a model has no extra switches unless the registry sets
// them. CheckAllModels tests bit 2 of the result, which keeps the model off the listing fallback.
DWORD ReadAddFunc(const std::u16string& model) {
  CReg key;
  DWORD value = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, (std::u16string(kModelSwitchKey) + u"\\" + model).c_str(), KEY_QUERY_VALUE) !=
          ERROR_SUCCESS ||
      key.QueryDWordValue(&value, u"ADDFUNC") != ERROR_SUCCESS)
    return 0;
  return value;
}

// Twelve-digit firmware numbers in order: 1 a newer, 2 older, 0 equal.
int CompareTwelve(uint32_t aHigh, uint32_t aLow, uint32_t bHigh, uint32_t bLow) {
  // The high half decides alone when it differs: 12 and 1 against 11 and 999999 gives 1, although
  // the low half is smaller.
  if (aHigh != bHigh) return aHigh > bHigh ? 1 : 2;
  if (aLow != bLow) return aLow > bLow ? 1 : 2;
  return 0;
}

}  // namespace

// Finds the port by name, ignoring case, and classes it by its monitor or its name; -1 means not
// found or of no known kind, and CollectDriversAndPrinters drops such printers. The order of the
// tests matters: the TCP/IP monitor is matched first, then the USB and LPT name prefixes, and the
// WSD monitor last. USB001 under a monitor other than TCPMON.DLL is therefore kUsbPort.
int GetPortKind(const std::u16string& portName) {
  DWORD needed = 0, count = 0;
  // The first call only asks for the buffer size. The second fills the buffer, and the strings of
  // each PORT_INFO_2W point into it, so the list must outlive their use.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return -1;
  std::vector<BYTE> list(needed);
  if (!EnumPortsW(nullptr, 2, list.data(), needed, &needed, &count)) return -1;
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(list.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!ports[i].pPortName || !qvplat::EqualNoCase(portName, ports[i].pPortName)) continue;
    const std::u16string name = ports[i].pPortName;
    const std::u16string monitor = ports[i].pMonitorName ? ports[i].pMonitorName : u"";
    if (monitor == u"TCPMON.DLL") return kTcpIpPort;
    if (name.rfind(u"USB", 0) == 0) return kUsbPort;
    if (name.rfind(u"LPT", 0) == 0) return kSpoolerPrinter;
    if (monitor.find(u"WSD") != std::u16string::npos) return kWsdPort;
    return -1;
  }
  return -1;
}

void MarkListedModel(int32_t bits, CUpdateInfoData* record, const std::vector<std::u16string>* models) {
  if (!record || !models) return;
  for (const std::u16string& m : *models)
    if (m == record->Model) record->ModuleFlags |= bits;
}

CUpdateChecker::CUpdateChecker() = default;

// Raises all three flags because different places read different ones: the USB queue wait looks at
// flags.stop, the device query at CancelFlag, and the model loop at AbortFlag. They stay raised
// until the next RunUpdateCheck resets them, except that AbortFlag is also lowered between models.
void CUpdateChecker::RequestCancel() {
  flags.stop = 1;
  AbortFlag = 1;
  CancelFlag = 1;
  // A transfer under way ends now rather than at its receive time-out.
  http_.Cancel();
  ftp_.Cancel();
}

// Blocks while the check is paused, so a call can take as long as the pause lasts. CancelFlag is
// read after the wait, which catches a cancel that arrived during it.
int CUpdateChecker::StopTest() {
  return WaitWhilePaused(flags) == kCheckpointStop || CancelFlag.load() ? kCheckpointStop : kCheckpointGoOn;
}

int CUpdateChecker::HasEnabledModules() const {
  for (const CUpdateInfoData& r : results_)
    if (r.ModuleFlags) return 1;
  return 0;
}

// A forced failure or cancel is also kept in wholeCheck_, because at that point the records may
// hold no printers to carry the status and WriteCheckLog would otherwise see nothing wrong.
void CUpdateChecker::SetAllStatus(int status, int force) {
  if (force == 1 && (status == kCheckFailed || status == kCheckCancelled)) wholeCheck_ = status;
  for (CUpdateInfoData& r : results_) r.SetStatus(status, force);
}

// Every supported model gets a record, even when its check is switched off. Such a record has
// ModuleFlags 0, and the later loops pass over it.
void CUpdateChecker::GatherCheckRecords() {
  results_.clear();
  for (const std::u16string& model : support_.Models()) {
    CUpdateInfoData record;
    record.Model = model;
    std::vector<std::u16string> listed;
    AddModelIfCheckEnabled(kFirmwareSwitch, model, &listed);
    MarkListedModel(kBitFirmware, &record, &listed);
    results_.push_back(record);
  }
}

// Returns 1 when there is something to offer and 0 otherwise, so 0 covers a failed or cancelled
// check as well as one that found nothing. With a null offer the old state is still cleared but no
// check runs.
int CUpdateChecker::RunUpdateCheck(std::u16string* offer) {
  results_.clear();
  wholeCheck_ = 0;
  flags.Reset();
  AbortFlag = 0;
  CancelFlag = 0;
  ftp_.Close();
  http_.Close();
  xml_.Clear();
  context_.candidates.clear();
  if (!offer) return 0;
  localTime(&start_);
  GatherCheckRecords();
  // With no model enabled the run ends here, before any COM, network or log work.
  if (!HasEnabledModules()) return 0;
  CheckAllModels();
  return BuildUpdateOfferText(offer);
}

int CUpdateChecker::CheckAllModels() {
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  folder_.clear();
  // The work sits in a lambda so that each early return still reaches the end time, the log entry,
  // the folder removal and CoUninitialize below.
  auto body = [&] {
    if (!com || !CreateWorkFolder(&folder_)) {
      SetAllStatus(kCheckFailed, 1);
      return;
    }
    if (StopTest() == kCheckpointStop) {
      SetAllStatus(kCheckCancelled, 1);
      return;
    }
    std::u16string path;
    int kind = kServerHttp;
    const int loaded = LoadUpdateDescription(context_, &kind, folder_, &path, kAcceptAll);
    if (StopTest() == kCheckpointStop) {
      SetAllStatus(kCheckCancelled, 1);
      return;
    }
    // A result of 0 means the description is loaded and 1 means cancelled. Results 3 to 6 mean
    // there is no description to use but the models may still be checked by listing; anything
    // else, such as 2 or a negative value, fails the whole check.
    bool described = false;
    if (loaded == 0) {
      described = true;
    } else if (loaded == 1) {
      SetAllStatus(kCheckCancelled, 1);
      flags.stop = 1;
      return;
    } else if (loaded < 3 || loaded > 6) {
      SetAllStatus(kCheckFailed, 1);
      flags.stop = 1;
      return;
    }
    serverKind_ = kind;
    for (CUpdateInfoData& record : results_) {
      if (!record.ModuleFlags) continue;
      // A local copy is narrowed instead of ModuleFlags, so a model without printers still counts
      // as enabled when the log is written.
      int32_t bits = record.ModuleFlags;
      const bool descriptionOnly = (ReadAddFunc(record.Model) & 2) != 0;
      int result = 0;
      if (described) {
        CollectDriversAndPrinters(record);
        if (record.Printers.empty()) bits &= ~kBitFirmware;
        if (StopTest() == kCheckpointStop) {
          AbortFlag = 1;
          result = kCheckCancelled;
        } else if (!bits) {
          continue;
        } else if (xml_.HasModel(record.Model)) {
          const int r = DownloadModelDescription(serverKind_, record.Model, folder_);
          if (r != 0) {
            AbortFlag = 1;
            // Here 4, a file the server answered with 404, leaves the model with nothing to do,
            // while 2, retries used up, or -1 marks it failed.
            result = r == 1 ? kCheckCancelled : (r >= 3 && r <= 6) ? kNothingToDo : kCheckFailed;
          } else {
            record.DescriptionLoaded = 1;
            if (StopTest() == kCheckpointStop) {
              AbortFlag = 1;
              result = kCheckCancelled;
            } else {
              CompareFirmware(record, false);
              if (StopTest() == kCheckpointStop) {
                AbortFlag = 1;
                result = kCheckCancelled;
              }
            }
          }
        } else {
          // The description does not know this model. Result 0 sends it to the listing check
          // below, unless its registry switch forbids that, in which case there is nothing to do.
          record.DescriptionLoaded = 0;
          AbortFlag = 1;
          result = descriptionOnly ? kNothingToDo : 0;
        }
      } else {
        if (descriptionOnly) {
          record.SetStatus(kNothingToDo, 0);
          continue;
        }
        record.DescriptionLoaded = 0;
      }
      // The listing check starts with AbortFlag lowered, since the branch above may have raised it
      // merely to leave the description path. A model that failed with a result of its own is
      // settled instead and does not get a second try by listing.
      if (!record.DescriptionLoaded && result == 0 && !descriptionOnly) {
        AbortFlag = 0;
        CheckModelByListing(record);
      } else if (AbortFlag.load()) {
        Settle(record, result);
      }
    }
  };
  body();
  // Taken before the log is written, because the entry prints it.
  localTime(&end_);
  WriteCheckLog();
  if (!folder_.empty()) DeleteFolderTree(folder_);
  // Only a successful CoInitializeEx is balanced; that includes S_FALSE, when COM was already
  // initialised on this thread.
  if (com) CoUninitialize();
  return 0;
}

// Writes the verdict to the record's printers. A failure or nothing to do concerns one model, so
// AbortFlag is lowered for the next one; a cancel leaves it raised. Result 0 here means AbortFlag
// was raised without a verdict, which is recorded as a forced failure.
void CUpdateChecker::Settle(CUpdateInfoData& record, int result) {
  if (result != 0) {
    if (result != kCheckCancelled) AbortFlag = 0;
    record.SetPrinterStatus(result, 0);
  } else {
    record.SetPrinterStatus(kCheckFailed, 1);
  }
}

// Checks one model from the server's package listing: choose a server, look up the offered package
// for each printer, then compare with the devices. The inner lambda lets each step leave early,
// with settle noting why; leaving without settle, as when no printer is installed, changes no
// status.
void CUpdateChecker::CheckModelByListing(CUpdateInfoData& record) {
  CollectDriversAndPrinters(record);
  int32_t bits = record.ModuleFlags;
  if (record.Printers.empty()) bits &= ~kBitFirmware;
  int result = 0;
  auto settle = [&](int r) {
    AbortFlag = 1;
    result = r;
  };
  [&] {
    if (StopTest() == kCheckpointStop) return settle(kCheckCancelled);
    if (!bits) return;
    int kind = kServerHttp;
    std::u16string server, directory;
    // Of the results, -1 is a cancel, 0 a failure and 2 nothing to do; others go on with the
    // chosen server kind.
    const int selected = SelectUpdateServer(context_, &kind, &server, &directory);
    if (selected == -1) return settle(kCheckCancelled);
    if (selected == 0) return settle(kCheckFailed);
    if (selected == 2) return settle(kNothingToDo);
    ResolveDriverLanguages(&record.Drivers);
    CSupportObject query;
    query.PrinterModel = record.Model;
    size_t at = 0;
    const std::u16string base = support_.FindNext(&query, at) ? query.ModelNumber : std::u16string();
    bool offered = false;
    for (CUpdatePrinterInfo& p : record.Printers) {
      ListedPackage package;
      if (FindServerPackage(context_, kind, base, u"", &package, kModuleFirmware) < 0) {
        // This status also makes CompareFirmware skip the printer, so a device with no offered
        // package is not queried.
        p.FirmwareStatus = kNothingToDo;
        continue;
      }
      p.OfferedFwHigh = package.value1;
      p.OfferedFwLow = package.value2;
      p.OfferedMcuVersion = package.a;
      offered = true;
    }
    if (!offered) bits &= ~kBitFirmware;
    if (StopTest() == kCheckpointStop) return settle(kCheckCancelled);
    if (bits & kBitFirmware) {
      CompareFirmware(record, true);
      if (StopTest() == kCheckpointStop) return settle(kCheckCancelled);
    }
  }();
  if (AbortFlag.load()) Settle(record, result);
}

// Rebuilds the record's drivers and printers from scratch, which also drops earlier statuses. It
// can run twice for one model, when the description lacks it and the listing check follows. If the
// support list has no driver for the model, the record is left as it was.
void CUpdateChecker::CollectDriversAndPrinters(CUpdateInfoData& record) {
  std::vector<std::u16string> names;
  CSupportObject query;
  for (size_t at = 0;; ++at) {
    // FindNext uses the query both as filter and as result, so it must be emptied and given the
    // model again before each search. It also takes the position in at, and the loop's increment
    // steps past the last match.
    query.Reset();
    query.PrinterModel = record.Model;
    if (!support_.FindNext(&query, at)) break;
    bool seen = false;
    for (const std::u16string& n : names) seen = seen || n == query.DriverName;
    if (!seen) names.push_back(query.DriverName);
  }
  if (names.empty()) return;
  record.Drivers.clear();
  record.Printers.clear();
  for (const std::u16string& n : names) {
    CUpdateDriverInfo d;
    d.DriverName = n;
    record.Drivers.push_back(d);
  }
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return;
  std::vector<BYTE> list(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, list.data(), needed, &needed, &count)) return;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(list.data());
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2W& q = printers[i];
    if (!q.pDriverName || !q.pPrinterName || !q.pPortName) continue;
    bool ours = false;
    // Driver names from the spooler are matched without regard to case, while the duplicates in
    // the support list above are found by exact comparison.
    for (const std::u16string& n : names) ours = ours || qvplat::EqualNoCase(n, q.pDriverName);
    if (!ours) continue;
    const int kind = GetPortKind(q.pPortName);
    if (kind < 0) continue;
    CUpdatePrinterInfo p;
    p.PrinterName = q.pPrinterName;
    p.PortName = q.pPortName;
    p.PortKind = kind;
    record.Printers.push_back(p);
  }
}

// Gives each printer that has no final status yet its verdict: 1 becomes an update found, 0
// nothing to do and -1 a failure. If the USB queues never became idle, the remaining printers all
// fail without being queried, whatever their port.
void CUpdateChecker::CompareFirmware(CUpdateInfoData& record, bool byListing) {
  const int busy = WaitForIdleUsbQueues(&record.Printers);
  if (StopTest() == kCheckpointStop) return;  // the caller's next stop test settles the record
  for (CUpdatePrinterInfo& p : record.Printers) {
    if (p.FirmwareStatus == kNothingToDo || p.FirmwareStatus == kCheckFailed) continue;
    const int r = busy ? -1 : byListing ? CheckFirmwareVersion(p) : FindFirmwareUpdate(p);
    p.FirmwareStatus = r == 1 ? kUpdateFound : r == 0 ? kNothingToDo : kCheckFailed;
  }
}

// Fills each driver's ModelKey and its index in the checker's language table, which ends at a zero
// entry. The key is the model number, followed by an underscore and Pdl when there is one. A
// driver whose language cannot be read or is not in the table is marked failed.
int CUpdateChecker::ResolveDriverLanguages(std::vector<CUpdateDriverInfo>* drivers) {
  if (!drivers) return 0;
  for (CUpdateDriverInfo& d : *drivers) {
    CSupportObject query;
    query.DriverName = d.DriverName;
    size_t at = 0;
    if (!support_.FindNext(&query, at)) break;
    d.ModelKey = query.Pdl.empty() ? query.ModelNumber : query.ModelNumber + u"_" + query.Pdl;
    LANGID language = 0;
    if (!GetInstalledDriverLanguage(d.DriverName, &language)) {
      d.X86Status = kCheckFailed;
      continue;
    }
    int row = -1;
    for (int i = 0; kCheckerLanguages[i]; ++i)
      if (kCheckerLanguages[i] == language) row = i;
    if (row < 0) d.X86Status = kCheckFailed;
    else d.LanguageIndex = row;
  }
  return 1;
}

// Returns 1 when a version was read, 0 on a cancel, a failed read or an unusable form. The out
// pointers may be null, but a device that reports the V form succeeds only if the caller passed
// vform. Only the output for the reported form is written, so callers must look at form before
// using high and low or vform.
int CUpdateChecker::QueryDeviceFirmwareVersion(CUpdatePrinterInfo printer, uint32_t* high, uint32_t* low,
                                               Version4* mcu, Version4* vform, int* form) {
  if (CancelFlag.load()) return 0;
  DeviceVersions device;
  // A USB printer is taken by its port number, whatever driver runs it.
  if (!ReadDeviceVersions(&flags, printer.PrinterName, printer.PortName, printer.PortKind, 0, vform != nullptr,
                          &device, qvconnect::UsbService::kAny))
    return 0;
  if (device.form == kFirmwareTwelveDigits) {
    if (high) *high = device.high;
    if (low) *low = device.low;
  } else if (device.form == kFirmwareVForm && vform) {
    *vform = device.vform;
  } else {
    return 0;
  }
  if (form) *form = device.form;
  if (mcu) *mcu = device.mcu;
  return 1;
}

// Compares the device with the offer CheckModelByListing stored in the printer, which must
// therefore be filled first. Returns 1 for an update, 0 for none and -1 when the device could not
// be read.
int CUpdateChecker::CheckFirmwareVersion(CUpdatePrinterInfo& printer) {
  uint32_t high = 0, low = 0;
  Version4 mcu, vform;
  int form = kFirmwareInvalid;
  if (!QueryDeviceFirmwareVersion(printer, &high, &low, &mcu, &vform, &form)) return -1;
  printer.DeviceMcuVersion = mcu;
  printer.FirmwareVersionForm = form;
  printer.DeviceFwHigh = high;
  printer.DeviceFwLow = low;
  if (form == kFirmwareVForm) printer.DeviceFwVersion = vform;
  // The listing names twelve-digit firmware only: a device that reports
  // the V form is compared by its engine version alone, never with zero
  // halves that every offer would beat.
  const bool newerFirmware = form == kFirmwareTwelveDigits &&
                             CompareTwelve(printer.OfferedFwHigh, printer.OfferedFwLow, high, low) == 1;
  return newerFirmware || CompareVersion(printer.OfferedMcuVersion, mcu) == 1 ? 1 : 0;
}

// Picks the best fitting firmware entry of the loaded description and compares the device with it,
// returning 1, 0 or -1 as CheckFirmwareVersion does. The device and offered versions are stored in
// the printer only when an update is found.
int CUpdateChecker::FindFirmwareUpdate(CUpdatePrinterInfo& printer) {
  uint32_t high = 0, low = 0;
  Version4 mcu, vform;
  int form = kFirmwareInvalid;
  if (!QueryDeviceFirmwareVersion(printer, &high, &low, &mcu, &vform, &form)) return -1;
  printer.FirmwareVersionForm = form;
  const bool twelve = form == kFirmwareTwelveDigits;
  uint32_t bestHigh = 0, bestLow = 0;
  Version4 bestV, bestMcu;
  for (int m = 0; m < xml_.GetModuleCount(); ++m) {
    // Entries of the other version form are passed over, since the two forms cannot be ordered
    // against each other.
    if (xml_.GetModuleKind(m) != kModuleFirmware || xml_.GetFirmwareForm(m) != form) continue;
    int32_t offeredHigh = 0, offeredLow = 0;
    Version4 offeredV, offeredMcu;
    if (twelve) {
      xml_.GetModuleValue(&offeredHigh, 3, m);
      xml_.GetModuleValue(&offeredLow, 4, m);
    } else {
      xml_.GetModuleVersion(&offeredV, 5, m);
    }
    xml_.GetModuleVersion(&offeredMcu, 6, m);
    const int moduleFlags = xml_.GetModuleFlags(m);
    if (moduleFlags == -1) break;
    if ((moduleFlags & 3) == 3) continue;
    // Bit 1 limits an entry to the versions it targets and bit 2 bars the versions it excludes; an
    // entry with both was skipped above. Matching either the firmware or the engine version is
    // enough to be on a list. Without any listed versions the entry applies to every device.
    if (xml_.GetModuleVersionCount(m) != 0) {
      const bool target = (twelve ? xml_.IsTargetNumberPair(high, low, 4, 5, m) : xml_.IsTargetVersion(vform, 6, m)) ||
                          xml_.IsTargetVersion(mcu, 7, m);
      const bool excluded =
          (twelve ? xml_.IsExcludedNumberPair(high, low, 14, 15, m) : xml_.IsExcludedVersion(vform, 16, m)) ||
          xml_.IsExcludedVersion(mcu, 17, m);
      if ((moduleFlags & 1) && !target) continue;
      if ((moduleFlags & 2) && excluded) continue;
    }
    // An entry wins when it is newer in one part and older in none, as the
    // updater chooses: one newer only in its engine version never takes the
    // best firmware back.
    const int mainOrder = twelve ? CompareTwelve(static_cast<uint32_t>(offeredHigh), static_cast<uint32_t>(offeredLow),
                                                 bestHigh, bestLow)
                                 : CompareVersion(offeredV, bestV);
    const int mcuOrder = CompareVersion(offeredMcu, bestMcu);
    // With a best of 2/0 and engine version 5, an entry of 2/0 with engine 6 wins, while 3/0 with
    // engine 4 is skipped because its engine part is older.
    if (mainOrder == 2 || mcuOrder == 2 || (mainOrder == 0 && mcuOrder == 0)) continue;
    bestHigh = static_cast<uint32_t>(offeredHigh);
    bestLow = static_cast<uint32_t>(offeredLow);
    bestV = offeredV;
    bestMcu = offeredMcu;
  }
  // One outdated part is enough for an update. When no twelve-digit entry was chosen the best
  // halves are still zero, and no device number is older than that.
  const bool firmwareOld = twelve ? CompareTwelve(high, low, bestHigh, bestLow) == 2 : CompareVersion(vform, bestV) == 2;
  const bool mcuOld = CompareVersion(mcu, bestMcu) == 2;
  if (!firmwareOld && !mcuOld) return 0;
  if (twelve) {
    printer.DeviceFwHigh = high;
    printer.DeviceFwLow = low;
    printer.OfferedFwHigh = bestHigh;
    printer.OfferedFwLow = bestLow;
  } else {
    printer.DeviceFwVersion = vform;
    printer.OfferedFwVersion = bestV;
  }
  printer.OfferedMcuVersion = bestMcu;
  printer.DeviceMcuVersion = mcu;
  return 1;
}

// Returns 0 when no USB printer has a pending job and 1 when one still has after all passes: 60
// passes of 10 sleeps of 3000 ms, nominally 30 minutes. A stop also returns 0, so the caller must
// test for it before taking 0 as idle. Printers on other ports are not waited for.
int CUpdateChecker::WaitForIdleUsbQueues(std::vector<CUpdatePrinterInfo>* printers) {
  if (!printers) return 0;
  for (int pass = 0; pass < kIdlePasses; ++pass) {
    bool busy = false;
    for (const CUpdatePrinterInfo& p : *printers) {
      if (p.PortKind != kUsbPort) continue;
      if (PrinterHasPendingJob(p.PrinterName)) {
        busy = true;
        break;
      }
    }
    if (!busy) return 0;
    for (int i = 0; i < kIdleSleeps; ++i) {
      // Tested before each short sleep rather than once per pass, so that a stop need not wait out
      // the whole pass.
      if (flags.stop.load()) return 0;
      UpdaterPace().PacedSleep(kIdleSleepMs);
    }
  }
  return 1;
}

// The count is of retries, so 3 allows four attempts. Returns 0 when done, 1 when cancelled, 4
// when the server answers 404 and 2 when the attempts are used up; CheckAllModels turns these into
// statuses.
int CUpdateChecker::HttpDownloadWithRetry(const std::u16string& url, const std::u16string& folder,
                                          const std::u16string& headers, uint32_t count) {
  if (count == 0xFFFFFFFFu) return 0;
  int status = 0;
  for (uint64_t attempt = 0; attempt <= count; ++attempt) {
    // A description, never more than its bound.
    const DownloadResult r = http_.DownloadFile(url, headers, folder, &status, kMaxDescriptionBytes);
    // A finished transfer still counts as cancelled if m_bContinue has dropped in the meantime.
    if (r == kDownloadDone) return http_.m_bContinue.load() ? 0 : 1;
    if (r == kDownloadCancelled) return 1;
    if (WaitWhilePaused(flags) == kCheckpointStop) return 1;
    // A missing file will not appear by asking again, so the remaining retries are not spent on
    // it.
    if (status == 404) return 4;
  }
  return 2;
}

int CUpdateChecker::DownloadModelDescription(int serverKind, const std::u16string& model,
                                             const std::u16string& folder) {
  std::u16string path;
  if (serverKind != kServerHttp)
    return qvupd::DownloadModelDescription(context_, serverKind, model, folder, &path, kAcceptAll);
  // Over HTTP the checker's own retries tell a missing file (nothing to do
  // for the model) from a failed transfer.
  const int64_t retries = ReadRetryCount();
  if (retries < 0) return -1;
  const std::u16string key = ModelKey(model);
  std::u16string file, http;
  // The name comes from the server's description and is joined to the work folder below, so it
  // must be a plain file name; one with a path in it could lead outside that folder.
  if (xml_.GetServerField(key, &file, kTextFile) != 0 || !qvplat::IsPlainFileName(file) ||
      xml_.GetServerField(key, &http, kTextHttp) != 0)
    return -1;
  // The address and the file name are joined as they are, so the address field has to end in its
  // own separator.
  const int r = HttpDownloadWithRetry(http + file, folder, kAcceptAll, static_cast<uint32_t>(retries));
  if (r != 0) return r;
  return xml_.LoadModules(folder + u"\\" + file, model, true);
}

int CUpdateChecker::CreateWorkFolder(std::u16string* path) {
  if (!path) return 0;
  path->clear();
  return MakeWorkFolder(path) ? 1 : 0;
}

// Writes nothing and returns 0 when the registry names no log path. Otherwise one entry with start
// time, summary and end time goes to the front of the log, so the newest check comes first.
int CUpdateChecker::WriteCheckLog() {
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_QUERY_VALUE) != ERROR_SUCCESS) return 0;
  std::u16string path;
  if (key.QueryString(u"UpdaterLogPath", &path, 260) != ERROR_SUCCESS || path.empty()) return 0;
  CUpdateLogFile log;
  if (!log.Open(path)) return 0;
  bool found = false, failed = false;
  auto look = [&](int32_t r) {
    found = found || r == kUpdateFound;
    failed = failed || r == kCheckFailed || r == kCheckCancelled;
  };
  for (const CUpdateInfoData& r : results_) {
    if (!r.ModuleFlags) continue;
    // A check that ended before its records knew their printers.
    look(wholeCheck_);
    if (r.ModuleFlags & kBitDriver)
      for (const CUpdateDriverInfo& d : r.Drivers) {
        look(d.X86Status);
        look(d.X64Status);
      }
    if (r.ModuleFlags & kBitSoftware) look(r.SoftwareStatus);
    if (r.ModuleFlags & kBitFirmware)
      for (const CUpdatePrinterInfo& p : r.Printers) look(p.FirmwareStatus);
    if (r.ModuleFlags & kBitVqa) look(r.VqaStatus);
    if (r.ModuleFlags & kBitZhl) look(r.ZhlStatus);
  }
  const CRsrcEx texts;
  const std::u16string separator(50, u'=');
  const std::u16string summary =
      texts.String(found ? IDS_UPDATES_FOUND : failed ? IDS_NOT_COMPLETED : IDS_NOT_NECESSARY);
  const std::u16string entry = separator + u"\r\n" + DateAndTime(start_) + u" " + texts.String(IDS_START_SEARCH) +
                               u"\r\n" + summary + u"\r\n" + DateAndTime(end_) + u" " +
                               texts.String(IDS_END_SEARCH) + u"\r\n\r\n";
  if (!log.InsertAtFront(entry)) return 0;
  DWORD limit = 1;
  // The limit is in units of 1048576 bytes: 5 allows 5242880 bytes, and a missing value or one
  // above 999 becomes 1.
  if (key.QueryDWordValue(&limit, u"LogSizeLimit") != ERROR_SUCCESS || limit > 999) limit = 1;
  // The separator that opens each entry is handed over with the size limit; the 64-bit product
  // cannot overflow.
  return log.TrimToSize(uint64_t{limit} * 1048576u, separator) ? 1 : 0;
}

// Builds one block per model with something to offer: the model in brackets, then one line per
// kind of update, however many printers or drivers share it. Models without updates add nothing,
// so an empty text means no offer and gives 0.
int CUpdateChecker::BuildUpdateOfferText(std::u16string* offer) const {
  if (!offer) return 0;
  offer->clear();
  const CRsrcEx texts;
  for (const CUpdateInfoData& r : results_) {
    std::u16string lines;
    auto line = [&](UINT id) { lines += u" " + texts.String(id).substr(0, 1023) + u"\r\n"; };
    bool driver = false, firmware = false;
    for (const CUpdateDriverInfo& d : r.Drivers) driver = driver || d.X86Status == 1 || d.X64Status == 1;
    for (const CUpdatePrinterInfo& p : r.Printers) firmware = firmware || p.FirmwareStatus == 1;
    if (driver) line(IDS_OFFER_DRIVER);
    if (r.SoftwareStatus == 1) line(IDS_OFFER_SOFTWARE);
    if (firmware) line(IDS_OFFER_FIRMWARE);
    if (r.VqaStatus == 1) line(IDS_OFFER_VQA);
    if (r.ZhlStatus == 1) line(IDS_OFFER_ZHL);
    if (!lines.empty()) *offer += u"[" + r.Model + u"]\r\n" + lines + u"\r\n";
  }
  return offer->empty() ? 0 : 1;
}

}  // namespace qvupdr
