// The fax cover sheet: a first page with the sender, the destinations and a
// comment, laid out with the plug-in's drawing layer and wrapped into a page
// of the job's language, which the renderer writes before the document's
// pages (item 0x2003 of the render data).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "FaxJob.h"

namespace Kzpf {

class IDataMgr;
class IDeviceModelMgr;

// The growing page buffer as it travels: uint32 used length, uint32
// capacity, then capacity + 4 bytes of data; the byte after the used data
// is always 0.
class PageBuffer {
 public:
  static constexpr uint32_t kInitialCapacity = 1024;
  PageBuffer() : block_(8 + kInitialCapacity + 4, 0) { PutCapacity(kInitialCapacity); }

  // Nothing for length 0; when the length is at least the free space, the
  // capacity first grows by the length rounded down to 1024 bytes, plus 1024.
  void Append(const void* data, size_t length);
  void Append(const std::string& text) { Append(text.data(), text.size()); }
  uint32_t Used() const;
  uint32_t Capacity() const;
  const BYTE* Data() const { return block_.data() + 8; }
  // The block as it lies in memory (capacity + 12 bytes): the item's data.
  const std::vector<BYTE>& Block() const { return block_; }

 private:
  void PutCapacity(uint32_t capacity);
  std::vector<BYTE> block_;
};

// Page size and imageable area in micrometres.
struct FaxPageGeometry {
  SIZE page{};
  RECT imageable{};
};

// "A4" for paper 0, "Letter" for paper 1, else empty.
const char* FaxPaperName(const FaxJobRecord& record);
// From the option's "ImageableArea" (values 4, 2, 3 and 1 are left, top,
// right and bottom) and "PaperDimension" (width, height) of "PaperSize";
// false when the paper or its values cannot be read.
bool GetFaxPageGeometry(IDeviceModelMgr* manager, const FaxJobRecord& record, FaxPageGeometry* geometry);

// The page wrappers of the two languages.
void InjectPostScriptPageStart(const std::string& paper, SIZE pageMicrometres, POINT resolution, PageBuffer* out);
void InjectPostScriptPageEnd(PageBuffer* out);
void InjectPclXlPageStart(const std::string& paper, PageBuffer* out);
void InjectPclXlPageEnd(PageBuffer* out);

// The finished page for the record ("PDLKind" PS or PCL); an empty buffer
// (used 0) when an input is missing, the language is another or the
// paper's geometry cannot be read.
PageBuffer GenerateFaxCoverPage(IDataMgr* data, HANDLE printer, const FaxJobRecord* record, const DEVMODEW* devmode);

}  // namespace Kzpf
