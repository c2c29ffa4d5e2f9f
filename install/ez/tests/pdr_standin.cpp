// The driver-recovery library's stand-in: each call appends a line to the
// host file QVEZ_PDR_LOG names (its name, key and printer), and the backup
// copy hands the caller a key of its own, so that a test sees which key
// reaches the printer's settings.
#include <cstdio>
#include <cstdlib>

#include "windows.h"

namespace {

void Log(const char* call, unsigned key, const char* printer) {
  const char* path = std::getenv("QVEZ_PDR_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %04X %s\n", call, key, printer ? printer : "(none)");
    std::fclose(f);
  }
}

}  // namespace

QV_EXPORT int WINAPI PDRecover_DeleteBackupReg(WORD, UINT_PTR, UINT_PTR, WORD key) {
  Log("DeleteBackupReg", key, nullptr);
  return 1;
}

QV_EXPORT int WINAPI PDRecover_CopyToBackupReg(WORD, UINT_PTR, UINT_PTR, WORD* key, const char* printer) {
  Log("CopyToBackupReg", key ? *key : 0xFFFF, printer);
  if (key) *key = static_cast<WORD>(*key + 0x0107);
  return 1;
}

QV_EXPORT int WINAPI PDRecover_CheckAndRecover(WORD, UINT_PTR, UINT_PTR, WORD key, const char* printer) {
  Log("CheckAndRecover", key, printer);
  return 1;
}
