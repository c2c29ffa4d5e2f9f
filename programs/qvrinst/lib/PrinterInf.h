// A printer driver's INF read as text for the remote installer: which model
// the set-up means, the files each model copies (their names on the media
// and after installation), where each lies on the media, and the language
// monitor the driver names. Nothing is installed from it.
#pragma once

#include <string>
#include <vector>

#include "TextFileReader.h"

namespace qvrinst {

class InfModelEntry {
 public:
  virtual ~InfModelEntry() = default;
  std::string modelName, oemUrl, hardwareId;
  std::string driverFile, dataFile, configFile, helpFile;
  std::string languageMonitorName, languageMonitorFile;
  std::vector<std::string> sourceNames, targetNames;  // entry i of both: one file
};

class CPrinterInf {
 public:
  virtual ~CPrinterInf() = default;

  void Clear();
  // 1 loaded; 0 failure (what was read before it stays). Refused while
  // another INF is loaded. Processor kind 2 reads the x64 sections.
  int Load(const std::string& infPath, int processorKind);
  // 1 when the INF is a printer INF whose disks are not subfolders and
  // whose every file name (on the media and installed) is a bare name: no
  // '\', '/', ':', ".." or character below 32 (a NUL inside among them).
  int IsUsable() const;
  // 1 and the file's subfolder on the media (one leading '\' dropped);
  // 0 and "" when the file is not listed, or its subfolder climbs out
  // ("..") or names a drive.
  int GetSourceSubfolder(const std::string& fileName, std::string* subfolder) const;

  std::string infPath, signature, infClass, driverVersion, provider, manufacturer;
  std::vector<CInfKeyValue> strings, diskDescriptions, mediaFiles;
  std::vector<InfModelEntry> models;

  // The reading rules (each reads the INF anew).
  int ReadSection(const std::string& name, std::vector<CInfKeyValue>* list, bool append) const;
  int GetValue(const std::string& section, const std::string& key, std::string* value) const;
  int ResolveStringKey(const std::string& text, std::string* value) const;
  int CollectCopyFiles(const std::string& section, InfModelEntry* entry) const;
  int ReadLanguageMonitor(const std::string& section, InfModelEntry* entry) const;
};

// Whether an INF's file name is a bare name that stays in its folder.
bool IsBareFileName(const std::string& name);

}  // namespace qvrinst
