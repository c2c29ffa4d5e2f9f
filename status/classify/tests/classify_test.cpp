// The selection list's printer status: the rule on its inputs, and read
// from a queue of the machine through the status manager and the spooler.
#include <gtest/gtest.h>
#include <windows.h>

#include "PrinterStatusClass.h"
#include "fresh_machine.h"
#include "stand_in_queue.h"
#include "qvsrm.h"

namespace {

using qvstatus::ClassifyPrinterStatus;
using qvstatus::SpoolerState;
using qvstatus::StatusClass;
using Words = std::array<uint32_t, 6>;

TEST(PrinterStatusClass, TheStatusManagerDecidesBeforeTheSpooler) {
  // offlineAndOut sets two bits to show that row order decides: 0x80 (157) stands above 0x10
  // (154). workOffline has status 0, so its 157 can come only from the attribute.
  const SpoolerState idle{0, 0}, error{0x2, 0}, offlineAndOut{0x10 | 0x80, 0}, workOffline{0, 0x400};
  struct Case {
    const char* what;
    bool live;
    std::optional<Words> current;
    std::optional<SpoolerState> spooler;
    StatusClass expected;
  } cases[] = {
      {"no status read back", false, Words{}, error, qvstatus::kUnknownStatus},
      {"current status unreadable", true, std::nullopt, error, qvstatus::kUnknownStatus},
      {"word 1 exactly 0x10000", true, Words{0, 0x10000}, idle, qvstatus::kUnknownStatus},
      {"power off before warming", true, Words{0, 0x10100}, idle, StatusClass{204, 802, 1}},
      {"another model", true, Words{0, 0x200}, error, qvstatus::kUnknownStatus},
      {"printing on an idle queue", true, Words{0, 0, 0x8}, idle, qvstatus::kPrintingStatus},
      {"printing but the queue has an error", true, Words{0, 0, 0x8}, error, StatusClass{151, 802, 3}},
      {"offline comes before paper out", true, Words{}, offlineAndOut, StatusClass{157, 801, 15}},
      {"a queue set to work offline", true, Words{}, workOffline, StatusClass{157, 801, 15}},
      {"the queue cannot be opened", true, Words{}, std::nullopt, qvstatus::kErrorStatus},
      {"nothing to say", true, Words{0, 0x800, 0x1}, idle, qvstatus::kReadyStatus},
  };
  // Each case goes through the pure rule, with no queue or library involved. The error state
  // serves as a contrast: where the manager's side settles the result, its 151 must not show
  // through. EXPECT lets the remaining cases run after a failure, and `what` names the one that
  // failed.
  for (const Case& c : cases) EXPECT_EQ(ClassifyPrinterStatus(c.live, c.current, c.spooler), c.expected) << c.what;
}

class ClassifiedQueue : public qvtest::FreshMachine {};

TEST_F(ClassifiedQueue, AQueuesStatusIsReadThroughTheManagerAndTheSpooler) {
  qvtest::AddStandInDriver(u"srm driver");
  qvtest::AddClosedStandInQueue(u"P7410", u"LPT1:", u"srm driver");
  // The same queue gives two results here, so `live` alone makes the difference.
  EXPECT_EQ(qvstatus::ReadPrinterStatusClass(u"P7410", false), qvstatus::kUnknownStatus);
  // Ready needs both reads to succeed: without the manager's words the result would be 173,
  // without the spooler's status 151.
  EXPECT_EQ(qvstatus::ReadPrinterStatusClass(u"P7410", true), qvstatus::kReadyStatus);
  // The monitor reports paper out.
  HMODULE manager = LoadLibraryW(u"QVSRM.DLL");
  ASSERT_NE(manager, nullptr);
  auto open = reinterpret_cast<PFN_OpenManagerExW>(GetProcAddress(manager, "OpenManagerExW"));
  auto update = reinterpret_cast<PFN_UpdatePrinterStatusW>(GetProcAddress(manager, "UpdatePrinterStatusW"));
  auto close = reinterpret_cast<PFN_CloseManager>(GetProcAddress(manager, "CloseManager"));
  QVSRM_HANDLE monitor = 0;
  ASSERT_EQ(open(u"P7410", u"", QVSRM_CLIENT_LANGUAGE_MONITOR, &monitor), 0);
  // In the manager's table 0x40000000 in word 2 is code 223, found before 239 for the 0x800 in
  // word 1.
  const uint32_t paperOut[3] = {0, 0x800, 0x40000000};
  ASSERT_EQ(update(monitor, u"PrinterStatus", paperOut, sizeof paperOut), 0);
  // Row 25 is no code of its own: the spooler's idle queue decides.
  EXPECT_EQ(qvstatus::ReadPrinterStatusClass(u"P7410", true), qvstatus::kReadyStatus);
  // 0x8 in word 2 is code 231, which turns the idle queue's 175 into 160. This is the step that
  // shows an update reaching the reader, since the one before leaves the result at ready.
  const uint32_t printing[3] = {0, 0x800, 0x8};
  ASSERT_EQ(update(monitor, u"PrinterStatus", printing, sizeof printing), 0);
  EXPECT_EQ(qvstatus::ReadPrinterStatusClass(u"P7410", true), qvstatus::kPrintingStatus);
  // Unknown, not the error status of a queue that cannot be opened: the manager's side is checked
  // first.
  EXPECT_EQ(qvstatus::ReadPrinterStatusClass(u"No such queue", true), qvstatus::kUnknownStatus);
  // `close` points into the library, so it is called before the library is freed.
  close(monitor);
  FreeLibrary(manager);
}

}  // namespace
