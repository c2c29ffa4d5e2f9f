// The resident checker's engine: one update check over every printer model
// registered for updates. It gathers one record per model, obtains the
// update description from the update server and checks each model by its
// own description or else by the server's package listing, asks every
// local queue's printer for its firmware versions and compares them with
// the firmware on offer, writes its entry into the update log and builds
// the text of the offer. The server, description, download and printer
// operations are the updater core's.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Records.h"
#include "core/Support.h"
#include "resource.h"
#include "qvupd/Engine.h"
#include "qvupd/FtpSession.h"
#include "qvupd/HttpSession.h"
#include "qvupd/Server.h"
#include "qvupd/XmlData.h"

namespace qvupdr {

// The driver languages the checker resolves (0 ends the table).
inline constexpr LANGID kCheckerLanguages[] = {1030, 1043, 1033, 1035, 1036, 1031, 2070, 1040,
                                               1041, 1044, 1045, 1053, 1055, 3082, 1046, 1049, 0};

// 1 TCP/IP (monitor exactly "TCPMON.DLL"), 0 USB (name begins "USB"), 2
// parallel ("LPT"), 3 WSD (monitor contains "WSD"), -1 other or no such
// port; the name is found without regard to case, the tests keep it.
int GetPortKind(const std::u16string& portName);

// The module-kind bits ORed into the record when its model is listed
// (exact spelling).
void MarkListedModel(int32_t bits, CUpdateInfoData* record, const std::vector<std::u16string>* models);

class CUpdateChecker {
 public:
  CUpdateChecker();
  virtual ~CUpdateChecker() = default;
  CUpdateChecker(const CUpdateChecker&) = delete;
  CUpdateChecker& operator=(const CUpdateChecker&) = delete;

  // One whole check; nonzero when the offer text names an update.
  int RunUpdateCheck(std::u16string* offer);
  // From another thread: the running check stops at its next stop point.
  void RequestCancel();

  void GatherCheckRecords();
  int CheckAllModels();
  void CheckModelByListing(CUpdateInfoData& record);
  int HasEnabledModules() const;
  // Every record's results; a forced failure or cancel is also the whole
  // check's (it may come before any printer record exists).
  void SetAllStatus(int status, int force);

  int ResolveDriverLanguages(std::vector<CUpdateDriverInfo>* drivers);
  // The device's versions over its port: 1 read, 0 not (the outputs keep
  // what they held then). The V-form output and the form may be absent.
  int QueryDeviceFirmwareVersion(CUpdatePrinterInfo printer, uint32_t* high, uint32_t* low, Version4* mcu,
                                 Version4* vform, int* form);
  // The listing route's comparison: 1 newer offered, 0 not, -1 no answer.
  int CheckFirmwareVersion(CUpdatePrinterInfo& printer);
  // The description route's: the best applicable fw module of the loaded
  // description; 1 newer offered, 0 none, -1 no answer.
  int FindFirmwareUpdate(CUpdatePrinterInfo& printer);
  // 0 when no USB queue of the list holds an unprinted job (also after a
  // stop request), 1 when one is still busy after the last pass.
  int WaitForIdleUsbQueues(std::vector<CUpdatePrinterInfo>* printers);
  // count + 1 attempts; 0 done, 1 stopped, 2 failed, 4 not on the server
  // (HTTP 404).
  int HttpDownloadWithRetry(const std::u16string& url, const std::u16string& folder, const std::u16string& headers,
                            uint32_t count);
  // The model's own description, loaded: 0, else the download's result (1
  // stopped, 2 failed, 4 not found) or the loader's (3 to 6), -1 a value
  // of the index missing.
  int DownloadModelDescription(int serverKind, const std::u16string& model, const std::u16string& folder);
  // 2 stopped, 3 go on, after waiting while paused.
  int StopTest();

  int WriteCheckLog();
  int BuildUpdateOfferText(std::u16string* offer) const;
  // A new work folder of this check (padded and made new); 0 without one.
  int CreateWorkFolder(std::u16string* path);

  std::vector<CUpdateInfoData>& Results() { return results_; }
  const std::vector<CUpdateInfoData>& Results() const { return results_; }
  CUpdateSupport& Support() { return support_; }
  qvupd::CXmlData& Description() { return xml_; }
  const SYSTEMTIME& StartTime() const { return start_; }
  const SYSTEMTIME& EndTime() const { return end_; }

  // The local time of the check's start and end (the log's lines).
  std::function<void(SYSTEMTIME*)> localTime = [](SYSTEMTIME* t) { GetLocalTime(t); };

  qvupd::RunFlags flags;  // pause and stop
  std::atomic<int> AbortFlag{0};
  std::atomic<int> CancelFlag{0};

 private:
  void CollectDriversAndPrinters(CUpdateInfoData& record);
  // The comparison over the record's printers; 0 done, 2 stopped.
  void CompareFirmware(CUpdateInfoData& record, bool byListing);
  void Settle(CUpdateInfoData& record, int result);

  qvupd::CFtpSession ftp_;
  qvupd::CHttpSession http_;
  qvupd::CXmlData xml_;
  qvupd::ServerContext context_{flags, ftp_, http_, xml_, {}};
  CUpdateSupport support_;
  std::vector<CUpdateInfoData> results_;
  int serverKind_ = 0;
  // kCheckFailed or kCheckCancelled when the check as a whole ended so.
  int32_t wholeCheck_ = 0;
  std::u16string folder_;
  SYSTEMTIME start_{}, end_{};
};

}  // namespace qvupdr
