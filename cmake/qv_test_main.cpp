// Test entry point: gives every test the build's folders through the
// environment (unless the caller set them), then runs GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QV_SOURCE_DIR", QV_SOURCE_DIR_VALUE, 0);
  setenv("QV_DATA_DIR", QV_DATA_DIR_VALUE, 0);
  setenv("QV_MODULE_PATH", QV_MODULE_PATH_VALUE, 0);
  setenv("QV_TEST_BIN_DIR", QV_TEST_BIN_DIR_VALUE, 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
