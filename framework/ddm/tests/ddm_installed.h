// A device-data manager of the installed P7410 queue over the stand-in core
// driver, wired as the device-data interface wires one: the description, the
// core driver's helper, the core driver's DEVMODE with the plug-ins' block
// (the default the DevMode entry makes), the printer; initialised and loaded,
// so that its adapters are built.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "DeviceModelMgrDdm.h"
#include "installed_p7410.h"

namespace ddmtest {

struct InstalledDdm {
  void Start(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description) {
    handler = std::make_unique<Kzpf::CDevmodeHandler>(printer, Kzpf::CDevmodeHandler::kUiPlugIn);
    core = std::make_unique<qvcoredrv::CoreDriverInstance>(kzfwtest::ShippedDataFile("P7410.gpd"), u"P7410",
                                                           handler->GetSize(nullptr));
    ASSERT_TRUE(core->Ok()) << core->Error();
    ASSERT_NE(core->Uni(), nullptr);
    manager = std::make_unique<Kzpf::CDeviceModelMgrDdm>();
    manager->SetDeviceDescription(description);
    manager->SetCoreHelperUni(core->Uni());
    manager->SetPublicDevmode(core->Devmode());
    manager->SetPrinterHandle(printer);
    ASSERT_EQ(manager->Initialize(0, 0, 0), S_OK);
    manager->LoadSettings(printer, 0, false, false);
    block = Kzpf::AnswerDefaultRequest(*handler, core->Devmode(), manager.get());
    ASSERT_NE(block, nullptr);
    manager->SetPrivateDevmode(block);
    ASSERT_EQ(manager->Initialize(0, 0, 0), S_OK);
    manager->LoadSettings(printer, 2, true, false);
  }

  DEVMODEW* Devmode() const { return core->Devmode(); }
  DWORD DevmodeSize() const { return core->DevmodeSize(); }

  // The manager before the core driver it borrows.
  void Reset() {
    manager.reset();
    core.reset();
    handler.reset();
  }
  ~InstalledDdm() { Reset(); }

  std::unique_ptr<Kzpf::CDevmodeHandler> handler;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
  Kzpf::PrivateDevmodeBlock* block = nullptr;
  std::unique_ptr<Kzpf::CDeviceModelMgrDdm> manager;
};

}  // namespace ddmtest
