// The life's P7410 on the PC's USB port USB001: the printer simulator's USB
// device (`printersim --usb`), registered with the PC as the USB printer
// class driver presents one, for as long as it runs; what it was told is
// asked on its standard input.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace qvlife {

class UsbPrinter {
 public:
  UsbPrinter() = default;
  ~UsbPrinter() { Unplug(); }
  UsbPrinter(const UsbPrinter&) = delete;
  UsbPrinter& operator=(const UsbPrinter&) = delete;

  // The cable in: the simulator `program` on the PC of `machine`. Its device
  // is named after the PC's folder, the same on every run of its life, as a
  // printer stays the one on its port. False with the reason.
  bool Plug(const std::filesystem::path& program, const std::filesystem::path& machine, std::string* why);
  bool Plugged() const { return pid_ > 0; }
  // Lines to the simulator ("pjl", "jobs", a state) and what it answered up
  // to a line that holds `until`.
  std::string Ask(const std::string& lines, const std::string& until,
                  std::chrono::seconds limit = std::chrono::seconds(20));
  // The cable out: the simulator ends and takes its device off the PC.
  void Unplug();

 private:
  std::string Read(const std::string& until, std::chrono::seconds limit);
  pid_t pid_ = 0;
  int input_ = -1, output_ = -1;
  std::string said_;
};

}  // namespace qvlife
