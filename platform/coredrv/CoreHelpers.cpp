// The helper interfaces of the stand-in core drivers over their feature data
// and a DEVMODE: IPrintCoreHelperUni, IPrintCoreHelperPS and IPrintCoreUI2.
#include <atomic>
#include <cstring>
#include <list>

#include "CoreDevmodeFields.h"
#include "qvplat/text.h"

namespace qvcoredrv {
namespace {

using Pair = std::pair<size_t, size_t>;  // feature index, option index

// What the helpers of one core driver session share: the data, the current
// DEVMODE and the font substitution table.
class CoreSession {
 public:
  // Keeps the DEVMODE as a bare pointer without checking it. The Create functions below run Accept
  // first, so a session starts with a DEVMODE that ReadSelections has accepted.
  CoreSession(std::shared_ptr<const CoreDriverData> data, DEVMODEW* current, DWORD size)
      : data_(std::move(data)), current_(current), currentSize_(size) {
    // Each session gets its own copy of the substitutions, because SetFontSubstitution edits them
    // while data_ is const and may be shared with other sessions.
    for (const auto& f : data_->FontSubstitutions()) fonts_.push_back(f);
  }

  const CoreDriverData& Data() const { return *data_; }
  const DEVMODEW* Current() const { return current_; }
  // Does no check of its own; SetCurrentDevmode at the end of this file validates the new DEVMODE
  // before it calls this.
  void SetCurrent(DEVMODEW* devmode, DWORD size) {
    current_ = devmode;
    currentSize_ = size;
  }

  // The DEVMODE a call works on: null with size 0 is the current one.
  HRESULT Pick(const DEVMODEW* devmode, DWORD size, const DEVMODEW** target, DWORD* targetSize) const {
    // Pointer and size must agree: null with 0 selects the current DEVMODE, a pointer with a
    // nonzero size selects the caller's, and a mix of the two is refused with the outputs left
    // unset.
    if (devmode == nullptr && size == 0) {
      *target = current_;
      *targetSize = currentSize_;
    } else if (devmode == nullptr || size == 0) {
      return E_INVALIDARG;
    } else {
      *target = devmode;
      *targetSize = size;
    }
    return S_OK;
  }

  // Fills `selections` with one byte per feature, the index of its selected option, so
  // selections[f] goes with Features()[f]. The query methods start from this snapshot and never
  // touch the DEVMODE again.
  HRESULT Read(const DEVMODEW* devmode, DWORD size, std::vector<BYTE>* selections) const {
    const DEVMODEW* target = nullptr;
    DWORD targetSize = 0;
    if (HRESULT hr = Pick(devmode, size, &target, &targetSize); FAILED(hr)) return hr;
    return ReadSelections(*data_, target, targetSize, selections, nullptr) ? S_OK : E_INVALIDARG;
  }

  // The data reports an unknown keyword as a negative index. It is turned into E_INVALIDARG here,
  // before the cast to size_t would make it a huge index.
  HRESULT FindFeature(PCSTR keyword, size_t* feature) const {
    if (keyword == nullptr) return E_INVALIDARG;
    int f = data_->FindFeature(keyword);
    if (f < 0) return E_INVALIDARG;
    *feature = static_cast<size_t>(f);
    return S_OK;
  }

  // The option is looked up within the feature just found, so the feature has to be resolved
  // first. On a failed option lookup pair->first is already filled in, so callers must not use the
  // pair unless the call succeeds.
  HRESULT FindPair(PCSTR featureKeyword, PCSTR optionKeyword, Pair* pair) const {
    if (HRESULT hr = FindFeature(featureKeyword, &pair->first); FAILED(hr)) return hr;
    if (optionKeyword == nullptr) return E_INVALIDARG;
    int o = data_->FindOption(pair->first, optionKeyword);
    if (o < 0) return E_INVALIDARG;
    pair->second = static_cast<size_t>(o);
    return S_OK;
  }

  // The text handed out belongs to the driver data, not to the caller, and stays valid only as
  // long as that data lives. *option is left untouched on failure.
  HRESULT GetOption(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) const {
    if (option == nullptr) return E_INVALIDARG;
    size_t f = 0;
    if (HRESULT hr = FindFeature(feature, &f); FAILED(hr)) return hr;
    std::vector<BYTE> selections;
    if (HRESULT hr = Read(devmode, size, &selections); FAILED(hr)) return hr;
    *option = data_->Features()[f].optionList[selections[f]];
    return S_OK;
  }

  // Applies the pairs (all known, in order: a later pair of the same feature
  // wins). With conflict resolution, every conflict left is settled by
  // changing a feature the caller did not set or, between two features the
  // caller set, the one set first.
  HRESULT SetOptions(DEVMODEW* devmode, DWORD size, bool resolve, const std::vector<Pair>& pairs, DWORD* result) {
    // Pick is used here instead of Read because the address of the chosen DEVMODE is needed again
    // at the end, to write the result back.
    const DEVMODEW* picked = nullptr;
    DWORD pickedSize = 0;
    if (HRESULT hr = Pick(devmode, size, &picked, &pickedSize); FAILED(hr)) return hr;
    std::vector<BYTE> sel;
    if (!ReadSelections(*data_, picked, pickedSize, &sel, nullptr)) return E_INVALIDARG;
    // The position doubles as a rank: a higher number means set later. For pairs on features 0, 2,
    // 0 the result is setAt[0] = 3 and setAt[2] = 2, so feature 0 counts as the later one and
    // keeps its last option.
    std::vector<size_t> setAt(sel.size(), 0);  // 0: not set by the caller; else position + 1
    for (size_t i = 0; i < pairs.size(); ++i) {
      // An option index is held in a single byte here and in every selection vector, so it has to
      // stay within 0 to 255.
      sel[pairs[i].first] = static_cast<BYTE>(pairs[i].second);
      setAt[pairs[i].first] = i + 1;
    }
    DWORD word = SETOPTIONS_RESULT_NO_CONFLICT;
    if (resolve) {
      // Each step leaves the changed feature free of conflicts, so the number
      // of conflicts falls with every step.
      // Conflicts among the caller's own pairs go first, so that the later
      // pair wins before anything else is changed.
      for (const CoreConstraint* c = FirstConflict(sel, &setAt); c != nullptr; c = FirstConflict(sel, &setAt)) {
        // Decides which side gives way. B does by default, which covers A alone being set and
        // neither being set. A does when only B was set, or when both were and A came earlier.
        // With setAt[A] = 1 and setAt[B] = 2, A yields and the later choice B stays.
        const size_t a = c->featureA, b = c->featureB;
        size_t yield = b;
        if (setAt[a] == 0 && setAt[b] != 0)
          yield = a;
        else if (setAt[a] != 0 && setAt[b] != 0 && setAt[a] < setAt[b])
          yield = a;
        int option = FreeOption(sel, yield);
        // With no free option the loop has to stop, since the same conflict would be found again
        // forever. Changes made by earlier steps are kept, and the check after the loop reports
        // what remains.
        if (option < 0) break;
        sel[yield] = static_cast<BYTE>(option);
        word = SETOPTIONS_RESULT_CONFLICT_RESOLVED;
      }
    }
    // Looks at the final selections, so it overrides both earlier results. It also covers calls
    // without resolution, where the caller's options are written even though they conflict and the
    // result word is the only sign of it.
    if (FirstConflict(sel) != nullptr) word = SETOPTIONS_RESULT_CONFLICT_REMAINED;
    // The const_cast is sound because `picked` is either the non-const `devmode` argument or the
    // non-const current_; only Pick's signature added the const. Nothing has been written before
    // this point, so every failure above leaves the DEVMODE as it was.
    WriteSelections(*data_, const_cast<DEVMODEW*>(picked), sel);
    if (result != nullptr) *result = word;
    return S_OK;
  }

  // Tries each option of the feature against the current selections of the other features and
  // collects the indexes that have at least one reason against them. The option selected now is
  // tested like the rest, so it is listed too if it is in conflict.
  HRESULT ConstrainedOptions(const DEVMODEW* devmode, DWORD size, PCSTR feature, std::vector<size_t>* options) const {
    size_t f = 0;
    if (HRESULT hr = FindFeature(feature, &f); FAILED(hr)) return hr;
    std::vector<BYTE> sel;
    if (HRESULT hr = Read(devmode, size, &sel); FAILED(hr)) return hr;
    options->clear();
    // Example: a constraint joins option 1 of feature 0 with option 3 of feature 2. While feature
    // 2 is at 3, asking about feature 0 lists option 1; once feature 2 moves to another option,
    // that constraint no longer lists it.
    for (size_t o = 0; o < data_->Features()[f].options.size(); ++o)
      if (!Reasons(sel, {f, o}).empty()) options->push_back(o);
    return S_OK;
  }

  HRESULT WhyConstrained(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR option,
                         std::vector<Pair>* reasons) const {
    Pair pair;
    // Both keywords are resolved before the DEVMODE is read. An option that is free gives S_OK
    // with an empty list, not an error.
    if (HRESULT hr = FindPair(feature, option, &pair); FAILED(hr)) return hr;
    std::vector<BYTE> sel;
    if (HRESULT hr = Read(devmode, size, &sel); FAILED(hr)) return hr;
    *reasons = Reasons(sel, pair);
    return S_OK;
  }

  // A face without a substitution is not an error: the result is S_OK with *device null. The
  // pointer refers to text inside fonts_, so it lasts until the same face is set again or removed,
  // or the session ends.
  HRESULT GetFontSubstitution(PCWSTR face, PCWSTR* device) const {
    if (face == nullptr || device == nullptr) return E_INVALIDARG;
    *device = nullptr;
    // There is no early exit, so if the table holds the same face twice the last entry wins.
    for (const auto& f : fonts_)
      if (qvplat::EqualNoCase(f.first, face)) *device = f.second.c_str();
    return S_OK;
  }

  HRESULT SetFontSubstitution(PCWSTR face, PCWSTR device) {
    // All arguments are checked before the table is touched, so a refused call changes nothing. A
    // null `device` is valid and means removal, while an empty device name is refused.
    const size_t faceLength = qvplat::WLen(face);
    if (faceLength == 0 || faceLength > CoreDriverData::kMaxFaceName) return E_INVALIDARG;
    if (device != nullptr && (*device == 0 || qvplat::WLen(device) > CoreDriverData::kMaxFaceName))
      return E_INVALIDARG;
    // Removing first makes one call serve as add, replace and delete, and leaves at most one entry
    // per face whatever its letter case. Setting "arial" after "Arial" therefore replaces the
    // entry.
    fonts_.remove_if([&](const auto& f) { return qvplat::EqualNoCase(f.first, face); });
    if (device != nullptr) fonts_.emplace_back(face, device);
    return S_OK;
  }

 private:
  // Returns null when the selections are free of conflicts. Given `setAt`, it returns at once a
  // conflict whose two features were both set by the caller, and falls back to the first other
  // conflict only after scanning all constraints. The pointer refers into the driver data.
  const CoreConstraint* FirstConflict(const std::vector<BYTE>& sel, const std::vector<size_t>* setAt = nullptr) const {
    const CoreConstraint* first = nullptr;
    for (const auto& c : data_->Constraints()) {
      // A constraint forbids a combination, so it is broken only when both of its options are
      // selected together.
      if (sel[c.featureA] != c.optionA || sel[c.featureB] != c.optionB) continue;
      if (setAt == nullptr || ((*setAt)[c.featureA] != 0 && (*setAt)[c.featureB] != 0)) return &c;
      if (first == nullptr) first = &c;
    }
    return first;
  }

  // The selections that stand against `pair`.
  std::vector<Pair> Reasons(const std::vector<BYTE>& sel, Pair pair) const {
    std::vector<Pair> reasons;
    for (const auto& c : data_->Constraints()) {
      // A constraint works in both directions, so `pair` is matched against side A and side B, and
      // the opposite side is reported if it is selected. The current selection of the pair's own
      // feature plays no part for a constraint between two features, which lets FreeOption test
      // candidates without changing `sel`.
      if (c.featureA == pair.first && c.optionA == pair.second && sel[c.featureB] == c.optionB)
        reasons.emplace_back(c.featureB, c.optionB);
      if (c.featureB == pair.first && c.optionB == pair.second && sel[c.featureA] == c.optionA)
        reasons.emplace_back(c.featureA, c.optionA);
    }
    return reasons;
  }

  // The option of `feature` that conflicts with nothing selected: the default
  // first, then the options in order; -1 when there is none.
  int FreeOption(const std::vector<BYTE>& sel, size_t feature) const {
    const CoreFeature& f = data_->Features()[feature];
    // With default 2 among four options the order tried is 2, 0, 1, 3.
    std::vector<size_t> order{f.defaultOption};
    for (size_t o = 0; o < f.options.size(); ++o)
      if (o != f.defaultOption) order.push_back(o);
    // The current option is skipped because the caller wants a change: in SetOptions it is part of
    // the conflict being settled.
    for (size_t o : order)
      if (o != sel[feature] && Reasons(sel, {feature, o}).empty()) return static_cast<int>(o);
    return -1;
  }

  // Shared ownership keeps the keyword texts and attribute bytes that the helpers hand out alive
  // for as long as the session exists.
  std::shared_ptr<const CoreDriverData> data_;
  // Not owned. Whoever supplied the DEVMODE must keep it alive while the session uses it, or swap
  // it through SetCurrentDevmode before freeing it.
  DEVMODEW* current_;
  DWORD currentSize_;
  std::list<std::pair<std::u16string, std::u16string>> fonts_;  // stable addresses for the names handed out
};

// Null stands for both a missing name and an unknown attribute; HandOut and Answer turn it into
// E_INVALIDARG. Otherwise the result points into the map itself.
const AttributeValue* FindAttribute(const AttributeMap& map, PCSTR name) {
  if (name == nullptr) return nullptr;
  auto it = map.find(std::string_view(name));
  return it == map.end() ? nullptr : &it->second;
}

// Reference counting and QueryInterface for an object with one interface. The object starts with a
// count of one, which belongs to whoever created it, and deletes itself when the count reaches
// zero. It must therefore be made with new and ended through Release.
template <class I>
class ComObject : public I {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // Answers only to IUnknown and to the single interface id given at construction.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because no member may be read after `delete this`.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Protected, so that outside code cannot delete the object past its reference count, and
  // virtual, so that Release destroys the whole derived object.
  virtual ~ComObject() = default;

 private:
  // Starts at one, which is why the Create functions return a new object without calling AddRef.
  std::atomic<ULONG> refs_{1};
  IID iid_;
};

// The methods both helper kinds share.
template <class I>
class Helper : public ComObject<I> {
 public:
  Helper(const IID& iid, std::shared_ptr<const CoreDriverData> data, DEVMODEW* devmode, DWORD size)
      : ComObject<I>(iid), session_(std::move(data), devmode, size) {}

  HRESULT STDMETHODCALLTYPE GetOption(const DEVMODEW* pDevmode, DWORD cbSize, PCSTR pszFeatureRequested,
                                      PCSTR* ppszOption) override {
    return session_.GetOption(pDevmode, cbSize, pszFeatureRequested, ppszOption);
  }

  // Lets SetCurrentDevmode reach the session from outside the class.
  CoreSession& Session() { return session_; }

  HRESULT STDMETHODCALLTYPE SetOptions(DEVMODEW* pDevmode, DWORD cbSize, BOOL bResolveConflicts,
                                       const PRINT_FEATURE_OPTION* pFOPairs, DWORD cPairs, DWORD* pcPairsWritten,
                                       DWORD* pdwResult) override {
    // An empty request is an error here, not a call that does nothing.
    if (pFOPairs == nullptr || cPairs == 0) return E_INVALIDARG;
    std::vector<Pair> pairs(cPairs);
    // All keywords are resolved before the session is asked to change anything, so one unknown
    // feature or option rejects the whole call and leaves the DEVMODE untouched.
    for (DWORD i = 0; i < cPairs; ++i)
      if (HRESULT hr = session_.FindPair(pFOPairs[i].pszFeature, pFOPairs[i].pszOption, &pairs[i]); FAILED(hr))
        return hr;
    HRESULT hr = session_.SetOptions(pDevmode, cbSize, bResolveConflicts != FALSE, pairs, pdwResult);
    // The count is all or nothing: every pair given on success, and not written on failure. It
    // counts pairs whose options were later changed by conflict resolution as well.
    if (SUCCEEDED(hr) && pcPairsWritten != nullptr) *pcPairsWritten = cPairs;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(const DEVMODEW* pDevmode, DWORD cbSize, PCSTR pszFeatureKeyword,
                                                   PCSTR** pConstrainedOptionList, DWORD* pdwNumOptions) override {
    if (pConstrainedOptionList == nullptr || pdwNumOptions == nullptr) return E_INVALIDARG;
    std::vector<size_t> options;
    if (HRESULT hr = session_.ConstrainedOptions(pDevmode, cbSize, pszFeatureKeyword, &options); FAILED(hr))
      return hr;
    // The index can be cast without a check because ConstrainedOptions has just succeeded with the
    // same keyword.
    const auto& list = session_.Data().Features()[static_cast<size_t>(session_.Data().FindFeature(pszFeatureKeyword))]
                           .optionList;
    // The array handed out is this member's storage, so the next call of this method on the same
    // helper replaces it. The caller must not free it and should copy what it wants to keep. An
    // empty result is given as null with count 0.
    constrained_.clear();
    for (size_t o : options) constrained_.push_back(list[o]);
    *pConstrainedOptionList = constrained_.empty() ? nullptr : constrained_.data();
    *pdwNumOptions = static_cast<DWORD>(constrained_.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE WhyConstrained(const DEVMODEW* pDevmode, DWORD cbSize, PCSTR pszFeatureKeyword,
                                           PCSTR pszOptionKeyword, const PRINT_FEATURE_OPTION** ppFOConstraints,
                                           DWORD* pdwNumOptions) override {
    if (ppFOConstraints == nullptr || pdwNumOptions == nullptr) return E_INVALIDARG;
    std::vector<Pair> reasons;
    if (HRESULT hr = session_.WhyConstrained(pDevmode, cbSize, pszFeatureKeyword, pszOptionKeyword, &reasons);
        FAILED(hr))
      return hr;
    // As with constrained_, the array lasts until the next call of this method, while the texts in
    // it belong to the driver data and live longer.
    reasons_.clear();
    const auto& features = session_.Data().Features();
    for (auto [f, o] : reasons) reasons_.push_back({features[f].keyword.c_str(), features[f].optionList[o]});
    *ppFOConstraints = reasons_.empty() ? nullptr : reasons_.data();
    *pdwNumOptions = static_cast<DWORD>(reasons_.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EnumFeatures(PCSTR** pFeatureList, DWORD* pdwNumFeatures) override {
    if (pFeatureList == nullptr || pdwNumFeatures == nullptr) return E_INVALIDARG;
    // Hands out the driver data's own array without copying. The const_cast only meets the
    // interface's signature; the array may be shared with other sessions, so the caller must treat
    // it as read-only.
    const auto& list = session_.Data().FeatureList();
    *pFeatureList = const_cast<PCSTR*>(list.data());
    *pdwNumFeatures = static_cast<DWORD>(list.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EnumOptions(PCSTR pszFeatureKeyword, PCSTR** pOptionList, DWORD* pdwNumOptions) override {
    if (pOptionList == nullptr || pdwNumOptions == nullptr) return E_INVALIDARG;
    size_t f = 0;
    if (HRESULT hr = session_.FindFeature(pszFeatureKeyword, &f); FAILED(hr)) return hr;
    // The same direct view of shared data as in EnumFeatures, here for one feature.
    const auto& list = session_.Data().Features()[f].optionList;
    *pOptionList = const_cast<PCSTR*>(list.data());
    *pdwNumOptions = static_cast<DWORD>(list.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFontSubstitution(PCWSTR pszTrueTypeFontName, PCWSTR* ppszDevFontName) override {
    return session_.GetFontSubstitution(pszTrueTypeFontName, ppszDevFontName);
  }

  HRESULT STDMETHODCALLTYPE SetFontSubstitution(PCWSTR pszTrueTypeFontName, PCWSTR pszDevFontName) override {
    return session_.SetFontSubstitution(pszTrueTypeFontName, pszDevFontName);
  }

  // Passes the arguments straight to COM and takes nothing from the session, so COM must already
  // be initialized on the calling thread.
  HRESULT STDMETHODCALLTYPE CreateInstanceOfMSXMLObject(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext,
                                                        REFIID riid, LPVOID* ppv) override {
    return CoCreateInstance(rclsid, pUnkOuter, dwClsContext, riid, ppv);
  }

 protected:
  // Protected and not private because HelperPS reads the attributes through it.
  CoreSession session_;

 private:
  // Backing storage for the arrays that EnumConstrainedOptions and WhyConstrained return, one for
  // each, so a call to one does not disturb the other's last result.
  std::vector<PCSTR> constrained_;
  std::vector<PRINT_FEATURE_OPTION> reasons_;
};

// Adds no methods, but the distinct type matters: SetCurrentDevmode finds the session by casting
// to it.
class HelperUni final : public Helper<IPrintCoreHelperUni> {
 public:
  HelperUni(std::shared_ptr<const CoreDriverData> data, DEVMODEW* devmode, DWORD size)
      : Helper(IID_IPrintCoreHelperUni, std::move(data), devmode, size) {}
};

// Gives out the attribute's bytes in place, with no copy. The pointer is good while the driver
// data lives, and the const_cast does not give the caller leave to write. Callers check the three
// output pointers beforehand, since they are written here unchecked.
HRESULT HandOut(const AttributeValue* value, DWORD* type, PBYTE* data, DWORD* size) {
  if (value == nullptr) return E_INVALIDARG;
  *type = value->type;
  *data = const_cast<PBYTE>(value->bytes.data());
  *size = static_cast<DWORD>(value->bytes.size());
  return S_OK;
}

// Adds attribute lookup at three levels: the whole driver, a feature and an option. Each method
// checks its outputs, resolves the keywords through the session and leaves the answer to HandOut,
// which also reports an unknown attribute.
class HelperPS final : public Helper<IPrintCoreHelperPS> {
 public:
  HelperPS(std::shared_ptr<const CoreDriverData> data, DEVMODEW* devmode, DWORD size)
      : Helper(IID_IPrintCoreHelperPS, std::move(data), devmode, size) {}

  HRESULT STDMETHODCALLTYPE GetBaseAttribute(PCSTR pszAttribute, DWORD* pdwDataType, PBYTE* ppbData,
                                             DWORD* pcbSize) override {
    if (pdwDataType == nullptr || ppbData == nullptr || pcbSize == nullptr) return E_INVALIDARG;
    return HandOut(FindAttribute(session_.Data().GlobalAttributes(), pszAttribute), pdwDataType, ppbData, pcbSize);
  }

  HRESULT STDMETHODCALLTYPE GetFeatureAttribute(PCSTR pszFeatureKeyword, PCSTR pszAttribute, DWORD* pdwDataType,
                                                PBYTE* ppbData, DWORD* pcbSize) override {
    if (pdwDataType == nullptr || ppbData == nullptr || pcbSize == nullptr) return E_INVALIDARG;
    size_t f = 0;
    if (HRESULT hr = session_.FindFeature(pszFeatureKeyword, &f); FAILED(hr)) return hr;
    return HandOut(FindAttribute(session_.Data().Features()[f].attributes, pszAttribute), pdwDataType, ppbData,
                   pcbSize);
  }

  HRESULT STDMETHODCALLTYPE GetOptionAttribute(PCSTR pszFeatureKeyword, PCSTR pszOptionKeyword, PCSTR pszAttribute,
                                               DWORD* pdwDataType, PBYTE* ppbData, DWORD* pcbSize) override {
    if (pdwDataType == nullptr || ppbData == nullptr || pcbSize == nullptr) return E_INVALIDARG;
    Pair p;
    if (HRESULT hr = session_.FindPair(pszFeatureKeyword, pszOptionKeyword, &p); FAILED(hr)) return hr;
    return HandOut(FindAttribute(session_.Data().Features()[p.first].options[p.second].attributes, pszAttribute),
                   pdwDataType, ppbData, pcbSize);
  }
};

// ---- IPrintCoreUI2 ------------------------------------------------------------------------

// The two-call protocol: the needed size always, the bytes when they fit.
HRESULT CopyOut(const std::vector<BYTE>& bytes, PBYTE out, DWORD cbSize, PDWORD pcbNeeded) {
  // The size is the one output the protocol cannot do without, so a null pointer here is refused
  // even when the buffer would be large enough.
  if (pcbNeeded == nullptr) return E_INVALIDARG;
  *pcbNeeded = static_cast<DWORD>(bytes.size());
  // A size query with a null buffer ends here too, so callers should expect E_OUTOFMEMORY on the
  // first call and read *pcbNeeded. A list holding only "A4" takes 4 bytes, the text, its null and
  // the closing null; with cbSize 3 nothing is copied and 4 is reported.
  if (out == nullptr || cbSize < bytes.size()) return E_OUTOFMEMORY;
  std::memcpy(out, bytes.data(), bytes.size());
  return S_OK;
}

// Adds one text with its null. The callers append one more zero byte after the last text to close
// the list, so an empty list is a single zero byte.
void AppendText(std::vector<BYTE>& list, std::string_view text) {
  list.insert(list.end(), text.begin(), text.end());
  list.push_back(0);
}

// Splits a list of texts ended by an empty one, reading nothing beyond cb
// bytes; false when the list does not end inside them.
bool SplitList(PCSTR buffer, DWORD cb, std::vector<std::string_view>* texts) {
  if (buffer == nullptr) return false;
  DWORD pos = 0;
  for (;;) {
    // Reached when the last text ends exactly at the limit. For "a", "b" and the closing null, cb
    // = 5 succeeds: texts at 0 and 2, then an empty one at 4. With cb = 4 the position 4 is
    // already outside and the list is refused.
    if (pos >= cb) return false;
    const void* nul = std::memchr(buffer + pos, 0, cb - pos);
    if (nul == nullptr) return false;
    const DWORD end = static_cast<DWORD>(static_cast<PCSTR>(nul) - buffer);
    if (end == pos) return true;
    // The views point into the caller's buffer, so they must not outlive it. Texts found before a
    // failure stay in the vector, so its content counts only when the result is true.
    texts->emplace_back(buffer + pos, end - pos);
    pos = end + 1;
  }
}

// The same session logic as the helpers, offered through buffers the caller supplies. Each answer
// is built in a local byte vector and passed to CopyOut, so no returned data depends on this
// object's lifetime. Its calls always work on the session's current DEVMODE.
class CoreUI final : public ComObject<IPrintCoreUI2> {
 public:
  CoreUI(std::shared_ptr<const CoreDriverData> data, DEVMODEW* devmode, DWORD size)
      : ComObject(IID_IPrintCoreUI2), session_(std::move(data), devmode, size) {
    object_.cbSize = sizeof object_;
    object_.pOemUIProcs = nullptr;
  }
  // The address serves as the token that callers must pass back in each call. It points inside
  // this object, so it is valid only until the last Release.
  POEMUIOBJ Object() { return &object_; }

  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE, PCSTR, PCSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID, PVOID, DWORD, DWORD) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pmszFeaturesRequested, DWORD cbIn,
                                       PSTR pmszFeatureOptionBuf, DWORD cbSize, PDWORD pcbNeeded) override {
    // Runs before anything else is done, so a foreign object or a nonzero flag leaves even
    // *pcbNeeded unwritten.
    if (HRESULT hr = Check(poemuiobj, dwFlags); FAILED(hr)) return hr;
    std::vector<std::string_view> requested;
    // A null list asks for every feature. A list that is present but empty asks for none and
    // yields just the closing zero byte.
    if (pmszFeaturesRequested == nullptr) {
      for (const auto& f : session_.Data().Features()) requested.emplace_back(f.keyword);
    } else if (!SplitList(pmszFeaturesRequested, cbIn, &requested)) {
      return E_INVALIDARG;
    }
    std::vector<BYTE> sel;
    if (HRESULT hr = session_.Read(nullptr, 0, &sel); FAILED(hr)) return hr;
    std::vector<BYTE> out;
    for (std::string_view keyword : requested) {
      int f = session_.Data().FindFeature(keyword);
      if (f < 0) continue;  // a feature this driver does not have is left out
      AppendText(out, keyword);
      // The output alternates feature and option texts, which is the layout SetOptions below takes
      // as its input.
      AppendText(out, session_.Data().Features()[static_cast<size_t>(f)].optionList[sel[static_cast<size_t>(f)]]);
    }
    out.push_back(0);
    return CopyOut(out, reinterpret_cast<PBYTE>(pmszFeatureOptionBuf), cbSize, pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE SetOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pmszFeatureOptionBuf, DWORD cbIn,
                                       PDWORD pdwResult) override {
    // Check is not used here because this method needs a nonzero choice of flags: exactly one of
    // the two modes, so a zero or combined value is refused.
    if (poemuiobj != &object_) return E_INVALIDARG;
    if (dwFlags != SETOPTIONS_FLAG_RESOLVE_CONFLICT && dwFlags != SETOPTIONS_FLAG_KEEP_CONFLICT) return E_INVALIDARG;
    std::vector<std::string_view> texts;
    // Texts come as feature and option in turn, so an odd count means a feature without an option.
    // An empty list is refused as well.
    if (!SplitList(pmszFeatureOptionBuf, cbIn, &texts) || texts.empty() || texts.size() % 2 != 0)
      return E_INVALIDARG;
    std::vector<Pair> pairs;
    for (size_t i = 0; i < texts.size(); i += 2) {
      // FindPair takes null-terminated texts, which a string_view does not promise, hence the
      // copies.
      const std::string feature(texts[i]), option(texts[i + 1]);
      Pair p;
      // Returns before the session's SetOptions runs, so an unknown keyword anywhere in the list
      // leaves the DEVMODE unchanged.
      if (HRESULT hr = session_.FindPair(feature.c_str(), option.c_str(), &p); FAILED(hr)) return hr;
      pairs.push_back(p);
    }
    return session_.SetOptions(nullptr, 0, dwFlags == SETOPTIONS_FLAG_RESOLVE_CONFLICT, pairs, pdwResult);
  }

  HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                   PSTR pmszConstrainedOptionList, DWORD cbSize,
                                                   PDWORD pcbNeeded) override {
    if (HRESULT hr = Check(poemuiobj, dwFlags); FAILED(hr)) return hr;
    std::vector<size_t> options;
    // Null with size 0 makes the session use its current DEVMODE, as this interface has no DEVMODE
    // argument.
    if (HRESULT hr = session_.ConstrainedOptions(nullptr, 0, pszFeatureKeyword, &options); FAILED(hr)) return hr;
    const auto& feature = session_.Data().Features()[static_cast<size_t>(session_.Data().FindFeature(pszFeatureKeyword))];
    std::vector<BYTE> out;
    for (size_t o : options) AppendText(out, feature.options[o].keyword);
    out.push_back(0);
    return CopyOut(out, reinterpret_cast<PBYTE>(pmszConstrainedOptionList), cbSize, pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE WhyConstrained(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                           PCSTR pszOptionKeyword, PSTR pmszReasonList, DWORD cbSize,
                                           PDWORD pcbNeeded) override {
    if (HRESULT hr = Check(poemuiobj, dwFlags); FAILED(hr)) return hr;
    std::vector<Pair> reasons;
    if (HRESULT hr = session_.WhyConstrained(nullptr, 0, pszFeatureKeyword, pszOptionKeyword, &reasons); FAILED(hr))
      return hr;
    std::vector<BYTE> out;
    // Each reason is written as a feature text followed by an option text. An option that is not
    // constrained gives only the closing zero byte.
    for (auto [f, o] : reasons) {
      AppendText(out, session_.Data().Features()[f].keyword);
      AppendText(out, session_.Data().Features()[f].options[o].keyword);
    }
    out.push_back(0);
    return CopyOut(out, reinterpret_cast<PBYTE>(pmszReasonList), cbSize, pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE GetGlobalAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszAttribute,
                                               PDWORD pdwDataType, PBYTE pbData, DWORD cbSize,
                                               PDWORD pcbNeeded) override {
    // The three attribute methods share one path: Check, keyword lookup where needed, then Answer.
    // They differ from HelperPS in copying the bytes into the caller's buffer.
    if (HRESULT hr = Check(poemuiobj, dwFlags); FAILED(hr)) return hr;
    return Answer(FindAttribute(session_.Data().GlobalAttributes(), pszAttribute), pdwDataType, pbData, cbSize,
                  pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE GetFeatureAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                PCSTR pszAttribute, PDWORD pdwDataType, PBYTE pbData, DWORD cbSize,
                                                PDWORD pcbNeeded) override {
    if (HRESULT hr = Check(poemuiobj, dwFlags); FAILED(hr)) return hr;
    size_t f = 0;
    if (HRESULT hr = session_.FindFeature(pszFeatureKeyword, &f); FAILED(hr)) return hr;
    return Answer(FindAttribute(session_.Data().Features()[f].attributes, pszAttribute), pdwDataType, pbData, cbSize,
                  pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE GetOptionAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                               PCSTR pszOptionKeyword, PCSTR pszAttribute, PDWORD pdwDataType,
                                               PBYTE pbData, DWORD cbSize, PDWORD pcbNeeded) override {
    if (HRESULT hr = Check(poemuiobj, dwFlags); FAILED(hr)) return hr;
    Pair p;
    if (HRESULT hr = session_.FindPair(pszFeatureKeyword, pszOptionKeyword, &p); FAILED(hr)) return hr;
    return Answer(FindAttribute(session_.Data().Features()[p.first].options[p.second].attributes, pszAttribute),
                  pdwDataType, pbData, cbSize, pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE EnumFeatures(POEMUIOBJ poemuiobj, DWORD dwFlags, PSTR pmszFeatureList, DWORD cbSize,
                                         PDWORD pcbNeeded) override {
    if (HRESULT hr = Check(poemuiobj, dwFlags); FAILED(hr)) return hr;
    std::vector<BYTE> out;
    // Features are listed in the order of the driver data, the same order that indexes the
    // selections.
    for (const auto& f : session_.Data().Features()) AppendText(out, f.keyword);
    out.push_back(0);
    return CopyOut(out, reinterpret_cast<PBYTE>(pmszFeatureList), cbSize, pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE EnumOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                        PSTR pmszOptionList, DWORD cbSize, PDWORD pcbNeeded) override {
    if (HRESULT hr = Check(poemuiobj, dwFlags); FAILED(hr)) return hr;
    size_t f = 0;
    if (HRESULT hr = session_.FindFeature(pszFeatureKeyword, &f); FAILED(hr)) return hr;
    std::vector<BYTE> out;
    for (const auto& o : session_.Data().Features()[f].options) AppendText(out, o.keyword);
    out.push_back(0);
    return CopyOut(out, reinterpret_cast<PBYTE>(pmszOptionList), cbSize, pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE QuerySimulationSupport(HANDLE, DWORD, PBYTE, DWORD, PDWORD) override { return E_NOTIMPL; }

 private:
  // Comparing addresses ties each call to the object handed out by CreateCoreUI together with this
  // interface; one from another CoreUI is refused.
  HRESULT Check(POEMUIOBJ poemuiobj, DWORD dwFlags) const {
    return poemuiobj == &object_ && dwFlags == 0 ? S_OK : E_INVALIDARG;
  }

  // The type is written before the copy is tried, so a first call with no buffer learns both the
  // type and the size while still returning E_OUTOFMEMORY.
  static HRESULT Answer(const AttributeValue* value, PDWORD type, PBYTE data, DWORD cbSize, PDWORD pcbNeeded) {
    if (type == nullptr || pcbNeeded == nullptr) return E_INVALIDARG;
    if (value == nullptr) return E_INVALIDARG;
    *type = value->type;
    return CopyOut(value->bytes, data, cbSize, pcbNeeded);
  }

  CoreSession session_;
  OEMUIOBJ object_;
};

// The common entry check of the Create functions: there must be data, and ReadSelections must
// accept the DEVMODE with it. The null outputs mean that only the verdict is wanted.
HRESULT Accept(const std::shared_ptr<const CoreDriverData>& data, const DEVMODEW* devmode, DWORD size) {
  if (!data) return E_INVALIDARG;
  return ReadSelections(*data, devmode, size, nullptr, nullptr) ? S_OK : E_INVALIDARG;
}

}  // namespace

HRESULT CreateCoreHelperUni(std::shared_ptr<const CoreDriverData> data, DEVMODEW* devmode, DWORD size,
                            IPrintCoreHelperUni** helper) {
  if (helper == nullptr) return E_INVALIDARG;
  *helper = nullptr;
  // Has to come before the Kind test, because Accept is what rejects a null `data`.
  if (HRESULT hr = Accept(data, devmode, size); FAILED(hr)) return hr;
  // Data of the other driver kind is refused, and *helper stays null as on every failure past the
  // first check.
  if (data->Kind() != CoreKind::kUnidrv) return E_INVALIDARG;
  *helper = new HelperUni(std::move(data), devmode, size);
  return S_OK;
}

HRESULT CreateCoreHelperPS(std::shared_ptr<const CoreDriverData> data, DEVMODEW* devmode, DWORD size,
                           IPrintCoreHelperPS** helper) {
  if (helper == nullptr) return E_INVALIDARG;
  *helper = nullptr;
  if (HRESULT hr = Accept(data, devmode, size); FAILED(hr)) return hr;
  // The counterpart of the Unidrv check: this helper is made only for Pscript data.
  if (data->Kind() != CoreKind::kPscript) return E_INVALIDARG;
  *helper = new HelperPS(std::move(data), devmode, size);
  return S_OK;
}

HRESULT CreateCoreUI(std::shared_ptr<const CoreDriverData> data, DEVMODEW* devmode, DWORD size, IPrintCoreUI2** ui,
                     POEMUIOBJ* object) {
  if (ui == nullptr || object == nullptr) return E_INVALIDARG;
  *ui = nullptr;
  *object = nullptr;
  // Unlike the two helper functions, no Kind test follows, so data of either kind gets a UI
  // object.
  if (HRESULT hr = Accept(data, devmode, size); FAILED(hr)) return hr;
  // The caller receives the single reference through `ui`. `object` carries no reference of its
  // own and ends with the interface.
  auto* core = new CoreUI(std::move(data), devmode, size);
  *object = core->Object();
  *ui = core;
  return S_OK;
}

namespace {

// Loads the data file, then leaves all other checks to `make`, which calls the overload that takes
// loaded data. A file of the wrong driver kind therefore loads and is refused only afterwards.
template <class I, class Make>
HRESULT CreateFromFile(const std::u16string& dataFile, DEVMODEW* devmode, DWORD size, I** helper, std::string* error,
                       Make make) {
  if (helper == nullptr) return E_INVALIDARG;
  *helper = nullptr;
  std::shared_ptr<const CoreDriverData> data;
  try {
    // Only CoreDataError becomes an HRESULT with its text in `error`; any other exception passes
    // through to the caller. `error` is not written when `make` fails, so it explains loading
    // problems only.
    data = CoreDriverData::LoadFile(dataFile);
  } catch (const CoreDataError& e) {
    if (error != nullptr) *error = e.what();
    return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  }
  return make(std::move(data), devmode, size, helper);
}

}  // namespace

HRESULT CreateCoreHelperUni(const std::u16string& dataFile, DEVMODEW* devmode, DWORD size,
                            IPrintCoreHelperUni** helper, std::string* error) {
  // A lambda is needed because CreateCoreHelperUni is overloaded and its bare name could not be
  // deduced as `Make`. The loaded data as first argument selects the other overload, so this does
  // not call itself.
  return CreateFromFile(dataFile, devmode, size, helper, error,
                        [](auto data, DEVMODEW* dm, DWORD n, IPrintCoreHelperUni** out) {
                          return CreateCoreHelperUni(std::move(data), dm, n, out);
                        });
}

HRESULT CreateCoreHelperPS(const std::u16string& dataFile, DEVMODEW* devmode, DWORD size, IPrintCoreHelperPS** helper,
                           std::string* error) {
  return CreateFromFile(dataFile, devmode, size, helper, error,
                        [](auto data, DEVMODEW* dm, DWORD n, IPrintCoreHelperPS** out) {
                          return CreateCoreHelperPS(std::move(data), dm, n, out);
                        });
}

// Points a helper made here at another DEVMODE. With `onlyIf` the switch happens only if the
// helper still uses that DEVMODE, which lets a caller undo its own change without overriding a
// later one.
HRESULT SetCurrentDevmode(IPrintCoreHelper* helper, DEVMODEW* devmode, DWORD size, const DEVMODEW* onlyIf) {
  CoreSession* session = nullptr;
  // The casts recognize only this file's own classes. A null helper or another implementation of
  // the interface leaves `session` null and ends in E_INVALIDARG.
  if (auto* uni = dynamic_cast<HelperUni*>(helper)) session = &uni->Session();
  if (auto* ps = dynamic_cast<HelperPS*>(helper)) session = &ps->Session();
  // The new DEVMODE is checked against this helper's data before the `onlyIf` test, so an
  // unreadable one is an error even when no switch would have taken place.
  if (session == nullptr || !ReadSelections(session->Data(), devmode, size, nullptr, nullptr)) return E_INVALIDARG;
  // Compares addresses, not contents. S_FALSE is a success code, so FAILED does not catch it; a
  // caller who needs to know whether the switch took place must compare with S_OK.
  if (onlyIf != nullptr && session->Current() != onlyIf) return S_FALSE;
  session->SetCurrent(devmode, size);
  return S_OK;
}

}  // namespace qvcoredrv
