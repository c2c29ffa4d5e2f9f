// What a simulated machine holds, as sorted lines to compare before and
// after a program's run: each registry key ("K hive\path") and value
// ("V hive\path : name" = its type and bytes), each folder ("D path") and
// file ("F path" = a hash of its bytes) of drive C:. What the machine itself
// keeps for its running processes (the registry's own files, logs,
// temporary folders) is left out.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "windows.h"

namespace qvtest {

using MachineSnapshot = std::map<std::string, std::string>;

inline std::string SnapshotHex(const BYTE* data, DWORD size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (DWORD i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// The key `path` of `root` and everything below it, named under `label`.
inline void SnapshotKey(HKEY root, const std::u16string& path, const std::string& label, MachineSnapshot* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  const std::string here = label + "\\" + qvplat::ToUtf8(path);
  (*out)["K " + here] = "";
  for (DWORD i = 0;; ++i) {
    WCHAR name[512] = {};
    DWORD nameSize = 512, type = 0, dataSize = 0;
    if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(dataSize + 2);
    nameSize = 512;
    RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data.data(), &dataSize);
    (*out)["V " + here + " : " + qvplat::ToUtf8(std::u16string(name, nameSize))] =
        std::to_string(type) + " " + SnapshotHex(data.data(), dataSize);
  }
  std::vector<std::u16string> subkeys;
  for (DWORD i = 0;; ++i) {
    WCHAR name[512] = {};
    DWORD size = 512;
    if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, size);
  }
  RegCloseKey(key);
  for (const auto& sub : subkeys) SnapshotKey(root, path.empty() ? sub : path + u"\\" + sub, label, out);
}

// The registry (HKLM, HKCU) and drive C: of the machine folder `machine`.
// `leftOut` names more files to pass over (paths relative to C:, with "/");
// the files of `byLine` are taken line by line ("I path line"), so that only
// the lines that changed differ.
inline MachineSnapshot TakeMachineSnapshot(const std::filesystem::path& machine,
                                           const std::set<std::string>& leftOut = {},
                                           const std::set<std::string>& byLine = {}) {
  namespace fs = std::filesystem;
  MachineSnapshot s;
  SnapshotKey(HKEY_LOCAL_MACHINE, u"", "HKLM", &s);
  SnapshotKey(HKEY_CURRENT_USER, u"", "HKCU", &s);
  const fs::path c = machine / "c";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(c, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), c).generic_string();
    if (rel.rfind("Windows/System32/config", 0) == 0 || rel.rfind("Windows/Logs", 0) == 0 ||
        rel.find("/Temp") != std::string::npos || leftOut.count(rel)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      s["D " + rel] = "";
      continue;
    }
    std::ifstream in(it->path(), std::ios::binary);
    if (byLine.count(rel)) {
      for (std::string line; std::getline(in, line);) s["I " + rel + " " + line] = "";
      continue;
    }
    std::stringstream text;
    text << in.rdbuf();
    s["F " + rel] = std::to_string(std::hash<std::string>()(text.str()));
  }
  return s;
}

}  // namespace qvtest
