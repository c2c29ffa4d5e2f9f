// SetupAPI's device nodes and the configuration manager: a setup class's
// present nodes, their instance ids and classes, removal by an
// administrator only, and the calls this machine only records.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvplat/recorded_calls.h"
#include "win/cfgmgr32.h"
#include "win/mmsystem.h"
#include "win/setupapi.h"

namespace {

constexpr GUID kOtherClass = {0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

class DeviceNodes : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    ASSERT_TRUE(qvplat::AddDeviceNode({u"USBPRINT\\QuorvelP7410\\7&1A2B&0&USB001", GUID_DEVCLASS_PRINTER, u"Printer",
                                       u"Quorvel P7410"}));
    ASSERT_TRUE(qvplat::AddDeviceNode({u"HDAUDIO\\FUNC_01\\4&1", kOtherClass, u"MEDIA", u"Audio"}));
    // A node that found no driver has no class.
    ASSERT_TRUE(qvplat::AddDeviceNode({u"USB\\VID_2A7B&PID_7410\\A1", {}, {}, u"Quorvel P7410"}));
  }

  static std::vector<std::u16string> Instances(HDEVINFO set) {
    std::vector<std::u16string> out;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
      WCHAR id[200] = {};
      EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &device, id, 200, nullptr));
      out.push_back(id);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    return out;
  }
};

TEST_F(DeviceNodes, AClassListsItsPresentNodesWithTheirIdsAndClass) {
  HDEVINFO printers = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, nullptr, nullptr, DIGCF_PRESENT);
  ASSERT_NE(printers, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Instances(printers), std::vector<std::u16string>{u"USBPRINT\\QuorvelP7410\\7&1A2B&0&USB001"});
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(printers, 0, &device));
  EXPECT_EQ(memcmp(&device.ClassGuid, &GUID_DEVCLASS_PRINTER, sizeof(GUID)), 0);

  // The id's size protocol, in both character sets.
  DWORD needed = 0;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(printers, &device, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 38u);
  char ansi[64] = {};
  ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(printers, &device, ansi, sizeof ansi, &needed));
  EXPECT_STREQ(ansi, "USBPRINT\\QuorvelP7410\\7&1A2B&0&USB001");

  WCHAR text[64] = {};
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(printers, &device, SPDRP_CLASS, nullptr,
                                                reinterpret_cast<BYTE*>(text), sizeof text, nullptr));
  EXPECT_EQ(std::u16string(text), u"Printer");
  // Interfaces are not asked of a node set.
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof item;
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(printers, nullptr, &GUID_DEVCLASS_PRINTER, 0, &item));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(printers));

  // Every class: the classless node too, which answers no class.
  HDEVINFO all = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  ASSERT_NE(all, INVALID_HANDLE_VALUE);
  const std::vector<std::u16string> ids = Instances(all);
  EXPECT_EQ(ids.size(), 3u);
  for (DWORD i = 0; i < ids.size(); ++i) {
    if (ids[i] != u"USB\\VID_2A7B&PID_7410\\A1") continue;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(all, i, &device));
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(all, &device, SPDRP_CLASS, nullptr, reinterpret_cast<BYTE*>(text),
                                                   sizeof text, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(all));
  EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(DeviceNodes, OnlyAnAdministratorRemovesANodeAndItsStatusThenFails) {
  HDEVINFO all = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  ASSERT_NE(all, INVALID_HANDLE_VALUE);
  const std::vector<std::u16string> ids = Instances(all);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  DWORD index = 0;
  while (index < ids.size() && ids[index] != u"USB\\VID_2A7B&PID_7410\\A1") ++index;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(all, index, &device));
  ULONG status = 0, problem = 7;
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_TRUE(status & DN_STARTED);
  EXPECT_EQ(problem, 0u);

  qvplat::SetMachineSetting("administrators", "Admin");
  {
    qvplat::RunAs guest(u"Guest");
    EXPECT_FALSE(SetupDiRemoveDevice(all, &device));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  qvplat::RunAs admin(u"Admin");
  ASSERT_TRUE(SetupDiRemoveDevice(all, &device));
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, 0x7FFF, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(all));
  HDEVINFO after = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  EXPECT_EQ(Instances(after).size(), 2u);
  SetupDiDestroyDeviceInfoList(after);
}

TEST_F(DeviceNodes, ReenumerationAndMediaCommandsAreRecorded) {
  HDEVINFO printers = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, nullptr, nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(printers, 0, &device));
  EXPECT_EQ(CM_Reenumerate_DevNode(device.DevInst, 0x80), static_cast<CONFIGRET>(CR_INVALID_FLAG));
  EXPECT_EQ(CM_Reenumerate_DevNode(device.DevInst, CM_REENUMERATE_SYNCHRONOUS), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(qvplat::RecordedCalls("CM_Reenumerate_DevNode"),
            std::vector<std::string>{"USBPRINT\\QuorvelP7410\\7&1A2B&0&USB001 1"});
  SetupDiDestroyDeviceInfoList(printers);

  // A Plug and Play installation in progress is the machine's to say.
  EXPECT_EQ(CMP_WaitNoPendingInstallEvents(0), static_cast<DWORD>(WAIT_OBJECT_0));
  qvplat::SetMachineSetting("pnp_install_pending", "1");
  EXPECT_EQ(CMP_WaitNoPendingInstallEvents(0), static_cast<DWORD>(WAIT_TIMEOUT));

  MCI_OPEN_PARMSA open{};
  open.lpstrDeviceType = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(MCI_DEVTYPE_CD_AUDIO));
  ASSERT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID, reinterpret_cast<DWORD_PTR>(&open)), 0u);
  EXPECT_EQ(mciSendCommandA(open.wDeviceID, MCI_CLOSE, 0, 0), 0u);
  EXPECT_EQ(mciSendCommandA(open.wDeviceID, MCI_CLOSE, 0, 0), static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_ID));
  const std::vector<std::string> mci = qvplat::RecordedCalls("mciSendCommand");
  ASSERT_EQ(mci.size(), 3u);
  EXPECT_EQ(mci[0], "MCI_OPEN 0x3000 516");
}

}  // namespace
