#include "MasterProc.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "HostNames.h"
#include "PathText.h"
#include "RemoteAccess.h"
#include "RemoteFiles.h"

namespace qvrinst {
namespace {

using qvinst::DiscoveredPrinterInfo;
using qvinst::LogicalPrinterInfo;

// The connection errors that say the PC's share is not there (not that the
// logon failed).
constexpr DWORD kRemoteNotListed = 51, kNoNetOrBadPath = 1203;

std::string OrEmpty(const char* s) { return s ? s : ""; }

std::string MasterIniValue(const std::string& ini, const char* section, const std::string& key) {
  char value[260] = {};
  GetPrivateProfileStringA(section, key.c_str(), "", value, sizeof value, ini.c_str());
  return value;
}

template <class Record>
void AppendRecords(const qvinst::RecordVector* const* vector, std::vector<Record>* out, bool clearFlags) {
  if (!vector || !*vector) return;
  for (Record& r : qvinst::RecordsOf<Record>(**vector)) {
    if constexpr (std::is_same_v<Record, LogicalPrinterInfo>)
      if (clearFlags) r.installWord = 0;
    out->push_back(r);
  }
}

size_t CountRecords(const qvinst::RecordVector* const* vector, size_t size) {
  if (!vector || !*vector || !(*vector)->first || !(*vector)->last) return 0;
  return static_cast<size_t>(static_cast<const char*>((*vector)->last) - static_cast<const char*>((*vector)->first)) /
         size;
}

bool SameTextNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

}  // namespace

void CMasterProc::Reset() {
  models.clear();
  printers.clear();
  tempFolder.clear();
  sourceFolder.clear();
  setupIniName.clear();
  monitorIniName.clear();
  destinationFolder.clear();
  utilitySelection = 0;
  setupData.Reset();
}

int CMasterProc::Start(const char* source, const char* setupIni, const char* monitorIni, const char* destination,
                       int selection, const qvinst::RecordVector* const* modelVector,
                       const qvinst::RecordVector* const* printerVector) {
  if (CountRecords(printerVector, sizeof(LogicalPrinterInfo)) == 0 && selection <= 0) return 3;
  sourceFolder = OrEmpty(source);
  setupIniName = OrEmpty(setupIni);
  monitorIniName = OrEmpty(monitorIni);
  destinationFolder = OrEmpty(destination);
  utilitySelection = selection;
  AppendRecords(modelVector, &models, false);
  AppendRecords(printerVector, &printers, true);
  if (utilitySelection > 0 && !PrepareTemporaryPrinter()) return -2;
  return 0;
}

// A utilities-only installation still installs a driver on each PC: a
// queue of its own on "FILE:", deleted again when the PC's procedure ends.
bool CMasterProc::PrepareTemporaryPrinter() {
  for (const LogicalPrinterInfo& p : printers)
    if (p.install) return true;
  models.clear();
  printers.clear();
  std::string folder = sourceFolder, ini;
  if (!folder.empty()) AddTrailingBackslash(folder);
  ini = folder + setupIniName;
  if (!IsPlainFile(ini)) return false;
  const std::string listed = MasterIniValue(ini, "Setting", "Printer");
  if (listed.empty()) return false;
  const std::string model = MasterIniValue(ini, "Setting", listed.substr(0, listed.find(',')));
  if (model.empty() || model.size() >= qvinst::kNameChars) return false;

  DiscoveredPrinterInfo m{};
  std::memcpy(m.modelName, model.c_str(), model.size());
  std::memcpy(m.portName, "FILE:", 5);
  m.source = qvinst::kSourceRemote;
  m.hasPort = 1;
  m.selected = 1;
  LogicalPrinterInfo p{};
  std::memcpy(p.queueName, kTemporaryPrinterName, sizeof kTemporaryPrinterName - 1);
  p.driverKind = qvinst::kDriverHostBased;
  p.colourMode = 1;
  p.install = 1;
  p.foundIndex = 0;
  p.installWord = 1;  // bit 0: the temporary printer
  models.push_back(m);
  printers.push_back(p);
  return true;
}

bool CMasterProc::MakeTempFolder() {
  char temp[MAX_PATH] = {};
  const DWORD n = GetTempPathA(sizeof temp, temp);
  if (n == 0 || n >= sizeof temp) return false;
  std::string base = temp;
  AddTrailingBackslash(base);
  for (int number = 0; number <= 9999; ++number) {
    const std::string folder = base + "TEMP" + std::to_string(number);
    if (IsFolder(folder) || IsPlainFile(folder)) continue;
    const int made = CreateFolderTree(folder);
    if (made != 0 && made != -1) return false;
    tempFolder = folder;
    return true;
  }
  return false;
}

int CMasterProc::Run(int step) {
  switch (step) {
    case 1:
      return MakeTempFolder() ? 0 : -3;
    case 2:
      return setupData.ReadSetupIni(sourceFolder, tempFolder, setupIniName, models, &printers, utilitySelection) ? 0
                                                                                                                 : -4;
    case 3:
      return setupData.ReadPortMonitorIni(sourceFolder, monitorIniName) ? 0 : -5;
    case 4:
      return setupData.ReadDriverInfs(sourceFolder) ? 0 : -6;
    case 5:
      return setupData.CollectPortMonitorFiles(sourceFolder, tempFolder) &&
                     setupData.CollectDriverFiles(sourceFolder, tempFolder)
                 ? 0
                 : -7;
    default:
      return 0;
  }
}

int CMasterProc::End() {
  if (tempFolder.empty()) return 0;
  if (DeleteFolderTree(tempFolder) != 0) return -9;
  tempFolder.clear();
  return 0;
}

int CheckRemotePc(const char* pcText, const char* user, const char* password, std::string* resolved,
                  const std::string& setupIniPath) {
  resolved->clear();
  std::string pc = OrEmpty(pcText);
  if (pc.rfind("\\\\", 0) != 0) pc = "\\\\" + pc;
  std::string local, remote;
  if (GetLocalCanonicalName(&local) != 1 || GetCanonicalHostName(pc, &remote) != 1) return -1;
  if (SameTextNoCase(local, remote)) return -3;

  const int versionClass = GetRemoteVersionClass(pc);
  if (versionClass <= 0) return -1;
  if (versionClass != 3 && versionClass != 4) return -2;

  const DWORD connected = ConnectAdminShare(pc, password, user);
  if (connected != NO_ERROR) {
    const bool pathError = connected == kRemoteNotListed || connected == ERROR_BAD_NETPATH ||
                           connected == ERROR_BAD_NET_NAME || connected == kNoNetOrBadPath;
    return pathError && GetRemotePlatformClass(pc) == -1 ? -2 : -1;
  }
  const int platformClass = GetRemotePlatformClass(pc);
  const int processor = platformClass >= 3 ? GetRemoteProcessorKind(pc) : 1;
  DisconnectAdminShare(pc);

  if (platformClass < 2 || processor == 0) return -2;
  if (processor == -1) return -1;
  const int localKind = GetLocalOsKind();
  if (localKind == kLocalOsNt4 && (processor == 2 || versionClass == 4)) return -2;
  if (IsRunningUnderWow64() && platformClass == 2) return -2;
  CRemoteSetupData data;
  if (!data.CheckSetupIni(platformClass, processor, setupIniPath)) return -2;
  *resolved = remote;
  return 0;
}

int CheckValidityPath(const char* pathText) {
  WCHAR wide[16] = {};
  DWORD size = 16;
  if (!GetComputerNameW(wide, &size)) return -1;
  char computer[16 * 2] = {};
  if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, computer, sizeof computer, nullptr, nullptr)) return -1;
  // The local registry's view while the check runs, the procedure's back after.
  const int previous = g_registryViewProcessor;
  g_registryViewProcessor = IsRunningUnderWow64() && GetLocalOsKind() >= kLocalOsNt5 ? 2 : 1;
  std::string expanded;
  const bool ok = CRemoteSetupData::ExpandProgramFiles(computer, OrEmpty(pathText), &expanded, 0);
  g_registryViewProcessor = previous;
  if (!ok) return -1;
  if (expanded.size() < 2 || !IsDriveRootText(expanded)) return -2;  // either case of the letter
  if (!IsValidFolderText(expanded)) return -3;
  return 0;
}

}  // namespace qvrinst
