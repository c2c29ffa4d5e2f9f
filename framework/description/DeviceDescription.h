// The device description: the compiled description image of the printer
// model wrapped in the lookups that the whole driver uses (by key, by key and
// value, by position among equal keys, whole value lists, top-level features
// by name).
//
// Entries are named by DxdNodeKey handles. Where an operation takes a parent
// handle, a null pointer means the top-level list and a handle with index 0
// an entry without children. Texts handed out point into the image or into
// arrays the description owns, and stay valid while the description lives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <windows.h>

#include "DxdImage.h"
#include "Locks.h"

namespace Kzpf {

// A handle on one entry of the description; a plain value.
struct DxdNodeKey {
  void* reserved = nullptr;  // always zero
  DWORD index = 0;
};

class CDeviceDescription_PlugIn {
 public:
  CDeviceDescription_PlugIn() = default;
  CDeviceDescription_PlugIn(const CDeviceDescription_PlugIn&) = delete;
  CDeviceDescription_PlugIn& operator=(const CDeviceDescription_PlugIn&) = delete;

  virtual ~CDeviceDescription_PlugIn() = default;
  // Appends a handle for every child whose key equals `key`.
  virtual HRESULT FindChildByKey(const DxdNodeKey* parent, const char* key, std::vector<DxdNodeKey>* out);
  // Appends a copy of the value of every child whose key matches (the key
  // exactly, or in prefix mode every key that begins with it).
  virtual HRESULT GetChildValues(const DxdNodeKey* parent, std::vector<std::string>* out, const char* key,
                                 bool prefix) = 0;
  // The values of the matching children as a null-ended array owned by the
  // description, and their count. E_FAIL for a null key.
  virtual HRESULT GetValueList(const DxdNodeKey* parent, const char* const** values, DWORD* count, const char* key,
                               bool prefix) = 0;
  // 1 for a null node, 0 for index 0, else the entry's first-child index.
  virtual DWORD GetFirstChild(const DxdNodeKey* node);
  // The first child with this key and value; "*Feature:" finds the top-level
  // feature of that name whatever the parent (E_FAIL when there is none).
  virtual HRESULT FindEntry(const DxdNodeKey* parent, DxdNodeKey* out, const char* key, const char* value) = 0;
  // The n-th child (from 0) whose key equals `key`.
  virtual HRESULT FindChild(const DxdNodeKey* parent, DxdNodeKey* out, const char* key, DWORD n) = 0;
  // The value text of an entry (null when the index names no entry).
  virtual const char* GetTextByIndex(DWORD index);
  virtual const char* GetText(const DxdNodeKey* node);
  // The node's value text and its length + 1.
  virtual HRESULT GetNodeText(const DxdNodeKey* node, const char** text, DWORD* size) = 0;
  // FindChild, then GetNodeText.
  virtual HRESULT GetValue(const DxdNodeKey* parent, const char** text, DWORD* size, const char* key, DWORD n) = 0;
  // Splits a list text at '(', ',' and ')', trimming spaces and line feeds:
  // "A, B (C)" gives A, B and C.
  virtual bool SplitList(const char* text, std::vector<std::string>* out);
  virtual void SetOption(DWORD option);
  virtual DWORD GetOption();
  // Keeps the folder of `path` (up to and including its last backslash).
  virtual void SetSourcePath(const std::u16string& path);
  virtual std::u16string GetSourcePath();

  // A number that no other description of the process has had: process-wide
  // caches of description texts key their entries by it, so that the texts
  // of two drivers' descriptions (or of a freed and a new one) never mix.
  uint64_t InstanceId() const { return instanceId_; }

 private:
  static uint64_t NextInstanceId();

  std::u16string sourceFolder_;
  DWORD option_ = 0;
  uint64_t instanceId_ = NextInstanceId();
};

class CDeviceDescription_PlugIn_bin : public CDeviceDescription_PlugIn {
 public:
  // Takes the image over; a null image is taken as the empty image.
  explicit CDeviceDescription_PlugIn_bin(std::unique_ptr<DxdBinaryImage> image);

  ~CDeviceDescription_PlugIn_bin() override;
  HRESULT FindChildByKey(const DxdNodeKey* parent, const char* key, std::vector<DxdNodeKey>* out) override;
  HRESULT GetChildValues(const DxdNodeKey* parent, std::vector<std::string>* out, const char* key,
                         bool prefix) override;
  HRESULT GetValueList(const DxdNodeKey* parent, const char* const** values, DWORD* count, const char* key,
                       bool prefix) override;
  DWORD GetFirstChild(const DxdNodeKey* node) override;
  HRESULT FindEntry(const DxdNodeKey* parent, DxdNodeKey* out, const char* key, const char* value) override;
  HRESULT FindChild(const DxdNodeKey* parent, DxdNodeKey* out, const char* key, DWORD n) override;
  const char* GetTextByIndex(DWORD index) override;
  const char* GetText(const DxdNodeKey* node) override;
  HRESULT GetNodeText(const DxdNodeKey* node, const char** text, DWORD* size) override;
  HRESULT GetValue(const DxdNodeKey* parent, const char** text, DWORD* size, const char* key, DWORD n) override;
  // The number of matching children; with `values`, also a new null-ended
  // array of their value texts (owned by the caller).
  virtual DWORD CountChildren(const DxdNodeKey* parent, std::unique_ptr<const char*[]>* values, const char* key,
                              bool prefix);
  // The handle of the first top-level entry (index 1).
  virtual bool GetRoot(DxdNodeKey* out);
  // The first entry of the node's child list; false when it has none.
  virtual bool MoveToFirstChild(const DxdNodeKey* node, DxdNodeKey* out);

  const DxdBinaryImage& Image() const { return *image_; }

 private:
  // The first entry of the parent's list, or 0 when it has no list.
  DWORD ListStart(const DxdNodeKey* parent) const;
  bool KeyMatches(DWORD entry, const char* key, uint16_t keyHash, size_t keyLength, bool prefix) const;
  void BuildFeatureIndex();

  struct ValueList {
    std::unique_ptr<const char*[]> values;
    DWORD count = 0;
  };

  std::unique_ptr<DxdBinaryImage> image_;
  // (list start, key, prefix mode) -> the cached list
  std::map<std::tuple<DWORD, std::string, bool>, ValueList> valueLists_;
  std::unordered_map<std::string, DWORD> featureIndex_;
  bool featureIndexBuilt_ = false;
  CCriticalSection2 lock_;
};

}  // namespace Kzpf
