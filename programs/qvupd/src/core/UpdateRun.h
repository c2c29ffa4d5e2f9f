// The update run behind the progress page: the description route (the XML
// update description), and the listing route (packages by their names on
// the server's listing) when the server has no description for the model.
// A run finds the newer drivers and firmware, downloads them into its work
// folder, runs the packages (each checked before it runs), reads their
// results, writes the update log and tells the page it is done.
#pragma once

#include <windows.h>

#include <string>

#include "core/UpdateData.h"
#include "qvupd/Engine.h"
#include "qvupd/PortConnect.h"
#include "qvupd/Printers.h"
#include "qvupd/Programs.h"
#include "qvupd/Server.h"

namespace qvupd {

// What the run tells its page; the page's thread does the work (the run
// waits for the sent ones).
class RunHost {
 public:
  virtual ~RunHost() = default;
  virtual void Range(int low, int high) = 0;
  // position 0: Cancel and the close box are disabled from here on.
  virtual void Step(int position, UINT stringId) = 0;
  virtual int Message(UINT stringId, UINT style) = 0;
  virtual void Animate(bool on) = 0;
  // The wizard frame hidden while an interactive sending tool runs.
  virtual void ShowFrame(bool shown) = 0;
  // The run's last word.
  virtual void Done() = 0;
};

// Whether a result means the product was installed.
inline bool Updated(int result) { return result == kResultUpdated || result == kResultRestart; }

// Module-kind bits of a run's mask.
inline constexpr int kMaskDrivers = 0x01;
inline constexpr int kMaskFirmware = 0x04;

// Installer kinds of RunInstaller.
inline constexpr int kInstallerDriver = 1;

// Registry values of the updater's key the run reads.
inline constexpr const char16_t* kDriverInstallerValue = u"DRVFILE";
inline constexpr const char16_t* kFirmwareToolValue = u"FWFILE";

class CUpdateRun {
 public:
  CUpdateRun(CUpdateInfoData& data, RunFlags& flags, CFtpSession& ftp, CHttpSession& http, CXmlData& xml,
             RunHost& host);

  // The whole run on the calling thread: the description route, then the
  // listing route when it hands over. Ends with host.Done().
  void Run();
  // The description route; true when the listing route is to follow.
  bool UpdateRunThread();
  void ListingRunThread();

  // ---- Its steps, also for the tests

  // Installed versions and the newest applicable module per environment
  // (description route): 1 chosen, 0 none, -1 installed in neither.
  int FindDriverUpdate(CUpdateDriverInfo* record) const;
  // The listing package's offered versions against the installed ones.
  int CheckDriverVersion(CUpdateDriverInfo* record) const;
  void ResolveDriverLanguages();
  // The device's versions and the newest applicable firmware module: 1 an
  // update offered (*module), 0 none, -1 the device not readable. A module
  // older than the device in any part is never offered.
  int FindFirmwareUpdate(int* module, DeviceVersions* device);
  // The listing's offer against the device: 1 offered (recorded), 0 none,
  // -1 not readable.
  int CheckFirmwareVersion(uint32_t high, uint32_t low, const Version4& mcu);
  // Asks the device until it answers (20 times, 5 s apart): result 1 when
  // it reports the offered versions, else 3.
  void ReadFirmwareResult();
  // The package's result files into the records' results; an update a
  // package reports is then read from the installed driver: a side whose
  // driver is still older than the offered version failed.
  void ReadDriverResults(const std::u16string& folder);
  void ReadListedDriverResults(const std::u16string& folder);
  void ConfirmInstalledDrivers();
  // Starts one program of the run and waits for it: the package itself
  // (`unpack`: "-auto \"folder\""), the driver installer (kind 1,
  // "/s /oscode:%x"), the sending tool (4 without arguments, 8 with them).
  // `package` names the package's file whose check applies (its hash on
  // the description route); 1 started and ended, 0 not.
  int RunInstaller(const std::u16string& folder, const std::u16string& file, int kind, DWORD* exitCode,
                   const std::u16string& text, bool unpack, int flags, const ProgramCheck& check);
  void InstallDriverPackages(const std::u16string& folder);
  void InstallListedDrivers(const std::u16string& folder);
  void UpdateFirmware(const std::u16string& folder, const std::u16string& package, const ProgramCheck& check);
  // The log entry of the run; 1 written.
  int WriteUpdateLog();

  // ---- The service software and the two tools (products a run of the
  // wizard leaves out of its mask; the description and listing routes'
  // operations for them, and their results)

  // The installed service software's packaged date: "Packaged Date" of the
  // INI that HKLM UNINSTINIPATH names, under the model's PrinterModel (or
  // the model); 0 read, -1 none recorded.
  int ReadInstalledSoftwareDate(uint32_t* date) const;
  // The newest applicable module of the loaded description: 1 a later one
  // (*module set), 0 none; the installed date or version goes out. -1 the
  // installed date, or the tool's program, cannot be read.
  int FindSoftwareModule(int* module, uint32_t* installedDate) const;
  int FindVqaModule(int* module, Version4* installed) const;
  int FindZhlModule(int* module, Version4* installed) const;
  // The listing's offer against what is installed: 1 later (both stored in
  // the update data), 0 not (the installed one stored), -1 not readable.
  int CheckSoftwareDate(uint32_t offered);
  int CheckVqaVersion(const Version4& offered);
  int CheckZhlVersion(const Version4& offered);
  // The results from the packages' result files: the service software's
  // setup.log and qvres.ini in its unpacked folder; each tool's log in its
  // program's folder (1 updated, 0 or missing failed, any other a restart),
  // which is deleted once read.
  void ReadSoftwareResult(const std::u16string& folder, const std::u16string& package);
  void ReadVqaResult();
  void ReadZhlResult();

  // The check a package of the run gets: its hash from the description's
  // module (description route) or none (listing route); signed always.
  ProgramCheck PackageCheck(int module) const;
  // The tool arguments of kind 8 for the connection; false when the option
  // cannot be put on a command line.
  bool ToolArguments(std::u16string* arguments) const;

 private:
  int DownloadPackage(int module, std::u16string* file);
  int ChooseProducts(int* steps);
  void InstallChosen(int mask, const std::u16string& folder, bool listed);
  int StartUpdating(int mask);
  // The driver installer's file name, read once the printer is not busy;
  // empty, with every driver failed, when busy or when the name is unset or
  // not a plain file name.
  std::u16string DriverInstaller();
  // Unpacks one driver package, then runs the installer from its language
  // folder with `flags`; false when either fails.
  bool InstallDriver(const std::u16string& folder, const std::u16string& file, const ProgramCheck& check,
                     const std::u16string& installer, const CUpdateDriverInfo& d, int flags);
  void PortOfPrinter();
  // The tool program of the model's first registered driver row.
  int ToolProgram(bool vqa, std::u16string* path) const;
  int FindToolModule(bool vqa, int* module, Version4* installed) const;
  int CheckToolVersion(bool vqa, const Version4& offered);
  void ReadToolResult(bool vqa);
  void FinishStopped(int startMask, int outcome);
  bool Busy() const;
  void Refused(const std::u16string& file, RunRefusal why);

  CUpdateInfoData& data_;
  RunFlags& flags_;
  CFtpSession& ftp_;
  CHttpSession& http_;
  CXmlData& xml_;
  RunHost& host_;
  ServerContext server_;
  int serverKind_ = kServerHttp;
  int firmwareModule_ = -1;
  std::u16string firmwarePackage_;
  bool rangeSent_ = false;
};

// ---- The texts of a run's results

// "label  result text" (nothing after the blanks for 0 and 4).
std::u16string FormatStatusLine(UINT labelId, int result);
// A package's stem: its name in upper case without its last run of ".",
// "E" and "X" (the extension of the listing's names, which end in a digit).
std::u16string PackageStem(const std::u16string& package);

// The drivers' one status: any failed 3, else a cancel 2, else 1 when one
// was updated or none was "not necessary", else -1. The x64 side counts on
// the description route only.
int DriverStatus(const CUpdateInfoData& data);
// The version lines of a product for the log (1 drivers, 2 service
// software, 3 firmware, 4 and 5 the tools): before and after, the after the
// new one only where it was updated, "Unknown Version" without a before.
std::u16string FormatVersionDetails(const CUpdateInfoData& data, int kind);
// The same for the result page, of a product that was updated: the
// service software's and the tools' one change line (before, then the
// offered one); the drivers' and the firmware's lines as the log has them.
std::u16string FormatFinishVersions(const CUpdateInfoData& data, int kind);
// The whole log entry.
std::u16string FormatLogEntry(const CUpdateInfoData& data);
// The result page's text.
std::u16string FormatFinishText(const CUpdateInfoData& data);
// Whether a result asks for a restart, and whether a newer module remains.
bool RestartNeeded(const CUpdateInfoData& data);
bool LaterModuleRemains(const CUpdateInfoData& data);

}  // namespace qvupd
