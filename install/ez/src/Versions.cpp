// Driver file versions, the version-check folder and the version-up record.
// The version and time rules are the driver install's (qvinst).
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvinst/InfFiles.h"
#include "windows.h"

using qvez::Text;

KZEzVersionUpRecord*& KZEzCurrentRecord() {
  static KZEzVersionUpRecord* current = nullptr;
  return current;
}

namespace {

std::string Join(const std::string& folder, const std::string& name) {
  char joined[MAX_PATH];
  return KZEz_PathCat(folder.c_str(), name.c_str(), joined) ? joined : "";
}

qvinst::Expander ExpanderOf(int osKind) {
  return KZEz_IsNtKind(osKind) ? qvinst::Expander::kExpandTool : qvinst::Expander::kLz32;
}

}  // namespace

int CKZEzInst::CompareFileVersion(const char* a, const char* b) {
  return qvinst::CompareVersionText(Text(a), Text(b));
}

uint16_t CKZEzInst::VersionWord(const char* text) {
  const std::string t = Text(text);
  if (t.size() < 4) return 0;
  return static_cast<uint16_t>((t[0] & 0x0F) * 100 + (t[2] & 0x0F) * 10 + (t[3] & 0x0F));
}

int CKZEzInst::CanIGetDriverVersion(const char* path, int* hasVersion) {
  bool ok = true;
  const bool has = qvinst::HasVersionInfo(Text(path), ExpanderOf(osKind_), &ok);
  if (!ok) {
    // Neither the file nor its compressed twin.
    std::string name;
    qvinst::SplitPath(Text(path), nullptr, &name);
    char message[MAX_PATH + 64];
    std::snprintf(message, sizeof message, "The file %s cannot be found.", name.c_str());
    SilentMessageBox(2, message);
    return 0;
  }
  *hasVersion = has ? 1 : 0;
  return 1;
}

int CKZEzInst::GetDriverVersion(const char* path, char* version) {
  const std::string text = qvinst::GetFileVersionText(Text(path), ExpanderOf(osKind_));
  if (text.empty() || text.size() >= MAX_PATH) return 0;
  std::strcpy(version, text.c_str());
  return 1;
}

int CKZEzInst::GetFileTimeStamp(const char* path, FILETIME* time) {
  if (qvinst::GetLastWriteTime(Text(path), ExpanderOf(osKind_), time)) return 1;
  SilentMessageBox(-1, nullptr);
  return 0;
}

void CKZEzInst::GetVersionCheckPath(const char* folder, char* out) const {
  std::string path = Text(folder);
  std::string last;
  qvinst::SplitPath(path, nullptr, &last);
  const size_t dot = last.find_last_of('.');
  if (dot != std::string::npos) last.resize(dot);
  if (osKind_ == kKzEzOsNt4) path += "\\2";
  else if (osKind_ == kKzEzOsNt5 && lstrcmpiA(last.c_str(), "color") != 0) path += "\\3";
  std::snprintf(out, MAX_PATH, "%s", path.size() < MAX_PATH ? path.c_str() : "");
}

int CKZEzInst::GetDriverVersionComp(const char* srcFolder, const char* dstFolder, const char* name, int* comparison) {
  char check[MAX_PATH];
  GetVersionCheckPath(dstFolder, check);
  const std::string source = Join(Text(srcFolder), Text(name)), target = Join(check, Text(name));
  int sourceHas = 0, targetHas = 0;
  if (!CanIGetDriverVersion(source.c_str(), &sourceHas) || !CanIGetDriverVersion(target.c_str(), &targetHas)) return 0;
  *comparison = 0;
  if (!sourceHas || !targetHas) return 1;
  char a[MAX_PATH], b[MAX_PATH];
  if (!GetDriverVersion(source.c_str(), a) || !GetDriverVersion(target.c_str(), b)) return 0;
  *comparison = CompareFileVersion(a, b);
  return 1;
}

int CKZEzInst::GetNeedDriverFileCopy(const char* srcFolder, const char* dstFolder, const char* srcName,
                                     const char* dstName, int* need) {
  char check[MAX_PATH];
  GetVersionCheckPath(dstFolder, check);
  const std::string source = Join(Text(srcFolder), Text(srcName));
  const std::string target = Join(check, dstName ? dstName : Text(srcName));
  bool copy = true;
  if (!qvinst::IsFileNewer(source, target, ExpanderOf(osKind_), &copy)) return 0;
  *need = copy ? 1 : 0;
  return 1;
}
