#include "StatusManager.h"

#include <cstring>

#include "qvplat/text.h"

namespace qvstatprov {

namespace {

template <class T>
bool BindOne(HMODULE module, const char* name, T* out) {
  *out = reinterpret_cast<T>(GetProcAddress(module, name));
  return *out != nullptr;
}

}  // namespace

bool StatusManager::Bind() {
  if (module_) return true;
  // Only the system's copy: a QVSRM.DLL in the program's or the current
  // folder is never loaded in its place.
  HMODULE m = LoadLibraryExW(u"QVSRM.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m) return false;
  bool ok = BindOne(m, "OpenManagerExW", &open) && BindOne(m, "CloseManager", &close) &&
            BindOne(m, "GetPrinterStatusW", &get) && BindOne(m, "UpdatePrinterStatusW", &update) &&
            BindOne(m, "SetPrinterStatusDirectA", &direct) && BindOne(m, "SetNotificationMsgExW", &notify) &&
            BindOne(m, "KillNotificationMsg", &kill);
  if (!ok) {
    FreeLibrary(m);
    *this = StatusManager();
    return false;
  }
  BindOne(m, "RegSetValueHKLM", &regSetHklm);
  module_ = m;
  return true;
}

void StatusManager::Unbind() {
  if (module_) FreeLibrary(module_);
  *this = StatusManager();
}

StatusManager& Manager() {
  static StatusManager manager;
  return manager;
}

std::shared_ptr<ManagerHandle> ManagerHandle::Open(const std::u16string& printer) {
  StatusManager& m = Manager();
  if (!m.bound()) return nullptr;
  QVSRM_HANDLE h = 0;
  if (m.open(printer.c_str(), u"", QVSRM_CLIENT_STATUS_PROVIDER, &h) != QVSRM_OK || !h) return nullptr;
  return std::shared_ptr<ManagerHandle>(new ManagerHandle(h));
}

ManagerHandle::~ManagerHandle() {
  if (Manager().bound()) Manager().close(handle_);
}

bool ManagerHandle::Read(const char16_t* name, std::vector<BYTE>* out, DWORD max) const {
  StatusManager& m = Manager();
  DWORD size = 0;
  int rc = m.get(handle_, name, nullptr, 0, &size);
  if (rc != QVSRM_E_NOBUFFER && rc != QVSRM_OK) return false;
  if (size == 0) {
    out->clear();
    return true;
  }
  out->assign(size, 0);
  if (m.get(handle_, name, out->data(), size, &size) != QVSRM_OK) return false;
  out->resize(std::min(size, max));
  return true;
}

bool ManagerHandle::ReadDword(const char16_t* name, DWORD* out) const {
  std::vector<BYTE> value;
  if (!Read(name, &value, 4) || value.size() < 4) return false;
  std::memcpy(out, value.data(), 4);
  return true;
}

bool ManagerHandle::ReadText(const char16_t* name, std::u16string* out) const {
  std::vector<BYTE> value;
  if (!Read(name, &value, 4096)) return false;
  out->clear();
  for (size_t i = 0; i + 1 < value.size(); i += 2) {
    char16_t c = static_cast<char16_t>(value[i] | (value[i + 1] << 8));
    if (!c) break;
    out->push_back(c);
  }
  return true;
}

int ManagerHandle::WriteDword(const char16_t* name, DWORD value) const { return Write(name, &value, 4); }

int ManagerHandle::Write(const char16_t* name, const void* data, DWORD size) const {
  return Manager().update(handle_, name, data, size);
}

PortData ParsePortEx(const std::vector<BYTE>& value) {
  PortData out;
  if (value.size() >= 8) std::memcpy(&out.flags, value.data() + 4, 4);
  std::string port;
  for (size_t i = 8; i < value.size() && value[i]; ++i) port.push_back(static_cast<char>(value[i]));
  out.port = qvplat::FromAnsi(port);
  return out;
}

}  // namespace qvstatprov
