/*
 * Checks the driver's per-user settings in the registry, from single values under one key up to
 * per-printer keys, their clean-up and the favorites below them. A printer's key is the driver key
 * followed by the printer's stored identity, so a path cannot be formed before the identity
 * exists. The first write for a printer creates its key, records the printer's attributes as the
 * key's default value and removes keys of printers that are gone. Later clean-up relies on those
 * recorded attributes to tell local printers from connections, which is why many tests plant
 * default values by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KzText.h"
#include "PrinterData.h"
#include "UserRegistry.h"
#include "printer_fixture.h"
#include "qvplat/machine.h"

using namespace Kzpf;
using pdtest::kDriverKey;

namespace {

constexpr const char16_t* kStoreKey = u"Software\\QvTest\\Store";

class UserRegistryTest : public pdtest::PrinterTest {
 protected:
  void SetUp() override {
    pdtest::PrinterTest::SetUp();
    printer_ = AddQueue(u"Office");
  }

  // Building the accessor does not create the key, so asking leaves the registry as it was.
  static bool KeyThere(const std::u16string& path) { return CCurrentUserRegAccess(path).KeyExists(); }

  // The raw default value of a key below HKEY_CURRENT_USER.
  static std::vector<BYTE> DefaultValue(const std::u16string& path, DWORD* type = nullptr) {
    HKEY key = nullptr;
    std::vector<BYTE> bytes;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return bytes;
    DWORD size = 0, t = 0;
    // A null value name addresses the key's default value. The first query, without a buffer,
    // gives the size for the second.
    if (RegQueryValueExW(key, nullptr, nullptr, &t, nullptr, &size) == ERROR_SUCCESS) {
      bytes.resize(size);
      RegQueryValueExW(key, nullptr, nullptr, &t, bytes.data(), &size);
      if (type != nullptr) *type = t;
    }
    RegCloseKey(key);
    return bytes;
  }

  // Writes behind the driver's back, for data its own writers would not produce. Missing parent
  // keys are created on the way, and a null name sets the default value. A failed ASSERT ends just
  // this helper, and the calling test runs on.
  static void SetRaw(const std::u16string& path, const WCHAR* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::u16string IdOf(HANDLE printer) {
    std::u16string id;
    // GetPrinterId also stores an identity when the printer has none yet, so calling this on a new
    // queue changes the printer. Tests that need a queue without one use QueryStoredPrinterId
    // instead.
    EXPECT_TRUE(GetPrinterId(printer, &id));
    return id;
  }

  // The "Office" queue, added anew for each test. It has no identity until something asks for one.
  HANDLE printer_ = nullptr;
};

}  // namespace

// ---- One key ----------------------------------------------------------------------------------

TEST_F(UserRegistryTest, ValuesRoundTripAndTypedReadsRefuseOtherTypes) {
  CCurrentUserRegAccess store(kStoreKey);
  EXPECT_FALSE(store.KeyExists());
  std::u16string text = u"untouched";
  EXPECT_FALSE(store.ReadString(u"Name", &text));  // no key yet
  ASSERT_TRUE(store.WriteString(u"Name", u"Draft"));
  ASSERT_TRUE(store.WriteDword(u"Count", 42));
  EXPECT_TRUE(store.KeyExists());
  EXPECT_TRUE(store.ReadString(u"Name", &text));
  EXPECT_EQ(text, u"Draft");
  // A value of another type is refused and the caller's text stays as it was, hence "Draft" again
  // below.
  EXPECT_FALSE(store.ReadString(u"Count", &text));
  EXPECT_EQ(text, u"Draft");
  // A string value with no bytes at all, not even a terminator, must read as empty text and not as
  // a failure.
  SetRaw(kStoreKey, u"EmptyText", REG_SZ, nullptr, 0);
  EXPECT_TRUE(store.ReadString(u"EmptyText", &text));
  EXPECT_EQ(text, u"");

  DWORD dword = 0;
  EXPECT_TRUE(store.ReadDword(u"Count", &dword));
  EXPECT_EQ(dword, 42u);
  const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(store.WriteBinary(u"Eight", eight, 8));
  // The 9 shows that the refused read of an eight-byte binary value does not store part of it.
  dword = 9;
  EXPECT_FALSE(store.ReadDword(u"Eight", &dword));
  EXPECT_EQ(dword, 9u);

  // Binary: size query, too small, exact, empty, wrong type.
  DWORD size = 0;
  // Without a buffer the call succeeds and reports the length needed. With one, `size` goes in as
  // the capacity and comes back as the length read, so it has to be set again before each read.
  EXPECT_TRUE(store.ReadBinary(u"Eight", nullptr, &size));
  EXPECT_EQ(size, 8u);
  BYTE buffer[16] = {};
  // One byte short of the eight stored. The read must fail as a whole: the first stored byte is 1,
  // so a 0 in the buffer shows that nothing was copied.
  size = 7;
  EXPECT_FALSE(store.ReadBinary(u"Eight", buffer, &size));
  EXPECT_EQ(buffer[0], 0);
  size = sizeof(buffer);
  EXPECT_TRUE(store.ReadBinary(u"Eight", buffer, &size));
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::memcmp(buffer, eight, 8), 0);
  ASSERT_TRUE(store.WriteBinary(u"None", nullptr, 0));
  size = sizeof(buffer);
  EXPECT_TRUE(store.ReadBinary(u"None", buffer, &size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(store.ReadBinary(u"Count", nullptr, &size));

  // Multi-strings, the empty list included.
  ASSERT_TRUE(store.WriteMultiSz(u"List", WideList{u"a", u"bc"}));
  // An empty list is stored as a lone terminator, two bytes, so it can be told from a missing
  // value and reads back as no entries.
  ASSERT_TRUE(store.WriteMultiSz(u"EmptyList", WideList{}));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, bytes = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"EmptyList", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(bytes, 2u);
  ASSERT_EQ(RegQueryValueExW(key, u"List", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  // "a" and "bc" with a terminator each, plus the one that closes the list, are 2 + 3 + 1 = 6
  // UTF-16 units, or 12 bytes.
  EXPECT_EQ(bytes, 12u);
  RegCloseKey(key);
  WideList list{u"old"};
  EXPECT_TRUE(store.ReadMultiSz(u"EmptyList", &list));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(store.ReadMultiSz(u"List", &list));
  EXPECT_EQ(list, (WideList{u"a", u"bc"}));
  // Unlike ReadString, a refused multi-string read clears the caller's list.
  EXPECT_FALSE(store.ReadMultiSz(u"Name", &list));
  EXPECT_TRUE(list.empty());

  EXPECT_TRUE(store.DeleteValue(u"Name"));
  EXPECT_FALSE(store.DeleteValue(u"Name"));
  EXPECT_FALSE(store.ReadString(u"Name", &text));
}

TEST_F(UserRegistryTest, EnumerationsAndKeyDeletion) {
  CCurrentUserRegAccess store(kStoreKey);
  // Both containers start with an old entry, so the later checks show that an enumeration replaces
  // the contents instead of adding to them.
  WideList names{u"old"};
  std::map<std::u16string, std::u16string> values{{u"old", u"x"}};
  EXPECT_FALSE(store.EnumKeys(&names));
  EXPECT_FALSE(store.EnumValues(&values));
  EXPECT_FALSE(store.EnumValueNames(&names));

  // A null name writes the default value. EnumValues leaves it out, while EnumValueNames lists it
  // under an empty name.
  ASSERT_TRUE(store.WriteString(nullptr, u"default"));
  ASSERT_TRUE(store.WriteString(u"Text", u"ab"));
  ASSERT_TRUE(store.WriteDword(u"Number", 0x00410042));  // "BA" read as UTF-16, then no NUL within 4 bytes
  ASSERT_TRUE(store.WriteBinary(u"Empty", nullptr, 0));
  // An oversized value is skipped without failing the enumeration: EnumValues still answers true,
  // and EnumValueNames, which needs no data, still lists "Zbig".
  std::vector<BYTE> big(40000, 'z');
  ASSERT_TRUE(store.WriteBinary(u"Zbig", big.data(), static_cast<DWORD>(big.size())));
  // Writing to a deep path creates the keys above it, so "Child" exists with a subkey although
  // nothing was written to it directly.
  ASSERT_TRUE(CCurrentUserRegAccess(std::u16string(kStoreKey) + u"\\Child\\Grand").WriteDword(u"v", 1));
  ASSERT_TRUE(CCurrentUserRegAccess(std::u16string(kStoreKey) + u"\\Leaf").WriteDword(u"v", 1));

  EXPECT_TRUE(store.EnumValues(&values));
  EXPECT_EQ(values.count(u""), 0u);  // the default value is left out
  EXPECT_EQ(values.count(u"old"), 0u);
  EXPECT_EQ(values.count(u"Zbig"), 0u);  // its data is larger than the enumeration reads
  EXPECT_EQ(values[u"Text"], u"ab");
  EXPECT_EQ(values[u"Number"], u"BA");
  EXPECT_EQ(values[u"Empty"], u"");

  EXPECT_TRUE(store.EnumValueNames(&names));
  // Compared as a multiset because the order of enumeration is not promised, while a name listed
  // twice would still show.
  std::multiset<std::u16string> sorted(names.begin(), names.end());
  EXPECT_EQ(sorted, (std::multiset<std::u16string>{u"", u"Empty", u"Number", u"Text", u"Zbig"}));

  EXPECT_TRUE(store.EnumKeys(&names));
  EXPECT_EQ(std::multiset<std::u16string>(names.begin(), names.end()),
            (std::multiset<std::u16string>{u"Child", u"Leaf"}));
  EXPECT_FALSE(store.DeleteKey(u"Child"));  // it has a subkey
  EXPECT_TRUE(store.DeleteKey(u"Leaf"));
  // An empty name must not stand for the store key itself. The KeyExists check below confirms that
  // the key survived.
  EXPECT_FALSE(store.DeleteKey(u""));
  EXPECT_TRUE(store.EnumKeys(&names));
  EXPECT_EQ(names, WideList{u"Child"});
  EXPECT_TRUE(store.KeyExists());

  DWORD out = 0;
  EXPECT_TRUE(WriteHkcuDword(kStoreKey, u"Forms", 3));
  EXPECT_TRUE(ReadHkcuDword(kStoreKey, u"Forms", &out));
  EXPECT_EQ(out, 3u);
}

// ---- Key paths ------------------------------------------------------------------------------

TEST_F(UserRegistryTest, PrinterKeyIsTheDriverKeyAndTheIdentity) {
  std::u16string printerKey;
  ASSERT_TRUE(GetPrinterRegKeyPath(printer_, kDriverKey, &printerKey));
  EXPECT_EQ(printerKey, std::u16string(kDriverKey) + u"\\" + IdOf(printer_));
  // Without a driver key (no description) there is no printer key, and
  // nothing is written.
  EXPECT_FALSE(GetPrinterRegKeyPath(printer_, u"", &printerKey));
  EXPECT_FALSE(WriteUserPrinterDword(printer_, u"", u"NonDev", u"Count", 1));
  // This function has no success flag, so an empty path is its sign that no key can be named.
  EXPECT_EQ(GetFavoriteRegKeyPath(printer_, u""), u"");
}

// ---- Per-printer values ----------------------------------------------------------------------

TEST_F(UserRegistryTest, FirstWriteMakesThePrinterKeyWithItsAttributes) {
  ASSERT_TRUE(WriteUserPrinterDword(printer_, kDriverKey, u"NonDev", u"Count", 5));
  const std::u16string printerKey = std::u16string(kDriverKey) + u"\\" + IdOf(printer_);
  PRINTER_INFO_5W* info = nullptr;
  DWORD needed = 0;
  // Called without a buffer just to learn the size. The record's strings lie in the same block
  // behind the structure, so sizeof would be too small.
  GetPrinterW(printer_, 5, nullptr, 0, &needed);
  std::vector<BYTE> record(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 5, record.data(), needed, &needed));
  info = reinterpret_cast<PRINTER_INFO_5W*>(record.data());
  const DWORD a = info->Attributes;
  ASSERT_TRUE(a & PRINTER_ATTRIBUTE_LOCAL);
  DWORD type = 0;
  // The attributes are stored as four raw bytes, lowest first: a value of 0x40, the local bit
  // alone, would give {0x40, 0, 0, 0}.
  EXPECT_EQ(DefaultValue(printerKey, &type),
            (std::vector<BYTE>{BYTE(a), BYTE(a >> 8), BYTE(a >> 16), BYTE(a >> 24)}));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

  // Later writes leave the default value alone.
  const BYTE marker[4] = {0x40, 0, 0, 0x7F};
  SetRaw(printerKey, nullptr, REG_BINARY, marker, 4);
  std::vector<BYTE> bytes = {1, 2, 3};
  ASSERT_TRUE(WriteUserPrinterBinary(printer_, kDriverKey, u"NonDev", u"Blob", std::move(bytes)));
  // The binary writer takes over the caller's buffer, so the vector must not be used afterwards as
  // if it still held the data.
  EXPECT_TRUE(bytes.empty());
  // With no subkey the value goes into the printer key itself, not into "NonDev".
  ASSERT_TRUE(WriteUserPrinterString(printer_, kDriverKey, nullptr, u"SettingName", u"Mine"));
  ASSERT_TRUE(WriteUserPrinterMultiSz(printer_, kDriverKey, u"NonDev", u"List", WideList{u"x", u"y"}));
  const BYTE data[2] = {9, 8};
  ASSERT_TRUE(WriteUserPrinterData(printer_, kDriverKey, u"NonDev", u"Data", data, 2));
  EXPECT_EQ(DefaultValue(printerKey), (std::vector<BYTE>(marker, marker + 4)));

  DWORD count = 0;
  EXPECT_TRUE(ReadUserPrinterDword(printer_, kDriverKey, u"NonDev", u"Count", &count));
  EXPECT_EQ(count, 5u);
  std::vector<BYTE> blob;
  EXPECT_TRUE(ReadUserPrinterBinary(printer_, kDriverKey, u"NonDev", u"Blob", &blob));
  EXPECT_EQ(blob, (std::vector<BYTE>{1, 2, 3}));
  DWORD size = 0;
  std::unique_ptr<BYTE[]> copy = ReadUserPrinterBinaryAlloc(printer_, kDriverKey, u"NonDev", u"Data", &size);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::vector<BYTE>(copy.get(), copy.get() + size), (std::vector<BYTE>{9, 8}));
  std::u16string name;
  EXPECT_TRUE(ReadUserPrinterString(printer_, kDriverKey, u"", u"SettingName", &name));
  EXPECT_EQ(name, u"Mine");
  WideList list;
  EXPECT_TRUE(ReadUserPrinterMultiSz(printer_, kDriverKey, u"NonDev", u"List", &list));
  EXPECT_EQ(list, (WideList{u"x", u"y"}));
  EXPECT_TRUE(DeleteUserPrinterValue(printer_, kDriverKey, u"NonDev", u"Count"));
  EXPECT_FALSE(ReadUserPrinterDword(printer_, kDriverKey, u"NonDev", u"Count", &count));
}

TEST_F(UserRegistryTest, AReadMakesTheIdentityButNoKey) {
  HANDLE lab = AddQueue(u"Lab");
  std::u16string text;
  EXPECT_FALSE(ReadUserPrinterString(lab, kDriverKey, u"NonDev", u"Name", &text));
  std::u16string id;
  // The read failed for want of a value, but working out the path had already given the printer
  // its identity. No key may appear in the user's registry for that.
  ASSERT_EQ(QueryStoredPrinterId(lab, &id), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(KeyThere(std::u16string(kDriverKey) + u"\\" + id));
}

TEST_F(UserRegistryTest, WithoutAnIdentityNothingIsWritten) {
  // A handle that may not store printer data cannot give the printer an
  // identity, so no per-printer key can be named.
  HANDLE user = Open(u"Office", PRINTER_ACCESS_USE);
  std::u16string path;
  EXPECT_FALSE(GetPrinterRegKeyPath(user, kDriverKey, &path));
  EXPECT_FALSE(WriteUserPrinterDword(user, kDriverKey, u"NonDev", u"Count", 1));
  EXPECT_EQ(GetFavoriteRegKeyPath(user, kDriverKey), u"");
  // Puts something below "Software" on purpose. If the empty path were taken as the root of the
  // user's tree, the Delete below would have a real key to hit.
  ASSERT_TRUE(CCurrentUserRegAccess(kStoreKey).WriteDword(u"v", 1));
  CFavoriteRegInfo favorites(user, kDriverKey);  // names nothing, never the root of the user's tree
  EXPECT_EQ(favorites.GetCount(), 0u);
  EXPECT_FALSE(favorites.Delete(u"Software"));
  EXPECT_FALSE(KeyThere(kDriverKey));
}

// ---- Clean-up --------------------------------------------------------------------------------

TEST_F(UserRegistryTest, OrphanCleanUpRemovesOnlyKeysOfGoneLocalPrinters) {
  HANDLE lab = AddQueue(u"Lab");
  ASSERT_TRUE(WriteUserPrinterDword(printer_, kDriverKey, u"NonDev", u"v", 1));
  ASSERT_TRUE(WriteUserPrinterDword(lab, kDriverKey, u"NonDev", u"v", 2));
  // Both paths are taken while the queues exist. Once "Lab" is deleted, its identity can no longer
  // be asked from the printer.
  const std::u16string officeKey = std::u16string(kDriverKey) + u"\\" + IdOf(printer_);
  const std::u16string labKey = std::u16string(kDriverKey) + u"\\" + IdOf(lab);
  const std::u16string driverKey = kDriverKey;
  ASSERT_TRUE(CCurrentUserRegAccess(driverKey + u"\\WaterMark\\W1").WriteString(u"Text", u"Draft"));
  ASSERT_TRUE(CCurrentUserRegAccess(driverKey + u"\\CustomForms").WriteDword(u"Count", 1));
  // A printer connection's key (no local bit) and a key made without its value.
  const BYTE network[4] = {PRINTER_ATTRIBUTE_NETWORK, 0, 0, 0};
  // Neither this key nor the next matches an existing printer, yet both must stay. Clean-up needs
  // a default value with the local bit set, and without one it cannot know that the key belonged
  // to a local printer.
  SetRaw(driverKey + u"\\Quorvel P7410:connection", nullptr, REG_BINARY, network, 4);
  ASSERT_TRUE(CCurrentUserRegAccess(driverKey + u"\\Quorvel P7410:half").WriteDword(u"v", 3));

  // The queue goes without the printer event; the next new queue cleans up.
  ASSERT_TRUE(DeletePrinter(lab));
  HANDLE hall = AddQueue(u"Hall");
  // Adding a queue does not clean up by itself. The first write for "Hall" does, because it
  // creates a new printer key.
  EXPECT_TRUE(KeyThere(labKey));
  ASSERT_TRUE(WriteUserPrinterDword(hall, kDriverKey, u"NonDev", u"v", 4));

  EXPECT_FALSE(KeyThere(labKey));
  EXPECT_TRUE(KeyThere(officeKey));
  EXPECT_TRUE(KeyThere(std::u16string(kDriverKey) + u"\\" + IdOf(hall)));
  // The watermark and custom form keys are siblings of the printer keys, so clean-up meets them
  // too and has to pass them over.
  EXPECT_TRUE(KeyThere(driverKey + u"\\WaterMark\\W1"));
  EXPECT_TRUE(KeyThere(driverKey + u"\\CustomForms"));
  EXPECT_TRUE(KeyThere(driverKey + u"\\Quorvel P7410:connection"));
  EXPECT_TRUE(KeyThere(driverKey + u"\\Quorvel P7410:half"));
}

TEST_F(UserRegistryTest, CleanUpDeletesNothingWhileAPrinterCannotBeRead) {
  HANDLE lab = AddQueue(u"Lab");
  HANDLE kept = AddQueue(u"Kept");
  ASSERT_TRUE(WriteUserPrinterDword(lab, kDriverKey, u"NonDev", u"v", 1));
  ASSERT_TRUE(WriteUserPrinterDword(kept, kDriverKey, u"NonDev", u"v", 2));
  const std::u16string labKey = std::u16string(kDriverKey) + u"\\" + IdOf(lab);
  const std::u16string keptKey = std::u16string(kDriverKey) + u"\\" + IdOf(kept);
  // From here the "Lab" key is a true orphan. It stays below only because another listed printer
  // cannot be opened, which leaves the set of identities in use incomplete.
  ASSERT_TRUE(DeletePrinter(lab));

  // The spooler still lists "Kept", but its entry is damaged and does not open
  // (the spooler keeps its printers in the machine's registry).
  const std::u16string printers = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
  HKEY source = nullptr, copy = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (printers + u"\\Kept").c_str(), 0, KEY_READ, &source), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (printers + u"\\Kept,Damaged").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &copy, nullptr),
            ERROR_SUCCESS);
  // The entry is copied whole and then renamed, so the damaged printer differs from a good one
  // just in its name.
  ASSERT_EQ(RegCopyTreeW(source, nullptr, copy), ERROR_SUCCESS);
  const std::u16string damaged = u"Kept,Damaged";  // a name no printer may have
  // The length in bytes includes the terminator: 12 characters and one more, times two, is 26.
  ASSERT_EQ(RegSetValueExW(copy, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(damaged.c_str()),
                           static_cast<DWORD>((damaged.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(source);
  RegCloseKey(copy);
  // The good entry has to go after the copy, or "Kept" would still open and the clean-up would
  // have a complete list.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, (printers + u"\\Kept").c_str()), ERROR_SUCCESS);

  HANDLE hall = AddQueue(u"Hall");
  // The write for the new printer succeeds even though the clean-up it sets off gives up.
  ASSERT_TRUE(WriteUserPrinterDword(hall, kDriverKey, u"NonDev", u"v", 3));
  EXPECT_TRUE(KeyThere(keptKey));
  EXPECT_TRUE(KeyThere(labKey));
  EXPECT_FALSE(DeleteOrphanPrinterKeys(kDriverKey));

  // Once every printer reads again, the orphans go.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, (printers + u"\\Kept,Damaged").c_str()), ERROR_SUCCESS);
  EXPECT_TRUE(DeleteOrphanPrinterKeys(kDriverKey));
  EXPECT_FALSE(KeyThere(labKey));
  // "Kept" is an orphan by now as well, since both its original and its damaged spooler entries
  // have been deleted.
  EXPECT_FALSE(KeyThere(keptKey));
  EXPECT_TRUE(KeyThere(std::u16string(kDriverKey) + u"\\" + IdOf(hall)));
}

TEST_F(UserRegistryTest, AnEmptyPrinterListDeletesNothing) {
  // A spooler that answers with no printer at all (a passing answer: the
  // caller's own printer exists) must not cost the user every printer's
  // settings.
  ASSERT_TRUE(WriteUserPrinterDword(printer_, kDriverKey, u"NonDev", u"v", 1));
  const std::u16string officeKey = std::u16string(kDriverKey) + u"\\" + IdOf(printer_);
  ASSERT_TRUE(DeletePrinter(printer_));
  // No printers listed is treated as a failed answer and not as "every key is an orphan". The
  // result is false and the "Office" key stays.
  EXPECT_FALSE(DeleteOrphanPrinterKeys(kDriverKey));
  EXPECT_TRUE(KeyThere(officeKey));

  // Once a printer is listed again, the orphan goes.
  HANDLE hall = AddQueue(u"Hall");
  // With "Hall" listed the answer counts again, and this first write runs the clean-up that
  // removes the "Office" key.
  ASSERT_TRUE(WriteUserPrinterDword(hall, kDriverKey, u"NonDev", u"v", 2));
  EXPECT_FALSE(KeyThere(officeKey));
}

TEST_F(UserRegistryTest, DeletingLocalKeysReportsConnectionKeys) {
  const std::u16string driverKey = kDriverKey;
  const BYTE local[4] = {PRINTER_ATTRIBUTE_LOCAL, 0, 0, 0};
  const BYTE network[4] = {PRINTER_ATTRIBUTE_NETWORK, 0, 0, 0};
  SetRaw(driverKey + u"\\L", nullptr, REG_BINARY, local, 4);
  // Gives the local key a nested subkey, so its removal has to take the whole tree and not just an
  // empty key.
  ASSERT_TRUE(CCurrentUserRegAccess(driverKey + u"\\L\\Favorite\\0041").WriteDword(u"v", 1));
  SetRaw(driverKey + u"\\N", nullptr, REG_BINARY, network, 4);
  // A name without a key is no failure: the result stays true and "L" is still removed.
  EXPECT_TRUE(DeleteLocalPrinterKeys(kDriverKey, WideList{u"L", u"Missing"}));
  EXPECT_FALSE(KeyThere(driverKey + u"\\L"));
  // False reports that a named key belongs to a connection and was kept.
  EXPECT_FALSE(DeleteLocalPrinterKeys(kDriverKey, WideList{u"N"}));
  EXPECT_TRUE(KeyThere(driverKey + u"\\N"));
  // Names that would address another key than one child are passed over.
  SetRaw(driverKey + u"\\N\\Deep", nullptr, REG_BINARY, local, 4);
  // "Deep" carries the local bit, so its attributes would allow deletion. The separator in the
  // name is what protects it, and being passed over does not turn the result false.
  EXPECT_TRUE(DeleteLocalPrinterKeys(kDriverKey, WideList{u"N\\Deep", u""}));
  EXPECT_TRUE(KeyThere(driverKey + u"\\N\\Deep"));
  EXPECT_TRUE(KeyThere(driverKey));
}

TEST_F(UserRegistryTest, PrinterDeletionResetsItsKeyAndDontShowValues) {
  const std::u16string id = IdOf(printer_);
  ASSERT_TRUE(WriteUserPrinterString(printer_, kDriverKey, GetFavoriteSubKey(u"Fav").c_str(), u"SettingName", u"Fav"));
  CCurrentUserRegAccess dontShow(kDontShowAgainKey);
  ASSERT_TRUE(dontShow.WriteString(id.c_str(), u"1"));
  // A printer has two values here, one named by its identity and one by the identity with
  // "IsInitialized" added. Both have to go, while "Other" stays.
  ASSERT_TRUE(dontShow.WriteString((id + u"IsInitialized").c_str(), u"1"));
  ASSERT_TRUE(dontShow.WriteString(u"Other", u"1"));

  HANDLE lab = AddQueue(u"Lab");  // no identity
  // Without a stored identity there is nothing to reset. The call must not create one either,
  // which the query below confirms.
  EXPECT_FALSE(ResetDontShowAgainState(lab, kDriverKey));
  std::u16string none;
  EXPECT_EQ(QueryStoredPrinterId(lab, &none), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_TRUE(ResetDontShowAgainState(printer_, kDriverKey));
  EXPECT_FALSE(KeyThere(std::u16string(kDriverKey) + u"\\" + id));
  WideList names;
  ASSERT_TRUE(dontShow.EnumValueNames(&names));
  EXPECT_EQ(names, WideList{u"Other"});

  // A connection's key stays, and so do its values.
  ASSERT_TRUE(StorePrinterId(lab, u"Quorvel P7410:connection"));
  const BYTE network[4] = {PRINTER_ATTRIBUTE_NETWORK, 0, 0, 0};
  SetRaw(std::u16string(kDriverKey) + u"\\Quorvel P7410:connection", nullptr, REG_BINARY, network, 4);
  ASSERT_TRUE(dontShow.WriteString(u"Quorvel P7410:connection", u"1"));
  // Keeping a connection's key still counts as success, unlike in DeleteLocalPrinterKeys, where it
  // gives false.
  EXPECT_TRUE(ResetDontShowAgainState(lab, kDriverKey));
  EXPECT_TRUE(KeyThere(std::u16string(kDriverKey) + u"\\Quorvel P7410:connection"));
  std::u16string kept;
  EXPECT_TRUE(dontShow.ReadString(u"Quorvel P7410:connection", &kept));
}

TEST_F(UserRegistryTest, WatermarkAndCustomFormKeysGoWhole) {
  const std::u16string driverKey = kDriverKey;
  EXPECT_FALSE(DeleteUserWatermarkKey(kDriverKey));  // no driver key yet
  // Nested two levels deep: plain DeleteKey refuses a key with subkeys, so this needs the removal
  // of a whole tree.
  ASSERT_TRUE(CCurrentUserRegAccess(driverKey + u"\\WaterMark\\W1\\Deep").WriteDword(u"v", 1));
  ASSERT_TRUE(CCurrentUserRegAccess(driverKey + u"\\CustomForms\\F1").WriteDword(u"v", 1));
  EXPECT_TRUE(DeleteUserWatermarkKey(kDriverKey));
  EXPECT_FALSE(KeyThere(driverKey + u"\\WaterMark"));
  EXPECT_TRUE(KeyThere(driverKey + u"\\CustomForms\\F1"));
  // A second deletion finds no key and answers false, so the result tells whether there was
  // something to delete.
  EXPECT_FALSE(DeleteUserWatermarkKey(kDriverKey));
  EXPECT_TRUE(DeleteUserCustomFormsKey(kDriverKey));
  EXPECT_FALSE(KeyThere(driverKey + u"\\CustomForms"));
}

// ---- Favorites ------------------------------------------------------------------------------

TEST_F(UserRegistryTest, FavoritesAreKeyedByHexAndListedByName) {
  // A favorite's name may contain a backslash, which in a registry path would split it into two
  // keys. Its hex form has none, so each favorite stays a single key.
  EXPECT_EQ(GetFavoriteSubKey(u"A\\b"), u"Favorite\\" + WideToHex(u"A\\b"));
  {
    CFavoriteRegInfo none(printer_, kDriverKey);
    EXPECT_EQ(none.GetCount(), 0u);
    EXPECT_FALSE(none.Delete(u"Draft"));
  }
  for (const char16_t* name : {u"My\\Fav", u"Draft"}) {
    // The readable name is stored in "SettingName" as well, since the key itself shows just the
    // hex form. The list below gives these names back.
    ASSERT_TRUE(WriteUserPrinterString(printer_, kDriverKey, GetFavoriteSubKey(name).c_str(), u"SettingName", name));
  }
  EXPECT_TRUE(KeyThere(GetFavoriteRegKeyPath(printer_, kDriverKey) + u"\\" + WideToHex(u"My\\Fav")));
  CFavoriteRegInfo info(printer_, kDriverKey);
  EXPECT_EQ(info.KeyPath(), std::u16string(kDriverKey) + u"\\" + IdOf(printer_) + u"\\Favorite");
  EXPECT_EQ(info.GetCount(), 2u);
  EXPECT_EQ(std::multiset<std::u16string>(info.Names().begin(), info.Names().end()),
            (std::multiset<std::u16string>{u"My\\Fav", u"Draft"}));
  size_t index = 99;
  EXPECT_TRUE(info.FindIndex(u"My\\Fav", &index));
  // Reads the name back through the index instead of expecting a fixed number, so the test holds
  // whatever order the favorites are listed in.
  EXPECT_EQ(*std::next(info.Names().begin(), static_cast<long>(index)), u"My\\Fav");
  EXPECT_FALSE(info.FindIndex(u"draft", &index));  // case matters

  EXPECT_TRUE(info.Delete(u"Draft"));
  EXPECT_EQ(info.Names(), WideList{u"My\\Fav"});
  // Compare the first block, where the printer had no favorites and the same call answered false.
  // Here other favorites remain, and deleting a name that is already gone succeeds.
  EXPECT_TRUE(info.Delete(u"Draft"));  // already gone: the list is just reloaded
  EXPECT_EQ(info.GetCount(), 1u);
}
