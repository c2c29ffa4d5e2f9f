// Test fixture of the uninstaller's tests: a fresh machine with the library's
// state as a load makes it, its waits at a hundredth of their pace, and files
// put in and looked for by their Windows paths.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Uninst.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace uninsttest {

class UninstMachine : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    qvuninst::kPace.SetPercent(1);
    qvuninst::ResetState();
  }
  void TearDown() override {
    qvuninst::ResetState();
    FreshMachine::TearDown();
  }
  void Put(const std::string& windowsPath, const std::string& text = "x") {
    bool ok = false;
    const std::filesystem::path p = qvplat::ToHostPathForWriting(qvplat::FromUtf8(windowsPath), &ok);
    ASSERT_TRUE(ok) << windowsPath;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  bool Exists(const std::string& windowsPath) {
    return std::filesystem::exists(qvplat::ToHostPath(qvplat::FromUtf8(windowsPath)));
  }
};

}  // namespace uninsttest
