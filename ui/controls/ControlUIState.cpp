/*
 * Derives the help file path from the current printer handle at each call, storing nothing.
 */
#include "ControlUIState.h"

#include "DriverInfo.h"

namespace Kzpf {

bool CControlUIState::GetHelpFilePath(std::u16string& path) const {
  path = printer_ != nullptr ? FindDependentFile(printer_, u".chm") : std::u16string();
  return !path.empty();
}

}  // namespace Kzpf
