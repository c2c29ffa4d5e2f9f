// Calls of the layer that Windows carries out on hardware or the system and
// this machine only records: Plug and Play's re-enumeration, the MCI devices.
// Each is one line "<api> <arguments>" appended to the machine's file
// C:\Windows\Logs\qvrecorded.log, which every process of the machine shares;
// tests read what was asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvplat {

void RecordCall(std::string_view api, std::string_view arguments);
// The arguments of every recorded call of `api`, in order.
std::vector<std::string> RecordedCalls(std::string_view api);

}  // namespace qvplat
