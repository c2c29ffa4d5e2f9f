#include "DxdSingleton.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "DriverInfo.h"
#include "DxdAccess.h"
#include "KzFile.h"
#include "Locks.h"
#include "PreConfigInfo.h"
#include "ProcessState.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace Kzpf {

namespace {

// One file's part of the fingerprint; 0 when the file does not exist.
DWORD HashOneFile(const std::u16string& path) {
  // The directory data of the one file, without a directory search.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  size_t slash = path.rfind(u'\\');
  const std::u16string name = slash == std::u16string::npos ? std::u16string() : path.substr(slash + 1);
  CMyHash hash;
  hash.AddWideString(name.c_str());
  hash.AddDword(data.dwFileAttributes);
  hash.AddDword(data.ftLastWriteTime.dwLowDateTime);
  hash.AddDword(data.nFileSizeLow);
  return hash.GetValue();
}

void RestoreLastWriteTime(const std::u16string& path, const FILETIME& time) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
}

// A cache image is taken only when the reader accepted it (the reader checks
// every table, index and offset), it is stamped as a cache, and it belongs to
// the files as they are now.
bool IsUsableCache(const DxdBinaryImage& image, DWORD fingerprint) {
  return !image.IsEmpty() && image.Magic() == DxdBinaryImage::kMagicCache && image.Fingerprint() == fingerprint;
}

// Driver names compare without regard to case, as the spooler's do.
std::u16string DriverKey(HANDLE printer) { return qvplat::ToUpper(GetDriverName(printer)); }

}  // namespace

// ---- CMyHash --------------------------------------------------------------------

void CMyHash::AddWord(WORD w) {
  AddByte(static_cast<BYTE>(w & 0xFF));
  AddByte(static_cast<BYTE>(w >> 8));
}

void CMyHash::AddDword(DWORD d) {
  for (int i = 0; i < 4; ++i) AddByte(static_cast<BYTE>(d >> (8 * i)));
}

void CMyHash::AddWideString(const WCHAR* text) {
  if (text == nullptr) return;
  for (const WCHAR* c = text; *c != 0; ++c) AddWord(static_cast<WORD>(*c));
}

// ---- Fingerprint and cache file ----------------------------------------------------

DWORD HashDxdFiles(const CDxdFileInfo& files, const std::u16string& customizationFile) {
  CMyHash outer;
  std::vector<std::u16string> hashed;
  for (DWORD i = 0; i < files.GetFileCount(); ++i) {
    hashed.push_back(files.GetFile(i));
    outer.AddDword(HashOneFile(hashed.back()));
  }
  outer.AddDword(HashOneFile(customizationFile));
  hashed.push_back(customizationFile);
  // Files that the description files include are dependent files as well
  // (".dxi"); a change to one of them must not leave a stale cache behind.
  // The cache file itself may be listed (".dxdc") and stays out: rewriting it
  // must not change the fingerprint.
  for (const std::u16string& file : files.DependentFiles()) {
    if (HasFileExtension(file, u".dxdc") || std::find(hashed.begin(), hashed.end(), file) != hashed.end()) continue;
    outer.AddDword(HashOneFile(file));
  }
  return outer.GetValue();
}

bool WriteCacheFile(DxdBinaryImage& image, const CDxdFileInfo& files, DWORD fingerprint, std::u16string* written) {
  if (image.IsEmpty()) return false;
  image.SetMagic(DxdBinaryImage::kMagicCache);
  image.SetFingerprint(fingerprint);
  for (DWORD place = 0; place < files.GetCacheLocationCount(); ++place) {
    const std::u16string path = files.GetCacheFilePath(place);
    if (path.empty()) continue;
    WIN32_FIND_DATAW previous{};
    const bool existed = FindFileData(path.c_str(), &previous);
    DWORD bytes = 0;
    {
      CKzFile file;
      if (!file.Open(path.c_str(), CKzFile::kWrite)) continue;
      bytes = image.WriteTo(file);
    }
    if (existed) RestoreLastWriteTime(path, previous.ftLastWriteTime);
    if (bytes == image.TotalSize()) {
      if (written != nullptr) *written = path;
      return true;
    }
  }
  return false;
}

std::unique_ptr<CDeviceDescription_PlugIn_bin> LoadDescription(HANDLE printer, DescriptionLoadInfo* info) {
  const CDxdFileInfo files(printer);
  // The customisation file is the first ".cfg" among the dependent files
  // just read, as FindDependentFile would find it.
  std::u16string customization;
  for (const std::u16string& file : files.DependentFiles()) {
    if (HasFileExtension(file, u".cfg")) {
      customization = file;
      break;
    }
  }
  const DWORD fingerprint = HashDxdFiles(files, customization);
  DescriptionLoadInfo load;

  std::unique_ptr<DxdBinaryImage> image;
  for (DWORD place = 0; place < files.GetCacheLocationCount() && !image; ++place) {
    const std::u16string path = files.GetCacheFilePath(place);
    if (path.empty()) continue;
    std::unique_ptr<DxdBinaryImage> candidate = DxdBinaryImage::ReadFromFile(path.c_str());
    if (IsUsableCache(*candidate, fingerprint)) {
      image = std::move(candidate);
      load.origin = DescriptionOrigin::kCache;
      load.cacheFile = path;
    }
  }

  if (!image) {
    std::vector<std::u16string> sources;
    for (DWORD i = 0; i < files.GetFileCount(); ++i) sources.push_back(files.GetFile(i));
    // The pre-configuration is merged after the driver's own files, from a
    // temporary file that is gone again whatever the parse does.
    std::u16string preConfig;
    if (!sources.empty() && !customization.empty()) {
      CPreConfigInfo preConfigInfo(printer, customization.c_str());
      if (preConfigInfo.WriteTempDxd(&preConfig)) sources.push_back(preConfig);
    }
    try {
      image = CompileDescriptionFiles(sources);  // no files: " is not found"
    } catch (...) {
      if (!preConfig.empty()) DeleteFileW(preConfig.c_str());
      throw;
    }
    if (!preConfig.empty()) DeleteFileW(preConfig.c_str());
    WriteCacheFile(*image, files, fingerprint, &load.cacheFile);
    load.origin = DescriptionOrigin::kParsed;
  }

  auto description = std::make_unique<CDeviceDescription_PlugIn_bin>(std::move(image));
  description->SetSourcePath(files.GetFile(0));
  // A description file cut short parses into a description without its
  // features; whoever loads it, lists or prints, refuses it alike.
  const char* const* features = nullptr;
  DWORD featureCount = 0;
  if (description->GetValueList(nullptr, &features, &featureCount, "*Feature:", false) != S_OK ||
      features == nullptr || featureCount == 0)
    throw std::invalid_argument(qvplat::ToUtf8(files.GetFile(0)) + ": the description holds no features");
  description->SetOption(fingerprint);
  if (info != nullptr) *info = load;
  return description;
}

// ---- CDXDSingleton --------------------------------------------------------------------

CDXDSingleton* CDXDSingleton::GetInstance() {
  return ProcessObject<CDXDSingleton, DescriptionDataLock>::Get(
      [] { return std::unique_ptr<CDXDSingleton>(new CDXDSingleton); });
}

CDXDSingleton::~CDXDSingleton() {
  CCriticalSection2Lock hold(DescriptionDataLock());
  descriptions_.clear();
}

CDeviceDescription_PlugIn_bin* CDXDSingleton::GetDeviceDescription(HANDLE printer) {
  CCriticalSection2Lock hold(DescriptionDataLock());
  printer_ = printer;
  const std::u16string key = DriverKey(printer);
  auto it = descriptions_.find(key);
  if (it != descriptions_.end()) return it->second.get();
  DescriptionLoadInfo info;
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description = LoadDescription(printer, &info);
  CDeviceDescription_PlugIn_bin* result = description.get();
  descriptions_.emplace(key, std::move(description));
  lastLoad_ = std::move(info);
  return result;
}

DWORD CDXDSingleton::HashDxdFiles(const CDxdFileInfo& files, const std::u16string& customizationFile) {
  return Kzpf::HashDxdFiles(files, customizationFile);
}

DescriptionLoadInfo CDXDSingleton::LastLoadInfo() {
  CCriticalSection2Lock hold(DescriptionDataLock());
  return lastLoad_;
}

std::u16string GetDriverRegKeyPath(HANDLE printer) {
  try {
    return DriverRegKeyPathOf(CDXDSingleton::GetInstance()->GetDeviceDescription(printer));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace Kzpf
