// String resources: string id n is the (n % 16)-th counted string of the
// RT_STRING block n / 16 + 1; the block's language decides for all its
// strings.
#include <cstring>
#include <string>

#include "kernel/resources.h"
#include "qvplat/text.h"
#include "win/resources.h"

namespace {

// The string in the block as it is stored (not terminated); false when the
// block is missing or too short to hold it.
bool FindString(HINSTANCE module, UINT id, const char16_t** text, size_t* length) {
  if (id > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  const uint8_t* data = nullptr;
  DWORD size = 0;
  if (!qvplat::res::FindData(module, MAKEINTRESOURCEW(id / 16 + 1), RT_STRING, &data, &size)) return false;
  size_t at = 0;
  for (UINT slot = 0;; ++slot) {
    uint16_t n;
    if (at + 2 > size) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return false;
    }
    std::memcpy(&n, data + at, 2);
    if (at + 2 + size_t{n} * 2 > size) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return false;
    }
    if (slot == id % 16) {
      *text = reinterpret_cast<const char16_t*>(data + at + 2);
      *length = n;
      return true;
    }
    at += 2 + size_t{n} * 2;
  }
}

}  // namespace

extern "C" {

int WINAPI LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
  if (!buffer || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char16_t* text = nullptr;
  size_t length = 0;
  bool found = FindString(module, id, &text, &length);
  if (size == 0) {
    // The read-only form: the buffer receives a pointer to the string itself.
    const char16_t* pointer = found ? text : nullptr;
    std::memcpy(buffer, &pointer, sizeof pointer);
    return found ? static_cast<int>(length) : 0;
  }
  if (!found) {
    buffer[0] = 0;
    return 0;
  }
  size_t n = length < static_cast<size_t>(size) ? length : static_cast<size_t>(size) - 1;
  std::memcpy(buffer, text, n * sizeof(WCHAR));
  buffer[n] = 0;
  return static_cast<int>(n);
}

int WINAPI LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char16_t* text = nullptr;
  size_t length = 0;
  if (!FindString(module, id, &text, &length)) {
    buffer[0] = 0;
    return 0;
  }
  std::u16string_view wide(text, length);
  std::string bytes = qvplat::ToAnsi(wide);
  if (bytes.size() >= static_cast<size_t>(size)) {
    // Cut before the first character that does not fit whole.
    bytes.clear();
    for (size_t i = 0; i < wide.size();) {
      size_t units = (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size()) ? 2 : 1;
      std::string piece = qvplat::ToAnsi(wide.substr(i, units));
      if (bytes.size() + piece.size() >= static_cast<size_t>(size)) break;
      bytes += piece;
      i += units;
    }
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = 0;
  return static_cast<int>(bytes.size());
}

}  // extern "C"
