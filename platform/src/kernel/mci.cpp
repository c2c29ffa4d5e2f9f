// The Media Control Interface, recorded (win/mmsystem.h).
#include "win/mmsystem.h"

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "qvplat/recorded_calls.h"

namespace {

std::mutex g_mciLock;
std::set<MCIDEVICEID> g_mciOpen;
std::atomic<MCIDEVICEID> g_mciNext{1};

std::string Hex(uintptr_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(v));
  return text;
}

}  // namespace

extern "C" MCIERROR WINAPI mciSendCommandA(MCIDEVICEID IDDevice, UINT uMsg, DWORD_PTR fdwCommand, DWORD_PTR dwParam) {
  if (uMsg == MCI_OPEN) {
    auto* open = reinterpret_cast<LPMCI_OPEN_PARMSA>(dwParam);
    if (!open) return MCIERR_NULL_PARAMETER_BLOCK;
    std::string type = (fdwCommand & MCI_OPEN_TYPE_ID)
                           ? std::to_string(reinterpret_cast<uintptr_t>(open->lpstrDeviceType) & 0xFFFF)
                           : (open->lpstrDeviceType ? open->lpstrDeviceType : "");
    qvplat::RecordCall("mciSendCommand", "MCI_OPEN " + Hex(fdwCommand) + " " + type);
    const MCIDEVICEID id = g_mciNext++;
    std::lock_guard guard(g_mciLock);
    g_mciOpen.insert(id);
    open->wDeviceID = id;
    return 0;
  }
  if (uMsg == MCI_CLOSE) {
    qvplat::RecordCall("mciSendCommand", "MCI_CLOSE " + Hex(fdwCommand) + " " + std::to_string(IDDevice));
    std::lock_guard guard(g_mciLock);
    return g_mciOpen.erase(IDDevice) ? 0 : MCIERR_INVALID_DEVICE_ID;
  }
  return MCIERR_UNRECOGNIZED_COMMAND;
}
