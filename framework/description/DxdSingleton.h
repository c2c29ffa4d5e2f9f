// The device description of a printer's driver, loaded once per process and
// driver. On first use for a driver the loader finds the driver's description
// files among its dependent files, computes a fingerprint of them and of the
// customisation file, and either takes a compiled cache file whose
// fingerprint matches or parses the files, merges the administrator's
// pre-configuration, compiles the result and writes it as the cache file for
// the next process. Both driver plug-ins carry this code and share the cache.
//
// The cache file lies in the driver's folder or, when that cannot be written,
// in the user's temporary folder. A cache file is read from disk and may have
// been put there by anyone who can write there: it is checked completely
// before use (a damaged or inconsistent image is a miss), and it must carry
// the cache magic and the fingerprint of the current files.
//
// Parse errors throw std::invalid_argument; nothing is kept after a failure,
// and the next request tries again.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <windows.h>

#include "DeviceDescription.h"
#include "DxdFileInfo.h"
#include "DxdImage.h"

namespace Kzpf {

// The fingerprint hash: h = h * 137 + b over bytes, modulo 2^32.
class CMyHash {
 public:
  virtual DWORD GetValue() const { return value_; }
  virtual void AddByte(BYTE b) { value_ = value_ * 137u + b; }
  // Low byte first.
  virtual void AddWord(WORD w);
  virtual void AddDword(DWORD d);
  // Every code unit up to the terminator, through AddWord.
  virtual void AddWideString(const WCHAR* text);

  virtual ~CMyHash() = default;

 private:
  DWORD value_ = 0;
};

// The fingerprint of the description files (in merge order), the
// customisation file and then the driver's other dependent files (those the
// description files include among them; the cache file's own name left out):
// per file that exists, the hash of its name, attributes, low write time and
// low size; 0 for a file that does not. Only directory information is read.
DWORD HashDxdFiles(const CDxdFileInfo& files, const std::u16string& customizationFile);

// Stamps the image as a cache ("CDXD" and the fingerprint) and writes it to
// the first place that takes it whole. A file that is replaced keeps its
// last-write time. True when one place took it; its path in `written`.
bool WriteCacheFile(DxdBinaryImage& image, const CDxdFileInfo& files, DWORD fingerprint,
                    std::u16string* written = nullptr);

// Where a loaded description came from.
enum class DescriptionOrigin { kNone, kParsed, kCache };

struct DescriptionLoadInfo {
  DescriptionOrigin origin = DescriptionOrigin::kNone;
  // The cache file read, or the one written after parsing (empty when none
  // could be written).
  std::u16string cacheFile;
};

// One load of a printer's description, cache first; never null (failures
// throw). The description's source path is the first description file and
// its option the fingerprint.
std::unique_ptr<CDeviceDescription_PlugIn_bin> LoadDescription(HANDLE printer, DescriptionLoadInfo* info = nullptr);

class CDXDSingleton {
 public:
  // The one loader of the process, made on first use under
  // DescriptionDataLock and destroyed at process exit.
  static CDXDSingleton* GetInstance();

  CDXDSingleton(const CDXDSingleton&) = delete;
  CDXDSingleton& operator=(const CDXDSingleton&) = delete;

  // Deletes the descriptions under DescriptionDataLock.
  virtual ~CDXDSingleton();
  // The description of the printer's driver, loaded on the first request for
  // that driver; every later printer of the same driver gets the same one.
  // Never null; the loader keeps ownership. Throws what the load throws.
  virtual CDeviceDescription_PlugIn_bin* GetDeviceDescription(HANDLE printer);
  virtual DWORD HashDxdFiles(const CDxdFileInfo& files, const std::u16string& customizationFile);

  // How the latest description that this loader made was obtained.
  DescriptionLoadInfo LastLoadInfo();

 private:
  CDXDSingleton() = default;

  // Driver name (ASCII letters upper-cased) -> description.
  std::map<std::u16string, std::unique_ptr<CDeviceDescription_PlugIn_bin>> descriptions_;
  HANDLE printer_ = nullptr;  // the handle of the latest request
  DescriptionLoadInfo lastLoad_;
};

// The driver's key of the per-user store for the printer's description
// (DriverRegKeyPathOf over the process's loader); empty when the description
// cannot be loaded.
std::u16string GetDriverRegKeyPath(HANDLE printer);

}  // namespace Kzpf
