// The UI plug-in's own DeviceCapabilities answers: one capability object per
// group of indices (papers, extents, bins, resolutions and the single
// values), each answering from the printer's description and current
// settings through the device-model manager, and a two-pass protocol: the
// first pass answers only from the cache and constants, the second with the
// call's settings loaded computes the answer and caches it. Answers are
// cached per user (trusted for ten seconds) and, for the lists that cost a
// walk of the description and the forms, in the printer's data (long-lived,
// refreshed at printer initialisation, upgrade and a settings commit).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DevCapsCache.h"

namespace Kzpf {

class IDeviceModelMgr;

// The result a list capability gives: the plug-in's list replaces the core
// driver's.
inline constexpr HRESULT kDevCapsFullReplacement = 0x0004DC01;

// The indices the plug-in answers under a host (false: the core driver's).
bool IsHandledDeviceCapability(WORD index, bool postScript);

class CDevCaps {
 public:
  CDevCaps(IDeviceModelMgr* manager, CDevCapsCache* cache, HRESULT state) : manager_(manager), cache_(cache), state_(state) {}
  virtual ~CDevCaps() = default;
  CDevCaps(const CDevCaps&) = delete;
  CDevCaps& operator=(const CDevCaps&) = delete;

  // True when answered: the count or value in *result, the items in
  // `output` when given.
  virtual bool Query(WORD index, bool compute, void* output, DWORD* result);
  // The long-lived entry of the index computed anew (mode 1 the printer's
  // data, 2 the user's store); with `onlyIfChanged` only when its change
  // flag says the configuration changed.
  virtual bool UpdateLongTimeCache(WORD index, int mode, bool onlyIfChanged);
  virtual bool IsCapability(WORD index) const = 0;
  HRESULT GetState() const { return state_; }
  void SetManager(IDeviceModelMgr* manager) { manager_ = manager; }

 protected:
  virtual bool Compute(WORD index, void* output, DWORD* result) = 0;
  virtual bool ComputeAndCacheLongTime(WORD index, void* output, DWORD* result, int mode);
  // The cache key; empty for a class without one.
  virtual std::u16string CapabilityName(WORD index) const;
  // Bytes of output for `count` items (0 for single values).
  virtual DWORD OutputSize(WORD index, DWORD count) const;
  virtual bool ReadCacheLongTime(WORD index, void* output, DWORD* result, bool compute);
  virtual bool IsConfigurationChanged(int mode);
  // Whether the long-lived answers hold only while the spooler's forms
  // database is as it was when they were computed (the papers).
  virtual bool ChecksFormsDatabase() const { return false; }
  // Whether the last Compute read the value it answers (an answer made of
  // the caller's own value is not cached).
  virtual bool LastAnswerRead() const { return true; }
  bool ReadCache(WORD index, void* output, DWORD* result);
  void WriteCache(WORD index, const void* output, DWORD count);
  bool WriteCacheLongTime(WORD index, const void* output, DWORD count, int mode);
  bool UseCache(bool compute) const { return !compute && cache_ != nullptr; }
  bool Value(const char* feature, std::string* value);

  IDeviceModelMgr* manager_;
  CDevCapsCache* cache_;

 private:
  // What this object last answered from the store or computed, kept in the
  // process for as long as the store trusts a short-lived entry: a question
  // asked again within that time is answered without reading the store
  // (every read walks the store's key paths, which is most of what a cached
  // answer costs otherwise). Only cached indices are kept, and only answers
  // read from the store or from what the settings hold.
  static constexpr std::chrono::seconds kRememberedFor{10};
  struct Remembered {
    std::vector<BYTE> items;
    bool hasItems = false;
    DWORD count = 0;
    std::chrono::steady_clock::time_point until;
  };
  bool Recall(WORD index, void* output, DWORD* result);
  void Remember(WORD index, const void* output, DWORD count);

  HRESULT state_;
  std::map<WORD, Remembered> remembered_;
};

class CDevCaps_Handler {
 public:
  CDevCaps_Handler(IDeviceModelMgr* manager, bool postScript, HANDLE printer, bool stampPrinterEntries);
  virtual ~CDevCaps_Handler();
  CDevCaps_Handler(const CDevCaps_Handler&) = delete;
  CDevCaps_Handler& operator=(const CDevCaps_Handler&) = delete;

  virtual bool Query(bool compute, WORD index, void* output, DWORD* result);
  virtual void UpdateLongTimeCaches(const WORD* indices, size_t count, int mode, bool onlyIfChanged);
  // The object of the index (made on first use), or null.
  CDevCaps* GetCapabilityObject(WORD index);
  // The settings the answers are read through (the call's, in the second pass).
  void SetManager(IDeviceModelMgr* manager);
  CDevCapsCache& Cache() { return *cache_; }
  // The change flags of the configuration "Off" again.
  void ClearChangeFlags();

 private:
  std::unique_ptr<CDevCaps> CreateCapabilityObject(WORD index);

  IDeviceModelMgr* manager_;
  std::vector<std::unique_ptr<CDevCaps>> objects_;
  bool postScript_;
  HANDLE printer_;
  std::unique_ptr<CDevCapsCache> cache_;
};

// The indices a printer initialisation or upgrade refreshes, and those a
// settings commit refreshes when they changed.
inline constexpr WORD kDevCapsRefreshAll[] = {2, 6, 5, 22, 7, 30, 13, 32};
inline constexpr WORD kDevCapsRefreshChanged[] = {2, 6, 5, 22, 7, 30};

}  // namespace Kzpf
