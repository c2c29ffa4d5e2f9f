/*
 * Locates a description file on the host and exposes its folder to the simulated machine.
 * ProgramDir gives a base folder that FindShippedDescription can search from, and the host path
 * found there can go on to MountDescriptionFolder. That last step links the folder into the
 * machine and answers with a Windows path. The link stays behind after the call.
 */
#include "DescriptionFiles.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "qvplat/machine.h"

namespace fs = std::filesystem;

namespace p7410main {

fs::path ProgramDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return self.parent_path();
}

fs::path FindShippedDescription(const fs::path& programDir) {
  const fs::path relative = fs::path("P7410") / kMainDescriptionName;
  if (const char* dataDir = std::getenv("QV_DATA_DIR"); dataDir && *dataDir) return fs::path(dataDir) / relative;
  // With the program in /w/build/bin, the two candidates become /w/data/P7410/P7410.dxd and
  // /w/build/data/P7410/P7410.dxd.
  const fs::path sourceTree = (programDir / ".." / ".." / "data" / relative).lexically_normal();
  const fs::path buildCopy = (programDir / ".." / "data" / relative).lexically_normal();
  std::error_code ec;
  if (fs::is_regular_file(sourceTree, ec)) return sourceTree;
  if (fs::is_regular_file(buildCopy, ec)) return buildCopy;
  return sourceTree;
}

std::u16string MountDescriptionFolder(const fs::path& hostFile) {
  std::error_code ec;
  if (!fs::is_regular_file(hostFile, ec)) throw std::runtime_error(hostFile.string() + ": no such description file");
  // The link's target must be absolute, because a relative one would be resolved from the driver
  // folder, not from the current folder.
  const fs::path file = fs::canonical(hostFile, ec);
  if (ec) throw std::runtime_error(hostFile.string() + ": " + ec.message());

  const std::u16string driverDir = qvplat::SpoolDriversDir();
  bool mapped = false;
  const fs::path hostDriverDir = qvplat::ToHostPath(driverDir, &mapped);
  if (!mapped) throw std::runtime_error("the machine has no printer-driver folder");
  fs::create_directories(hostDriverDir, ec);
  if (ec) throw std::runtime_error(hostDriverDir.string() + ": " + ec.message());

  const fs::path link = hostDriverDir / "P7410";
  fs::remove(link, ec);  // a link left by an earlier run on the same machine
  fs::create_directory_symlink(file.parent_path(), link, ec);
  if (ec) throw std::runtime_error("cannot link " + file.parent_path().string() + " into the machine: " + ec.message());
  return driverDir + u"\\P7410\\" + qvplat::FromUtf8(file.filename().string());
}

}  // namespace p7410main
