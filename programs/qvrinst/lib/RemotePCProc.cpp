/*
 * Carries out the installation on one remote PC as numbered steps. Start clears the object and
 * takes over the master's work list, Run performs one step per call, and End or Reboot closes the
 * procedure. The order matters: step 2 finds the PC's classes and system share that later steps
 * pass on, and steps 8 to 12 fill the inventory used from step 13 on. Steps 13, 14 and 16 may set
 * restartSpooler, which governs the stop in step 17 and the restart in step 20.
 */
#include "RemotePCProc.h"

#include <windows.h>

#include "HostNames.h"
#include "PathText.h"
#include "RemoteFiles.h"
#include "RemotePorts.h"

namespace qvrinst {

// Tells RemoveWorkFolder that there is a folder to delete. Step 15 sets it, and later failures can
// clear it so that the folder stays.
int g_remoteCleanup = 0;

namespace {

// The text's bytes overwritten before it is let go, so that a password
// does not stay in freed memory.
void Wipe(std::string* text) {
  // Volatile keeps the compiler from dropping writes to bytes that are never read again. The
  // clearing comes last because the loop needs the old length.
  volatile char* bytes = text->data();
  for (size_t i = 0; i < text->size(); ++i) bytes[i] = 0;
  text->clear();
}

}  // namespace

// The code that Run gives for a step when the PC's name is not accepted. Step 3 has its own code,
// so the row shifts by one after it: step 2 gives -12, step 4 gives -13 and step 24 gives -33.
// Steps 18 and 22 have no failure code and give 0.
int StepFailure(int step) {
  if (step == 3) return -36;
  if (step < 1 || step > 24 || step == 18 || step == 22) return 0;
  return step <= 2 ? -10 - step : -9 - step;
}

void CRemotePCProc::WipeCredentials() {
  Wipe(&password_);
  Wipe(&user_);
}

void CRemotePCProc::Reset() {
  WipeCredentials();
  models.clear();
  printers.clear();
  inventory.Clear();
  setupData.Reset();
  services = CRemoteServices();
  pc.clear();
  systemShare.clear();
  destinationFolder.clear();
  masterTempFolder.clear();
  dialogPrefix.clear();
  sourceFolder.clear();
  setupIniName.clear();
  platformClass = processorKind = versionClass = 0;
  utilitySelection = language = restartSpooler = connected = 0;
}

// Null texts count as empty. The lists are copied, so what the steps change for this PC does not
// reach the master.
int CRemotePCProc::Start(const char* pcText, const char* password, const char* user, const char* prefix,
                         int languageId, const CMasterProc& master) {
  Reset();
  pc = pcText ? pcText : "";
  // "PC1" becomes "\\PC1", and a name that already has the two backslashes stays as it is.
  if (pc.rfind("\\\\", 0) != 0) pc = "\\\\" + pc;
  password_ = password ? password : "";
  user_ = user ? user : "";
  dialogPrefix = prefix ? prefix : "";
  language = languageId;
  platformClass = -1;
  processorKind = versionClass = 0;
  // This is shared by the whole program, so the value left by an earlier PC is dropped until step
  // 2 sets the new one.
  g_registryViewProcessor = 0;
  models = master.models;
  // Printers not marked for installation are left out here, so the later steps need not test the
  // mark.
  for (const qvinst::LogicalPrinterInfo& p : master.printers)
    if (p.install) printers.push_back(p);
  const CRemoteSetupData& from = master.setupData;
  setupData.portMonitors.insert(setupData.portMonitors.end(), from.portMonitors.begin(), from.portMonitors.end());
  setupData.drivers.insert(setupData.drivers.end(), from.drivers.begin(), from.drivers.end());
  setupData.spaceList.insert(setupData.spaceList.end(), from.spaceList.begin(), from.spaceList.end());
  setupData.setupMode = from.setupMode;
  setupData.duplexMode = from.duplexMode;
  destinationFolder = master.destinationFolder;
  utilitySelection = master.utilitySelection;
  masterTempFolder = master.tempFolder;
  sourceFolder = master.sourceFolder;
  setupIniName = master.setupIniName;
  return 0;
}

// Ports are written into the PC's registry while its spooler is stopped, so
// that the spooler neither misses them nor writes its own list over them.
// When nothing was written and no earlier step needs the stop, the
// services are started again at once; after a failure the procedure's end
// starts them.
int CRemotePCProc::CreatePortsStopped() {
  // A selected model of source 1 or 2 is the sign that a port may be written. Without one the
  // services are not stopped for this step.
  bool mayWrite = false;
  for (const qvinst::DiscoveredPrinterInfo& m : models)
    mayWrite = mayWrite || (m.selected && (m.source == 1 || m.source == 2));
  if (mayWrite && !services.HasStopped() && !services.StopAll(pc)) return -25;
  CRemotePrinterSetup setup;
  const int written = setup.CreatePorts(pc, processorKind, platformClass, versionClass, &inventory.ports, &models,
                                        setupData.portMonitors);
  if (written < 0) return -25;  // what it stopped waits for the procedure's end
  // The services stay stopped here: step 17 finds them so and does not stop them again, and step
  // 20 starts them.
  if (written > 0) restartSpooler = 1;
  if (!restartSpooler && services.HasStopped() && !services.RestartStopped(pc)) return -25;
  return 0;
}

// Answers 0 for a step done or not needed and a negative code for a failure. Step 19 can also
// answer 1 and step 24 can answer 2.
int CRemotePCProc::Run(int step) {
  // The caller's text becomes share paths, the connection's remote name and
  // the server name of the registry, service and spooler calls: only a
  // host name or address goes on.
  if (!IsPcNameText(pc)) return StepFailure(step);
  CRemotePrinterSetup setup;
  switch (step) {
    case 1:
      if (ConnectAdminShare(pc, password_.c_str(), user_.c_str()) != NO_ERROR) return -11;
      connected = 1;
      return 0;
    case 2: {
      platformClass = GetRemotePlatformClass(pc);
      if (platformClass <= 1) return -12;
      // Below platform class 3 the processor is taken as kind 1 without asking the PC.
      processorKind = platformClass < 3 ? 1 : GetRemoteProcessorKind(pc);
      if (processorKind <= 0) return -12;
      g_registryViewProcessor = processorKind;
      versionClass = GetRemoteVersionClass(pc);
      if (versionClass <= 0) return -12;
      if (!GetSystemDriveShare(pc, &systemShare)) return -12;
      if (processorKind == 2) CRemoteSetupData::ToProgramFilesTemplate(pc, &destinationFolder);
      return 0;
    }
    case 3:
      // Version class 4 takes any address. On other PCs a selected model whose address has a
      // non-zero family ends the step with -36.
      if (versionClass == 4) return 0;
      for (const qvinst::DiscoveredPrinterInfo& m : models)
        if (m.selected == 1 && m.ipAddress[0] && GetAddressFamily(m.ipAddress) != 0) return -36;
      return 0;
    case 4:
      return setupData.BuildDestinations(pc, processorKind, platformClass, utilitySelection, &destinationFolder) ? 0
                                                                                                                : -13;
    case 5:
      if (utilitySelection <= 0) return 0;
      return setupData.WriteResponseFile(pc, masterTempFolder, dialogPrefix, destinationFolder, utilitySelection)
                 ? 0
                 : -14;
    case 6:
      if (utilitySelection <= 0) return 0;
      return setupData.WriteJobFile(pc, systemShare, masterTempFolder, destinationFolder, language) ? 0 : -15;
    case 7:
      return setupData.CheckFreeSpace(pc, processorKind, platformClass, versionClass, systemShare, destinationFolder,
                                      utilitySelection, printers) == 1
                 ? 0
                 : -16;
    case 8: return inventory.CollectDrivers(pc, processorKind) ? 0 : -17;
    case 9: return inventory.CollectMonitors(pc) ? 0 : -18;
    case 10: return inventory.CollectPorts(pc) ? 0 : -19;
    case 11: return inventory.CollectPrinters(pc) ? 0 : -20;
    case 12: return inventory.CollectShares(pc) ? 0 : -21;
    case 13: {
      const int r = setupData.CopyDriverPackages(pc, processorKind, platformClass, versionClass, printers, &inventory);
      if (r < 0) return -22;
      // 0 means that files are still deferred. The spooler has to be stopped so that step 18 can
      // try them again.
      if (r == 0) restartSpooler = 1;
      return 0;
    }
    case 14: {
      const int r = setupData.CopyPortMonitorPackages(pc, processorKind, platformClass);
      if (r < 0) return -23;
      if (r == 0) restartSpooler = 1;
      return 0;
    }
    case 15: {
      // Without a utility nothing is copied for it, so there is no work folder to delete later.
      if (utilitySelection <= 0) {
        g_remoteCleanup = 0;
        return 0;
      }
      const int r = setupData.CopySetupToRemote(pc, systemShare, destinationFolder);
      if (r < 0) return -24;
      g_remoteCleanup = r == 1 ? 1 : 0;
      return 0;
    }
    case 16: return CreatePortsStopped();
    case 17:
      if (restartSpooler && !services.HasStopped() && !services.StopAll(pc)) return -26;
      return 0;
    case 18:
      // Belongs between the stop in step 17 and the restart in step 20. It reports no failure of
      // its own.
      setupData.RetryDeferredFiles(pc);
      return 0;
    case 19: {
      const int r = setupData.RegisterRenamesAtRestart(pc);
      if (r < 0) return -28;
      return r == 1 ? 1 : 0;
    }
    case 20:
      if (restartSpooler && !services.RestartStopped(pc)) return -29;
      return 0;
    case 21:
      return setup.InstallPortMonitors(pc, processorKind, platformClass, setupData.portMonitors, &inventory.monitors)
                 ? 0
                 : -30;
    case 23:
      if (!setup.CreatePrinters(pc, processorKind, platformClass, versionClass, &inventory, setupData.drivers,
                                &printers, models, sourceFolder, setupIniName, setupData.duplexMode)) {
        // With the mark cleared, End leaves the work folder on the PC.
        g_remoteCleanup = 0;
        return -32;
      }
      return 0;
    case 24: {
      if (utilitySelection <= 0) return 0;
      const int r = setupData.WaitForResultFile(pc, systemShare, destinationFolder);
      // The temporary printer goes whatever the wait brought, before the result is judged.
      DeleteTemporaryPrinter();
      if (r == 1) return 2;
      if (r == -2) g_remoteCleanup = 0;
      return r < 0 ? -33 : 0;
    }
    default:
      return 0;
  }
}

// Deals with the first printer whose lowest installWord bit is set and then stops, even if it
// could not be opened. Deleting needs a handle opened with full printer access.
void CRemotePCProc::DeleteTemporaryPrinter() {
  for (const qvinst::LogicalPrinterInfo& p : printers) {
    if (!(p.installWord & 1)) continue;
    std::string name = pc + "\\" + p.queueName;
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (OpenPrinterA(name.data(), &h, &defaults)) {
      DeletePrinter(h);
      ClosePrinter(h);
    }
    return;
  }
}

void CRemotePCProc::RemoveWorkFolder() {
  if (!g_remoteCleanup) return;
  // Cleared before the work starts, so a second call from End or Reboot does nothing.
  g_remoteCleanup = 0;
  if (utilitySelection < 1 || !IsPcNameText(pc)) return;
  std::string folder = CRemoteSetupData::GetRemoteWorkFolder(pc, systemShare, destinationFolder);
  RemoveTrailingBackslash(folder);
  if (folder.empty()) return;
  // Files may still be in use on the PC, so there are up to 20 tries with a pause before each.
  // Every try removes what it can and leaves less for the next.
  for (int attempt = 0; attempt < 20; ++attempt) {
    RemotePace().PacedSleep(1000);
    if (DeleteFolderTree(folder) == 0) break;
  }
  std::string parent, last;
  SplitFolderAndName(folder, &parent, &last);
  // The parent goes too when the work folder was its TEMP subfolder, provided nothing else lies in
  // it.
  if (lstrcmpiA(last.c_str(), "TEMP") == 0) RemoveFolderIfEmpty(parent);
}

int CRemotePCProc::End() {
  // A step that failed with the PC's services stopped leaves them for here.
  if (services.HasStopped()) services.RestartStopped(pc);
  // Deleting the folder goes through the PC's share, so it must come before the disconnection.
  RemoveWorkFolder();
  WipeCredentials();
  if (connected) {
    connected = 0;
    if (DisconnectAdminShare(pc) != NO_ERROR) return -34;
  }
  return 0;
}

// The work folder is removed first, while the PC can still be reached. Stopped services are not
// started again here, since the restart does that.
int CRemotePCProc::Reboot() {
  RemoveWorkFolder();
  WipeCredentials();
  if (!IsPcNameText(pc)) return -35;
  return RestartRemotePc(pc, platformClass) ? 0 : -35;
}

}  // namespace qvrinst
