// The installation media and the package's records as the remote
// installer's tests hand them over: the set-up folder with the remote
// installation's set-up and port-monitor INIs, the P7410 driver folder (its
// INF and every file it lists, the built language monitor) and the port
// monitor's folder, on drive C: of the test's machine; the discovery
// library's record vectors by address.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvinst/discovery_records.h"
#include "qvplat/machine.h"

namespace qvtest {

inline constexpr char kRemoteSetupIni[] =
    "[Setting]\nPrinter=P7410,Other\nP7410=P7410\nOther=\n"
    "[P7410]\nPDL=PCL,HB\nPCL=Quorvel Printer P7410 PCL6\nHB=Quorvel Printer P7410 HB\n"
    "PCLx643=..\\Drivers\\x64\nPCLx643INF=p7410.inf,\nPCLx643SIZE=30\n"
    "HBx643=..\\Drivers\\x64\nHBx643INF=p7410.inf,\nHBx643SIZE=30\n"
    "UTILITY=1\nUTILITY1=StatusMonitor\nUTILITY1SIZE=40\nUTILITY1SYSTEMSIZE=5\n"
    "[On Remote PC Install]\nSIZE=100\n";

// A file of the media's set-up folder (C:\Media\Setup).
inline void PutSetupFile(const std::filesystem::path& media, const std::string& name, const std::string& text) {
  std::ofstream(media / "Setup" / name) << text;
}

// The media at `media` (the host folder of C:\Media).
inline void MakeRemoteMedia(const std::filesystem::path& media) {
  namespace fs = std::filesystem;
  fs::create_directories(media / "Setup");
  fs::create_directories(media / "Drivers" / "x64");
  fs::create_directories(media / "Monitor");
  const fs::path inf = media / "Drivers" / "x64" / "p7410.inf";
  fs::copy_file(fs::path(QV_DATA_DIR_VALUE) / "P7410" / "p7410.inf", inf, fs::copy_options::overwrite_existing);
  // Every file the INF lists, so that the packages can be measured; the
  // language monitor the built one, as the PCs' spoolers load it.
  std::ifstream in(inf);
  bool files = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("[SourceDisksFiles]", 0) == 0) files = true;
    else if (!line.empty() && line[0] == '[') files = false;
    else if (files && line.find('=') != std::string::npos)
      std::ofstream(media / "Drivers" / "x64" / line.substr(0, line.find('='))) << "contents of " << line;
  }
  fs::copy_file(qvplat::ModuleOutputDir() / "qvlangmon.so", media / "Drivers" / "x64" / "qvlangmon.dll",
                fs::copy_options::overwrite_existing);
  std::ofstream(media / "Monitor" / "QvDPUmon.dll") << "monitor";
  PutSetupFile(media, "qvrisetup.ini", kRemoteSetupIni);
  PutSetupFile(media, "qvrimon.ini",
               "[QV TCP/IP DPU Port]\n3=..\\Monitor,QV DPU Port,QvDPUmon.dll,1,QvDPUmon.dll\n3SIZE=1\n");
}

// The package's record vectors: its own records, handed over by address.
template <class Record>
struct RecordVectorOf {
  std::vector<Record> records;
  qvinst::RecordVector header{};
  const qvinst::RecordVector* pointer = &header;
  const qvinst::RecordVector* const* get() {
    header.first = records.empty() ? nullptr : records.data();
    header.last = records.empty() ? nullptr : records.data() + records.size();
    header.capacityEnd = header.last;
    return &pointer;
  }
};

inline qvinst::LogicalPrinterInfo QueueRecord(const char* name, uint32_t install) {
  qvinst::LogicalPrinterInfo p{};
  std::strcpy(p.queueName, name);
  p.driverKind = qvinst::kDriverMain;
  p.install = install;
  p.installWord = 0xFF;
  return p;
}

inline qvinst::DiscoveredPrinterInfo ModelRecord(const char* name) {
  qvinst::DiscoveredPrinterInfo m{};
  std::strcpy(m.modelName, name);
  std::strcpy(m.portName, "IP_10.0.0.5");
  m.selected = 1;
  return m;
}

}  // namespace qvtest
