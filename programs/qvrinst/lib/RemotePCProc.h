// The remote installer's procedure for one remote PC at a time: the
// master's description taken over, the PC's administrative share connected
// with the caller's credentials, its system identified, the packages copied
// and registered, its ports, monitors and queues made, the utilities' job
// left for the helper and its result read; its restart when asked.
#pragma once

#include <string>
#include <vector>

#include "MasterProc.h"
#include "PrintInventory.h"
#include "RemoteAccess.h"
#include "RemoteSetupData.h"
#include "qvinst/discovery_records.h"

namespace qvrinst {

// Set by step 15 when the PC's working folder holds a set-up copy the
// procedure's end removes.
extern int g_remoteCleanup;

// The result a remote step gives when it fails: -11 to -33 by the step
// (step 3 -36); 0 for step 18, whose result is ignored, for step 22 and for
// numbers outside the steps.
int StepFailure(int step);

class CRemotePCProc {
 public:
  CRemotePCProc() { Reset(); }
  ~CRemotePCProc() { Reset(); }
  CRemotePCProc(const CRemotePCProc&) = delete;
  CRemotePCProc& operator=(const CRemotePCProc&) = delete;

  // Everything emptied; the credentials wiped first.
  void Reset();
  // 0: reset, the PC and the caller's texts stored, the master's data taken over.
  int Start(const char* pc, const char* password, const char* user, const char* dialogPrefix, int language,
            const CMasterProc& master);
  // Steps 1 to 24: 0, 1 or 2 for information, -11 to -36 naming the failed step.
  // A PC given as anything but a host name or address fails every step
  // (step 1 with -11) before the name reaches the network.
  int Run(int step);
  // The services a failed step left stopped started again, the working
  // folder removed when marked, the share connection closed: 0, or -34.
  int End();
  // The working folder removed when marked, the PC restarted: 0, or -35
  // (also for a PC that is no host name or address).
  int Reboot();

  std::vector<qvinst::DiscoveredPrinterInfo> models;
  std::vector<qvinst::LogicalPrinterInfo> printers;
  CRemotePrintInventory inventory;
  CRemoteSetupData setupData;
  CRemoteServices services;
  std::string pc;
  int platformClass = -1, processorKind = 0, versionClass = 0;
  std::string systemShare, destinationFolder;
  int utilitySelection = 0;
  std::string masterTempFolder, dialogPrefix;
  int language = 0;
  int restartSpooler = 0, connected = 0;
  std::string sourceFolder, setupIniName;

  bool HoldsCredentials() const { return !password_.empty() || !user_.empty(); }

 private:
  void WipeCredentials();
  void RemoveWorkFolder();
  void DeleteTemporaryPrinter();
  int CreatePortsStopped();
  std::string password_, user_;
};

}  // namespace qvrinst
