// Fixture of the special-feature tests: the P7410 queue installed on the
// test's machine (its printer handle, its description, its customisation
// file), and a manager whose features the test makes one by one over models
// that answer from tables: a description model and a core model. Other
// features that a special feature reads through the manager are plain
// description features whose values the test sets.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "Feature.h"
#include "KzText.h"
#include "feature_doubles.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace specialtest {

// A description model that also answers the paper sizes of "PaperSize"
// options as blocks, as the description model does ("PaperDimension": width
// and length in micrometres).
class PaperModel : public featuretest::FakeModel {
 public:
  std::map<std::string, std::vector<int32_t>> dimensions;  // option -> {width, length}

  HRESULT GetOptionAttributeOfNode(const Kzpf::DxdNodeKey* node, const char* option, const char* name, DWORD* type,
                                   const BYTE** data, DWORD* size) override {
    if (node && node->index == Node("PaperSize").index && std::string(name) == "PaperDimension") {
      auto it = dimensions.find(option);
      if (it == dimensions.end()) return E_FAIL;
      *type = Kzpf::kAttrTypeSize;
      *data = reinterpret_cast<const BYTE*>(it->second.data());
      *size = static_cast<DWORD>(it->second.size() * sizeof(int32_t));
      return S_OK;
    }
    return FakeModel::GetOptionAttributeOfNode(node, option, name, type, data, size);
  }
};

class SpecialFeatureTest : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    description_ = new PaperModel;
    container_.SetModel(Kzpf::kModelKindPlugIn, std::unique_ptr<Kzpf::CDeviceModel>(description_));
    core_ = container_.Put(Kzpf::kModelKindCore);
    manager_.SetPrinterHandle(printer());
    manager_.SetDeviceDescription(description());
  }
  void TearDown() override {
    manager_.reset();
    kzfwtest::InstalledP7410::TearDown();
  }

  // A description feature of class T, entered into the manager (which owns
  // it). `keyword` must outlive the test (a literal).
  template <typename T = Kzpf::CFeature_PlugIn>
  T* Make(const char* keyword, std::vector<std::string> options = {},
          std::map<std::string, std::string> attributes = {}) {
    Kzpf::DxdNodeKey node = description_->Add(keyword, std::move(options), std::move(attributes));
    auto feature = std::make_unique<T>(&*manager_, &container_, keyword, node, 0);
    T* entered = feature.get();
    EXPECT_TRUE(manager_->EnterFeature(keyword, std::move(feature)));
    return entered;
  }
  // A plain description feature with a current value.
  void Set(const char* keyword, const std::string& value) {
    if (!manager_->FindFeature(keyword)) Make(keyword);
    description_->values[keyword] = value;
  }

  // "DefaultOption" as text through the customisation overlay.
  static std::string DefaultText(Kzpf::CFeature* feature) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    HRESULT hr = feature->GetAttribute("DefaultOption", &type, &data, &size);
    if (hr != S_OK) return "<" + std::to_string(hr) + ">";
    EXPECT_EQ(type, Kzpf::kAttrTypeString);
    EXPECT_EQ(size, std::strlen(reinterpret_cast<const char*>(data)) + 1);
    return reinterpret_cast<const char*>(data);
  }
  static std::string Value(Kzpf::CFeature* feature) {
    const char* option = nullptr;
    HRESULT hr = feature->GetValue(&option);
    if (hr != S_OK) return "<" + std::to_string(hr) + ">";
    return option ? option : "<null>";
  }

  // Adds lines to the [DEFAULT] section of the installed customisation file.
  void Customize(const std::string& lines) {
    for (const std::u16string& file : installed().dependentFiles) {
      if (file.size() > 4 && qvplat::EqualNoCase(file.substr(file.size() - 4), u".cfg")) {
        std::ofstream out(qvplat::ToHostPath(file), std::ios::app);
        out << "\n" << lines << "\n";
        return;
      }
    }
    ADD_FAILURE() << "the installed driver has no customisation file";
  }

  static void UseLocale(const char* locale) { qvplat::SetMachineSetting("locale", locale); }

  // A manager that can be dropped before the machine goes away.
  struct Manager {
    std::unique_ptr<featuretest::TestManager> p = std::make_unique<featuretest::TestManager>();
    featuretest::TestManager* operator->() { return p.get(); }
    featuretest::TestManager& operator*() { return *p; }
    void reset() { p.reset(); }
    void SetPrinterHandle(HANDLE h) { p->SetPrinterHandle(h); }
    void SetDeviceDescription(Kzpf::CDeviceDescription_PlugIn_bin* d) { p->SetDeviceDescription(d); }
  };

  featuretest::TestContainer container_;
  Manager manager_;
  PaperModel* description_ = nullptr;
  featuretest::FakeModel* core_ = nullptr;
};

}  // namespace specialtest
