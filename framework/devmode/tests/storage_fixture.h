// The storages' test fixture: a fresh machine with a printer queue on the
// model's driver (printer data and the per-user store work on it) and
// descriptions compiled from the test's own text, whose features say where
// their values are kept.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceDescription.h"
#include "DxdAccess.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "HostFlag.h"
#include "KzFile.h"
#include "KzText.h"
#include "PrinterData.h"
#include "UserRegistry.h"
#include "printer_fixture.h"
#include "qvplat/machine.h"

namespace storagetest {

// "*Feature: <keyword>" blocks: the storage kind, type, input type and
// options are given as lines inside the block.
inline std::string Feature(const std::string& keyword, const std::string& lines) {
  return "*Feature: " + keyword + "\n{\n" + lines + "}\n";
}

// A pick-one feature of the storage kind with the options (each "*Value:"
// numbered from 0) and the first one as its default.
inline std::string PickOne(const std::string& keyword, const std::string& kind, const std::vector<std::string>& options,
                           const std::string& extra = "") {
  std::string lines = "  *OEMDataType: " + kind + "\n  *DataType: BYTE\n  *InputType: PickOne\n" + extra +
                      "  *DefaultOption: " + options.front() + "\n";
  for (size_t i = 0; i < options.size(); ++i) {
    lines += "  *Option: " + options[i] + "\n  {\n    *Value: " + std::to_string(i) + "\n  }\n";
  }
  return Feature(keyword, lines);
}

// A value feature of the storage kind, type and default.
inline std::string Value(const std::string& keyword, const std::string& kind, const std::string& type,
                         const std::string& defaultValue, const std::string& extra = "") {
  return Feature(keyword, "  *OEMDataType: " + kind + "\n  *DataType: " + type + "\n" + extra +
                              "  *DefaultOption: " + defaultValue + "\n  *Option: " + defaultValue + "\n");
}

class StorageTest : public pdtest::PrinterTest {
 protected:
  void SetUp() override {
    pdtest::PrinterTest::SetUp();
    if (HasFatalFailure()) return;
    printer_ = AddQueue(u"Queue");
    Kzpf::SetPscriptHostFlag(Kzpf::kHostUnidrv);
  }

  // A description of the text; `identity` stands for the fingerprint of its
  // files (a change of description files changes it).
  Kzpf::CDeviceDescription_PlugIn_bin* Describe(const std::string& text, DWORD identity = 0x1234) {
    const std::u16string path = qvplat::TempDir() + u"\\model" + Kzpf::Utf8ToWide(std::to_string(++files_)) + u".dxd";
    Kzpf::CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), Kzpf::CKzFile::kWrite));
    file.Write(text.data(), static_cast<DWORD>(text.size()));
    file.Close();
    Kzpf::CDxdTree tree(path);
    descriptions_.push_back(
        std::make_unique<Kzpf::CDeviceDescription_PlugIn_bin>(Kzpf::DxdBinaryImage::Compile(tree)));
    descriptions_.back()->SetOption(identity);
    return descriptions_.back().get();
  }

  HANDLE printer() const { return printer_; }
  // The per-user store's driver key of the test's descriptions (they name
  // none, so it is the one every description without "*RegSubKey:" has).
  std::u16string DriverKey() const {
    return descriptions_.empty() ? std::u16string(u"Software\\Undefined\\Print Driver Data")
                                 : Kzpf::DriverRegKeyPathOf(descriptions_.back().get());
  }

  // A printer-data REG_SZ of a section (empty when missing).
  std::u16string PrinterString(const char16_t* section, const char16_t* name) {
    std::u16string text;
    Kzpf::GetPrinterDataString(printer_, section, name, &text);
    return text;
  }
  std::u16string UserString(const std::u16string& section, const char16_t* name) {
    std::u16string text;
    Kzpf::ReadUserPrinterString(printer_, DriverKey(), section.c_str(), name, &text);
    return text;
  }
  bool HasPrinterValue(const char16_t* section, const char16_t* name) {
    DWORD type = 0, needed = 0;
    const std::u16string key =
        section == nullptr ? std::u16string(u"PrinterDriverData") : u"PrinterDriverData\\" + std::u16string(section);
    return GetPrinterDataExW(printer_, key.c_str(), name, &type, nullptr, 0, &needed) != ERROR_FILE_NOT_FOUND;
  }

 private:
  HANDLE printer_ = nullptr;
  int files_ = 0;
  std::vector<std::unique_ptr<Kzpf::CDeviceDescription_PlugIn_bin>> descriptions_;
};

// Reads a storage's value as text ("<failed>" when it does not answer).
template <typename Storage>
std::string Read(Storage& storage, const char* keyword, const Kzpf::FeatureBuffer* buffer = nullptr) {
  const char* text = nullptr;
  if (FAILED(storage.ReadFeatureValue(buffer, keyword, &text)) || text == nullptr) return "<failed>";
  return text;
}

}  // namespace storagetest
