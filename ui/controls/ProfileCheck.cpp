/*
 * Decides from the path's length and the first 132 bytes whether a profile is usable, and leaves
 * the reason in result_. The checks run in a fixed order and the first to fail sets the code:
 * path, opening, size, signature, colour space, connection space, device class. The accepted code
 * is already stored at the signature step, so a later refusal has to overwrite it.
 */
#include "ProfileCheck.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>

#include "DeviceModelMgr.h"
#include "KzText.h"

namespace Kzpf {
namespace {

// The 128-byte header and the tag count.
constexpr DWORD kHeaderBytes = 132;

// Header fields are four bytes without a terminator, so the trailing blank of "RGB " counts and a
// string comparison would not do.
bool FieldIs(const BYTE* header, size_t at, const char* tag) { return std::memcmp(header + at, tag, 4) == 0; }

// Closes the file on every path out of the check.
struct FileHandle {
  HANDLE handle;
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

bool CCommCheckICCProFile::CheckProfileFile() {
  int64_t maxLength = 0;
  std::vector<std::string> values;
  if (manager_ != nullptr && SUCCEEDED(manager_->GetFeatureAttribute(feature_, "*MaxLength:", values)) &&
      !values.empty()) {
    maxLength = std::atoll(values.front().c_str());
  }
  const size_t length = WideToUtf8(path_).size();
  // maxLength stays 0 without a manager or the attribute, and then any path is refused.
  if (length < 1 || static_cast<int64_t>(length) > maxLength) {
    result_ = kProfileBadPath;
    return false;
  }
  result_ = 0;
  FileHandle file{CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    result_ = kProfileCannotOpen;
    return false;
  }
  BYTE header[kHeaderBytes] = {};
  DWORD read = 0;
  // A short read at the end of a small file may come in pieces.
  while (read < kHeaderBytes) {
    DWORD got = 0;
    // A read of 0 bytes is the end of the file; `read` then stays below 132.
    if (!ReadFile(file.handle, header + read, kHeaderBytes - read, &got, nullptr) || got == 0) break;
    read += got;
  }
  if (read < kHeaderBytes) {
    result_ = kProfileTooShort;
    return false;
  }
  if (FieldIs(header, 36, "acsp")) {
    result_ = kProfileAcsp;
  } else if (FieldIs(header, 36, "nicc")) {
    result_ = kProfileNicc;
  } else {
    result_ = kProfileNoSignature;
    return false;
  }
  if (!FieldIs(header, 16, "RGB ")) {
    result_ = kProfileNotRgbDevice;
    return false;
  }
  if (!FieldIs(header, 20, "XYZ ") && !FieldIs(header, 20, "Lab ")) {
    result_ = kProfileBadConnection;
    return false;
  }
  if (!FieldIs(header, 12, "mntr") && !FieldIs(header, 12, "scnr")) {
    result_ = kProfileNotRgbDevice;
    return false;
  }
  return true;
}

}  // namespace Kzpf
