// printersim: a simulated P7410 on a loopback address (see PrinterSim.h).
//
//   printersim [--address A] [--raw-port N] [--snmp-port N] [--usb @NAME]
//              [--community C] [--private-network]
//     runs the printer until standard input ends; a line naming a state
//     (ready, printing, paperout, dooropen, tonerlow, offline, stopped)
//     changes it, "jobs" lists the jobs received.
//   printersim --snmp-handler STATE-FILE
//     serves the printer's changing values to its snmpd (pass_persist).
#include <iostream>
#include <map>
#include <string>

#include "PrinterSim.h"

int main(int argc, char** argv) {
  qvsim::SimulatorOptions options;
  bool privateNetwork = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--snmp-handler") return qvsim::RunSnmpHandler(next());
    if (a == "--address") options.address = next();
    else if (a == "--raw-port") options.rawPort = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--snmp-port") options.snmpPort = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--usb") options.usbDevice = next();
    else if (a == "--community") options.community = next();
    else if (a == "--private-network") privateNetwork = true;
    else {
      std::cerr << "printersim: unknown argument " << a << "\n";
      return 2;
    }
  }
  std::string why;
  if (privateNetwork && !qvsim::EnterPrivateNetwork(&why)) {
    std::cerr << "printersim: " << why << "\n";
    return 1;
  }
  if (options.handlerProgram.empty()) options.handlerProgram = std::filesystem::canonical("/proc/self/exe");
  qvsim::PrinterSimulator printer(options);
  if (!printer.Start(&why)) {
    std::cerr << "printersim: " << why << "\n";
    return 1;
  }
  const std::map<std::string, qvsim::PrinterState> states = {
      {"ready", qvsim::PrinterState::kReady},       {"printing", qvsim::PrinterState::kPrinting},
      {"paperout", qvsim::PrinterState::kPaperOut}, {"dooropen", qvsim::PrinterState::kDoorOpen},
      {"tonerlow", qvsim::PrinterState::kTonerLow}, {"offline", qvsim::PrinterState::kOffline},
      {"stopped", qvsim::PrinterState::kStopped}};
  std::cout << "printersim: ready on " << options.address << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (auto it = states.find(line); it != states.end()) {
      printer.SetState(it->second);
      std::cout << "state: " << qvsim::StateName(printer.State()) << std::endl;
    } else if (line == "jobs") {
      for (const auto& job : printer.Jobs())
        std::cout << job.channel << " " << job.name << " " << job.pages << " pages " << job.bytes.size()
                  << " bytes" << (job.printed ? " printed" : "") << std::endl;
    }
  }
  return 0;
}
