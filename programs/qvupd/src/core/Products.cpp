// The service software and the two companion tools: what is installed (the
// packaged date of an INI the set-up leaves, the tools' file versions), the
// newest applicable module of the description or the listing's offer, and
// what their packages report afterwards.
#include "core/UpdateRun.h"
#include "qvplat/text.h"
#include "qvupd/Registry.h"
#include "win/ini.h"

namespace qvupd {

namespace {

// The module applies to the installed value: no version list, or the value
// in its target list, or not in its excluded one.
template <class Target, class Excluded>
bool Applies(const CXmlData& xml, int m, int flags, Target inTarget, Excluded inExcluded) {
  if (xml.GetModuleVersionCount(m) == 0) return true;
  return ((flags & 1) && inTarget()) || ((flags & 2) && !inExcluded());
}

// The result a tool's installer reports: 1 updated, 0 or none failed, any
// other value updated with a restart.
int ToolResultOf(const std::u16string& log) {
  const int code = static_cast<int>(GetPrivateProfileIntW(u"ResponseResult", u"ResultCode", -1, log.c_str()));
  if (code == 0 || code == -1) return kResultFailed;
  return code == 1 ? kResultUpdated : kResultRestart;
}

}  // namespace

std::u16string PackageStem(const std::u16string& package) {
  std::u16string stem;
  for (char16_t c : package) stem += qvplat::UpperChar(c);
  while (!stem.empty() && (stem.back() == u'.' || stem.back() == u'E' || stem.back() == u'X')) stem.pop_back();
  return stem;
}

int CUpdateRun::ReadInstalledSoftwareDate(uint32_t* date) const {
  CReg key;
  std::u16string ini;
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_READ) != ERROR_SUCCESS ||
      key.QueryString(u"UNINSTINIPATH", &ini, 781) != ERROR_SUCCESS || ini.empty())
    return -1;
  key.Close();
  // The INI knows the model by its PrinterModel name, else by the model's.
  std::u16string name;
  CReg row;
  if (row.Open(HKEY_LOCAL_MACHINE, (std::u16string(kPrintersKey) + u"\\" + data_.model).c_str(), KEY_READ) !=
          ERROR_SUCCESS ||
      row.QueryString(u"PrinterModel", &name, 261) != ERROR_SUCCESS || name.empty())
    name = data_.model;
  const UINT value = GetPrivateProfileIntW(u"Packaged Date", name.c_str(), 0, ini.c_str());
  if (value == 0) return -1;
  *date = value;
  return 0;
}

int CUpdateRun::FindSoftwareModule(int* module, uint32_t* installedDate) const {
  uint32_t installed = 0;
  if (ReadInstalledSoftwareDate(&installed) != 0) return -1;
  uint32_t best = 0;
  int chosen = -1;
  for (int m = 0; m < xml_.GetModuleCount(); ++m) {
    if (xml_.GetModuleKind(m) != kModuleSoftware) continue;
    const int flags = xml_.GetModuleFlags(m);
    if (flags == -1) break;
    if ((flags & 3) == 3) continue;
    int32_t value = 0;
    xml_.GetModuleValue(&value, 2, m);
    const uint32_t offered = static_cast<uint32_t>(value);
    const bool applies = Applies(
        xml_, m, flags, [&] { return xml_.IsTargetNumber(installed, 2, m) != 0; },
        [&] { return xml_.IsExcludedNumber(installed, 12, m) != 0; });
    if (applies && offered > best) {
      best = offered;
      chosen = m;
    }
  }
  *installedDate = installed;
  if (chosen < 0 || installed >= best) return 0;
  *module = chosen;
  return 1;
}

int CUpdateRun::ToolProgram(bool vqa, std::u16string* path) const {
  CSupportObject first;
  first.printerModel = data_.model;
  size_t cursor = 0;
  if (!data_.support.FindNextSupport(&first, &cursor)) return -1;
  return (vqa ? ReadVqaProgram(first.aioName, path) : ReadZhlProgram(first.aioName, path)) == 0 ? 0 : -1;
}

int CUpdateRun::FindToolModule(bool vqa, int* module, Version4* installed) const {
  std::u16string program;
  if (ToolProgram(vqa, &program) != 0) return -1;
  // A program without a version resource is 0.0.0.0, which any offer beats.
  Version4 have;
  if (!GetFileVersion(program, &have)) have = Version4{};
  const int kind = vqa ? kModuleVqa : kModuleZhl;
  const int selector = vqa ? 7 : 8, target = vqa ? 8 : 9, excluded = vqa ? 18 : 19;
  Version4 best;
  int chosen = -1;
  for (int m = 0; m < xml_.GetModuleCount(); ++m) {
    if (xml_.GetModuleKind(m) != kind) continue;
    const int flags = xml_.GetModuleFlags(m);
    if (flags == -1) break;
    if ((flags & 3) == 3) continue;
    Version4 offered;
    xml_.GetModuleVersion(&offered, selector, m);
    const bool applies = Applies(
        xml_, m, flags, [&] { return xml_.IsTargetVersion(have, target, m) != 0; },
        [&] { return xml_.IsExcludedVersion(have, excluded, m) != 0; });
    if (applies && CompareVersion(offered, best) == 1) {
      best = offered;
      chosen = m;
    }
  }
  *installed = have;
  if (chosen < 0 || CompareVersion(have, best) != 2) return 0;
  *module = chosen;
  return 1;
}

int CUpdateRun::FindVqaModule(int* module, Version4* installed) const { return FindToolModule(true, module, installed); }
int CUpdateRun::FindZhlModule(int* module, Version4* installed) const { return FindToolModule(false, module, installed); }

int CUpdateRun::CheckSoftwareDate(uint32_t offered) {
  uint32_t installed = 0;
  if (ReadInstalledSoftwareDate(&installed) != 0) return -1;
  data_.installedSoftwareDate = installed;
  if (installed >= offered) return 0;
  data_.offeredSoftwareDate = offered;
  return 1;
}

int CUpdateRun::CheckToolVersion(bool vqa, const Version4& offered) {
  std::u16string program;
  if (ToolProgram(vqa, &program) != 0) return -1;
  Version4 have;
  if (!GetFileVersion(program, &have)) have = Version4{};
  (vqa ? data_.installedVqa : data_.installedZhl) = have;
  if (CompareVersion(have, offered) != 2) return 0;
  (vqa ? data_.offeredVqa : data_.offeredZhl) = offered;
  return 1;
}

int CUpdateRun::CheckVqaVersion(const Version4& offered) { return CheckToolVersion(true, offered); }
int CUpdateRun::CheckZhlVersion(const Version4& offered) { return CheckToolVersion(false, offered); }

void CUpdateRun::ReadSoftwareResult(const std::u16string& folder, const std::u16string& package) {
  const std::u16string unpacked = LocalPath(folder, PackageStem(package));
  const int code =
      static_cast<int>(GetPrivateProfileIntW(u"ResponseResult", u"ResultCode", -1, (unpacked + u"\\setup.log").c_str()));
  if (code != 0) {
    data_.resultSoftware = kResultFailed;
    return;
  }
  const int reboot =
      static_cast<int>(GetPrivateProfileIntW(u"Reboot", u"Reboot", -1, (unpacked + u"\\qvres.ini").c_str()));
  data_.resultSoftware = reboot == 1 ? kResultRestart : kResultUpdated;
}

void CUpdateRun::ReadToolResult(bool vqa) {
  int& result = vqa ? data_.resultVqa : data_.resultZhl;
  std::u16string program;
  if (ToolProgram(vqa, &program) != 0) {
    result = kResultFailed;
    return;
  }
  while (!program.empty() && program.back() != u'\\') program.pop_back();
  if (program.empty()) {
    result = kResultFailed;
    return;
  }
  const std::u16string log = program + (vqa ? u"ScanUtilInst.log" : u"TrelvikMgrInst.log");
  result = ToolResultOf(log);
  // A later run must never read this run's result.
  DeleteFileW(log.c_str());
}

void CUpdateRun::ReadVqaResult() { ReadToolResult(true); }
void CUpdateRun::ReadZhlResult() { ReadToolResult(false); }

}  // namespace qvupd
