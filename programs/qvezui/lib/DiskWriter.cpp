#include "DiskWriter.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "qvez/helpers.h"

namespace qvezui {

namespace {

std::string DwJoin(const std::string& folder, const std::string& name) {
  char joined[MAX_PATH] = {};
  return KZEz_PathCat(folder.c_str(), name.c_str(), joined) ? joined : "";
}

void DwAppend(std::vector<std::pair<std::string, unsigned long>>* files, KZEzStringList* names, KZEzUIntArray* sizes) {
  if (!names || !sizes) return;
  auto size = sizes->begin();
  for (const std::string& name : *names) {
    files->emplace_back(name, size != sizes->end() ? *size : 0);
    if (size != sizes->end()) ++size;
  }
}

// The INI file as the space check counts it: one cluster.
constexpr unsigned long kIniKb = 4;

// The name the INI has on a disk until every other file of the disk is
// there: only a whole disk holds a "QVSETUP.INI", and a disk cut off on the
// way (a crash, a kill, a drive pulled) is taken as no disk.
constexpr char kStagedIni[] = "QVSETUP.TMP";

// The size of a file in kilobytes, a started one counting whole; 0 for none.
unsigned long DwKilobytes(const std::string& path) {
  WIN32_FIND_DATAA data{};
  HANDLE h = FindFirstFileA(path.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  const uint64_t bytes = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return static_cast<unsigned long>((bytes + 1023) / 1024);
}

// The files packed in order into groups of at most `capacityKb` each; a
// file larger than that gets a group of its own.
void DwPack(const std::vector<std::pair<std::string, unsigned long>>& files, unsigned long capacityKb,
            std::vector<DiskWriter::Group>* plan) {
  plan->clear();
  DiskWriter::Group group;
  for (const auto& [name, kb] : files) {
    if (!group.files.empty() && group.kb + kb > capacityKb) {
      plan->push_back(group);
      group = DiskWriter::Group{};
    }
    group.files += (group.files.empty() ? "" : ",") + name;
    group.kb += kb;
  }
  if (!group.files.empty()) plan->push_back(group);
}

}  // namespace

std::vector<std::string> DiskWriter::DpuFiles() const {
  // The monitor of the system the disk is for, as its INI names it: the
  // disk's installer installs the one of the system it runs on.
  int value = 0;
  const int os = model_.GetOSforIni(&value) == 0 ? CKZEzModel::OsKindOfValue(value) : -1;
  if (os == 0 || os == 1) return {"QvDPUmon_9x.dl_", "QvDPUmon_9x.hl_"};
  return {"QvDPUmon_NT.dl_", "QvDPUmon_NT.hl_"};
}

void DiskWriter::SettingsFiles(std::vector<std::pair<std::string, unsigned long>>* files) const {
  KZEzStringList* names = nullptr;
  KZEzUIntArray* sizes = nullptr;
  inst_.GetDataFilesInfo(&names, &sizes);
  DwAppend(files, names, sizes);
  // Saved and read back by the disk's installer, though the data-file list
  // leaves them out: without them their sizes in the INI name missing files.
  const uint32_t* slots = inst_.FileSizes();
  const std::pair<const char*, int> unlisted[] = {{"SPINFO", 2}, {"SPINFO_USER", 7}, {"FAXSENDLIST", 17}};
  for (const auto& [name, slot] : unlisted)
    if (slots[slot]) files->emplace_back(name, CKZEzInst::ByteToKiro(slots[slot]));
  inst_.GetFavoriteFilesInfo(&names, &sizes);
  DwAppend(files, names, sizes);
  inst_.GetUserFilesInfo(&names, &sizes);
  DwAppend(files, names, sizes);
}

bool DiskWriter::CheckDiskSpace(const std::string& target, const DiskPrinter& printer) {
  if (!KZEz_IsExistDir(target.c_str())) {
    if (!ask_(120, target)) return false;
    if (!KZEz_MkDir(target.c_str())) {
      ask_(121, target);
      return false;
    }
  }
  unsigned long need = 0, kb = 0;
  if (!KZEz_GetExpandFileSize(DwJoin(programFolder_, "setup.ex_").c_str(), &kb)) return false;
  need += kb;
  if (CKZEzInst::IsDPUMonitor(printer.monitor.c_str()))
    for (const std::string& file : DpuFiles()) {
      if (!KZEz_GetFileSize(DwJoin(programFolder_, file).c_str(), &kb)) return false;
      need += kb;
    }
  if (target.size() >= 2 && (target[0] == '\\' || target[1] == '\\')) return true;  // a share: no space test
  unsigned long free = 0;
  if (!KZEz_GetDiskFreeSpace(target.c_str(), &free)) return false;
  if (!inst_.GetDriverFilesSize(&kb)) return false;
  need += kb + kIniKb;
  // The saved settings are counted too: they are what a full disk cuts off.
  char temp[MAX_PATH] = {};
  if (!inst_.CreateTempDir(temp)) return false;
  _KZEZ_FILESIZE_INFO sizes{};
  const bool saved = inst_.SaveProperties(printer.source.c_str(), temp, &sizes) != 0;
  std::vector<std::pair<std::string, unsigned long>> files;
  if (saved) SettingsFiles(&files);
  inst_.DeleteExistDir(temp);
  if (!saved) {
    ask_(123, "");  // the settings the disk would carry cannot be saved
    return false;
  }
  for (const auto& file : files) need += file.second;
  if (free < need) {
    ask_(122, "");
    return false;
  }
  return true;
}

bool DiskWriter::WriteSetupInfo(const std::string& target, const DiskPrinter& printer) {
  const char* model = nullptr;
  int os = 0;
  if (model_.GetInfModel(&model) != 0 || model_.GetOSforIni(&os) != 0) return false;
  if (!ini_.SetOS(os) || !ini_.SetDriver(model) || !ini_.SetPrinterName(printer.name.c_str()) ||
      !ini_.SetPort(printer.port.c_str()) || !ini_.SetPortMonitor(printer.monitor.c_str()))
    return false;
  const bool dpu = printer.monitor == "QV TCP/IP DPU Port";
  _KZEZ_TCPIP_INFO tcpip{};
  if (inst_.GetTcpipInfo(printer.port.c_str(), &tcpip, dpu) && !ini_.SetTcpipInfo(&tcpip, dpu)) return false;
  if (!ini_.SetComment(printer.comment.c_str()) || !ini_.SetDefaultPrinterKZ(printer.makeDefault)) return false;
  char form[MAX_PATH] = {};
  if (model_.GetFormName(form) != 0 || !form[0] || !inst_.SetFormName(form)) return false;
  _KZEZ_FILESIZE_INFO sizes{};
  if (!inst_.SaveProperties(printer.source.c_str(), target.c_str(), &sizes) || !ini_.SetFileSizeInfo(&sizes))
    return false;
  int count = 0;
  if (!inst_.GetFavoriteNum(printer.source.c_str(), &count)) return false;
  for (int i = 0; i < count; ++i) {
    KZEZ_FAVORITE_INFO favorite{};
    if (!inst_.SaveFavorite(printer.source.c_str(), i, target.c_str(), &favorite) ||
        !ini_.SetFavoriteInfo(i, &favorite))
      return false;
  }
  if (!inst_.GetUserSettingNum(&count)) return false;
  for (int j = 0; j < count; ++j) {
    KZEZ_USERSETTING_INFO setting{};
    if (!inst_.SaveUserSetting(j, target.c_str(), &setting) || !ini_.SetUserSettingInfo(j, &setting)) return false;
  }
  return true;
}

bool DiskWriter::WriteDisk(const std::string& dest, const DiskPrinter& printer) {
  const char* model = nullptr;
  if (model_.GetInfModel(&model) != 0 || !inst_.SelectModelName(model)) return false;
  if (!KZEz_IsDriveReady(dest.c_str())) {
    KZEz_LastErrorMessageBox(nullptr);
    return false;
  }
  // A floppy disk is written through a temporary folder, then spread over
  // as many disks as its files need.
  std::string temp;
  if (KZEz_CheckMedia(dest.c_str()) == KZEZ_DRIVE_FLOPPY) {
    char folder[MAX_PATH] = {};
    if (!inst_.CreateTempDir(folder)) {
      KZEz_LastErrorMessageBox(nullptr);
      return false;
    }
    temp = folder;
  }
  // The INI is written apart from the disk (with the floppy disks' other
  // files, else in a temporary folder of its own) and put onto it last.
  std::string iniFolder = temp;
  if (temp.empty()) {
    char folder[MAX_PATH] = {};
    if (!inst_.CreateTempDir(folder)) {
      KZEz_LastErrorMessageBox(nullptr);
      return false;
    }
    iniFolder = folder;
  }
  const std::string target = temp.empty() ? dest : temp;
  const char* ini = nullptr;
  ini_.GetIniFileName(&ini);
  bool ok = WriteInto(target, iniFolder, printer) &&
            (temp.empty() ? PlaceIni(iniFolder, ini ? ini : "", dest) : SpanFloppyDisks(temp, dest, printer));
  RemoveGathered(iniFolder);
  ini_.SetDriverPath(dest.c_str());
  if (ok) ask_(116, "");
  return ok;
}

void DiskWriter::RemoveGathered(const std::string& folder) {
  // The media's sub-folders first: the core removes a folder of files.
  WIN32_FIND_DATAA found{};
  HANDLE h = FindFirstFileA(DwJoin(folder, "*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
        RemoveGathered(DwJoin(folder, name));
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  inst_.DeleteExistDir(folder.c_str());
}

bool DiskWriter::WriteInto(const std::string& target, const std::string& iniFolder, const DiskPrinter& printer) {
  if (!CheckDiskSpace(target, printer)) return false;
  if (!ini_.SetDriverPath(target.c_str())) {
    ask_(123, "");
    return false;
  }
  if (ini_.IsExistIniFile()) {
    ask_(131, target);
    return false;
  }
  if (!ini_.SetDriverPath(iniFolder.c_str()) || !WriteSetupInfo(target, printer)) {
    ask_(123, "");
    return false;
  }
  if (!KZEz_CopyFile(DwJoin(programFolder_, "setup.ex_").c_str(), DwJoin(target, "setup.exe").c_str(), 0))
    return false;
  if (CKZEzInst::IsDPUMonitor(printer.monitor.c_str()))
    for (const std::string& file : DpuFiles())
      if (!inst_.CopyExistFile(file.c_str(), programFolder_.c_str(), target.c_str())) return false;
  return inst_.CopyDriverFiles(target.c_str()) != 0;
}

bool DiskWriter::PlaceIni(const std::string& from, const std::string& name, const std::string& dest) {
  const char* ini = nullptr;
  ini_.GetIniFileName(&ini);
  const std::string staged = DwJoin(dest, kStagedIni), placed = DwJoin(dest, ini ? ini : "");
  if (!CopyFileA(DwJoin(from, name).c_str(), staged.c_str(), FALSE) ||
      !SetFileAttributesA(staged.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    KZEz_RmFile(staged.c_str());
    ask_(123, "");
    return false;
  }
  // Renamed, never copied, onto its name: it is there whole or not at all.
  if (!MoveFileExA(staged.c_str(), placed.c_str(), MOVEFILE_WRITE_THROUGH)) {
    KZEz_RmFile(staged.c_str());
    ask_(123, "");
    return false;
  }
  return true;
}

bool DiskWriter::SpanFloppyDisks(const std::string& temp, const std::string& dest, const DiskPrinter& printer) {
  // Only a drive's root ("A:\") takes a series of disks.
  const bool root = dest.size() == 3 && std::isalpha(static_cast<unsigned char>(dest[0])) && dest[1] == ':' &&
                    dest[2] == '\\';
  if (!root) {
    ask_(156, "");
    return false;
  }
  unsigned long capacity = 0;
  std::vector<Group> plan;
  if (!KZEz_GetDiskTotalSpace(dest.c_str(), &capacity) || !PlanFloppyDisks(temp, printer, capacity, &plan))
    return false;
  // A file larger than a disk fits no disk of the series: said before the
  // user prepares the first one, not at its own disk's turn.
  std::string tooLarge;
  for (const Group& group : plan)
    if (group.kb > capacity) tooLarge += (tooLarge.empty() ? "" : ", ") + group.files;
  if (!tooLarge.empty()) {
    ask_(161, tooLarge);
    return false;
  }
  if (!ask_(153, std::to_string(plan.size()))) {
    ask_(155, "");
    return false;
  }
  const char* ini = nullptr;
  ini_.GetIniFileName(&ini);
  if (KZEz_IsExistFile(DwJoin(dest, ini ? ini : "").c_str())) {
    ask_(131, dest);
    return false;
  }
  // The INI gathered here says which files each disk holds before the first
  // disk takes it: nothing is left to write onto a disk once it is copied.
  for (size_t i = 0; i < plan.size(); ++i)
    if (!ini_.SetDiskInfo(static_cast<int>(i + 1), plan[i].files.c_str())) {
      ask_(123, "");
      return false;
    }
  for (size_t d = 0; d < plan.size(); ++d) {
    if (d > 0 && !ask_(154, std::to_string(d + 1))) {
      ask_(155, "");
      return false;
    }
    if (!CopyDiskFiles(plan[d], temp, dest)) return false;
  }
  return !plan.empty();
}

bool DiskWriter::CopyDiskFiles(const Group& group, const std::string& temp, const std::string& dest) {
  // A disk a cut run wrote to holds part of its files: they are written
  // over, and their room counts as free.
  KZEz_RmFile(DwJoin(dest, kStagedIni).c_str());
  unsigned long free = 0;
  if (!KZEz_GetDiskFreeSpace(dest.c_str(), &free)) {
    KZEz_LastErrorMessageBox(nullptr);
    return false;
  }
  std::vector<std::string> names;
  for (size_t at = 0; at <= group.files.size();) {
    const size_t comma = std::min(group.files.find(',', at), group.files.size());
    std::string name = group.files.substr(at, comma - at);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) names.push_back(name);
    at = comma + 1;
  }
  for (const std::string& name : names) free += DwKilobytes(DwJoin(dest, name));
  if (free < group.kb) {
    ask_(122, "");
    return false;
  }
  // The INI goes onto its disk last.
  const char* ini = nullptr;
  ini_.GetIniFileName(&ini);
  bool withIni = false;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (ini && lstrcmpiA(name->c_str(), ini) == 0) {
      withIni = true;
      continue;
    }
    // A file of the media's sub-folder goes into that folder of the disk.
    const size_t slash = name->rfind('\\');
    if (slash != std::string::npos && !KZEz_MkDir(DwJoin(dest, name->substr(0, slash)).c_str())) {
      ask_(121, DwJoin(dest, name->substr(0, slash)));
      return false;
    }
    if (!inst_.CopyExistFile(name->c_str(), temp.c_str(), dest.c_str())) return false;
  }
  return !withIni || PlaceIni(temp, ini, dest);
}

bool DiskWriter::PlanFloppyDisks(const std::string& folder, const DiskPrinter& printer, unsigned long capacityKb,
                                 std::vector<Group>* plan) {
  plan->clear();
  std::vector<std::pair<std::string, unsigned long>> files;
  std::vector<std::string> first{"setup.exe"};
  if (CKZEzInst::IsDPUMonitor(printer.monitor.c_str()))
    for (const std::string& file : DpuFiles()) first.push_back(file);
  const char* ini = nullptr;
  ini_.GetIniFileName(&ini);
  first.emplace_back(ini);
  for (const std::string& name : first) {
    unsigned long kb = 0;
    if (!KZEz_GetFileSize(DwJoin(folder, name).c_str(), &kb)) return false;
    files.emplace_back(name, kb);
  }
  SettingsFiles(&files);
  KZEzStringList* names = nullptr;
  KZEzUIntArray* sizes = nullptr;
  inst_.GetDriverFilesInfo(&names, &sizes);
  DwAppend(&files, names, sizes);
  // The INI takes the disks' lists before the first disk is copied: it is
  // counted as it will be, with the lists of the plan it is counted in (a
  // started kilobyte whole, once). A larger INI can only add disks, so the
  // count grows until the plan carries it.
  unsigned long& iniKb = files[first.size() - 1].second;
  for (;;) {
    DwPack(files, capacityKb, plan);
    unsigned long withLists = 0;
    if (!IniKbWithLists(folder, *plan, &withLists)) return false;
    if (withLists <= iniKb) return true;
    iniKb = withLists;
  }
}

bool DiskWriter::IniKbWithLists(const std::string& folder, const std::vector<Group>& plan, unsigned long* kb) {
  const char* ini = nullptr;
  ini_.GetIniFileName(&ini);
  const std::string scratch = DwJoin(folder, kStagedIni);
  CKZEzIni lists;
  bool ok = CopyFileA(DwJoin(folder, ini ? ini : "").c_str(), scratch.c_str(), FALSE) &&
            lists.SetDriverPath(folder.c_str(), kStagedIni);
  for (size_t i = 0; ok && i < plan.size(); ++i) ok = lists.SetDiskInfo(static_cast<int>(i + 1), plan[i].files.c_str());
  *kb = DwKilobytes(scratch);
  KZEz_RmFile(scratch.c_str());
  return ok && *kb > 0;
}

}  // namespace qvezui
