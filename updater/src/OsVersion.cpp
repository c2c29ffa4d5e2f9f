/*
 * Fills the Windows version record at construction, zeroed except for its size on failure.
 */
#include "qvupd/OsVersion.h"

namespace qvupd {

COSVersion::COSVersion() {
  info_.dwOSVersionInfoSize = sizeof info_;
  if (!GetVersionExW(&info_)) {
    info_ = OSVERSIONINFOW{};
    info_.dwOSVersionInfoSize = sizeof info_;
  }
}

}  // namespace qvupd
