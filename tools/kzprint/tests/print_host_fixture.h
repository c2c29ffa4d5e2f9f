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

// The whole driver: both plug-ins installed, so that a printer DC's document
// events reach the UI plug-in. Installed once per program.
class WholeDriver {
 public:
  static const WholeDriver& Get() {
    static const WholeDriver made;
    return made;
  }
  ~WholeDriver() {
    std::error_code ec;
    if (!root.empty() && !std::getenv("QV_KEEP_MACHINE")) std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  std::u16string printerName;
  std::string error;

 private:
  WholeDriver() {
    root = qvplat::CreateFreshMachine("kzprintwhole");
    if (root.empty()) {
      error = "no folder for the machine";
      return;
    }
    qvdrvinst::InstallOptions options;
    options.dataDir = qvdrvinst::FindShippedData(kzrtest::ProgramDir());
    options.modules = qvdrvinst::BuiltDriverModules();
    try {
      printerName = qvdrvinst::InstallP7410(options).printerName;
    } catch (const std::exception& e) {
      error = std::string("installing the whole driver: ") + e.what();
    }
  }
};

class WholeDriverPrintTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    const WholeDriver& made = WholeDriver::Get();
    ASSERT_TRUE(made.error.empty()) << made.error;
    qvtest::FreshMachine::SetUp();
    if (HasFatalFailure()) return;
    const std::string copied = qvtest::CopyMachine(made.root, root());
    ASSERT_TRUE(copied.empty()) << copied;
    printer_ = made.printerName;
  }
  std::u16string printer_;
};

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kzprinttest
