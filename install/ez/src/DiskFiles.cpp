// The driver files a set-up disk carries: the selected model's INF with the
// files it names and its language monitor, in the media's sub-folders, or
// every supported model's of the kind in one folder. The sizes, the copies
// and the disk plan walk one list of paths relative to the disk's folder, so
// that what is counted is what is written.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvinst/InfFiles.h"
#include "windows.h"

namespace {

std::string DiskJoin(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder;
  if (folder.empty()) return name;
  char joined[MAX_PATH];
  return KZEz_PathCat(folder.c_str(), name.c_str(), joined) ? joined : "";
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return lstrcmpiA(s.c_str(), name.c_str()) == 0; });
}

}  // namespace

std::vector<CKZEzInst::DiskFile> CKZEzInst::SelectedModelDiskFiles(bool* ok) {
  *ok = false;
  std::vector<DiskFile> files;
  if (!infPath_[0]) return files;
  files.push_back({"", infFile_});
  KZEzStringList sources, folders, targets;
  if (!GetCopyFiles(infPath_, modelName_, sources, folders, targets)) return files;
  auto add = [&](const std::string& name) {
    char sub[MAX_PATH] = {};
    GetSourceDisksSubPath(name.c_str(), infFolder_, sub);
    for (const DiskFile& f : files)
      if (lstrcmpiA(f.name.c_str(), name.c_str()) == 0 && lstrcmpiA(f.sub.c_str(), sub) == 0) return;
    files.push_back({sub, name});
  };
  for (const std::string& source : sources) add(source);
  _KZPRTINS_INFO info;
  if (!GetDataSection(infPath_, modelName_, &info)) return files;
  if (!info.MonitorFile.empty()) add(info.MonitorFile);
  *ok = true;
  return files;
}

namespace {

// The file as the media hold it: plain, else compressed; empty when neither.
std::string OnMedia(const std::string& folder, const std::string& name) {
  if (qvinst::FileExists(DiskJoin(folder, name))) return name;
  const std::string compressed = qvinst::CompressedName(name);
  return qvinst::FileExists(DiskJoin(folder, compressed)) ? compressed : std::string();
}

}  // namespace

int CKZEzInst::GetDriverFilesSize(unsigned long* kb) {
  auto& lists = qvez::Lists();
  if (!infPath_[0]) return 0;
  *kb = 0;
  lists.driverFiles.clear();
  lists.driverSizes.clear();
  bool ok = false;
  const std::vector<DiskFile> files = SelectedModelDiskFiles(&ok);
  if (!ok) return 0;
  unsigned long total = 0;
  for (const DiskFile& file : files) {
    const std::string folder = DiskJoin(infFolder_, file.sub);
    const std::string found = OnMedia(folder, file.name);
    if (found.empty()) continue;  // counted as the media have it; the copy reports it
    unsigned long size = 0;
    if (!KZEz_GetFileSize(DiskJoin(folder, found).c_str(), &size)) return 0;
    lists.driverFiles.push_back(DiskJoin(file.sub, found));
    lists.driverSizes.push_back(static_cast<unsigned>(size));
    total += size;
  }
  *kb = total;
  return 1;
}

int CKZEzInst::CopyDriverFiles(const char* target) {
  bool ok = false;
  const std::vector<DiskFile> files = SelectedModelDiskFiles(&ok);
  if (!ok) return 0;
  for (const DiskFile& file : files) {
    const std::string to = DiskJoin(qvez::Text(target), file.sub);
    if (!file.sub.empty()) KZEz_MkDir(to.c_str());
    if (!CopyExistFile(file.name.c_str(), DiskJoin(infFolder_, file.sub).c_str(), to.c_str())) return 0;
  }
  return 1;
}

int CKZEzInst::GetAllDriverFilesSize(unsigned long* kb) {
  auto& lists = qvez::Lists();
  *kb = 0;
  lists.driverFiles.clear();
  lists.driverSizes.clear();
  KZEzStringList counted, models;
  GetSupportModelList(drvKind_, models);
  unsigned long total = 0;
  for (const std::string& model : models) {
    char inf[MAX_PATH], folder[MAX_PATH], file[MAX_PATH];
    if (!GetInfByModelName(model.c_str(), inf, folder, file)) continue;
    if (!Contains(counted, file)) {
      unsigned long size = 0;
      if (!KZEz_GetFileSize(inf, &size)) return 0;
      lists.driverFiles.emplace_back(file);
      lists.driverSizes.push_back(static_cast<unsigned>(size));
      counted.emplace_back(file);
      total += size;
    }
    KZEzStringList sources, folders, targets;
    if (!GetCopyFiles(inf, model.c_str(), sources, folders, targets)) return 0;
    for (const std::string& source : sources) {
      if (Contains(counted, source)) continue;
      const std::string found = OnMedia(folder, source);
      if (found.empty()) continue;
      unsigned long size = 0;
      if (!KZEz_GetFileSize(DiskJoin(folder, found).c_str(), &size)) return 0;
      lists.driverFiles.push_back(found);
      lists.driverSizes.push_back(static_cast<unsigned>(size));
      counted.push_back(source);
      total += size;
    }
  }
  *kb = total;
  return 1;
}

int CKZEzInst::CopyAllDriverFiles(const char* target) {
  KZEzStringList copied, models;
  GetSupportModelList(drvKind_, models);
  for (const std::string& model : models) {
    char inf[MAX_PATH], folder[MAX_PATH], file[MAX_PATH];
    if (!GetInfByModelName(model.c_str(), inf, folder, file)) continue;
    if (!Contains(copied, file)) {
      if (!CopyExistFile(file, folder, target)) return 0;
      copied.emplace_back(file);
    }
    KZEzStringList sources, folders, targets;
    if (!GetCopyFiles(inf, model.c_str(), sources, folders, targets)) return 0;
    for (const std::string& source : sources) {
      if (Contains(copied, source)) continue;
      if (!CopyExistFile(source.c_str(), folder, target)) return 0;
      copied.push_back(source);
    }
  }
  _KZPRTINS_INFO info;
  if (infPath_[0] && GetDataSection(infPath_, modelName_, &info) && !info.MonitorFile.empty() &&
      !Contains(copied, info.MonitorFile) && !CopyExistFile(info.MonitorFile.c_str(), infFolder_, target))
    return 0;
  return 1;
}
