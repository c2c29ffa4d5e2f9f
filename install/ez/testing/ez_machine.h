// The start-up tool core tests' machine: files put and read by their
// Windows paths, and a driver with queues on it in the machine's spooler.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvez/records.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace qvez_test {

// A network port's settings: the address, protocol, port number and queue
// given, the rest the Standard TCP/IP monitor's defaults (double spool, SNMP
// on with "public" at index 1).
inline _KZEZ_TCPIP_INFO TcpipRecord(const char* address, int protocol, int port, const char* queue) {
  _KZEZ_TCPIP_INFO r{};
  std::snprintf(r.IPAddress, sizeof r.IPAddress, "%s", address);
  r.Protocol = protocol;
  r.PortNumber = port;
  std::snprintf(r.Queue, sizeof r.Queue, "%s", queue);
  r.DoubleSpool = 1;
  r.SnmpEnabled = 1;
  std::snprintf(r.SnmpCommunity, sizeof r.SnmpCommunity, "public");
  r.SnmpIndex = 1;
  return r;
}

// The test program's folder as drive E:, the media beside the program that
// the core takes the DPU monitor and the recovery library from. Every run of
// the program from this folder shares it: a test that puts files there holds
// the folder for itself (a lock file, waited for at most 5 minutes) until it
// has taken them away, so that another run's clean-up never removes them
// under it.
class ProgramFolderMedia {
 public:
  ProgramFolderMedia() : folder_(std::filesystem::read_symlink("/proc/self/exe").parent_path()) {
    fd_ = open((folder_ / ".qvez-program-media.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
    qvplat::SetMachineSetting("drive.e.path", folder_.string());
  }
  ~ProgramFolderMedia() {
    if (fd_ >= 0) close(fd_);
  }
  ProgramFolderMedia(const ProgramFolderMedia&) = delete;
  ProgramFolderMedia& operator=(const ProgramFolderMedia&) = delete;
  const std::filesystem::path& folder() const { return folder_; }
  bool held() const { return held_; }

 private:
  std::filesystem::path folder_;
  int fd_ = -1;
  bool held_ = false;
};

class EzMachine : public qvtest::FreshMachine {
 public:
  // Also for a test's other machines (a remote PC's, while it is the process's).
  static std::string Get(const std::string& winPath) {
    std::ifstream in(qvplat::ToHostPath(qvplat::FromAnsi(winPath)), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void Put(const std::string& winPath, const std::string& text) {
    bool ok = false;
    const std::filesystem::path host = qvplat::ToHostPathForWriting(qvplat::FromAnsi(winPath), &ok);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
  }
  static std::string DriverFolder() {
    char folder[MAX_PATH] = {};
    DWORD size = 0;
    GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &size);
    return folder;
  }
  // A driver of the spooler's folder: its files, those a test has not put
  // there already made empty, and queues on it.
  static void InstallDriver(const std::string& name, const std::string& renderFile = "render.dll",
                            const std::string& uiFile = "ui.dll", const std::string& dataFile = "P7410.gpd",
                            const std::vector<std::string>& dependents = {}) {
    std::string list;
    for (const std::string& d : dependents) list += d + '\0';
    list += '\0';
    for (const std::string& file : {renderFile, uiFile, dataFile}) {
      const std::string path = DriverFolder() + "\\" + file;
      if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) Put(path, "");
    }
    std::string driver = name, env = "Windows x64", render = renderFile, ui = uiFile, data = dataFile;
    DRIVER_INFO_3A info{};
    info.cVersion = 3;
    info.pName = driver.data();
    info.pEnvironment = env.data();
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    info.pDependentFiles = dependents.empty() ? nullptr : list.data();
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&info))) << GetLastError();
  }
  static void AddQueue(const std::string& name, const std::string& driver, const char* comment) {
    std::string queue = name, port = "LPT1:", drv = driver, processor = "winprint", text = comment ? comment : "";
    PRINTER_INFO_2A info{};
    info.pPrinterName = queue.data();
    info.pPortName = port.data();
    info.pDriverName = drv.data();
    info.pPrintProcessor = processor.data();
    info.pComment = comment ? text.data() : nullptr;
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }
};

}  // namespace qvez_test
