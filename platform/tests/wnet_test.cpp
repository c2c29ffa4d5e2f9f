// The user's remembered network connections.
#include <gtest/gtest.h>

#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "windows.h"

// Checks how WNetGetConnectionW resolves a local device to its remote name, with the remembered
// connections written straight into the registry. Remember creates a key below
// HKEY_CURRENT_USER\Network holding a RemotePath, and the test then runs a table of lookups
// against those keys. Connections must be remembered before the lookups run.
class NetworkConnectionTest : public qvtest::FreshMachine {
 protected:
  void Remember(const char16_t* device, const std::u16string& remote) {
    HKEY hk = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::u16string(u"Network\\") + device).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &hk, nullptr),
              ERROR_SUCCESS);
    // The length is in bytes and includes the final zero: a 14-character path is stored as (14 +
    // 1) * 2 = 30 bytes.
    ASSERT_EQ(RegSetValueExW(hk, u"RemotePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(remote.c_str()),
                             static_cast<DWORD>((remote.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(hk);
  }
};

TEST_F(NetworkConnectionTest, RemoteNamesOfConnectedDevicesAndTheErrorsOfTheRest) {
  // The key is the bare letter, while the lookups below ask for "Z:" with its colon.
  Remember(u"Z", u"\\\\server\\share");
  Remember(u"LPT2", u"\\\\printhost\\P7410");
  struct Case {
    const char16_t* device;
    DWORD size;
    DWORD rc;
    const char16_t* remote;
    // Sizes count characters. Only the too-small buffer changes its size: 10 goes in and the
    // needed 15 comes back.
    DWORD sizeAfter;
  };
  const Case cases[] = {
      {u"Z:", 32, NO_ERROR, u"\\\\server\\share", 32},
      {u"z:", 32, NO_ERROR, u"\\\\server\\share", 32},  // the drive letter in any case
      {u"lpt2", 32, NO_ERROR, u"\\\\printhost\\P7410", 32},
      {u"Z:", 10, ERROR_MORE_DATA, nullptr, 15},  // 14 characters and the zero
      {u"Y:", 32, ERROR_NOT_CONNECTED, nullptr, 32},
      {u"LPT1", 32, ERROR_NOT_CONNECTED, nullptr, 32},
      {u"ZZ:", 32, ERROR_BAD_DEVICE, nullptr, 32},
      {u"", 32, ERROR_BAD_DEVICE, nullptr, 32},
      {u"LPT0", 32, ERROR_BAD_DEVICE, nullptr, 32},
  };
  for (const Case& c : cases) {
    char16_t buffer[32] = {};
    DWORD size = c.size;
    EXPECT_EQ(WNetGetConnectionW(c.device, buffer, &size), c.rc) << qvplat::ToUtf8(c.device);
    EXPECT_EQ(size, c.sizeAfter) << qvplat::ToUtf8(c.device);
    if (c.remote) {
      EXPECT_EQ(std::u16string(buffer), c.remote);
    }
  }
  DWORD size = 32;
  // A null device name and a null size pointer are each refused as an invalid parameter.
  EXPECT_EQ(WNetGetConnectionW(nullptr, nullptr, &size), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WNetGetConnectionW(u"Z:", nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
