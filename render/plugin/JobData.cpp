/*
 * Takes a block of tagged job data and spreads it over the document info and the renderer context.
 * The block comes either straight through an escape (JobDataEscape, OnRenderData) or from a
 * job-information file that a carrier job wrote earlier (ReadJobData); both ways end in
 * ParseRenderData, which hands its items to ApplyItem. Some items act at once, others wait in the
 * document info's side buffers until TakeTrustMarkingData and TakeFaxCover pass them to the
 * context, so those two have to run after the parse. OnQuery lets the sender read back the state,
 * the DEVMODE parts and the settings list.
 */
#include "JobData.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DeviceModelMgr.h"
#include "DriverInfo.h"
#include "LittleEndian.h"
#include "Escape.h"
#include "FeatureState.h"
#include "JobInfoFile.h"
#include "TraceLog.h"

namespace kzr {
namespace {

// The same bits as -1, so a size returned by OnQuery must stay below it to be told from a failure.
constexpr ULONG kFailed = 0xFFFFFFFFu;

DocumentInfoUni* InfoOf(COemPDEVUni* pdev) { return pdev != nullptr ? pdev->GetDocumentInfo() : nullptr; }

// A settings list cut down to the keywords the description defines.
std::vector<uint8_t> DefinedSettingsOnly(Kzpf::IDeviceModelMgr* manager, uint32_t size, const uint8_t* data) {
  // The list is keyword, value, keyword, value, each ending in a zero byte, with an empty keyword
  // as the end. With only A defined, "A\0" "1\0" "B\0" "2\0" "\0" becomes "A\0" "1\0" "\0", 5
  // bytes. The result has its end mark even when the input is empty or cut short.
  std::vector<uint8_t> kept;
  uint32_t at = 0;
  // Takes one string and steps past its zero. The search is limited to the bytes left, so text
  // without a terminator ends the list instead of running on.
  auto next = [&](std::string* text) {
    if (at >= size) return false;
    const void* end = std::memchr(data + at, 0, size - at);
    if (end == nullptr) return false;
    const uint32_t length = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (data + at));
    text->assign(reinterpret_cast<const char*>(data + at), length);
    at += length + 1;
    return true;
  };
  for (;;) {
    std::string keyword, value, current;
    if (!next(&keyword) || keyword.empty() || !next(&value)) break;
    // The lookup serves only as a test that the keyword exists; the current value it yields is
    // dropped.
    if (FAILED(manager->GetValue(keyword, current))) {
      LogWrite("job data: the setting %s is not one of the description's; passed over", keyword.c_str());
      continue;
    }
    kept.insert(kept.end(), keyword.begin(), keyword.end());
    kept.push_back(0);
    kept.insert(kept.end(), value.begin(), value.end());
    kept.push_back(0);
  }
  kept.push_back(0);
  return kept;
}

// Carries out one item; false marks the whole block as failed in ParseRenderData, though the items
// after it are still applied.
bool ApplyItem(COemPDEVUni* pdev, DocumentInfoUni* info, int32_t tag, uint32_t n, const uint8_t* data) {
  RendererContext* context = pdev->Context();
  // An empty item leaves the side buffer as it was; it doesn't clear what an earlier item put
  // there.
  auto keep = [&](int side) {
    if (n != 0) info->sideBuffers[side].assign(data, data + n);
    return true;
  };
  switch (tag) {
    case kItemJobAttributes:
      if (!LoadJobAttributeBlock(info->JobAttributes(), n, data)) return false;
      info->SetJobAttributesLoaded(true);
      return true;
    case kItemDeviceSettings: {
      if (pdev->GetDeviceModelMgr() == nullptr) return false;
      const std::vector<uint8_t> defined = DefinedSettingsOnly(pdev->GetDeviceModelMgr(), n, data);
      Kzpf::ApplyDeviceSettingsList(pdev->GetDeviceModelMgr(), static_cast<DWORD>(defined.size()), defined.data());
      // Keeps the filtered list, not the bytes received, so selector 5 of OnQuery reports just the
      // settings the description defines.
      if (n != 0) info->sideBuffers[1] = defined;
      return true;
    }
    case kItemFaxCover:
      return keep(0);
    case kItemHeaderFooter:
      // Needs a context, since the escape acts on it directly. The comparison is with 1 because 0
      // and the negative codes both mean the texts were not taken.
      return n == kHeaderFooterBlockSize && context != nullptr &&
             RendererEscapeOn(context, kKovaSetHeaderFooter, n, data, 0, nullptr) == 1;
    case kItemTrustMarking1:
      return keep(2);
    case kItemTrustMarking2:
      return keep(3);
    case kItemTrustValues:
      if (n < 8) return false;
      info->trustMarkingValues[0] = Get32(data, 0);
      info->trustMarkingValues[1] = Get32(data, 4);
      return true;
    // Only stored here: unlike the header/footer and job owner items it can arrive before there is
    // a context. OnRenderData sends it after the parse, once a context exists.
    case kItemEscapeStatus:
      if (n != 12) return false;
      info->hasPendingEscape = true;
      info->pendingEscape = kKovaSetPescStatus;
      info->pendingEscapeData.assign(data, data + n);
      return true;
    case kItemJobOwnerInfo:
      return n == kJobOwnerInfoSize && context != nullptr &&
             RendererEscapeOn(context, kKovaSetJobOwnerInfo, n, data, 0, nullptr) == 1;
    // An unknown tag counts as success, so a block with items this code doesn't know is still
    // accepted.
    default:
      return true;
  }
}

ULONG OnStartDoc(COemPDEVUni* pdev, ULONG inputSize, const void* input) {
  // Eight bytes are required although only the first number, which must be 1, is looked at.
  if (input == nullptr || inputSize < 8 || Get32(input, 0) != 1) return kFailed;
  pdev->SetJobDataState(1);
  return 1;
}

ULONG OnRenderData(COemPDEVUni* pdev, ULONG inputSize, const void* input, ULONG outputSize, void* output) {
  // A carrier job doesn't interpret the data: the block goes unchanged into the file OnJobInfoFile
  // opened, for ReadJobData to parse later. One block fills one file, hence the close and the
  // reset of the handle right after the write.
  if (pdev->IsCarrierJob() && pdev->JobInfoFile() != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    if (input == nullptr || !WriteFile(pdev->JobInfoFile(), input, inputSize, &written, nullptr) ||
        written != inputSize)
      return kFailed;
    CloseHandle(pdev->JobInfoFile());
    pdev->SetJobInfoFile(INVALID_HANDLE_VALUE);
    return 1;
  }
  DocumentInfoUni* info = InfoOf(pdev);
  if (info == nullptr) return 1;
  if (ParseRenderData(pdev, inputSize, input) != static_cast<int>(inputSize)) return kFailed;
  // Job data that arrives while the document is open reaches its job too.
  if (pdev->Context() != nullptr && (pdev->Context()->flags & kFlagDocumentOpen)) {
    // Both calls must follow the parse, which fills the side buffers they read. The fax cover is
    // also a pointer into its buffer, and assigning a new item may have moved that memory.
    TakeTrustMarkingData(pdev, pdev->Context());
    TakeFaxCover(pdev, pdev->Context());
  }
  if (info->hasPendingEscape && pdev->Context() != nullptr) {
    // Cleared before the call, so the escape is sent once whatever its result.
    info->hasPendingEscape = false;
    const ULONG result = RendererEscapeOn(pdev->Context(), info->pendingEscape,
                                          static_cast<ULONG>(info->pendingEscapeData.size()),
                                          info->pendingEscapeData.data(), outputSize, output);
    if (result == kFailed) return kFailed;
  }
  return 1;
}

// The size of the core driver's private part that follows the public part,
// or 0; -1 when the DEVMODE's own sizes do not hold the field.
int64_t CorePartSize(const DEVMODEW* devmode, uint32_t fieldAt, uint32_t threshold) {
  // A driver part too short to hold the field counts as no core part, not as an error. The field's
  // offset is counted from the end of the public part: with a dmSize of 220 and fieldAt 8, the
  // size is read at byte 228.
  if (devmode->dmDriverExtra <= threshold) return 0;
  if (uint32_t{devmode->dmDriverExtra} < fieldAt + 2) return -1;
  const uint16_t size = Get16(devmode, uint32_t{devmode->dmSize} + fieldAt);
  return size <= devmode->dmDriverExtra ? size : -1;
}

ULONG OnQuery(COemPDEVUni* pdev, SURFOBJ* surface, ULONG inputSize, const void* input, ULONG outputSize,
              void* output) {
  // The request is exactly two numbers: the selector and a zero.
  if (input == nullptr || inputSize != 8 || Get32(input, 4) != 0) return kFailed;
  const uint32_t selector = Get32(input, 0);
  switch (selector) {
    case 2:
    case 6:
      if (output == nullptr || outputSize != 8) return kFailed;
      std::memset(output, 0, 8);
      // Selector 2 answers 2 once OnStartDoc has set the state to 1; selector 6 answers 1 in
      // states 2 and 3. Otherwise the answer is 0. Both return 8, the bytes written.
      if (selector == 2) Put32(output, 0, pdev->JobDataState() == 1 ? 2 : 0);
      else Put32(output, 0, pdev->JobDataState() == 2 || pdev->JobDataState() == 3 ? 1 : 0);
      return 8;
    case 3:
    case 4: {
      auto* pdevobj = reinterpret_cast<PDEVOBJ>(surface->dhpdev);
      const DEVMODEW* devmode = pdevobj->pPublicDM;
      // dmSize and dmDriverExtra lie before dmFields, so this makes sure the public part reaches
      // far enough to include them.
      if (devmode == nullptr || devmode->dmSize < offsetof(DEVMODEW, dmFields)) return kFailed;
      const int64_t core = selector == 3 ? CorePartSize(devmode, 8, 10) : CorePartSize(devmode, 114, 116);
      if (core < 0) return kFailed;
      // The plug-in's own copy of its part is preferred to the one in the PDEVOBJ; either way the
      // part begins with its size, which is then held against the block it came from.
      const void* plugin = pdev->GetPrivateDevmode() != nullptr ? pdev->GetPrivateDevmode() : pdevobj->pOEMDM;
      uint32_t pluginSize = 0;
      if (plugin != nullptr) {
        pluginSize = Get32(plugin, 0);
        // The part's own size may claim no more than the block holds.
        if (pdev->GetPrivateDevmode() != nullptr && pluginSize > pdev->PrivateDevmodeSize()) return kFailed;
        if (pdev->GetPrivateDevmode() == nullptr && pluginSize > devmode->dmDriverExtra) return kFailed;
      }
      // Public part, core part and plug-in part are laid end to end: 220 + 1000 + 500 gives 1720.
      // The sum is made in 64 bits so it can't wrap before the limit is tested.
      const uint64_t total = uint64_t{devmode->dmSize} + static_cast<uint64_t>(core) + pluginSize;
      if (total > 0x7FFFFFFF) return kFailed;
      // With no output, or too small a one, nothing is copied but the total is still returned, so
      // a sender can ask for the size first and call again.
      if (output != nullptr && outputSize >= total) {
        auto* out = static_cast<uint8_t*>(output);
        std::memcpy(out, devmode, devmode->dmSize + static_cast<size_t>(core));
        if (pluginSize != 0) std::memcpy(out + devmode->dmSize + core, plugin, pluginSize);
      }
      return static_cast<ULONG>(total);
    }
    case 5: {
      DocumentInfoUni* info = InfoOf(pdev);
      if (info == nullptr) return kFailed;
      const std::vector<uint8_t>& list = info->sideBuffers[1];
      // The size is returned even when nothing is copied; 0 means no list has been kept.
      if (output != nullptr && outputSize >= list.size() && !list.empty())
        std::memcpy(output, list.data(), list.size());
      return static_cast<ULONG>(list.size());
    }
    default:
      return kFailed;
  }
}

// In a helper job: the file the job data that follow go into; a failure
// when it cannot be made, so that the sender knows they will reach no job.
ULONG OnJobInfoFile(COemPDEVUni* pdev, ULONG inputSize, const void* input) {
  if (!pdev->IsCarrierJob()) return 1;
  if (input == nullptr) return kFailed;
  // The name: UTF-16 with its terminator, inside the input.
  const auto* text = static_cast<const char16_t*>(input);
  // Counts whole UTF-16 units, so an odd last byte is ignored.
  const size_t units = inputSize / 2;
  size_t length = 0;
  while (length < units && text[length] != 0) ++length;
  // No terminator was found within the input.
  if (length == units) return kFailed;
  const std::u16string name(text, length);
  std::u16string folder;
  // Has to come before the name is joined to the folder, because the path is built from it
  // unchanged.
  if (!IsJobInfoFileName(name)) {
    LogWrite("job data: a job-information file name of another form was refused");
    return kFailed;
  }
  if (!JobInfoFolder(&folder)) return kFailed;
  // The earlier file is closed and its handle reset before the new one is made, so a failed
  // creation leaves no stale handle for OnRenderData to write to.
  if (pdev->JobInfoFile() != INVALID_HANDLE_VALUE) CloseHandle(pdev->JobInfoFile());
  pdev->SetJobInfoFile(INVALID_HANDLE_VALUE);
  // A file that is there already is not ours to replace.
  HANDLE file = Kzpf::CreateJobInfoFile(folder + name);
  if (file == INVALID_HANDLE_VALUE) return kFailed;
  pdev->SetJobInfoFile(file);
  return 1;
}

ULONG OnPrivateBlock(COemPDEVUni* pdev, ULONG inputSize, const void* input) {
  DocumentInfoUni* info = InfoOf(pdev);
  // The magic number takes 4 bytes and the attribute block follows it. The answer is 1 even for a
  // block that isn't taken; only the loaded flag shows whether the attributes were.
  if (input != nullptr && inputSize >= 4 && Get32(input, 0) == kPrivateBlockMagic && info != nullptr &&
      LoadJobAttributeBlock(info->JobAttributes(), inputSize - 4, static_cast<const uint8_t*>(input) + 4))
    info->SetJobAttributesLoaded(true);
  return 1;
}

}  // namespace

// Reads a 16-byte header ("KzJI", version 2, entry count) and then entries of index, type, length
// and bytes, packed without padding. A 4-byte value takes 16 bytes, so a second entry would start
// at 32.
bool LoadJobAttributeBlock(Kzpf::JobAttributeTable* table, uint32_t size, const void* data) {
  if (table == nullptr || data == nullptr || size < 16) return false;
  const auto* b = static_cast<const uint8_t*>(data);
  if (std::memcmp(b, "KzJI", 4) != 0 || Get32(b, 4) != 2) return false;
  const uint32_t count = Get32(b, 8);
  uint32_t at = 16;
  bool ok = true;
  for (uint32_t i = 0; i < count; ++i) {
    // at never passes size, so the subtraction can't wrap. These checks also bound the loop: a
    // count larger than the data ends here.
    if (size - at < 12) return false;
    const uint32_t index = Get32(b, at), type = Get32(b, at + 4), length = Get32(b, at + 8);
    at += 12;
    if (length > size - at) return false;
    // A bad entry makes the result false but its length is still sound, so the rest is read.
    // Entries already set stay in the table.
    if (index >= static_cast<uint32_t>(Kzpf::kJobAttributeCount) ||
        type != static_cast<uint32_t>(Kzpf::JobAttributeTable::TypeOf(static_cast<int>(index))) ||
        !Kzpf::JobAttributeTableSetBytes(table, static_cast<int>(index), b + at, length))
      ok = false;
    at += length;
  }
  return ok;
}

// Returns the size when the block and all its items were taken, otherwise -1. A failure doesn't
// undo the items applied before it.
int ParseRenderData(COemPDEVUni* pdev, uint32_t size, const void* data) {
  DocumentInfoUni* info = InfoOf(pdev);
  if (info == nullptr || data == nullptr || size <= 15) return -1;
  // Lengths are checked and then used on this one copy, so a change to the sender's buffer in
  // between has no effect.
  const std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  const uint8_t* b = copy.data();
  const int32_t mark = static_cast<int32_t>(Get32(b, 0));
  const uint32_t headerLength = Get32(b, 4);
  if (mark != -2 || headerLength < 12 || Get32(b, 8) < 0x10000 || static_cast<int32_t>(Get32(b, 12)) < 0 ||
      headerLength > size - 8)
    return -1;
  // The header length counts from byte 8, so a header of 12 puts the first item at 20. The
  // position is 64-bit, so a large item length can't wrap it.
  uint64_t at = 8 + uint64_t{headerLength};
  bool ok = true;
  while (at + 8 <= size) {
    const int32_t tag = static_cast<int32_t>(Get32(b, at));
    if (tag == kItemEnd) break;
    const uint32_t n = Get32(b, at + 4);
    if (n > size - at - 8) return -1;  // runs past the data
    if (!ApplyItem(pdev, info, tag, n, b + at + 8)) ok = false;
    // Items are padded to 4 bytes: one with 5 bytes of data takes 8 + 8 = 16. The padding of the
    // last may lead past the end, which simply ends the loop.
    at += 8 + ((uint64_t{n} + 3) & ~uint64_t{3});
  }
  return ok ? static_cast<int>(size) : -1;
}

bool JobInfoFolder(std::u16string* folder) { return Kzpf::GetTempFolderForUser(folder); }

bool JobInfoFileName(const JOB_INFO_1W& job, std::u16string* name) {
  if (name == nullptr) return false;
  *name = Kzpf::JobInfoFileName(job);
  return true;
}

bool IsJobInfoFileName(const std::u16string& name) { return Kzpf::IsJobInfoFileName(name); }

// Gives the context its own copies, freed at the next call; the side buffers stay with the
// document info. Returns -1 without a context or when a copy fails, and 0 when there is nothing to
// take.
int TakeTrustMarkingData(COemPDEVUni* pdev, RendererContext* context) {
  if (context == nullptr) return -1;
  // A new document starts without the parts of the one before.
  context->jobTrustValuesGiven = 0;
  for (auto& part : context->trustMarkingData) {
    if (part.data != nullptr) GlobalFree(part.data);
    part = {0, nullptr};
  }
  DocumentInfoUni* info = pdev != nullptr ? InfoOf(pdev) : nullptr;
  if (info == nullptr) return 0;
  int result = 0;
  for (int part = 0; part < 2; ++part) {
    const std::vector<uint8_t>& from = info->sideBuffers[2 + part];
    if (from.empty()) continue;
    auto& to = context->trustMarkingData[part];
    to.data = static_cast<BYTE*>(GlobalAlloc(GPTR, from.size()));
    // The part stays at size 0 with a null pointer, and the other one is still tried.
    if (to.data == nullptr) {
      result = -1;
      continue;
    }
    std::memcpy(to.data, from.data(), from.size());
    to.size = static_cast<uint32_t>(from.size());
  }
  // The two values are passed on only together with at least one part.
  if (!info->sideBuffers[2].empty() || !info->sideBuffers[3].empty()) {
    context->jobTrustValues[0] = info->trustMarkingValues[0];
    context->jobTrustValues[1] = info->trustMarkingValues[1];
    context->jobTrustValuesGiven = 1;
  }
  return result;
}

bool TakeFaxCover(COemPDEVUni* pdev, RendererContext* context) {
  if (context == nullptr) return false;
  // Reset first, so each refusal below leaves the context without a cover page.
  context->pendingFaxCover = nullptr;
  DocumentInfoUni* info = pdev != nullptr ? InfoOf(pdev) : nullptr;
  if (info == nullptr) return false;
  std::vector<uint8_t>& cover = info->sideBuffers[0];
  // The count at 0, the page from 8; byte 13 is the page's media size.
  if (cover.size() < 14) return false;
  const uint32_t count = Get32(cover.data(), 0);
  // The count covers the page alone: in a block of 20 bytes it may be 6 to 12.
  if (count < 6 || count > cover.size() - 8) {
    LogWrite("job data: the fax cover page's byte count exceeds its block; not printed");
    return false;
  }
  // The context borrows this pointer to the start of the block, count included. It holds only
  // while the side buffer is unchanged, and must not be freed.
  context->pendingFaxCover = cover.data();
  return true;
}

// Finds the file by the name derived from the job, parses it and deletes it. True means it was
// read whole, even if the parser then refused it.
bool ReadJobData(COemPDEVUni* pdev, HANDLE printer, DWORD jobId) {
  if (pdev == nullptr || InfoOf(pdev) == nullptr) return false;
  Kzpf::JobInfoHolder job(printer, jobId, 1);
  std::u16string name, folder;
  if (!job.Query() || job.Info1() == nullptr || !JobInfoFileName(*job.Info1(), &name) || !JobInfoFolder(&folder))
    return false;
  const std::u16string path = folder + name;
  // Only a file the job's own user made carries that job's data: one
  // another account left under the name is neither read nor deleted.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  const std::u16string user = job.Info1()->pUserName != nullptr ? job.Info1()->pUserName : u"";
  if (!Kzpf::IsJobInfoFileOwnedBy(path, user)) {
    LogWrite("job data: a job-information file of another owner was not read");
    return false;
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Read once, whole; what it holds is checked by the parser.
  bool read = false;
  const DWORD size = GetFileSize(file, nullptr);
  // Over 15 bytes, as the parser requires, and at most 64 MiB, which bounds the allocation below.
  if (size != INVALID_FILE_SIZE && size > 15 && size <= 64u * 1024 * 1024) {
    std::vector<uint8_t> data(size);
    DWORD got = 0;
    if (ReadFile(file, data.data(), size, &got, nullptr) && got == size) {
      read = true;
      if (ParseRenderData(pdev, size, data.data()) != static_cast<int>(size))
        LogWrite("job data: the job-information file was refused");
      else
        LogWrite("job data: taken from the job-information file");
    }
  }
  // Closed before the deletion: the handle was opened without delete sharing, so Windows would
  // refuse to delete the file while it is open.
  CloseHandle(file);
  DeleteFileW(path.c_str());
  return read;
}

// Returns 0 for an escape it doesn't handle or a surface without a device; the handlers use
// 0xFFFFFFFF for failure.
ULONG JobDataEscape(SURFOBJ* surface, ULONG escape, ULONG inputSize, const void* input, ULONG outputSize,
                    void* output) {
  if (surface == nullptr || surface->dhpdev == nullptr) return 0;
  COemPDEVUni* pdev = PdevOfSurface(surface);
  if (pdev == nullptr) return 0;
  switch (escape) {
    case kEscQuerySupport: {
      if (input == nullptr || inputSize < 4) return 0;
      const uint32_t code = Get32(input, 0);
      // This list must agree with the cases below: an escape added there is reported as
      // unsupported until it is named here too. kDpePageDecoration is absent because its case
      // answers 0.
      for (uint32_t listed : {kPrivateBlock, kDpeRenderData, kDpeQuery, kDpeStartDoc, kDpeJobInfoFile})
        if (listed == code) return 1;
      return 0;
    }
    case kDpeRenderData:
      return OnRenderData(pdev, inputSize, input, outputSize, output);
    case kDpeStartDoc:
      return OnStartDoc(pdev, inputSize, input);
    case kDpeQuery:
      return OnQuery(pdev, surface, inputSize, input, outputSize, output);
    case kDpeJobInfoFile:
      return OnJobInfoFile(pdev, inputSize, input);
    case kDpePageDecoration:
      return 0;
    case kPrivateBlock:
      return OnPrivateBlock(pdev, inputSize, input);
    default:
      return 0;
  }
}

}  // namespace kzr
