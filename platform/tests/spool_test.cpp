/*
 * Exercises the print spooler's Windows calls, from queues, printer data, forms and drivers to
 * ports, jobs, the default printer and the colour folder, on a machine made fresh for each test.
 * The fixture installs one driver before the test body and closes the handles it gave out before
 * the machine goes. Tests make queues with Add, open them with Open, and read records through
 * Fetch into one byte buffer, which they cast to the level's type and check with S, MultiSz and
 * ExpectPacked. Effects on disk are checked through host paths, and effects across processes with
 * forked or started children. A refused call's error is read before another call can replace it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "buffer_calls.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "tcpip_port.h"
#include "win/icm.h"
#include "win/ini.h"
#include "win/processes.h"
#include "win/registry.h"
#include "win/winsvc.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace {

// The driver that SetUp installs and that a queue gets unless the test names another one.
constexpr const char16_t* kDriver = u"Test Driver";

using qvtest::Fetch;

// A string the record points to lies after the fixed part, inside the buffer.
void ExpectPacked(const std::vector<BYTE>& buffer, size_t fixedBytes, const void* p) {
  // A null pointer is a field the record leaves out, so there is no place to check.
  if (!p) return;
  const BYTE* b = static_cast<const BYTE*>(p);
  // The start of the string must lie past the fixed part and before the buffer's end. For an array
  // of records the caller passes count times record size, since the strings follow the last record
  // and not each one.
  EXPECT_GE(b, buffer.data() + fixedBytes);
  EXPECT_LT(b, buffer.data() + buffer.size());
}

// A null pointer becomes the visible text "(null)", so an expectation can tell a missing field
// from an empty one and a failure can print it.
std::u16string S(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }

// Splits a list of strings that ends with an empty one. For "a", "bc" and the closing null, the
// pointer moves by 1 + 1 to "bc", then by 2 + 1 to the null, where the loop ends. A null pointer
// gives an empty list.
std::vector<std::u16string> MultiSz(const WCHAR* p) {
  std::vector<std::u16string> out;
  for (; p && *p; p += std::char_traits<char16_t>::length(p) + 1) out.emplace_back(p);
  return out;
}

void WriteFile(const std::u16string& winPath, const std::string& content) {
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // content is on disk when the function returns. A file that is already there is replaced.
  std::ofstream(qvplat::ToHostPath(winPath), std::ios::binary) << content;
}

// At level 1 the buffer holds the path itself and no record in front of it. The text is copied
// into the returned string before the buffer is destroyed. This is the folder where files are
// staged, one above the version folder that installed files go to.
std::u16string DriverDirectory() {
  auto buffer = Fetch([](LPBYTE b, DWORD n, LPDWORD needed) {
    return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, n, needed);
  });
  return reinterpret_cast<const WCHAR*>(buffer.data());
}

// Holds the machine, the test driver and the open printer handles of one test. Handles that come
// from Add and Open belong to the fixture; a test that closes one itself has to take it out of
// handles_.
class SpoolTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    // The base class makes the machine first; installing the driver needs its driver directory and
    // its spooler.
    FreshMachine::SetUp();
    InstallDriver(kDriver);
  }
  void TearDown() override {
    // The handles are closed while the machine they belong to is still there, so the base class
    // comes last here and first in SetUp.
    for (HANDLE h : handles_) ClosePrinter(h);
    FreshMachine::TearDown();
  }

  // A driver whose files an installer staged in the driver directory.
  void InstallDriver(const char16_t* name) {
    std::u16string dir = DriverDirectory();
    // Each file's content names the file, so a test can later tell which staged file an installed
    // copy came from.
    for (const char16_t* file : {u"render.dll", u"ui.dll", u"main.dxd", u"part.dxi", u"custom.cfg"})
      WriteFile(dir + u"\\" + file, "content of " + qvplat::ToUtf8(file));
    std::u16string driverName = name, env = u"Windows x64", render = u"render.dll", ui = u"ui.dll",
                   data = u"main.dxd", datatype = u"RAW";
    // The list is put together piece by piece because a string built from one literal with nulls
    // inside would end at the first of them. The two nulls at the end close the last name and the
    // list.
    std::u16string deps = std::u16string(u"main.dxd") + u'\0' + u"part.dxi" + u'\0' + u"custom.cfg" + u'\0' + u'\0';
    DRIVER_INFO_3W info{};
    // The version also names the folder the files end up in: version 3 goes to the subfolder "3"
    // of the driver directory.
    info.cVersion = 3;
    info.pName = driverName.data();
    info.pEnvironment = env.data();
    // The files are given by bare name, which refers to the copies just staged in the driver
    // directory.
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    info.pDependentFiles = deps.data();
    info.pDefaultDataType = datatype.data();
    // A fatal failure here returns from this function alone. As it is called from SetUp, the test
    // framework then skips the test body, so no test runs without its driver.
    ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_NEW_FILES))
        << GetLastError();
  }

  // What Add needs to make a queue, with defaults that work. A test changes the one field it is
  // about; a case written as {"Other", "LPT9:"} keeps the default driver and print processor.
  struct NewPrinter {
    std::u16string name = u"P7410", port = u"LPT1:", driver = kDriver, processor = u"winprint";
  };
  // Takes its argument by value because the record needs writable strings that live through the
  // call. On failure it returns null without another call in between, so the caller can still read
  // the spooler's error.
  HANDLE Add(NewPrinter p) {
    PRINTER_INFO_2W info{};
    info.pPrinterName = p.name.data();
    info.pPortName = p.port.data();
    info.pDriverName = p.driver.data();
    info.pPrintProcessor = p.processor.data();
    // The comment is the same for each queue made here; later tests look for it to see whether a
    // record's other fields survive a change.
    info.pComment = const_cast<LPWSTR>(u"first floor");
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (h) handles_.push_back(h);
    return h;
  }
  // The short form for tests that care about the name alone.
  HANDLE Add(const char16_t* name) {
    NewPrinter p;
    p.name = name;
    return Add(p);
  }
  // Opens a printer with exactly the given rights, which is how tests get one handle that may
  // administer and one that may not. A null name gives the print server's handle. On failure the
  // result is null and the last error is still the call's own.
  HANDLE Open(const char16_t* name, ACCESS_MASK access) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, &defaults)) return nullptr;
    handles_.push_back(h);
    return h;
  }

  // In the order they were handed out, with none added by SetUp. Tests rely on that order when
  // they drop the last handle or pick one by index.
  std::vector<HANDLE> handles_;
};

// ---- Printers ---------------------------------------------------------------------------
TEST_F(SpoolTest, GetPrinterLevelsPackTheirStringsAfterTheRecord) {
  HANDLE h = Add(u"P7410");
  ASSERT_TRUE(h);
  // The levels share one handle but have different record types, so each case casts the same kind
  // of buffer to its own type and measures the fixed part by that type's size.
  for (DWORD level : {1u, 2u, 4u, 5u}) {
    SCOPED_TRACE(level);
    auto buffer = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(h, level, b, n, needed); });
    switch (level) {
      case 1: {
        auto* i = reinterpret_cast<PRINTER_INFO_1W*>(buffer.data());
        EXPECT_EQ(S(i->pName), u"P7410");
        // Name and driver are joined by commas; the third part is empty here, which leaves the
        // comma at the end.
        EXPECT_EQ(S(i->pDescription), u"P7410,Test Driver,");
        EXPECT_EQ(S(i->pComment), u"first floor");
        ExpectPacked(buffer, sizeof(*i), i->pDescription);
        break;
      }
      case 2: {
        auto* i = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
        EXPECT_EQ(i->pServerName, nullptr);
        EXPECT_EQ(S(i->pPrinterName), u"P7410");
        EXPECT_EQ(S(i->pPortName), u"LPT1:");
        EXPECT_EQ(S(i->pDriverName), kDriver);
        EXPECT_EQ(S(i->pPrintProcessor), u"winprint");
        EXPECT_EQ(S(i->pDatatype), u"RAW");
        // The queue was added without default settings, and the record says so with a null
        // pointer.
        EXPECT_EQ(i->pDevMode, nullptr);
        EXPECT_EQ(i->Attributes & (PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK), PRINTER_ATTRIBUTE_LOCAL);
        // Several strings of one record are checked, since each has its own offset. One that is
        // null is passed over by ExpectPacked.
        for (const void* p : {static_cast<const void*>(i->pPrinterName), static_cast<const void*>(i->pPortName),
                              static_cast<const void*>(i->pDriverName), static_cast<const void*>(i->pParameters)})
          ExpectPacked(buffer, sizeof(*i), p);
        break;
      }
      case 4: {
        auto* i = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
        EXPECT_EQ(S(i->pPrinterName), u"P7410");
        EXPECT_EQ(i->Attributes & PRINTER_ATTRIBUTE_LOCAL, PRINTER_ATTRIBUTE_LOCAL);
        ExpectPacked(buffer, sizeof(*i), i->pPrinterName);
        break;
      }
      case 5: {
        auto* i = reinterpret_cast<PRINTER_INFO_5W*>(buffer.data());
        EXPECT_EQ(S(i->pPortName), u"LPT1:");
        // Add sets neither timeout, so these are the values a queue has from the start, in
        // milliseconds.
        EXPECT_EQ(i->DeviceNotSelectedTimeout, 15000u);
        EXPECT_EQ(i->TransmissionRetryTimeout, 45000u);
        ExpectPacked(buffer, sizeof(*i), i->pPortName);
        break;
      }
    }
  }
  DWORD needed = 0;
  // No buffer is given, yet the error is about the level and not about the size, so the level is
  // checked first.
  EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST_F(SpoolTest, DefaultDevmodesAreTheGlobalOneAndEachUsersOwn) {
  ASSERT_TRUE(Add(u"P7410"));
  // Two handles to one queue that differ in their rights: the first may administer it, the second
  // may merely print.
  HANDLE admin = Open(u"P7410", PRINTER_ALL_ACCESS);
  HANDLE user = Open(u"P7410", PRINTER_ACCESS_USE);
  ASSERT_TRUE(admin && user);
  // A DEVMODE of its public part and 4 bytes of driver data; the device name
  // says which one it is.
  auto devmode = [](const char16_t* tag) {
    // The record has 220 public bytes and 4 bytes of driver data, 224 in all, so the driver data
    // takes offsets 220 to 223. Byte 221 is set to a mark that a copy of the public part alone
    // would lose.
    std::vector<BYTE> bytes(220 + 4, 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
    // The terminator comes from the zeroed bytes behind the copied tag, so a tag has to be shorter
    // than the name field.
    std::char_traits<char16_t>::copy(dm->dmDeviceName, tag, std::char_traits<char16_t>::length(tag));
    dm->dmSize = 220;
    dm->dmDriverExtra = 4;
    bytes[221] = 0x5A;
    return bytes;
  };
  // Reads the settings through the handle with few rights, which shows that reading them takes no
  // administration. Levels 8 and 9 are both a record of one pointer, so they share a cast; level 2
  // keeps the pointer among its other fields.
  auto stored = [&](DWORD level) -> std::u16string {
    auto buffer = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(user, level, b, n, needed); });
    const DEVMODEW* dm = level == 2 ? reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pDevMode
                                    : reinterpret_cast<PRINTER_INFO_9W*>(buffer.data())->pDevMode;
    if (!dm) return u"(none)";
    ExpectPacked(buffer, level == 2 ? sizeof(PRINTER_INFO_2W) : sizeof(PRINTER_INFO_9W), dm);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(dm)[221], 0x5A);  // the driver data came along
    return dm->dmDeviceName;
  };
  EXPECT_EQ(stored(8), u"(none)");
  EXPECT_EQ(stored(9), u"(none)");

  std::vector<BYTE> global = devmode(u"global"), own = devmode(u"own");
  PRINTER_INFO_8W info8{reinterpret_cast<DEVMODEW*>(global.data())};
  PRINTER_INFO_9W info9{reinterpret_cast<DEVMODEW*>(own.data())};
  // The global default is the administrator's; the user's own is every user's.
  EXPECT_FALSE(SetPrinterW(user, 8, reinterpret_cast<LPBYTE>(&info8), 0));
  // The refusal comes from the handle's rights, since the same record is accepted through the
  // administering handle in the next step.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetPrinterW(admin, 8, reinterpret_cast<LPBYTE>(&info8), 0)) << GetLastError();
  EXPECT_EQ(stored(8), u"global");
  // Level 2 gives the settings in effect. Without the user's own they are the global ones, while
  // level 9 still reports that the user has none.
  EXPECT_EQ(stored(2), u"global");
  EXPECT_EQ(stored(9), u"(none)");

  ASSERT_TRUE(SetPrinterW(user, 9, reinterpret_cast<LPBYTE>(&info9), 0)) << GetLastError();
  EXPECT_EQ(stored(9), u"own");
  // Once the user has settings of their own, level 2 shows those; the global ones stay as they
  // were and can still be read at level 8.
  EXPECT_EQ(stored(2), u"own");
  EXPECT_EQ(stored(8), u"global");

  // A null pointer at level 9 removes the user's own settings, and level 2 falls back to the
  // global ones.
  PRINTER_INFO_9W none{nullptr};
  ASSERT_TRUE(SetPrinterW(user, 9, reinterpret_cast<LPBYTE>(&none), 0)) << GetLastError();
  EXPECT_EQ(stored(9), u"(none)");
  EXPECT_EQ(stored(2), u"global");
  // The same null pointer is refused at level 8: global settings can be replaced here but not
  // removed this way.
  PRINTER_INFO_8W noGlobal{nullptr};
  EXPECT_FALSE(SetPrinterW(admin, 8, reinterpret_cast<LPBYTE>(&noGlobal), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SpoolTest, OpenPrinterNamesAndHandles) {
  ASSERT_TRUE(Add(u"P7410"));
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"No Such Printer"), &h, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // A failed open leaves the caller's handle null, so it cannot be mistaken for a printer.
  EXPECT_EQ(h, nullptr);

  // Names are found without regard to case, also with this machine's name in front.
  for (const char16_t* name : {u"p7410", u"\\\\P7410-PC\\P7410", u"\\\\p7410-pc\\P7410"}) {
    HANDLE named = Open(name, PRINTER_ACCESS_USE);
    ASSERT_TRUE(named) << qvplat::ToUtf8(name);
    auto buffer = Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(named, 4, b, n, needed); });
    // However the name was written when opening, the record gives it back as it was spelled when
    // the queue was added.
    EXPECT_EQ(S(reinterpret_cast<PRINTER_INFO_4W*>(buffer.data())->pPrinterName), u"P7410");
  }

  // The server handle reaches forms but is no printer.
  HANDLE server = Open(nullptr, 0);
  ASSERT_TRUE(server);
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(GetPrinterW(server, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The call gets as far as measuring the forms, so "insufficient buffer" is the proof that it
  // took the server handle.
  EXPECT_FALSE(EnumFormsW(server, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // Stale and made-up handles are refused, whatever the call.
  HANDLE closed = Open(u"P7410", PRINTER_ACCESS_USE);
  ASSERT_TRUE(ClosePrinter(closed));
  // The test closed this handle itself. It was the last one handed out, so removing the last entry
  // keeps TearDown from closing it again.
  handles_.pop_back();
  // One handle that was valid once, one that never was, and null: each must fail in the same way.
  for (HANDLE bad : {closed, reinterpret_cast<HANDLE>(0x7777), static_cast<HANDLE>(nullptr)}) {
    EXPECT_FALSE(GetPrinterW(bad, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DWORD type = 0;
    // The printer data calls return their error as the result, so here it is compared directly and
    // not through GetLastError.
    EXPECT_EQ(GetPrinterDataW(bad, const_cast<LPWSTR>(u"x"), &type, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ClosePrinter(bad));
  }
}

TEST_F(SpoolTest, AddPrinterRefusesWhatCannotBeAQueue) {
  ASSERT_TRUE(Add(u"P7410"));
  struct Case {
    const char* what;
    NewPrinter printer;
    DWORD error;
  };
  // Each case spoils one field and leaves the others at values that work, so the expected error
  // belongs to that field. The existing name is given in lower case to show that names collide
  // without regard to case.
  std::vector<Case> cases = {
      {"existing name", {u"p7410"}, ERROR_PRINTER_ALREADY_EXISTS},
      {"backslash", {u"a\\b"}, ERROR_INVALID_PRINTER_NAME},
      {"comma", {u"a,b"}, ERROR_INVALID_PRINTER_NAME},
      {"unknown port", {u"Other", u"LPT9:"}, ERROR_UNKNOWN_PORT},
      {"unknown driver", {u"Other", u"LPT1:", u"Nobody's Driver"}, ERROR_UNKNOWN_PRINTER_DRIVER},
      {"no print processor", {u"Other", u"LPT1:", kDriver, u""}, ERROR_UNKNOWN_PRINTPROCESSOR},
  };
  for (auto& c : cases) {
    // Cleared so that an error left over from the previous case cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(Add(c.printer), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // Several of the refused cases used this name; none of them may leave a half-made queue behind.
  EXPECT_EQ(Open(u"Other", PRINTER_ACCESS_USE), nullptr);
}

TEST_F(SpoolTest, EnumPrintersListsLocalQueuesAndConnections) {
  // Both start at 1, so the zeros below show that the call wrote them. With nothing to list, even
  // a null buffer is large enough and the call succeeds.
  DWORD needed = 1, count = 1;
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 0u);

  ASSERT_TRUE(Add(u"Alpha"));
  ASSERT_TRUE(Add(u"Beta"));
  // A connection is a printer on another server that this machine knows by its full name; it needs
  // a driver that is installed here.
  ASSERT_TRUE(qvplat::AddPrinterConnectionForDriver(u"\\\\server\\Shared", kDriver));

  struct Case {
    DWORD flags;
    std::vector<std::u16string> names;
  };
  // The flags choose the kinds of printer, and with both set the local queues come before the
  // connections.
  for (const Case& c : {Case{PRINTER_ENUM_LOCAL, {u"Alpha", u"Beta"}}, Case{PRINTER_ENUM_CONNECTIONS, {u"\\\\server\\Shared"}},
                        Case{PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, {u"Alpha", u"Beta", u"\\\\server\\Shared"}}}) {
    // The number of entries is checked at each level, the fields at levels 2 and 4.
    for (DWORD level : {1u, 2u, 4u, 5u}) {
      SCOPED_TRACE(testing::Message() << "flags " << c.flags << " level " << level);
      DWORD returned = 0;
      auto buffer = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) {
        return EnumPrintersW(c.flags, nullptr, level, b, n, nd, &returned);
      });
      ASSERT_EQ(returned, c.names.size());
      for (size_t i = 0; i < returned; ++i) {
        if (level == 4) {
          auto* info = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data()) + i;
          EXPECT_EQ(S(info->pPrinterName), c.names[i]);
          // The strings follow the whole array, so the fixed part is the number of records times
          // the size of one.
          ExpectPacked(buffer, returned * sizeof(*info), info->pPrinterName);
          // The expected kind is read from the name: a connection starts with a backslash, which
          // AddPrinter refuses in a local queue's name.
          bool connection = c.names[i][0] == u'\\';
          EXPECT_EQ(info->Attributes & (PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK),
                    connection ? PRINTER_ATTRIBUTE_NETWORK : PRINTER_ATTRIBUTE_LOCAL);
          EXPECT_EQ(S(info->pServerName), connection ? u"\\\\server" : u"(null)");
        } else if (level == 2) {
          auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data()) + i;
          EXPECT_EQ(S(info->pPrinterName), c.names[i]);
          EXPECT_EQ(S(info->pDriverName), kDriver);
          ExpectPacked(buffer, returned * sizeof(*info), info->pDriverName);
        }
      }
    }
  }

  // A connection opens by its name and answers for its driver.
  HANDLE connection = Open(u"\\\\SERVER\\shared", PRINTER_ACCESS_USE);
  // The name was given with the server in upper case and the printer in lower case, so
  // connections, too, are found without regard to case.
  ASSERT_TRUE(connection);
  auto driver = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterDriverW(connection, nullptr, 1, b, n, nd); });
  EXPECT_EQ(S(reinterpret_cast<DRIVER_INFO_1W*>(driver.data())->pName), kDriver);
}

TEST_F(SpoolTest, SetPrinterRenamesAndMovesTheQueueWithItsData) {
  HANDLE h = Add(u"Old Name");
  ASSERT_TRUE(h);
  DWORD value = 42;
  // A value stored before the rename, to be found again under the new name.
  ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"Kept", REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4), 0u);
  DWORD job = qvplat::SubmitJob(h, u"report.txt");
  ASSERT_NE(job, 0u);

  // The change is made by reading the whole record, replacing a few fields and passing it back.
  // The fields that are not touched go back as they were read, which is why the comment survives.
  // The replaced pointers lead to local strings outside the buffer, and those have to live until
  // the call returns.
  auto buffer = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterW(h, 2, b, n, nd); });
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  std::u16string newName = u"New Name", port = u"FILE:";
  info->pPrinterName = newName.data();
  info->pPortName = port.data();
  info->Attributes |= PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;  // "network" is not the caller's to set
  ASSERT_TRUE(SetPrinterW(h, 2, buffer.data(), 0)) << GetLastError();

  EXPECT_EQ(Open(u"Old Name", PRINTER_ACCESS_USE), nullptr);
  HANDLE renamed = Open(u"New Name", PRINTER_ACCESS_USE);
  ASSERT_TRUE(renamed);
  // The old handle and a newly opened one must agree: a handle follows its queue through a rename
  // and does not hold on to the old name.
  for (HANDLE handle : {h, renamed}) {
    auto after = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterW(handle, 2, b, n, nd); });
    auto* i = reinterpret_cast<PRINTER_INFO_2W*>(after.data());
    EXPECT_EQ(S(i->pPrinterName), u"New Name");
    EXPECT_EQ(S(i->pPortName), u"FILE:");
    EXPECT_EQ(S(i->pComment), u"first floor");
    // The shared flag was taken, the local flag stayed, and the network flag the caller added was
    // dropped.
    EXPECT_EQ(i->Attributes & (PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK),
              PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_LOCAL);
    // The job submitted before the rename moves along with the queue.
    EXPECT_EQ(i->cJobs, 1u);
    DWORD type = 0, read = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataW(handle, const_cast<LPWSTR>(u"Kept"), &type, reinterpret_cast<LPBYTE>(&read), 4, &needed), 0u);
    EXPECT_EQ(read, 42u);
  }
  auto jobInfo = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetJobW(renamed, job, 1, b, n, nd); });
  // The job's own record shows the new name as well, so it does not keep the one it was submitted
  // under.
  EXPECT_EQ(S(reinterpret_cast<JOB_INFO_1W*>(jobInfo.data())->pPrinterName), u"New Name");

  // A rename onto another queue's name is refused and changes nothing.
  ASSERT_TRUE(Add(u"Taken"));
  // Read again so that all fields but the name are the queue's current ones and the name is what
  // the call can object to.
  auto again = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterW(h, 2, b, n, nd); });
  // Upper case against the existing "Taken": a rename compares names without regard to case, as
  // adding does.
  std::u16string taken = u"TAKEN";
  reinterpret_cast<PRINTER_INFO_2W*>(again.data())->pPrinterName = taken.data();
  EXPECT_FALSE(SetPrinterW(h, 2, again.data(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
  EXPECT_TRUE(Open(u"New Name", PRINTER_ACCESS_USE));
}

TEST_F(SpoolTest, DeletePrinterTakesItsDataAndLeavesTheHandleDead) {
  HANDLE h = Add(u"P7410");
  ASSERT_TRUE(h);
  BYTE data[] = {1, 2, 3};
  ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"PRNID", REG_BINARY, data, 3), 0u);
  HANDLE user = Open(u"P7410", PRINTER_ACCESS_USE);
  // Deleting needs the right to administer, which this handle was not opened with.
  EXPECT_FALSE(DeletePrinter(user));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  ASSERT_TRUE(DeletePrinter(h));
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  // The handle itself is still open, so the error is not "invalid handle" as for a closed one; it
  // says that the printer behind it is gone.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(Open(u"P7410", PRINTER_ACCESS_USE), nullptr);

  // A new queue of the same name starts without the old one's data, and the
  // old handle does not reach it.
  HANDLE fresh = Add(u"P7410");
  ASSERT_TRUE(fresh);
  DWORD type = 0;
  // The value written before the deletion must not turn up again just because the name is the
  // same.
  EXPECT_EQ(GetPrinterDataW(fresh, const_cast<LPWSTR>(u"PRNID"), &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Asked again after the new queue exists: an old handle is tied to the queue it was opened on,
  // not to the name.
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

// ---- Access rights ----------------------------------------------------------------------
TEST_F(SpoolTest, OnlyAdministeringHandlesChangePrinterData) {
  ASSERT_TRUE(Add(u"P7410"));
  struct Case {
    // False passes no defaults at all, which must give no more rights than asking for access 0.
    bool useDefaults;
    ACCESS_MASK access;
    bool administers;
  };
  // The handles that cannot administer come first, while nothing has been stored yet, and the ones
  // that can follow. The expected results of the reads below depend on this order.
  for (const Case& c : {Case{false, 0, false}, Case{true, 0, false}, Case{true, PRINTER_ACCESS_USE, false},
                        Case{true, PRINTER_READ, false}, Case{true, PRINTER_ACCESS_ADMINISTER, true},
                        Case{true, PRINTER_ALL_ACCESS, true}, Case{true, GENERIC_ALL, true}}) {
    SCOPED_TRACE(testing::Message() << "access " << std::hex << c.access);
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, c.access};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P7410"), &h, c.useDefaults ? &defaults : nullptr));
    // Opened without Open because that helper always passes defaults; the handle is still given to
    // the fixture for closing.
    handles_.push_back(h);
    DWORD v = 7, type = 0, needed = 0;
    DWORD denied = c.administers ? 0u : static_cast<DWORD>(ERROR_ACCESS_DENIED);
    // An administering handle stores the value, and any other is turned away before anything is
    // written.
    EXPECT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"V", REG_DWORD, reinterpret_cast<LPBYTE>(&v), 4), denied);
    // Reading is every handle's right.
    EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"V", &type, reinterpret_cast<LPBYTE>(&v), 4, &needed),
              c.administers ? 0u : static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The value is deleted first and its key afterwards, so both calls find something to delete,
    // and the next round starts without the value.
    EXPECT_EQ(DeletePrinterDataExW(h, u"PrinterDriverData", u"V"), denied);
    EXPECT_EQ(DeletePrinterKeyW(h, u"PrinterDriverData"), denied);
    // At level 0 the last argument is a command and no record is needed. A control command takes
    // the same right as a change of data.
    EXPECT_EQ(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE) != FALSE, c.administers);
  }
}

// ---- Printer data ---------------------------------------------------------------------
TEST_F(SpoolTest, PrinterDataKeepsTypesAndAnswersTheSizeProtocol) {
  HANDLE h = Add(u"P7410");
  ASSERT_TRUE(h);
  std::u16string sz = u"text value";
  // Two strings and the closing null make 1 + 1 + 2 + 1 + 1 = 6 characters, so 12 bytes are
  // stored.
  std::u16string multi = std::u16string(u"a") + u'\0' + u"bc" + u'\0' + u'\0';
  DWORD dword = 0x12345678;
  // Zeros at both ends and a 0xFF inside show that binary data is kept by its size and not cut or
  // ended like text.
  std::vector<BYTE> binary = {0, 1, 2, 0xFF, 0};
  struct Case {
    const char16_t* name;
    DWORD type;
    const void* data;
    DWORD size;
  };
  // Sizes are in bytes and include the terminators: "text value" has 10 characters, so (10 + 1) *
  // 2 = 22. The last case is a value that exists but has no data.
  for (const Case& c : {Case{u"Sz", REG_SZ, sz.c_str(), static_cast<DWORD>((sz.size() + 1) * 2)},
                        Case{u"Multi", REG_MULTI_SZ, multi.data(), static_cast<DWORD>(multi.size() * 2)},
                        Case{u"Dword", REG_DWORD, &dword, 4},
                        Case{u"Binary", REG_BINARY, binary.data(), static_cast<DWORD>(binary.size())},
                        Case{u"Empty", REG_BINARY, nullptr, 0}}) {
    SCOPED_TRACE(qvplat::ToUtf8(c.name));
    // The key is a path of two parts, neither of which the test creates beforehand.
    ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData\\Sub", c.name, c.type,
                                static_cast<LPBYTE>(const_cast<void*>(c.data)), c.size),
              0u);
    DWORD type = 0, needed = 0;
    // Four bytes longer than the value and filled with a known pattern, so a write by a failing
    // call would show.
    std::vector<BYTE> buffer = qvtest::Prefilled(c.size + 4);
    // A value without data skips the two short-buffer calls, since no buffer is too small for it.
    if (c.size) {
      EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData\\Sub", c.name, &type, nullptr, 0, &needed),
                static_cast<DWORD>(ERROR_MORE_DATA));
      EXPECT_EQ(needed, c.size);
      // One byte short is the tightest case that must fail: 21 bytes for the text of 22. The call
      // still fails as a whole and does not write the part that would fit.
      EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData\\Sub", c.name, &type, buffer.data(), c.size - 1, &needed),
                static_cast<DWORD>(ERROR_MORE_DATA));
      EXPECT_TRUE(qvtest::Untouched(buffer, 0)) << "nothing written";
    }
    EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData\\Sub", c.name, &type, buffer.data(),
                                static_cast<DWORD>(buffer.size()), &needed),
              0u);
    EXPECT_EQ(type, c.type);
    // With room to spare, the size reported is the value's own and not that of the buffer.
    EXPECT_EQ(needed, c.size);
    if (c.size) {
      EXPECT_EQ(std::memcmp(buffer.data(), c.data, c.size), 0);
    }
  }

  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData\\Sub", u"Missing", &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A key that does not exist gives the same error as a value that does not exist, so a caller
  // cannot tell the two apart.
  EXPECT_EQ(GetPrinterDataExW(h, u"NoSuchKey", u"Sz", &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(DeletePrinterDataExW(h, u"PrinterDriverData\\Sub", u"Missing"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The older calls address "PrinterDriverData".
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Old"), REG_DWORD, reinterpret_cast<LPBYTE>(&dword), 4), 0u);
  DWORD read = 0;
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"Old", &type, reinterpret_cast<LPBYTE>(&read), 4, &needed), 0u);
  EXPECT_EQ(read, dword);
  EXPECT_EQ(DeletePrinterDataW(h, const_cast<LPWSTR>(u"Old")), 0u);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Old"), &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SpoolTest, PrinterDataKeysEnumerateAndNeverReachThePrinterItself) {
  HANDLE h = Add(u"P7410");
  ASSERT_TRUE(h);
  DWORD one = 1;
  std::u16string text = u"hello";
  ASSERT_EQ(SetPrinterDataExW(h, u"DsDriver", u"One", REG_DWORD, reinterpret_cast<LPBYTE>(&one), 4), 0u);
  // "hello" is 5 characters and a terminator, which is 6 * 2 = 12 bytes.
  ASSERT_EQ(SetPrinterDataExW(h, u"DsDriver", u"Text", REG_SZ, reinterpret_cast<LPBYTE>(text.data()), 12), 0u);
  // This value is one key further down. It must not be counted among the values of "DsDriver", and
  // its key is what the key listing has to find.
  ASSERT_EQ(SetPrinterDataExW(h, u"DsDriver\\Deeper", u"X", REG_DWORD, reinterpret_cast<LPBYTE>(&one), 4), 0u);

  DWORD needed = 0, count = 0;
  EXPECT_EQ(EnumPrinterDataExW(h, u"DsDriver", nullptr, 0, &needed, &count), static_cast<DWORD>(ERROR_MORE_DATA));
  std::vector<BYTE> buffer(needed);
  // The size goes in by value and the same variable takes the size that comes out, so one variable
  // serves both calls.
  ASSERT_EQ(EnumPrinterDataExW(h, u"DsDriver", buffer.data(), needed, &needed, &count), 0u);
  ASSERT_EQ(count, 2u);
  auto* values = reinterpret_cast<PRINTER_ENUM_VALUESW*>(buffer.data());
  EXPECT_EQ(S(values[0].pValueName), u"One");
  // The length of the name is in bytes and counts the terminator: "One" is (3 + 1) * 2 = 8.
  EXPECT_EQ(values[0].cbValueName, 8u);
  EXPECT_EQ(values[0].dwType, static_cast<DWORD>(REG_DWORD));
  ASSERT_EQ(values[0].cbData, 4u);
  EXPECT_EQ(*reinterpret_cast<DWORD*>(values[0].pData), 1u);
  EXPECT_EQ(S(reinterpret_cast<WCHAR*>(values[1].pData)), u"hello");
  // The data of each value is packed behind both records, just as the names are.
  ExpectPacked(buffer, 2 * sizeof(PRINTER_ENUM_VALUESW), values[1].pData);

  // Lists the keys directly below the given one. The first call fails with the size in bytes; half
  // of it is the number of characters to make room for, and the second call fills them with a list
  // that MultiSz splits.
  auto keys = [&](const char16_t* key) {
    DWORD size = 0;
    EXPECT_EQ(EnumPrinterKeyW(h, key, nullptr, 0, &size), static_cast<DWORD>(ERROR_MORE_DATA));
    std::vector<WCHAR> names(size / 2);
    EXPECT_EQ(EnumPrinterKeyW(h, key, names.data(), size, &size), 0u);
    return MultiSz(names.data());
  };
  // An empty name stands for the top, which is allowed when listing. "PrinterDriverData" is there
  // although this test stored nothing in it.
  EXPECT_EQ(keys(u""), (std::vector<std::u16string>{u"DsDriver", u"PrinterDriverData"}));
  EXPECT_EQ(keys(u"DsDriver"), (std::vector<std::u16string>{u"Deeper"}));

  // A key name without any name in it would be the printer's own key.
  for (const char16_t* bad : {u"", u"\\", u"\\\\"}) {
    // The value is called "Port" on purpose: written to the printer's own key it could replace the
    // queue's port, which is checked after the loop.
    EXPECT_EQ(SetPrinterDataExW(h, bad, u"Port", REG_SZ, reinterpret_cast<LPBYTE>(text.data()), 12),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(DeletePrinterKeyW(h, bad), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  auto info = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterW(h, 2, b, n, nd); });
  EXPECT_EQ(S(reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pPortName), u"LPT1:");

  // The key goes together with the key below it, and a second deletion then finds nothing.
  EXPECT_EQ(DeletePrinterKeyW(h, u"DsDriver"), 0u);
  EXPECT_EQ(keys(u""), (std::vector<std::u16string>{u"PrinterDriverData"}));
  EXPECT_EQ(DeletePrinterKeyW(h, u"DsDriver"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SpoolTest, PrinterDataIsSharedWithAnotherProcess) {
  ASSERT_TRUE(Add(u"P7410"));
  // Opened before the child exists. The same handle is used at the end to see whether it notices
  // what another process wrote.
  HANDLE h = Open(u"P7410", PRINTER_ALL_ACCESS);
  std::u16string id = u"Test Driver:2f1c";
  ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"PRNID", REG_SZ, reinterpret_cast<LPBYTE>(id.data()),
                              static_cast<DWORD>((id.size() + 1) * 2)),
            0u);

  // The child reads what this process wrote and answers with a value of its own.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child makes no test assertions and reports by its exit code: 2 if it cannot open the
  // printer, 3 if it does not read the expected text, 4 if it cannot write. It leaves with _exit
  // so that the parent's fixture and buffered output are not torn down or written a second time.
  if (pid == 0) {
    HANDLE child = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(const_cast<LPWSTR>(u"P7410"), &child, &defaults)) _exit(2);
    // Zeroed, and far larger than the 16 characters stored, so the text that is compared has an
    // end.
    WCHAR read[64] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataExW(child, u"PrinterDriverData", u"PRNID", &type, reinterpret_cast<LPBYTE>(read), sizeof(read),
                          &needed) != 0 ||
        std::u16string(read) != id)
      _exit(3);
    DWORD answer = 0xC0FFEE;
    // The call returns 0 on success, so any other result is an error and ends the child with 4.
    if (SetPrinterDataExW(child, u"PrinterDriverData", u"FromChild", REG_DWORD, reinterpret_cast<LPBYTE>(&answer), 4))
      _exit(4);
    _exit(0);
  }
  int status = 0;
  // Waiting for the child comes before the read below; otherwise the answer might not have been
  // written yet.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  DWORD type = 0, needed = 0, answer = 0;
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"FromChild", &type, reinterpret_cast<LPBYTE>(&answer), 4,
                              &needed),
            0u);
  EXPECT_EQ(answer, 0xC0FFEEu);
}

// ---- Forms ---------------------------------------------------------------------------------
std::vector<FORM_INFO_1W> FormsOf(HANDLE h, std::vector<BYTE>* storage) {
  // The returned records are copies, but their name pointers still lead into *storage. The caller
  // has to keep the storage as long as it uses the forms, and filling it again makes earlier
  // results unusable.
  DWORD count = 0;
  *storage = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return EnumFormsW(h, 1, b, n, nd, &count); });
  auto* forms = reinterpret_cast<FORM_INFO_1W*>(storage->data());
  return std::vector<FORM_INFO_1W>(forms, forms + count);
}

TEST_F(SpoolTest, BuiltinFormsStandInPaperCodeOrder) {
  HANDLE printer = Add(u"P7410");
  HANDLE server = Open(nullptr, SERVER_ACCESS_ENUMERATE);
  ASSERT_TRUE(printer && server);
  // Two buffers, because the names of both lists are compared below and each list needs its own to
  // stay valid.
  std::vector<BYTE> a, b;
  auto forms = FormsOf(printer, &a);
  auto serverForms = FormsOf(server, &b);
  ASSERT_EQ(forms.size(), 118u);
  ASSERT_EQ(serverForms.size(), forms.size());
  struct Case {
    int paperCode;
    const char16_t* name;
    LONG cx, cy;
  };
  // Sizes are in thousandths of a millimetre: Letter is 8.5 inches wide, which is 215.9 mm or
  // 215900. The cases are spread over the list up to its last entry, so a form left out or out of
  // place shifts the ones behind it.
  for (const Case& c : {Case{1, u"Letter", 215900, 279400}, Case{5, u"Legal", 215900, 355600},
                        Case{7, u"Executive", 184150, 266700}, Case{8, u"A3", 297000, 420000},
                        Case{9, u"A4", 210000, 297000}, Case{11, u"A5", 148000, 210000},
                        Case{13, u"B5 (JIS)", 182000, 257000}, Case{14, u"Folio", 215900, 330200},
                        Case{20, u"Envelope #10", 104775, 241300}, Case{27, u"Envelope DL", 110000, 220000},
                        Case{37, u"Envelope Monarch", 98425, 190500}, Case{70, u"A6", 105000, 148000},
                        Case{77, u"A4 Rotated", 297000, 210000}, Case{118, u"PRC Envelope #10 Rotated", 458000, 324000}}) {
    // Paper codes start at 1 and the list at 0, so A4 with code 9 stands at index 8.
    const FORM_INFO_1W& f = forms[c.paperCode - 1];
    EXPECT_EQ(S(f.pName), c.name);
    EXPECT_EQ(f.Flags, FORM_BUILTIN);
    EXPECT_EQ(f.Size.cx, c.cx);
    EXPECT_EQ(f.Size.cy, c.cy);
    // The built-in forms have no margins: the printable area reaches to the right and bottom edges
    // of the sheet.
    EXPECT_EQ(f.ImageableArea.right, c.cx);
    EXPECT_EQ(f.ImageableArea.bottom, c.cy);
    // The server's handle gives the same form at the same place, as the forms belong to the
    // machine and not to one printer.
    EXPECT_EQ(S(serverForms[c.paperCode - 1].pName), c.name);
    ExpectPacked(a, forms.size() * sizeof(FORM_INFO_1W), f.pName);
  }
}

TEST_F(SpoolTest, UserFormsAreAddedChangedAndDeletedBuiltinsNot) {
  HANDLE printer = Add(u"P7410");
  HANDLE server = Open(nullptr, SERVER_ACCESS_ADMINISTER);
  ASSERT_TRUE(printer && server);
  // Makes a form whose printable area is the whole sheet. The name is not copied, so it has to be
  // a literal or outlive the form.
  auto form = [](const char16_t* name, LONG cx, LONG cy, DWORD flags = FORM_USER) {
    FORM_INFO_1W f{};
    f.Flags = flags;
    f.pName = const_cast<LPWSTR>(name);
    f.Size = {cx, cy};
    f.ImageableArea = {0, 0, cx, cy};
    return f;
  };
  FORM_INFO_1W probe = form(u"FormForTryDBAccess", 210000, 297000);
  FORM_INFO_1W second = form(u"Second", 100000, 100000);
  ASSERT_TRUE(AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&probe)));
  // One form is added through the printer and one through the server; the checks below find both
  // in the same list.
  ASSERT_TRUE(AddFormW(server, 1, reinterpret_cast<LPBYTE>(&second)));

  struct Refusal {
    const char* what;
    FORM_INFO_1W form;
    DWORD error;
  };
  // Each form is wrong in one way. The first two collide by name, once with a user's form in other
  // letter case and once with a built-in one; the others have a width of 0 or claim to be built
  // in.
  for (const Refusal& r : {Refusal{"same name", form(u"formfortrydbaccess", 1000, 1000), ERROR_FILE_EXISTS},
                           Refusal{"built-in name", form(u"A4", 1000, 1000), ERROR_FILE_EXISTS},
                           Refusal{"empty size", form(u"Flat", 0, 1000), ERROR_INVALID_FORM_SIZE},
                           Refusal{"built-in flag", form(u"Mine", 1000, 1000, FORM_BUILTIN), ERROR_INVALID_PARAMETER}}) {
    // The call needs a writable record and the table's entries are const, so it gets a copy.
    FORM_INFO_1W f = r.form;
    EXPECT_FALSE(AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&f))) << r.what;
    EXPECT_EQ(GetLastError(), r.error) << r.what;
  }

  FORM_INFO_1W bigger = form(u"FormForTryDBAccess", 212000, 299000);
  ASSERT_TRUE(SetFormW(printer, const_cast<LPWSTR>(u"FormForTryDBAccess"), 1, reinterpret_cast<LPBYTE>(&bigger)));
  std::vector<BYTE> storage;
  auto forms = FormsOf(server, &storage);
  // The 118 built-in forms and the two added ones. The refused forms have left nothing behind.
  ASSERT_EQ(forms.size(), 120u);
  // Added forms follow the built-in ones in the order they were added; a change keeps the place.
  EXPECT_EQ(S(forms[118].pName), u"FormForTryDBAccess");
  EXPECT_EQ(forms[118].Flags, FORM_USER);
  // Read through the server after a change made through the printer, so the new width has reached
  // the shared list.
  EXPECT_EQ(forms[118].Size.cx, 212000);
  EXPECT_EQ(S(forms[119].pName), u"Second");

  // Asked for in lower case, the form comes back with the name it was added under.
  auto got = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) {
    return GetFormW(printer, const_cast<LPWSTR>(u"second"), 1, b, n, nd);
  });
  EXPECT_EQ(S(reinterpret_cast<FORM_INFO_1W*>(got.data())->pName), u"Second");

  // A size of 1 by 1 is small but not empty, so the refusal is about the form being built in. The
  // same record then serves for the unknown name, where the name passed as an argument is what is
  // looked up.
  FORM_INFO_1W a4 = form(u"A4", 1, 1);
  EXPECT_FALSE(SetFormW(printer, const_cast<LPWSTR>(u"A4"), 1, reinterpret_cast<LPBYTE>(&a4)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFormW(printer, const_cast<LPWSTR>(u"A4")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(SetFormW(printer, const_cast<LPWSTR>(u"Unknown"), 1, reinterpret_cast<LPBYTE>(&a4)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));

  // Deleted through the server although it was added through the printer; the printer no longer
  // finds it.
  ASSERT_TRUE(DeleteFormW(server, const_cast<LPWSTR>(u"FormForTryDBAccess")));
  DWORD needed = 0;
  EXPECT_FALSE(GetFormW(printer, const_cast<LPWSTR>(u"FormForTryDBAccess"), 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
  forms = FormsOf(printer, &storage);
  // One fewer than before. A4 is still at index 8 with its own width, so the refused change and
  // deletion had no effect.
  ASSERT_EQ(forms.size(), 119u);
  EXPECT_EQ(S(forms[8].pName), u"A4");
  EXPECT_EQ(forms[8].Size.cx, 210000);
}

// ---- Drivers --------------------------------------------------------------------------------
TEST_F(SpoolTest, DriverInfoGivesFullPathsOfFilesInTheDriverFolder) {
  HANDLE h = Add(u"P7410");
  ASSERT_TRUE(h);
  // The driver directory, plus the subfolder for version 3.
  const std::u16string folder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
  EXPECT_EQ(DriverDirectory(), u"C:\\Windows\\System32\\spool\\drivers\\x64");

  // The driver was added with bare file names; what comes back are full paths into the version
  // folder.
  auto buffer = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterDriverW(h, nullptr, 3, b, n, nd); });
  auto* info = reinterpret_cast<DRIVER_INFO_3W*>(buffer.data());
  EXPECT_EQ(info->cVersion, 3u);
  EXPECT_EQ(S(info->pName), kDriver);
  EXPECT_EQ(S(info->pEnvironment), u"Windows x64");
  EXPECT_EQ(S(info->pDriverPath), folder + u"render.dll");
  EXPECT_EQ(S(info->pDataFile), folder + u"main.dxd");
  EXPECT_EQ(S(info->pConfigFile), folder + u"ui.dll");
  // No help file was given, so the field is null and not a path that ends at the folder.
  EXPECT_EQ(info->pHelpFile, nullptr);
  EXPECT_EQ(S(info->pDefaultDataType), u"RAW");
  auto deps = MultiSz(info->pDependentFiles);
  // The data file was also named as a dependent file, and it stays in the list along with the
  // others, in the order given.
  EXPECT_EQ(deps, (std::vector<std::u16string>{folder + u"main.dxd", folder + u"part.dxi", folder + u"custom.cfg"}));
  ExpectPacked(buffer, sizeof(*info), info->pDependentFiles);
  // The staged files were moved into the version folder.
  for (auto& dep : deps) {
    // Opens each installed file and compares its content with the file name, which is what is left
    // of the path once the folder is cut off. A file copied under the wrong name would show here.
    std::ifstream in(qvplat::ToHostPath(dep));
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "content of " + qvplat::ToUtf8(dep.substr(folder.size())));
  }
  // The staged file is gone from the directory above, so the install moved it and did not leave a
  // second copy.
  EXPECT_FALSE(fs::exists(qvplat::ToHostPath(DriverDirectory() + u"\\part.dxi")));

  DWORD needed = 0;
  // A name that is no environment at all is told apart from the two below, which are real
  // environments that have no driver of this name.
  EXPECT_FALSE(GetPrinterDriverW(h, const_cast<LPWSTR>(u"Windows 4.0 Alpha"), 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
  for (const char16_t* other : {u"Windows NT x86", u"Windows 4.0"}) {
    EXPECT_FALSE(GetPrinterDriverW(h, const_cast<LPWSTR>(other), 3, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  }
}

TEST_F(SpoolTest, AddPrinterDriverCopiesFilesByPathAndKeepsOnlyTheirNames) {
  // The queue keeps the first driver in use, which the deletion at the end relies on.
  ASSERT_TRUE(Add(u"P7410"));
  // Lies beside the machine's root folder and not in it. The root's own name is part of the file
  // name, so two machines do not share the file.
  fs::path outside = root().parent_path() / (root().filename().string() + "-outside.dll");
  std::ofstream(outside) << "plug-in";
  std::u16string source = qvplat::FromUtf8(outside.string());
  // The data and configuration files are named but not staged again. The first install has moved
  // them to the version folder, so here they are already installed ones.
  std::u16string name = u"Second Driver", data = u"main.dxd", ui = u"ui.dll";
  // A file name must name a file: "..", which would be the folder above, is refused.
  std::u16string deps = std::u16string(u"..") + u'\0' + u'\0';
  WriteFile(DriverDirectory() + u"\\part2.dxi", "x");
  DRIVER_INFO_3W info{};
  info.cVersion = 3;
  info.pName = name.data();
  info.pDriverPath = source.data();
  info.pDataFile = data.data();
  info.pConfigFile = ui.data();
  info.pDependentFiles = deps.data();
  // One bad entry in the dependent files is enough to refuse the whole driver.
  EXPECT_FALSE(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  deps = std::u16string(u"part2.dxi") + u'\0' + u'\0';
  // Assigning a new text may move the string's memory, so the pointer in the record has to be set
  // again.
  info.pDependentFiles = deps.data();
  ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_ALL_FILES)) << GetLastError();
  // The source is removed before the checks, so what they find can only be the installed copy.
  fs::remove(outside);

  DWORD count = 0;
  auto buffer = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) {
    return EnumPrinterDriversW(nullptr, nullptr, 3, b, n, nd, &count);
  });
  ASSERT_EQ(count, 2u);
  auto* drivers = reinterpret_cast<DRIVER_INFO_3W*>(buffer.data());
  // The order of the list is not relied on: of the two drivers, the one with the right name is
  // taken.
  const DRIVER_INFO_3W& second = S(drivers[0].pName) == name ? drivers[0] : drivers[1];
  // The path the caller gave is gone from the record; its last part is kept and put behind the
  // version folder.
  EXPECT_EQ(S(second.pDriverPath), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\" + qvplat::FromUtf8(outside.filename().string()));
  std::ifstream copied(qvplat::ToHostPath(second.pDriverPath));
  std::string content;
  std::getline(copied, content);
  EXPECT_EQ(content, "plug-in");

  // A driver in use stays; an unused one goes.
  EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, const_cast<LPWSTR>(u"test driver")));
  // The name was given in lower case, and the driver was found all the same and refused because a
  // queue uses it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
  EXPECT_TRUE(DeletePrinterDriverW(nullptr, nullptr, name.data()));
  // The second deletion shows that the first one really removed the record.
  EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, name.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
}

// ---- Driver levels -----------------------------------------------------------------------------
// A driver record's fields, up to those of `level`, as "name=value" texts
// (a list's entries joined by '|', a missing text empty), whichever the
// record's character type.
std::string U8(const char16_t* s) { return s ? qvplat::ToUtf8(s) : std::string(); }
// The overload for ANSI records. The texts of these tests are plain ASCII, which is the same in
// UTF-8, so no conversion is needed.
std::string U8(const char* s) { return s ? std::string(s) : std::string(); }
// Walks a list as MultiSz does, for either character type, and puts '|' between the entries: "Old
// Name" and "Older Name" become "Old Name|Older Name". A null pointer and an empty list both give
// an empty text.
template <class C>
std::string Joined(const C* p) {
  std::string out;
  for (; p && *p; p += std::char_traits<C>::length(p) + 1) out += (out.empty() ? "" : "|") + U8(p);
  return out;
}
std::string Word(uint64_t v) { return std::to_string(v); }
// Puts the two 32-bit halves together into one number, so a date is compared as a single text. A
// date that was not set becomes "0".
std::string Word(FILETIME t) { return Word((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime); }

// The record types of the lower levels are the head of the level 8 type, so a record of any of
// these levels can be read as level 8 up to its own fields. The level tells where to stop; reading
// further would run past the end of a shorter record.
template <class Info8>
std::vector<std::string> DriverFields(const Info8& r, DWORD level) {
  // The fields every level has. The name stands at index 1, which the search through the
  // enumerated drivers relies on.
  std::vector<std::string> f = {"version=" + Word(r.cVersion), "name=" + U8(r.pName),
                                "environment=" + U8(r.pEnvironment), "driver=" + U8(r.pDriverPath),
                                "data=" + U8(r.pDataFile), "config=" + U8(r.pConfigFile)};
  if (level >= 3)
    f.insert(f.end(), {"help=" + U8(r.pHelpFile), "dependents=" + Joined(r.pDependentFiles),
                       "monitor=" + U8(r.pMonitorName), "datatype=" + U8(r.pDefaultDataType)});
  if (level >= 6)
    f.insert(f.end(), {"previous=" + Joined(r.pszzPreviousNames), "date=" + Word(r.ftDriverDate),
                       "driver version=" + Word(r.dwlDriverVersion), "manufacturer=" + U8(r.pszMfgName),
                       "url=" + U8(r.pszOEMUrl), "hardware id=" + U8(r.pszHardwareID),
                       "provider=" + U8(r.pszProvider)});
  if (level >= 8)
    f.insert(f.end(), {"processor=" + U8(r.pszPrintProcessor), "vendor setup=" + U8(r.pszVendorSetup),
                       "profiles=" + Joined(r.pszzColorProfiles), "inf=" + U8(r.pszInfPath),
                       "attributes=" + Word(r.dwPrinterDriverAttributes),
                       "core=" + Joined(r.pszzCoreDriverDependencies), "inbox date=" + Word(r.ftMinInboxDriverVerDate),
                       "inbox version=" + Word(r.dwlMinInboxDriverVerVersion)});
  return f;
}

// A full level-8 record of texts of C: a lower level takes its head.
template <class Info8, class C>
struct FullDriver {
  // Fills the texts first and points the record at them afterwards, in that order.
  explicit FullDriver(const std::string& name) {
    for (const char* t : {"Windows x64", "render.dll", "main.dxd", "ui.dll", "part.dxi", "QV Monitor", "RAW",
                          "Quorvel", "http://www.quorvel.example/p7410", "QuorvelP7410", "Quorvel Ltd.", "winprint",
                          "qvsetup.dll", "C:\\Windows\\INF\\oem7.inf"})
      texts.push_back(Of(t));
    // The name is added behind the 14 fixed texts and so has index 14.
    texts.push_back(Of(name.c_str()));
    // The lengths are given because the texts contain nulls. "main.dxd", null, "custom.cfg", null
    // are 8 + 1 + 10 + 1 = 20 characters, and the string's own terminator is the null that closes
    // the list.
    lists = {Of("main.dxd\0custom.cfg\0", 20), Of("Old Name\0Older Name\0", 21), Of("p7410.icm\0p7410d.icm\0", 22),
             Of("{5E1B6C8D-0C0F-4F9B-B0A8-3C5F4E4D2A11}\0", 40)};
    r.cVersion = 3;
    // The pointers are taken once both vectors have their final size. A text added later could
    // move the others and leave the record pointing at freed memory; copying the whole object
    // would leave the copy's record pointing into the original.
    r.pName = texts[14].data();
    r.pEnvironment = texts[0].data();
    r.pDriverPath = texts[1].data();
    r.pDataFile = texts[2].data();
    r.pConfigFile = texts[3].data();
    r.pHelpFile = texts[4].data();
    r.pDependentFiles = lists[0].data();
    r.pMonitorName = texts[5].data();
    r.pDefaultDataType = texts[6].data();
    r.pszzPreviousNames = lists[1].data();
    // The low half of the date comes first and the high half second, as FILETIME declares them.
    r.ftDriverDate = {0x89ABCDEFu, 0x01D3C4B5u};
    r.dwlDriverVersion = 0x0003000200010004ull;
    r.pszMfgName = texts[7].data();
    r.pszOEMUrl = texts[8].data();
    r.pszHardwareID = texts[9].data();
    r.pszProvider = texts[10].data();
    r.pszPrintProcessor = texts[11].data();
    r.pszVendorSetup = texts[12].data();
    r.pszzColorProfiles = lists[2].data();
    r.pszInfPath = texts[13].data();
    r.dwPrinterDriverAttributes = 0x11;
    r.pszzCoreDriverDependencies = lists[3].data();
    r.ftMinInboxDriverVerDate = {0x12345678u, 0x01C9D0E1u};
    r.dwlMinInboxDriverVerVersion = 0x000A000000004000ull;
  }
  // With n the nulls inside are kept; without it the text ends at its first null. Each char is
  // then widened on its own, which is right for ASCII texts.
  static std::basic_string<C> Of(const char* t, size_t n = 0) {
    std::string bytes = n ? std::string(t, n) : std::string(t);
    return std::basic_string<C>(bytes.begin(), bytes.end());
  }
  // One address serves each level, since a lower level reads just the head of the record.
  LPBYTE Bytes() { return reinterpret_cast<LPBYTE>(&r); }
  // These own the memory the record points into, so they must stay unchanged as long as the record
  // is in use.
  std::vector<std::basic_string<C>> texts, lists;
  Info8 r{};
};

// What a driver added at `added` reads back as at `read`: the files in the
// version folder, the fields past the level it came with empty.
std::vector<std::string> ExpectedDriver(const std::string& name, DWORD added, DWORD read) {
  // The files come back as full paths in this folder, so it is put in front of the driver, data,
  // configuration, help and dependent files but not of the other texts.
  const std::string folder = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
  std::vector<std::string> f = {"version=3", "name=" + name, "environment=Windows x64", "driver=" + folder + "render.dll",
                                "data=" + folder + "main.dxd", "config=" + folder + "ui.dll"};
  // Adds one group of fields. The level read decides whether the group appears at all, the level
  // added whether it has values. A driver added at 3 and read at 8 shows the group of level 3
  // filled and those of levels 6 and 8 empty.
  auto add = [&](DWORD level, std::vector<std::string> given, std::vector<std::string> none) {
    if (read >= level) f.insert(f.end(), added >= level ? given.begin() : none.begin(), added >= level ? given.end() : none.end());
  };
  add(3, {"help=" + folder + "part.dxi", "dependents=" + folder + "main.dxd|" + folder + "custom.cfg",
          "monitor=QV Monitor", "datatype=RAW"},
      {"help=", "dependents=", "monitor=", "datatype="});
  add(6, {"previous=Old Name|Older Name", "date=" + Word(FILETIME{0x89ABCDEFu, 0x01D3C4B5u}),
          "driver version=" + Word(0x0003000200010004ull), "manufacturer=Quorvel",
          "url=http://www.quorvel.example/p7410", "hardware id=QuorvelP7410", "provider=Quorvel Ltd."},
      {"previous=", "date=0", "driver version=0", "manufacturer=", "url=", "hardware id=", "provider="});
  // The attributes were given as 0x11 and are written in decimal, hence 17.
  add(8, {"processor=winprint", "vendor setup=qvsetup.dll", "profiles=p7410.icm|p7410d.icm",
          "inf=C:\\Windows\\INF\\oem7.inf", "attributes=17", "core={5E1B6C8D-0C0F-4F9B-B0A8-3C5F4E4D2A11}",
          "inbox date=" + Word(FILETIME{0x12345678u, 0x01C9D0E1u}), "inbox version=" + Word(0x000A000000004000ull)},
      {"processor=", "vendor setup=", "profiles=", "inf=", "attributes=0", "core=", "inbox date=0",
       "inbox version=0"});
  return f;
}

// Each level, through the wide and the ANSI calls: the driver added at it
// reads back at it through Get and Enum, and at level 8 with what the level
// did not carry empty; the same name added again at level 3 keeps nothing of
// level 8.
TEST_F(SpoolTest, DriverRecordsOfEachLevelRoundTripThroughAddGetAndEnum) {
  // Four levels, each through the wide and the ANSI calls. The drivers pile up from case to case,
  // so the lists get longer and each driver has to be found among others.
  struct Case {
    DWORD level;
    bool ansi;
  } cases[] = {{2, false}, {3, false}, {6, false}, {8, false}, {2, true}, {3, true}, {6, true}, {8, true}};
  for (const Case& c : cases) {
    // The name tells the level and the character type apart, for example "Level 6 A", so no case
    // replaces the driver of another.
    const std::string name = "Level " + std::to_string(c.level) + (c.ansi ? " A" : " W");
    SCOPED_TRACE(name);
    // Both records are built and the case uses one of them; their texts are the same, so one
    // expectation fits both.
    FullDriver<DRIVER_INFO_8W, char16_t> wide(name);
    FullDriver<DRIVER_INFO_8A, char> ansi(name);
    ASSERT_TRUE(c.ansi ? AddPrinterDriverExA(nullptr, c.level, ansi.Bytes(), APD_COPY_NEW_FILES)
                       : AddPrinterDriverExW(nullptr, c.level, wide.Bytes(), APD_COPY_NEW_FILES))
        << GetLastError();
    // GetPrinterDriver asks through a printer, so each driver needs a queue that uses it.
    NewPrinter p;
    p.name = qvplat::FromUtf8("Queue of " + name);
    p.driver = qvplat::FromUtf8(name);
    HANDLE h = Add(p);
    ASSERT_TRUE(h) << GetLastError();
    // Reads the driver at a level through the calls of the case's character type and turns it into
    // texts, so that wide and ANSI results compare alike.
    auto got = [&](DWORD level) {
      auto b = Fetch([&](LPBYTE out, DWORD n, LPDWORD nd) {
        return c.ansi ? GetPrinterDriverA(h, nullptr, level, out, n, nd) : GetPrinterDriverW(h, nullptr, level, out, n, nd);
      });
      return c.ansi ? DriverFields(*reinterpret_cast<DRIVER_INFO_8A*>(b.data()), level)
                    : DriverFields(*reinterpret_cast<DRIVER_INFO_8W*>(b.data()), level);
    };
    EXPECT_EQ(got(c.level), ExpectedDriver(name, c.level, c.level));
    // The full level is read as well, where the fields that the driver was added without must be
    // empty or 0.
    EXPECT_EQ(got(8), ExpectedDriver(name, c.level, 8));

    DWORD count = 0;
    auto all = Fetch([&](LPBYTE out, DWORD n, LPDWORD nd) {
      return c.ansi ? EnumPrinterDriversA(nullptr, nullptr, c.level, out, n, nd, &count)
                    : EnumPrinterDriversW(nullptr, nullptr, c.level, out, n, nd, &count);
    });
    // The distance between two records is the size of the level's own type, not of the level 8
    // type they are read as. The wide types serve for ANSI too, as the two differ in what their
    // pointers lead to and not in size.
    const size_t size = c.level == 2 ? sizeof(DRIVER_INFO_2W) : c.level == 3 ? sizeof(DRIVER_INFO_3W)
                        : c.level == 6 ? sizeof(DRIVER_INFO_6W) : sizeof(DRIVER_INFO_8W);
    bool found = false;
    for (DWORD i = 0; i < count; ++i) {
      const BYTE* record = all.data() + i * size;
      auto fields = c.ansi ? DriverFields(*reinterpret_cast<const DRIVER_INFO_8A*>(record), c.level)
                           : DriverFields(*reinterpret_cast<const DRIVER_INFO_8W*>(record), c.level);
      // Other drivers are in the list as well, the fixture's and those of earlier cases, and are
      // passed over.
      if (fields[1] != "name=" + name) continue;
      found = true;
      EXPECT_EQ(fields, ExpectedDriver(name, c.level, c.level));
    }
    EXPECT_TRUE(found);
    // The name lies in the part shared by all levels, so the level 2 type is enough to reach the
    // first record's pointer.
    ExpectPacked(all, size * count, reinterpret_cast<DRIVER_INFO_2W*>(all.data())->pName);
  }

  FullDriver<DRIVER_INFO_8W, char16_t> again("Level 8 W");
  // The same full record is passed, but at level 3, so the fields of the higher levels are in
  // memory and must not be taken.
  ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, again.Bytes(), APD_COPY_NEW_FILES)) << GetLastError();
  DWORD count = 0;
  auto all = Fetch([&](LPBYTE out, DWORD n, LPDWORD nd) { return EnumPrinterDriversW(nullptr, nullptr, 8, out, n, nd, &count); });
  const auto* drivers = reinterpret_cast<const DRIVER_INFO_8W*>(all.data());
  for (DWORD i = 0; i < count; ++i)
    if (S(drivers[i].pName) == u"Level 8 W") {
      // The values from the earlier level 8 install are gone: adding a driver again replaces the
      // record and does not merge the two.
      EXPECT_EQ(DriverFields(drivers[i], 8), ExpectedDriver("Level 8 W", 3, 8));
    }

  // A level the spooler does not take is told apart from a refused driver.
  for (DWORD level : {1u, 4u, 5u, 7u, 9u}) {
    // The record itself is good, so the level is the one thing that can be refused.
    EXPECT_FALSE(AddPrinterDriverExW(nullptr, level, again.Bytes(), APD_COPY_NEW_FILES)) << level;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL)) << level;
  }
}

// Reinstalling with newly staged files: what each copy flag leaves installed.
// A file installed as it is already (the staged copy holds its bytes) is not
// copied again; it takes the staged file's time.
TEST_F(SpoolTest, AddPrinterDriverAgainReplacesFilesAsTheCopyFlagsSay) {
  // One of the five files stands for all: its content, time and inode are followed through the
  // rounds.
  const std::u16string installed = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\main.dxd";
  // Reads the first line, which is all these files have.
  auto content = [](const std::u16string& winPath) {
    std::ifstream in(qvplat::ToHostPath(winPath));
    std::string line;
    std::getline(in, line);
    return line;
  };
  // Each case says how the staged files compare with the installed ones in age and content, and
  // what has to come of it. The cases run one after another on the same installed files.
  struct Case {
    const char* what;
    DWORD flags;
    int stagedAge;  // seconds the staged file is older (-) or newer (+) than the installed one
    bool succeeds;
    bool replaced;
    bool sameBytes = false;  // the staged files hold the installed ones' bytes
  } cases[] = {
      {"all files, older", APD_COPY_ALL_FILES, -100, true, true},
      {"new files, older", APD_COPY_NEW_FILES, -100, true, false},
      {"new files, newer", APD_COPY_NEW_FILES, +100, true, true},
      {"no flag, newer", 0, +100, true, true},
      {"strict upgrade, older", APD_STRICT_UPGRADE | APD_COPY_NEW_FILES, -100, false, false},
      {"strict downgrade, older", APD_STRICT_DOWNGRADE | APD_COPY_ALL_FILES, -100, true, true},
      {"all files, the same bytes, older", APD_COPY_ALL_FILES, -100, true, false, true},
      {"new files, the same bytes, newer", APD_COPY_NEW_FILES, +100, true, false, true},
  };
  int round = 0;
  const fs::path target = qvplat::ToHostPath(installed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = content(installed);
    // The counter gives a new text to each round that should differ, so old and new content cannot
    // be equal by chance. A round with the same bytes leaves it alone.
    std::string next = c.sameBytes ? before : "round " + std::to_string(++round);
    // Taken before the install, for comparing the file's inode afterwards.
    struct stat was {};
    ASSERT_EQ(stat(target.c_str(), &was), 0);
    fs::file_time_type stagedTime;
    for (const char16_t* file : {u"render.dll", u"ui.dll", u"main.dxd", u"part.dxi", u"custom.cfg"}) {
      std::u16string staged = DriverDirectory() + u"\\" + file;
      const fs::path copy = qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\" + std::u16string(file));
      WriteFile(staged, c.sameBytes ? content(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\" + std::u16string(file)) : next);
      // The age is counted from the installed copy and not from the clock, because the earlier
      // rounds have already changed that copy's time.
      const auto time = fs::last_write_time(copy) + std::chrono::seconds(c.stagedAge);
      fs::last_write_time(qvplat::ToHostPath(staged), time);
      // Kept for the file that is followed, since an install of the same bytes has to leave this
      // time on it.
      if (copy == target) stagedTime = time;
    }
    std::u16string name = kDriver, render = u"render.dll", ui = u"ui.dll", data = u"main.dxd";
    std::u16string deps = std::u16string(u"main.dxd") + u'\0' + u"part.dxi" + u'\0' + u"custom.cfg" + u'\0' + u'\0';
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    info.pDependentFiles = deps.data();
    BOOL ok = AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), c.flags);
    EXPECT_EQ(ok != FALSE, c.succeeds) << GetLastError();
    if (!ok) {
      // In this table the strict upgrade with older files is the case that fails, and this is the
      // error it has to give.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_ALREADY_INSTALLED));
    }
    // A replaced file has the staged text; in the other rounds, refused or not, the text from
    // before is still there.
    EXPECT_EQ(content(installed), c.replaced ? next : before);
    if (c.sameBytes) {
      struct stat now {};
      ASSERT_EQ(stat(target.c_str(), &now), 0);
      // Equal content would not show a needless copy. The inode does: a new file put in the old
      // one's place would have another.
      EXPECT_EQ(now.st_ino, was.st_ino) << "copied again";
      EXPECT_EQ(fs::last_write_time(target), stagedTime);
    }
    // A driver that was added leaves no staged copy behind; a refused one changes nothing.
    EXPECT_EQ(fs::exists(qvplat::ToHostPath(DriverDirectory() + u"\\main.dxd")), !c.succeeds);
  }
}

// Installs killed at random moments by another process: after each kill the
// queue loads, with a whole driver record, and the second queue is either
// there whole or not there.
TEST_F(SpoolTest, InstallsKilledAtAnyMomentLeaveALoadableQueue) {
  ASSERT_TRUE(Add(u"P7410"));
  char self[4096];
  // readlink does not end the path with a null, so one byte is held back for it. The child program
  // is looked for in the same folder as this test.
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  std::string child = (fs::path(self).parent_path() / "qvplat_registry_child").string();
  ASSERT_TRUE(fs::exists(child)) << child;
  std::string driver = qvplat::ToUtf8(kDriver);
  // The process id as the seed gives different moments in each run.
  unsigned seed = static_cast<unsigned>(::getpid());
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The pipe lets the child say that it has begun its work, so the kill does not hit a process
    // that is still starting.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child's standard output becomes the pipe, and the two original ends are closed. If the
      // program cannot be started, the exit code is 127.
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(child.c_str(), child.c_str(), "install", driver.c_str(), "P7410", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent has to close its own writing end. Otherwise a child that dies without a word
    // would leave the read below waiting for ever instead of ending it with 0.
    close(out[1]);
    char ready[8] = {};
    ASSERT_GT(read(out[0], ready, sizeof ready), 0);  // one whole round done
    close(out[0]);
    // Waits for 0 to 19999 microseconds, so the kill falls somewhere in the installs that follow
    // the first round.
    usleep(rand_r(&seed) % 20000);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // If the child had ended by itself, the kill would have interrupted nothing and the round
    // would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;

    HANDLE h = Open(u"P7410", PRINTER_READ);
    ASSERT_TRUE(h) << GetLastError();
    auto buffer = Fetch([&](LPBYTE b, DWORD nb, LPDWORD nd) { return GetPrinterDriverW(h, nullptr, 3, b, nb, nd); });
    auto* info = reinterpret_cast<DRIVER_INFO_3W*>(buffer.data());
    EXPECT_EQ(S(info->pDataFile), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\main.dxd");
    // The driver has three dependent files. Fewer would mean that the kill left a record written
    // in part.
    EXPECT_EQ(MultiSz(info->pDependentFiles).size(), 3u);
    HANDLE copy = Open(u"P7410 (copy)", PRINTER_READ);
    // Whether the second queue exists depends on the moment of the kill, and both are allowed. If
    // it opens, it must have its driver and a port.
    if (copy) {
      auto record = Fetch([&](LPBYTE b, DWORD nb, LPDWORD nd) { return GetPrinterW(copy, 2, b, nb, nd); });
      auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(record.data());
      EXPECT_EQ(S(p2->pDriverName), kDriver);
      EXPECT_NE(S(p2->pPortName), u"");
    }
    // Stops at the first bad round, as later rounds would work on the damaged state and report the
    // same thing again.
    if (HasFailure()) break;
  }
}

// ---- Ports and jobs ----------------------------------------------------------------------
TEST_F(SpoolTest, PortsListLocalAndMonitorPorts) {
  ASSERT_TRUE(qvplat::AddLocalPort(u"C:\\out\\print.prn"));
  // A comma is refused in a port's name, as it is in a printer's.
  EXPECT_FALSE(qvplat::AddLocalPort(u"A,B"));
  qvtest::TcpIpPort tcp;
  tcp.name = u"IP_10.0.0.5";
  tcp.host = u"10.0.0.5";
  ASSERT_TRUE(qvtest::AddTcpIpPort(tcp));

  DWORD count = 0;
  auto buffer = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return EnumPortsW(nullptr, 2, b, n, nd, &count); });
  auto* ports = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
  // Maps each port to its monitor, so the checks below do not depend on the order of the list.
  std::map<std::u16string, std::u16string> monitorOf;
  for (DWORD i = 0; i < count; ++i) {
    monitorOf[S(ports[i].pPortName)] = S(ports[i].pMonitorName);
    ExpectPacked(buffer, count * sizeof(PORT_INFO_2W), ports[i].pMonitorName);
  }
  // Three ports the machine has from the start and the file port added above, which belongs to the
  // same monitor.
  for (const char16_t* local : {u"LPT1:", u"COM1:", u"FILE:", u"C:\\out\\print.prn"})
    EXPECT_EQ(monitorOf[local], u"Local Port") << qvplat::ToUtf8(local);
  // For the TCP/IP port the monitor is given by its file's name, while local ports give the
  // monitor's display name.
  EXPECT_EQ(monitorOf[u"IP_10.0.0.5"], u"TCPMON.DLL");

  // The new port takes a queue; level 1 lists the same names.
  NewPrinter p;
  p.port = u"IP_10.0.0.5";
  EXPECT_TRUE(Add(p));
  DWORD count1 = 0;
  auto names = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return EnumPortsW(nullptr, 1, b, n, nd, &count1); });
  // Levels 1 and 2 are compared by the number of ports.
  EXPECT_EQ(count1, count);
}

TEST_F(SpoolTest, GetJobDescribesAJobOfItsOwnPrinterOnly) {
  HANDLE h = Add(u"P7410");
  HANDLE other = Add(u"Other");
  ASSERT_TRUE(h && other);
  DWORD first = qvplat::SubmitJob(h, u"first.doc");
  // The first job leaves the data type to the default; the second names one, so the record can
  // show that it is kept.
  DWORD second = qvplat::SubmitJob(h, u"second.doc", u"NT EMF 1.008");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, first);

  auto buffer = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetJobW(h, second, 1, b, n, nd); });
  auto* job = reinterpret_cast<JOB_INFO_1W*>(buffer.data());
  EXPECT_EQ(job->JobId, second);
  EXPECT_EQ(S(job->pPrinterName), u"P7410");
  EXPECT_EQ(S(job->pDocument), u"second.doc");
  EXPECT_EQ(S(job->pDatatype), u"NT EMF 1.008");
  EXPECT_EQ(S(job->pUserName), qvplat::CurrentUserName());
  EXPECT_EQ(S(job->pMachineName), u"\\\\P7410-PC");
  // The first job is still in the queue, so the second one stands at 2. Positions count from 1.
  EXPECT_EQ(job->Position, 2u);
  // Nothing here finishes the job, so it is still being written to the spooler.
  EXPECT_EQ(job->Status, JOB_STATUS_SPOOLING);
  EXPECT_GE(job->Submitted.wYear, 2024);
  ExpectPacked(buffer, sizeof(*job), job->pDocument);

  DWORD needed = 0;
  // A job number that exists but belongs to the other printer, one that does not exist, and 0. The
  // error is the same for all three, so a job cannot be seen through the wrong printer.
  for (auto [handle, id] : {std::pair{other, first}, std::pair{h, 999u}, std::pair{h, 0u}}) {
    EXPECT_FALSE(GetJobW(handle, id, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_TRUE(qvplat::RemoveJob(h, first));
  // A removed job is answered like one that never was.
  EXPECT_FALSE(GetJobW(h, first, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---- Deleting drivers with their files ----------------------------------------------------
TEST_F(SpoolTest, DeletePrinterDriverExRemovesOnlyTheFilesNoOtherDriverNames) {
  const std::u16string folder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
  // A second driver sharing main.dxd with the first, with a file of its own.
  WriteFile(DriverDirectory() + u"\\own.dll", "own");
  // The second driver shares main.dxd and ui.dll with the fixture's driver, and own.dll is its
  // alone.
  std::u16string name = u"Sharing Driver", own = u"own.dll", data = u"main.dxd", ui = u"ui.dll";
  DRIVER_INFO_3W info{};
  info.cVersion = 3;
  info.pName = name.data();
  info.pDriverPath = own.data();
  info.pDataFile = data.data();
  info.pConfigFile = ui.data();
  ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_NEW_FILES));
  auto exists = [&](const char16_t* file) { return fs::exists(qvplat::ToHostPath(folder + file)); };
  ASSERT_TRUE(exists(u"own.dll") && exists(u"main.dxd") && exists(u"render.dll"));

  struct Refusal {
    const char* what;
    DWORD flags, version, error;
  };
  // Each refusal has its own reason: a flag that is not known, a version the driver does not have,
  // and files that another driver needs.
  for (const Refusal& r : {Refusal{"unknown flag", 0x80, 0, ERROR_INVALID_PARAMETER},
                           Refusal{"another version", DPD_DELETE_SPECIFIC_VERSION, 2, ERROR_UNKNOWN_PRINTER_DRIVER},
                           // ui.dll and main.dxd are the first driver's too: all files or nothing.
                           Refusal{"shared file", DPD_DELETE_ALL_FILES, 0, ERROR_PRINTER_DRIVER_IN_USE}}) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, name.data(), r.flags, r.version));
    EXPECT_EQ(GetLastError(), r.error);
    // The driver's own file is still there after each refusal, so nothing is removed before the
    // whole request has been accepted.
    EXPECT_TRUE(exists(u"own.dll"));
  }
  // With a queue on it, the first driver cannot be deleted, even when the flags ask for unused
  // files alone.
  ASSERT_TRUE(Add(u"P7410"));
  EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, const_cast<LPWSTR>(kDriver), DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));

  // The version asked for is the one the driver was added with, so this time the deletion goes
  // through. It takes the files that no other driver names.
  EXPECT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, name.data(),
                                     DPD_DELETE_UNUSED_FILES | DPD_DELETE_SPECIFIC_VERSION, 3));
  EXPECT_FALSE(exists(u"own.dll"));
  EXPECT_TRUE(exists(u"main.dxd") && exists(u"ui.dll"));  // still the first driver's
  DWORD needed = 0;
  HANDLE h = Open(u"P7410", PRINTER_ACCESS_USE);
  // A call without a buffer that asks for more room has found the driver and measured its record.
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));  // the first driver is whole
}

// ---- Adding and deleting ports -----------------------------------------------------------------
bool HasPort(const char16_t* name) {
  // Compares names exactly, letter case included, unlike the spooler's own lookups.
  DWORD count = 0;
  auto buffer = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return EnumPortsW(nullptr, 1, b, n, nd, &count); });
  auto* ports = reinterpret_cast<PORT_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (std::u16string(ports[i].pName) == name) return true;
  return false;
}

TEST_F(SpoolTest, PortsGoWhenNoQueueUsesThemAndAddingGoesToTheMonitor) {
  // These ports are made by writing the keys directly. That happens before the first call that
  // deals with ports, because a key written after the spooler has read its ports waits for the
  // next start.
  const std::u16string tcpPorts = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  for (const char16_t* port : {u"IP_10.0.0.5", u"IP_10.0.0.6"}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (tcpPorts + port).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ASSERT_TRUE(qvplat::AddLocalPort(u"C:\\out\\print.prn"));
  NewPrinter p;
  // A queue on this port makes it the busy one in the table below.
  p.port = u"IP_10.0.0.5";
  ASSERT_TRUE(Add(p));

  struct Case {
    const char16_t* port;
    BOOL ok;
    DWORD error;
  };
  // A port with a queue, one that does not exist, an empty name, and two that can go. One of those
  // is given in lower case, so a port is deleted without regard to case.
  for (const Case& c : {Case{u"IP_10.0.0.5", FALSE, ERROR_BUSY}, Case{u"IP_10.0.0.9", FALSE, ERROR_UNKNOWN_PORT},
                        Case{u"", FALSE, ERROR_INVALID_PARAMETER}, Case{u"ip_10.0.0.6", TRUE, 0},
                        Case{u"C:\\out\\print.prn", TRUE, 0}}) {
    SCOPED_TRACE(qvplat::ToUtf8(c.port));
    EXPECT_EQ(DeletePortW(nullptr, nullptr, const_cast<LPWSTR>(c.port)), c.ok);
    // The last error means something after a failure alone, so it is not compared for the ports
    // that were deleted.
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  EXPECT_FALSE(HasPort(u"IP_10.0.0.6"));
  EXPECT_FALSE(HasPort(u"C:\\out\\print.prn"));
  // The refused deletion has left the busy port in place.
  EXPECT_TRUE(HasPort(u"IP_10.0.0.5"));
  // The port exists on this machine, but the request names another server and is refused for that
  // name.
  EXPECT_FALSE(DeletePortW(const_cast<LPWSTR>(u"\\\\elsewhere"), nullptr, const_cast<LPWSTR>(u"LPT2:")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));

  // Neither the local nor the TCP/IP monitor adds ports through a dialog of its own.
  for (auto [monitor, error] : {std::pair{u"Standard TCP/IP Port", ERROR_NOT_SUPPORTED},
                                {u"Local Port", ERROR_NOT_SUPPORTED}, {u"No Such Monitor", ERROR_UNKNOWN_PRINT_MONITOR}}) {
    // The first two monitors exist and cannot do it; the third does not exist, and the error says
    // so.
    EXPECT_FALSE(AddPortW(nullptr, nullptr, const_cast<LPWSTR>(monitor)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(error)) << qvplat::ToUtf8(monitor);
  }
  // The monitor stays loaded in this process; the next test's machine is another.
  qvplat::ShutdownSpoolerMonitors();
}

// A monitor with its own AddPort and DeletePort is handed both requests.
TEST_F(SpoolTest, AMonitorsOwnAddPortAndDeletePortAreCalled) {
#ifdef QVFIX_MODULE_DIR
  // Tells the module loader where the built monitor lies, unless the environment already says so;
  // the last argument leaves a value from outside as it is.
  if (!std::getenv("QV_MODULE_PATH")) setenv("QV_MODULE_PATH", QVFIX_MODULE_DIR, 1);
#endif
  std::u16string name = u"Fixture Port", module = u"qvfixmon.dll";
  MONITOR_INFO_2W info{name.data(), nullptr, module.data()};
  // Adding the monitor registers it under its name and file; the port requests below then find it
  // by that name.
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  // Not a real window, just a number to recognise: the monitor puts it into the name of the port
  // it adds, which gives "FIX_1234".
  HWND window = reinterpret_cast<HWND>(0x1234);
  ASSERT_TRUE(AddPortW(nullptr, window, name.data())) << GetLastError();
  EXPECT_TRUE(HasPort(u"FIX_1234"));  // the window reached the monitor
  // The request goes by the port's name alone, and the spooler has to find the monitor the port
  // belongs to.
  EXPECT_TRUE(DeletePortW(nullptr, nullptr, const_cast<LPWSTR>(u"FIX_1234"))) << GetLastError();
  EXPECT_FALSE(HasPort(u"FIX_1234"));
  // A monitor that is loaded cannot be deleted.
  EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, name.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE));
  // Unloads the monitor. The deletion refused just before works afterwards, so being loaded was
  // the reason.
  qvplat::ShutdownSpoolerMonitors();
  EXPECT_TRUE(DeleteMonitorW(nullptr, nullptr, name.data()));
}

// Stopping the spooler closes its ports and unloads its monitors, so their
// files can go; while it is stopped no monitor loads, and it prints again
// once started.
TEST_F(SpoolTest, StoppingTheSpoolerUnloadsItsMonitors) {
  const std::u16string file = u"C:\\Windows\\System32\\qvfixmon.dll";
  // The monitor is built as a shared object of the host and copied into the machine under the file
  // name the spooler looks for.
  const fs::path built = fs::path(qvplat::ModuleOutputDir()) / "qvfixmon.so";
  ASSERT_TRUE(fs::exists(built)) << built;
  fs::copy_file(built, qvplat::ToHostPath(file), fs::copy_options::overwrite_existing);
  std::u16string name = u"Fixture Port", module = u"qvfixmon.dll";
  MONITOR_INFO_2W info{name.data(), nullptr, module.data()};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  HWND window = reinterpret_cast<HWND>(0x1234);
  // Adding a port is what makes the spooler load the monitor, and from then on its file is in use.
  ASSERT_TRUE(AddPortW(nullptr, window, name.data())) << GetLastError();
  EXPECT_FALSE(DeleteFileW(file.c_str())) << "the spooler has the monitor loaded";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  // Opened with the rights to start and stop and no others; the one handle serves for both below.
  SC_HANDLE spooler = OpenServiceW(manager, u"Spooler", SERVICE_START | SERVICE_STOP);
  ASSERT_NE(spooler, nullptr) << GetLastError();
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(spooler, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // The service has stopped by the time the call returns, so the file can be deleted at once
  // without waiting.
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_TRUE(DeleteFileW(file.c_str())) << "no longer in use: " << GetLastError();

  // Stopped, the spooler loads no monitor.
  fs::copy_file(built, qvplat::ToHostPath(file), fs::copy_options::overwrite_existing);
  // The file is back in place, so the refusal comes from the stopped service and not from a
  // monitor that cannot be found.
  EXPECT_FALSE(AddPortW(nullptr, window, name.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  // The file can be deleted again, which shows that the failed call did not load it.
  EXPECT_TRUE(DeleteFileW(file.c_str())) << GetLastError();
  // The file has to be there again before the start, because the next request loads it.
  fs::copy_file(built, qvplat::ToHostPath(file), fs::copy_options::overwrite_existing);
  ASSERT_TRUE(StartServiceW(spooler, 0, nullptr)) << GetLastError();
  // The monitor was not added a second time: its registration outlives the stop, and just the
  // loaded module was let go.
  EXPECT_TRUE(AddPortW(nullptr, window, name.data())) << GetLastError();
  EXPECT_TRUE(HasPort(u"FIX_1234"));
  CloseServiceHandle(spooler);
  CloseServiceHandle(manager);
  qvplat::ShutdownSpoolerMonitors();
}

// Another process that has the monitor loaded lets go of it at the stop.
TEST_F(SpoolTest, AStopUnloadsTheMonitorsOfEveryProcess) {
  const std::u16string file = u"C:\\Windows\\System32\\qvfixmon.dll";
  const fs::path built = fs::path(qvplat::ModuleOutputDir()) / "qvfixmon.so";
  // The module goes into the machine's own system folder, so both processes load the same file and
  // its deletion can show who still holds it.
  fs::copy_file(built, qvplat::ToHostPath(file), fs::copy_options::overwrite_existing);
  std::u16string name = u"Fixture Port", module = u"qvfixmon.dll";
  MONITOR_INFO_2W info{name.data(), nullptr, module.data()};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  const char16_t child[] = u"C:\\Program Files\\Quorvel\\child.exe";
  ASSERT_TRUE(qvplat::InstallProgram(child, "qvplat_process_child"));
  // A named event that the child can open by its name. It stays set once it is set, so it does not
  // matter whether the child is ready before or after the wait begins.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"QvHoldReady");
  ASSERT_NE(ready, nullptr);
  // The command line is a local string because CreateProcessW may write to it and so must not get
  // a literal.
  std::u16string line = u"\"" + std::u16string(child) + u"\" hold-monitor \"Fixture Port\" QvHoldReady";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  // Waits for the event or the end of the child, whichever comes first. The result WAIT_OBJECT_0
  // is the event; a child that died early gives the next number and fails at once instead of after
  // 10 seconds.
  const HANDLE either[] = {ready, pi.hProcess};
  ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, 10000), WAIT_OBJECT_0) << "the child loaded the monitor";
  // This process has not loaded the monitor, so the refusal shows that a module held by another
  // process counts as well.
  EXPECT_FALSE(DeleteFileW(file.c_str())) << "the other process has it loaded";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE spooler = OpenServiceW(manager, u"Spooler", SERVICE_START | SERVICE_STOP);
  ASSERT_NE(spooler, nullptr) << GetLastError();
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(spooler, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // The child holds the monitor until the stop and then ends by itself; the wait is limited so
  // that a child that never notices fails the test.
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  // Starts at a value the child does not return, so a 0 below must have come from the call.
  DWORD code = 12345;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u) << "the child's monitor was unloaded";
  // With the child gone and its monitor unloaded, no process holds the file any longer.
  EXPECT_TRUE(DeleteFileW(file.c_str())) << GetLastError();
  EXPECT_TRUE(StartServiceW(spooler, 0, nullptr)) << GetLastError();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(ready);
  CloseServiceHandle(spooler);
  CloseServiceHandle(manager);
}

// ---- The default printer and the colour folder ----------------------------------------------------
TEST_F(SpoolTest, TheDefaultPrinterIsTheProfilesDeviceEntryAndNamesAPrinterThatIsThere) {
  // Returns the default printer's name, or an empty text with the error if there is none. On the
  // way it checks the size protocol, so each use below tests it again.
  auto get = [](DWORD* error) {
    DWORD chars = 0;
    *error = 0;
    // Asking without a buffer fails even when there is a default, with "insufficient buffer" and
    // the size. Any other error is the real answer.
    if (!GetDefaultPrinterW(nullptr, &chars) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      *error = GetLastError();
      return std::u16string();
    }
    // The count is in characters and includes the terminator: for "P7410" it is 6, so the short
    // call gets 5, fails and sets it back to 6. The resize at the end cuts the terminator off the
    // returned name.
    std::u16string name(chars, u'\0');
    DWORD small = chars - 1;
    EXPECT_FALSE(GetDefaultPrinterW(name.data(), &small));  // one character short
    EXPECT_EQ(small, chars);
    EXPECT_TRUE(GetDefaultPrinterW(name.data(), &chars));
    name.resize(chars - 1);
    return name;
  };
  DWORD error = 0;
  EXPECT_EQ(get(&error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(SetDefaultPrinterW(nullptr));  // no printer: nothing to make the default
  EXPECT_EQ(get(&error), u"");

  ASSERT_TRUE(Add(u"P7410"));
  ASSERT_TRUE(Add(u"Other"));
  EXPECT_TRUE(SetDefaultPrinterW(u""));  // the first printer the spooler lists
  // "Other" was added second and still comes first, so the spooler's list does not follow the
  // order in which the queues were added.
  EXPECT_EQ(get(&error), u"Other");
  EXPECT_TRUE(SetDefaultPrinterW(u"p7410"));  // kept as the spooler spells it
  EXPECT_EQ(get(&error), u"P7410");
  EXPECT_TRUE(SetDefaultPrinterW(nullptr));  // a default that is there stays
  EXPECT_EQ(get(&error), u"P7410");
  WCHAR entry[100] = {};
  // The default is kept in the user's profile as one text of the printer, "winspool" and the port,
  // which older programs read directly.
  GetProfileStringW(u"windows", u"device", u"", entry, 100);
  EXPECT_EQ(std::u16string(entry), u"P7410,winspool,LPT1:");

  EXPECT_FALSE(SetDefaultPrinterW(u"Nobody"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // A name that is refused leaves the earlier default in place.
  EXPECT_EQ(get(&error), u"P7410");
  // A program that wrote the profile itself names the default, too.
  ASSERT_TRUE(WriteProfileStringW(u"windows", u"device", u"Other,winspool,LPT1:"));
  // The default is read from the profile each time, so an entry written past SetDefaultPrinter
  // counts at once.
  EXPECT_EQ(get(&error), u"Other");
  // The second handle of the fixture's list is that of "Other", the current default.
  ASSERT_TRUE(DeletePrinter(handles_[1]));
  // The profile still names the deleted printer. The answer is "none", not the stale name and not
  // the other printer that is left.
  EXPECT_EQ(get(&error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SpoolTest, TheColourFolderIsGivenInBytesAndMadeWhenAsked) {
  const std::u16string folder = u"C:\\Windows\\System32\\spool\\drivers\\color";
  DWORD bytes = 0;
  EXPECT_FALSE(GetColorDirectoryW(nullptr, nullptr, &bytes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The size is in bytes, not in characters as for the default printer: the path has 39
  // characters, so (39 + 1) * 2 = 80.
  EXPECT_EQ(bytes, (folder.size() + 1) * 2);
  // Half the number of bytes, as the elements are two bytes wide; the call is still given the size
  // in bytes.
  std::vector<WCHAR> buffer(bytes / 2);
  ASSERT_TRUE(GetColorDirectoryW(nullptr, buffer.data(), &bytes));
  EXPECT_EQ(std::u16string(buffer.data()), folder);
  // Nothing in this test creates the folder, so it is there because it was asked for.
  EXPECT_TRUE(fs::is_directory(qvplat::ToHostPath(folder)));
  EXPECT_FALSE(GetColorDirectoryW(u"\\\\elsewhere", buffer.data(), &bytes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // Without a place for the size the call cannot say how much it needs, so it is refused even
  // though a buffer is given.
  EXPECT_FALSE(GetColorDirectoryW(nullptr, buffer.data(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
