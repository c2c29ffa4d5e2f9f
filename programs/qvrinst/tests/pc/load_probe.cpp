// Runs the remote installer's calls that bind the socket, network and
// security libraries (names and addresses, a PC's shares and workstation
// data, its restart) towards an address where nothing answers, from the
// folder the test put it in; its exit code 0 says the socket library that
// answered was the system's (an IPv6 literal read as such). With "--bare" it
// first loads "ws2_32.dll" by its bare name, as a search from the program's
// or the current folder would find it.
#include <windows.h>

#include <cstring>
#include <string>

#include "HostNames.h"
#include "PrintInventory.h"
#include "RemoteAccess.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) {
    HMODULE bare = LoadLibraryA("ws2_32.dll");
    if (bare) FreeLibrary(bare);
  }
  const std::string nobody = "\\\\127.0.0.9";
  std::string name, path;
  qvrinst::GetLocalCanonicalName(&name);
  uint32_t address = 0;
  const bool read = qvrinst::InetAddress("10.0.0.5", &address);
  const int family = qvrinst::GetAddressFamily("fe80::1");
  qvrinst::GetRemotePlatformClass(nobody);
  qvrinst::GetShareLocalPath(nobody, "ADMIN$", &path);
  qvrinst::CRemotePrintInventory inventory;
  inventory.CollectShares(nobody);
  qvrinst::RestartRemotePc(nobody, 3);
  return read && family == 1 ? 0 : 1;
}
