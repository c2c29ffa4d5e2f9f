// The status-monitor settings as the printer selection list loads and saves
// them, and the community's stored form that the language monitor reads.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "StatusMonitorTree.h"
#include "StatusSettings.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace qvstatus {
namespace {

// The helpers go to the registry directly, so the tests compare the store with what is really
// stored and not with its own reading.
class StatusSettings : public qvtest::FreshMachine {
 protected:
  static void Set(HKEY root, const char16_t* key, const char16_t* name, DWORD value) {
    HKEY k = nullptr;
    // A fatal assertion needs a function returning void, and it leaves only this helper, not the
    // test that called it.
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(k);
  }
  static void SetText(const char16_t* key, const char16_t* name, const std::u16string& text) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(k);
  }
  static std::vector<BYTE> Read(const char16_t* key, const char16_t* name) {
    BYTE data[600];
    DWORD type = 0, size = sizeof data;
    // A value that is missing, refused or larger than 600 bytes comes back empty, just like one
    // stored without bytes.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS) return {};
    return std::vector<BYTE>(data, data + size);
  }
  static std::u16string ReadText(const char16_t* key, const char16_t* name) {
    auto bytes = Read(key, name);
    if (bytes.size() < 2) return {};
    // Relies on the terminating zero that RegGetValueW guarantees for text values; fewer than two
    // bytes cannot hold even that.
    return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()));
  }
};

TEST_F(StatusSettings, TheCommunityIsStoredProtected) {
  CStatusSettingsStore store;
  store.community = u"public";
  ASSERT_EQ(store.SaveCommunity(), 1);
  EXPECT_EQ(ReadText(kCommunityKey, u"SelectCN"), u"DefaultCN");
  EXPECT_FALSE(Read(kCommunityKey, u"DefaultCN").empty());

  // As long as kCommunityMax allows, so the protected form is tried at its full intended length.
  std::u16string chosen = u"0123456789abcdefghijklmnopqrstu";
  ASSERT_EQ(chosen.size(), 31u);
  store.community = chosen;
  ASSERT_EQ(store.SaveCommunity(), 1);
  EXPECT_EQ(ReadText(kCommunityKey, u"SelectCN"), u"ChangeCN00");
  auto stored = Read(kCommunityKey, u"ChangeCN00");
  ASSERT_FALSE(stored.empty());
  const std::string storedText(stored.begin(), stored.end());
  EXPECT_EQ(storedText.find("0123456789"), std::string::npos) << "the community lies in the clear";
  // Neither in the old scrambled form, which a fixed key undoes.
  const std::vector<uint8_t> scrambled = ScrambleCommunity(chosen);
  EXPECT_EQ(storedText.find(std::string(scrambled.begin(), scrambled.end())), std::string::npos);
  // A second store, so the community can only have come from the registry.
  CStatusSettingsStore reader;
  EXPECT_EQ(reader.LoadCommunity(), 1);
  EXPECT_EQ(reader.community, chosen);

  HKEY tree = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCommunityKey, 0, KEY_ALL_ACCESS, &tree), ERROR_SUCCESS);
  // Only the selector goes and ChangeCN00 stays. The load must still fall back to "public",
  // because without the selector no value is chosen.
  RegDeleteValueW(tree, u"SelectCN");
  RegCloseKey(tree);
  EXPECT_EQ(reader.LoadCommunity(), 0);
  EXPECT_EQ(reader.community, u"public");
}

// The community's key is for SYSTEM and administrators only; a user who
// cannot read it sees "public" and saving does not overwrite it, unless the
// user typed another community. A tree written before the key is read too,
// and the first save moves the community into the key.
TEST_F(StatusSettings, TheCommunityIsKeptFromOtherAccounts) {
  auto scrambled = ScrambleCommunity(u"old-site");
  HKEY tree = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTreeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &tree, nullptr),
            ERROR_SUCCESS);
  // Builds a tree as it was before the community had its own key: scrambled bytes and the selector
  // both lie in kTreeKey.
  RegSetValueExW(tree, kChangedCommunity, 0, REG_BINARY, scrambled.data(), static_cast<DWORD>(scrambled.size()));
  RegCloseKey(tree);
  SetText(kTreeKey, kSelectCommunity, kChangedCommunity);
  CStatusSettingsStore admin;
  // The community's key does not exist yet, so OpenCommunity falls back to the tree's key and the
  // bytes are unscrambled.
  ASSERT_EQ(admin.LoadCommunity(), 1);
  EXPECT_EQ(admin.community, u"old-site");
  admin.community = u"site-secret";
  ASSERT_EQ(admin.SaveCommunity(), 1);
  EXPECT_TRUE(Read(kTreeKey, kChangedCommunity).empty()) << "a copy stayed in the tree's key";

  qvplat::SetMachineSetting("administrators", "Admin");  // the machine's user is none
  HKEY key = nullptr;
  // Checks that the access list set by the save takes effect; the fallback to "public" below would
  // otherwise have another cause.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCommunityKey, 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
  CStatusSettingsStore user;
  EXPECT_EQ(user.LoadCommunity(), 0);
  EXPECT_EQ(user.community, u"public");
  // The load marked the community as hidden and the text is still "public", so nothing is written.
  EXPECT_EQ(user.SaveCommunity(), 0);
  user.community = u"typed-by-user";
  EXPECT_EQ(user.SaveCommunity(), 1);  // through the status manager

  // Reading back needs an account in the administrators setting, since the key still refuses the
  // former user.
  qvplat::SetMachineSetting("user", "Admin");
  CStatusSettingsStore reader;
  EXPECT_EQ(reader.LoadCommunity(), 1);
  EXPECT_EQ(reader.community, u"typed-by-user");
}

TEST_F(StatusSettings, OutOfRangeValuesTakeTheirDefaults) {
  struct Case {
    DWORD stored, shown;
  };
  // The cases sit on both sides of each limit, so a change from >= to > would show.
  for (Case c : {Case{14, 30}, Case{601, 30}, Case{15, 15}, Case{600, 600}}) {
    Set(HKEY_CURRENT_USER, kPspKey, u"PollingTime", c.stored);
    CStatusSettingsStore store;
    store.LoadPollingTime();
    EXPECT_EQ(store.pollingTime, c.shown) << c.stored;
  }
  // 443 lies outside the 8000 to 9999 range and is accepted by itself; 7999 and 10000 are the
  // nearest values beyond the two ends.
  for (Case c : {Case{8080, 8080}, Case{443, 443}, Case{7999, 80}, Case{10000, 80}}) {
    Set(HKEY_LOCAL_MACHINE, kTreeKey, u"PortNumber", c.stored);
    CStatusSettingsStore store;
    store.LoadPortNumber();
    EXPECT_EQ(store.webPagePort, c.shown) << c.stored;
  }
  CStatusSettingsStore fresh;
  // A new store starts with polling at 0, so the 1 below must come from the load's default.
  EXPECT_EQ(fresh.LoadPolling(), 0);
  EXPECT_EQ(fresh.polling, 1);
}

TEST_F(StatusSettings, OrderPagesEndAtTheFirstMissingNumber) {
  // URL03 is left out, so the load stops there and URL04 does not count: two entries.
  for (const char16_t* name : {u"URL01", u"URL02", u"URL04"})
    SetText(kReorderKey, name, std::u16string(u"https://order.example/") + name);
  // Lower case on purpose, as the selection is matched without regard to case.
  SetText(kReorderKey, u"SelectedURL", u"url02");
  CStatusSettingsStore store;
  ASSERT_EQ(store.LoadOrderPages(), 1);
  ASSERT_EQ(store.orderPages.size(), 2u);
  EXPECT_EQ(store.orderPages[0].selected, 0);
  EXPECT_EQ(store.orderPages[1].selected, 1);
  store.orderPages[1].selected = 0;
  store.orderPages[0].selected = 1;
  ASSERT_EQ(store.SaveSelectedOrderPage(), 1);
  EXPECT_EQ(ReadText(kReorderKey, u"SelectedURL"), u"URL01");

  // The store still holds two entries at this point; the load must drop them and not keep them
  // beside a missing key.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kReorderKey);
  ASSERT_EQ(store.LoadOrderPages(), 1);
  EXPECT_TRUE(store.orderPages.empty());
  // The result matters here, because ReadText also gives an empty text for a value that was not
  // written.
  ASSERT_EQ(store.SaveSelectedOrderPage(), 1);
  EXPECT_EQ(ReadText(kReorderKey, u"SelectedURL"), u"");
}

}  // namespace
}  // namespace qvstatus
