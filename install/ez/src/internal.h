// What the start-up tool core's own files share beyond the exported helpers.
#pragma once

#include <string>

#include "qvinst/Services.h"
#include <vector>

namespace qvez {

// A text argument that may be null.
inline std::string Text(const char* s) { return s ? s : ""; }

// The installer object's lists, once per process (every object shares
// them; destroying any object empties them).
struct InstLists {
  std::vector<std::string> infs;
  std::vector<std::string> models, modelInfs;
  std::vector<std::string> printers, printerDrivers;
  std::vector<std::string> drivers;
  std::vector<std::string> faxModels;
  std::vector<std::string> dataFiles, userFiles, driverFiles;
  std::vector<unsigned> dataSizes, userSizes, driverSizes;
  void Clear() { *this = InstLists(); }
};
InstLists& Lists();

// This tool's waits on the spooler and its dependants.
qvinst::ServiceTimings SpoolerTimings();

// Code page 932's lead bytes (0x81-0x9F, 0xE0-0xFC).
bool IsLeadByte(unsigned char c);

// KZEz_VersionUp with the program folder given: its VerUp.exe runs.
int VersionUpFrom(const char* programFolder, int silent, int driverKind);

// KZEz_GetTempDir for a program in the given folder.
int TempDirFor(const char* programFolder, char* out);

}  // namespace qvez
