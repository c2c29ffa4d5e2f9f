// qvpcagent: a simulated PC of the network. Serves the machine QV_MACHINE
// names as the PC at --address: runs the PC's smbd for its shares and
// answers the RPC of its registry, services, spooler, shares and
// workstation on the named pipes that smbd hands it. Started and stopped by the tests' remote PCs
// (platform/testing/remote_pcs.h).
//
//   qvpcagent --address 127.0.0.2 --smb-conf <file> [--holder <account> <password file>] [-- <smbd command>...]
#include <cstdio>
#include <cstring>
#include <string>

#include "qvplat/machine.h"
#include "qvplat/remote_pc.h"

int main(int argc, char** argv) {
  qvplat::PcAgentOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--address" && i + 1 < argc) {
      options.address = argv[++i];
    } else if (arg == "--smb-conf" && i + 1 < argc) {
      options.smbConfig = argv[++i];
    } else if (arg == "--holder" && i + 2 < argc) {
      options.holderAccount = qvplat::FromUtf8(argv[++i]);
      options.holderPasswordFile = argv[++i];
    } else if (arg == "--") {
      for (++i; i < argc; ++i) options.smbd.push_back(argv[i]);
    } else {
      std::fprintf(stderr, "qvpcagent: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (options.address.empty()) {
    std::fprintf(stderr, "usage: qvpcagent --address <IPv4> --smb-conf <file> [--holder <account> <password file>] "
                         "[-- <smbd command>...]\n");
    return 2;
  }
  return qvplat::RunPcAgent(options);
}
