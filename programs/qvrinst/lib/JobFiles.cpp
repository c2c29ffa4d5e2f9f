// The files that let the utilities' set-up run silently on a remote PC: its
// answers, the command the helper starts, the registry value that names the
// helper, and the package's result.
#include <windows.h>

#include <cstdio>

#include "PathText.h"
#include "RemoteAccess.h"
#include "RemoteFiles.h"
#include "RemoteSetupData.h"
#include "StatusWindowHook.h"
#include "qvupd/Programs.h"

namespace qvrinst {
namespace {

const char kHelperKey[] = "Software\\Quorvel\\Quorvel Printer Driver";

// Components in the order the package numbers them, with their selection bits.
const struct {
  int bit;
  const char* path;
} kComponents[] = {
    {0x8, "Utility\\ReOrder"},
    {0x4, "Utility\\User'sGuide"},
    {0x1, "Utility\\StatusMonitor"},
    {0x10, "Utility\\DriverUninstaller"},
    {0x40, "Utility\\AIO Utility\\PellandorEditor"},
    {0x80, "Utility\\AIO Utility\\TrelvikMgr"},
    {0x100, "Utility\\AIO Utility\\PaperPort"},
    {0x200, "Utility\\Launcher"},
};

std::string FreshFileIn(const std::string& folder, const char* name) {
  std::string path;
  JoinFolderAndName(folder, name, &path);
  if (FileExists(path)) ForceDeleteFile(path);
  return path;
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

std::string Quoted(const std::string& folder, const char* name) {
  std::string path;
  JoinFolderAndName(folder, name, &path);
  return "\"" + path + "\"";
}

std::string SetupProgramHash(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  const std::u16string hex = qvupd::FileSha256(file);
  CloseHandle(file);
  return std::string(hex.begin(), hex.end());
}

std::string LanguageCode(int language) {
  char code[16];
  std::snprintf(code, sizeof code, "%04x", static_cast<unsigned>(language));
  return code;
}

// A control character in a folder would end or add lines of the INI files
// it is written into (a line feed makes a line of its own).
bool HasControlCharacter(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 32) return true;
  return false;
}

}  // namespace

bool CRemoteSetupData::WriteResponseFile(const std::string& pc, const std::string& tempFolder,
                                         const std::string& productCode, const std::string& destinationTemplate,
                                         int utilitySelection) {
  std::string destination;
  if (!ExpandProgramFiles(pc, destinationTemplate, &destination, 0) || HasControlCharacter(destination)) return false;
  const std::string iss = FreshFileIn(tempFolder, "qvriiss.iss");
  auto put = [&](const std::string& section, const std::string& key, const std::string& value) {
    WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), iss.c_str());
  };
  put("InstallShield Silent", "Version", "v7.00");
  put("InstallShield Silent", "File", "Response File");
  put("File Transfer", "OverwrittenReadOnly", "NoToAll");
  const std::string order = productCode + "-DlgOrder", software = productCode + "-SoftwareDlg-0",
                    finish = productCode + "-SdFinish-0";
  put(order, "Dlg0", software);
  put(order, "Count", "2");
  put(order, "Dlg1", finish);

  put(software, "szDir", destination);
  if (utilitySelection & 0x1) {
    put(software, "Utility\\StatusMonitor-type", "string");
    put(software, "Utility\\StatusMonitor-count", (utilitySelection & 0x2) ? "2" : "1");
    put(software, "Utility\\StatusMonitor-0", "Utility\\StatusMonitor\\StatusMonitor Software");
    if (utilitySelection & 0x2) put(software, "Utility\\StatusMonitor-1", "Utility\\StatusMonitor\\AutoRun");
  }
  put(software, "Component-type", "string");
  int count = 0;
  for (const auto& c : kComponents) count += (utilitySelection & c.bit) ? 1 : 0;
  put(software, "Component-count", std::to_string(count));
  int number = 0;
  for (const auto& c : kComponents)
    if (utilitySelection & c.bit) put(software, "Component-" + std::to_string(number++), c.path);
  put(software, "Result", "1");
  put(finish, "Result", "1");
  put(finish, "bOpt1", "0");
  put(finish, "bOpt2", "0");
  return true;
}

std::string CRemoteSetupData::GetRemoteWorkFolder(const std::string& pc, const std::string& systemShare,
                                                  const std::string& destinationTemplate) {
  std::string folder;
  if (!ExpandProgramFiles(pc, destinationTemplate, &folder, 1)) return {};
  AddTrailingBackslash(folder);
  folder += "TEMP";
  if (folder.find(":\\") != std::string::npos) {
    ReplaceAll(&folder, ":\\", "$\\");
  } else {
    if (folder[0] != '\\') folder = "\\" + folder;
    folder = systemShare + folder;
  }
  if (folder[0] != '\\') folder = "\\" + folder;
  return pc + folder;
}

bool CRemoteSetupData::WriteJobFile(const std::string& pc, const std::string& systemShare,
                                    const std::string& tempFolder, const std::string& destinationTemplate,
                                    int language) {
  const std::string work = GetRemoteWorkFolder(pc, systemShare, destinationTemplate);
  if (work.empty()) return false;
  std::string local;
  if (!UncToRemoteLocalPath(work, &local)) return false;
  // A quote inside the folder would end the quoted paths early and let the
  // rest of it stand as arguments on the command line; a line feed would
  // make lines of the job INI of its own.
  if (local.find('"') != std::string::npos || HasControlCharacter(local)) return false;
  const std::string helper = Quoted(local, "qvriluh.exe"), setup = Quoted(local, "setup.exe"),
                    iss = Quoted(local, "qvriiss.iss");
  // The helper reads its value and the command into 520 bytes: longer ones
  // would run a cut-off command.
  const std::string command = setup + " -s /ut -f1" + iss + " -l" + LanguageCode(language);
  if (helper.size() >= 520 || command.size() >= 520) return false;
  // The helper starts only the set-up program these bytes make: its SHA-256
  // goes beside the value, taken from the media's copy.
  if (spaceList.empty()) return false;
  std::string setupProgram;
  JoinFolderAndName(spaceList.front().sourcePath, "setup.exe", &setupProgram);
  const std::string hash = SetupProgramHash(setupProgram);
  if (hash.empty()) return false;
  CRemoteRegistry registry;
  if (!registry.SetValue(pc, kHiveLocalMachine, kHelperKey, "CreateProcessHash", kTypeSz, hash.c_str(),
                         static_cast<DWORD>(hash.size() + 1)) ||
      !registry.SetValue(pc, kHiveLocalMachine, kHelperKey, "CreateProcess", kTypeSz, helper.c_str(),
                         static_cast<DWORD>(helper.size() + 1)))
    return false;
  const std::string job = FreshFileIn(tempFolder, "qvriinf.ini");
  return WritePrivateProfileStringA("CreateProcess", "Command", command.c_str(), job.c_str()) != FALSE;
}

int CRemoteSetupData::WaitForResultFile(const std::string& pc, const std::string& systemShare,
                                        const std::string& destinationTemplate) {
  std::string folder = GetRemoteWorkFolder(pc, systemShare, destinationTemplate);
  if (folder.empty()) return -1;
  AddTrailingBackslash(folder);
  const std::string result = folder + "qvrires.ini";
  // The package may still be writing it: it is read once its size has
  // stayed the same from one poll to the next, so it is read whole.
  long long lastSize = -1;
  for (int attempt = 0; attempt < 300; ++attempt) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(result.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      FindClose(find);
      const long long size = (static_cast<long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      if (size == lastSize) {
        const int reboot = ReadResultFile(folder);
        StepPause(1000);
        return reboot;
      }
      lastSize = size;
    } else {
      lastSize = -1;
    }
    // Cancel ends the wait as if the result never came: the set-up may
    // still run in its working folder, which stays.
    if (!StepPause(1000)) return -2;
  }
  return -2;
}

int CRemoteSetupData::ReadResultFile(const std::string& folder) {
  std::string remote;
  JoinFolderAndName(folder, "qvrires.ini", &remote);
  // Profiles are read from this PC's own files: the PC's copy is read here.
  char tempFolder[MAX_PATH] = {}, path[MAX_PATH] = {};
  const bool made = GetTempPathA(sizeof tempFolder, tempFolder) && GetTempFileNameA(tempFolder, "qvr", 0, path);
  const bool copied = made && CopyFileA(remote.c_str(), path, FALSE);
  if (made && !copied) DeleteFileA(path);
  if (!copied) lstrcpynA(path, remote.c_str(), sizeof path);
  int reboot = 0;
  for (auto [section, key] : {std::pair{"Install", "StatusMonitor"}, std::pair{"Install", "User'sGuide"},
                              std::pair{"Install", "Reorder"}, std::pair{"Install", "AIO Utility"},
                              std::pair{"Install", "Launcher"}, std::pair{"Reboot", "Reboot"}}) {
    InstallResult r;
    r.key = key;
    r.value = static_cast<int>(GetPrivateProfileIntA(section, key, 0, path));
    results.push_back(r);
    reboot = r.value;
  }
  if (copied) DeleteFileA(path);
  return reboot;
}

}  // namespace qvrinst
