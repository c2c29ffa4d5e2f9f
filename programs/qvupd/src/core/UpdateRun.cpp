/*
 * Carries one update run for a chosen printer model from choosing its products to writing the log,
 * along one of two routes. Run tries the route led by an XML description first and takes the
 * server's listing only when the first route hands over. Either route picks drivers and firmware,
 * compares offered with installed versions, downloads into a work folder, runs the installers
 * there and reads back what they did before deleting the folder. A bit mask holds the products
 * still in play and loses a bit when a product drops out, while the results gather in data_. The
 * port must be known before any firmware is checked, and the versions offered must be stored
 * before the results are confirmed.
 */
#include "core/UpdateRun.h"

#include <algorithm>
#include <cstdio>

#include "qvplat/files.h"
#include "qvupd/Download.h"
#include "qvupd/OsVersion.h"
#include "qvupd/Pace.h"
#include "qvupd/Registry.h"
#include "resource.h"
#include "win/com.h"
#include "win/ini.h"
#include "win/winspool.h"

namespace qvupd {

namespace {

// An absent key and an absent value both come back as an empty string, which the callers treat as
// a program that cannot be run.
std::u16string ReadUpdaterString(const char16_t* name) {
  CReg key;
  std::u16string text;
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_READ) != ERROR_SUCCESS) return {};
  if (key.QueryString(name, &text) != ERROR_SUCCESS) return {};
  return text;
}

// Stays 0 when the model has no key. UpdateRunThread tests bit 2 of this value, so without a key
// the listing route remains open.
DWORD ReadModelAddFunc(const std::u16string& model) {
  CReg key;
  DWORD value = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, (std::u16string(kChoiceKey) + u"\\" + model).c_str(), KEY_READ) == ERROR_SUCCESS)
    key.QueryDWordValue(&value, u"ADDFUNC");
  return value;
}

// Lower case without a prefix: 12 becomes "c", 8 becomes "8". Sixteen characters are ample for the
// eight digits of a 32-bit value.
std::u16string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return std::u16string(text, text + std::strlen(text));
}

// The result of one package from its result files.
int ResultOfLogs(const std::u16string& setupLog, const std::u16string& restartFile, const char16_t* restartSection) {
  // The default of -1 makes a missing log, section or key count as a failure, because only an
  // explicit 0 goes on. A missing Reboot entry, in contrast, still means updated, just without a
  // restart.
  const int code = static_cast<int>(GetPrivateProfileIntW(u"ResponseResult", u"ResultCode", -1, setupLog.c_str()));
  if (code != 0) return kResultFailed;
  const int reboot = static_cast<int>(GetPrivateProfileIntW(restartSection, u"Reboot", -1, restartFile.c_str()));
  return reboot == 1 ? kResultRestart : kResultUpdated;
}

std::u16string LanguageFolder(const std::u16string& unpackFolder, int languageIndex) {
  const DriverLanguage* row = DriverLanguageAt(languageIndex);
  std::u16string folder = unpackFolder;
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  return folder + (row ? row->folder : u"") + u"\\Updater";
}

// Driver result from a package's language folder.
int DriverResultOf(const std::u16string& folder, const std::u16string& package, int languageIndex) {
  const std::u16string updater = LanguageFolder(ExtractFolderOf(folder, package), languageIndex);
  return ResultOfLogs(updater + u"\\setup.log", updater + u"\\update.log", u"Update");
}

}  // namespace

// server_ is built from the constructor's parameters and not from the members, so it does not
// depend on the order in which the members are declared.
CUpdateRun::CUpdateRun(CUpdateInfoData& data, RunFlags& flags, CFtpSession& ftp, CHttpSession& http, CXmlData& xml,
                       RunHost& host)
    : data_(data), flags_(flags), ftp_(ftp), http_(http), xml_(xml), host_(host),
      server_{flags, ftp, http, xml, {}} {}

// UpdateRunThread returns true only when it hands over, and then it has neither written the log
// nor stopped the animation. The listing route does both, and the host hears Done once, after
// whichever route came last.
void CUpdateRun::Run() {
  if (UpdateRunThread()) ListingRunThread();
  host_.Done();
}

// Any nonzero answer counts as busy, not just 1.
bool CUpdateRun::Busy() const { return IsAnyPrinterBusy(data_.support, data_.model) != 0; }

void CUpdateRun::Refused(const std::u16string& file, RunRefusal why) {
  data_.refusals.push_back(RefusalNote{file, static_cast<int>(why)});
}

// requireHash is set before the hash is read and whatever GetModuleHash answers, so a module
// without a hash does not switch the requirement off.
ProgramCheck CUpdateRun::PackageCheck(int module) const {
  ProgramCheck check;
  if (module < 0) return check;  // the listing route: the signature decides
  check.requireHash = true;
  xml_.GetModuleHash(&check.sha256, module);
  return check;
}

// A port that is already set is kept; otherwise it is looked up from the printer's name. The
// connection kind, port option and IP version are then derived from it, and later steps rely on
// all of them. Without a port the kind is -1, which makes UpdateFirmware fail.
void CUpdateRun::PortOfPrinter() {
  if (data_.port.empty() && !data_.printer.empty()) {
    // OpenPrinterW takes a writable string, so it gets a copy of the name.
    std::u16string name = data_.printer;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (OpenPrinterW(name.data(), &printer, &defaults)) {
      DWORD needed = 0;
      // The first call has no buffer and serves only to learn the size needed; the second fills
      // the buffer. The strings of PRINTER_INFO_2W lie inside that buffer, so the port name must
      // be copied out while info is still alive.
      GetPrinterW(printer, 2, nullptr, 0, &needed);
      std::vector<BYTE> info(needed ? needed : 1);
      if (needed && GetPrinterW(printer, 2, info.data(), needed, &needed)) {
        const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
        if (p2->pPortName) data_.port = p2->pPortName;
      }
      ClosePrinter(printer);
    }
  }
  if (!data_.port.empty()) {
    data_.connectionKind = GetPortConnection(data_.port, &data_.portOption);
    // Only the two network kinds have an address to take the IP version from.
    if (data_.connectionKind == kTcpIpPort || data_.connectionKind == kWsdPort)
      data_.ipVersion = CPortConnect::GetIpVersion(data_.portOption);
  } else {
    data_.connectionKind = -1;
  }
}

// Gives the products of an unfinished run their result. It takes the mask from the start of the
// run because products whose bit was cleared on the way are to be covered too.
void CUpdateRun::FinishStopped(int startMask, int outcome) {
  // The exchange reads and clears the flag in one step, so one suspension is marked once.
  if (flags_.suspended.exchange(0)) MarkSuspended(&data_);
  // Outcome 0 reaches this point only when a stop was asked for although the steps ran through. It
  // is then written as a failure with force; any other outcome is itself the result and is written
  // without force.
  const bool force = outcome == 0;
  const int result = outcome == 0 ? kResultFailed : outcome;
  if (startMask & kMaskDrivers) SetStatusAll(&data_.drivers, result, force);
  if (startMask & kMaskFirmware) SetStatus(&data_.resultFirmware, result, force);
}

// ---- Drivers

int CUpdateRun::FindDriverUpdate(CUpdateDriverInfo* record) const {
  // Returns 1 when a module is newer for at least one environment, 0 when none is and -1 when the
  // driver is installed in neither. It writes the installed versions and the chosen modules into
  // the record, so a caller that wants to keep those must pass a copy. A version of all zeros
  // counts as not installed.
  Version4 x64, x86;
  const bool has64 = GetInstalledDriverVersion(record->driverName, kEnvironmentX64, &x64) && !x64.IsZero();
  const bool has86 = GetInstalledDriverVersion(record->driverName, kEnvironmentX86, &x86) && !x86.IsZero();
  if (!has64 && !has86) return -1;
  if (has86) record->installed32 = x86;
  if (has64) record->installed64 = x64;
  const DriverLanguage* language = DriverLanguageAt(record->languageIndex);
  Version4 best86, best64;
  int chosen86 = -1, chosen64 = -1;
  for (int m = 0; m < xml_.GetModuleCount(); ++m) {
    if (xml_.GetModuleKind(m) != kModuleDriver) continue;
    std::u16string name;
    if (!xml_.GetModuleString(&name, kTextDriverName, m) || name != record->driverName) continue;
    // The module must be in the language of the installed driver. With no known language no module
    // matches.
    if (!language || xml_.GetModuleLanguage(m) != language->langId) continue;
    const int flags = xml_.GetModuleFlags(m);
    // Flags of -1 end the scan, but a module chosen before that point still stands.
    if (flags == -1) break;
    // Bit 1 admits the listed target versions and bit 2 bars the listed excluded ones. A module
    // that sets both is passed over.
    if ((flags & 3) == 3) continue;
    // A module that lists no versions applies to whatever is installed.
    const bool listed = xml_.GetModuleVersionCount(m) > 0;
    // The two environments differ only in the kind numbers they ask the description for, so one
    // loop serves both. Each side keeps its own best version and module, and they may end up with
    // different packages.
    struct Side {
      bool installed;
      const Version4& version;
      int versionKind, targetKind, excludedKind;
      Version4* best;
      int* chosen;
    } sides[] = {{has86, record->installed32, 0, 0, 10, &best86, &chosen86},
                 {has64, record->installed64, 1, 1, 11, &best64, &chosen64}};
    for (Side& s : sides) {
      if (!s.installed) continue;
      const bool applicable = !listed || ((flags & 1) && xml_.IsTargetVersion(s.version, s.targetKind, m)) ||
                              ((flags & 2) && !xml_.IsExcludedVersion(s.version, s.excludedKind, m));
      if (!applicable) continue;
      Version4 offered;
      if (!xml_.GetModuleVersion(&offered, s.versionKind, m)) continue;
      // CompareVersion gives 1 when its first argument is newer and 2 when it is older. Only a
      // strictly newer offer replaces the best one, so of two modules with equal versions the
      // earlier stays.
      if (CompareVersion(offered, *s.best) == 1) {
        *s.best = offered;
        *s.chosen = m;
      }
    }
  }
  // The best offer is held against the installed version only here. With 2.0 installed and 1.8 and
  // 1.9 on offer, the scan picks 1.9 and this line still turns it into -1.
  record->module32 = has86 && CompareVersion(best86, record->installed32) == 1 ? chosen86 : -1;
  record->module64 = has64 && CompareVersion(best64, record->installed64) == 1 ? chosen64 : -1;
  return record->module32 != -1 || record->module64 != -1 ? 1 : 0;
}

// The listing route's counterpart of FindDriverUpdate, comparing versions already stored in the
// record. With 2.0 offered for both environments, 1.0 installed for x64 and 3.0 for x86, the
// answer is 0, because the one package would take x86 back. It returns 1 for an update and -1 when
// the driver is in neither environment.
int CUpdateRun::CheckDriverVersion(CUpdateDriverInfo* record) const {
  Version4 x64, x86;
  const bool has64 = GetInstalledDriverVersion(record->driverName, kEnvironmentX64, &x64) && !x64.IsZero();
  const bool has86 = GetInstalledDriverVersion(record->driverName, kEnvironmentX86, &x86) && !x86.IsZero();
  if (!has64 && !has86) return -1;
  if (has64) record->installed64 = x64;
  if (has86) record->installed32 = x86;
  // One package serves both environments: neither may be downgraded by it.
  if ((has64 && CompareVersion(record->offered64, x64) == 2) || (has86 && CompareVersion(record->offered32, x86) == 2))
    return 0;
  const bool mark64 = has64 && CompareVersion(record->offered64, x64) == 1;
  const bool mark86 = has86 && CompareVersion(record->offered32, x86) == 1;
  if (!mark64 && !mark86) return 0;
  // Equal module numbers mark a shared package, and ReadListedDriverResults then copies the 32-bit
  // result to the 64-bit side.
  if (mark64) record->module64 = record->module32;
  return 1;
}

// Prepares each record for the searches: FindDriverUpdate needs the language index, and the
// listing search needs both the index and the model text. A model number Q10 with a pdl of PS
// gives Q10_PS, and without a pdl just Q10.
void CUpdateRun::ResolveDriverLanguages() {
  for (CUpdateDriverInfo& record : data_.drivers) {
    CSupportObject query;
    query.driverName = record.driverName;
    // The cursor starts again at 0 for each record, since the support row of a driver may lie
    // before that of the previous one.
    size_t cursor = 0;
    if (data_.support.FindNextSupport(&query, &cursor))
      record.modelText = query.pdl.empty() ? query.modelNumber : query.modelNumber + u"_" + query.pdl;
    LANGID language = 0;
    const int index = GetInstalledDriverLanguage(record.driverName, &language) ? DriverLanguageIndex(language) : -1;
    // Without a known language no package can be matched, so the driver fails here and the later
    // steps pass it over.
    if (index < 0) record.result32 = kResultFailed;
    else record.languageIndex = index;
  }
}

// ---- Firmware

int CUpdateRun::FindFirmwareUpdate(int* module, DeviceVersions* device) {
  // Returns 1 with the module set, 0 when nothing is newer and -1 when the device could not be
  // asked. The device's versions are copied out only after a successful read, so on -1 the
  // caller's variable keeps what it had.
  if (data_.connectionKind == kUsbPort && Busy()) return -1;
  DeviceVersions d;
  if (!ReadDeviceVersions(&flags_, data_.printer, data_.port, data_.connectionKind, data_.ipVersion, true, &d))
    return -1;
  *device = d;
  const bool twelve = d.form == kFirmwareTwelveDigits;
  uint64_t bestMain = 0;
  Version4 bestV, bestMcu;
  int best = -1;
  for (int m = 0; m < xml_.GetModuleCount(); ++m) {
    // Twelve-digit and V-form firmware cannot be compared with each other, so only modules of the
    // device's own form take part.
    if (xml_.GetModuleKind(m) != kModuleFirmware || xml_.GetFirmwareForm(m) != d.form) continue;
    int32_t high = 0, low = 0;
    Version4 v, mcu;
    if (twelve) {
      xml_.GetModuleValue(&high, 3, m);
      xml_.GetModuleValue(&low, 4, m);
    } else {
      xml_.GetModuleVersion(&v, 5, m);
    }
    xml_.GetModuleVersion(&mcu, 6, m);
    const int flags = xml_.GetModuleFlags(m);
    if (flags == -1) break;
    if ((flags & 3) == 3) continue;
    if (xml_.GetModuleVersionCount(m) > 0) {
      // One matching part is enough, either way: a module that wants targets passes if the main or
      // the MCU version is listed, and one with exclusions drops out if either of them is.
      const bool target = twelve ? xml_.IsTargetNumberPair(d.high, d.low, 4, 5, m) != 0
                                 : xml_.IsTargetVersion(d.vform, 6, m) != 0;
      const bool targetMcu = xml_.IsTargetVersion(d.mcu, 7, m) != 0;
      const bool excluded = twelve ? xml_.IsExcludedNumberPair(d.high, d.low, 14, 15, m) != 0
                                   : xml_.IsExcludedVersion(d.vform, 16, m) != 0;
      const bool excludedMcu = xml_.IsExcludedVersion(d.mcu, 17, m) != 0;
      if ((flags & 1) && !target && !targetMcu) continue;
      if ((flags & 2) && (excluded || excludedMcu)) continue;
    }
    // Joins two six-digit halves into one number that sorts correctly: 10203 and 405 give
    // 10203000405. The product exceeds 32 bits, so the widening must come before the
    // multiplication.
    const uint64_t main = uint64_t{static_cast<uint32_t>(high)} * 1000000u + static_cast<uint32_t>(low);
    // Newer in one part and older in none: a module that would take either
    // firmware back never wins.
    const int mainOrder = twelve ? (main > bestMain ? 1 : main < bestMain ? 2 : 0) : CompareVersion(v, bestV);
    const int mcuOrder = CompareVersion(mcu, bestMcu);
    // With 100 and MCU 2.0 as the best so far, 101 with MCU 1.9 is skipped although its main part
    // is newer, while 101 with MCU 2.0 wins. A module equal in both parts does not replace the
    // earlier one.
    if (mainOrder == 2 || mcuOrder == 2 || (mainOrder == 0 && mcuOrder == 0)) continue;
    best = m;
    bestMain = main;
    bestV = v;
    bestMcu = mcu;
  }
  if (best < 0) return 0;
  const uint64_t deviceMain = uint64_t{d.high} * 1000000u + d.low;
  // The winner among the modules must now pass the same test against the device itself, in the
  // same codes: 1 for newer, 2 for older, 0 for equal.
  const int mainOrder = twelve ? (bestMain > deviceMain ? 1 : bestMain < deviceMain ? 2 : 0)
                               : CompareVersion(bestV, d.vform);
  const int mcuOrder = CompareVersion(bestMcu, d.mcu);
  if (mainOrder == 2 || mcuOrder == 2 || (mainOrder == 0 && mcuOrder == 0)) return 0;
  *module = best;
  return 1;
}

// The listing route's counterpart of FindFirmwareUpdate, with the same answers 1, 0 and -1. The
// device's versions go into data_ before any comparison, so they are recorded even when no update
// is needed, and ReadFirmwareResult later relies on the form stored here.
int CUpdateRun::CheckFirmwareVersion(uint32_t high, uint32_t low, const Version4& mcu) {
  if (data_.connectionKind == kUsbPort && Busy()) return -1;
  DeviceVersions d;
  if (!ReadDeviceVersions(&flags_, data_.printer, data_.port, data_.connectionKind, data_.ipVersion, true, &d))
    return -1;
  data_.firmwareForm = d.form;
  data_.deviceHigh = d.high;
  data_.deviceLow = d.low;
  data_.deviceVForm = d.vform;
  data_.deviceMcu = d.mcu;
  // The listing names twelve-digit firmware only: a V-form device is not
  // compared with it.
  if (d.form != kFirmwareTwelveDigits) return 0;
  const uint64_t offered = uint64_t{high} * 1000000u + low, device = uint64_t{d.high} * 1000000u + d.low;
  const int mcuOrder = CompareVersion(mcu, d.mcu);
  // An offer that is older in either part, or equal in both, is no update. The offered values are
  // stored only once this is passed.
  if (offered < device || mcuOrder == 2 || (offered == device && mcuOrder == 0)) return 0;
  data_.offeredHigh = high;
  data_.offeredLow = low;
  data_.offeredMcu = mcu;
  return 1;
}

// Asks the printer itself whether the new firmware is in place.
void CUpdateRun::ReadFirmwareResult() {
  DeviceVersions d;
  bool answered = false;
  // The printer may still be restarting, so it is asked up to 20 times with a paced wait of 5000
  // after each failed try. The flags are not handed over here, unlike in the checks before the
  // update.
  for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
    answered =
        ReadDeviceVersions(nullptr, data_.printer, data_.port, data_.connectionKind, data_.ipVersion, true, &d);
    if (!answered) UpdaterPace().PacedSleep(5000);
  }
  // The form, the MCU version and the main version must all equal what was offered. A device that
  // does not answer in any of the tries therefore counts as failed, and so does one that reports
  // some other version.
  bool same = answered && d.form == data_.firmwareForm && CompareVersion(d.mcu, data_.offeredMcu) == 0;
  if (same && d.form == kFirmwareTwelveDigits) same = d.high == data_.offeredHigh && d.low == data_.offeredLow;
  else if (same) same = CompareVersion(d.vform, data_.offeredVForm) == 0;
  data_.resultFirmware = same ? kResultUpdated : kResultFailed;
}

// ---- Programs

bool CUpdateRun::ToolArguments(std::u16string* arguments) const {
  // Builds for example /File:"C:\w\fw.bin" /Port:LAN /Opt: followed by the quoted port option.
  // False means that no valid command line can be made and the tool must not be started.
  std::u16string file, option;
  // Only QuoteArgument's verdict on the path is used; the quoted text is dropped because the
  // quotes have to follow directly after /File:.
  if (!QuoteArgument(data_.firmwareFile, &file) || data_.firmwareFile.empty()) return false;
  const std::u16string fileArgument = u"/File:\"" + data_.firmwareFile + u"\"";
  switch (data_.connectionKind) {
    case kUsbPort:
    case kTcpIpPort:
    case kWsdPort:
      if (!QuoteArgument(data_.portOption, &option)) return false;
      *arguments = fileArgument + u" /Port:" + (data_.connectionKind == kUsbPort ? u"USB" : u"LAN") + u" /Opt:" + option;
      return true;
    case kSpoolerPrinter:
      *arguments = fileArgument + u" /Port:PARALLEL";
      return true;
    // Other connection kinds are not an error here: the tool gets no arguments at all.
    default:
      arguments->clear();
      return true;
  }
}

// Every program of a run is started through here. 1 means that it ran and exitCode holds its code,
// which is left to the caller to judge; 0 means that it did not run. With unpack set, kind, text
// and flags play no part; for a driver installer, text is the driver name.
int CUpdateRun::RunInstaller(const std::u16string& folder, const std::u16string& file, int kind, DWORD* exitCode,
                             const std::u16string& text, bool unpack, int flags, const ProgramCheck& check) {
  // The name is joined to the folder to form the program's path, so it must be a bare file name
  // that cannot lead out of that folder.
  if (!qvplat::IsPlainFileName(file)) {
    Refused(file, kRunBadName);
    return 0;
  }
  const std::u16string program = LocalPath(folder, file);
  std::u16string arguments;
  if (unpack) {
    std::u16string quoted;
    if (!QuoteArgument(folder, &quoted)) return 0;
    arguments = u"-auto \"" + folder + u"\"";
  } else if (kind == kInstallerDriver) {
    // In the code 4 stands for x86 and 8 for x64. Flags of 1, 2 and 3 give 4, 8 and c; flags of 0
    // mean that the environments in which the driver is installed decide.
    unsigned code = 0;
    if (flags) {
      code = static_cast<unsigned>(flags & 3) * 4;
    } else {
      Version4 v;
      if (GetInstalledDriverVersion(text, kEnvironmentX64, &v)) code += 8;
      if (GetInstalledDriverVersion(text, kEnvironmentX86, &v)) code += 4;
    }
    arguments = u"/s /oscode:" + Hex(code);
  } else if (kind == kToolSilent) {
    // An interactive tool falls through to the start with no arguments, and a kind not handled
    // here ends with 0.
    if (!ToolArguments(&arguments)) return 0;
  } else if (kind != kToolInteractive) {
    return 0;
  }
  RunRefusal why = kRunStarted;
  DWORD code = 0;
  const int started = RunAndWait(program, arguments, folder, &code, check, &why);
  if (!started) {
    // A program that is missing or did not start is a plain failure. Only the other reasons are
    // noted as refusals.
    if (why != kRunNotStarted && why != kRunNoProgram) Refused(file, why);
    return 0;
  }
  if (exitCode) *exitCode = code;
  return 1;
}

// An empty return tells the caller to install nothing, and by then the drivers have been given
// their failed status. A busy printer ends the same way as a missing or unsuitable installer name.
std::u16string CUpdateRun::DriverInstaller() {
  std::u16string installer;
  if (!Busy()) installer = ReadUpdaterString(kDriverInstallerValue);
  if (installer.empty() || !qvplat::IsPlainFileName(installer)) {
    SetStatusAll(&data_.drivers, kResultFailed, false);
    return {};
  }
  return installer;
}

// The package first unpacks itself, and then the installer in the folder of the driver's language
// is run; the second step is not tried if the first did not run. Exit codes are not judged here,
// because the real result is read from the package's log files later.
bool CUpdateRun::InstallDriver(const std::u16string& folder, const std::u16string& file, const ProgramCheck& check,
                               const std::u16string& installer, const CUpdateDriverInfo& d, int flags) {
  DWORD code = 0;
  return RunInstaller(folder, file, 0, &code, u"", true, 0, check) != 0 &&
         RunInstaller(LanguageFolder(ExtractFolderOf(folder, file), d.languageIndex), installer, kInstallerDriver,
                      &code, d.driverName, false, flags, ProgramCheck{}) != 0;
}

void CUpdateRun::InstallDriverPackages(const std::u16string& folder) {
  const std::u16string installer = DriverInstaller();
  if (installer.empty()) return;
  for (CUpdateDriverInfo& d : data_.drivers) {
    // When both environments chose the same module, one run with flags 3 installs both and a
    // failure counts for both. Otherwise each has its own package, run with 1 for x86 and 2 for
    // x64.
    const bool same = d.module64 == d.module32;
    if (d.module32 != -1 && d.result32 != kResultNotNecessary && d.result32 != kResultFailed) {
      if (!InstallDriver(folder, d.file32, PackageCheck(d.module32), installer, d, same ? 3 : 1)) {
        d.result32 = kResultFailed;
        if (same) d.result64 = kResultFailed;
      }
      if (same) continue;
    }
    if (d.module64 != -1 && d.result64 != kResultNotNecessary && d.result64 != kResultFailed) {
      if (!InstallDriver(folder, d.file64, PackageCheck(d.module64), installer, d, 2)) d.result64 = kResultFailed;
    }
  }
}

// A listed package serves both environments, so each record is installed once from file32. Flags
// of 0 let RunInstaller work out the environments from what is installed.
void CUpdateRun::InstallListedDrivers(const std::u16string& folder) {
  const std::u16string installer = DriverInstaller();
  if (installer.empty()) return;
  for (CUpdateDriverInfo& d : data_.drivers) {
    if (d.module32 == -1 || d.result32 == kResultNotNecessary || d.result32 == kResultFailed) continue;
    if (!InstallDriver(folder, d.file32, ProgramCheck{}, installer, d, 0)) d.result32 = kResultFailed;
  }
}

void CUpdateRun::UpdateFirmware(const std::u16string& folder, const std::u16string& package,
                                const ProgramCheck& check) {
  // The printer is asked again here, since it may have taken a job since the versions were
  // checked.
  if (Busy()) {
    data_.resultFirmware = kResultFailed;
    return;
  }
  DWORD code = 0;
  if (!RunInstaller(folder, package, 0, &code, u"", true, 0, check) || data_.connectionKind == -1) {
    data_.resultFirmware = kResultFailed;
    return;
  }
  const std::u16string unpacked = ExtractFolderOf(folder, package);
  // The tool's name comes from the registry and the tool itself from the unpacked package, so the
  // package has to be unpacked before this point.
  const std::u16string tool = ReadUpdaterString(kFirmwareToolValue);
  if (tool.empty() || !qvplat::IsPlainFileName(tool)) {
    data_.resultFirmware = kResultFailed;
    return;
  }
  const std::u16string toolPath = LocalPath(unpacked, tool);
  const int kind = GetFirmwareToolKind(toolPath);
  // Bidirectional support is switched off only for the silent tool on a USB or spooler connection.
  const bool switchBidi = kind == kToolSilent &&
                          (data_.connectionKind == kUsbPort || data_.connectionKind == kSpoolerPrinter);
  if (kind == kToolInteractive) {
    host_.Message(IDS_FIRMWARE_INTERACTIVE, MB_ICONINFORMATION);
    // The frame stays hidden while the user works with the tool. It is shown again as soon as
    // RunInstaller returns, whether or not the tool ran.
    host_.ShowFrame(false);
  } else {
    // ToolArguments puts this file name on the command line, so it has to be read before the tool
    // is started.
    if (!ReadFirmwareFileName(toolPath, &data_.firmwareFile)) {
      data_.resultFirmware = kResultFailed;
      return;
    }
    // The zone of a link-local printer's address, on the systems that give one.
    if ((data_.connectionKind == kTcpIpPort || data_.connectionKind == kWsdPort) &&
        COSVersion().IsWindowsXPOrLater() && !AppendIpv6ScopeId(&data_.portOption, data_.ipVersion)) {
      data_.resultFirmware = kResultFailed;
      return;
    }
  }
  // From switching the support off until it is switched on again there is no return. A new early
  // exit in between would leave the queues without it.
  CChengeBidiPrinter bidi(data_.port);
  if (switchBidi) bidi.Apply(false);
  code = 0;
  const int ran = RunInstaller(unpacked, tool, kind, &code, u"", false, 0, ProgramCheck{});
  if (kind == kToolInteractive) host_.ShowFrame(true);
  if (!ran) {
    // The wait makes sense only after a silent tool that ended with 0 and while no result has been
    // set. A result of 0 means still undecided, and ReadFirmwareResult settles it later.
    data_.resultFirmware = kResultFailed;
  } else if (kind == kToolSilent && code == 0 && data_.resultFirmware == 0) {
    // The connection picks the entry of the ini file that tells how long to wait for the restart.
    // A kind without an entry is a failure.
    const char16_t* key = data_.connectionKind == kUsbPort                                       ? u"USB"
                          : data_.connectionKind == kTcpIpPort || data_.connectionKind == kWsdPort ? u"NET"
                          : data_.connectionKind == kSpoolerPrinter                              ? u"LPT"
                                                                                                 : nullptr;
    if (!key) {
      data_.resultFirmware = kResultFailed;
    } else {
      // A stop (the wizard's end) ends the wait at once.
      WaitForPrinterRestart(flags_, FirmwareRestartWaitMs(LocalPath(unpacked, u"quorvelfwupto.ini"), key));
    }
  }
  // The queues get their bidirectional support back on every path.
  if (switchBidi) bidi.Apply(true);
  if (ran && code != 0) data_.resultFirmware = kResultFailed;
}

// ---- Results

void CUpdateRun::ReadDriverResults(const std::u16string& folder) {
  // Reads the logs of the packages that were installed; failed or unneeded sides keep their
  // result. A shared package left one log, so its result is copied to the 64-bit side instead of
  // being read twice. The logs lie in the work folder, so this must run before the folder is
  // deleted.
  for (CUpdateDriverInfo& d : data_.drivers) {
    if (d.result32 != kResultNotNecessary && d.result32 != kResultFailed && d.module32 != -1) {
      d.result32 = DriverResultOf(folder, d.file32, d.languageIndex);
      if (d.module64 == d.module32) {
        d.result64 = d.result32;
        continue;
      }
    }
    if (d.result64 != kResultNotNecessary && d.result64 != kResultFailed && d.module64 != -1)
      d.result64 = DriverResultOf(folder, d.file64, d.languageIndex);
  }
  ConfirmInstalledDrivers();
}

void CUpdateRun::ReadListedDriverResults(const std::u16string& folder) {
  // Listed packages have only file32, and an empty name means that nothing was offered. The result
  // goes to the 64-bit side only where CheckDriverVersion marked the package as shared.
  for (CUpdateDriverInfo& d : data_.drivers) {
    if (d.result32 == kResultNotNecessary || d.result32 == kResultFailed || d.file32.empty()) continue;
    d.result32 = DriverResultOf(folder, d.file32, d.languageIndex);
    if (d.module64 == d.module32) d.result64 = d.result32;
  }
  ConfirmInstalledDrivers();
}

void CUpdateRun::ConfirmInstalledDrivers() {
  for (CUpdateDriverInfo& d : data_.drivers) {
    struct Side {
      int* result;
      const char16_t* environment;
      const Version4& before;
      const Version4& offered;
    } sides[] = {{&d.result32, kEnvironmentX86, d.installed32, d.offered32},
                 {&d.result64, kEnvironmentX64, d.installed64, d.offered64}};
    for (Side& side : sides) {
      // A side that had no version before the run was not to be updated, even if a shared package
      // reported success for it.
      if (!Updated(*side.result) || side.before.IsZero()) continue;
      // What the package says is not what is installed: the version is read.
      Version4 now;
      if (!GetInstalledDriverVersion(d.driverName, side.environment, &now) || CompareVersion(now, side.offered) == 2)
        *side.result = kResultFailed;
    }
  }
}

// ---- Downloads

int CUpdateRun::DownloadPackage(int module, std::u16string* file) {
  // Returns 0 on success, 1 when stopped and 2 on failure. The file argument holds the work folder
  // on entry and, only after success, the package's bare name, so callers fill it afresh for each
  // download.
  std::u16string name;
  if (!xml_.GetModuleString(&name, kTextFile, module)) return 2;
  if (!qvplat::IsPlainFileName(name)) {
    // A name that would leave the work folder is not fetched, and the log says so.
    Refused(name, kRunBadName);
    return 2;
  }
  const std::u16string folder = *file;  // the work folder on entry
  // Nothing beyond the size the description gives is read.
  const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(0, xml_.GetModuleSize(module)));
  int r = 2;
  if (serverKind_ == kServerFtp) {
    std::u16string server, directory, user, password;
    // The server name must be there; the directory, user and password may stay empty.
    if (!xml_.GetModuleString(&server, kTextFtpServer, module)) return 2;
    xml_.GetModuleString(&directory, kTextFtpDir, module);
    xml_.GetModuleString(&user, kTextFtpUser, module);
    xml_.GetModuleString(&password, kTextFtpPassword, module);
    r = FtpDownloadWithRetry(ftp_, flags_, name, server, directory, user, password, folder, kAcceptAll, 3, size);
  } else {
    std::u16string http;
    if (!xml_.GetModuleString(&http, kTextHttp, module)) return 2;
    if (http.empty() || http.back() != u'/') http += u'/';
    r = HttpDownloadWithRetry(http_, flags_, http + name, folder, kAcceptAll, 3, size);
  }
  if (r == 1) return 1;
  // The download limit alone does not catch a file that came out too short, so the size on disk is
  // compared as well. A file that does not fit is deleted at once, so it cannot be run later.
  if (r != 0 || CheckDownloadedSize(LocalPath(folder, name), xml_.GetModuleSize(module)) != 0) {
    DeleteFileW(LocalPath(folder, name).c_str());
    return 2;
  }
  *file = name;
  return 0;
}

// ---- What both routes share

// The products a run offers: the drivers of the model the user chose (their
// records built) and its firmware when a printer is chosen (without one the
// firmware fails); the mask and the number of their steps.
int CUpdateRun::ChooseProducts(int* steps) {
  // A product has its bit in the mask exactly when it is counted in steps, so steps is at most 2
  // and the progress range ends at 3, 4 or 5.
  int mask = 0;
  *steps = 0;
  if (CountModelSupport(data_.choicesDrv, data_.model)) {
    std::vector<std::u16string> names;
    size_t cursor = 0;
    // The cursor carries the search forward from row to row, while the query is built anew each
    // time because the search writes its findings into it.
    while (cursor < data_.support.Rows().size()) {
      CSupportObject query;
      query.printerModel = data_.model;
      if (!data_.support.FindNextSupport(&query, &cursor)) break;
      // Several support rows can name the same driver; it gets one record all the same.
      if (std::find(names.begin(), names.end(), query.driverName) == names.end()) names.push_back(query.driverName);
    }
    BuildDriverList(names, &data_.drivers);
    if (!data_.drivers.empty()) {
      mask |= kMaskDrivers;
      ++*steps;
    }
  }
  if (CountModelSupport(data_.choicesFw, data_.model)) {
    if (!data_.printer.empty()) {
      mask |= kMaskFirmware;
      ++*steps;
    } else {
      data_.resultFirmware = kResultFailed;
    }
  }
  data_.resultSoftware = 0;
  data_.resultVqa = data_.resultZhl = kResultNotOffered;
  return mask;
}

// The install steps of what was downloaded: the drivers, then the firmware
// (a listed package has no described hash to check).
void CUpdateRun::InstallChosen(int mask, const std::u16string& folder, bool listed) {
  host_.Step(0, 0);
  // Firmware takes step 4 after drivers and step 3 without them. With both products the closing
  // step is therefore 5, and with one it is 4, which fits the range of 3 plus the number of
  // products.
  int next = 3;
  if (mask & kMaskDrivers) {
    host_.Step(3, IDS_UPDATING_DRIVER);
    if (listed) InstallListedDrivers(folder);
    else InstallDriverPackages(folder);
    next = 4;
  }
  if (mask & kMaskFirmware) {
    host_.Step(next, IDS_UPDATING_FIRMWARE);
    UpdateFirmware(folder, firmwarePackage_, listed ? ProgramCheck{} : PackageCheck(firmwareModule_));
  }
}

// Between checking and downloading, on either route: a stop asked for or
// nothing left to update ends the run (2, -1); otherwise the updating step
// begins and 0 comes back.
int CUpdateRun::StartUpdating(int mask) {
  // The callers put the answer straight into outcome and leave their block on anything but 0.
  if (WaitWhilePaused(flags_) == kCheckpointStop) return 2;
  if (!mask) return -1;
  host_.Step(2, IDS_UPDATING);
  return 0;
}

// ---- The description route

bool CUpdateRun::UpdateRunThread() {
  // Returns true only when the listing route is to take over. In the block below a break leads to
  // the common ending, with outcome telling why: 2 for a stop, 3 for a failure, -1 when there is
  // nothing to update or no description to go by.
  const DWORD addFunc = ReadModelAddFunc(data_.model);
  host_.Animate(true);
  int steps = 0, outcome = 0;
  int mask = ChooseProducts(&steps);
  const int startMask = mask;
  const int highest = 3 + steps;
  rangeSent_ = false;
  bool handOver = false;
  std::u16string folder;
  bool com = false;
  auto stopped = [&] { return WaitWhilePaused(flags_) == kCheckpointStop; };
  do {
    if (!MakeWorkFolder(&folder)) {
      outcome = 3;
      break;
    }
    if (stopped()) {
      outcome = 2;
      break;
    }
    if (FAILED(CoInitialize(nullptr))) {
      outcome = 3;
      break;
    }
    // CoUninitialize must be called only after a successful CoInitialize, and this flag remembers
    // that.
    com = true;
    std::u16string path;
    const int loaded = LoadUpdateDescription(server_, &serverKind_, folder, &path, kAcceptAll);
    // Without a description the run goes over to the listing, unless bit 2 of the model's ADDFUNC
    // value forbids it. The driver records are dropped because the listing route builds its own.
    const auto noDescription = [&] {
      if (addFunc & 2) {
        outcome = -1;
      } else {
        data_.drivers.clear();
        handOver = true;
      }
    };
    if (loaded == 1) {
      outcome = 2;
      break;
    }
    if (loaded >= 3 && loaded <= 6) {
      noDescription();
      break;
    }
    if (loaded != 0) {
      outcome = 3;
      break;
    }
    if (stopped()) {
      outcome = 2;
      break;
    }
    // A description that does not know the model is treated like none at all.
    if (!xml_.HasModel(data_.model)) {
      noDescription();
      break;
    }
    const int model = DownloadModelDescription(server_, serverKind_, data_.model, folder, &path, kAcceptAll);
    if (model == 1) {
      outcome = 2;
      break;
    }
    // The same codes led to a possible handover for the general description. Here the model is
    // known to be described, so the run just ends.
    if (model >= 3 && model <= 6) {
      outcome = -1;
      break;
    }
    if (model != 0) {
      outcome = 3;
      break;
    }
    data_.descriptionRoute = 1;
    if (stopped()) {
      outcome = 2;
      break;
    }
    host_.Range(0, highest);
    // A run that breaks off before this point has sent no range yet; the ending then sends it, so
    // that the closing step fits.
    rangeSent_ = true;
    PortOfPrinter();
    if (stopped()) {
      outcome = 2;
      break;
    }
    host_.Step(1, IDS_CHECKING);
    if (mask & kMaskDrivers) {
      ResolveDriverLanguages();
      bool any = false;
      for (CUpdateDriverInfo& d : data_.drivers) {
        // This test comes before the one for failed results, so a driver that is not installed
        // ends as not necessary even if its language could not be found.
        if (!IsPrinterDriverInstalled(d.driverName)) {
          d.result32 = d.result64 = kResultNotNecessary;
          d.module32 = d.module64 = -1;
          continue;
        }
        if (d.result32 == kResultNotNecessary || d.result32 == kResultFailed) continue;
        const int found = FindDriverUpdate(&d);
        if (found == 1) {
          // An update may exist for one environment only; the other is then marked as not
          // necessary and gets no download.
          if (d.module32 == -1) d.result32 = kResultNotNecessary;
          if (d.module64 == -1) d.result64 = kResultNotNecessary;
          any = true;
        } else if (found == 0) {
          d.result32 = d.result64 = kResultNotNecessary;
        } else {
          d.result32 = d.result64 = kResultFailed;
          d.module32 = d.module64 = -1;
        }
      }
      if (!any) mask &= ~kMaskDrivers;
    }
    if (mask & kMaskFirmware) {
      DeviceVersions device;
      int module = -1;
      const int found = FindFirmwareUpdate(&module, &device);
      // The versions are kept even when no update was found. ReadFirmwareResult later compares the
      // form stored here with what the printer reports.
      if (found >= 0 || device.form != kFirmwareInvalid) {
        data_.firmwareForm = device.form;
        data_.deviceHigh = device.high;
        data_.deviceLow = device.low;
        data_.deviceVForm = device.vform;
        data_.deviceMcu = device.mcu;
      }
      if (found == 1) {
        firmwareModule_ = module;
      } else {
        data_.resultFirmware = found == 0 ? kResultNotNecessary : kResultFailed;
        mask &= ~kMaskFirmware;
      }
    }
    if ((outcome = StartUpdating(mask)) != 0) break;
    if (mask & kMaskDrivers) {
      bool any = false;
      for (CUpdateDriverInfo& d : data_.drivers) {
        if (d.module32 != -1 && d.result32 != kResultFailed && d.result32 != kResultNotNecessary) {
          std::u16string file = folder;
          const int r = DownloadPackage(d.module32, &file);
          if (r == 1) {
            outcome = 2;
            // This leaves only the loop over the drivers. The test of outcome after the loop ends
            // the run.
            break;
          }
          if (r == 0) {
            // ConfirmInstalledDrivers later holds the installed version against this one, so it
            // must be stored for each downloaded package.
            xml_.GetModuleVersion(&d.offered32, 0, d.module32);
            d.file32 = file;
            any = true;
            if (d.module64 == d.module32) {
              // A shared package is downloaded once, and both sides point to the same file.
              d.file64 = file;
              xml_.GetModuleVersion(&d.offered64, 1, d.module64);
              continue;
            }
          } else {
            d.result32 = kResultFailed;
            if (d.module64 == d.module32) {
              d.result64 = kResultFailed;
              continue;
            }
          }
        }
        if (d.module64 != -1 && d.module64 != d.module32 && d.result64 != kResultFailed &&
            d.result64 != kResultNotNecessary) {
          std::u16string file = folder;
          const int r = DownloadPackage(d.module64, &file);
          if (r == 1) {
            outcome = 2;
            break;
          }
          if (r == 0) {
            xml_.GetModuleVersion(&d.offered64, 1, d.module64);
            d.file64 = file;
            any = true;
          } else {
            d.result64 = kResultFailed;
          }
        }
      }
      if (outcome == 2) break;
      if (!any) mask &= ~kMaskDrivers;
    }
    if (mask & kMaskFirmware) {
      std::u16string file = folder;
      const int r = DownloadPackage(firmwareModule_, &file);
      if (r == 1) {
        outcome = 2;
        break;
      }
      if (r == 0) {
        firmwarePackage_ = file;
        // The offered version is stored in the device's own form, because ReadFirmwareResult
        // compares only the fields of that form.
        if (data_.firmwareForm == kFirmwareTwelveDigits) {
          int32_t high = 0, low = 0;
          xml_.GetModuleValue(&high, 3, firmwareModule_);
          xml_.GetModuleValue(&low, 4, firmwareModule_);
          data_.offeredHigh = static_cast<uint32_t>(high);
          data_.offeredLow = static_cast<uint32_t>(low);
        } else if (data_.firmwareForm == kFirmwareVForm) {
          xml_.GetModuleVersion(&data_.offeredVForm, 5, firmwareModule_);
        } else {
          data_.resultFirmware = kResultFailed;
          mask &= ~kMaskFirmware;
        }
        xml_.GetModuleVersion(&data_.offeredMcu, 6, firmwareModule_);
      } else {
        data_.resultFirmware = kResultFailed;
        mask &= ~kMaskFirmware;
      }
    }
    if (stopped()) {
      outcome = 2;
      break;
    }
    // Something was to be updated, but no package arrived. That is a failure, unlike an empty mask
    // before the downloads.
    if (!mask) {
      outcome = 3;
      break;
    }
    InstallChosen(mask, folder, false);
    outcome = 0;
  } while (false);

  // On a handover the closing step, the log and the end of the animation are left to the listing
  // route. The folder and COM are still released, since that route makes a folder of its own.
  if (!handOver) {
    if (!rangeSent_) host_.Range(0, highest);
    host_.Step(highest, IDS_ENDING);
    // A stop during the installation leaves outcome at 0, so the flag itself has to be asked as
    // well.
    if (flags_.stop.load() || outcome != 0) {
      FinishStopped(startMask, outcome);
    } else {
      ReadDriverResults(folder);
      for (CUpdateDriverInfo& d : data_.drivers) {
        if (!Updated(d.result32) && !Updated(d.result64)) continue;
        // FindDriverUpdate overwrites installed versions and module numbers, so this second look
        // works on a copy and the record keeps those of the run.
        CUpdateDriverInfo copy = d;
        const int again = FindDriverUpdate(&copy);
        if (again == 1) {
          // After the update, 2 means that a still newer package is on offer, 1 that there is none
          // and -1 that it could not be found out.
          d.after32 = copy.module32 == -1 ? 1 : 2;
          d.after64 = copy.module64 == -1 ? 1 : 2;
        } else {
          d.after32 = d.after64 = again == 0 ? 1 : -1;
        }
      }
      if ((startMask & kMaskFirmware) && data_.resultFirmware == 0) ReadFirmwareResult();
      if (Updated(data_.resultFirmware)) {
        DeviceVersions device;
        int module = -1;
        const int again = FindFirmwareUpdate(&module, &device);
        data_.afterFirmware = again == 1 ? 2 : again == 0 ? 1 : -1;
      }
    }
    GetLocalTime(&data_.endTime);
    WriteUpdateLog();
  }
  // The result files lie in this folder, so it goes only after the results have been read.
  if (!folder.empty()) DeleteFolderTree(folder);
  if (com) CoUninitialize();
  if (!handOver) host_.Animate(false);
  return handOver;
}

// ---- The listing route

void CUpdateRun::ListingRunThread() {
  host_.Animate(true);
  int steps = 0, outcome = 0;
  // ChooseProducts runs again here and builds the records afresh, so nothing from the first
  // route's drivers is carried over.
  data_.drivers.clear();
  int mask = ChooseProducts(&steps);
  const int startMask = mask;
  const int highest = 3 + steps;
  // The range is sent at once, so this route needs no flag for it at the end.
  host_.Range(0, highest);
  PortOfPrinter();
  std::u16string folder, server, directory;
  auto stopped = [&] { return WaitWhilePaused(flags_) == kCheckpointStop; };
  do {
    if (!MakeWorkFolder(&folder)) {
      outcome = 3;
      break;
    }
    if (stopped()) {
      outcome = 2;
      break;
    }
    // -1 means stopped, 0 failed and 2 that the run ends with nothing to update. Otherwise the
    // server and directory are filled in for the downloads below.
    const int selected = SelectUpdateServer(server_, &serverKind_, &server, &directory);
    if (selected == -1) {
      outcome = 2;
      break;
    }
    if (selected == 0) {
      outcome = 3;
      break;
    }
    if (selected == 2) {
      outcome = -1;
      break;
    }
    if (stopped()) {
      outcome = 2;
      break;
    }
    // The search below uses the model text and language index that this call puts into the
    // records.
    ResolveDriverLanguages();
    // Firmware is looked up by the model number alone, without a language, so the first support
    // row of the model is enough.
    CSupportObject first;
    first.printerModel = data_.model;
    size_t cursor = 0;
    data_.support.FindNextSupport(&first, &cursor);
    if (mask & kMaskDrivers) {
      bool any = false;
      for (CUpdateDriverInfo& d : data_.drivers) {
        if (!IsPrinterDriverInstalled(d.driverName)) {
          d.result32 = kResultNotNecessary;
          continue;
        }
        if (d.result32 == kResultFailed) continue;
        const DriverLanguage* language = DriverLanguageAt(d.languageIndex);
        ListedPackage offer;
        const int index = FindServerPackage(server_, serverKind_, d.modelText, language ? language->code : u"",
                                            &offer, kModuleDriver);
        if (index < 0) {
          d.result32 = kResultNotNecessary;
          continue;
        }
        // On this route the module numbers are positions in the server's listing and not modules
        // of the description. The offer's version a belongs to x64 and b to x86.
        d.module32 = index;
        d.offered64 = offer.a;
        d.offered32 = offer.b;
        d.file32 = ListedName(server_, serverKind_, index);
        any = true;
      }
      if (!any) mask &= ~kMaskDrivers;
    }
    if (mask & kMaskFirmware) {
      ListedPackage offer;
      firmwareModule_ = FindServerPackage(server_, serverKind_, first.modelNumber, u"", &offer, kModuleFirmware);
      if (firmwareModule_ < 0) {
        data_.resultFirmware = kResultNotNecessary;
        mask &= ~kMaskFirmware;
      } else {
        firmwarePackage_ = ListedName(server_, serverKind_, firmwareModule_);
        // Only provisional: CheckFirmwareVersion compares these values with the device and stores
        // them again if they are an update.
        data_.offeredHigh = offer.value1;
        data_.offeredLow = offer.value2;
        data_.offeredMcu = offer.a;
      }
    }
    if (stopped()) {
      outcome = 2;
      break;
    }
    host_.Step(1, IDS_CHECKING);
    if (mask & kMaskDrivers) {
      bool any = false;
      for (CUpdateDriverInfo& d : data_.drivers) {
        if (d.result32 == kResultNotNecessary || d.result32 == kResultFailed) continue;
        const int checked = CheckDriverVersion(&d);
        if (checked == 1) any = true;
        else if (checked == 0) d.result32 = kResultNotNecessary;
        else d.result32 = kResultFailed;
      }
      if (!any) mask &= ~kMaskDrivers;
    }
    if (mask & kMaskFirmware) {
      // A copy is passed because the call writes data_.offeredMcu itself.
      const Version4 mcu = data_.offeredMcu;
      const int checked = CheckFirmwareVersion(data_.offeredHigh, data_.offeredLow, mcu);
      if (checked != 1) {
        data_.resultFirmware = checked == 0 ? kResultNotNecessary : kResultFailed;
        mask &= ~kMaskFirmware;
      }
    }
    if ((outcome = StartUpdating(mask)) != 0) break;
    if (mask & kMaskDrivers) {
      bool any = false;
      for (CUpdateDriverInfo& d : data_.drivers) {
        if (d.result32 == kResultNotNecessary || d.result32 == kResultFailed || d.module32 < 0) continue;
        // The answers differ from those of DownloadPackage: here -1 is a stop, 0 a failure and
        // anything else a success.
        const int r = DownloadListedPackage(server_, d.module32, serverKind_, folder, server, directory, kAcceptAll);
        if (r == -1) {
          outcome = 2;
          break;
        }
        if (r == 0) d.result32 = kResultFailed;
        else any = true;
      }
      if (outcome == 2) break;
      if (!any) mask &= ~kMaskDrivers;
    }
    if (mask & kMaskFirmware) {
      const int r =
          DownloadListedPackage(server_, firmwareModule_, serverKind_, folder, server, directory, kAcceptAll);
      if (r == -1) {
        outcome = 2;
        break;
      }
      if (r == 0) {
        data_.resultFirmware = kResultFailed;
        mask &= ~kMaskFirmware;
      }
    }
    if (stopped()) {
      outcome = 2;
      break;
    }
    InstallChosen(mask, folder, true);
    outcome = 0;
  } while (false);
  host_.Step(highest, IDS_ENDING);
  if (flags_.stop.load() || outcome != 0) {
    FinishStopped(startMask, outcome);
  } else {
    // The logs are read while the work folder still exists. Firmware is asked about only if it was
    // among the products at the start and has no result yet.
    ReadListedDriverResults(folder);
    if ((startMask & kMaskFirmware) && data_.resultFirmware == 0) ReadFirmwareResult();
  }
  GetLocalTime(&data_.endTime);
  WriteUpdateLog();
  if (!folder.empty()) DeleteFolderTree(folder);
  host_.Animate(false);
}

}  // namespace qvupd
