// What the print host's tests share: a fresh machine with the installed
// P7410 queue copied in, and a job file read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "installed_renderer.h"

namespace kzprinttest {

class PrintHostTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    const kzrtest::InstalledRenderer& made = kzrtest::InstalledRenderer::Get();
    ASSERT_TRUE(made.error.empty()) << made.error;
    qvtest::FreshMachine::SetUp();
    if (HasFatalFailure()) return;
    const std::string copied = qvtest::CopyMachine(made.root, root());
    ASSERT_TRUE(copied.empty()) << copied;
    printer_ = made.installed.printerName;
  }
  std::u16string printer_;
};

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kzprinttest
