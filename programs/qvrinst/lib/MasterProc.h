// The remote installer's master procedure: the local installation's chosen
// printers and queues taken over once, the media's set-up INI and
// port-monitor INI read, and every package file described and measured
// through a fresh master temp folder that later holds each PC's job files.
// Beside it the two checks the package runs while the user types: whether
// a PC can be installed and whether a destination folder is acceptable.
#pragma once

#include <string>
#include <vector>

#include "RemoteSetupData.h"
#include "qvinst/discovery_records.h"

namespace qvrinst {

inline constexpr char kTemporaryPrinterName[] = "Installer Dummy Printer";

class CMasterProc {
 public:
  CMasterProc() { Reset(); }
  void Reset();

  // 0 started, 3 nothing to install (nothing stored), -2 the temporary
  // printer for a utilities-only installation could not be prepared. Each
  // caller printer record's flags word is cleared.
  int Start(const char* sourceFolder, const char* setupIni, const char* monitorIni, const char* destination,
            int utilitySelection, const qvinst::RecordVector* const* models,
            const qvinst::RecordVector* const* printers);
  // Steps 1 to 6: 0, or -3 to -7 naming the failed step; other numbers do nothing.
  int Run(int step);
  // The master temp folder removed with everything in it: 0, or -9.
  int End();

  std::vector<qvinst::DiscoveredPrinterInfo> models;
  std::vector<qvinst::LogicalPrinterInfo> printers;
  CRemoteSetupData setupData;
  std::string tempFolder, sourceFolder, setupIniName, monitorIniName, destinationFolder;
  int utilitySelection = 0;

 private:
  bool PrepareTemporaryPrinter();
  bool MakeTempFolder();
};

// 0 installable (the PC's canonical name in `resolved`), -1 not reachable
// or not readable, -2 not supported, -3 this PC. The password reaches the
// share connection only.
int CheckRemotePc(const char* pc, const char* user, const char* password, std::string* resolved,
                  const std::string& setupIniPath);
// 0 valid, -1 cannot be evaluated, -2 not on a drive, -3 invalid syntax.
int CheckValidityPath(const char* path);

}  // namespace qvrinst
