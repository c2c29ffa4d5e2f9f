// The printer queues to create: built from the found list, named, checked
// against each other and against what the PC has, counted for the exports.
#include <cstdio>

#include "OsInfo.h"
#include "PrinterListModel.h"
#include "qvplat/text.h"
#include "win/wincrypt.h"

namespace qvdisc {
namespace {

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string Printf(const char* format, const std::string& text) {
  char buffer[300] = {};
  std::snprintf(buffer, sizeof buffer, format, text.c_str());
  return buffer;
}

bool IsPostScriptKind(uint32_t kind) { return kind == qvinst::kDriverPostScript || kind == qvinst::kDriverPostScriptMono; }

}  // namespace

std::string CPrinterListModel::MakePostScriptQueueName(const std::string& name) const {
  if (!mainDriver_.empty() && name.find(mainDriver_) != std::string::npos)
    return ReplaceAll(name, mainDriver_, psColorDriver_);
  return Printf("%.57s-PS", CutOnCharacter(name, 57));
}

std::string CPrinterListModel::MakeFaxQueueName(const std::string& name) const {
  if (!mainDriver_.empty() && name.find(mainDriver_) != std::string::npos)
    return ReplaceAll(name, mainDriver_, faxDriver_);
  return Printf("%.57sFAX", CutOnCharacter(name, 57));
}

std::string CPrinterListModel::MakeShareSafeName(const std::string& name) {
  static const char kUnsafe[] = "\"=\\|[;+:*],<>/? ";
  // Removed and cut by whole characters: a double-byte character's second
  // byte may be one of the unsafe ones, and the cut never splits one.
  const std::u16string wide = qvplat::FromAnsi(name);
  std::u16string kept;
  for (char16_t c : wide)
    if (c >= 0x80 || !std::strchr(kUnsafe, static_cast<char>(c)) || c == 0) kept += c;
  return CutOnCharacter(qvplat::ToAnsi(kept), 12);
}

std::string CPrinterListModel::MakeNetworkShareName(const DiscoveredPrinterInfo& record) const {
  const std::string mac = Field(record.macText);
  const std::string tail = mac.size() > 6 ? mac.substr(mac.size() - 6) : mac;
  std::string name = FormatText(shareFormat_.c_str(), tail);
  if (!record.addedByUser) {
    const std::string ip = Field(record.ipAddress);
    const bool v6 = ip.size() > 1 && ip.find(':', 1) != std::string::npos;
    name = Printf(v6 ? "%.8sv6" : "%.8sv4", CutOnCharacter(name, 8));
  }
  return name;
}

int CPrinterListModel::BuildQueueList(uint32_t kinds, uint32_t share, uint32_t isDefault, bool applyShare,
                                      bool checkFaxInf) {
  if (osCode_ >= 1 && osCode_ <= 3) share = 0;
  if (checkFaxInf && !HasFaxInf()) kinds &= ~kDriverBitFax;
  const std::vector<DiscoveredPrinterInfo> found = FoundList();
  std::vector<LogicalPrinterInfo> readyMade;
  {
    std::lock_guard guard(lock_);
    readyMade = readyMade_;
  }
  std::vector<LogicalPrinterInfo> list;
  auto addKinds = [&](const LogicalPrinterInfo& main, const std::string& shareBase, int index, uint32_t shareFlag) {
    if (HasPostScriptDriver()) {
      LogicalPrinterInfo q{};
      // A model with the mono PostScript driver alone installs that one.
      q.driverKind = psColorDriver_.empty() ? qvinst::kDriverPostScriptMono : qvinst::kDriverPostScript;
      q.install = (kinds & kDriverBitPostScript) ? 1 : 0;
      SetField(q.queueName, MakePostScriptQueueName(Field(main.queueName)));
      SetField(q.shareName, Printf("%.10sPS", CutOnCharacter(shareBase, 10)));
      q.colourMode = qvinst::kColourAndMono;
      q.foundIndex = index;
      q.share = shareFlag;
      list.push_back(q);
    }
    if (HasFaxDriver()) {
      LogicalPrinterInfo q{};
      q.driverKind = qvinst::kDriverFax;
      q.install = (kinds & kDriverBitFax) ? 1 : 0;
      SetField(q.queueName, MakeFaxQueueName(Field(main.queueName)));
      SetField(q.shareName, Printf("%.10sF", CutOnCharacter(shareBase, 10)));
      q.colourMode = qvinst::kColourAndMono;
      q.foundIndex = index;
      q.share = shareFlag;
      list.push_back(q);
    }
  };
  for (size_t i = 0; i < found.size(); ++i) {
    const DiscoveredPrinterInfo& r = found[i];
    const int index = static_cast<int>(i);
    if (r.readyMade) {
      for (const LogicalPrinterInfo& ready : readyMade) {
        if (ready.foundIndex != index) continue;
        LogicalPrinterInfo q = ready;
        q.isDefault = isDefault;
        if (applyShare) {
          q.share = share;
          if (q.shareName[0] == '\0') SetField(q.shareName, MakeShareSafeName(Field(q.queueName)));
        }
        list.push_back(q);
        LogicalPrinterInfo base{};
        SetField(base.queueName, Field(q.queueName));
        addKinds(base, MakeShareSafeName(Field(q.queueName)), index, q.share);
      }
    } else if (r.selected) {
      LogicalPrinterInfo q{};
      q.driverKind = qvinst::kDriverMain;
      q.install = (kinds & kDriverBitMain) ? 1 : 0;
      SetField(q.queueName, MakeMainQueueName(Field(r.displayName)));
      SetField(q.shareName, MakeNetworkShareName(r));
      q.isDefault = isDefault;
      q.colourMode = qvinst::kColourAndMono;
      q.foundIndex = index;
      q.share = r.source == qvinst::kSourceNetworkPath ? 0 : share;
      list.push_back(q);
      addKinds(q, Field(q.shareName), index, q.share);
    }
  }
  std::lock_guard guard(lock_);
  for (LogicalPrinterInfo& old : queues_) SecureZeroMemory(old.colourPassword, sizeof old.colourPassword);
  queues_.swap(list);
  return static_cast<int>(queues_.size());
}

void CPrinterListModel::ClearQueueList() {
  std::lock_guard guard(lock_);
  WipePasswords();
  queues_.clear();
}

void EncodeColourPassword(const std::string& password, int osCode, uint8_t (&out)[qvinst::kPasswordBlockBytes]) {
  uint8_t work[qvinst::kPasswordBlockBytes] = {};
  size_t length = 13;
  if (osCode >= 1 && osCode <= 3) {
    std::memcpy(work, password.data(), std::min(password.size(), sizeof work - 1));
  } else {
    std::u16string wide = qvplat::FromAnsi(password);
    for (size_t i = 0; i < wide.size() && 2 * i + 1 < sizeof work - 2; ++i) {
      work[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
      work[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
    }
    SecureZeroMemory(wide.data(), wide.size() * sizeof(char16_t));
    length = 26;
  }
  std::memset(out, 0, sizeof out);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(~work[i]);
  SecureZeroMemory(work, sizeof work);
}

void CPrinterListModel::WipePasswords() {
  std::lock_guard guard(lock_);
  for (LogicalPrinterInfo& q : queues_) {
    SecureZeroMemory(q.colourPassword, sizeof q.colourPassword);
    SecureZeroMemory(q.complementedPassword, sizeof q.complementedPassword);
  }
}

bool CPrinterListModel::GetQueueEntry(int index, LogicalPrinterInfo* out) const {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= queues_.size()) return false;
  *out = queues_[static_cast<size_t>(index)];
  return true;
}

bool CPrinterListModel::SetQueueEntry(int index, const LogicalPrinterInfo& record) {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= queues_.size()) return false;
  queues_[static_cast<size_t>(index)] = record;
  return true;
}

int CPrinterListModel::GetQueueCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(queues_.size());
}

std::vector<LogicalPrinterInfo> CPrinterListModel::QueueList() const {
  std::lock_guard guard(lock_);
  return queues_;
}

bool CPrinterListModel::SetQueueInstall(int index, uint32_t value) {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= queues_.size()) return false;
  queues_[static_cast<size_t>(index)].install = value;
  return true;
}

bool CPrinterListModel::SetDefaultQueue(int index) {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= queues_.size()) return false;
  for (size_t i = 0; i < queues_.size(); ++i) queues_[i].isDefault = i == static_cast<size_t>(index) ? 1 : 0;
  return true;
}

bool CPrinterListModel::FindQueueNameClash(Clash* clash) const {
  const std::vector<LogicalPrinterInfo> list = QueueList();
  for (size_t a = 0; a < list.size(); ++a) {
    if (!list[a].install) continue;
    for (size_t b = a + 1; b < list.size(); ++b) {
      if (!list[b].install) continue;
      uint32_t flags = 0;
      if (EqualNoCaseAnsi(Field(list[a].queueName), Field(list[b].queueName))) flags |= kClashQueueName;
      if (list[a].share && list[b].share &&
          (EqualNoCaseAnsi(Field(list[a].shareName), Field(list[b].shareName)) ||
           EqualNoCaseAnsi(Field(list[a].shareName), Field(list[b].queueName))))
        flags |= kClashShare;
      if (flags) {
        // The later record of the pair is the one to change.
        *clash = {static_cast<int>(b), flags};
        return true;
      }
    }
  }
  return false;
}

bool CPrinterListModel::FindInstalledNameClash(Clash* clash) {
  const std::vector<InstalledPrinter> installed = LoadInstalledPrinters();
  const std::vector<LogicalPrinterInfo> list = QueueList();
  const std::vector<DiscoveredPrinterInfo> found = FoundList();
  for (size_t i = 0; i < installed.size(); ++i) {
    for (size_t k = 0; k < list.size(); ++k) {
      const LogicalPrinterInfo& q = list[k];
      if (!q.install) continue;
      uint32_t flags = 0;
      const std::string name = Field(q.queueName);
      bool itself = false;
      if (q.existingQueue && q.foundIndex >= 0 && static_cast<size_t>(q.foundIndex) < found.size())
        itself = name == Field(found[static_cast<size_t>(q.foundIndex)].displayName);
      if (!itself && EqualNoCaseAnsi(name, installed[i].name)) flags |= kClashQueueName;
      if (q.share && (EqualNoCaseAnsi(Field(q.shareName), installed[i].share) || ShareExists(Field(q.shareName))))
        flags |= kClashShare;
      if (flags) {
        // The queue record whose name clashes, so that the page can show it.
        *clash = {static_cast<int>(k), flags};
        return true;
      }
    }
  }
  return false;
}

bool CPrinterListModel::FindListPortClash(Clash* clash) const {
  const std::vector<DiscoveredPrinterInfo> found = FoundList();
  for (size_t a = 0; a < found.size(); ++a) {
    const DiscoveredPrinterInfo& r = found[a];
    if (!r.selected || r.source != qvinst::kSourceTcpIp) continue;
    uint32_t flags = 0;
    if (r.autoIpAddress && Field(r.ipAddress) == "0.0.0.0") flags |= kClashAutoIp;
    const std::string port = LowerAnsi(Field(r.portName));
    for (size_t b = a + 1; b < found.size() && !port.empty(); ++b) {
      if (!found[b].selected) continue;
      // An empty name is no port name yet: it is the start of every name.
      const std::string other = LowerAnsi(Field(found[b].portName));
      if (other.empty()) continue;
      if (port.compare(0, other.size(), other) == 0 || other.compare(0, port.size(), port) == 0) flags |= kClashPort;
    }
    if (flags) {
      *clash = {static_cast<int>(a), flags};
      return true;
    }
  }
  return false;
}

bool CPrinterListModel::FindPortNameClash(Clash* clash) const {
  const std::vector<std::string> ports = LocalPortNames(2);
  const std::vector<DiscoveredPrinterInfo> found = FoundList();
  for (const std::string& name : ports) {
    const std::string port = LowerAnsi(name);
    for (size_t i = 0; i < found.size(); ++i) {
      const DiscoveredPrinterInfo& r = found[i];
      if (!r.selected || r.source != qvinst::kSourceTcpIp || r.hasPort) continue;
      const std::string mine = LowerAnsi(Field(r.portName));
      if (!mine.empty() && port.compare(0, mine.size(), mine) == 0) {
        *clash = {static_cast<int>(i), kClashPort};
        return true;
      }
    }
  }
  return false;
}

int CPrinterListModel::CountQueuesToInstall() const {
  const std::vector<DiscoveredPrinterInfo> found = FoundList();
  int n = 0;
  for (const LogicalPrinterInfo& q : QueueList())
    if (q.install && q.foundIndex >= 0 && static_cast<size_t>(q.foundIndex) < found.size() &&
        found[static_cast<size_t>(q.foundIndex)].selected)
      ++n;
  return n;
}

int CPrinterListModel::RecheckQueueList() {
  const std::vector<DiscoveredPrinterInfo> found = FoundList();
  const std::vector<LogicalPrinterInfo> list = QueueList();
  int n = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const LogicalPrinterInfo& q = list[i];
    if (!q.install || q.foundIndex < 0 || static_cast<size_t>(q.foundIndex) >= found.size()) continue;
    if (found[static_cast<size_t>(q.foundIndex)].selected)
      ++n;
    else
      SetQueueInstall(static_cast<int>(i), 0);
  }
  return n;
}

bool CPrinterListModel::IsPostScriptToInstall() const {
  if (!HasPostScriptInf() || osCode_ >= 18) return false;
  const std::vector<DiscoveredPrinterInfo> found = FoundList();
  const bool needShare = osCode_ >= 13;
  if (needShare && (!serverSetup_ || IsWow64())) return false;
  for (const LogicalPrinterInfo& q : QueueList()) {
    if (!q.install || !IsPostScriptKind(q.driverKind)) continue;
    if (q.foundIndex < 0 || static_cast<size_t>(q.foundIndex) >= found.size()) continue;
    if (!found[static_cast<size_t>(q.foundIndex)].selected) continue;
    if (needShare && !q.share) continue;
    return true;
  }
  return false;
}

void CPrinterListModel::UncheckPostScriptQueues() {
  std::lock_guard guard(lock_);
  for (LogicalPrinterInfo& q : queues_) {
    if (!q.install || !IsPostScriptKind(q.driverKind)) continue;
    if (osCode_ < 13)
      q.install = 0;
    else
      q.share = 0;
  }
}

}  // namespace qvdisc
