// A description compiled from text for the tests of the field catalogue: the
// text is written into the test's own machine and parsed as the loader
// parses a description file.
#pragma once

#include <memory>
#include <string>

#include "DeviceDescription.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "KzFile.h"
#include "KzText.h"
#include "qvplat/machine.h"

namespace ddmtest {

inline std::unique_ptr<Kzpf::CDeviceDescription_PlugIn_bin> Describe(const std::string& text) {
  static int files = 0;
  const std::u16string path = qvplat::TempDir() + u"\\ddm" + Kzpf::Utf8ToWide(std::to_string(++files)) + u".dxd";
  Kzpf::CKzFile file;
  if (!file.Open(path.c_str(), Kzpf::CKzFile::kWrite)) return nullptr;
  file.Write(text.data(), static_cast<DWORD>(text.size()));
  file.Close();
  Kzpf::CDxdTree tree(path);
  return std::make_unique<Kzpf::CDeviceDescription_PlugIn_bin>(Kzpf::DxdBinaryImage::Compile(tree));
}

// A "*Feature:" block with the given children.
inline std::string Feature(const std::string& keyword, const std::string& children) {
  return "*Feature: " + keyword + "\n{\n" + children + "}\n";
}

}  // namespace ddmtest
