// The PCs the remote road's tests install on besides the layer's PC-A: a
// second PC with an administrator's password of its own, and a PC ready for
// the utilities' set-up as a Windows 7 x64 PC has it (its programs folders
// named in both registry views, its service that starts the helper the
// remote installer leaves there).
#pragma once

#include <cstring>
#include <string>
#include <utility>

#include "remote_pcs.h"
#include "windows.h"

namespace qvtest {

// PC-B, beside PC-A, its administrator's password `password`.
inline PcDescription PcB(const char* password) {
  PcDescription b;
  b.name = "PC-B";
  b.address = "127.0.0.3";
  b.administratorPassword = password;
  return b;
}

// Names the 64-bit and the 32-bit programs folder, on the machine it runs
// on (the PC's, inside RemotePc::OnMachine); whether both views took it.
inline bool NameProgramFolders() {
  bool named = true;
  for (auto [view, dir] : {std::pair{KEY_WOW64_64KEY, "C:\\Program Files"},
                           std::pair{KEY_WOW64_32KEY, "C:\\Program Files (x86)"}}) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                        KEY_ALL_ACCESS | view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      named = false;
      continue;
    }
    RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir),
                   static_cast<DWORD>(std::strlen(dir) + 1));
    RegCloseKey(key);
  }
  return named;
}

// The PC's programs folders named and its helper's starter running; what
// its service manager said when the starter would not run, "" when it runs.
inline std::string ReadyForUtilities(RemotePc& pc) {
  pc.OnMachine([] { NameProgramFolders(); });
  return pc.RunService("QvJobStarter", "qvrinst_jobstarter");
}

}  // namespace qvtest
