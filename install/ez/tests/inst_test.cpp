// The installer object: driver kinds, model lists, string lists, and its
// printer, driver and default-printer queries on a machine's spooler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "test_window.h"
#include "windows.h"

namespace {

class EzInst : public qvez_test::EzMachine {};

TEST_F(EzInst, DriverKindPredicates) {
  using P = int (*)(int);
  // The first four lists split kinds 0 to 41 with no overlap. PF and NotPF split the KOVA kinds
  // again, while NotPFOld names three kinds that PF also accepts. A new kind has to be added to
  // each list it belongs to.
  struct Predicate {
    const char* name;
    P test;
    std::vector<int> yes;
  } predicates[] = {
      {"PLI", CKZEzInst::IsPLIDriver, {0}},
      {"KOVA", CKZEzInst::IsKOVADriver, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                          27, 28, 29, 30, 31, 32, 33, 34, 35, 37}},
      {"QTL2", CKZEzInst::IsQTL2Driver, {12, 13, 14, 15, 16, 17}},
      {"iDPF", CKZEzInst::IsiDPFDriver, {36, 38, 39, 40, 41}},
      {"PF", CKZEzInst::IsPFDriver, {1, 2, 5, 7, 8, 9, 10, 11, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                      31, 32, 33, 34, 35, 37}},
      {"NotPF", CKZEzInst::IsNotPFDriver, {3, 4, 6}},
      {"NotPFOld", CKZEzInst::IsNotPFDriverOld, {1, 2, 5}},
      {"PaperG2", CKZEzInst::IsDefinePaperG2, {1, 2, 3, 5, 6, 7, 8, 9}},
      {"PaperG3", CKZEzInst::IsDefinePaperG3, {10, 11, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                                33, 34, 35, 37}},
  };
  // The range runs one past both ends of the known kinds, so -1 and 42 must be refused by each
  // predicate.
  for (const Predicate& p : predicates)
    for (int kind = -1; kind <= 42; ++kind) {
      const bool expected = std::find(p.yes.begin(), p.yes.end(), kind) != p.yes.end();
      EXPECT_EQ(p.test(kind), expected ? 1 : 0) << p.name << " " << kind;
    }
  CKZEzInst inst;
  // A fresh object holds -1, which the loop above showed no predicate accepts.
  EXPECT_EQ(inst.GetDrvKind(), -1);
  EXPECT_STREQ(CKZEzInst::DriverVersionText(36), "0");
  EXPECT_STREQ(CKZEzInst::DriverVersionText(24), "81.16");
  EXPECT_STREQ(CKZEzInst::DriverVersionText(12), "");
  // The pattern member holds 31 characters; a longer pattern is refused, not written past it.
  EXPECT_TRUE(inst.SetFormName("Custom %d"));
  EXPECT_FALSE(inst.SetFormName(std::string(40, 'f').c_str()));
  // The refused pattern leaves the earlier one in place instead of clearing it.
  EXPECT_STREQ(inst.GetFormName(), "Custom %d");
}

TEST_F(EzInst, ModelListsByKindAndGroup) {
  CKZEzInst inst;
  const KZEzStringList a{"A1", "A2"}, b{"B1"};
  inst.SetSupportModelList(5, &a);
  // A second call for the same kind appends: kind 5 then holds A1, A2, B1.
  inst.SetSupportModelList(5, &b);
  inst.SetSupportModelList(41, &b);
  inst.SetSupportModelList(3, &b);
  const KZEzStringList pli{"P"};
  inst.SetSupportModelList(0, &pli);
  // Filled beforehand to show that the getter replaces the caller's list rather than adding to it.
  KZEzStringList out{"stale"};
  inst.GetSupportModelList(5, out);
  EXPECT_EQ(out, (KZEzStringList{"A1", "A2", "B1"}));
  inst.GetSupportModelList(7, out);
  EXPECT_TRUE(out.empty());
  // Ascending kinds; 41 never visited.
  inst.GetKOVAModelList(out);
  // Kind 3 gives the first B1 and kind 5 the rest, although kind 5 was set first. Kind 0's P stays
  // out, and the repeated B1 is kept.
  EXPECT_EQ(out, (KZEzStringList{"B1", "A1", "A2", "B1"}));
  inst.GetStampG1ModelList(out);
  // Kind 5 is outside this group, or A1 and A2 would be here too.
  EXPECT_EQ(out, (KZEzStringList{"B1"}));
  inst.GetPLIModelList(out);
  EXPECT_EQ(out, pli);
  {
    CKZEzInst other;  // destroying any object empties the shared lists
  }
  // inst is still alive but its models are gone, so a second installer object must not be
  // destroyed while the first still needs them.
  inst.GetSupportModelList(5, out);
  EXPECT_TRUE(out.empty());

  KZEzStringList letters{"b", "B", "a", "B"}, paired{"1", "2", "3", "4"};
  CKZEzInst::SortStringList(letters, paired);
  // Case counts: capitals sort before small letters. Each paired entry moves with its letter, and
  // the two equal B's keep their order, 2 before 4.
  EXPECT_EQ(letters, (KZEzStringList{"B", "B", "a", "b"}));
  EXPECT_EQ(paired, (KZEzStringList{"2", "4", "3", "1"}));
}

TEST_F(EzInst, PrinterAndDriverQueries) {
  CKZEzInst inst;
  inst.SetSilentMode(1);
  EXPECT_EQ(inst.IsExistPrinter(nullptr), 0);  // no local printer yet
  InstallDriver("Quorvel Printer P7410 PCL6");
  AddQueue("QV P7410", "Quorvel Printer P7410 PCL6", "first floor");
  AddQueue("QV Plain", "Quorvel Printer P7410 PCL6", nullptr);
  // A null name asks whether there is any printer at all; a given name is matched without regard
  // to case.
  EXPECT_EQ(inst.IsExistPrinter(nullptr), 1);
  EXPECT_EQ(inst.IsExistPrinter("qv p7410"), 1);
  EXPECT_EQ(inst.IsExistPrinter("QV Other"), 0);
  EXPECT_EQ(inst.IsExistPrinterDriver("QUORVEL PRINTER P7410 PCL6"), 1);

  KZEzStringList *names = nullptr, *drivers = nullptr;
  ASSERT_TRUE(inst.GetPrinterList(&names, &drivers, 1));
  ASSERT_EQ(names->size(), 2u);
  EXPECT_EQ((*drivers)[0], "Quorvel Printer P7410 PCL6");
  EXPECT_EQ(inst.GetDriverName("qv p7410"), "Quorvel Printer P7410 PCL6");
  EXPECT_EQ(inst.GetDriverName("nobody"), "");

  char text[MAX_PATH] = "untouched";
  // An unknown driver still returns true with the buffer untouched, so the result alone doesn't
  // tell a caller that a name was found.
  EXPECT_TRUE(inst.GetDataFileName("Unknown Driver", text));
  EXPECT_STREQ(text, "untouched");
  ASSERT_TRUE(inst.GetDataFileName("Quorvel Printer P7410 PCL6", text));
  EXPECT_NE(std::string(text).find("P7410.gpd"), std::string::npos) << text;

  // Read access is enough for the comment: a user who is no administrator gets it too.
  qvplat::SetMachineSetting("administrators", "someone-else");
  ASSERT_TRUE(inst.GetPrinterComment("QV P7410", text));
  EXPECT_STREQ(text, "first floor");
  ASSERT_TRUE(inst.GetPrinterComment("QV Plain", text));
  // The buffer still held the first queue's comment, so a queue without one must overwrite it with
  // an empty text.
  EXPECT_STREQ(text, "");
  // Cleared first, so that the -1 below can only come from the failed query.
  KZEz_SetExitCode(0);
  EXPECT_FALSE(inst.GetPrinterComment("QV Missing", text));
  EXPECT_EQ(KZEz_GetExitCode(), -1);

  int shared = 7;
  ASSERT_TRUE(inst.IsNetworkSharedPrinter("QV P7410", &shared));
  EXPECT_EQ(shared, 0);
}

TEST_F(EzInst, DefaultPrinterThroughWinIni) {
  CKZEzInst inst;
  char name[MAX_PATH] = "x";
  // A null value removes the key, leaving no default printer; the getter must then empty the
  // buffer that held "x".
  WriteProfileStringA("windows", "device", nullptr);
  inst.GetDefaultPrinterKZ(name);
  EXPECT_STREQ(name, "");
  // The new default's device text is its name joined to this entry, giving "P,winspool,Ne01:". The
  // getter returns the part before the first comma.
  WriteProfileStringA("devices", "P", "winspool,Ne01:");
  ASSERT_TRUE(inst.SetDefaultPrinterKZ("P"));
  char device[MAX_PATH] = {};
  GetProfileStringA("windows", "device", "", device, sizeof device);
  EXPECT_STREQ(device, "P,winspool,Ne01:");
  inst.GetDefaultPrinterKZ(name);
  EXPECT_STREQ(name, "P");
}

// A window whose thread does not answer is passed by: the change is told to
// the others and the host goes on.
TEST_F(EzInst, TheDefaultPrinterIsToldPastAHungWindow) {
  WriteProfileStringA("devices", "Q", "winspool,Ne02:");
  std::promise<void> made, release;
  std::atomic<bool> told{false};
  std::thread busy([&] {
    // Messages for a window go to the thread that created it, so it is made here, on the thread
    // that will stop answering.
    const HWND hung = qvtest::MakeWindow(u"EzHungWindow", u"busy");
    made.set_value();
    // Busy (no messages taken) until the test lets go, then answering
    // whatever still waits until the change has been told.
    release.get_future().wait();
    while (!told) {
      // The 100 ms limit lets the loop look at told again even when no message arrives.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      qvplat::PumpMessages();
    }
    DestroyWindow(hung);
  });
  made.get_future().wait();
  CKZEzInst inst;
  // Run on its own thread so the test can time the call. Without launch::async the call might be
  // deferred until get(), and the wait would measure nothing.
  auto result = std::async(std::launch::async, [&] {
    const int r = inst.SetDefaultPrinterKZ("Q");
    told = true;
    return r;
  });
  // Kept for later rather than asserted here: returning early would destroy the busy thread
  // unjoined, which ends the program.
  const bool passed = result.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
  // This comes before get(): a call stuck on the window can finish only once that thread answers
  // again.
  release.set_value();
  const int done = result.get();
  busy.join();
  EXPECT_TRUE(passed) << "the change waited for the window that does not answer";
  EXPECT_EQ(done, 1);
  char device[MAX_PATH] = {};
  GetProfileStringA("windows", "device", "", device, sizeof device);
  EXPECT_STREQ(device, "Q,winspool,Ne02:");
}

}  // namespace
