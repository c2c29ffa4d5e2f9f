// A per-PDEV object over a feature store of the test's own, with the job's
// document information made as StartDoc makes it; EndDocument drops it as
// EndDoc does.
#pragma once

#include <memory>

#include "PdevJob.h"

namespace jobtest {

class TestPdev : public Kzpf::COemPDEVBase {
 public:
  explicit TestPdev(Kzpf::IDeviceModelMgr* manager, HANDLE printer = nullptr,
                    Kzpf::CDeviceDescription_PlugIn_bin* description = nullptr)
      : manager_(manager) {
    printer_ = printer;
    description_ = description;
    documentInfo_ = std::make_unique<Kzpf::DocumentInfoBase>();
  }
  Kzpf::IDeviceModelMgr* GetDeviceModelMgr() override { return manager_; }
  void EndDocument() { documentInfo_.reset(); }

 private:
  Kzpf::IDeviceModelMgr* manager_;
};

}  // namespace jobtest
