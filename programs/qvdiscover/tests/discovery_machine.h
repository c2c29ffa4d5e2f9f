// The machine the discovery tests run on: the P7410 driver installed once per
// test program with its queue "P7410" on LPT1:, copied for each test, and
// the model settings file a set-up would name (C:\Setup\Model.ini).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "fresh_machine.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/winspool_print.h"

namespace qvdisctest {

inline constexpr char kModelObjectId[] = "1.3.6.1.4.1.32473.2.10898.2.100.10.51.1345795074";
inline constexpr char kMainDriver[] = "Quorvel Printer P7410 PCL6";
inline constexpr char kModelIni[] = "C:\\Setup\\Model.ini";

// The model settings as the set-up media carry them; `more` adds lines to
// the model's section.
inline std::string ModelIniText(const std::string& pdl = "PCL,PS_COLOR,FAX", const std::string& more = {}) {
  return std::string("[Setting]\r\nPrinter=P7410\r\nType=NET\r\nTimeCountDown=30\r\nP7410=Quorvel P7410\r\n\r\n"
                     "[Quorvel P7410]\r\nPDL=") +
         pdl +
         "\r\nPCL=Quorvel Printer P7410 PCL6\r\nPS_COLOR=Quorvel Printer P7410 PS\r\n"
         "PS_MONO=Quorvel Printer P7410 PS Mono\r\nFAX=Quorvel Printer P7410 Fax\r\n"
         "FAXx863INF=qvfax.inf,x86\r\nPS_COLORx862INF=qvps.inf,x86\r\n"
         "OID_PRINTER=" + kModelObjectId +
         "\r\nPRINTERNAME_NET=Quorvel P7410 %s\r\nPRINTERNAME_ADD=Quorvel P7410 (%d)\r\n"
         "PRINTERNAME_SHARE=P7410_%s\r\nWSD_PRINTERNAME=Printer P7410\r\nWSD_SEARCH_TIMEOUT=1500\r\n"
         "PRT_PNPKEY=USBPRINT\\QuorvelP7410\r\nPRT_NAME=QuorvelP7410\r\nPRT_VID_PID=VID_2A7B&PID_7410\r\n"
         "USB_ID=\"Quorvel Printer P7410\"\r\nLOCATION_INFO=USB001\r\n" +
         more;
}

inline void WriteMachineFile(const std::u16string& path, const std::string& text) {
  bool ok = false;
  const std::string host = qvplat::ToHostPathForWriting(path, &ok);
  ASSERT_TRUE(ok) << qvplat::ToUtf8(path);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << text;
}

struct DriverTemplate {
  std::filesystem::path root;
  std::string error;
  static const DriverTemplate& Get() {
    static DriverTemplate made;
    return made;
  }
  ~DriverTemplate() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }

 private:
  DriverTemplate() {
    root = qvplat::CreateFreshMachine("discovery-template");
    qvplat::UseMachine(root);
    qvdrvinst::InstallOptions options;
    options.dataDir = qvdrvinst::FindShippedData({});
    options.portName = u"LPT1:";
    try {
      qvdrvinst::InstallP7410(options);
    } catch (const std::exception& e) {
      error = std::string("installing the P7410 driver: ") + e.what();
    }
  }
};

class DiscoveryMachine : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    const DriverTemplate& made = DriverTemplate::Get();
    ASSERT_TRUE(made.error.empty()) << made.error;
    qvtest::FreshMachine::SetUp();
    if (HasFatalFailure()) return;
    const std::string copied = qvtest::CopyMachine(made.root, root());
    ASSERT_TRUE(copied.empty()) << copied;
    WriteMachineFile(u"C:\\Setup\\Model.ini", ModelIniText());
  }
  void TearDown() override {
    qvplat::ShutdownSpoolerMonitors();  // loaded for this machine only
    qvtest::FreshMachine::TearDown();
  }

  // A queue of the model's driver on `port`; `share` shares it.
  static void AddQueue(const std::string& name, const std::string& port, const std::string& share = {}) {
    std::u16string n = qvplat::FromUtf8(name), p = qvplat::FromUtf8(port), s = qvplat::FromUtf8(share);
    std::u16string driver = qvplat::FromUtf8(kMainDriver), processor = u"WinPrint", type = u"RAW";
    PRINTER_INFO_2W info{};
    info.pPrinterName = n.data();
    info.pPortName = p.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = type.data();
    if (!share.empty()) {
      info.pShareName = s.data();
      info.Attributes = PRINTER_ATTRIBUTE_SHARED;
    }
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    ASSERT_NE(h, nullptr) << "AddPrinterW " << name << ": " << GetLastError();
    ClosePrinter(h);
  }
};

}  // namespace qvdisctest
