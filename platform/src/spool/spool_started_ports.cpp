// The ports the running spooler's monitors know. On Windows each monitor
// reads its Ports key when the Spooler service starts and keeps its ports in
// the spooler's memory: a port it adds itself (its AddPort, its configuration
// channel) counts at once, a key another program writes only after the next
// start. Here every process of a machine plays the one spooler, so that
// memory is one machine-wide list, kept beside the machine's own files (not
// in its registry, which installers and their tests compare): taken from the
// keys at the first call after the service started, changed by what the
// monitors do, and dropped when the service stops.
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/file_lock.h"
#include "internal/service_stops.h"
#include "internal/spool.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvplat::spool {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::u16string monitorKey, port;
};

fs::path ListFile() { return MachineRoot() / "spooler-ports.v1"; }

// One process of the machine at a time reads or changes the list. Its
// callers have no failure to hand on: without the lock they go on, and the
// lock file is named on stderr.
class ListLock {
 public:
  ListLock() : lock_(Path(), O_RDWR | O_CREAT, 0644) {
    if (!lock_.held()) lock_.Report(Path());
  }

 private:
  static std::string Path() { return (MachineRoot() / "spooler-ports.lock").string(); }
  FileLock lock_;
};

bool Read(std::vector<Entry>* entries) {
  std::ifstream in(ListFile(), std::ios::binary);
  if (!in) return false;
  entries->clear();
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    entries->push_back({FromUtf8(line.substr(0, tab)), FromUtf8(line.substr(tab + 1))});
  }
  return true;
}

void Write(const std::vector<Entry>& entries) {
  std::ostringstream text;
  for (const Entry& e : entries) text << ToUtf8(e.monitorKey) << '\t' << ToUtf8(e.port) << '\n';
  const fs::path file = ListFile(), temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    if (!out) return;
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
}

std::vector<Entry> FromKeys() {
  std::vector<Entry> entries;
  for (const PortRecord& record : PortsInKeys()) entries.push_back({record.monitorKey, record.name});
  return entries;
}

// The list as the running spooler has it; taken from the keys when this is
// the first call since the service started.
std::vector<Entry> Started() {
  std::vector<Entry> entries;
  if (!Read(&entries)) {
    entries = FromKeys();
    Write(entries);
  }
  return entries;
}

bool Same(const Entry& e, std::u16string_view monitorKey, std::u16string_view port) {
  return EqualNoCase(e.monitorKey, monitorKey) && EqualNoCase(e.port, port);
}

// Changes the running spooler's list; nothing while the service is stopped
// (it reads the keys when it starts).
template <class Change>
void ChangeStarted(Change&& change) {
  if (!LayerServiceRunning(u"Spooler")) return;
  ListLock lock;
  std::vector<Entry> entries = Started();
  change(entries);
  Write(entries);
}

}  // namespace

std::vector<PortRecord> ListPorts() {
  // A stopped spooler lists nothing to anyone; what its keys hold is what it
  // will read.
  if (!LayerServiceRunning(u"Spooler")) return PortsInKeys();
  std::vector<Entry> entries;
  {
    ListLock lock;
    entries = Started();
  }
  std::vector<PortRecord> ports;
  ports.reserve(entries.size());
  for (const Entry& e : entries) ports.push_back(MakePortRecord(e.monitorKey, e.port));
  return ports;
}

void NotePortAdded(const std::u16string& monitorKey, const std::u16string& port) {
  ChangeStarted([&](std::vector<Entry>& entries) {
    for (const Entry& e : entries)
      if (Same(e, monitorKey, port)) return;
    entries.push_back({monitorKey, port});
  });
}

void NotePortDeleted(const std::u16string& monitorKey, const std::u16string& port) {
  ChangeStarted([&](std::vector<Entry>& entries) {
    std::erase_if(entries, [&](const Entry& e) { return Same(e, monitorKey, port); });
  });
}

void NoteMonitorPortsRead(const std::u16string& monitorKey) {
  ChangeStarted([&](std::vector<Entry>& entries) {
    for (const Entry& fromKeys : FromKeys()) {
      if (!EqualNoCase(fromKeys.monitorKey, monitorKey)) continue;
      bool known = false;
      for (const Entry& e : entries) known = known || Same(e, monitorKey, fromKeys.port);
      if (!known) entries.push_back(fromKeys);
    }
  });
}

void NoteMonitorRemoved(const std::u16string& monitorKey) {
  ChangeStarted([&](std::vector<Entry>& entries) {
    std::erase_if(entries, [&](const Entry& e) { return EqualNoCase(e.monitorKey, monitorKey); });
  });
}

void ForgetStartedPorts() {
  ListLock lock;
  std::error_code ec;
  fs::remove(ListFile(), ec);
}

}  // namespace qvplat::spool
