// The device-data manager library of the driver family, which comes from
// outside the suite; this module stands in for it on the machine: its ten
// entries (qvinst/DeviceDataManager.h) over the queue's own settings. Item
// 16, the duplex setting, is the queue's default DEVMODE's dmDuplex; every
// other item is a value of the queue's printer data under "QvDdm". Each call
// is logged beside the module ("qvddm.log").
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qvinst/DeviceDataManager.h"
#include "qvplat/guard.h"
#include "qvplat/text.h"
#include "standin_log.h"
#include "win/winspool.h"
#include "windows.h"

namespace {

// Set when the module is attached; Log needs it to place the log file beside this module.
HMODULE g_self = nullptr;

// One open queue. Set calls collect in the two maps and reach the queue only in Save. GetValue
// reads the queue itself, so it does not show a value that is set but not yet saved.
struct Connection {
  HANDLE printer = nullptr;
  std::string queue;
  std::map<DWORD, int32_t> values;
  std::map<DWORD, std::string> texts;
};

// Guards g_open only; the maps inside a connection are changed without it.
std::mutex g_lock;
std::set<Connection*> g_open;

void Log(const std::string& line) { qvtest::AppendStandInLineBeside(g_self, u"qvddm.log", line); }

Connection* Live(qvinst::DdmHandle h) {
  std::lock_guard guard(g_lock);
  auto* c = reinterpret_cast<Connection*>(h);
  // The handle is only compared with the open connections before it is used, so a closed or
  // invented one gives null without being dereferenced.
  return g_open.count(c) ? c : nullptr;
}

qvinst::DdmHandle Open(LPCSTR queue, const char* entry) {
  if (!queue) return 0;
  auto c = std::make_unique<Connection>();
  c->queue = queue;
  // OpenPrinterA takes a writable string, hence the copy with its own terminator.
  std::vector<char> name(c->queue.begin(), c->queue.end());
  name.push_back('\0');
  // Full access is requested because Save changes the queue's settings through this same handle.
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterA(name.data(), &c->printer, &defaults)) {
    Log(std::string(entry) + " " + queue + " -> 0");
    return 0;
  }
  Log(std::string(entry) + " " + queue);
  std::lock_guard guard(g_lock);
  // The pointer enters the set while c still owns it, so the Connection is freed if the insert
  // throws.
  g_open.insert(c.get());
  return reinterpret_cast<qvinst::DdmHandle>(c.release());
}

std::vector<BYTE> Info2(HANDLE printer) {
  DWORD needed = 0;
  // The first call only asks for the size; the second fills the buffer. A failure of either gives
  // an empty vector.
  GetPrinterA(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (!needed || !GetPrinterA(printer, 2, info.data(), needed, &needed)) info.clear();
  return info;
}

// The queue's default settings: its stored DEVMODE, else the driver's own
// default (a new queue has none stored yet).
std::vector<BYTE> DefaultDevmode(Connection* c) {
  std::vector<BYTE> info = Info2(c->printer);
  const auto* p2 = info.empty() ? nullptr : reinterpret_cast<const PRINTER_INFO_2A*>(info.data());
  if (p2 && p2->pDevMode) {
    const auto* dm = reinterpret_cast<const BYTE*>(p2->pDevMode);
    // The driver's private data follows the public part, so both sizes count: a dmSize of 156 and
    // a dmDriverExtra of 100 copy 256 bytes.
    return std::vector<BYTE>(dm, dm + p2->pDevMode->dmSize + p2->pDevMode->dmDriverExtra);
  }
  std::vector<char> name(c->queue.begin(), c->queue.end());
  name.push_back('\0');
  // With a mode of 0 and no buffers the call returns the number of bytes the driver's DEVMODE
  // needs.
  const LONG size = DocumentPropertiesA(nullptr, c->printer, name.data(), nullptr, nullptr, 0);
  if (size <= 0) return {};
  std::vector<BYTE> devmode(static_cast<size_t>(size));
  if (DocumentPropertiesA(nullptr, c->printer, name.data(), reinterpret_cast<PDEVMODEA>(devmode.data()), nullptr,
                          DM_OUT_BUFFER) != IDOK)
    return {};
  return devmode;
}

int32_t ReadItem(Connection* c, DWORD item, bool* ok) {
  *ok = true;
  if (item == qvinst::kDdmDuplex) {
    std::vector<BYTE> devmode = DefaultDevmode(c);
    // A shorter block would be read past its end through the DEVMODEA pointer.
    if (devmode.size() < sizeof(DEVMODEA)) {
      *ok = false;
      return -1;
    }
    return reinterpret_cast<const DEVMODEA*>(devmode.data())->dmDuplex;
  }
  DWORD type = 0, value = 0, needed = 0;
  const std::u16string name = qvplat::FromAnsi(std::to_string(item));
  // The value name is the item number in decimal. An item that was not stored reads as 0 with ok
  // still true, so GetValue reports success for it.
  if (GetPrinterDataExW(c->printer, u"QvDdm", name.c_str(), &type, reinterpret_cast<BYTE*>(&value), 4, &needed) !=
      ERROR_SUCCESS)
    return 0;
  return static_cast<int32_t>(value);
}

// Writes the numbers in item order, then the texts, and stops at the first failure. The maps are
// cleared only when all went through, so a later save repeats the whole set, including items
// already written.
bool Save(Connection* c) {
  for (auto& [item, value] : c->values) {
    if (item == qvinst::kDdmDuplex) {
      std::vector<BYTE> devmode = DefaultDevmode(c);
      std::vector<BYTE> info = Info2(c->printer);
      auto* p2 = info.empty() ? nullptr : reinterpret_cast<PRINTER_INFO_2A*>(info.data());
      if (!p2 || devmode.size() < sizeof(DEVMODEA)) return false;
      auto* dm = reinterpret_cast<DEVMODEA*>(devmode.data());
      dm->dmDuplex = static_cast<short>(value);
      // The flag marks dmDuplex as a member that is in use; the number alone would not tell the
      // driver so.
      dm->dmFields |= DM_DUPLEX;
      // info now points into devmode, which therefore has to live until SetPrinterA returns.
      p2->pDevMode = dm;
      // A null descriptor tells SetPrinterA to leave the queue's security as it is.
      p2->pSecurityDescriptor = nullptr;
      if (!SetPrinterA(c->printer, 2, info.data(), 0)) return false;
      continue;
    }
    DWORD v = static_cast<DWORD>(value);
    if (SetPrinterDataExA(c->printer, "QvDdm", std::to_string(item).c_str(), REG_DWORD, reinterpret_cast<BYTE*>(&v),
                          4) != ERROR_SUCCESS)
      return false;
  }
  for (auto& [item, text] : c->texts)
    if (SetPrinterDataExA(c->printer, "QvDdm", std::to_string(item).c_str(), REG_SZ,
                          reinterpret_cast<BYTE*>(const_cast<char*>(text.c_str())), static_cast<DWORD>(text.size() + 1)) !=
        ERROR_SUCCESS)
      return false;
  c->values.clear();
  c->texts.clear();
  return true;
}

}  // namespace

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = reinterpret_cast<HMODULE>(self);
  return TRUE;
}

QV_EXPORT qvinst::DdmHandle WINAPI DdmDLL_InitializeEx(LPCSTR queue, DWORD) {
  return qvplat::Guarded("DdmDLL_InitializeEx", qvinst::DdmHandle{0}, [&] { return Open(queue, "InitializeEx"); });
}

QV_EXPORT qvinst::DdmHandle WINAPI DdmDLL_InitializeExSpecialOne(LPCSTR queue, DWORD, int32_t* kind) {
  return qvplat::Guarded("DdmDLL_InitializeExSpecialOne", qvinst::DdmHandle{0}, [&]() -> qvinst::DdmHandle {
    // Only kind 1 is served; a null pointer or another number gives the handle 0 before the queue
    // is touched.
    if (!kind || *kind != 1) return 0;
    return Open(queue, "InitializeExSpecialOne");
  });
}

QV_EXPORT int32_t WINAPI DdmDLL_GetValue(qvinst::DdmHandle h, DWORD item, int32_t* value) {
  return qvplat::Guarded("DdmDLL_GetValue", 0, [&]() -> int32_t {
    Connection* c = Live(h);
    if (!c || !value) return 0;
    bool ok = false;
    *value = ReadItem(c, item, &ok);
    Log("GetValue " + std::to_string(item) + " -> " + std::to_string(*value));
    return ok ? 1 : 0;
  });
}

QV_EXPORT int32_t WINAPI DdmDLL_SetValue(qvinst::DdmHandle h, DWORD item, int32_t value) {
  return qvplat::Guarded("DdmDLL_SetValue", 0, [&]() -> int32_t {
    Connection* c = Live(h);
    if (!c) return 0;
    c->values[item] = value;
    Log("SetValue " + std::to_string(item) + " " + std::to_string(value));
    return 1;
  });
}

QV_EXPORT int32_t WINAPI DdmDLL_GetStringData(qvinst::DdmHandle h, DWORD, LPSTR text, DWORD size) {
  return qvplat::Guarded("DdmDLL_GetStringData", 0, [&]() -> int32_t {
    if (!Live(h) || !text || size == 0) return 0;
    // The answer is an empty text whatever item is asked for, even one set earlier through
    // SetStringData.
    text[0] = '\0';
    return 1;
  });
}

QV_EXPORT int32_t WINAPI DdmDLL_SetStringData(qvinst::DdmHandle h, DWORD item, LPCSTR text, DWORD length) {
  return qvplat::Guarded("DdmDLL_SetStringData", 0, [&]() -> int32_t {
    Connection* c = Live(h);
    // The length includes the terminator: "abc" must come with 4, and text[3] must be zero.
    // Without that check the copy below could run past the caller's buffer.
    if (!c || !text || length == 0 || text[length - 1] != '\0') return 0;
    c->texts[item] = text;
    // The text itself is the queue's secret: the log names only its length.
    Log("SetStringData " + std::to_string(item) + " (" + std::to_string(length) + " bytes)");
    return 1;
  });
}

QV_EXPORT int32_t WINAPI DdmDLL_SaveData(qvinst::DdmHandle h) {
  return qvplat::Guarded("DdmDLL_SaveData", 0, [&]() -> int32_t {
    Connection* c = Live(h);
    if (!c) return 0;
    const bool saved = Save(c);
    Log(saved ? "SaveData" : "SaveData -> 0");
    return saved ? 1 : 0;
  });
}

// The user argument is ignored: this is the same save as DdmDLL_SaveData, but without a log line.
QV_EXPORT int32_t WINAPI DdmDLL_SaveDataForUser(qvinst::DdmHandle h, LPCSTR) {
  return qvplat::Guarded("DdmDLL_SaveDataForUser", 0, [&]() -> int32_t {
    Connection* c = Live(h);
    return c && Save(c) ? 1 : 0;
  });
}

QV_EXPORT int32_t WINAPI DdmDLL_Termination(qvinst::DdmHandle h) {
  return qvplat::Guarded("DdmDLL_Termination", 0, [&]() -> int32_t {
    Connection* c = Live(h);
    if (!c) return 0;
    {
      std::lock_guard guard(g_lock);
      // The connection leaves the set before it is closed and deleted, so a later call with this
      // handle finds nothing. Values set but not saved are dropped with it.
      g_open.erase(c);
    }
    ClosePrinter(c->printer);
    delete c;
    Log("Termination");
    return 1;
  });
}

QV_EXPORT int32_t WINAPI DdmDLL_UpdateDeviceOptions(qvinst::DdmHandle h, LPCSTR, LPCSTR) {
  return qvplat::Guarded("DdmDLL_UpdateDeviceOptions", 0, [&]() -> int32_t {
    // The two strings are not used; the call checks the handle and leaves a line in the log.
    if (!Live(h)) return 0;
    Log("UpdateDeviceOptions");
    return 1;
  });
}
