// The fax model's address-book button and image type list, worked by a
// scripted user in real windows on the fax test model (the P7410 with the
// fax options, the stand-in fax library and the dialogs' layout library).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include <windows.h>

#include "CtrCreator.h"
#include "DspBase.h"
#include "FaxControls.h"
#include "FaxProxy.h"
#include "NamedDisplays.h"
#include "PrinterSim.h"
#include "joboptions_model.h"

namespace ui = qvtest::ui;

namespace {

const kzfwtest::InstalledTemplate& FaxTemplate() {
  static const kzfwtest::InstalledTemplate made(
      {},
      {std::filesystem::path(KZFAXTEST_MODEL_DIR) / "P7410_Fax.dxdt",
       std::filesystem::path(KZFAXTEST_MODEL_DIR) / "P7410_FaxDialogs.dxdt",
       std::filesystem::path(KZFAXTEST_MODEL_DIR) / "P7410.chm"},
      {qvplat::ModuleOutputDir() / "kzfaxdlgl.so", qvplat::ModuleOutputDir() / "kzfax.so"});
  return made;
}

class FaxControls : public kzjobtest::JobOptionsSession {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return FaxTemplate(); }

  template <class T>
  T* ControlOf(HWND dialog, const std::string& name) {
    auto* display = reinterpret_cast<Kzpf::CDspBasic*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (display == nullptr) return nullptr;
    for (const auto& control : display->Controls())
      if (control->GetName() == name) return dynamic_cast<T*>(control.get());
    return nullptr;
  }
  // What the fax library recorded of the driver's calls.
  static std::u16string Recorded(const char16_t* key, const char16_t* name) {
    HKEY opened = nullptr;
    WCHAR text[512] = {};
    DWORD size = sizeof(text) - 2;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return {};
    const bool read = RegQueryValueExW(opened, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) ==
                      ERROR_SUCCESS;
    RegCloseKey(opened);
    return read ? std::u16string(text) : std::u16string();
  }
};

TEST_F(FaxControls, TheAddressBookButtonOpensTheFaxLibrarysAddressBook) {
  std::u16string caption;
  WithUser(
      [&](HWND dialog) {
        HWND button = Item(dialog, "BTN_T012_FaxExeTool");
        ASSERT_NE(button, nullptr);
        WCHAR text[64] = {};
        GetWindowTextW(button, text, 64);
        caption = text;
        qvtest::Screenshot(dialog, "fax-address-book.png");
        ui::Click(button);
        ui::Pump();
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D251_FaxAddressBook"); });
  EXPECT_NE(caption.find(u"..."), std::u16string::npos) << "a button that opens a dialog";
  // The library was given the driver's help file and the key whose default
  // value names the address book's folder, which is there.
  const char16_t* const script = u"Software\\Brenlow\\Quillsuite\\Client\\DFax";
  EXPECT_NE(Recorded(script, u"HelpFile").find(u"P7410.chm"), std::u16string::npos);
  const std::u16string key = Recorded(script, u"PhonebookText");
  ASSERT_EQ(key, u"Software\\Brenlow\\Quillsuite\\Client\\DFax\\AddressBook");
  const std::u16string folder = Recorded(key.c_str(), nullptr);
  EXPECT_EQ(folder.substr(folder.size() - 18), u"\\Quorvel P7410\\Fax") << qvplat::ToUtf8(folder);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

// The fax tab in a window, as the sheet makes it: marked open from its
// activation until it is left, its address-book button made by its class.
TEST_F(FaxControls, TheFaxTabIsMarkedOpenWhileItIsTheActivePage) {
  Kzpf::CDspCreator creator;
  std::unique_ptr<Kzpf::CDspTab> tab = creator.CreateTab(session(), data(), true, "TAB_T012_Fax");
  ASSERT_NE(dynamic_cast<Kzpf::CTabWithActiveFlag*>(tab.get()), nullptr);
  const HMODULE module = data().LoadModule(u"kzfaxdlgl.dll", tab->GetResourceID(), RT_DIALOG, 0);
  ASSERT_NE(module, nullptr);
  const HWND frame = qvtest::MakeWindow(u"FaxTabFrame", tab->GetTitle().c_str());
  SetWindowPos(frame, nullptr, 0, 0, 400, 220, SWP_NOMOVE | SWP_NOZORDER);
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.lParam = reinterpret_cast<LPARAM>(tab.get());
  const HWND window = CreateDialogParamW(module, MAKEINTRESOURCEW(tab->GetResourceID()), frame, Kzpf::DspPageProc,
                                         reinterpret_cast<LPARAM>(&page));
  ASSERT_NE(window, nullptr);
  ShowWindow(frame, SW_SHOW);
  ShowWindow(window, SW_SHOW);
  EXPECT_EQ(Value("IsOpenFaxTab"), "False");
  NMHDR notice{};
  notice.hwndFrom = frame;
  notice.code = PSN_SETACTIVE;
  SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
  ui::Pump();
  EXPECT_EQ(Value("IsOpenFaxTab"), "True");
  EXPECT_NE(ControlOf<Kzpf::CButton_FaxExeTool>(window, "BTN_T012_FaxExeTool"), nullptr);
  qvtest::Screenshot(frame, "fax-tab.png");
  notice.code = PSN_KILLACTIVE;
  SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
  EXPECT_EQ(Value("IsOpenFaxTab"), "False");
  DestroyWindow(window);
  DestroyWindow(frame);
}

// The library asks the driver for the printer's address while its address
// book runs: the device library finds it at the printer (the simulated
// printer's agent, asked at the address of the settings) and the fax
// library is given it.
TEST_F(FaxControls, TheAddressCallbackAnswersWithThePrintersAddress) {
  WCHAR folder[MAX_PATH] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed));
  bool ok = false;
  const std::filesystem::path target = qvplat::ToHostPathForWriting(std::u16string(folder) + u"\\3\\kzzadc.dll", &ok);
  ASSERT_TRUE(ok);
  std::filesystem::copy_file(qvplat::ModuleOutputDir() / "kzzadc.so", target,
                             std::filesystem::copy_options::overwrite_existing);
  static std::mt19937 random{std::random_device{}()};
  qvsim::SimulatorOptions options;
  options.rawPort = 0;
  options.snmpPort = static_cast<uint16_t>(20000 + random() % 20000);
  options.v3User = false;
  qvsim::PrinterSimulator device(options);
  std::string why;
  ASSERT_TRUE(device.Start(&why)) << why;
  const std::string address = "127.0.0.1:" + std::to_string(options.snmpPort);
  Set("NetworkAddress", address);

  Kzpf::CDFaxHandlerProxy proxy(printer(), &data());
  ASSERT_TRUE(proxy.HasAddressCallbackSetup());
  ASSERT_TRUE(proxy.RegisterAddressCallback());
  EXPECT_EQ(proxy.RunAddressBook(nullptr), 1);
  const char16_t* const script = u"Software\\Brenlow\\Quillsuite\\Client\\DFax";
  EXPECT_EQ(Recorded(script, u"PhonebookAddress"), u"127.0.0.1") << "the device's address, as its library reports it";
}

TEST(ImageTypeRows, TheRowsPartsScaleWithTheScreen) {
  const struct {
    int dpi;
    Kzpf::IconicRowLayout row;
  } cases[] = {
      {96, {18, 36, 36, 57, 38}},
      {144, {27, 54, 54, 86, 57}},  // 57 x 1.5 = 85.5, rounded to the nearest
      {120, {23, 45, 45, 71, 48}},
  };
  for (const auto& c : cases) {
    const Kzpf::IconicRowLayout row = Kzpf::kImageTypeRows.At(c.dpi, c.dpi);
    EXPECT_EQ(std::vector<int>({row.iconLeft, row.iconWidth, row.iconHeight, row.textLeft, row.itemHeight}),
              std::vector<int>({c.row.iconLeft, c.row.iconWidth, c.row.iconHeight, c.row.textLeft, c.row.itemHeight}))
        << c.dpi;
  }
}

TEST_F(FaxControls, TheImageTypeListShowsEachTypeWithItsIcon) {
  std::vector<int> icons;
  int height = 0;
  WithUser(
      [&](HWND dialog) {
        auto* list = ControlOf<Kzpf::CListBox_ImageType>(dialog, "LST_T017_ImageType");
        ASSERT_NE(list, nullptr);
        for (int option = 0; option < 3; ++option) icons.push_back(list->IconIdOf(option));
        HWND window = Item(dialog, "LST_T017_ImageType");
        height = static_cast<int>(SendMessageW(window, LB_GETITEMHEIGHT, 0, 0));
        // Picking a row picks the image type.
        SendMessageW(window, LB_SETCURSEL, 1, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(window));
        ui::Pump();
        qvtest::Screenshot(dialog, "image-type-list.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D252_ImageType"); });
  EXPECT_EQ(icons, (std::vector<int>{3001, 3002, 22142})) << "Graphics has no icon of its own";
  EXPECT_EQ(height, 38);
  EXPECT_EQ(Value("ImageType"), "Text");
}

}  // namespace
