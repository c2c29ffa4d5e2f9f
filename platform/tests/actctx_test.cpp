// Activation contexts from manifests: what they are made from, their nesting
// per thread, and the version of the common controls they choose, also for
// property-sheet pages made under their module's context.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "dialog_fixture/dlgfix_ids.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/commctrl.h"
#include "win/shlwapi.h"
#include "windows.h"

namespace {

// What a program learns of the common controls: comctl32's DllGetVersion.
int ControlsMajor() {
  HMODULE comctl = LoadLibraryW(u"comctl32.dll");
  auto get = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(comctl, "DllGetVersion"));
  DLLVERSIONINFO v{sizeof v, 0, 0, 0, 0};
  const int major = get && get(&v) == S_OK ? static_cast<int>(v.dwMajorVersion) : -1;
  FreeLibrary(comctl);
  return major;
}

class ActCtxTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    module_ = LoadLibraryW(u"qvresfix.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    GetModuleFileNameW(module_, path_, MAX_PATH);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    FreshMachine::TearDown();
  }
  // A context from the fixture module's manifest resource `id`, named by file as a plug-in does.
  HANDLE FromResource(int id) {
    ACTCTXW a{};
    a.cbSize = sizeof a;
    a.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    a.lpSource = path_;
    a.lpResourceName = MAKEINTRESOURCEW(id);
    return CreateActCtxW(&a);
  }
  HMODULE module_ = nullptr;
  WCHAR path_[MAX_PATH] = {};
};

TEST_F(ActCtxTest, TheActiveContextChoosesTheCommonControlsVersion) {
  EXPECT_EQ(ControlsMajor(), 6) << "the program's own manifest asks for 6";
  const struct {
    int resource;
    int major;
  } cases[] = {{2, 6}, {3, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    HANDLE ctx = FromResource(c.resource);
    ASSERT_NE(ctx, INVALID_HANDLE_VALUE) << GetLastError();
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(ctx, &cookie));
    EXPECT_EQ(ControlsMajor(), c.major);
    HANDLE current = nullptr;
    ASSERT_TRUE(GetCurrentActCtx(&current));
    EXPECT_EQ(current, ctx);
    ReleaseActCtx(current);
    // Another thread has its own activations.
    int other = 0;
    std::thread([&] { other = ControlsMajor(); }).join();
    EXPECT_EQ(other, 6);
    EXPECT_TRUE(DeactivateActCtx(0, cookie));
    ReleaseActCtx(ctx);
  }
  EXPECT_EQ(ControlsMajor(), 6);

  // By module handle, and from a manifest file of the machine.
  ACTCTXW byModule{};
  byModule.cbSize = sizeof byModule;
  byModule.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
  byModule.hModule = module_;
  byModule.lpResourceName = MAKEINTRESOURCEW(3);
  HANDLE plain = CreateActCtxW(&byModule);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  std::filesystem::create_directories(qvplat::ToHostPath(u"C:\\Apps"));
  std::ofstream(qvplat::ToHostPath(u"C:\\Apps\\tool.exe.manifest"))
      << "<assembly xmlns='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'><dependency><dependentAssembly>"
         "<assemblyIdentity type='win32' name='Microsoft.Windows.Common-Controls' version='6.0.0.0'/>"
         "</dependentAssembly></dependency></assembly>";
  ACTCTXW byFile{};
  byFile.cbSize = sizeof byFile;
  byFile.lpSource = u"C:\\Apps\\tool.exe.manifest";
  HANDLE six = CreateActCtxW(&byFile);
  ASSERT_NE(six, INVALID_HANDLE_VALUE) << GetLastError();

  // Nested: the inner one counts; the outer cannot go first.
  ULONG_PTR outer = 0, inner = 0;
  ASSERT_TRUE(ActivateActCtx(plain, &outer));
  ASSERT_TRUE(ActivateActCtx(six, &inner));
  EXPECT_EQ(ControlsMajor(), 6);
  SetLastError(0);
  EXPECT_FALSE(DeactivateActCtx(0, outer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SXS_EARLY_DEACTIVATION));
  EXPECT_TRUE(DeactivateActCtx(0, inner));
  EXPECT_EQ(ControlsMajor(), 5);
  // Released while active: it stays until its activation ends.
  ReleaseActCtx(plain);
  EXPECT_EQ(ControlsMajor(), 5);
  EXPECT_TRUE(DeactivateActCtx(0, outer));
  EXPECT_FALSE(DeactivateActCtx(0, outer)) << "a cookie used up";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SXS_INVALID_DEACTIVATION));
  ULONG_PTR cookie = 0;
  EXPECT_FALSE(ActivateActCtx(plain, &cookie)) << "the last reference went with the activation";

  // The forced form ends the inner activations as well.
  ASSERT_TRUE(ActivateActCtx(six, &outer));
  ASSERT_TRUE(ActivateActCtx(six, &inner));
  EXPECT_TRUE(DeactivateActCtx(DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION, outer));
  HANDLE none = reinterpret_cast<HANDLE>(1);
  ASSERT_TRUE(GetCurrentActCtx(&none));
  EXPECT_EQ(none, nullptr);
  ReleaseActCtx(six);
}

TEST_F(ActCtxTest, ContextsThatCannotBeMadeSayWhy) {
  const struct {
    const char* what;
    int resource;
    DWORD error;
  } cases[] = {
      {"a manifest that is no XML", 4, ERROR_SXS_CANT_GEN_ACTCTX},
      {"no such manifest", 9, ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(FromResource(c.resource), INVALID_HANDLE_VALUE) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  ACTCTXW a{};
  a.cbSize = sizeof a;
  a.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  a.lpResourceName = MAKEINTRESOURCEW(2);
  SetLastError(0);
  EXPECT_EQ(CreateActCtxW(&a), INVALID_HANDLE_VALUE) << "no source";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  a.lpSource = u"C:\\Nowhere\\missing.dll";
  EXPECT_EQ(CreateActCtxW(&a), INVALID_HANDLE_VALUE);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(CreateActCtxW(nullptr), INVALID_HANDLE_VALUE);
  ULONG_PTR cookie = 0;
  EXPECT_FALSE(ActivateActCtx(reinterpret_cast<HANDLE>(0x4321), &cookie));
}

int g_pageMajor = 0;

INT_PTR CALLBACK VersionPage(HWND, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) g_pageMajor = ControlsMajor();
  return msg == WM_INITDIALOG;
}

// A page of an isolation-aware module is made under the context it carries,
// which it may release as soon as the page holds it.
TEST_F(ActCtxTest, APageWithItsFusionContextIsMadeUnderIt) {
  HMODULE dialogs = LoadLibraryW(u"qvdlgfix.dll");
  ASSERT_NE(dialogs, nullptr);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES};
  InitCommonControlsEx(&icc);
  const struct {
    DWORD size;
    DWORD flags;
    int major;
  } cases[] = {
      {sizeof(PROPSHEETPAGEW), PSP_USEFUSIONCONTEXT, 5},
      {sizeof(PROPSHEETPAGEW), 0, 6},                     // no flag: the sheet's own context
      {PROPSHEETPAGEW_V2_SIZE, PSP_USEFUSIONCONTEXT, 6},  // a record too short to carry one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    HANDLE ctx = FromResource(3);
    ASSERT_NE(ctx, INVALID_HANDLE_VALUE);
    PROPSHEETPAGEW psp{};
    psp.dwSize = c.size;
    psp.dwFlags = c.flags;
    psp.hInstance = dialogs;
    psp.pszTemplate = MAKEINTRESOURCEW(IDD_PAGE_NAME);
    psp.pfnDlgProc = VersionPage;
    psp.hActCtx = ctx;
    HPROPSHEETPAGE page = CreatePropertySheetPageW(&psp);
    ASSERT_NE(page, nullptr);
    ReleaseActCtx(ctx);
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS;
    h.pszCaption = u"Fusion";
    h.nPages = 1;
    h.phpage = &page;
    g_pageMajor = 0;
    HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(g_pageMajor, c.major);
    EXPECT_EQ(ControlsMajor(), 6) << "the context ended with the page's creation";
    DestroyWindow(sheet);
  }
  FreeLibrary(dialogs);
}

}  // namespace
