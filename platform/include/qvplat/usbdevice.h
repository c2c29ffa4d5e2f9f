// The simulated USB printer device of the stand-in USB port monitor
// ("usbmon.dll"). A device is a Unix stream socket that a printer (the
// printer simulator of tools/printersim) listens on; the USB port's key
// ("...\Print\Monitors\USB Monitor\Ports\USB001") names it in its value
// "Device": a name that begins with "@" is an abstract socket name (the rest
// of the text), any other text a socket path of the host.
//
// One connection is one opening of the device. The port monitor sends
// requests and waits for each reply:
//   request: op (1 byte), length (u32, little-endian), payload
//   reply:   status (1 byte, 0 = done), length (u32, little-endian), payload
// A device that does not reply within the port's time-out is taken as gone;
// the monitor drops the connection and opens a new one for the next call.
#pragma once

#include <cstdint>

namespace qvplat::usbdev {

enum Op : uint8_t {
  // payload: the bytes to print; reply: u32 bytes the device took (it takes
  // fewer, or none, while its receive buffer is full).
  kWrite = 1,
  // payload: u32 most bytes wanted, u32 milliseconds the device may wait for
  // data; reply: what the device has sent back since (status replies).
  kRead = 2,
  // reply: the IEEE 1284 device ID text, without a length.
  kDeviceId = 3,
  // The parallel-class soft reset (IOCTL_PAR_SET_INFORMATION, PARALLEL_INIT):
  // the device drops the job data it has not printed.
  kSoftReset = 4,
};

inline constexpr uint32_t kMaxPayload = 1u << 20;

}  // namespace qvplat::usbdev
