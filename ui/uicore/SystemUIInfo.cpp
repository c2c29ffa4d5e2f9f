#include "SystemUIInfo.h"

#include <cstring>
#include <vector>

#include "DocPropFile.h"
#include "DriverInfo.h"
#include "DxdSingleton.h"
#include "SystemEnv.h"
#include "qvplat/text.h"
#include "win/registry.h"
#include "win/window.h"
#include "win/winspool.h"

namespace Kzpf {

// ---- The session --------------------------------------------------------------------------
CSystemUIInfo::CSystemUIInfo(HANDLE comPropSheet, OEMUIPSPARAM* param, PFNCOMPROPSHEET comPropSheetFunction,
                             int sessionKind)
    : sessionKind_(sessionKind), comPropSheet_(comPropSheet), param_(param),
      comPropSheetFunction_(comPropSheetFunction) {
  if (param == nullptr) return;
  printer_ = param->hPrinter;
  if (param->pPrinterName != nullptr) printerName_ = param->pPrinterName;
  const DWORD withheld = sessionKind == kSessionDocumentProperties ? kDocumentNoPermission : kDeviceNoPermission;
  permission_ = (param->dwFlags & withheld) == 0;
  sheetMade_ = true;
}

bool CSystemUIInfo::GetHelpFilePath(std::u16string* path) {
  if (path == nullptr || printer_ == nullptr) return false;
  *path = FindDependentFile(printer_, u".chm");
  return !path->empty();
}

int CSystemUIInfo::GetInvocationSource(HWND window, int* detail) {
  if (invocation_ == kInvocationNotKnown) {
    int kind = 3;
    if (param_ != nullptr)
      kind = sessionKind_ != kSessionDocumentProperties ? 0 : (param_->dwFlags & kUserDefaultFlag) != 0 ? 1 : 2;
    const std::u16string driver = printer_ != nullptr ? GetDriverName(printer_) : std::u16string();
    invocation_ = DetermineInvocationSource(window, driver.c_str(), kind, &invocationDetail_);
  }
  if (detail != nullptr) *detail = invocationDetail_;
  return invocation_;
}

CPrintingUIInfo::CPrintingUIInfo(HANDLE printer)
    : CSystemUIInfo(nullptr, nullptr, nullptr, kSessionDocumentProperties) {
  if (printer == nullptr) return;
  printer_ = printer;
  DWORD needed = 0;
  GetPrinterW(printer, 4, nullptr, 0, &needed);
  if (needed != 0) {
    std::vector<BYTE> info(needed);
    if (GetPrinterW(printer, 4, info.data(), needed, &needed)) {
      const auto* level4 = reinterpret_cast<const PRINTER_INFO_4W*>(info.data());
      if (level4->pPrinterName != nullptr) printerName_ = level4->pPrinterName;
    }
  }
  permission_ = true;
}

// ---- Temporary document-property files ----------------------------------------------------------
namespace {

constexpr ULONGLONG kOldEnough = 1000;  // high FILETIME words: about 119.3 hours

// A key under HKEY_CURRENT_USER, closed with the object.
class Key {
 public:
  Key(const std::u16string& path, REGSAM access, bool create) {
    const LONG status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, access, nullptr,
                                                 &key_, nullptr)
                               : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key_);
    if (status != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

bool FileExists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool IsOwnTempFile(const std::u16string& path) {
  const std::u16string checked = CheckedDocPropFilePath(path);
  if (checked.empty() || !qvplat::EqualNoCase(checked, path)) return false;
  const size_t slash = path.find_last_of(u"\\/");
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  if (name.size() < 6 || !qvplat::EqualNoCase(name.substr(0, 2), u"kz") ||
      !qvplat::EqualNoCase(name.substr(name.size() - 4), u".tmp"))
    return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

CDocPropFile::CDocPropFile(HANDLE printer) : keyPath_(GetDriverRegKeyPath(printer) + u"\\TempFile") {}

void CDocPropFile::CreateTempFile(std::u16string* path, HWND window) {
  if (path == nullptr) return;
  path->clear();
  WCHAR folder[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return;
  WCHAR file[MAX_PATH] = {};
  if (GetTempFileNameW(folder, u"kz", 0, file) == 0) return;
  if (!Register(file, window)) {
    DeleteFileW(file);
    return;
  }
  *path = file;
}

bool CDocPropFile::Register(const std::u16string& path, HWND window) {
  HWND top = window;
  while (top != nullptr && GetParent(top) != nullptr) top = GetParent(top);
  const auto instance = static_cast<ULONGLONG>(top != nullptr ? GetWindowLongPtrW(top, GWLP_HINSTANCE) : 0);
  const auto handle = static_cast<ULONGLONG>(reinterpret_cast<ULONG_PTR>(top));
  BYTE data[16];
  for (int i = 0; i < 8; ++i) {
    data[i] = static_cast<BYTE>(handle >> (8 * i));
    data[8 + i] = static_cast<BYTE>(instance >> (8 * i));
  }
  const Key key(keyPath_, KEY_ALL_ACCESS, true);
  return key.get() != nullptr &&
         RegSetValueExW(key.get(), path.c_str(), 0, REG_BINARY, data, sizeof data) == ERROR_SUCCESS;
}

bool CDocPropFile::Unregister(const std::u16string& path) {
  const Key key(keyPath_, KEY_WRITE, false);
  return key.get() != nullptr && RegDeleteValueW(key.get(), path.c_str()) == ERROR_SUCCESS;
}

bool CDocPropFile::LoadRegistered(std::map<std::u16string, Owner>* files) {
  files->clear();
  std::vector<std::u16string> names;
  {
    const Key key(keyPath_, KEY_READ, false);
    if (key.get() == nullptr) return false;
    for (DWORD index = 0;; ++index) {
      WCHAR name[MAX_PATH] = {};
      DWORD nameLength = MAX_PATH;
      BYTE data[16] = {};
      DWORD dataSize = sizeof data;
      DWORD type = 0;
      const LONG status = RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, data, &dataSize);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) break;
      const std::u16string path(name, nameLength);
      if (!FileExists(path)) {
        names.push_back(path);
        continue;
      }
      if (status != ERROR_SUCCESS || type != REG_BINARY || dataSize != sizeof data) continue;
      ULONGLONG handle = 0, instance = 0;
      for (int i = 7; i >= 0; --i) {
        handle = (handle << 8) | data[i];
        instance = (instance << 8) | data[8 + i];
      }
      (*files)[path] = Owner{reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle)),
                             reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(instance))};
    }
  }
  // Deleting while enumerating would shift the indexes.
  for (const std::u16string& gone : names) Unregister(gone);
  return !files->empty();
}

void CDocPropFile::Cleanup() {
  std::map<std::u16string, Owner> files;
  if (!LoadRegistered(&files)) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  for (const auto& [path, owner] : files) {
    const bool ownerGone =
        !IsWindow(owner.window) ||
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner.window, GWLP_HINSTANCE)) != owner.instance;
    if (!ownerGone) continue;
    // The values are any program's of this user to write: whatever they
    // name that is not one of the plug-in's own files is never deleted.
    if (!IsOwnTempFile(path)) {
      Unregister(path);
      continue;
    }
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) continue;
    const ULONGLONG current = now.dwHighDateTime, written = attributes.ftLastWriteTime.dwHighDateTime;
    if (current >= written && current - written > kOldEnough && DeleteFileW(path.c_str())) Unregister(path);
  }
}

}  // namespace Kzpf
