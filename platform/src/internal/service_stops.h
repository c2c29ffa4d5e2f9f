// Services the layer runs itself have their work in the processes that use
// them: the spooler's monitors and open ports live in each process that
// prints. Stopping such a service ends that work in every process that
// watches it (kernel/services.cpp runs the service's handler there), and
// nothing new of it starts while it is stopped.
#pragma once

#include <string_view>

namespace qvplat {

using ServiceStopHandler = void (*)();
// The one handler of the service, run in this process when it stops.
void SetServiceStopHandler(std::u16string_view service, ServiceStopHandler handler);
// Watches for a stop of the service by another process of this machine,
// once until the next stop: the handler then runs here too.
void WatchServiceStop(std::u16string_view service);
// Ends this machine's watch without a stop (the work ended otherwise).
void UnwatchServiceStop(std::u16string_view service);
// Whether the service runs; a service the machine does not list yet runs
// when it is one every machine has from the start (the spooler).
bool LayerServiceRunning(std::u16string_view service);

}  // namespace qvplat
