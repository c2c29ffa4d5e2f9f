// Whether a file the user names is a colour profile the driver can use: an
// ICC profile (signature "acsp", or the older "nicc") of an RGB monitor or
// scanner whose connection space is XYZ or Lab, named by a path no longer
// than the feature's "*MaxLength:" allows. The colour-profile settings show
// a message by the result code.
#pragma once

#include <cstdint>
#include <string>

namespace Kzpf {

class IDeviceModelMgr;

// Result codes of CCommCheckICCProFile::CheckProfileFile.
inline constexpr int32_t kProfileAcsp = 1;            // accepted, signature "acsp"
inline constexpr int32_t kProfileNicc = 2;            // accepted, signature "nicc"
inline constexpr int32_t kProfileCannotOpen = -2;     // the file cannot be opened
inline constexpr int32_t kProfileTooShort = -3;       // fewer than 132 bytes
inline constexpr int32_t kProfileNoSignature = -5;    // bytes 36 to 39 are neither
inline constexpr int32_t kProfileNotRgbDevice = -6;   // not RGB, or neither monitor nor scanner
inline constexpr int32_t kProfileBadConnection = -7;  // connection space neither XYZ nor Lab
inline constexpr int32_t kProfileBadPath = -10;       // empty, or longer than "*MaxLength:"

class CCommCheckICCProFile {
 public:
  // `feature`: whose "*MaxLength:" limits the path (in UTF-8 bytes).
  CCommCheckICCProFile(const std::string& feature, const std::u16string& path, IDeviceModelMgr* manager)
      : feature_(feature), path_(path), manager_(manager) {}
  virtual ~CCommCheckICCProFile() = default;

  // True for an acceptable file; the code says which check decided.
  bool CheckProfileFile();
  int32_t GetResult() const { return result_; }

 private:
  std::string feature_;
  std::u16string path_;
  IDeviceModelMgr* manager_;  // not owned
  int32_t result_ = 0;
};

}  // namespace Kzpf
