/*
 * Reads one description entry as a number and clears its low four bits, so "0x7B3" and "0x7BF"
 * both give 0x7B0.
 */
#include "ModelNumber.h"

#include "KzText.h"

namespace Kzpf {

DWORD DescriptionModelNumber(CDeviceDescription_PlugIn* description) {
  if (description == nullptr) return 0;
  const char* text = nullptr;
  DWORD size = 0;
  if (FAILED(description->GetValue(nullptr, &text, &size, "*ModelID:", 0)) || text == nullptr) return 0;
  return StringToNumber(text) & 0xFFFFFFF0u;
}

}  // namespace Kzpf
