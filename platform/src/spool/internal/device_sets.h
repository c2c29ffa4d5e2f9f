// The device information sets of SetupAPI (win/setupapi.h): a snapshot of a
// class's interfaces, or of device nodes (one class's, or every class's),
// read when the set is made. setupapi.cpp serves the interfaces,
// setupapi_nodes.cpp the nodes and the configuration manager's calls.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win/setupapi.h"

namespace qvplat::devsets {

struct Member {
  std::u16string path;      // the interface's device path; empty for a device node
  std::u16string instance;  // the device's instance id
};

struct DeviceSet {
  GUID interfaceClass{};
  bool nodes = false;  // a set of device nodes rather than of interfaces
  std::vector<Member> members;
};

// Registers a new set; the handle is the set itself.
HDEVINFO Register(DeviceSet* set);
DeviceSet* Live(HDEVINFO h);
// Takes the set out of the live ones; null when it is none.
DeviceSet* Unregister(HDEVINFO h);

// A device-node set of `classGuid` (every class with DIGCF_ALLCLASSES).
HDEVINFO MakeNodeSet(const GUID* classGuid, DWORD flags);

// Plug and Play's enumeration of a present device (setupapi_pnp.cpp): a USB
// printer's printer function gets its node and, with a model for it in the
// driver store, its driver, port and queue.
void EnumerateDevice(const std::u16string& instance);

// The DEVINST of an instance id, the same for every set of the process, and
// back.
DWORD DevInstOf(const std::u16string& instance);
std::u16string InstanceOf(DWORD devInst);

}  // namespace qvplat::devsets
