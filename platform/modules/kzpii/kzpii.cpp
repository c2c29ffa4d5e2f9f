// "kzpii.dll": the stand-in of the maker's printer-information library, which
// the printer driver asks what is installed in a printer on a local port.
// Its targets are the present USB printers (the USB printer class's
// interfaces, each with its "Port Number"); a target is asked in PJL over
// its own device:
//   "@PJL INFO CONFIG"            the options ("DUPLEX", "HDD", "RAMDISK",
//                                 "FAX"), "MEMORY=" in kilobytes and the input
//                                 trays ("IN TRAYS [n ENUMERATED]", "\tINTRAYk")
//   "@PJL DINQUIRE INTRAYkSIZE"   the paper size of tray k
//   "@PJL DINQUIRE IWAINTRAYkMEDIA" its paper type
// and its model comes from the device ID ("MDL:"). The status values are
// read once per target and kept until another target is set.
//
// Status values (section, key):
//   "Option" "Duplex" / "HDD" / "RAM Disk" / "FAX"   1 installed, 0 not
//   "Memory" ""                                      memory in units of 32 MB
//   "Tray k" "TrayType"                              1 when tray k is there
//   "Tray k" "PaperSize" / "MediaType"               the codes of kSizes and
//                                                    kMedia (0: not known)
// A value the printer did not report is no value: the call returns 0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "qvplat/text.h"
#include "win/devio.h"
#include "win/setupapi.h"

namespace {

// The paper-size and paper-type codes of the status values, from the names
// the printer gives them.
constexpr std::pair<const char*, DWORD> kSizes[] = {
    {"LETTER", 1}, {"LEGAL", 2}, {"EXECUTIVE", 3}, {"A4", 4},         {"A5", 5},         {"B5", 6},
    {"A6", 7},     {"FOLIO", 8}, {"STATEMENT", 9}, {"COM10", 10},     {"DL", 11},        {"C5", 12},
    {"MONARCH", 13}};
constexpr std::pair<const char*, DWORD> kMedia[] = {
    {"NORMAL", 1},   {"RECYCLED", 2}, {"THICK", 3},  {"THIN", 4},
    {"LABEL", 5},    {"ENVELOPE", 6}, {"TRANSPARENCY", 7}, {"BOND", 8}};

constexpr int kTrays = 5;
constexpr DWORD kReplyMs = 3000;
constexpr size_t kMaxReply = 16384;
constexpr DWORD kDeviceIdBytes = 1024;

struct Target {
  std::u16string name;  // "USB001"
  DWORD portNumber = 0;
  std::u16string devicePath;
};

struct Library {
  std::mutex lock;
  std::vector<Target> targets;
  size_t next = 0;                 // the enumeration's next target
  std::optional<Target> selected;  // set by PiISetTarget
  bool read = false;               // the status values of the selected target are read
  std::map<std::string, DWORD> status;  // "section|key"
};
// Freed with the module: the driver frees the library when it closes its
// device, and nothing of it is called after that.
Library& TheLibrary() {
  static Library library;
  return library;
}

std::string Narrow(const WCHAR* text, size_t limit) {
  if (text == nullptr) return {};
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return qvplat::ToAnsi(std::u16string_view(text, n));
}

// Writes `text` into a caller's buffer of `size` characters: at most size - 1
// of them and the terminator.
bool Put(const std::u16string& text, WCHAR* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return false;
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return true;
}

DWORD PortNumberOf(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* item) {
  HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, item, 0, KEY_READ);
  if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || key == nullptr) return 0;
  DWORD number = 0, size = sizeof number, type = 0;
  if (RegQueryValueExW(key, u"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof number)
    number = 0;
  RegCloseKey(key);
  return number;
}

std::vector<Target> PresentTargets() {
  std::vector<Target> targets;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return targets;
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof item;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &item); ++i) {
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > 4096) continue;
    std::vector<BYTE> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, needed, nullptr, nullptr)) continue;
    Target target;
    target.portNumber = PortNumberOf(set, &item);
    char name[16];
    std::snprintf(name, sizeof name, "USB%03u", static_cast<unsigned>(target.portNumber % 1000));
    target.name = qvplat::FromAnsi(name);
    target.devicePath = detail->DevicePath;
    targets.push_back(std::move(target));
  }
  SetupDiDestroyDeviceInfoList(set);
  return targets;
}

// One opening of a target's device, closed with the object.
class Device {
 public:
  explicit Device(const Target& target)
      : handle_(CreateFileW(target.devicePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Device() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }

  std::string DeviceId() {
    std::vector<char> buffer(kDeviceIdBytes);
    DWORD n = 0;
    if (!Open() || !DeviceIoControl(handle_, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, 0, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &n, nullptr))
      return {};
    return std::string(buffer.data(), std::min<size_t>(n, buffer.size()));
  }

  // The reply to one PJL line: what came back up to its form feed, without
  // its echo line; empty when the printer did not answer in time.
  std::string Ask(const std::string& line) {
    if (!Open()) return {};
    const std::string request = "\x1b%-12345X@PJL\r\n" + line + "\r\n\x1b%-12345X";
    const char* data = request.data();
    size_t left = request.size();
    while (left > 0) {
      DWORD written = 0;
      if (!WriteFile(handle_, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) return {};
      data += written;
      left -= written;
    }
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyMs);
    char buffer[4096];
    while (reply.find('\f') == std::string::npos && reply.size() < kMaxReply &&
           std::chrono::steady_clock::now() < deadline) {
      DWORD n = 0;
      if (!ReadFile(handle_, buffer, sizeof buffer, &n, nullptr)) return {};
      reply.append(buffer, n);
    }
    const size_t end = reply.find('\f');
    if (end == std::string::npos) return {};
    reply.resize(end);
    const size_t echo = reply.find(line);
    if (echo == std::string::npos) return {};
    const size_t body = reply.find('\n', echo);
    return body == std::string::npos ? std::string() : reply.substr(body + 1);
  }

 private:
  HANDLE handle_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::string Key(const std::string& section, const std::string& key) { return section + "|" + key; }

DWORD CodeOf(const std::string& name, const std::pair<const char*, DWORD>* table, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (name == table[i].first) return table[i].second;
  return 0;
}

// The status values of a target, as the printer reports them.
std::map<std::string, DWORD> ReadStatus(const Target& target) {
  std::map<std::string, DWORD> status;
  Device device(target);
  const std::string config = device.Ask("@PJL INFO CONFIG");
  if (config.empty()) return status;
  for (const char* key : {"Duplex", "HDD", "RAM Disk", "FAX"}) status[Key("Option", key)] = 0;
  std::vector<int> trays;
  for (const std::string& line : Lines(config)) {
    std::string word = line;
    word.erase(0, word.find_first_not_of(" \t"));
    if (word == "DUPLEX") status[Key("Option", "Duplex")] = 1;
    else if (word == "HDD" || word == "DISK") status[Key("Option", "HDD")] = 1;
    else if (word == "RAMDISK") status[Key("Option", "RAM Disk")] = 1;
    else if (word == "FAX") status[Key("Option", "FAX")] = 1;
    else if (word.rfind("MEMORY=", 0) == 0) {
      char* end = nullptr;
      const unsigned long kilobytes = std::strtoul(word.c_str() + 7, &end, 10);
      if (end != word.c_str() + 7 && *end == '\0') status[Key("Memory", "")] = static_cast<DWORD>(kilobytes / 1024 / 32);
    } else if (word.size() == 7 && word.rfind("INTRAY", 0) == 0 && word[6] >= '1' && word[6] <= '0' + kTrays) {
      trays.push_back(word[6] - '0');
    }
  }
  for (int k = 1; k <= kTrays; ++k) {
    const std::string section = "Tray " + std::to_string(k);
    const bool there = std::find(trays.begin(), trays.end(), k) != trays.end();
    status[Key(section, "TrayType")] = there ? 1 : 0;
    if (!there) continue;
    const std::string tray = std::to_string(k);
    const std::vector<std::string> size = Lines(device.Ask("@PJL DINQUIRE INTRAY" + tray + "SIZE"));
    const std::vector<std::string> media = Lines(device.Ask("@PJL DINQUIRE IWAINTRAY" + tray + "MEDIA"));
    status[Key(section, "PaperSize")] = size.empty() ? 0 : CodeOf(size.front(), kSizes, std::size(kSizes));
    status[Key(section, "MediaType")] = media.empty() ? 0 : CodeOf(media.front(), kMedia, std::size(kMedia));
  }
  return status;
}

// The "MDL:" field of a device ID.
std::string ModelOf(const std::string& id) {
  size_t at = 0;
  while (at < id.size()) {
    size_t end = id.find(';', at);
    if (end == std::string::npos) end = id.size();
    const std::string field = id.substr(at, end - at);
    if (field.rfind("MDL:", 0) == 0 || field.rfind("MODEL:", 0) == 0) return field.substr(field.find(':') + 1);
    at = end + 1;
  }
  return {};
}

bool NextTarget(Library& library, WCHAR* target, DWORD size) {
  if (library.next >= library.targets.size()) return false;
  return Put(library.targets[library.next++].name, target, size);
}

}  // namespace

// The folder of the library's own descriptions; this stand-in needs none.
QV_EXPORT BOOL PiISetXMLDir(const WCHAR*) { return TRUE; }

QV_EXPORT BOOL PiIEnumTargetFirst(WCHAR* target, DWORD size) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  library.targets = PresentTargets();
  library.next = 0;
  return NextTarget(library, target, size) ? TRUE : FALSE;
}

QV_EXPORT BOOL PiIEnumTargetNext(WCHAR* target, DWORD size) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  return NextTarget(library, target, size) ? TRUE : FALSE;
}

QV_EXPORT BOOL PiISetTarget(const WCHAR* name) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  library.selected.reset();
  library.read = false;
  library.status.clear();
  const std::string wanted = Narrow(name, MAX_PATH);
  for (const Target& target : library.targets)
    if (qvplat::ToAnsi(target.name) == wanted) library.selected = target;
  return library.selected ? TRUE : FALSE;
}

QV_EXPORT BOOL PiIGetPortNumber(DWORD* number) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  if (number == nullptr || !library.selected) return FALSE;
  *number = library.selected->portNumber;
  return TRUE;
}

QV_EXPORT BOOL PiIGetSTSData(const WCHAR* section, const WCHAR* key, DWORD* value) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  if (value == nullptr || !library.selected) return FALSE;
  if (!library.read) {
    library.status = ReadStatus(*library.selected);
    library.read = true;
  }
  const auto found = library.status.find(Key(Narrow(section, 64), Narrow(key, 64)));
  if (found == library.status.end()) return FALSE;
  *value = found->second;
  return TRUE;
}

// "MDL": the model of the target's device ID, within the caller's buffer of
// `size` characters.
QV_EXPORT BOOL PiIGetDataString(const WCHAR* name, WCHAR* buffer, DWORD size) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  if (buffer == nullptr || size == 0) return FALSE;
  buffer[0] = 0;
  if (!library.selected || Narrow(name, 16) != "MDL") return FALSE;
  Device device(*library.selected);
  const std::string model = ModelOf(device.DeviceId());
  return !model.empty() && Put(qvplat::FromAnsi(model), buffer, size) ? TRUE : FALSE;
}
