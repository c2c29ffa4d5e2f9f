// Shared pieces of the paper-size tests: the stand-in core driver of either
// kind over its own default DEVMODE, the installed P7410 queue with a
// device-model manager wired to it (on the shipped description or on one a
// test writes), and small readers of the manager's answers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceModel.h"
#include "DeviceModelMgr.h"
#include "DxdImage.h"
#include "Form.h"
#include "KzFile.h"
#include "installed_p7410.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvplat/machine.h"
#include "win/printcore.h"

namespace papertest {

// A form record of `kind` whose printable area is the whole sheet.
inline Kzpf::FormRecord Record(int kind, const std::u16string& name, int32_t width, int32_t length) {
  Kzpf::FormRecord record;
  record.formType = kind;
  record.formName = name;
  record.width = width;
  record.length = length;
  record.areaBottom = length;
  record.areaRight = width;
  return record;
}

class InstalledPaper : public kzfwtest::InstalledP7410 {
 protected:
  void TearDown() override {
    managers_.clear();  // before the core drivers and descriptions they borrow
    cores_.clear();
    descriptions_.clear();
    kzfwtest::InstalledP7410::TearDown();
  }

  // A manager of the queue over a new core driver ("P7410.gpd" or
  // "P7410.ppd") and `desc` (the shipped description when null).
  Kzpf::CDeviceModelMgr& Manager(const char* coreFile = "P7410.gpd",
                                 Kzpf::CDeviceDescription_PlugIn_bin* desc = nullptr) {
    Kzpf::CDeviceDescription_PlugIn_bin* use = desc ? desc : description();
    const DWORD blockSize = kzfwtest::PrivateBlockSize(printer(), use);
    cores_.push_back(
        std::make_unique<qvcoredrv::CoreDriverInstance>(kzfwtest::ShippedDataFile(coreFile), u"P7410", blockSize));
    qvcoredrv::CoreDriverInstance& core = *cores_.back();
    EXPECT_TRUE(core.Ok()) << coreFile << ": " << core.Error();
    managers_.push_back(std::make_unique<Kzpf::CDeviceModelMgr>());
    Kzpf::CDeviceModelMgr& mgr = *managers_.back();
    mgr.SetPrinterHandle(printer());
    mgr.SetDeviceDescription(use);
    mgr.SetCoreHelperPS(core.PS());
    mgr.SetCoreHelperUni(core.Uni());
    mgr.SetPublicDevmode(core.Devmode());
    EXPECT_EQ(mgr.Initialize(0, 0, 0), S_OK);
    // The plug-ins' private block with the features' defaults.
    EXPECT_NE(kzfwtest::FillPrivateBlock(mgr, core.Devmode(), blockSize), nullptr);
    return mgr;
  }
  qvcoredrv::CoreDriverInstance& Core() { return *cores_.back(); }

  // A description compiled from `text` (kept for the test's life).
  Kzpf::CDeviceDescription_PlugIn_bin* Describe(const std::string& text) {
    std::u16string path = qvplat::TempDir() + u"\\paper" + std::u16string(1, u'a' + descriptions_.size()) + u".dxd";
    Kzpf::CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), Kzpf::CKzFile::kWrite));
    EXPECT_EQ(file.Write(text.data(), static_cast<DWORD>(text.size())), text.size());
    file.Close();
    descriptions_.push_back(
        std::make_unique<Kzpf::CDeviceDescription_PlugIn_bin>(Kzpf::CompileDescriptionFiles({path})));
    return descriptions_.back().get();
  }

  static std::vector<std::string> Options(Kzpf::IDeviceModelMgr& mgr, const char* feature) {
    std::vector<std::string> out;
    EXPECT_EQ(mgr.GetOptionList(std::string(feature), out, 0), S_OK) << feature;
    return out;
  }

  static std::string Text(Kzpf::IDeviceModelMgr& mgr, const char* feature, const char* key) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    if (mgr.GetFeatureAttribute(feature, key, &type, &data, &size) != S_OK || !data) return "<none>";
    return std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  }

  static std::u16string Wide(Kzpf::IDeviceModelMgr& mgr, const char* feature, const char* option, const char* key) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    if (mgr.GetOptionAttribute(feature, option, key, &type, &data, &size) != S_OK || !data) return u"<none>";
    if (type != Kzpf::kAttrTypeWideString) return u"<not wide>";
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    return text;
  }

  // A size or rectangle answer as its integers; empty on failure.
  static std::vector<int32_t> Ints(Kzpf::IDeviceModelMgr& mgr, const char* feature, const char* option,
                                   const char* key) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    if (mgr.GetOptionAttribute(feature, option, key, &type, &data, &size) != S_OK || !data) return {};
    std::vector<int32_t> out(size / 4);
    std::memcpy(out.data(), data, out.size() * 4);
    return out;
  }

  static std::string Value(Kzpf::IDeviceModelMgr& mgr, const char* feature) {
    std::string value;
    if (mgr.GetValue(std::string(feature), value) != S_OK) return "<none>";
    return value;
  }

 private:
  std::vector<std::unique_ptr<qvcoredrv::CoreDriverInstance>> cores_;
  std::vector<std::unique_ptr<Kzpf::CDeviceDescription_PlugIn_bin>> descriptions_;
  std::vector<std::unique_ptr<Kzpf::CDeviceModelMgr>> managers_;
};

}  // namespace papertest
