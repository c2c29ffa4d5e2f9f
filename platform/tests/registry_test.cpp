/*
 * Exercises an implementation of the Windows registry API (the Reg* calls and their SH* shell
 * forms) against a machine set up for the test, and pins down its return codes, sizes, ordering,
 * access rights and behaviour on disk. The fixture's helpers wrap creating, opening, writing,
 * querying and enumerating; handles obtained through Create and Open collect in one list that is
 * closed before the machine goes away. Most tests run within this process and compare what one
 * call wrote with what another reads. The last ones start the helper program
 * qvplat_registry_child, found beside the test binary, to check writes from several processes and
 * the state of the database file itself. Tests that switch to another machine folder switch back
 * to root() before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fresh_machine.h"
#include "internal/kobject.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/registry.h"

// posix_spawn takes the environment as an argument, so the children see this process's variables
// only because this is passed on.
extern char** environ;

namespace {

using Names = std::vector<std::u16string>;

// Typed as LONG, the type the registry calls return, so EXPECT_EQ compares two values of one type.
constexpr LONG kOk = ERROR_SUCCESS;

// Turns UTF-16 text into the byte form a string value is stored in. The vector starts zero-filled,
// so the terminator is simply the last two bytes that the copy leaves alone: u"abc" gives (3 + 1)
// * 2 = 8 bytes, or 6 with terminator false.
std::vector<BYTE> Bytes(std::u16string_view s, bool terminator = true) {
  std::vector<BYTE> b((s.size() + (terminator ? 1 : 0)) * 2, 0);
  std::memcpy(b.data(), s.data(), s.size() * 2);
  return b;
}

// Fixture shared by the registry tests. Its helpers report failures through gtest themselves, so a
// test calls the API directly only when it expects an error or looks at the raw parameters.
class RegTest : public qvtest::FreshMachine {
 protected:
  // Handles are closed first, while the machine they belong to is still set up. The results are
  // ignored on purpose of the list's contents: it can hold a null from a failed Create or Open,
  // and handles whose key a test has deleted.
  void TearDown() override {
    for (HKEY h : opened_) RegCloseKey(h);
    FreshMachine::TearDown();
  }

  // Uses EXPECT and not ASSERT because gtest's ASSERT macros work only in functions returning
  // void. After a failure the test therefore goes on with whatever handle the call left, null if
  // it wrote none. The path may run through several levels that do not exist yet, as in
  // u"Child\\Grandchild".
  HKEY Create(HKEY base, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExW(base, path, 0, nullptr, 0, sam, nullptr, &h, disposition), kOk);
    opened_.push_back(h);
    return h;
  }
  // Unlike Create, this requires the key to exist; several tests call it just for that check and
  // drop the result.
  HKEY Open(HKEY base, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(base, path, 0, sam, &h), kOk);
    opened_.push_back(h);
    return h;
  }
  // A failed ASSERT here leaves only this helper, not the calling test, which carries on with the
  // value unwritten.
  static void Set(HKEY h, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
    ASSERT_EQ(RegSetValueExW(h, name, 0, type, data.data(), static_cast<DWORD>(data.size())), kOk);
  }
  static void SetString(HKEY h, const char16_t* name, std::u16string_view s) { Set(h, name, REG_SZ, Bytes(s)); }
  // Stores the four bytes in host order, so 7 is read back as 7, 0, 0, 0 on a little-endian
  // machine.
  static void SetDword(HKEY h, const char16_t* name, DWORD v) {
    ASSERT_EQ(RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), kOk);
  }
  // The value's type and bytes through the two-call size protocol.
  static LONG Query(HKEY h, const char16_t* name, DWORD* type, std::vector<BYTE>* data) {
    // The first call passes no buffer and only learns the size; the second fetches that many
    // bytes. If the first fails, its code is returned and *data keeps its earlier contents, so
    // callers must check the result before the bytes.
    DWORD size = 0;
    LONG rc = RegQueryValueExW(h, name, nullptr, type, nullptr, &size);
    if (rc != kOk) return rc;
    // The filler is not zero, so bytes the second call claims but does not write show up in a
    // comparison instead of passing for terminators. For an empty value the vector has no bytes
    // and the result stays empty.
    data->assign(size, 0xCC);
    rc = RegQueryValueExW(h, name, nullptr, type, data->data(), &size);
    // Cuts the buffer to the size the second call reports, so a disagreement between the two calls
    // reaches the caller's comparison.
    data->resize(size);
    return rc;
  }
  // Walks the indexes from 0 until the API reports the end, returning names in the order the
  // registry lists them.
  static std::vector<std::u16string> SubKeys(HKEY h) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      // In and out parameter: capacity including the terminator going in, name length without it
      // coming out. It has to be set again on each round, or a short name would shrink the room
      // for the next. 256 fits the longest key name, 255 characters, and its zero.
      DWORD chars = 256;
      LONG rc = RegEnumKeyExW(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, kOk);
      // An unexpected error ends the loop; otherwise a call that keeps failing would never reach
      // ERROR_NO_MORE_ITEMS.
      if (rc != kOk) break;
      names.emplace_back(name, chars);
    }
    return names;
  }
  // Works as SubKeys does, but over values, whose order is the one they were written in. Type and
  // data are not asked for.
  static std::vector<std::u16string> ValueNames(HKEY h) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      DWORD chars = 256;
      LONG rc = RegEnumValueW(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, kOk);
      if (rc != kOk) break;
      names.emplace_back(name, chars);
    }
    return names;
  }

  // Handles still to be closed by TearDown. Tests that close a handle themselves keep it out of
  // this list, so it is not closed a second time.
  std::vector<HKEY> opened_;
};

// Lookup ignores case, while enumeration shows the spelling used when the key was first created.
TEST_F(RegTest, KeysAreFoundWithoutRegardToCaseAndKeepTheirFirstSpelling) {
  DWORD disposition = 0;
  Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Status Monitor", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // The trailing backslash is accepted and adds no empty component: the call opens the existing
  // key.
  HKEY again = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\quorvel\\STATUS MONITOR\\", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  SetString(again, u"Lang", u"en");

  HKEY status = Open(HKEY_LOCAL_MACHINE, u"software\\QUORVEL\\status monitor");
  std::vector<BYTE> data;
  DWORD type = 0;
  EXPECT_EQ(Query(status, u"LANG", &type, &data), kOk);
  EXPECT_EQ(data, Bytes(u"en"));
  // "Quorvel" keeps the spelling of the first create although the second wrote "quorvel".
  // "Classes" is listed without this test having made it.
  EXPECT_EQ(SubKeys(Open(HKEY_LOCAL_MACHINE, u"Software")), (Names{u"Classes", u"Quorvel"}));

  // Starts as a non-null value so the check below proves that a failed open sets the result to
  // null.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nothing", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // One character more than the 255 a key name may have.
  std::u16string tooLong(256, u'k');
  HKEY h = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_INVALID_PARAMETER);
}

// The size parameter carries the buffer's capacity in and the value's full size out, also when the
// buffer is too small.
TEST_F(RegTest, QueryFollowsTheTwoCallSizeProtocol) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Quorvel");
  SetString(key, u"Model", u"P7410");
  const DWORD full = 12;  // five characters and the terminator

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Model", nullptr, &type, nullptr, &size), kOk);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, full);

  // Four bytes cannot hold the twelve of the value. The call must still report the needed size and
  // the type, so a caller can allocate and try again.
  BYTE small[4];
  size = sizeof(small);
  type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Model", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, full);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  std::vector<BYTE> exact(full);
  size = full;
  EXPECT_EQ(RegQueryValueExW(key, u"Model", nullptr, nullptr, exact.data(), &size), kOk);
  EXPECT_EQ(exact, Bytes(u"P7410"));

  // With room to spare the size comes back as 12, not as the 64 that went in.
  BYTE large[64];
  size = sizeof(large);
  EXPECT_EQ(RegQueryValueExW(key, u"Model", nullptr, nullptr, large, &size), kOk);
  EXPECT_EQ(size, full);

  // A data buffer without a size is refused, since the call could not know how much room it has.
  // Leaving out both is allowed, as the last check shows.
  EXPECT_EQ(RegQueryValueExW(key, u"Model", nullptr, nullptr, large, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Only asking whether the value exists.
  EXPECT_EQ(RegQueryValueExW(key, u"Model", nullptr, nullptr, nullptr, nullptr), kOk);
}

TEST_F(RegTest, ValuesKeepTheirTypeBytesAndFirstSpelling) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Values");
  DWORD dword = 0x12345678;
  uint64_t qword = 0x1122334455667788ull;
  // The cases cover text with and without terminator, binary data with zero bytes inside, an empty
  // value, names and text full of quote characters, and the default value under an empty name.
  // "Multi" is five characters, a, NUL, b, c, NUL, to which Bytes adds the second closing NUL,
  // making 12 bytes.
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {u"Sz", REG_SZ, Bytes(u"text")},
      {u"SzUnterminated", REG_SZ, Bytes(u"raw", false)},  // handed back as written, without a NUL
      {u"Expand", REG_EXPAND_SZ, Bytes(u"%TEMP%\\x")},
      {u"Multi", REG_MULTI_SZ, Bytes(std::u16string(u"a\0bc\0", 5))},
      {u"Dword", REG_DWORD, std::vector<BYTE>(reinterpret_cast<BYTE*>(&dword), reinterpret_cast<BYTE*>(&dword) + 4)},
      {u"Qword", REG_QWORD, std::vector<BYTE>(reinterpret_cast<BYTE*>(&qword), reinterpret_cast<BYTE*>(&qword) + 8)},
      {u"Binary", REG_BINARY, {0x00, 0xFF, 0x00, 0x10}},
      {u"None", REG_NONE, {}},
      {u"x'); DROP TABLE keys; --", REG_SZ, Bytes(u"'\"")},
      {u"", REG_SZ, Bytes(u"default")},
  };
  // Everything is written before anything is read, so a write that disturbed an earlier value
  // would be noticed.
  for (auto& c : cases) Set(key, c.name, c.type, c.data);
  for (auto& c : cases) {
    // 99 is not one of the types in the table, so a query that left the type alone would fail the
    // comparison.
    DWORD type = 99;
    std::vector<BYTE> data;
    ASSERT_EQ(Query(key, c.name, &type, &data), kOk) << qvplat::ToUtf8(c.name);
    EXPECT_EQ(type, c.type) << qvplat::ToUtf8(c.name);
    EXPECT_EQ(data, c.data) << qvplat::ToUtf8(c.name);
  }
  // A null name is the default value too.
  std::vector<BYTE> data;
  DWORD type = 0;
  EXPECT_EQ(Query(key, nullptr, &type, &data), kOk);
  EXPECT_EQ(data, Bytes(u"default"));

  // Writing through another spelling replaces the value in place.
  SetDword(key, u"DWORD", 7);
  // A third spelling finds the value that was written as "Dword" and then as "DWORD".
  EXPECT_EQ(Query(key, u"dword", &type, &data), kOk);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(data, (std::vector<BYTE>{7, 0, 0, 0}));
  auto names = ValueNames(key);
  // The count is unchanged, so the other spelling made no second value, and index 4 still shows
  // both the old place and the old name.
  ASSERT_EQ(names.size(), std::size(cases));
  EXPECT_EQ(names[4], u"Dword");
}

TEST_F(RegTest, EnumerationListsSubkeysByNameAndValuesInWrittenOrder) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Enum");
  for (auto* name : {u"b", u"A", u"_c", u"C"}) Create(key, name);
  // Keys are ordered without regard to case, as if in capitals: A, B and C come before the
  // underscore (0x5F). Folding to small letters would put "_c" first, since 'a' is 0x61.
  EXPECT_EQ(SubKeys(key), (Names{u"A", u"b", u"C", u"_c"}));  // "c" and "C" are one key
  SetDword(key, u"Zeta", 1);
  SetString(key, u"alpha", u"a somewhat longer value");
  SetDword(key, u"Mid", 2);
  // Values are not sorted: "Zeta" was written first and stays ahead of "alpha".
  EXPECT_EQ(ValueNames(key), (Names{u"Zeta", u"alpha", u"Mid"}));

  char16_t name[8];
  DWORD chars = 5;  // "alpha" needs six with its terminator
  DWORD size = 0, type = 0;
  // Index 1 is "alpha", the second value written.
  EXPECT_EQ(RegEnumValueW(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  chars = 6;
  BYTE small[4];
  size = sizeof(small);
  // Now the name fits but the data does not. The text has 23 characters, so (23 + 1) * 2 = 48
  // bytes are asked for.
  EXPECT_EQ(RegEnumValueW(key, 1, name, &chars, nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 48u);
  // The first key is "A", which needs two characters with its terminator.
  chars = 1;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  chars = 8;
  // Four subkeys have indexes 0 to 3 and three values 0 to 2, so these two calls ask for the first
  // index past the end.
  EXPECT_EQ(RegEnumKeyExW(key, 4, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValueW(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
  FILETIME written{};
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValueName,
                             &maxValue, nullptr, &written),
            kOk);
  EXPECT_EQ(subKeys, 4u);
  EXPECT_EQ(maxSubKey, 2u);  // "_c", in characters without the terminator
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(maxValueName, 5u);
  EXPECT_EQ(maxValue, 48u);  // in bytes
  // A FILETIME counts 100-nanosecond steps from 1601, and its low half wraps after about seven
  // minutes. Any present-day time thus has a non-zero high half.
  EXPECT_NE(written.dwHighDateTime, 0u);
}

// RegGetValue differs from RegQueryValueEx in that it repairs missing terminators, filters by type
// and expands environment references.
TEST_F(RegTest, RegGetValueTerminatesStringsAndChecksTypes) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Get");
  Set(key, u"Raw", REG_SZ, Bytes(u"abc", false));
  Set(key, u"Bin4", REG_BINARY, {1, 2, 3, 4});
  Set(key, u"Bin3", REG_BINARY, {1, 2, 3});
  // Only this one of the two names in "Path" is defined, which shows that an unknown name stays in
  // the text with its percent signs.
  setenv("QV_REG_TEST_DIR", "C:\\Data", 1);
  Set(key, u"Path", REG_EXPAND_SZ, Bytes(u"%QV_REG_TEST_DIR%\\x %UNSET_QV_NAME%"));

  char16_t text[64];
  DWORD size = sizeof(text), type = 0;
  ASSERT_EQ(RegGetValueW(key, nullptr, u"Raw", RRF_RT_REG_SZ, &type, text, &size), kOk);
  // Three characters are stored as 6 bytes; the added zero makes 8.
  EXPECT_EQ(size, 8u);  // the terminator RegQueryValueEx would not add
  EXPECT_EQ(std::u16string(text), u"abc");
  // A pure size query must count the added terminator as well, or a buffer allocated from its
  // answer would be two bytes short.
  size = 0;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Get", u"Raw", RRF_RT_ANY, nullptr, nullptr, &size),
            kOk);
  EXPECT_EQ(size, 8u);

  DWORD number = 0;
  size = sizeof(number);
  EXPECT_EQ(RegGetValueW(key, nullptr, u"Raw", RRF_RT_REG_DWORD, nullptr, &number, &size), ERROR_UNSUPPORTED_TYPE);
  size = sizeof(number);
  // RRF_RT_DWORD lets REG_BINARY through beside REG_DWORD, provided it is four bytes long. Bytes
  // 1, 2, 3, 4 read in little-endian order give 0x04030201.
  EXPECT_EQ(RegGetValueW(key, nullptr, u"Bin4", RRF_RT_DWORD, nullptr, &number, &size), kOk);
  EXPECT_EQ(number, 0x04030201u);
  size = sizeof(number);
  // The type is allowed here but the length is wrong, hence a different error from the string
  // above.
  EXPECT_EQ(RegGetValueW(key, nullptr, u"Bin3", RRF_RT_DWORD, nullptr, &number, &size), ERROR_DATATYPE_MISMATCH);

  size = sizeof(text);
  // Expansion turns the value into plain text, so it passes a filter for REG_SZ and is reported as
  // that type.
  ASSERT_EQ(RegGetValueW(key, nullptr, u"Path", RRF_RT_REG_SZ, &type, text, &size), kOk);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::u16string(text), u"C:\\Data\\x %UNSET_QV_NAME%");
  size = sizeof(text);
  ASSERT_EQ(RegGetValueW(key, nullptr, u"Path", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, text, &size), kOk);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(std::u16string(text), u"%QV_REG_TEST_DIR%\\x %UNSET_QV_NAME%");
  // Asking for REG_EXPAND_SZ without RRF_NOEXPAND contradicts itself, because an expanded value
  // comes back as REG_SZ.
  EXPECT_EQ(RegGetValueW(key, nullptr, u"Path", RRF_RT_REG_EXPAND_SZ, &type, text, &size), ERROR_INVALID_PARAMETER);

  // Filled with letters so the zeroing is visible. Four bytes are too few for the eight needed,
  // and RRF_ZEROONFAILURE clears the buffer while the needed size is still reported.
  char16_t tiny[2] = {u'x', u'y'};
  size = sizeof(tiny);
  EXPECT_EQ(RegGetValueW(key, nullptr, u"Raw", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr, tiny, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(tiny[0], 0);
  EXPECT_EQ(tiny[1], 0);
}

// RegDeleteKey takes one key without children; SHDeleteKey and RegDeleteTree take whole branches.
TEST_F(RegTest, DeleteKeyRefusesSubkeysWhereTreeDeletesRemoveAll) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Tree");
  Create(parent, u"Child\\Grandchild");
  SetString(parent, u"Keep", u"1");
  // Refused because Grandchild exists. Once that is deleted, the same call succeeds, and a repeat
  // finds nothing.
  EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(parent, u"child\\grandchild"), kOk);
  EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), kOk);
  EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);  // a root stays

  Create(parent, u"A\\B\\C");
  EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Tree\\A"), kOk);
  EXPECT_TRUE(SubKeys(parent).empty());

  Create(parent, u"X\\Y");
  EXPECT_EQ(RegDeleteTreeW(parent, nullptr), kOk);  // the contents go, the key stays
  EXPECT_TRUE(SubKeys(parent).empty());
  EXPECT_TRUE(ValueNames(parent).empty());
  // This write succeeds only if the emptied key is still alive behind the old handle.
  SetString(parent, u"Again", u"1");

  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Tree"), kOk);
  // With a subkey name the tree delete removes the key itself too. The open handle then reports
  // ERROR_KEY_DELETED, while a lookup by path gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegDeleteValueW(parent, u"Again"), ERROR_KEY_DELETED);
  EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Tree"), ERROR_FILE_NOT_FOUND);

  HKEY values = Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Values");
  SetString(values, u"Gone", u"x");
  EXPECT_EQ(RegDeleteValueW(values, u"GONE"), kOk);
  EXPECT_EQ(RegDeleteValueW(values, u"Gone"), ERROR_FILE_NOT_FOUND);
}

// A handle is tied to the key it was opened on, not to the path.
TEST_F(RegTest, HandleToADeletedKeyStaysDeletedWhenTheNameReturns) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Doomed");
  SetString(key, u"v", u"1");
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Doomed"), kOk);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_SZ, nullptr, 0), ERROR_KEY_DELETED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(key, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);

  // The new key takes the old path but starts without the value "v", and the first handle does not
  // come to life again.
  HKEY reborn = Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Doomed");
  EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(reborn, u"v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

// Rights are fixed when the handle is opened. The key stays writable through one handle while
// another to the same key is refused.
TEST_F(RegTest, HandlesKeepTheRightsTheyWereOpenedWith) {
  HKEY writable = Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Rights");
  SetString(writable, u"v", u"1");

  // The registry view flag is accepted alongside the access rights and grants none of its own.
  HKEY reader = Open(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Rights", KEY_READ | KEY_WOW64_64KEY);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(reader, u"v", nullptr, nullptr, nullptr, &size), kOk);
  EXPECT_EQ(RegSetValueExW(reader, u"v", 0, REG_SZ, nullptr, 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(reader, u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(reader, nullptr), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(reader, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetKeyValueW(reader, u"New", u"v", REG_SZ, nullptr, 0), ERROR_ACCESS_DENIED);
  // The source is readable and writable, so the refusal comes from the destination, which was
  // opened for reading.
  EXPECT_EQ(RegCopyTreeW(writable, nullptr, reader), ERROR_ACCESS_DENIED);

  // KEY_WRITE includes neither querying nor enumerating, so write access does not imply read
  // access.
  HKEY writer = Open(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Rights", KEY_WRITE);
  EXPECT_EQ(RegQueryValueExW(writer, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExW(writer, u"w", 0, REG_SZ, nullptr, 0), kOk);
  char16_t name[8];
  DWORD chars = 8;
  EXPECT_EQ(RegEnumKeyExW(writer, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
}

TEST_F(RegTest, KeyHandlesAreNotConfusedWithOtherHandles) {
  // A bare kernel object that is not a registry key, used to get a valid handle of the wrong kind.
  struct Other : qvplat::KernelObject {};
  HANDLE other = qvplat::RegisterHandle(std::make_shared<Other>());
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(other), u"v", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(other)), ERROR_INVALID_HANDLE);
  EXPECT_NE(qvplat::ResolveHandle(other), nullptr);  // still open
  CloseHandle(other);

  HKEY key = nullptr;
  // Called directly instead of through Create, because the test closes the handle itself and
  // TearDown must not do so again.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            kOk);
  EXPECT_EQ(RegCloseKey(key), kOk);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(nullptr, u"v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  // Closing a predefined key reports success without retiring it: the open further down still goes
  // through it.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), kOk);

  // The predefined value written without sign extension names the same key.
  auto zeroExtended = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));
  HKEY same = nullptr;
  EXPECT_EQ(RegOpenKeyExW(zeroExtended, u"Software\\Quorvel", 0, KEY_READ, &same), kOk);
  RegCloseKey(same);
}

// HKEY_CURRENT_USER is resolved by the "user" setting in force at the time of the call, so the
// same path leads to different keys as the setting changes. HKEY_USERS reaches each user's tree by
// name.
TEST_F(RegTest, CurrentUserIsTheTreeOfTheMachineUser) {
  qvplat::SetMachineSetting("user", "Anna");
  SetString(Create(HKEY_CURRENT_USER, u"Software\\Quorvel\\Updater"), u"Owner", u"Anna");
  qvplat::SetMachineSetting("user", "Bob");
  HKEY bob = nullptr;
  // Anna's key exists by now, but Bob's tree is separate.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvel\\Updater", 0, KEY_READ, &bob), ERROR_FILE_NOT_FOUND);
  SetString(Create(HKEY_CURRENT_USER, u"Software\\Quorvel\\Updater"), u"Owner", u"Bob");

  qvplat::SetMachineSetting("user", "Anna");
  std::vector<BYTE> data;
  DWORD type = 0;
  EXPECT_EQ(Query(Open(HKEY_CURRENT_USER, u"Software\\Quorvel\\Updater"), u"Owner", &type, &data), kOk);
  EXPECT_EQ(data, Bytes(u"Anna"));
  // Read while the current user is Anna, so Bob's value is reached through his name alone.
  EXPECT_EQ(Query(Open(HKEY_USERS, u"Bob\\Software\\Quorvel\\Updater"), u"Owner", &type, &data), kOk);
  EXPECT_EQ(data, Bytes(u"Bob"));
  EXPECT_EQ(SubKeys(HKEY_USERS), (Names{u"Anna", u"Bob"}));

  HKEY current = nullptr;
  ASSERT_EQ(RegOpenCurrentUser(KEY_READ, &current), kOk);
  opened_.push_back(current);
  EXPECT_EQ(Query(Open(current, u"Software\\Quorvel\\Updater"), u"Owner", &type, &data), kOk);
  EXPECT_EQ(data, Bytes(u"Anna"));
}

// A key written below HKEY_CLASSES_ROOT must turn up under Software\\Classes of the local machine.
// The value is written with an empty name and read with a null one.
TEST_F(RegTest, ClassesRootIsTheMachineClassesKey) {
  SetString(Create(HKEY_CLASSES_ROOT, u".qvf"), u"", u"Quorvel.Favorites");
  std::vector<BYTE> data;
  DWORD type = 0;
  EXPECT_EQ(Query(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.qvf"), nullptr, &type, &data), kOk);
  EXPECT_EQ(data, Bytes(u"Quorvel.Favorites"));
}

TEST_F(RegTest, DefaultValueAndShellForms) {
  // Creates the key on the way. The length argument is 0, yet the whole string is stored: the size
  // read back is (4 + 1) * 2 = 10.
  ASSERT_EQ(RegSetValueW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Def", REG_SZ, u"dflt", 0), kOk);
  char16_t text[16];
  LONG size = sizeof(text);
  ASSERT_EQ(RegQueryValueW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Def", text, &size), kOk);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(std::u16string(text), u"dflt");
  size = 0;
  EXPECT_EQ(RegQueryValueW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Def", nullptr, &size), kOk);
  EXPECT_EQ(size, 10);
  // A key whose default value was never set reads as "".
  Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\NoDefault");
  size = sizeof(text);
  EXPECT_EQ(RegQueryValueW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\NoDefault", text, &size), kOk);
  // Just the terminator of an empty string, whereas a key that is missing altogether gives an
  // error.
  EXPECT_EQ(size, 2);
  EXPECT_EQ(RegQueryValueW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Absent", text, &size), ERROR_FILE_NOT_FOUND);

  DWORD port = 9100;
  // Neither this call nor the next needs the key opened first; this one creates it. The text u"a"
  // takes 4 bytes with its terminator.
  ASSERT_EQ(SHSetValueW(HKEY_CURRENT_USER, u"Software\\Quorvel\\Net", u"Port", REG_DWORD, &port, 4), kOk);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Quorvel\\Net", u"Host", REG_SZ, u"a", 4), kOk);
  DWORD value = 0, type = 0, bytes = sizeof(value);
  EXPECT_EQ(SHGetValueW(HKEY_CURRENT_USER, u"Software\\Quorvel\\Net", u"port", &type, &value, &bytes), kOk);
  EXPECT_EQ(value, 9100u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(SHDeleteValueW(HKEY_CURRENT_USER, u"Software\\Quorvel\\Net", u"Port"), kOk);
  EXPECT_EQ(SHGetValueW(HKEY_CURRENT_USER, u"Software\\Quorvel\\Net", u"Port", nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  // A missing key gives the same code as a missing value in an existing key.
  EXPECT_EQ(SHDeleteValueW(HKEY_CURRENT_USER, u"Software\\Quorvel\\None", u"Port"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), kOk);
}

// The ANSI forms: text through the system code page, sizes in its bytes.
TEST_F(RegTest, AnsiFormsConvertNamesAndTextValuesOnly) {
  qvplat::SetMachineSetting("acp", "932");  // a double-byte page: its sizes are not the wide ones halved
  HKEY h = nullptr;
  DWORD disposition = 0;
  // The last component is four bytes in the code page but two characters once converted, as the
  // open by its wide name confirms.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Qv\\\x93\xfa\x96\x7b", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &h, &disposition),
            kOk);
  opened_.push_back(h);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  Open(HKEY_CURRENT_USER, u"Software\\Qv\\\u65E5\u672C");  // the same key by its wide name

  // Each case pairs the bytes of one value as seen by the two families of calls. Text types are
  // converted, so their sizes differ: "Text" is 5 bytes in the code page and 6 wide, "List" 6 and
  // 10. For "Count" and "Blob" both columns hold the same bytes.
  struct Case {
    const char* name;
    DWORD type;
    std::string ansi;          // what the ANSI forms read and write
    std::vector<BYTE> stored;  // what the wide forms see
  };
  const std::u16string nihon = u"\u65E5\u672C";
  const std::u16string multi(u"a\0\u65E5\0\0", 5);
  const Case cases[] = {
      {"Text", REG_SZ, std::string("\x93\xfa\x96\x7b\0", 5), Bytes(nihon)},
      {"Path", REG_EXPAND_SZ, std::string("%TEMP%\0", 7), Bytes(u"%TEMP%")},
      {"List", REG_MULTI_SZ, std::string("a\0\x93\xfa\0\0", 6),
       std::vector<BYTE>(reinterpret_cast<const BYTE*>(multi.data()),
                         reinterpret_cast<const BYTE*>(multi.data()) + multi.size() * 2)},
      {"Count", REG_DWORD, std::string("\x07\0\0\0", 4), {7, 0, 0, 0}},
      {"Blob", REG_BINARY, std::string("\x93\xfa", 2), {0x93, 0xfa}},  // bytes, not text
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetValueExA(h, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.ansi.data()),
                             static_cast<DWORD>(c.ansi.size())),
              kOk)
        << c.name;
    DWORD type = 0;
    std::vector<BYTE> wide;
    // Reads through the wide call what the ANSI call has just written, so the stored form is
    // checked apart from the conversion back.
    ASSERT_EQ(Query(h, qvplat::FromAnsi(c.name).c_str(), &type, &wide), kOk);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(wide, c.stored) << c.name;

    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(h, c.name, nullptr, &type, nullptr, &size), kOk);
    EXPECT_EQ(size, c.ansi.size()) << c.name;
    std::string back(size, '\xCC');
    // One byte short must fail and report the full size in code page bytes, not in those of the
    // stored text.
    DWORD small = size - 1;
    EXPECT_EQ(RegQueryValueExA(h, c.name, nullptr, nullptr, reinterpret_cast<BYTE*>(back.data()), &small),
              ERROR_MORE_DATA);
    EXPECT_EQ(small, size);
    ASSERT_EQ(RegQueryValueExA(h, c.name, nullptr, &type, reinterpret_cast<BYTE*>(back.data()), &size), kOk);
    EXPECT_EQ(back, c.ansi) << c.name;
  }

  // Enumeration names in the code page; a name buffer without room for the zero is too small.
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyA(h, "\x93\xfa", &sub), kOk);
  opened_.push_back(sub);
  // A second handle to the key h already refers to; the rest of the test works through it.
  HKEY parent = Open(HKEY_CURRENT_USER, u"Software\\Qv\\\u65E5\u672C");
  char name[16];
  DWORD chars = sizeof(name);
  ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(std::string(name, chars), "\x93\xfa");
  // The name takes two bytes and the terminator a third.
  chars = 2;
  EXPECT_EQ(RegEnumKeyExA(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  chars = sizeof(name);
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegEnumValueA(parent, 0, name, &chars, nullptr, &type, nullptr, &size), kOk);
  EXPECT_EQ(std::string(name, chars), "Text");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 5u);
  chars = sizeof(name);
  // The key holds five values, so index 9 lies past the end.
  EXPECT_EQ(RegEnumValueA(parent, 9, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // The default value, and deletes.
  ASSERT_EQ(RegSetValueW(parent, nullptr, REG_SZ, u"\u65E5", 0), kOk);
  LONG bytes = 0;
  ASSERT_EQ(RegQueryValueA(parent, nullptr, nullptr, &bytes), kOk);
  // One double-byte character and a single zero byte; the wide form would take 4.
  EXPECT_EQ(bytes, 3);
  ASSERT_EQ(RegDeleteValueA(parent, "Blob"), kOk);
  EXPECT_EQ(RegQueryValueExA(parent, "Blob", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegDeleteKeyA(parent, "\x93\xfa"), kOk);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(parent, "\x93\xfa", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

// The destination lies inside the source, so a copy that walked the live tree would keep meeting
// what it had just written.
TEST_F(RegTest, CopyTreeCopiesValuesAndSubkeysEvenIntoItsOwnSubtree) {
  HKEY source = Create(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Source");
  SetDword(source, u"Top", 1);
  SetDword(Create(source, u"Inner\\Deep"), u"Leaf", 2);
  HKEY dest = Create(source, u"Backup");
  ASSERT_EQ(RegCopyTreeW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Source", dest), kOk);
  EXPECT_EQ(ValueNames(dest), (Names{u"Top"}));
  EXPECT_EQ(SubKeys(dest), (Names{u"Backup", u"Inner"}));  // the copy as it was before it began
  // Backup was empty when the copy began, so its copy is empty as well.
  EXPECT_TRUE(SubKeys(Open(dest, u"Backup")).empty());
  EXPECT_EQ(ValueNames(Open(dest, u"Inner\\Deep")), (Names{u"Leaf"}));
}

// Four threads write 100 differently named values each into one key, which none of them has
// created beforehand. As no two names are alike, a count below 400 means that a write was lost.
TEST_F(RegTest, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kThreads = 4, kEach = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        std::u16string name = qvplat::FromUtf8("t" + std::to_string(t) + "-" + std::to_string(i));
        DWORD v = static_cast<DWORD>(i);
        EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\QvThreads", name.c_str(), REG_DWORD, &v, 4), kOk);
      }
    });
  }
  // The count is taken only after all threads have finished.
  for (auto& t : threads) t.join();
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(Open(HKEY_CURRENT_USER, u"Software\\QvThreads"), nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr),
            kOk);
  EXPECT_EQ(values, static_cast<DWORD>(kThreads * kEach));
}

// Adds nothing to the fixture but gives its test a suite name of its own, which a gtest filter can
// select.
class RegProcesses : public RegTest {};

TEST_F(RegProcesses, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 500;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  // readlink does not terminate the text it writes, which is why one byte of the buffer was held
  // back for this zero.
  self[n] = '\0';
  std::string child = (std::filesystem::path(self).parent_path() / "qvplat_registry_child").string();
  ASSERT_TRUE(std::filesystem::exists(child)) << child;

  // Both children wait on one pipe, so closing it starts them together.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> pids;
  for (const char* tag : {"first", "second"}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard input becomes the read end of the pipe.
    posix_spawn_file_actions_adddup2(&actions, start[0], STDIN_FILENO);
    // Without this the child would itself hold a write end, and its standard input would never
    // reach end of file.
    posix_spawn_file_actions_addclose(&actions, start[1]);
    std::string count = std::to_string(kEach);
    char* argv[] = {child.data(), const_cast<char*>(tag), count.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    pids.push_back(pid);
  }
  close(start[0]);
  // The last write end closes here, after both children have been spawned, and that releases them.
  close(start[1]);
  // Both exits are awaited before the registry is read, so the counts below are final.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }

  HKEY shared = Open(HKEY_LOCAL_MACHINE, u"Software\\QvRace\\Shared", KEY_READ);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(shared, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            kOk);
  // Both children write 500 values of their own into the shared key, 1000 together.
  EXPECT_EQ(values, 2u * kEach);
  HKEY keys = Open(HKEY_LOCAL_MACHINE, u"Software\\QvRace\\Keys", KEY_READ);
  // The subkeys have the same names for both children, so a race to create one must end in a
  // single key and not in two.
  EXPECT_EQ(SubKeys(keys).size(), static_cast<size_t>(kEach));
  // A sample at 0, 37, 74 and so on up to 481, fourteen keys in all.
  for (int i = 0; i < kEach; i += 37) {
    std::u16string name = qvplat::FromUtf8("k" + std::to_string(i));
    Names names = ValueNames(Open(keys, name.c_str(), KEY_READ));
    // Values are listed in the order they were written, and which child came first is left to
    // chance.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{u"first", u"second"}));
    DWORD v = 0, size = 4;
    std::u16string value = qvplat::FromUtf8("second-" + std::to_string(i));
    EXPECT_EQ(RegQueryValueExW(shared, value.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), kOk);
    EXPECT_EQ(v, static_cast<DWORD>(i));
  }
}

}  // namespace

namespace {

// Fixture for tests that look at the database file on disk. They fill machine folders from a child
// process, change or copy the file, and only then let this process open it through UseMachine.
class RegDatabase : public RegTest {
 protected:
  // A machine folder of its own below the test's machine, that this process
  // has not opened yet.
  std::filesystem::path Machine(const char* name) { return root() / name; }
  static std::filesystem::path DbOf(const std::filesystem::path& machine) {
    return machine / "c" / "Windows" / "System32" / "config" / "registry.db";
  }
  // Reads a whole file for comparison; one that cannot be opened gives an empty string. Within
  // this fixture the name hides the free function that encodes text.
  static std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Writes `count` values in a child program that uses `machine` and ends normally.
  static int WriteInChild(const std::filesystem::path& machine, int count) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return -1;
    self[n] = '\0';
    std::string child = (std::filesystem::path(self).parent_path() / "qvplat_registry_child").string();
    std::string counted = std::to_string(count);
    pid_t pid = fork();
    if (pid == 0) {
      // Set after the fork, so only the child is pointed at the other machine and the test's own
      // environment stays as it was.
      setenv("QV_MACHINE", machine.c_str(), 1);
      execl(child.c_str(), child.c_str(), "kept", counted.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and stream flushing inherited
      // from the test process, and 127 then reaches the caller as the result.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 stands for a child that did not exit normally, and above for an unknown program path;
    // callers expect 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(RegDatabase, TheLastProcessToCloseLeavesTheRegistryWholeInItsFile) {
  ASSERT_EQ(WriteInChild(Machine("m"), 50), 0);
  // A write-ahead log left beside the file would mean that some changes had not been carried over
  // into it.
  EXPECT_FALSE(std::filesystem::exists(DbOf(Machine("m")).string() + "-wal"));
  // The database file alone, without any log beside it, holds every value.
  std::filesystem::create_directories(DbOf(Machine("copy")).parent_path());
  // Only the main file is copied, so values that lived in a log would be missing from the count.
  std::filesystem::copy_file(DbOf(Machine("m")), DbOf(Machine("copy")));
  // Points this process at the copied folder, so the open below reads the copied file.
  qvplat::UseMachine(Machine("copy"));
  HKEY key = Open(HKEY_LOCAL_MACHINE, u"Software\\Kept", KEY_READ);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            kOk);
  EXPECT_EQ(values, 50u);
  qvplat::UseMachine(root());
}

TEST_F(RegDatabase, ADamagedDatabaseIsReportedByFileAndReasonAndLeftAsItIs) {
  // One file that is no database at all, one whose pages were overwritten,
  // one cut to nothing (which a new machine would silently take the place of).
  std::filesystem::create_directories(DbOf(Machine("garbage")).parent_path());
  // The first bytes are already wrong here, so the file is not recognised as a database at all.
  std::ofstream(DbOf(Machine("garbage")), std::ios::binary) << std::string(4096, 'G');
  ASSERT_EQ(WriteInChild(Machine("empty"), 1), 0);
  // The file was a working database before; after the cut its name remains but its length is 0.
  std::filesystem::resize_file(DbOf(Machine("empty")), 0);
  ASSERT_EQ(WriteInChild(Machine("pages"), 400), 0);
  {
    // Opened for both reading and writing so the existing contents are kept and only the chosen
    // range changes. The block closes the stream, which puts the bytes on disk before the registry
    // looks at the file.
    std::fstream db(DbOf(Machine("pages")), std::ios::in | std::ios::out | std::ios::binary);
    // Skips the first 12288 bytes and overwrites the next 16384. The header at the start survives,
    // so the damage is found in the contents and the expected reason differs from that for
    // "garbage".
    db.seekp(4096 * 3);
    db << std::string(4096 * 4, '\x5A');
  }
  // The reason is a fragment that must occur in the reported text, not the whole message.
  struct Case {
    const char* machine;
    const char* reason;
  } cases[] = {{"garbage", "file is not a database"}, {"pages", "in database main"}, {"empty", "is empty (0 bytes)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    // Taken before this process opens the database, to show afterwards that neither opening nor
    // refusing it altered a byte.
    std::string before = Bytes(DbOf(Machine(c.machine)));
    qvplat::UseMachine(Machine(c.machine));
    HKEY key = nullptr;
    // Called directly because Create would count the expected error as a failure.
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    EXPECT_EQ(rc, ERROR_REGISTRY_CORRUPT);
    std::string problem = qvplat::RegistryProblem();
    // The message must name the file by its full path, so that a user with several machines can
    // tell which one is damaged.
    EXPECT_NE(problem.find(DbOf(Machine(c.machine)).string()), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_EQ(Bytes(DbOf(Machine(c.machine))), before);
  }
  // The failure belongs to the damaged machine, not to the process: back on the fixture's own
  // folder the same create succeeds.
  qvplat::UseMachine(root());
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), kOk);
  RegCloseKey(key);
  EXPECT_EQ(qvplat::RegistryProblem(), "");
}

}  // namespace
