/*
 * Asks FindDependentFile for the driver's .chm file; with no printer the path is emptied and the
 * answer is false.
 */
#include "SystemUIInfo.h"

#include "DriverInfo.h"

namespace Kzpf {

bool CSystemUIInfo::GetHelpFilePath(std::u16string& path) const {
  path = printer_ != nullptr ? FindDependentFile(printer_, u".chm") : std::u16string();
  return !path.empty();
}

}  // namespace Kzpf
