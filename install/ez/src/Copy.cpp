// The installer object's driver file copies: expanding copies (the expand
// tool on the NT kinds, LZ32 on 9x) with the replacement at restart of a
// target in use, plain copies, temporary files and folders, and whether an
// installed file may be replaced. The copies themselves are the driver
// install's (qvinst).
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvinst/InfFiles.h"
#include "windows.h"

using qvez::Text;

namespace {

std::string Join(const std::string& folder, const std::string& name) {
  char joined[MAX_PATH];
  return KZEz_PathCat(folder.c_str(), name.c_str(), joined) ? joined : "";
}

}  // namespace

std::string CKZEzInst::CopyFiles(const char* srcFolder, const char* dstFolder, const char* srcName,
                                 const char* dstName) {
  return CopyExpanding(srcFolder, dstFolder, srcName, dstName, KZEz_IsNtKind(osKind_));
}

std::string CKZEzInst::CopyWithExpand(const char* srcFolder, const char* dstFolder, const char* srcName,
                                      const char* dstName) {
  return CopyExpanding(srcFolder, dstFolder, srcName, dstName, true);
}

std::string CKZEzInst::CopyWithLZCopy(const char* srcFolder, const char* dstFolder, const char* srcName,
                                      const char* dstName) {
  return CopyExpanding(srcFolder, dstFolder, srcName, dstName, false);
}

std::string CKZEzInst::CopyExpanding(const char* srcFolder, const char* dstFolder, const char* srcName,
                                     const char* dstName, bool expandTool) {
  const std::string name = Text(srcName), as = dstName ? dstName : name;
  char message[MAX_PATH + 64];
  const std::string source = Join(Text(srcFolder), name);
  std::string folder, base;
  qvinst::SplitPath(source, &folder, &base);
  if (source.empty() || (!qvinst::FileExists(source) && !qvinst::FileExists(folder + "\\" + qvinst::CompressedName(base)))) {
    std::snprintf(message, sizeof message, "The file %s cannot be found.", name.c_str());
    SilentMessageBox(2, message);
    return {};
  }
  const bool temporary = Text(dstFolder).empty();
  const std::string target = temporary ? MakeTempFile() : Join(Text(dstFolder), as);
  if (target.empty()) return {};
  std::snprintf(message, sizeof message, "Unable to copy file %s.", name.c_str());
  const auto expander = expandTool ? qvinst::Expander::kExpandTool : qvinst::Expander::kLz32;
  if (qvinst::CopyCompressedFile(source, target, expander)) return target;
  // A target in use (the expand tool cannot write it) is replaced at the
  // next restart from the same source the copy was asked for.
  if (expandTool && !temporary && CopyOnReboot(srcFolder, dstFolder, srcName, dstName)) return target;
  SilentMessageBox(6, message);
  if (temporary) qvinst::DeleteFileIfExists(target);
  return {};
}

int CKZEzInst::CopyOnReboot(const char* srcFolder, const char* dstFolder, const char* srcName, const char* dstName) {
  const std::string name = Text(srcName);
  // The restart copy keeps the source's name: a target of another name has
  // no staged twin to take its place.
  if (dstName && lstrcmpiA(dstName, name.c_str()) != 0) return 0;
  const auto expander = KZEz_IsNtKind(osKind_) ? qvinst::Expander::kExpandTool : qvinst::Expander::kLz32;
  if (!qvinst::ReplaceAtRestartNt(Text(srcFolder), Text(dstFolder), name, expander)) return 0;
  // The copy is only done once Windows restarts: the host must say so.
  KZEz_SetRebootFlag(1);
  return 1;
}

int CKZEzInst::CopyExistFile(const char* file, const char* srcFolder, const char* dstFolder) {
  const std::string name = Text(file);
  std::string taken = name;
  if (!qvinst::FileExists(Join(Text(srcFolder), taken))) taken = qvinst::CompressedName(name);
  char message[MAX_PATH + 64];
  const std::string from = Join(Text(srcFolder), taken), to = Join(Text(dstFolder), taken);
  if (from.empty() || !qvinst::FileExists(from)) {
    std::snprintf(message, sizeof message, "The file %s cannot be found.", name.c_str());
    SilentMessageBox(2, message);
    return 0;
  }
  if (to.empty() || !CopyFileA(from.c_str(), to.c_str(), FALSE) ||
      !SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    std::snprintf(message, sizeof message, "Unable to copy file %s.", name.c_str());
    SilentMessageBox(6, message);
    return 0;
  }
  return 1;
}

int CKZEzInst::Copy(const char* srcFolder, const char* dstFolder, const char* srcName, const char* dstName) {
  const std::string from = Join(Text(srcFolder), Text(srcName));
  const std::string to = Join(Text(dstFolder), dstName ? dstName : Text(srcName));
  return KZEz_CopyFile(from.c_str(), to.c_str(), silent_);
}

std::string CKZEzInst::MakeTempFile() const {
  char folder[MAX_PATH] = {}, name[MAX_PATH] = {};
  const DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder || !GetTempFileNameA(folder, "KZ$", 0, name)) {
    SilentMessageBox(-1, nullptr);
    return {};
  }
  return name;
}

int CKZEzInst::CreateTempDir(char* out) const {
  char folder[MAX_PATH] = {}, name[MAX_PATH] = {};
  const DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder || !GetTempFileNameA(folder, "KZ$", 0, name)) return 0;
  if (!KZEz_RmFile(name)) return 0;
  if (char* dot = const_cast<char*>(KZEz_Strrchr(name, '.'))) *dot = '\0';
  if (!KZEz_MkDir(name)) return 0;
  std::strcpy(out, name);
  return 1;
}

int CKZEzInst::IsDriverFileWritable(const char* folder, const char* file) const {
  return qvinst::CanReplaceFile(Text(folder), Text(file), KZEz_IsNtKind(osKind_));
}

int CKZEzInst::CanIRenameFile_NT(const char* folder, const char* file) const {
  // Moved aside inside its own folder and back: a failed move back leaves
  // it beside its name, never in the temporary folder.
  return qvinst::RefreshFile(Text(folder), Text(file));
}
