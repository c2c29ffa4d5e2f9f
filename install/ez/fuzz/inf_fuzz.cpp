// A driver source's INF as the start-up tool reads it, on the media and on
// a set-up disk: its models (those of the P7410's driver kind), and for each
// the models section decorated for the running Windows, the install record,
// the files to copy with their folders, the sub-folders of the media they
// lie in and the AddReg lines split into their parts. Every name read stays
// inside the media: a bare file name, a sub-folder without a climb out.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvez/model.h"
#include "qvplat/machine.h"

namespace {

bool Bare(const std::string& name) { return name.find_first_of("\\/:") == std::string::npos && name != ".."; }

bool InsideMedia(const std::string& sub) {
  if (sub.empty()) return true;
  if (sub.find_first_of("/:") != std::string::npos || sub.front() == '\\') return false;
  return ("\\" + sub + "\\").find("\\..\\") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qvfuzz::Machine();
  KZEz_SetAppName("fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 15) return 0;
  // The source folder holds the one INF.
  qvfuzz::WriteInput(u"p7410.inf", data, size);
  // Windows 7 by default; an odd first byte makes it XP, whose decorations differ.
  qvplat::SetMachineSetting("winver", size && (data[0] & 1) ? "5.1.2600" : "");
  CKZEzModel model;
  CKZEzInst inst;
  inst.SetSilentMode(1);
  for (int kind = 0; kind < 42; ++kind) {
    KZEzStringList* list = nullptr;
    if (model.GetInfModelList(kind, &list) == 0 && list) inst.SetSupportModelList(kind, list);
  }
  int used = 0;
  if (!inst.SetDriverPathIn("C:\\fuzz", 1, &used)) return 0;
  const KZEzStringList* models = inst.GetModelNameList();
  if (!models) return 0;
  int tried = 0;
  for (const std::string& name : KZEzStringList(*models)) {
    if (++tried > 4) break;
    if (!inst.SelectModelName(name.c_str())) continue;
    const char* inf = inst.GetInfPath();
    char section[MAX_PATH] = {};
    if (inst.GetModelSectionName(inf, ("\"" + name + "\"").c_str(), section, sizeof section) >= sizeof section)
      __builtin_trap();
    _KZPRTINS_INFO record;
    inst.GetDataSection(inf, name.c_str(), &record);
    KZEzStringList sources, folders, targets;
    if (inst.GetCopyFiles(inf, name.c_str(), sources, folders, targets)) {
      if (sources.size() != targets.size() || sources.size() != folders.size()) __builtin_trap();
      for (const std::string& s : sources) {
        if (!Bare(s)) __builtin_trap();
        char sub[MAX_PATH] = {};
        inst.GetSourceDisksSubPath(s.c_str(), inst.GetInfFolder(), sub);
        if (!std::memchr(sub, 0, sizeof sub) || !InsideMedia(sub)) __builtin_trap();
      }
      for (const std::string& t : targets)
        if (!Bare(t)) __builtin_trap();
    }
    KZEzStringList lines;
    if (inst.GetAddRegistry(inf, name.c_str(), lines))
      for (const std::string& line : lines) {
        HKEY root = nullptr;
        char subkey[MAX_PATH], valueName[MAX_PATH], value[MAX_PATH];
        DWORD flags = 0;
        if (CKZEzInst::SplitAddRegistry(line.c_str(), &root, subkey, valueName, value, &flags) &&
            (!std::memchr(subkey, 0, MAX_PATH) || !std::memchr(valueName, 0, MAX_PATH) || !std::memchr(value, 0, MAX_PATH)))
          __builtin_trap();
      }
    char text[MAX_PATH] = {};
    inst.GetManufacturer(text);
    if (!std::memchr(text, 0, sizeof text)) __builtin_trap();
  }
  return 0;
}
