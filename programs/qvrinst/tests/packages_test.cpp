// The packages completed from the media: the P7410's INF file lists and
// driver data, each file expanded once and measured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "RemoteSetupData.h"
#include "fresh_machine.h"

namespace qvrinst {
namespace {

namespace fs = std::filesystem;

// Lays out a small installation media on drive C: of a fresh test machine and runs
// CRemoteSetupData over it. ReadDriverInfs comes first, completing each DriverPackage from its
// INF; CollectDriverFiles then finds and measures the files that were listed. The port monitors
// follow the same order, the INI read before the files are collected. A last test needs no media
// and checks how a driver's date and version text is split.
class PackagesTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    media_ = root() / "c" / "Media";
    fs::create_directories(media_ / "Setup");
    fs::create_directories(media_ / "Drivers" / "x64");
    fs::create_directories(media_ / "Monitor");
    fs::create_directories(root() / "c" / "Temp");
    fs::copy_file(fs::path(QV_DATA_DIR_VALUE) / "P7410" / "p7410.inf", media_ / "Drivers" / "x64" / "p7410.inf");
    // Every file of the INF, the render module compressed as the media keeps it.
    std::ifstream inf(media_ / "Drivers" / "x64" / "p7410.inf");
    // True only between the [SourceDisksFiles] line and the next section header. The compared text
    // includes the closing bracket, so a decorated section such as [SourceDisksFiles.amd64] ends
    // the list instead of starting it.
    bool files = false;
    for (std::string line; std::getline(inf, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("[SourceDisksFiles]", 0) == 0) files = true;
      else if (!line.empty() && line[0] == '[') files = false;
      else if (files && line.find('=') != std::string::npos) names_.push_back(line.substr(0, line.find('=')));
    }
    // These placeholders must be written before the profile and the render module below, which
    // replace theirs; afterwards, a plain kzrender.dll would reappear beside the compressed one.
    for (const std::string& n : names_) std::ofstream(media_ / "Drivers" / "x64" / n) << "contents of " << n;
    // An ICC header is 128 bytes, with the device manufacturer at offset 48 and the model at 52,
    // so these eight characters fill both fields.
    std::string icc(128, '\0');
    icc.replace(48, 8, "QVRLP741");
    std::ofstream(media_ / "Drivers" / "x64" / "P7410.icm", std::ios::binary) << icc;
    const fs::path render = media_ / "Drivers" / "x64" / "kzrender.dll";
    // Equal bytes compress well, so a recorded size of 5000 can only be the expanded length.
    std::ofstream(render) << std::string(5000, 'r');
    ASSERT_EQ(std::system(("mscompress " + render.string() + " >/dev/null 2>&1").c_str()), 0);
    fs::remove(render);
    // The tool appends an underscore to the whole name, while set-up media replace the last
    // character of the extension.
    fs::rename(media_ / "Drivers" / "x64" / "kzrender.dll_", media_ / "Drivers" / "x64" / "kzrender.dl_");
    ASSERT_TRUE(fs::exists(media_ / "Drivers" / "x64" / "kzrender.dl_"));
    std::ofstream(media_ / "Monitor" / "QvDPUmon.dll") << "monitor";
    std::ofstream(media_ / "Setup" / "qvrimon.ini")
        << "[QV TCP/IP DPU Port]\n3=..\\Monitor,QV DPU Port,QvDPUmon.dll,1,QvDPUmon.dll\n3SIZE=1\n"
           "0=..\\Monitor,QV DPU Port,qvdpu9x.dll,0\n0SIZE=1\n";
  }
  // The driver name is in lower case on purpose: the model must be found regardless of case, and
  // the name then taken from the INF. An empty remoteInf leaves the INF itself out of the file
  // list.
  DriverPackage Package(const char* remoteInf = "") const {
    DriverPackage p;
    p.osClass = 3;
    p.architecture = 2;
    p.section = "P7410";
    p.pdl = "PCL";
    p.driverName = "quorvel printer p7410 pcl6";
    p.driverFolder = "..\\Drivers\\x64";
    p.infName = "p7410.inf";
    p.remoteInfName = remoteInf;
    return p;
  }
  fs::path media_;
  std::vector<std::string> names_;
};

TEST_F(PackagesTest, DriverFilesFromTheInfMeasuredFromTheMedia) {
  CRemoteSetupData data;
  data.drivers = {Package("oem7.inf")};
  ASSERT_TRUE(data.ReadDriverInfs("C:\\Media\\Setup"));
  // A reference into data.drivers, so the checks after CollectDriverFiles see what that call
  // filled in.
  const DriverPackage& p = data.drivers[0];
  EXPECT_EQ(p.driverName, "Quorvel Printer P7410 PCL6");  // as the INF spells it
  EXPECT_EQ(p.driverFile, "kzrender.dll");
  EXPECT_EQ(p.configFile, "kzdrvui.dll");
  EXPECT_EQ(p.dataFile, "P7410.gpd");
  EXPECT_EQ(p.hardwareId, "quorvelp7410");
  EXPECT_EQ(p.manufacturer, "Quorvel");
  EXPECT_EQ(p.provider, "Quorvel");
  EXPECT_EQ(p.driverVersion, 1ull << 48);
  ASSERT_EQ(p.files.size(), 25u);  // the INF's 24 files (the language monitor's and the data file among them) and the INF itself
  // The INF's own record comes last and bears its media name, not the remote name oem7.inf.
  EXPECT_EQ(p.files.back().targetName, "p7410.inf");

  ASSERT_TRUE(data.CollectDriverFiles("C:\\Media\\Setup", "C:\\Temp"));
  for (const PackageFile& f : p.files) {
    if (f.targetName == "kzrender.dll") {
      EXPECT_EQ(f.sourcePath, "C:\\Media\\Drivers\\x64\\kzrender.dl_");
      EXPECT_EQ(f.size, 5000u);  // uncompressed
    } else {
      EXPECT_EQ(f.sourcePath, "C:\\Media\\Drivers\\x64\\" + f.sourceName);
    }
    EXPECT_NE(f.timeHigh | f.timeLow, 0u) << f.targetName;
  }
  ASSERT_EQ(p.profiles.size(), 1u);
  EXPECT_EQ(p.profiles[0].fileName, "P7410.icm");
  EXPECT_EQ(p.profiles[0].values[1], 0x4C525651u);  // "QVRL" in file byte order
  EXPECT_EQ(p.profiles[0].values[2], 0x31343750u);  // "P741"
  // Expanding kzrender.dl_ must leave nothing behind in the work folder.
  EXPECT_TRUE(fs::is_empty(root() / "c" / "Temp"));

  ASSERT_TRUE(data.ReadPortMonitorIni("C:\\Media\\Setup", "qvrimon.ini"));
  ASSERT_TRUE(data.CollectPortMonitorFiles("C:\\Media\\Setup", "C:\\Temp"));
  EXPECT_EQ(data.portMonitors[1].files[0].sourcePath, "C:\\Media\\Monitor\\QvDPUmon.dll");
  // The length of "monitor", the text SetUp wrote.
  EXPECT_EQ(data.portMonitors[1].files[0].size, 7u);

  // A file the media lacks under both names fails the collection.
  fs::remove(media_ / "Drivers" / "x64" / "kzfavl.dll");
  EXPECT_FALSE(data.CollectDriverFiles("C:\\Media\\Setup", "C:\\Temp"));
}

TEST_F(PackagesTest, InfsThatCannotServe) {
  // Each case spoils one field of an otherwise good package, so the failure can come from that
  // field alone.
  struct Case {
    std::string driverName, infName;
    const char* why;
  } cases[] = {{"Quorvel Printer P9999", "p7410.inf", "a model the INF lacks"},
               {"Quorvel Printer P7410 PCL6", "none.inf", "no INF"}};
  for (const auto& c : cases) {
    CRemoteSetupData data;
    data.drivers = {Package()};
    data.drivers[0].driverName = c.driverName;
    data.drivers[0].infName = c.infName;
    EXPECT_FALSE(data.ReadDriverInfs("C:\\Media\\Setup")) << c.why;
  }
  CRemoteSetupData data;
  data.drivers = {Package()};
  ASSERT_TRUE(data.ReadDriverInfs("C:\\Media\\Setup"));
  EXPECT_EQ(data.drivers[0].files.size(), 24u);  // no remote INF name: no record for the INF
}

TEST(DriverVerTest, DateAndVersionLayout) {
  FILETIME date{};
  uint64_t version = 0;
  CRemoteSetupData::ParseDriverVer("07/11/2012,6.1.7600.16385", &date, &version);
  SYSTEMTIME st{};
  // Converting back proves the month is read before the day, and the hour of 0 that no time zone
  // shift crept in.
  ASSERT_TRUE(FileTimeToSystemTime(&date, &st));
  EXPECT_EQ(st.wYear, 2012);
  EXPECT_EQ(st.wMonth, 7);
  EXPECT_EQ(st.wDay, 11);
  EXPECT_EQ(st.wHour, 0);
  // Four 16-bit fields, the major number highest: 6.1.7600.16385 gives 0x000600011DB04001. The
  // upper two need 64-bit operands, as their shifts reach past 32 bits.
  EXPECT_EQ(version, (uint64_t{6} << 48) | (uint64_t{1} << 32) | (7600u << 16) | 16385u);
}

}  // namespace
}  // namespace qvrinst
