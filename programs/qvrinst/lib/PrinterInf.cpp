#include "PrinterInf.h"

#include <windows.h>

#include <cctype>

#include "PathText.h"

namespace qvrinst {
namespace {

std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

std::string TrimLeft(const std::string& text) {
  size_t a = 0;
  while (a < text.size() && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  return text.substr(a);
}

std::string Lower(std::string text) {
  // Letters of the ANSI range only: a double-byte character keeps its bytes.
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(text[i]))) {
      ++i;
      continue;
    }
    text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  return text;
}

bool Same(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

std::string Unquoted(const std::string& text) {
  std::string inner;
  return StripEnclosing(text, '"', &inner) == 0 ? inner : text;
}

std::string CutComment(const std::string& line) {
  const size_t at = FindFirstChar(line, ';');
  return at == std::string::npos ? line : line.substr(0, at);
}


bool ContainsNoCase(const std::string& text, const std::string& part) {
  return Lower(text).find(Lower(part)) != std::string::npos;
}

}  // namespace

bool IsBareFileName(const std::string& name) {
  if (name.empty()) return true;
  // No character below 32: a NUL ends the name for every later step ("a"
  // of "a\0b.dll"), and no file name holds a control character.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 32) return false;
  if (FindFirstChar(name, '\\') != std::string::npos || FindFirstChar(name, '/') != std::string::npos ||
      FindFirstChar(name, ':') != std::string::npos)
    return false;
  return name.find("..") == std::string::npos;
}

void CPrinterInf::Clear() {
  infPath.clear();
  signature.clear();
  infClass.clear();
  driverVersion.clear();
  provider.clear();
  manufacturer.clear();
  strings.clear();
  diskDescriptions.clear();
  mediaFiles.clear();
  models.clear();
}

int CPrinterInf::ReadSection(const std::string& name, std::vector<CInfKeyValue>* list, bool append) const {
  if (!append) list->clear();
  if (name.empty()) return 0;
  CTextFileReader reader;
  if (!reader.Open(infPath)) return 0;
  reader.Rewind();
  std::string line;
  bool inside = false;
  while (!inside && reader.ReadLine(&line)) {
    const std::string text = TrimLeft(CutComment(line));
    if (text.empty() || text[0] != '[') continue;
    std::string header = TrimLeft(text.substr(1));
    header = header.substr(0, header.find(']'));
    while (!header.empty() && std::isspace(static_cast<unsigned char>(header.back()))) header.pop_back();
    inside = Same(header, name);
  }
  if (inside) {
    std::string pending;
    bool hasPending = false;
    auto flush = [&] {
      if (hasPending) list->emplace_back("CopyFiles", pending);
      pending.clear();
      hasPending = false;
    };
    while (reader.ReadLine(&line)) {
      const std::string text = CutComment(line);
      const std::string lead = TrimLeft(text);
      if (!lead.empty() && lead[0] == '[' && lead.find(']') != std::string::npos) break;
      const size_t eq = text.find('=');
      const std::string key = Trim(eq == std::string::npos ? text : text.substr(0, eq));
      const std::string value = eq == std::string::npos ? std::string() : Trim(text.substr(eq + 1));
      if (key.empty() && value.empty()) continue;
      if (key == "CopyFiles") {
        pending += (hasPending ? "," : "") + value;
        hasPending = true;
        continue;
      }
      flush();
      list->emplace_back(key, value);
    }
    flush();
  }
  reader.Close();
  return list->empty() ? 0 : 1;
}

int CPrinterInf::GetValue(const std::string& section, const std::string& key, std::string* value) const {
  value->clear();
  std::vector<CInfKeyValue> items;
  if (!ReadSection(section, &items, false)) return 0;
  for (const auto& item : items)
    if (Same(item.key, key)) {
      *value = item.value;
      break;
    }
  return 1;
}

int CPrinterInf::ResolveStringKey(const std::string& text, std::string* value) const {
  std::string inner;
  if (StripEnclosing(text, '%', &inner) != 0) return -1;
  for (const auto& s : strings)
    if (Same(s.key, inner)) {
      *value = s.value;
      return 0;
    }
  return -2;
}

int CPrinterInf::CollectCopyFiles(const std::string& section, InfModelEntry* entry) const {
  std::string value;
  if (!GetValue(section, "CopyFiles", &value)) return -1;
  for (const std::string& raw : SplitAtCommas(value)) {
    const std::string part = Trim(raw);
    if (part.empty()) continue;
    if (part[0] == '@') {
      entry->sourceNames.push_back(part.substr(1));
      entry->targetNames.push_back(part.substr(1));
      continue;
    }
    std::vector<CInfKeyValue> files;
    if (!ReadSection(part, &files, false)) continue;
    for (const auto& file : files) {
      const std::vector<std::string> fields = SplitAtCommas(file.key);
      const std::string target = Trim(fields[0]);
      const std::string source = fields.size() > 1 && !Trim(fields[1]).empty() ? Trim(fields[1]) : target;
      entry->targetNames.push_back(target);
      entry->sourceNames.push_back(source);
    }
  }
  return 0;
}

int CPrinterInf::ReadLanguageMonitor(const std::string& section, InfModelEntry* entry) const {
  std::string value;
  if (!GetValue(section, "LanguageMonitor", &value)) return -1;
  std::string resolved;
  if (ResolveStringKey(value, &resolved) == 0) value = resolved;
  value = Unquoted(value);
  const size_t comma = value.find(',');
  if (comma == std::string::npos) return -1;
  entry->languageMonitorName = value.substr(0, comma);
  if (comma + 1 >= value.size()) return -1;
  entry->languageMonitorFile = value.substr(comma + 1);
  return 0;
}

int CPrinterInf::Load(const std::string& path, int processorKind) {
  if (!infPath.empty()) return 0;
  infPath = path;
  ReadSection("Strings", &strings, false);
  if (!GetValue("Version", "Signature", &signature)) return 0;
  signature = Unquoted(signature);
  if (!GetValue("Version", "Class", &infClass)) return 0;
  GetValue("Version", "DriverVer", &driverVersion);
  std::string text, resolved;
  GetValue("Version", "Provider", &text);
  provider.clear();
  if (ResolveStringKey(text, &resolved) == 0) {
    std::string inner;
    if (StripEnclosing(resolved, '"', &inner) == 0) provider = inner;
  }
  if (!ReadSection("SourceDisksNames", &diskDescriptions, false))
    ReadSection("SourceDisksNames.x86", &diskDescriptions, false);
  ReadSection(processorKind == 2 ? "SourceDisksFiles.amd64" : "SourceDisksFiles.x86", &mediaFiles, false);
  ReadSection("SourceDisksFiles", &mediaFiles, true);
  std::vector<CInfKeyValue> list;
  if (!ReadSection("DestinationDirs", &list, false)) return 0;
  std::vector<CInfKeyValue> makers;
  if (!ReadSection("Manufacturer", &makers, false)) return 0;
  for (const auto& maker : makers) {
    std::string modelsText = Unquoted(maker.value.empty() ? maker.key : maker.value);
    std::string sectionName = modelsText, decorations;
    if (const size_t comma = modelsText.find(','); comma != std::string::npos) {
      decorations = modelsText.substr(comma);
      sectionName = Trim(modelsText.substr(0, comma));
    }
    if (processorKind == 2) {
      if (!ContainsNoCase(decorations, "NTamd64")) return 0;
      sectionName += ".NTamd64";
    }
    std::vector<CInfKeyValue> lines;
    if (!ReadSection(sectionName, &lines, false)) return 0;
    for (const auto& line : lines) {
      InfModelEntry entry;
      entry.modelName = Unquoted(line.key);
      const std::vector<std::string> fields = SplitAtCommas(line.value);
      const std::string install = Trim(fields[0]);
      if (fields.size() > 1) {
        const std::string id = Lower(Trim(fields[1]));
        if (!id.empty()) entry.hardwareId = id;
      }
      CollectCopyFiles(install, &entry);
      GetValue(install, "DriverFile", &entry.driverFile);
      GetValue(install, "DataFile", &entry.dataFile);
      GetValue(install, "ConfigFile", &entry.configFile);
      GetValue(install, "HelpFile", &entry.helpFile);
      ReadLanguageMonitor(install, &entry);
      std::string dataSection;
      if (GetValue(install, "DataSection", &dataSection)) {
        CollectCopyFiles(dataSection, &entry);
        std::string v;
        for (auto [key, field] : {std::pair{"DriverFile", &entry.driverFile}, std::pair{"DataFile", &entry.dataFile},
                                  std::pair{"ConfigFile", &entry.configFile}, std::pair{"HelpFile", &entry.helpFile}})
          if (field->empty()) GetValue(dataSection, key, field);
        if (entry.languageMonitorFile.empty()) ReadLanguageMonitor(dataSection, &entry);
      }
      if (entry.driverFile.empty()) entry.driverFile = install;
      if (ResolveStringKey(maker.key, &resolved) == 0) manufacturer = Unquoted(resolved);
      GetValue("OEM URLS", maker.key, &entry.oemUrl);
      entry.oemUrl = Unquoted(entry.oemUrl);
      models.push_back(std::move(entry));
    }
  }
  return 1;
}

int CPrinterInf::IsUsable() const {
  if (infClass != "Printer") return 0;
  if (signature != "$Windows NT$" && signature != "$CHICAGO$" && signature != "$Windows 95$") return 0;
  for (const auto& disk : diskDescriptions)
    if (FindFirstChar(disk.value, '\\') != std::string::npos) return 0;
  // Every name is copied below a PC's ADMIN$ or print$: none may leave its folder.
  for (const auto& m : models) {
    for (const auto* names : {&m.sourceNames, &m.targetNames})
      for (const auto& n : *names)
        if (!IsBareFileName(n)) return 0;
    for (const auto* n : {&m.driverFile, &m.dataFile, &m.configFile, &m.helpFile, &m.languageMonitorFile})
      if (!IsBareFileName(*n)) return 0;
  }
  return 1;
}

int CPrinterInf::GetSourceSubfolder(const std::string& fileName, std::string* subfolder) const {
  subfolder->clear();
  for (const auto& file : mediaFiles) {
    if (!Same(file.key, fileName)) continue;
    const std::vector<std::string> fields = SplitAtCommas(file.value);
    std::string folder = fields.size() > 1 ? Trim(fields[1]) : std::string();
    if (!folder.empty() && folder[0] == '\\') folder.erase(0, 1);
    if (folder.find("..") != std::string::npos || FindFirstChar(folder, ':') != std::string::npos ||
        (!folder.empty() && folder[0] == '\\'))
      return 0;
    *subfolder = folder;
    return 1;
  }
  return 0;
}

}  // namespace qvrinst
