// Test entry point: gives every test the build's folders through the
// environment (unless the caller set them), then runs GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

int main(int argc, char** argv) {
  setenv("QV_SOURCE_DIR", QV_SOURCE_DIR_VALUE, 0);
  setenv("QV_DATA_DIR", QV_DATA_DIR_VALUE, 0);
  setenv("QV_MODULE_PATH", QV_MODULE_PATH_VALUE, 0);
  setenv("QV_TEST_BIN_DIR", QV_TEST_BIN_DIR_VALUE, 0);
  ::testing::InitGoogleTest(&argc, argv);
  // A test that makes no machine of its own still never writes in the user's
  // (~/.p7410-machine): the process starts on a temporary one, removed at the end.
  std::filesystem::path machine;
  if (const char* given = std::getenv("QV_MACHINE"); !given || !*given) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-testrun-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) {
      machine = name.data();
      setenv("QV_MACHINE", name.data(), 1);
    }
  }
  int result = RUN_ALL_TESTS();
  std::error_code ec;
  if (!machine.empty() && !std::getenv("QV_KEEP_MACHINE")) std::filesystem::remove_all(machine, ec);
  return result;
}
