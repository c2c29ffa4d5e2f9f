// The printer events of the driver install, through the core driver's UI
// and the plug-in module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "PrinterData.h"
#include "fresh_machine.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/winspool.h"

namespace {

// Runs the P7410 install and reads back what it stored with the queue, so that tests can compare
// one install with the next.
class InstallEvents : public qvtest::FreshMachine {
 protected:
  qvdrvinst::InstallResult Install() {
    qvdrvinst::InstallOptions options;
    std::error_code ec;
    // /proc/self/exe names the running test binary, so the search for the data starts from its
    // folder and not from the working directory.
    options.dataDir = qvdrvinst::FindShippedData(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
    options.modules.push_back(qvplat::ModuleOutputDir() / "kzdrvui.so");
    for (const char* module : qvdrvinst::kResourceModules) options.modules.push_back(qvplat::ModuleOutputDir() / module);
    return qvdrvinst::InstallP7410(options);
  }
  struct PrinterValues {
    std::u16string subPath, library, id;
    std::vector<BYTE> storedDefault;
  };
  // Collects the queue's plug-in data. A missing string or id fails the test but does not stop the
  // read.
  PrinterValues Read(const std::u16string& name) {
    PrinterValues values;
    // OpenPrinterW takes a writable string, so the const name is copied.
    std::u16string printerName = name;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(printerName.data(), &printer, &access)) << GetLastError();
    if (printer == nullptr) return values;
    EXPECT_TRUE(Kzpf::GetPrinterDataString(printer, nullptr, u"UserEntrySubPath", &values.subPath));
    EXPECT_TRUE(Kzpf::GetPrinterDataString(printer, nullptr, u"ResourseStringdll", &values.library));
    // Not wrapped in an expectation: the value may rightly be absent, and the vector then stays
    // empty.
    Kzpf::GetPrinterDataBinary(printer, nullptr, u"Default OEM DevMode", &values.storedDefault);
    EXPECT_TRUE(Kzpf::GetPrinterId(printer, &values.id));
    ClosePrinter(printer);
    return values;
  }
};

// Installs twice over the same queue. The second run must leave the sub-path, the library name and
// the stored default as the first run left them.
TEST_F(InstallEvents, ANewQueueGetsItsPluginDataAndAnUpdateKeepsIt) {
  qvdrvinst::InstallResult installed;
  ASSERT_NO_THROW(installed = Install());
  // The message is evaluated only when the assertion fails, so front() is not reached on an empty
  // list.
  ASSERT_TRUE(installed.skippedModules.empty()) << installed.skippedModules.front();
  const PrinterValues first = Read(installed.printerName);
  // The sub-path must contain the printer's id right after a backslash, which ties the entry to
  // this one queue.
  EXPECT_NE(first.subPath.find(u"\\" + first.id), std::u16string::npos) << qvplat::ToUtf8(first.subPath);
  EXPECT_EQ(first.library, u"kzp7410s.dll");
  // The shipped driver has no devmode image: the first DEVMODE made stores
  // the default, not the install.
  EXPECT_TRUE(first.storedDefault.empty());

  ASSERT_NO_THROW(Install());
  const PrinterValues second = Read(installed.printerName);
  EXPECT_EQ(second.subPath, first.subPath);
  EXPECT_EQ(second.library, first.library);
  EXPECT_EQ(second.storedDefault, first.storedDefault);
}

}  // namespace

namespace {

// Follows an application's usual order: ask for the size, fetch the default, change a field and
// merge it back.
TEST_F(InstallEvents, ApplicationsGetTheDriversDevmodeThroughDocumentProperties) {
  qvdrvinst::InstallResult installed;
  ASSERT_NO_THROW(installed = Install());
  std::u16string name = installed.printerName;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr)) << GetLastError();
  // With mode 0 the call returns the bytes needed for the whole DEVMODE, public and private.
  const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
  // Strictly greater, because equality would mean that the driver added no private part.
  ASSERT_GT(size, static_cast<LONG>(sizeof(DEVMODEW))) << GetLastError();
  std::vector<BYTE> made(static_cast<size_t>(size));
  auto* dm = reinterpret_cast<DEVMODEW*>(made.data());
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), dm, nullptr, DM_OUT_BUFFER), IDOK);
  // The public size and the private size together must fill the buffer exactly.
  EXPECT_EQ(size_t{dm->dmSize} + dm->dmDriverExtra, made.size());
  EXPECT_EQ(std::u16string(dm->dmDeviceName), name);

  // An application's DEVMODE merged over the default: its public choice
  // stays, the result is a whole DEVMODE of the driver again.
  std::vector<BYTE> changed = made;
  auto* in = reinterpret_cast<DEVMODEW*>(changed.data());
  // Flipping whatever the default holds ensures that a merge which ignored the input cannot pass
  // by chance.
  in->dmOrientation = in->dmOrientation == DMORIENT_PORTRAIT ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  // The bit in dmFields marks the orientation as set; without it the changed value need not be
  // honoured.
  in->dmFields |= DM_ORIENTATION;
  std::vector<BYTE> merged(made.size());
  auto* out = reinterpret_cast<DEVMODEW*>(merged.data());
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), out, in, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(out->dmOrientation, in->dmOrientation);
  EXPECT_EQ(out->dmDriverExtra, dm->dmDriverExtra);

  // Cleared first, so that the error code read below must come from this call. An output request
  // without a buffer has to give a negative result.
  SetLastError(0);
  EXPECT_LT(DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, DM_OUT_BUFFER), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ClosePrinter(printer);
}

}  // namespace

namespace {

// The ANSI form older installers call: the same DEVMODE, 64 bytes shorter
// in its names, the driver's private part unchanged.
TEST_F(InstallEvents, TheAnsiFormHandsTheSameDevmodeAsDevmodeA) {
  qvdrvinst::InstallResult installed;
  ASSERT_NO_THROW(installed = Install());
  std::u16string name = installed.printerName;
  std::string nameA = qvplat::ToAnsi(name);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA(nameA.data(), &printer, nullptr)) << GetLastError();
  const LONG sizeW = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
  const LONG sizeA = DocumentPropertiesA(nullptr, printer, nameA.data(), nullptr, nullptr, 0);
  ASSERT_GT(sizeW, static_cast<LONG>(sizeof(DEVMODEW)));
  // dmDeviceName and dmFormName hold 32 characters each, one byte instead of two in the A form: 2
  // * 32 = 64 bytes less.
  EXPECT_EQ(sizeA, sizeW - 64);
  std::vector<BYTE> wide(static_cast<size_t>(sizeW)), ansi(static_cast<size_t>(sizeA));
  auto* w = reinterpret_cast<DEVMODEW*>(wide.data());
  auto* a = reinterpret_cast<DEVMODEA*>(ansi.data());
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), w, nullptr, DM_OUT_BUFFER), IDOK);
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, nameA.data(), a, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(a->dmSize, sizeof(DEVMODEA));
  EXPECT_EQ(a->dmDriverExtra, w->dmDriverExtra);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->dmDeviceName)), nameA);
  EXPECT_EQ(a->dmPaperSize, w->dmPaperSize);
  // Each private part begins after its own dmSize, so the two start 64 bytes apart yet must match
  // byte for byte.
  EXPECT_TRUE(std::equal(ansi.begin() + a->dmSize, ansi.end(), wide.begin() + w->dmSize));

  // The application's change merged in, through the A form both ways.
  a->dmOrientation = a->dmOrientation == DMORIENT_PORTRAIT ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  // As in the wide form, the changed field has to be marked in dmFields to count as the
  // application's choice.
  a->dmFields |= DM_ORIENTATION;
  std::vector<BYTE> merged(ansi.size());
  auto* out = reinterpret_cast<DEVMODEA*>(merged.data());
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, nameA.data(), out, a, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(out->dmOrientation, a->dmOrientation);
  // The merged result must still be in the A layout, not the wide one.
  EXPECT_EQ(out->dmSize, sizeof(DEVMODEA));
  ClosePrinter(printer);
}

}  // namespace
