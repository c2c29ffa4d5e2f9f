// The display the PC's other programs show their windows on: an Xvfb
// server of the life's own (a free display number it picks), whose screen
// is written as a PNG, as a person would see it. Without Xvfb the windows
// stay headless and there is no picture.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace qvlife {

class XScreen {
 public:
  XScreen() = default;
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;
  // False with the reason when no server starts.
  bool Start(std::string* why);
  // ":N" once started.
  const std::string& name() const { return name_; }
  // The whole screen as a PNG at the host path once something shows on it
  // (a window mapped and painted), up to `limit`; false when it cannot.
  bool Write(const std::string& path, std::chrono::milliseconds limit) const;

 private:
  pid_t pid_ = 0;
  std::string name_;
};

}  // namespace qvlife
