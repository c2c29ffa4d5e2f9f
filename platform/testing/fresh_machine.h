// Test fixture: every test runs on a machine of its own, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "qvplat/machine.h"

namespace qvtest {

class FreshMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* before = std::getenv("QV_MACHINE")) before_ = before;
    root_ = qvplat::CreateFreshMachine("test");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty() && !std::getenv("QV_KEEP_MACHINE")) std::filesystem::remove_all(root_, ec);
    // Back on the machine the process had, so that nothing later in this
    // process makes the removed folder anew.
    if (!before_.empty() && before_ != root_) qvplat::UseMachine(before_);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path before_;
};

}  // namespace qvtest
