// "kzjobowner.dll": a stand-in for the outside job-owner helper that a
// description names under "*DHDLL:". The entry points the plug-ins call,
// each writing a recognisable text within the capacity it is handed
// ("owner:<typed name>", "login:<user>", and the host address as the whole
// attribute text a job header's JOBATTR line carries, "@HOST=127.0.0.1").
// The typed name's characters above 0x7F become '?'.
#include <cstdint>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

int32_t Put(const std::string& text, char* out, uint16_t* capacity) {
  if (out == nullptr || capacity == nullptr || *capacity == 0) return 0;
  const size_t room = *capacity - 1u;
  const size_t length = text.size() < room ? text.size() : room;
  std::memcpy(out, text.data(), length);
  out[length] = 0;
  return 1;
}

}  // namespace

QV_EXPORT int32_t WINAPI DHGetQJTLStringOfJobOwnerFromInputW(
    uint16_t kind, const WCHAR* name, uint16_t flag, void*, char* out, uint16_t* capacity, uint16_t* spare) {
  if (kind != 5 || flag != 1 || name == nullptr) return 0;
  std::string text = "owner:";
  for (const WCHAR* at = name; *at != 0; ++at) text += *at < 0x80 ? static_cast<char>(*at) : '?';
  if (spare != nullptr) *spare = 7;
  return Put(text, out, capacity);
}

QV_EXPORT int32_t WINAPI DHGetQJTLStringOfJobOwnerStringFromUserHostName(
    uint16_t kind, uint16_t flag, void*, char* out, uint16_t* capacity, uint16_t*) {
  if (kind != 5 || flag != 1) return 0;
  return Put("login:user", out, capacity);
}

QV_EXPORT int32_t WINAPI DHGetQJTLStringOfHostAddress(char* out, uint16_t* capacity, uint16_t*) {
  return Put("@HOST=127.0.0.1", out, capacity);
}


