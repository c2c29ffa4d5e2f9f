/*
 * Answers device-capability queries from the cheapest source that still holds. The handler filters
 * the index, finds or makes the object for it and passes the query on; the object then tries its
 * in-process copy, the long-lived entry, the short-lived entry and last a computation. In the
 * first pass, without `compute`, an object that has a cache reads only what is kept; the second
 * pass computes and writes back. Objects that cache share the handler's one cache object, whose
 * checks in the first pass note the stamps that writes in the second pass need.
 */
#include "DevCaps.h"

#include <cstring>

#include "DeviceModelMgr.h"
#include "DevCapsClasses.h"

namespace Kzpf {

// Query and UpdateLongTimeCaches test this before they make an object, so an index added here also
// needs a case in CreateCapabilityObject; without one the query just fails.
bool IsHandledDeviceCapability(WORD index, bool postScript) {
  switch (index) {
    case DC_PAPERS: case DC_PAPERSIZE: case DC_DUPLEX: case DC_PAPERNAMES: case DC_COLLATE: case DC_STAPLE:
      return true;
    case DC_MINEXTENT: case DC_MAXEXTENT: case DC_BINS: case DC_BINNAMES: case DC_ENUMRESOLUTIONS: case DC_TRUETYPE:
    case DC_ORIENTATION: case DC_COLORDEVICE: case DC_NUP:
      return !postScript;
    default:
      return false;
  }
}

bool CDevCaps::Value(const char* feature, std::string* value) {
  value->clear();
  return manager_ != nullptr && SUCCEEDED(manager_->GetValue(std::string(feature), *value));
}

bool CDevCaps::Query(WORD index, bool compute, void* output, DWORD* result) {
  // The second pass skips the remembered answer, because it must reflect the settings loaded for
  // this call.
  if (UseCache(compute) && Recall(index, output, result)) return true;
  // With `compute` set the base version reads nothing here: it computes and stores the user's
  // long-lived copy.
  if (ReadCacheLongTime(index, output, result, compute)) {
    // An answer the store held, or one computed from what the settings hold.
    if (!compute || LastAnswerRead()) Remember(index, output, *result);
    return true;
  }
  if (UseCache(compute)) {
    // A short-lived entry is not kept here: its own stamp says how long it
    // holds, and the store's rule is the one that counts.
    const std::u16string name = CapabilityName(index);
    return !name.empty() && cache_->IsUserEntryRecent(name) && ReadCache(index, output, result);
  }
  // Reached in the second pass, or in either pass by an object without a cache.
  if (!Compute(index, output, result)) return false;
  if (cache_ != nullptr && LastAnswerRead()) {
    WriteCache(index, output, *result);
    Remember(index, output, *result);
  }
  return true;
}

// `result` and `output` are written only on success, so after false the caller can go on to the
// next source with both untouched.
bool CDevCaps::Recall(WORD index, void* output, DWORD* result) {
  const auto found = remembered_.find(index);
  if (found == remembered_.end()) return false;
  const Remembered& kept = found->second;
  // The steady clock keeps the ten seconds right when the system time is changed.
  if (std::chrono::steady_clock::now() >= kept.until) {
    remembered_.erase(found);
    return false;
  }
  // One item taking no bytes marks a single value, which has no items to check or copy.
  const bool itemized = OutputSize(index, 1) != 0;
  if (itemized && output != nullptr) {
    // A count-only answer holds no items; the items are exactly what the
    // count takes (the caller sized its buffer from the same count).
    if (!kept.hasItems || kept.items.size() != OutputSize(index, kept.count)) return false;
    if (!kept.items.empty()) std::memcpy(output, kept.items.data(), kept.items.size());
  }
  *result = kept.count;
  return true;
}

void CDevCaps::Remember(WORD index, const void* output, DWORD count) {
  if (CapabilityName(index).empty()) return;  // a constant costs nothing to answer
  Remembered kept;
  kept.count = count;
  kept.until = std::chrono::steady_clock::now() + kRememberedFor;
  // `output` must hold `count` whole items: 3 paper names at 128 bytes each copy 384 bytes.
  if (OutputSize(index, 1) != 0 && output != nullptr) {
    const auto* bytes = static_cast<const BYTE*>(output);
    kept.items.assign(bytes, bytes + OutputSize(index, count));
    kept.hasItems = true;
  } else if (OutputSize(index, 1) != 0) {
    // A count-only answer keeps the items of an earlier full one with the same count.
    const auto earlier = remembered_.find(index);
    if (earlier != remembered_.end() && earlier->second.hasItems && earlier->second.count == count) {
      kept.items = earlier->second.items;
      kept.hasItems = true;
    }
  }
  remembered_[index] = std::move(kept);
}

bool CDevCaps::UpdateLongTimeCache(WORD index, int mode, bool onlyIfChanged) {
  if (onlyIfChanged && !IsConfigurationChanged(mode)) return true;
  DWORD scratch = 0;
  return ComputeAndCacheLongTime(index, nullptr, &scratch, mode);
}

bool CDevCaps::ComputeAndCacheLongTime(WORD, void*, DWORD*, int) { return false; }

// An empty name keeps an index out of both the store and the in-process copies.
std::u16string CDevCaps::CapabilityName(WORD) const { return {}; }

DWORD CDevCaps::OutputSize(WORD, DWORD) const { return 0; }

bool CDevCaps::IsConfigurationChanged(int) {
  std::string changed;
  return Value("CapsOtherChanged", &changed) && changed == "On";
}

// A stored answer is used only when it is whole: its data are exactly the
// bytes its count of items takes, so a damaged or foreign entry never runs
// past the caller's buffer (sized from the count the same index gave).
static bool TakeStored(DWORD expected, const std::vector<BYTE>& data, void* output) {
  if (data.size() != expected) return false;
  // A count-only query still has the size checked, but copies nothing.
  if (output != nullptr && expected != 0) std::memcpy(output, data.data(), expected);
  return true;
}

bool CDevCaps::ReadCacheLongTime(WORD index, void* output, DWORD* result, bool compute) {
  if (!UseCache(compute)) return ComputeAndCacheLongTime(index, output, result, 2);
  const std::u16string name = CapabilityName(index) + u"_LONGTIME";
  std::vector<BYTE> data;
  DWORD count = 0;
  const bool itemized = OutputSize(index, 1) != 0;
  const bool forms = ChecksFormsDatabase();
  // A user with a printer key is answered from the user's copy alone; a copy that fails the check
  // is not replaced by the printer's entry. The check also notes the printer's stamp and the forms
  // time, which StampUserEntry and WriteUserFormDBTime use once the second pass has computed.
  if (cache_->HasUserPrinterKey()) {
    if (!cache_->IsLongTimeEntryValid(name, forms) || !cache_->ReadUserEntry(name, itemized ? &data : nullptr, &count))
      return false;
  } else if ((forms && !cache_->IsPrinterFormDBCurrent()) ||
             !cache_->ReadPrinterEntry(name, itemized ? &data : nullptr, &count)) {
    return false;
  }
  // The data are read even for a count-only query, so a damaged list does not give its count
  // either.
  if (itemized && !TakeStored(OutputSize(index, count), data, output)) return false;
  *result = count;
  return true;
}

bool CDevCaps::ReadCache(WORD index, void* output, DWORD* result) {
  const std::u16string name = CapabilityName(index);
  if (name.empty() || cache_ == nullptr) return false;
  std::vector<BYTE> data;
  DWORD count = 0;
  const bool itemized = OutputSize(index, 1) != 0;
  // A count-only entry holds no items: it answers only a count-only query.
  if (!cache_->ReadUserEntry(name, itemized && output != nullptr ? &data : nullptr, &count)) return false;
  if (itemized && output != nullptr && !TakeStored(OutputSize(index, count), data, output)) return false;
  *result = count;
  return true;
}

void CDevCaps::WriteCache(WORD index, const void* output, DWORD count) {
  const std::u16string name = CapabilityName(index);
  if (name.empty()) return;
  const DWORD size = OutputSize(index, count);
  // A list with no items is not stored when a buffer was given.
  if (output != nullptr && size == 0 && OutputSize(index, 1) != 0) return;
  // A count-only query of a list keeps the stamp of the last full answer.
  const bool stamp = !(GetState() == kDevCapsFullReplacement && output == nullptr);
  // Without output the stored data stay as they are and only the count changes. If 10 paper
  // numbers (20 bytes) are stored and the count becomes 11, TakeStored wants 22 bytes and refuses
  // them.
  cache_->WriteUserEntry(name, output, output != nullptr ? size : 0, count, stamp);
}

bool CDevCaps::WriteCacheLongTime(WORD index, const void* output, DWORD count, int mode) {
  const DWORD size = OutputSize(index, count);
  if (output != nullptr && size == 0 && OutputSize(index, 1) != 0) return false;
  const std::u16string name = CapabilityName(index);
  if (name.empty() || cache_ == nullptr) return false;
  const std::u16string key = name + u"_LONGTIME";
  // The stamp comes last, so an entry whose values failed to write gets no new one.
  if (mode == 1) return cache_->WritePrinterEntry(key, output, size, count) && cache_->StampPrinterEntry(key);
  // The write's own stamp is off: it would put the present time as a SYSTEMTIME where long-lived
  // copies carry the printer entry's FILETIME.
  if (mode == 2) return cache_->WriteUserEntry(key, output, size, count, false) && cache_->StampUserEntry(key);
  return false;
}

// ---- The handler ----
CDevCaps_Handler::CDevCaps_Handler(IDeviceModelMgr* manager, bool postScript, HANDLE printer, bool stampPrinterEntries)
    : manager_(manager), postScript_(postScript), printer_(printer),
      cache_(std::make_unique<CDevCapsCache>(printer, stampPrinterEntries)) {}

CDevCaps_Handler::~CDevCaps_Handler() = default;

void CDevCaps_Handler::SetManager(IDeviceModelMgr* manager) {
  manager_ = manager;
  // Objects made earlier hold their own pointer and would go on reading through the old manager.
  for (auto& object : objects_) object->SetManager(manager);
}

CDevCaps* CDevCaps_Handler::GetCapabilityObject(WORD index) {
  for (auto& object : objects_)
    if (object->IsCapability(index)) return object.get();
  std::unique_ptr<CDevCaps> made = CreateCapabilityObject(index);
  if (made == nullptr) return nullptr;
  // The list owns the object; the pointer handed out stays good when the vector grows, since only
  // the unique_ptr moves.
  objects_.push_back(std::move(made));
  return objects_.back().get();
}

bool CDevCaps_Handler::Query(bool compute, WORD index, void* output, DWORD* result) {
  if (result == nullptr || !IsHandledDeviceCapability(index, postScript_)) return false;
  CDevCaps* object = GetCapabilityObject(index);
  return object != nullptr && object->Query(index, compute, output, result);
}

void CDevCaps_Handler::UpdateLongTimeCaches(const WORD* indices, size_t count, int mode, bool onlyIfChanged) {
  for (size_t i = 0; i < count; ++i) {
    if (!IsHandledDeviceCapability(indices[i], postScript_)) continue;
    if (CDevCaps* object = GetCapabilityObject(indices[i])) object->UpdateLongTimeCache(indices[i], mode, onlyIfChanged);
  }
  // Cleared after the loop, because several indices may go by the same flag and a later one must
  // still see it.
  if (onlyIfChanged) ClearChangeFlags();
}

void CDevCaps_Handler::ClearChangeFlags() {
  if (manager_ == nullptr) return;
  for (const char* flag : {"CapsOtherChanged", "CapsInputBinsChanged", "CapsExtentChanged", "CapsPapersChanged"})
    manager_->SetValue(std::string(flag), std::string("Off"));
}

std::unique_ptr<CDevCaps> CDevCaps_Handler::CreateCapabilityObject(WORD index) {
  CDevCapsCache* cache = cache_.get();
  switch (index) {
    case DC_PAPERS: case DC_PAPERSIZE: case DC_PAPERNAMES:
      return std::make_unique<CDevCap_PaperCaps>(manager_, cache, printer_, postScript_);
    case DC_MINEXTENT: case DC_MAXEXTENT: return std::make_unique<CDevCap_ExtentCaps>(manager_, cache);
    case DC_BINS: case DC_BINNAMES: return std::make_unique<CDevCap_InputBinCaps>(manager_, cache);
    case DC_DUPLEX: return std::make_unique<CDevCap_Duplex>(manager_, cache);
    case DC_ENUMRESOLUTIONS: return std::make_unique<CDevCap_EnumResolutions>(manager_, cache);
    case DC_TRUETYPE:
      return std::make_unique<CDevCap_Constant>(manager_, DC_TRUETYPE, DCTT_BITMAP | DCTT_DOWNLOAD | DCTT_SUBDEV);
    case DC_ORIENTATION: return std::make_unique<CDevCap_Constant>(manager_, DC_ORIENTATION, 90);
    case DC_COLLATE:
      if (postScript_) return std::make_unique<CDevCap_CollateCaps_PS>(manager_);
      return std::make_unique<CDevCap_Constant>(manager_, DC_COLLATE, 1);
    case DC_STAPLE: return std::make_unique<CDevCap_Staple>(manager_, cache);
    // Query filters this index out under PostScript, but GetCapabilityObject can be called without
    // that filter.
    case DC_COLORDEVICE: return postScript_ ? nullptr : std::make_unique<CDevCap_ColorDevice>(manager_, cache);
    case DC_NUP: return std::make_unique<CDevCap_NupCaps>(manager_);
    default: return nullptr;
  }
}

}  // namespace Kzpf
