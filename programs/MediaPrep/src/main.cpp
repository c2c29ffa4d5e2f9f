// MediaPrep: the set-up disk creating tool, started from the driver's
// installation source. It takes no arguments and ends when its work is done.
#include <windows.h>

#include "MediaPrepApp.h"

int main() {
  int message = 0;
  mediaprep::Startup startup;
  const auto outcome = mediaprep::Run(GetModuleHandleW(nullptr), startup, &message);
  return outcome == mediaprep::Outcome::kDialogs ? 0 : 1;
}
