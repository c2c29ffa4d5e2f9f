// The renderer's diagnostic lines, to the debugger while the scope lives:
// the installed driver's customisation file switched to that output (its
// "[Log]" mask), and back off when the scope ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "win/debugapi.h"
#include "win/ini.h"
#include "windows.h"

namespace kzrtest {

class RendererLines {
 public:
  // `mask` the switches: 0x80000001 the renderer's notes, 0x80000003 with
  // the trace of its entry points.
  explicit RendererLines(const std::u16string& printer, const char16_t* mask = u"0x80000001") {
    HANDLE handle = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(printer.c_str()), &handle, nullptr)) return;
    DWORD needed = 0;
    GetPrinterDriverW(handle, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed != 0 && GetPrinterDriverW(handle, nullptr, 3, buffer.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
      for (const WCHAR* p = info->pDependentFiles; p != nullptr && *p; p += std::char_traits<char16_t>::length(p) + 1)
        if (std::u16string_view(p).ends_with(u".cfg")) config_ = p;
    }
    ClosePrinter(handle);
    if (config_.empty()) return;
    WritePrivateProfileStringW(u"Log", u"Log", mask, config_.c_str());
    std::lock_guard guard(Lock());
    Lines().clear();
    qvplat::SetDebugOutputHook(&Take);
  }
  ~RendererLines() {
    qvplat::SetDebugOutputHook(nullptr);
    if (!config_.empty()) WritePrivateProfileStringW(u"Log", u"Log", u"0", config_.c_str());
  }
  RendererLines(const RendererLines&) = delete;
  RendererLines& operator=(const RendererLines&) = delete;

  // Whether the driver found its customisation file to switch.
  bool Listening() const { return !config_.empty(); }
  bool Said(const std::string& text) const { return Count(text) != 0; }
  // The lines so far that hold `text`.
  size_t Count(const std::string& text) const {
    std::lock_guard guard(Lock());
    return static_cast<size_t>(std::count_if(Lines().begin(), Lines().end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }

 private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  // The hook may be called on any thread that prints.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static void Take(const char16_t* text) {
    std::lock_guard guard(Lock());
    Lines().push_back(qvplat::ToUtf8(text));
  }
  std::u16string config_;
};

}  // namespace kzrtest
