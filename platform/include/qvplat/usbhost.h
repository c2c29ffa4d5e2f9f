// The host side of the simulated USB device: a Unix stream socket and the
// request/reply exchange of qvplat/usbdevice.h, used by the USB port monitor
// and by the device files CreateFileW opens on a USB printer's device path.
// Its source keeps the host's socket headers away from Winsock's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace usbhost {

// A connection to the device named by the port's "Device" value, or -1.
int Open(const std::string& device);
void Close(int fd);
// One request and its reply within `timeoutMs`; false when the device did
// not answer or the connection broke (the caller then closes it). A device
// that holds the request past the time-out is asked to give it back and its
// answer is returned with *gaveUp set: that answer says what it took (a
// write of nothing taken says 0). The connection is then half closed and
// the caller closes it.
bool Exchange(int fd, uint8_t op, const void* payload, uint32_t size, uint32_t timeoutMs, uint8_t* status,
              std::vector<uint8_t>* reply, bool* gaveUp = nullptr);

// Plain sends and receives on such a socket, for the other devices that
// speak their own exchange over it (the soft access points of
// qvplat/wifi.h): all of the bytes within the time, or false.
bool SendAll(int fd, const void* data, size_t size, uint32_t timeoutMs);
bool ReceiveAll(int fd, void* data, size_t size, uint32_t timeoutMs);

}  // namespace usbhost
