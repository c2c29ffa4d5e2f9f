// SetupAPI's device interfaces: the interfaces of a class, present devices
// only, the size protocol of the detail and property calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/devices.h"
#include "win/setupapi.h"

namespace {

constexpr GUID kClass = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

class SetupApi : public qvtest::FreshMachine {};

TEST_F(SetupApi, InterfacesOfAClassAndTheirDevices) {
  ASSERT_TRUE(qvplat::AddDeviceInterface(kClass, u"SWD\\Test\\one", u"http://10.1.1.1/"));
  ASSERT_TRUE(qvplat::AddDeviceInterface(kClass, u"SWD\\Test\\two", u"http://10.1.1.2/"));
  ASSERT_TRUE(qvplat::RemoveDevice(u"SWD\\Test\\two"));

  EXPECT_EQ(SetupDiGetClassDevsW(&kClass, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  HDEVINFO all = SetupDiGetClassDevsW(&kClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  HDEVINFO present = SetupDiGetClassDevsW(&kClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(all, INVALID_HANDLE_VALUE);
  ASSERT_NE(present, INVALID_HANDLE_VALUE);
  auto count = [](HDEVINFO set) {
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof item;
    DWORD n = 0;
    while (SetupDiEnumDeviceInterfaces(set, nullptr, &kClass, n, &item)) ++n;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    return n;
  };
  EXPECT_EQ(count(all), 2u);
  EXPECT_EQ(count(present), 1u);

  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = 8;  // not the record's size
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(present, nullptr, &kClass, 0, &item));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  item.cbSize = sizeof item;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(present, nullptr, &kClass, 0, &item));

  // The detail: the size first, then the path.
  DWORD needed = 0;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(present, &item, nullptr, 0, &needed, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  const std::u16string path = qvplat::DeviceInterfacePath(kClass, u"SWD\\Test\\one");
  EXPECT_EQ(needed, 4 + (path.size() + 1) * 2);
  std::vector<BYTE> buffer(needed);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(present, &item, detail, needed, nullptr, &device));
  EXPECT_EQ(std::u16string(detail->DevicePath), path);
  EXPECT_EQ(path, u"\\\\?\\SWD#Test#one#{12345678-9abc-def0-0123-456789abcdef}");

  // The device's location, and a property it does not have.
  WCHAR location[64] = {};
  DWORD type = 0;
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(present, &device, SPDRP_LOCATION_INFORMATION, &type, nullptr, 0,
                                                 &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 34u);
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(present, &device, SPDRP_LOCATION_INFORMATION, &type,
                                                reinterpret_cast<BYTE*>(location), sizeof location, &needed));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::u16string(location), u"http://10.1.1.1/");
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(present, &device, SPDRP_FRIENDLYNAME, &type,
                                                 reinterpret_cast<BYTE*>(location), sizeof location, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(all));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(present));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(present));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
