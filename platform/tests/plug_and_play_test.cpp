// Plug and Play's install of a USB printer: a re-enumeration of its device
// gives its printer function a node and, once the driver store has a model
// for the function's hardware IDs, the model's driver, the device's USB port
// and a queue on it; a device unplugged keeps its installed node (not
// present) and, plugged in again, gets no second queue.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "local_queues.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "stand_in_queue.h"
#include "win/cfgmgr32.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace {

constexpr char kInf[] = R"([Version]
Signature="$Windows NT$"
Class=Printer
DriverVer=12/01/2026,1.0.0.0

[Manufacturer]
%Maker%=Maker,NTamd64

[Maker.NTamd64]
"Other Model" = OTHER_INSTALL, USBPRINT\QVOTHER
"QV P7410" = P7410_INSTALL, USBPRINT\QVP7410, QVP7410

[P7410_INSTALL]
CopyFiles=@p7410.dxd, P7410_FILES
DataFile=p7410.dxd
DataSection=P7410_DATA

[P7410_DATA]
DriverFile=kzrender.dll
ConfigFile=kzdrvui.dll

[P7410_FILES]
kzrender.dll
kzdrvui.dll

[Strings]
Maker="Quorvel"
)";

constexpr char16_t kDevice[] = u"USB\\VID_2A7B&PID_7410\\S1";
constexpr char16_t kPorts[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\USB Monitor\\Ports\\USB001";

class PlugAndPlay : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    Put(u"C:\\Setup\\p7410.inf", kInf);
    for (const char16_t* file : {u"kzrender.dll", u"kzdrvui.dll", u"p7410.dxd"})
      Put(std::u16string(u"C:\\Setup\\") + file, "content of " + qvplat::ToUtf8(file));
  }
  static void Put(const std::u16string& winPath, const std::string& content) {
    fs::path host = qvplat::ToHostPath(winPath);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << content;
  }
  static void Upload() {
    WCHAR dest[MAX_PATH] = {};
    ULONG chars = MAX_PATH;
    ASSERT_EQ(UploadPrinterDriverPackageW(nullptr, u"C:\\Setup\\p7410.inf", nullptr, 0, nullptr, dest, &chars), S_OK);
  }
  static void PlugIn(const std::u16string& device) {
    ASSERT_TRUE(qvplat::AddUsbPrinter({kDevice, 1, device, u"USB001", u"Printer P7410", u"usbprint", u"QVP7410"}));
  }
  // CM_Reenumerate_DevNode on the USB printer's node, as a set-up asks it.
  static void Reenumerate(ULONG flags) {
    HDEVINFO all = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    ASSERT_NE(all, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA node{};
    node.cbSize = sizeof node;
    bool found = false;
    for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(all, i, &node); ++i) {
      WCHAR id[200] = {};
      found = SetupDiGetDeviceInstanceIdW(all, &node, id, 200, nullptr) && std::u16string(id) == kDevice;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(CM_Reenumerate_DevNode(node.DevInst, flags), static_cast<CONFIGRET>(CR_SUCCESS));
    SetupDiDestroyDeviceInfoList(all);
  }
  // The present printer-class nodes: instance id and description.
  static std::vector<std::pair<std::u16string, std::u16string>> PrinterNodes() {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA node{};
    node.cbSize = sizeof node;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &node); ++i) {
      WCHAR id[200] = {}, text[200] = {};
      SetupDiGetDeviceInstanceIdW(set, &node, id, 200, nullptr);
      SetupDiGetDeviceRegistryPropertyW(set, &node, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE*>(text),
                                        sizeof text, nullptr);
      out.emplace_back(id, text);
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
  }
  // The local queues as "name on port by driver".
  static std::vector<std::u16string> Queues() {
    std::vector<std::u16string> out;
    for (const qvtest::LocalQueue& q : qvtest::LocalQueues()) out.push_back(q.name + u" on " + q.port + u" by " + q.driver);
    return out;
  }
  static std::u16string PortDevice() {
    WCHAR text[100] = {};
    DWORD size = sizeof text;
    RegGetValueW(HKEY_LOCAL_MACHINE, kPorts, u"Device", RRF_RT_REG_SZ, nullptr, text, &size);
    return text;
  }
};

TEST_F(PlugAndPlay, AUsbPrinterWhoseModelIsInTheStoreGetsItsDriverPortAndOneQueue) {
  Upload();
  // The model's name is a queue's already (another driver's).
  qvtest::AddStandInDriver(u"Other Driver");
  HANDLE other = qvtest::AddStandInQueue(u"QV P7410", u"LPT1:", u"Other Driver");
  ASSERT_NE(other, nullptr);
  ClosePrinter(other);
  PlugIn(u"@qv-pnp-first");
  EXPECT_TRUE(PrinterNodes().empty()) << "nothing installed before the system looks";
  Reenumerate(CM_REENUMERATE_NORMAL);
  const auto nodes = PrinterNodes();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].first.substr(0, 19), u"USBPRINT\\QVP7410\\7&");
  EXPECT_EQ(nodes[0].first.substr(nodes[0].first.size() - 9), u"&0&USB001");
  EXPECT_EQ(nodes[0].second, u"QV P7410");
  const std::vector<std::u16string> queues = {u"QV P7410 on LPT1: by Other Driver",
                                              u"QV P7410 (Copy 1) on USB001 by QV P7410"};
  EXPECT_EQ(Queues(), queues);
  EXPECT_EQ(PortDevice(), u"@qv-pnp-first");
  // The driver came from the store's package.
  DWORD needed = 0;
  HANDLE printer = nullptr;
  std::u16string name = u"QV P7410 (Copy 1)";
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed);
  ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 3, driver.data(), needed, &needed));
  EXPECT_NE(std::u16string(reinterpret_cast<DRIVER_INFO_3W*>(driver.data())->pDataFile).find(u"\\p7410.dxd"),
            std::u16string::npos);
  ClosePrinter(printer);

  // Looked at again, or unplugged and plugged in on another device: the
  // same installed node, no second queue, the port on the device now there.
  Reenumerate(CM_REENUMERATE_RETRY_INSTALLATION);
  ASSERT_TRUE(qvplat::RemoveDevice(kDevice));
  EXPECT_TRUE(PrinterNodes().empty()) << "an unplugged printer's node is not present";
  PlugIn(u"@qv-pnp-second");
  EXPECT_EQ(PrinterNodes(), nodes);
  Reenumerate(CM_REENUMERATE_NORMAL);
  EXPECT_EQ(Queues(), queues);
  EXPECT_EQ(PortDevice(), u"@qv-pnp-second");
}

TEST_F(PlugAndPlay, AFunctionWithoutAModelInTheStoreWaitsClasslessForTheNextLook) {
  PlugIn(u"@qv-pnp-first");
  Reenumerate(CM_REENUMERATE_NORMAL);
  EXPECT_TRUE(PrinterNodes().empty());
  EXPECT_EQ(Queues(), std::vector<std::u16string>{});
  HKEY node = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\QVP7410", 0, KEY_READ, &node),
            ERROR_SUCCESS)
      << "the function's node, without a class";
  RegCloseKey(node);
  // The set-up puts the package into the store and has the system try again.
  Upload();
  Reenumerate(CM_REENUMERATE_RETRY_INSTALLATION);
  EXPECT_EQ(PrinterNodes().size(), 1u);
  EXPECT_EQ(Queues(), std::vector<std::u16string>{u"QV P7410 on USB001 by QV P7410"});
}

}  // namespace
