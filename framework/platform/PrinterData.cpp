#include "PrinterData.h"

#include <algorithm>
#include <cstring>

#include "DriverInfo.h"
#include "NamedMutexHold.h"
#include "win/rpc.h"

namespace Kzpf {
namespace {

// Creation of identities is serialised across every process of the machine.
constexpr const char16_t* kPrinterIdMutexName = u"Global\\KzpfPrinterIdentity";
constexpr DWORD kPrinterIdMutexWaitMs = 30000;
constexpr DWORD kTypeUnknown = 0xFFFFFFFFu;

std::u16string KeyName(const WCHAR* subkey) {
  std::u16string key = kPrinterDriverDataKey;
  if (subkey != nullptr && *subkey != u'\0') key.append(u"\\").append(subkey);
  return key;
}

// Most values (texts, numbers, an id, a cached layout's stamp) fit this; each
// question of the spooler reads its store, so one that fits is asked once.
constexpr DWORD kFirstValueBytes = 1024;

// Reads a whole value (type and bytes) into a buffer of a first guess, and
// when it does not fit, into one of the size the spooler names. A value that
// grows between two reads is asked for again.
DWORD ReadValue(HANDLE printer, const std::u16string& key, const WCHAR* name, DWORD* type, std::vector<BYTE>* data) {
  data->assign(kFirstValueBytes, 0);
  DWORD rc = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < 5 && rc == ERROR_MORE_DATA; ++attempt) {
    DWORD needed = 0;
    DWORD t = kTypeUnknown;
    rc = GetPrinterDataExW(printer, key.c_str(), name, &t, data->data(), static_cast<DWORD>(data->size()), &needed);
    if (rc == ERROR_SUCCESS) {
      data->resize(needed < data->size() ? needed : data->size());
      *type = t;
    } else if (rc == ERROR_MORE_DATA) {
      if (needed <= data->size()) break;
      data->assign(needed, 0);
    }
  }
  if (rc != ERROR_SUCCESS) data->clear();
  return rc;
}

// UTF-16 units of a value up to its first NUL or its end.
std::u16string TextOf(const std::vector<BYTE>& data) {
  std::u16string text(data.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

bool Write(HANDLE printer, const WCHAR* subkey, const WCHAR* name, DWORD type, const void* data, DWORD size) {
  if (name == nullptr) return false;
  static BYTE empty = 0;  // the spooler wants a buffer even for 0 bytes
  const void* bytes = data != nullptr ? data : &empty;
  return SetPrinterDataExW(printer, KeyName(subkey).c_str(), name, type,
                           static_cast<LPBYTE>(const_cast<void*>(bytes)), size) == ERROR_SUCCESS;
}

// A new identity text: the driver name, ':' and a fresh UUID.
bool MakePrinterId(HANDLE printer, std::u16string* id) {
  UUID uuid;
  if (UuidCreate(&uuid) != RPC_S_OK) return false;  // a local-only UUID is not good enough
  RPC_WSTR text = nullptr;
  if (UuidToStringW(&uuid, &text) != RPC_S_OK || text == nullptr) return false;
  std::u16string uuidText(reinterpret_cast<const char16_t*>(text));
  RpcStringFreeW(&text);
  *id = GetDriverName(printer) + u":" + uuidText;
  return true;
}

// Holds the machine-wide identity mutex for one scope. When the mutex
// cannot be had the work goes on unguarded: the read-back after the store
// still gives every caller the stored text.
class PrinterIdGuard : public CNamedMutexHold {
 public:
  PrinterIdGuard() : CNamedMutexHold(kPrinterIdMutexName, kPrinterIdMutexWaitMs) {}
};

}  // namespace

// ---- Reads --------------------------------------------------------------------------

bool GetPrinterDataString(HANDLE printer, const WCHAR* subkey, const WCHAR* name, std::u16string* out) {
  if (name == nullptr || out == nullptr) return false;
  DWORD type = kTypeUnknown;
  std::vector<BYTE> data;
  if (ReadValue(printer, KeyName(subkey), name, &type, &data) != ERROR_SUCCESS) return false;
  if (type != REG_SZ || data.empty()) return false;
  *out = TextOf(data);
  return true;
}

bool GetPrinterDataMultiSz(HANDLE printer, const WCHAR* subkey, const WCHAR* name, WideList* out) {
  if (out == nullptr) return false;
  out->clear();
  if (name == nullptr) return false;
  DWORD type = kTypeUnknown;
  std::vector<BYTE> data;
  if (ReadValue(printer, KeyName(subkey), name, &type, &data) != ERROR_SUCCESS) return false;
  if (type != REG_MULTI_SZ || data.empty()) return false;
  const size_t units = data.size() / sizeof(char16_t);
  std::u16string all(units, u'\0');
  std::memcpy(all.data(), data.data(), units * sizeof(char16_t));
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(u'\0', start);
    if (end == std::u16string::npos) end = all.size();
    if (end == start) break;  // the empty entry ends the list
    out->push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool GetPrinterDataDword(HANDLE printer, const WCHAR* subkey, const WCHAR* name, DWORD* out) {
  if (name == nullptr || out == nullptr) return false;
  DWORD value = 0, type = 0, needed = 0;
  if (GetPrinterDataExW(printer, KeyName(subkey).c_str(), name, &type, reinterpret_cast<LPBYTE>(&value),
                        sizeof(value), &needed) != ERROR_SUCCESS)
    return false;
  *out = value;
  return true;
}

bool GetPrinterDataBinary(HANDLE printer, const WCHAR* subkey, const WCHAR* name, std::vector<BYTE>* out) {
  if (out == nullptr) return false;
  out->clear();
  if (name == nullptr) return false;
  DWORD type = kTypeUnknown;
  std::vector<BYTE> data;
  if (ReadValue(printer, KeyName(subkey), name, &type, &data) != ERROR_SUCCESS) return false;
  if (type != REG_BINARY || data.empty()) return false;
  *out = std::move(data);
  return true;
}

bool GetPrinterDataBinaryBuffer(HANDLE printer, const WCHAR* subkey, const WCHAR* name, DWORD* size, BYTE* buffer) {
  if (name == nullptr || size == nullptr) return false;
  const std::u16string key = KeyName(subkey);
  DWORD type = kTypeUnknown, needed = 0;
  if (GetPrinterDataExW(printer, key.c_str(), name, &type, nullptr, 0, &needed) != ERROR_MORE_DATA) return false;
  if ((type != kTypeUnknown && type != REG_BINARY) || needed == 0) return false;
  if (needed > *size) {
    *size = needed;
    return false;
  }
  if (buffer == nullptr) return false;
  type = kTypeUnknown;
  return GetPrinterDataExW(printer, key.c_str(), name, &type, buffer, *size, &needed) == ERROR_SUCCESS &&
         type == REG_BINARY;
}

std::unique_ptr<BYTE[]> GetPrinterDataAlloc(HANDLE printer, const WCHAR* name, DWORD* size) {
  if (name == nullptr || size == nullptr) return nullptr;
  std::vector<BYTE> data;
  DWORD type = 0;
  if (ReadValue(printer, kPrinterDriverDataKey, name, &type, &data) != ERROR_SUCCESS || data.empty()) return nullptr;
  auto buffer = std::make_unique<BYTE[]>(data.size());
  std::copy(data.begin(), data.end(), buffer.get());
  *size = static_cast<DWORD>(data.size());
  return buffer;
}

// ---- Writes and deletes -------------------------------------------------------------

bool SetPrinterDataString(HANDLE printer, const WCHAR* subkey, const WCHAR* name, const std::u16string& text) {
  return Write(printer, subkey, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

bool SetPrinterDataMultiSz(HANDLE printer, const WCHAR* subkey, const WCHAR* name, const WideList& entries) {
  std::u16string block;
  for (const std::u16string& entry : entries) block.append(entry).push_back(u'\0');
  block.push_back(u'\0');  // the list's end (a lone NUL for an empty list)
  return Write(printer, subkey, name, REG_MULTI_SZ, block.data(), static_cast<DWORD>(block.size() * sizeof(char16_t)));
}

bool SetPrinterDataDword(HANDLE printer, const WCHAR* subkey, const WCHAR* name, DWORD value) {
  return Write(printer, subkey, name, REG_DWORD, &value, sizeof(value));
}

bool SetPrinterDataBytes(HANDLE printer, const WCHAR* subkey, const WCHAR* name, std::vector<BYTE>&& bytes) {
  std::vector<BYTE> taken = std::move(bytes);
  bytes.clear();
  return Write(printer, subkey, name, REG_BINARY, taken.data(), static_cast<DWORD>(taken.size()));
}

bool SetPrinterDataBinary(HANDLE printer, const WCHAR* subkey, const WCHAR* name, const void* buffer, DWORD size) {
  if (name == nullptr || *name == u'\0' || buffer == nullptr || size == 0) return false;
  return Write(printer, subkey, name, REG_BINARY, buffer, size);
}

bool SetPrinterDataBinaryRaw(HANDLE printer, const WCHAR* name, const void* buffer, DWORD size) {
  if (name == nullptr || *name == u'\0' || buffer == nullptr || size == 0) return false;
  return Write(printer, nullptr, name, REG_BINARY, buffer, size);
}

bool DeletePrinterDataValue(HANDLE printer, const WCHAR* subkey, const WCHAR* name) {
  if (name == nullptr || *name == u'\0') return false;
  return DeletePrinterDataExW(printer, KeyName(subkey).c_str(), name) == ERROR_SUCCESS;
}

// ---- Identity ---------------------------------------------------------------------------

DWORD QueryStoredPrinterId(HANDLE printer, std::u16string* out) {
  DWORD type = kTypeUnknown;
  std::vector<BYTE> data;
  DWORD rc = ReadValue(printer, kPrinterDriverDataKey, kPrinterIdValue, &type, &data);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ || data.empty()) return ERROR_FILE_NOT_FOUND;
  if (out != nullptr) *out = TextOf(data);
  return ERROR_SUCCESS;
}

bool StorePrinterId(HANDLE printer, const std::u16string& id) {
  return SetPrinterDataString(printer, nullptr, kPrinterIdValue, id);
}

bool GetPrinterId(HANDLE printer, std::u16string* out) {
  std::u16string id;
  if (GetPrinterDataString(printer, nullptr, kPrinterIdValue, &id)) {
    if (out != nullptr) *out = id;
    return true;
  }
  std::u16string made;
  if (!MakePrinterId(printer, &made)) return false;

  // Two processes may get here for one printer at the same moment. Under the
  // machine-wide mutex the first one stores its text and every later one
  // finds it; each then answers what is stored, never a text of its own that
  // another process has overwritten.
  PrinterIdGuard guard;
  if (!GetPrinterDataString(printer, nullptr, kPrinterIdValue, &id)) {
    if (!StorePrinterId(printer, made)) return false;
    if (!GetPrinterDataString(printer, nullptr, kPrinterIdValue, &id)) id = made;
  }
  if (out != nullptr) *out = id;
  return true;
}

}  // namespace Kzpf
