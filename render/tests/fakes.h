// Small doubles of the renderer's neighbours for tests of single routines:
// a device-model manager that answers numbered device-data fields from a
// table (and counts the reads), a per-PDEV object over it, and a renderer
// context on a heap of its own whose output channel writes into a file.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceModelMgr.h"
#include "DeviceParams.h"
#include "Drawing.h"
#include "PageState.h"
#include "PclXl.h"
#include "PdevJob.h"
#include "RendererContext.h"
#include "qvplat/machine.h"

namespace kzrtest {

class DdmManager : public Kzpf::CDeviceModelMgr {
 public:
  HRESULT GetDdmValue(DEVMODEW*, DWORD, WORD id, int32_t* value) override {
    ++reads[id];
    auto it = values.find(id);
    if (it == values.end()) return E_FAIL;
    *value = it->second;
    return S_OK;
  }
  HRESULT GetDdmStringRef(DEVMODEW*, DWORD, WORD id, const WCHAR** text) override {
    auto it = texts.find(id);
    if (it == texts.end()) return E_FAIL;
    *text = it->second.c_str();
    return S_OK;
  }
  HRESULT SetDdmValue(DEVMODEW*, DWORD, WORD id, int32_t value) override {
    values[id] = value;
    return S_OK;
  }
  HRESULT GetGlobalAttribute(const std::string& key, std::string& value) override {
    auto it = globals.find(key);
    if (it == globals.end()) return E_FAIL;
    value = it->second;
    return S_OK;
  }
  HRESULT GetValue(const std::string& feature, std::string& value) override {
    auto it = settings.find(feature);
    if (it == settings.end()) return E_FAIL;
    value = it->second;
    return S_OK;
  }

  // Feature attributes by "feature|key", option attributes by "feature|option|key".
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key,
                              std::vector<std::string>& values) override {
    auto it = attributes.find(feature + "|" + key);
    if (it == attributes.end()) return E_FAIL;
    values.push_back(it->second);
    return S_OK;
  }
  using Kzpf::CDeviceModelMgr::GetFeatureAttribute;
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                             std::vector<std::string>& values) override {
    auto it = attributes.find(feature + "|" + option + "|" + key);
    if (it == attributes.end()) return E_FAIL;
    values.push_back(it->second);
    return S_OK;
  }
  using Kzpf::CDeviceModelMgr::GetOptionAttribute;

  std::map<WORD, int32_t> values;
  std::map<std::string, std::string> attributes;
  std::map<WORD, std::u16string> texts;
  std::map<WORD, int> reads;
  std::map<std::string, std::string> globals;
  std::map<std::string, std::string> settings;
};

class FakePdev : public Kzpf::COemPDEVBase {
 public:
  explicit FakePdev(Kzpf::IDeviceModelMgr* manager = nullptr) : manager_(manager) {}
  Kzpf::IDeviceModelMgr* GetDeviceModelMgr() override { return manager_; }
  void NewDocument() { documentInfo_ = std::make_unique<Kzpf::DocumentInfoBase>(1); }

 private:
  Kzpf::IDeviceModelMgr* manager_;
};

// A renderer context on its own heap (tags set, the monochrome model's
// defaults), freed with the fixture.
class TestContext {
 public:
  explicit TestContext(Kzpf::COemPDEVBase* pdev = nullptr, uint8_t colourKind = 1) {
    heap_ = HeapCreate(0, 8192, 0);
    context_ = static_cast<kzr::RendererContext*>(HeapAlloc(heap_, HEAP_ZERO_MEMORY, sizeof(kzr::RendererContext)));
    context_->heap = heap_;
    context_->startTag = context_->endTag = kzr::kContextTag;
    context_->pdev = pdev;
    context_->colourKind = colourKind;
    context_->workBuffer = static_cast<BYTE*>(HeapAlloc(heap_, HEAP_ZERO_MEMORY, 6148));
    // As enable time leaves them: no escape asked for a layout or colour mode.
    for (int16_t& request : context_->escapeStatus.requests) request = -1;
    context_->escapeStatus.pageColourMode = -1;
  }
  ~TestContext() {
    // What DisablePDEV releases of a job that never ended.
    kzr::ReleaseJobResources(context_);
    kzr::ReleaseTextRoutes(context_);
    if (context_->channel != nullptr) kzr::ChannelDestroy(context_->channel);
    HeapDestroy(heap_);
  }
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;
  kzr::RendererContext* operator->() { return context_; }
  kzr::RendererContext* get() { return context_; }

  // An output channel whose bytes go into a file of the machine.
  void WriteToFile(const std::u16string& file) {
    if (context_->channel == nullptr) context_->channel = kzr::ChannelCreate(nullptr);
    file_ = file;
    context_->channel->file = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
    context_->channel->mode = kzr::kChannelFileOnly;
  }
  // What reached the file (the channel flushed first).
  std::vector<uint8_t> Written() {
    if (context_->channel != nullptr && context_->channel->mode != kzr::kChannelClosed)
      kzr::ChannelFlush(context_->channel);
    bool ok = false;
    std::ifstream in(qvplat::ToHostPath(file_, &ok), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  HANDLE heap_ = nullptr;
  kzr::RendererContext* context_ = nullptr;
  std::u16string file_;
};

inline uint64_t Checked(kzr::RendererContext* context, uint16_t number, uint16_t type, uint32_t width) {
  return kzr::GetParamChecked(context, number, type, width);
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

}  // namespace kzrtest
