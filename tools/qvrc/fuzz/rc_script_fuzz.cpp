// A resource script as a developer or a build writes it, compiled as the
// build compiles it: the shipped scripts' folders are searched for what it
// includes and names. A script either compiles to a directory that the
// layer's own reader takes, or is refused with a CompileError.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common.h"
#include "compiler.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("qvrc-fuzz-" + std::to_string(getpid()));
    fs::create_directories(f);
    static fs::path removed = f;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(removed, ec);
    });
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path script = Folder() / "script.rc";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qvrc::Options options;
  options.includeDirs = {fs::path(QV_DATA_DIR_VALUE) / "P7410" / "res",
                         fs::path(QV_DATA_DIR_VALUE) / ".." / "platform" / "tests" / "resources_fixture"};
  try {
    qvrc::CompileResult result = qvrc::CompileScript(script, options);
    (void)qvrc::EmitSource(result.directory, "script.rc");
  } catch (const qvrc::CompileError&) {
    // refused with the place and the cause
  }
  return 0;
}
