// "kzdocmon.dll": the stand-in of the maker's document-monitor library. The
// UI plug-in finds it through the registry, binds its exports by name and
// registers each job: a client, a client ID and a job ID from the library,
// then one job record, then the hand-over to the monitor. The stand-in
// keeps no monitor of its own: every call it takes is one line of
// "kzdocmon.log" beside the library, and each job record is written there
// field by field as the library read it, so that a test sees exactly what
// crossed. "KZDOCMON_IDS" set to "empty" in the process makes it a monitor
// without IDs to give.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include <windows.h>

#include "qvplat/guard.h"

namespace {

struct Client {
  uint32_t magic = 0x4D4F4451;  // "QDOM"
  uint32_t number = 0;
  uint32_t jobs = 0;
};

std::atomic<uint32_t> g_clients{0};
std::mutex g_logLock;

bool IsClient(void* handle) { return handle != nullptr && static_cast<Client*>(handle)->magic == 0x4D4F4451; }

std::u16string LogPath() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&LogPath), &self))
    return {};
  WCHAR path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::u16string folder(path, length);
  const size_t slash = folder.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1) + u"kzdocmon.log";
}

void Log(const std::string& line) {
  const std::lock_guard<std::mutex> hold(g_logLock);
  const std::u16string path = LogPath();
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, nullptr, FILE_END);
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

uint32_t U32(const BYTE* at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }
uint64_t U64(const BYTE* at) { return U32(at) | static_cast<uint64_t>(U32(at + 4)) << 32; }

// A text field as a monitor must read it: never past the field, whether or
// not it is terminated.
std::string Text(const BYTE* at, size_t field) {
  const auto* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, field));
}

std::string Field(const char* name, const std::string& value) { return std::string("\t") + name + "=" + value; }
std::string Field(const char* name, uint64_t value) { return Field(name, std::to_string(value)); }

// A monitor that has no IDs to give answers empty ones: the process's
// "KZDOCMON_IDS" set to "empty" makes the stand-in one.
bool GivesEmptyIds() {
  WCHAR mode[8] = {};
  const DWORD length = GetEnvironmentVariableW(u"KZDOCMON_IDS", mode, 8);
  return length == 5 && std::u16string(mode) == u"empty";
}

void PutId(const char* prefix, uint32_t number, char* out) {
  const std::string id = GivesEmptyIds() ? std::string() : prefix + std::to_string(number);
  std::memcpy(out, id.c_str(), id.size() + 1);
}

}  // namespace

QV_EXPORT void* WINAPI QdmInitializeDocMon(int argument) {
  return qvplat::Guarded("QdmInitializeDocMon", static_cast<void*>(nullptr), [&]() -> void* {
    auto* client = new Client;
    client->number = ++g_clients;
    Log("init" + Field("argument", static_cast<uint64_t>(argument)) + Field("client", client->number));
    return client;
  });
}

QV_EXPORT int WINAPI QdmUnInitializeDocMon(void* handle) {
  return qvplat::Guarded("QdmUnInitializeDocMon", 0, [&]() -> int {
    if (!IsClient(handle)) return 0;
    auto* client = static_cast<Client*>(handle);
    Log("uninit" + Field("client", client->number));
    client->magic = 0;
    delete client;
    return 1;
  });
}

QV_EXPORT int WINAPI QdmCreateJobId(void* handle, char* out) {
  return qvplat::Guarded("QdmCreateJobId", 0, [&]() -> int {
    if (!IsClient(handle) || out == nullptr) return 0;
    auto* client = static_cast<Client*>(handle);
    PutId("J", ++client->jobs, out);
    return 1;
  });
}

QV_EXPORT int WINAPI QdmCreateClientId(void* handle, char* out) {
  return qvplat::Guarded("QdmCreateClientId", 0, [&]() -> int {
    if (!IsClient(handle) || out == nullptr) return 0;
    PutId("QDM", static_cast<Client*>(handle)->number, out);
    return 1;
  });
}

#if !defined(KZDOCMON_OLDER_RELEASE)
// The job header (608 bytes) and, at the address it holds, the job entry
// (812 bytes).
QV_EXPORT int WINAPI QdmSetQdmDataEx(void* handle, const BYTE* header) {
  return qvplat::Guarded("QdmSetQdmDataEx", 0, [&]() -> int {
    if (!IsClient(handle) || header == nullptr || U32(header) != 608) return 0;
    const auto* entry = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(U64(header + 600)));
    if (entry == nullptr || U32(entry) != 812) return 0;
    Log("job" + Field("layout", "608") + Field("count", U32(header + 4)) + Field("h8", U32(header + 8)) +
        Field("h12", U32(header + 12)) + Field("port", Text(header + 16, 260)) +
        Field("printer", Text(header + 276, 256)) + Field("user", Text(header + 532, 64)) +
        Field("kind", U32(entry + 4)) + Field("time", U32(entry + 8)) + Field("entryport", Text(entry + 12, 260)) +
        Field("jobid", Text(entry + 272, 64)) + Field("document", Text(entry + 336, 260)) +
        Field("fax1", Text(entry + 596, 32)) + Field("fax2", Text(entry + 628, 32)) + Field("staple", U32(entry + 660)) +
        Field("delay", std::to_string(static_cast<int32_t>(U32(entry + 664)))) +
        Field("destination", Text(entry + 732, 80)));
    return 1;
  });
}
#endif

// The older layout: a 536-byte header, then one 660-byte entry a job.
QV_EXPORT int WINAPI QdmSetQdmData(void* handle, const BYTE* header) {
  return qvplat::Guarded("QdmSetQdmData", 0, [&]() -> int {
    if (!IsClient(handle) || header == nullptr) return 0;
    const auto* entry = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(U64(header + 528)));
    if (entry == nullptr || U32(header) != 1 || U32(entry) != 660) return 0;
    Log("job" + Field("layout", "536") + Field("count", U32(header)) + Field("h4", U32(header + 4)) +
        Field("h8", U32(header + 8)) + Field("port", Text(header + 12, 260)) + Field("printer", Text(header + 272, 256)) +
        Field("fax", U32(entry + 4)) + Field("time", U32(entry + 8)) + Field("entryport", Text(entry + 12, 260)) +
        Field("jobid", Text(entry + 272, 64)) + Field("document", Text(entry + 336, 260)) +
        Field("fax1", Text(entry + 596, 32)) + Field("fax2", Text(entry + 628, 32)) +
        Field("after", entry + 660 == header + 536 + 660 ? "contiguous" : "apart"));
    return 1;
  });
}

QV_EXPORT int WINAPI QdmExecDocMon(void* handle) {
  return qvplat::Guarded("QdmExecDocMon", 0, [&]() -> int {
    if (!IsClient(handle)) return 0;
    Log("exec" + Field("client", static_cast<Client*>(handle)->number));
    return 1;
  });
}

// What the plug-in binds but does not call: present, as the library has them.
#define KZDOCMON_UNUSED(name) \
  QV_EXPORT int WINAPI name(void* handle) { return IsClient(handle) ? 1 : 0; }
KZDOCMON_UNUSED(QdmSetGroupStyle)
KZDOCMON_UNUSED(QdmSetJobId)
KZDOCMON_UNUSED(QdmSetDestinationCount)
KZDOCMON_UNUSED(QdmSetPortName)
KZDOCMON_UNUSED(QdmSetFriendlyName)
KZDOCMON_UNUSED(QdmSetParamStyle)
KZDOCMON_UNUSED(QdmExecDocMonPreferences)
KZDOCMON_UNUSED(QdmSetJobDestinations)
KZDOCMON_UNUSED(QdmExecDocMonWithStatus)
KZDOCMON_UNUSED(QdmExecDocMonPreferencesWithStatus)
