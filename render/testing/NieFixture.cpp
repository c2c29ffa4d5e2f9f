// A stand-in image-enhancement library for the tests: it records its calls,
// darkens every byte by one in the conversion and fails where a test asks.
#include <cstdint>
#include <cstring>

#include <windows.h>

namespace {
int g_calls[8];
int g_failConvert;
int g_endAnswer;
}  // namespace

QV_EXPORT void* WINAPI NIE_LoadNIE32(const WCHAR* engine) {
  ++g_calls[0];
  HANDLE file = CreateFileW(engine, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  CloseHandle(file);
  return &g_calls;
}
QV_EXPORT uint16_t WINAPI NIE_FreeNIE32(void*) { return static_cast<uint16_t>(++g_calls[1] * 0); }
QV_EXPORT uint16_t WINAPI NIE_CreateParam_Begin32(void*, int) { return static_cast<uint16_t>(++g_calls[2] * 0); }
QV_EXPORT uint16_t WINAPI NIE_CreateParam32(void*, const uint8_t*, uint16_t, uint16_t) {
  return static_cast<uint16_t>(++g_calls[3] * 0);
}
QV_EXPORT uint16_t WINAPI NIE_CreateParam_End32(void*) {
  ++g_calls[4];
  return static_cast<uint16_t>(g_endAnswer);
}
QV_EXPORT uint16_t WINAPI NIE_DeleteParam32(void*) { return static_cast<uint16_t>(++g_calls[5] * 0); }
QV_EXPORT uint16_t WINAPI NIE_ColorConvert32(void*, const uint8_t* in, uint8_t* out, uint16_t width, uint16_t height) {
  ++g_calls[6];
  if (g_failConvert) return 7;
  for (size_t i = 0; i < static_cast<size_t>(width) * height * 3; ++i) out[i] = in[i] ? in[i] - 1 : 0;
  return 0;
}
// For the tests: the call counts (load, free, begin, param, end, delete, convert) and the answers.
QV_EXPORT int* WINAPI NieFixtureCalls() { return g_calls; }
QV_EXPORT void WINAPI NieFixtureAnswers(int failConvert, int endAnswer) {
  g_failConvert = failConvert;
  g_endAnswer = endAnswer;
  std::memset(g_calls, 0, sizeof(g_calls));
}
