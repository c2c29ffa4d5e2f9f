// The set-up disk tests' machine: the P7410 driver's installation source in
// C:\Media (its INF, the driver files, the installer compressed as setup.ex_)
// and the P7410 driver installed with a queue "QV P7410" on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "compressed_media.h"
#include "ez_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace qvez_test {

inline constexpr char kP7410Model[] = "Quorvel Printer P7410 PCL6";
inline constexpr char kMedia[] = "C:\\Media";

// The driver files the source carries besides its INF (those its copy
// lists name, the language monitor's among them).
inline constexpr const char* kMediaDriverFiles[] = {
    "P7410.dxd",         "P7410_Constraints.dxi", "P7410_Dialogs.dxi", "P7410_Features.dxi", "P7410_Layout.dxi",
    "P7410_Model.dxi",   "P7410_Options.dxi",     "P7410_Paper.dxi",   "P7410_Watermark.dxi", "P7410.cfg",
    "P7410.cdd",         "P7410.ddd",             "kzp7410s.dll",      "kzp7410l.dll",       "kzp7410b.dll",
    "kzjobdlgl.dll",     "kzfavl.dll",            "kzspdlgl.dll",      "kztreetabl.dll",     "kzrender.dll",
    "kzdrvui.dll",       "qvlangmon.dll",         "P7410.icm",         "P7410.gpd"};

class EzMedia : public EzMachine {
 protected:
  static std::string ShippedInf() {
    std::ifstream in(std::filesystem::path(std::getenv("QV_DATA_DIR")) / "P7410" / "p7410.inf", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The driver's source: the INF, each driver file `size` bytes of its own
  // letter, the installer compressed.
  static void PutMedia(size_t size = 1500) {
    Put(std::string(kMedia) + "\\p7410.inf", ShippedInf());
    for (const char* file : kMediaDriverFiles) Put(std::string(kMedia) + "\\" + file, std::string(size, file[0]));
    // The driver data file's companion: which file carries the driver's
    // version, on the media and once installed.
    Put(std::string(kMedia) + "\\P7410.INI", "[OEMFiles]\r\nOEMDriverFile1=kzrender.dll\r\n");
    ASSERT_EQ(qvtest::PutCompressed(qvplat::FromAnsi(std::string(kMedia) + "\\setup.exe"), std::string(5000, 's')),
              "");
  }
  // `file` of the source moved into its sub-folder `folder`, where the
  // INF's second source disk names it for 64-bit Windows.
  static void PutInSubFolder(const std::string& file, const std::string& folder) {
    const std::string media(kMedia);
    std::string inf = Get(media + "\\p7410.inf");
    const std::string eol = inf.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string disks = "[SourceDisksNames]" + eol + "1=%Disk%,,," + eol;
    const size_t at = inf.find(disks);
    ASSERT_NE(at, std::string::npos);
    inf.insert(at + disks.size(), "2=%Disk%,,," + folder + eol);
    inf += eol + "[SourceDisksFiles.amd64]" + eol + file + "=2" + eol;
    Put(media + "\\p7410.inf", inf);
    Put(media + "\\" + folder + "\\" + file, Get(media + "\\" + file));
    ASSERT_TRUE(DeleteFileA((media + "\\" + file).c_str()));
  }
  // The P7410 driver in the spooler (with the version companion of its data
  // file) and the queue "QV P7410" on it.
  static void AddP7410Queue(const std::string& queue = "QV P7410") {
    InstallDriver(kP7410Model, "kzrender.dll", "kzdrvui.dll");
    Put(DriverFolder() + "\\P7410.INI", "[OEMFiles]\r\nOEMDriverFile1=kzrender.dll\r\n");
    AddQueue(queue, kP7410Model, nullptr);
  }
};

}  // namespace qvez_test
