/*
 * Turns the media's two INI files into the package records that the later copy and install steps
 * work from. ReadSetupIni appends to `drivers` and `spaceList` and writes driver names back into
 * the printer records, while ReadPortMonitorIni appends to `portMonitors`. Each folder an INI
 * names has to pass MediaFolder before its package is kept. Neither reader clears what is there
 * already, and a false return leaves the packages appended so far, so Reset comes before a fresh
 * read. CheckSetupIni stores nothing.
 */
#include "RemoteSetupData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "PathText.h"
#include "PrinterInf.h"
#include "RemoteFiles.h"

namespace qvrinst {
namespace {

// A missing file, a missing key and an empty value all come back as "", so callers treat them
// alike. Values longer than 259 characters are cut.
std::string Profile(const std::string& ini, const std::string& section, const std::string& key) {
  char value[260] = {};
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, ini.c_str());
  return value;
}

// Parsing stops at the first non-digit, and text without digits gives 0. A caller that must tell a
// real zero from bad text has to look at the text itself.
uint32_t Number(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }


// The text serves both as the INI key prefix and as the package's `pdl`. A null pointer marks a
// kind with no driver in the INI.
const char* PdlOf(uint32_t driverKind) {
  switch (driverKind) {
    case 1: return "PCL";
    case 2: return "PS_COLOR";
    case 3: return "PS_MONO";
    case 4: return "FAX";
    case 5: return "HB";
    default: return nullptr;
  }
}

std::string IniPath(const std::string& setupFolder, const std::string& name) {
  std::string folder = setupFolder;
  return AddTrailingBackslash(folder) + name;
}

// "X:" or "\\server\share" of a path; empty for neither.
std::string MediaRoot(const std::string& path) {
  // "D:\media\setup" gives "D:", without a backslash.
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  if (path.rfind("\\\\", 0) != 0) return {};
  // The search starts behind the two leading backslashes: "\\srv\share\setup" is cut before its
  // fourth backslash, giving "\\srv\share". A server name without a share gives an empty root.
  const size_t server = path.find('\\', 2);
  if (server == std::string::npos || server == 2) return {};
  const size_t share = path.find('\\', server + 1);
  return share == std::string::npos ? path : path.substr(0, share);
}

// The media folder of a set-up folder: the folder that holds it (where the
// media's driver and monitor folders lie beside it), or the drive or share
// itself when the set-up folder is its root; empty for neither.
std::string MediaOf(const std::string& setupFolder) {
  std::string setup = setupFolder;
  RemoveTrailingBackslash(setup);
  const std::string root = MediaRoot(setup);
  // A set-up folder that is itself the root has no parent to climb to, so the root stands for the
  // media.
  if (root.empty() || setup.size() <= root.size()) return root;
  std::string parent, name;
  SplitFolderAndName(setup, &parent, &name);
  RemoveTrailingBackslash(parent);
  return parent.size() < root.size() ? root : parent;
}

}  // namespace

// The digit is not always the class number: kClassNtOther (4) falls to the default and gives '1',
// while 0, 2 and 3 give their own digit.
char OsDigit(int osClass) {
  switch (osClass) {
    case kClass9x: return '0';
    case kClassNt4: return '2';
    case kClassNt5Up: return '3';
    default: return '1';
  }
}

// The comparison is exact, case included. The status auto-run and uninstaller bits have no
// component name here, so this function does not return them.
int UtilityBit(const std::string& component) {
  static const struct {
    const char* name;
    int bit;
  } kTable[] = {{"StatusMonitor", kUtilStatusMonitor}, {"User'sGuide", kUtilUsersGuide},
                {"Reorder", kUtilReorder},             {"PellandorEditor", kUtilAddressBook},
                {"TrelvikMgr", kUtilScanButtons},      {"PaperPort", kUtilPaperPort},
                {"Launcher", kUtilLauncher}};
  for (const auto& e : kTable)
    if (component == e.name) return e.bit;
  return 0;
}

bool MediaFolder(const std::string& setupFolder, const std::string& relative, std::string* folder) {
  // Only relative folders are accepted. A leading slash or a colon anywhere would name a place
  // independent of the set-up folder.
  if (relative.empty() || relative[0] == '\\' || relative[0] == '/' ||
      FindFirstChar(relative, ':') != std::string::npos)
    return false;
  std::string full;
  ResolveParentReferences(setupFolder, relative, &full);
  RemoveTrailingBackslash(full);
  const std::string root = MediaRoot(setupFolder), media = MediaOf(setupFolder);
  // The resolved path must start with the same drive or share, ignoring case, and have at least
  // one character after the following backslash, so the bare root is refused.
  if (root.empty() || full.size() <= root.size() + 1 || lstrcmpiA(full.substr(0, root.size()).c_str(), root.c_str()) ||
      full[root.size()] != '\\')
    return false;
  // Inside the media folder: the folder itself or below it.
  if (full.size() < media.size() || lstrcmpiA(full.substr(0, media.size()).c_str(), media.c_str()) ||
      (full.size() > media.size() && full[media.size()] != '\\'))
    return false;
  // The prefix tests above compare text only, so a ".." left in the path could pass them and still
  // lead out of the media folder. Each part between backslashes is therefore checked, and empty
  // parts are refused too. With media folder "D:\cd", "D:\cd\drv" passes, while "D:\cd2" has
  // already failed because '2' follows the prefix instead of a backslash.
  const std::string below = full.substr(root.size() + 1);
  size_t at = 0;
  for (;;) {
    const size_t slash = below.find('\\', at);
    const std::string part = below.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  *folder = full;
  return true;
}

// The constructor runs this too, so a new object and a reset one start in the same state.
void CRemoteSetupData::Reset() {
  setupMode = 1;
  duplexMode = 1;
  portMonitors.clear();
  drivers.clear();
  deferred.clear();
  renameAtRestart.clear();
  spaceList.clear();
  results.clear();
}

bool CRemoteSetupData::ReadSetupIni(const std::string& setupFolder, const std::string& masterTempFolder,
                                    const std::string& iniName,
                                    const std::vector<qvinst::DiscoveredPrinterInfo>& models,
                                    std::vector<qvinst::LogicalPrinterInfo>* printers, int utilitySelection) {
  const std::string ini = IniPath(setupFolder, iniName);
  // The profile call cannot tell a missing file from a missing key, so the file is checked first.
  if (!IsPlainFile(ini)) return false;
  uint32_t utilitySize = 0, utilitySystemSize = 0;
  for (qvinst::LogicalPrinterInfo& printer : *printers) {
    // An XPS queue has no driver of the set-up INI to carry: it is left out
    // on the PCs, the other queues still go.
    if (!printer.install || printer.driverKind == qvinst::kDriverXps) continue;
    const char* pdlText = PdlOf(printer.driverKind);
    if (!pdlText) return false;
    const std::string pdl = pdlText;
    // `foundIndex` links the printer record to its discovered model, whose name is the INI
    // section.
    if (printer.foundIndex < 0 || static_cast<size_t>(printer.foundIndex) >= models.size()) return false;
    const qvinst::DiscoveredPrinterInfo& model = models[static_cast<size_t>(printer.foundIndex)];
    // The length is bounded because the name may fill its array without a terminator.
    const std::string section(model.modelName, strnlen(model.modelName, sizeof model.modelName));
    auto setName = [&printer](const std::string& name) {
      // A name too long for the record is cut to leave room for the terminating zero.
      const size_t n = std::min(name.size(), sizeof printer.driverName - 1);
      std::memcpy(printer.driverName, name.data(), n);
      printer.driverName[n] = 0;
    };
    bool known = false;
    // Printers with the same model and language share one set of packages. A later one only takes
    // the driver name, and the `continue` below also keeps its utilities from being added to the
    // sizes twice.
    for (const DriverPackage& p : drivers)
      if (p.pdl == pdl && p.section == section) {
        setName(p.driverName);
        known = true;
        break;
      }
    if (known) continue;
    bool listed = false;
    for (const std::string& item : SplitAtCommas(Profile(ini, section, "PDL"))) listed = listed || item == pdl;
    if (!listed) return false;
    const std::string driverName = Profile(ini, section, pdl);
    if (driverName.empty()) return false;
    setName(driverName);
    // Key digits come from OsDigit: "PCL" on x64 gives "PCLx643" for class 3 and "PCLx641" for
    // class 4.
    static const struct {
      int architecture;
      const char* text;
      int osClass;
    } kCombinations[] = {{1, "x86", 0}, {1, "x86", 2}, {1, "x86", 3}, {1, "x86", 4}, {2, "x64", 3}, {2, "x64", 4}};
    for (const auto& c : kCombinations) {
      const std::string key = pdl + c.text + OsDigit(c.osClass);
      const std::string folder = Profile(ini, section, key);
      // No folder means that the media has no driver for this combination, which is no error. Once
      // a folder is given, its INF and SIZE keys are required.
      if (folder.empty()) continue;
      std::string media;
      // The resolved path serves only as a check; the package keeps the relative folder.
      if (!MediaFolder(setupFolder, folder, &media)) return false;
      const std::string inf = Profile(ini, section, key + "INF");
      const std::string size = Profile(ini, section, key + "SIZE");
      const size_t comma = inf.find(',');
      if (inf.empty() || size.empty() || comma == std::string::npos) return false;
      DriverPackage p;
      p.osClass = c.osClass;
      p.architecture = c.architecture;
      p.section = section;
      p.pdl = pdl;
      p.driverName = driverName;
      p.driverFolder = folder;
      // The INF value is a pair: "a.inf,b.inf" gives `infName` "a.inf" and `remoteInfName`
      // "b.inf".
      p.infName = inf.substr(0, comma);
      p.remoteInfName = inf.substr(comma + 1);
      if (!IsBareFileName(p.infName) || !IsBareFileName(p.remoteInfName)) return false;
      p.sizeMb = static_cast<int>(Number(size));
      drivers.push_back(std::move(p));
    }
    if (pdl != "HB" || utilitySelection <= 0) continue;
    const std::string list = Profile(ini, section, "UTILITY");
    if (list.empty()) continue;
    // An id of "3" leads to the keys "UTILITY3", "UTILITY3SIZE" and "UTILITY3SYSTEMSIZE".
    for (const std::string& id : SplitAtCommas(list)) {
      const std::string component = Profile(ini, section, "UTILITY" + id);
      if (component.empty()) return false;
      const int bit = UtilityBit(component);
      // An unknown component fails the whole read even if nobody chose it, because this test comes
      // before the selection test.
      if (!bit) return false;
      if (!(utilitySelection & bit)) continue;
      const std::string size = Profile(ini, section, "UTILITY" + id + "SIZE");
      const std::string systemSize = Profile(ini, section, "UTILITY" + id + "SYSTEMSIZE");
      if (size.empty() || systemSize.empty()) return false;
      utilitySize += Number(size);
      utilitySystemSize += Number(systemSize);
    }
  }
  // The base size and the chosen utilities add up in the first entry: 50 with utilities of 20 and
  // 10 gives 80. Their system part stays apart under the marker. The set-up folder must stay
  // first, since the job file step takes the set-up program from there.
  if (utilitySelection > 0) {
    const std::string size = Profile(ini, "On Remote PC Install", "SIZE");
    if (size.empty()) return false;
    std::string folder = setupFolder;
    RemoveTrailingBackslash(folder);
    PackageFile setup, temp, system;
    setup.sourcePath = folder;
    setup.size = Number(size) + utilitySize;
    temp.sourcePath = masterTempFolder;
    system.sourcePath = kUtilitySystemSizeMarker;
    system.size = utilitySystemSize;
    spaceList.push_back(setup);
    spaceList.push_back(temp);
    spaceList.push_back(system);
  }
  return true;
}

bool CRemoteSetupData::ReadPortMonitorIni(const std::string& setupFolder, const std::string& iniName) {
  const std::string ini = IniPath(setupFolder, iniName);
  if (!IsPlainFile(ini)) return false;
  // kClassNtOther is not looked up here. A class without a value is skipped, so an INI with none
  // of them still succeeds.
  for (int osClass : {kClass9x, kClassNt4, kClassNt5Up}) {
    const std::string digit(1, OsDigit(osClass));
    const std::string value = Profile(ini, "QV TCP/IP DPU Port", digit);
    if (value.empty()) continue;
    const std::vector<std::string> fields = SplitAtCommas(value);
    // The fields are folder, monitor name, monitor file, file count and then the file names:
    // "mon,Port,m.dll,2,a.dll,b.dll" has 4 + 2 = 6 fields.
    if (fields.size() < 4 || fields[0].empty() || fields[1].empty() || fields[2].empty()) return false;
    std::string media;
    if (!MediaFolder(setupFolder, fields[0], &media) || !IsBareFileName(fields[2])) return false;
    const std::string& countText = fields[3];
    const uint32_t count = Number(countText);
    // Number gives 0 for unreadable text as well, so a zero count is accepted only when written as
    // "0".
    if (count == 0 && countText != "0") return false;
    if (fields.size() != 4 + count) return false;
    PortMonitorPackage p;
    p.osClass = osClass;
    p.monitorName = fields[1];
    p.monitorFile = fields[2];
    for (size_t i = 4; i < fields.size(); ++i) {
      if (fields[i].empty() || !IsBareFileName(fields[i])) return false;
      PackageFile f;
      f.sourcePath = fields[0];
      f.targetName = fields[i];
      p.files.push_back(std::move(f));
    }
    const std::string size = Profile(ini, "QV TCP/IP DPU Port", digit + "SIZE");
    if (size.empty()) return false;
    p.sizeMb = static_cast<int>(Number(size));
    portMonitors.push_back(std::move(p));
  }
  return true;
}

bool CRemoteSetupData::CheckSetupIni(int remoteOsKind, int remoteArchitecture, const std::string& iniPath) const {
  const std::string printers = Profile(iniPath, "Setting", "Printer");
  if (printers.empty()) return false;
  // Only the first printer entry and, below, the first language of its list are tested. The entry
  // is itself a key in "Setting" whose value names the model's section.
  const std::string first = printers.substr(0, printers.find(','));
  const std::string section = Profile(iniPath, "Setting", first);
  if (section.empty()) return false;
  const std::string pdl = Profile(iniPath, section, "PDL");
  if (pdl.empty()) return false;
  // Builds the same key form as ReadSetupIni, with kind 4 written as '1': "PCL" for x86 and kind 3
  // gives "PCLx863".
  const std::string key = pdl.substr(0, pdl.find(',')) + (remoteArchitecture == 2 ? "x64" : "x86") +
                          (remoteOsKind == 4 ? '1' : static_cast<char>('0' + remoteOsKind));
  return !Profile(iniPath, section, key).empty();
}

}  // namespace qvrinst
