// What the print host's tests share: a fresh machine with the installed
// P7410 queue copied in, and a job file read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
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

// A machine with a queue installed once per program (`Made`'s constructor
// installs it, or names in `error` why not), removed when the program ends.
template <class Made>
class InstalledOnce {
 public:
  static const Made& Get() {
    static const Made made;
    return made;
  }
  ~InstalledOnce() {
    std::error_code ec;
    if (!root.empty() && !std::getenv("QV_KEEP_MACHINE")) std::filesystem::remove_all(root, ec);
  }
  InstalledOnce(const InstalledOnce&) = delete;
  InstalledOnce& operator=(const InstalledOnce&) = delete;
  std::filesystem::path root;
  std::u16string printerName;
  std::string error;

 protected:
  InstalledOnce() = default;
};

// The whole driver: both plug-ins installed, so that a printer DC's document
// events reach the UI plug-in. Installed once per program.
class WholeDriver : public InstalledOnce<WholeDriver> {
  friend class InstalledOnce<WholeDriver>;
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

// A fresh machine with the queue that `Made::Get()` installed once per
// program copied in.
template <class Made>
class InstalledQueueTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    const Made& made = Made::Get();
    ASSERT_TRUE(made.error.empty()) << made.error;
    qvtest::FreshMachine::SetUp();
    if (HasFatalFailure()) return;
    const std::string copied = qvtest::CopyMachine(made.root, root());
    ASSERT_TRUE(copied.empty()) << copied;
    printer_ = made.printerName;
  }
  std::u16string printer_;
};
using WholeDriverPrintTest = InstalledQueueTest<WholeDriver>;

// A 24-bit picture of `width` x `height` pixels all of one grey, 3780 pixels
// a metre.
inline void WriteGreyPicture(const std::filesystem::path& file, int width, int height, uint8_t grey) {
  const int stride = width * 3;
  std::vector<uint8_t> bmp(54 + static_cast<size_t>(stride) * static_cast<size_t>(height), grey);
  auto put = [&bmp](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put(2, static_cast<uint32_t>(bmp.size()), 4), put(6, 0, 4), put(10, 54, 4);
  put(14, 40, 4), put(18, static_cast<uint32_t>(width), 4), put(22, static_cast<uint32_t>(height), 4), put(26, 1, 2);
  put(28, 24, 2), put(30, 0, 4), put(34, static_cast<uint32_t>(stride * height), 4), put(38, 3780, 4);
  put(42, 3780, 4), put(46, 0, 4), put(50, 0, 4);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kzprinttest
