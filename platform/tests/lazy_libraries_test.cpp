// The libraries the layer opens only when a process first needs them (a
// process that never does, a print, is spared them and everything they
// bring), and the failure a machine where one cannot be opened gets. Each
// case is this program again, running only this test as a child in the
// case's mode: the child's start is then the layer's alone.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/msxml6.h"
#include "win/wininet.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream all;
  all << maps.rdbuf();
  return all.str().find("/" + library) != std::string::npos;
}

// libcurl: the first session opens it; without it the session fails, the
// reason naming the library.
bool CurlFirstUse(bool absent) {
  HINTERNET session = InternetOpenW(u"QvTest/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  if (!absent) {
    InternetCloseHandle(session);
    return session != nullptr;
  }
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INTERNAL_ERROR));
  DWORD detail = 0;
  char16_t text[512] = {};
  DWORD length = 512;
  EXPECT_TRUE(InternetGetLastResponseInfoW(&detail, text, &length));
  EXPECT_NE(qvplat::ToUtf8(text).find("libcurl.so.4"), std::string::npos) << qvplat::ToUtf8(text);
  // A call that needs no session asks for it too.
  char16_t joined[256] = {};
  DWORD size = 256;
  EXPECT_FALSE(InternetCombineUrlW(u"http://a/b/", u"c", joined, &size, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INTERNAL_ERROR));
  return false;
}

// libxml2: the first document opens it; without it no document is made, and
// a manifest cannot be read into an activation context.
bool XmlFirstUse(bool absent) {
  EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IXMLDOMDocument2* doc = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                reinterpret_cast<void**>(&doc));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (doc) {
    BSTR xml = SysAllocString(u"<a b='1'/>");
    doc->loadXML(xml, &loaded);
    SysFreeString(xml);
    doc->Release();
  }
  CoUninitialize();
  if (!absent) return hr == S_OK && loaded == VARIANT_TRUE;
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  std::ofstream(qvplat::ToHostPath(u"C:\\tool.exe.manifest"))
      << "<assembly xmlns='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'/>";
  ACTCTXW context{};
  context.cbSize = sizeof context;
  context.lpSource = u"C:\\tool.exe.manifest";
  EXPECT_EQ(CreateActCtxW(&context), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SXS_CANT_GEN_ACTCTX));
  return false;
}

struct Library {
  const char* name;
  const char* soname;
  bool (*firstUse)(bool absent);
};
const Library kLibraries[] = {
    {"curl", "libcurl.so.4", CurlFirstUse},
    {"xml", "libxml2.so.2", XmlFirstUse},
};

class LazyLibraries : public qvtest::FreshMachine {};

TEST_F(LazyLibraries, EachOpensAtItsFirstUseAndItsAbsenceIsAnError) {
  if (const char* mode = std::getenv("QV_LAZY_LIBRARY_CASE")) {
    const std::string m = mode;
    for (const Library& l : kLibraries) {
      if (m.rfind(l.name + std::string(":"), 0) != 0) continue;
      const bool absent = m.substr(m.find(':') + 1) == "absent";
      if (!absent) {
        EXPECT_FALSE(Mapped(l.soname)) << l.soname << " came with the program";
      }
      EXPECT_EQ(l.firstUse(absent), !absent);
      if (!absent) {
        EXPECT_TRUE(Mapped(l.soname)) << l.soname;
      }
    }
    return;
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (const Library& l : kLibraries) {
    // "absent": a file of the library's name that is no library comes first
    // in the loader's search.
    const fs::path unusable = root() / "unusable-libs" / l.name;
    fs::create_directories(unusable);
    std::ofstream(unusable / l.soname) << "not a library\n";
    for (const char* mode : {"present", "absent"}) {
      std::vector<std::string> env;
      std::string search = std::string(mode) == "absent" ? unusable.string() : "";
      for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The sanitizer's tracking of the loaded libraries' thread-local
        // blocks reads a bogus range for one of libcurl's libraries (clang
        // 14 with this glibc) and its leak check then crashes at the child's
        // exit: the child's leak check scans without that tracking.
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":intercept_tls_get_addr=0";
        if (entry.rfind("LD_LIBRARY_PATH=", 0) == 0) search += (search.empty() ? "" : ":") + entry.substr(16);
        else if (entry.rfind("QV_MACHINE=", 0) != 0) env.push_back(entry);
      }
      if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("ASAN_OPTIONS=", 0) == 0; }))
        env.push_back("ASAN_OPTIONS=intercept_tls_get_addr=0");
      if (!search.empty()) env.push_back("LD_LIBRARY_PATH=" + search);
      env.push_back("QV_LAZY_LIBRARY_CASE=" + std::string(l.name) + ":" + mode);
      env.push_back("QV_MACHINE=" + root().string());
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string filter = "--gtest_filter=LazyLibraries.EachOpensAtItsFirstUseAndItsAbsenceIsAnError";
      char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
      pid_t pid = 0;
      ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << l.name << " " << mode << ": child status " << status;
    }
  }
}

}  // namespace
