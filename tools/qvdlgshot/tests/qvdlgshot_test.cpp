// Every dialog template of the P7410 layout library shows and is written as
// a PNG of the window's size.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "windows.h"

namespace {

class DialogScreenshotTest : public qvtest::FreshMachine {};

BOOL CALLBACK Collect(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(out)->push_back(reinterpret_cast<ULONG_PTR>(name));
  return TRUE;
}

uint32_t BigEndian(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) | (static_cast<uint8_t>(s[at + 1]) << 16) |
         (static_cast<uint8_t>(s[at + 2]) << 8) | static_cast<uint8_t>(s[at + 3]);
}

TEST_F(DialogScreenshotTest, EveryLayoutTemplateRendersToAPngOfItsWindow) {
  HMODULE layouts = LoadLibraryExW(u"kzp7410l.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(layouts, nullptr) << GetLastError();
  std::vector<ULONG_PTR> names;
  ASSERT_TRUE(EnumResourceNamesW(layouts, RT_DIALOG, Collect, reinterpret_cast<LONG_PTR>(&names)));
  // Six tabs; the secure print, page layout, poster and booklet, header and
  // footer, margins, watermark editor, printer information and accounting
  // dialogs and the about box.
  ASSERT_EQ(names.size(), 15u);
  for (ULONG_PTR id : names) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(id)));
    HWND dialog = nullptr;
    HWND top = qvtest::ui::ShowDialogTemplate(layouts, reinterpret_cast<LPCWSTR>(id), &dialog);
    ASSERT_NE(top, nullptr) << GetLastError();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(GetWindow(dialog, GW_CHILD), nullptr) << "the controls were made";
    const std::string file = (root() / ("dialog-" + std::to_string(id) + ".png")).string();
    ASSERT_TRUE(qvplat::WriteWindowPng(top, file)) << GetLastError();
    std::ifstream in(file, std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    RECT r;
    GetWindowRect(top, &r);
    EXPECT_EQ(BigEndian(png, 16), static_cast<uint32_t>(r.right - r.left));
    EXPECT_EQ(BigEndian(png, 20), static_cast<uint32_t>(r.bottom - r.top));
    DestroyWindow(top);
  }
  FreeLibrary(layouts);
}

}  // namespace
