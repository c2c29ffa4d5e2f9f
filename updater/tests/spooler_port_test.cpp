// The device-version query through the spooler printer: the language
// monitor on its port answers "GetPJL:" from the printer simulator.
#include <gtest/gtest.h>

#include "PrintingMachine.h"
#include "qvupd/Pace.h"
#include "qvupd/PortConnect.h"

namespace {

using namespace qvupd;

class SpoolerPortTest : public lmtest::PrintingMachine {};

bool Bidi() {
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(lmtest::kPrinter), &h, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(h, 5, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  const bool ok = GetPrinterW(h, 5, info.data(), needed, &needed);
  ClosePrinter(h);
  return ok && (reinterpret_cast<PRINTER_INFO_5W*>(info.data())->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI);
}

TEST_F(SpoolerPortTest, TheQueryGoesThroughTheMonitorAndTheQueueStaysAsItWas) {
  UpdaterPace().SetPercent(5);
  Install(u"IP_127.0.0.1", /*bidi=*/false);
  qvsim::SimulatorOptions options;
  options.firmwareVersion = "V1.2.3";
  StartPrinter(options);
  ASSERT_FALSE(Bidi());
  CPortConnect c;
  c.m_printerName = lmtest::kPrinter;
  ASSERT_EQ(c.Connect(u"ignored", kSpoolerPrinter, nullptr), 1);
  ASSERT_EQ(c.Send(kDeviceVersionQuery), 1);
  // The answer came with the query: nothing to receive.
  ASSERT_EQ(c.ParseReply(), 1);
  const qvconnect::PjlReplyEntry* e = qvconnect::FindEntry(*c.GetReply(), kDeviceVersionQuery);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(CPjlProcess::ExtractValue(e->value, u"FWVER=", u"\r\n"), u"V1.2.3");
  EXPECT_FALSE(Bidi()) << "the query left bidirectional support switched on";

  // A printer that answers nothing: no answer, the queue as it was.
  printer().SetState(qvsim::PrinterState::kStopped);
  CPortConnect silent;
  silent.m_printerName = lmtest::kPrinter;
  ASSERT_EQ(silent.Connect(u"", kSpoolerPrinter, nullptr), 1);
  EXPECT_EQ(silent.Send(kDeviceVersionQuery), 0);
  EXPECT_FALSE(Bidi());
  CPortConnect none;
  none.m_printerName = u"No such printer";
  EXPECT_EQ(none.Connect(u"", kSpoolerPrinter, nullptr), 0);
  UpdaterPace().SetPercent(0);
}

}  // namespace
