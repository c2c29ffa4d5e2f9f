// A program the media names in the front end's tests: it writes down the
// command line it was started with (recorded call "started") and, while the
// event "QVCDFRONT_TEST_HOLD" exists and is not set, keeps running, so a test
// sees what the menu does while a package runs.
#include <string>

#include "qvplat/recorded_calls.h"
#include "qvplat/text.h"
#include "windows.h"

int main() {
  qvplat::RecordCall("started", qvplat::Encode(CP_UTF8, GetCommandLineW()));
  if (HANDLE hold = OpenEventW(SYNCHRONIZE, FALSE, u"QVCDFRONT_TEST_HOLD")) {
    WaitForSingleObject(hold, 60000);
    CloseHandle(hold);
  }
  qvplat::RecordCall("ended", "");
  return 0;
}
