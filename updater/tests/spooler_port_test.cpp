// The device-version query through the spooler printer: the language
// monitor on its port answers "GetPJL:" from the printer simulator.
#include <gtest/gtest.h>

#include "PrintingMachine.h"
#include "qvupd/Pace.h"
#include "qvupd/PortConnect.h"

namespace {

using namespace qvupd;

class SpoolerPortTest : public lmtest::PrintingMachine {};

// The queue's bidirectional support: read, or (with `off`) switched off.
bool Bidi(bool off = false) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(lmtest::kPrinter), &h, off ? &all : nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(h, 5, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  bool ok = GetPrinterW(h, 5, info.data(), needed, &needed);
  auto* p5 = reinterpret_cast<PRINTER_INFO_5W*>(info.data());
  if (ok && off) {
    p5->Attributes &= ~static_cast<DWORD>(PRINTER_ATTRIBUTE_ENABLE_BIDI);
    ok = SetPrinterW(h, 5, info.data(), 0);
  }
  ClosePrinter(h);
  return ok && (p5->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI);
}

TEST_F(SpoolerPortTest, TheQueryGoesThroughTheMonitorAndTheQueueStaysAsItWas) {
  UpdaterPace().SetPercent(5);
  Install(u"IP_127.0.0.1", /*bidi=*/false);
  Bidi(/*off=*/true);  // the driver may switch it on for a new queue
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
