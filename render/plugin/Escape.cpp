/*
 * Answers the escape calls that reach the renderer through a printing surface. RendererEscape
 * finds the context behind the surface, and RendererEscapeOn traces the call, separates support
 * queries from real calls and hands each code to its handler. Handlers check buffer sizes, then
 * read or change state kept in the context: stamp modes, header and footer texts, the job owner
 * record and escapeStatus. The PESC group works only while its gate is open, which an earlier
 * private gate call does. InitEscapeStatus sets that state up, and EndJobEscapes wipes the
 * passwords and frees the texts.
 */
#include "Escape.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Brush.h"
#include "DeviceParams.h"
#include "LittleEndian.h"
#include "DirectImage.h"
#include "EscapeRequests.h"
#include "GraphicsState.h"
#include "JobControl.h"
#include "JobFrame.h"
#include "JobServices.h"
#include "LayoutPlacement.h"
#include "PageRecords.h"
#include "PageState.h"
#include "PaperGeometry.h"
#include "PclXl.h"
#include "PdevJob.h"
#include "Plugin.h"
#include "Support.h"
#include "TraceLog.h"

namespace kzr {
namespace {

// The same bits as Result(-1). Handlers use it for bad arguments or failed work, while 0 stands
// for an escape that is not available or not handled.
constexpr ULONG kFailed = 0xFFFFFFFFu;
// Carries a signed error code in the unsigned return type; Result(-4) comes back as 0xFFFFFFFC,
// which a caller reading it as signed sees as -4.
inline ULONG Result(int value) { return static_cast<ULONG>(static_cast<LONG>(value)); }

struct EscapeName {
  uint32_t code;
  const char* name;
};
// Serves the trace only: the switch in RendererEscapeOn decides what is handled. A code handled
// there but absent here would be traced as not supported. The lookup is linear, so the order of
// entries does not matter.
constexpr EscapeName kEscapeNames[] = {
    {20, "GETTECHNOLOGY"},
    {0x1071, "PESC_PRIVATEGATE"},
    {0x1072, "PESC_DIRECT_BLT"},
    {0x1073, "PESC_SET_PAGE_COLORMODE"},
    {0x1074, "PESC_LAYOUT"},
    {0x1078, "PESC_TMB_INTERACTION"},
    {0x1080, "PESC_JOBOWNER"},
    {0x1081, "PESC_ACCOUNTID"},
    {0x1082, "PESC_JOBOWNERPASSWORD"},
    {0x1083, "PESC_BILLINGID"},
    {0x1084, "PESC_BILLINGIDPASSWORD"},
    {0x1085, "PESC_LOGINNAME"},
    {0x1086, "PESC_DOCNAME"},
    {17, "SETCOPYCOUNT"},
    {0x5001, "KOVAESC_GETPAGEINFO"},
    {0x5003, "KOVAESC_GETSETSTAMPMODE"},
    {0x5004, "KOVAESC_SETPAPEROFFSET"},
    {0x5006, "KOVAESC_GETHEADERFOOTER"},
    {0x5007, "KOVAESC_SETHEADERFOOTER"},
    {0x5008, "KOVAESC_GETSETHEADERMODE"},
    {0x500D, "KOVAESC_GETHEADERFOOTERPAGENUM"},
    {0x5028, "KOVAESC_GETPESC_STATUS"},
    {0x5029, "KOVAESC_SETPESC_STATUS"},
    {0x502B, "KOVAESC_DISABLEFORMFILE"},
    {0x502E, "KOVAESC_GET_TMBDATA"},
    {0x5033, "KOVAESC_SET_JOBOWNERINFO"},
    {0x5034, "KOVAESC_GET_JOBOWNERINFO"},
    {0x5044, "KOVAESC_GETSETCALLSTARTPAGE"},
    {0x5043, "KOVAESC_GET_JOBID"},
    {19, "PASSTHROUGH"},
};

// Returns null for a code that has no entry, and the caller picks its trace text by that.
const char* EscapeNameOf(uint32_t code) {
  for (const EscapeName& e : kEscapeNames)
    if (e.code == code) return e.name;
  return nullptr;
}

// The lowest and highest stream version InitEscapeStatus accepts as a level; anything outside the
// range falls back to the lower one.
constexpr uint32_t kLevel20 = 0x02000000u, kLevel21 = 0x02010000u;



// Cleared so that the compiler keeps the stores.
void WipeBytes(void* bytes, size_t count) {
  // A plain memset on a buffer that is not read again may be dropped as a dead store. Writes
  // through a volatile pointer have to be carried out, so password bytes do not linger on the
  // stack.
  volatile auto* p = static_cast<volatile uint8_t*>(bytes);
  while (count-- != 0) *p++ = 0;
}

// A support query can arrive without a valid context, and the dispatcher has set the pointer to
// null by then. Such a query gets kParamError here instead of a parameter lookup on null.
uint64_t CheckedFlag(RendererContext* context, uint16_t number) {
  return context != nullptr ? GetParamChecked(context, number, kParamFlag, 4) : kParamError;
}

// True only when the device value exists and is exactly "True", case included. A null context, no
// pdev or a failed lookup all count as not supported.
bool CapSupport(RendererContext* context, const char* keyword) {
  char value[33] = {};
  return context != nullptr && context->pdev != nullptr &&
         Kzpf::PdevGetDeviceValue(context->pdev, keyword, sizeof(value), value) && std::strcmp(value, "True") == 0;
}

// ---- Header/footer texts ------------------------------------------------------------------------------
struct HeaderFooterTexts {
  // Each text buffer is allocated by StoreText when a non-empty text first arrives and stays null
  // until then. The sizes match the fields of the header/footer block, so whole fields are copied
  // without measuring the text.
  BYTE* userName;  // 128 bytes
  BYTE* userId;    // 66 bytes
  BYTE* document;  // 522 bytes
  uint32_t value;
  BYTE* date;  // 22 bytes
  BYTE* time;  // 12 bytes
};

// The context holds the texts as an untyped pointer. The result is null until EscSetHeaderFooter
// has run and again after FreeTexts; the context itself must not be null.
HeaderFooterTexts* TextsOf(RendererContext* context) {
  return static_cast<HeaderFooterTexts*>(context->headerFooterTexts);
}

// Frees the buffers before the structure that points to them, then clears the context's pointer. A
// second call therefore does nothing, and a later EscSetHeaderFooter starts with a new structure.
void FreeTexts(RendererContext* context) {
  HeaderFooterTexts* t = TextsOf(context);
  if (t == nullptr) return;
  for (BYTE* p : {t->userName, t->userId, t->document, t->date, t->time})
    if (p != nullptr) GlobalFree(p);
  GlobalFree(t);
  context->headerFooterTexts = nullptr;
}

// Copies `size` bytes into the buffer, made on first use; false without memory.
bool StoreText(BYTE** buffer, const BYTE* from, size_t size) {
  // The buffer keeps the size of its first allocation, so every call for the same buffer has to
  // pass the same size. Later texts overwrite the earlier one in place.
  if (*buffer == nullptr) *buffer = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
  if (*buffer == nullptr) return false;
  std::memcpy(*buffer, from, size);
  return true;
}

// ---- Standard escapes ---------------------------------------------------------------------------------
ULONG EscSetCopyCount(RendererContext* context, ULONG inputSize, const void* input, ULONG outputSize, void* output) {
  // Only the first four bytes of the input are used, so a larger buffer is accepted too.
  if (context == nullptr || input == nullptr || inputSize < 4) return kFailed;
  const uint32_t asked = Get32(input, 0);
  char text[32] = {};
  uint32_t maximum = 0;
  if (context->pdev != nullptr &&
      Kzpf::PdevGetFeatureKeywordValue(context->pdev, "Copies", "*MaxValue:", sizeof(text), text))
    maximum = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  // A maximum of 0 means that no limit was found, or that its text held no number, and the request
  // stands. The result is then held to 1 through 0xFFFF because the context keeps 16 bits. With a
  // maximum of 99, a request for 500 gives 99 and a request for 0 gives 1.
  uint32_t copies = maximum != 0 ? std::min(asked, maximum) : asked;
  copies = std::min<uint32_t>(copies, 0xFFFF);
  if (copies == 0) copies = 1;
  context->copies = static_cast<uint16_t>(copies);
  // The caller and the device parameter both get the count after limiting, not the one asked for.
  if (output != nullptr && outputSize >= 4) Put32(output, 0, copies);
  SetDeviceParam(0x000C, context, &copies);
  return 1;
}

ULONG EscGetTechnology(RendererContext* context, const void* input, ULONG outputSize, void* output) {
  if (context == nullptr || input == nullptr) return 0;
  // Five bytes are written, the four characters and their terminating NUL, so a four-byte buffer
  // is refused.
  if (output == nullptr || outputSize <= 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(output, "PCL6", 5);
  return 1;
}

// Expects a valid context, which RendererEscapeOn has checked for every call that is not a query.
// Raw data needs an open logical page to go into, so one is begun first if none is open; if that
// fails, nothing is passed through.
ULONG EscPassThrough(RendererContext* context, ULONG inputSize, const void* input) {
  if (input == nullptr || inputSize < 2) return kFailed;
  if (!(context->jobState & kLogicalPageOpen) && EnsurePageBegun(context) != 0) return kFailed;
  return Result(static_cast<int>(PxlPassThrough(context, inputSize, static_cast<const uint8_t*>(input))));
}

// ---- Job-generation escapes -----------------------------------------------------------------------------
bool SideOpen(const RendererContext* context) {
  return (context->jobState & (kJobStarted | kJobBegun | kSideOpen)) == (kJobStarted | kJobBegun | kSideOpen);
}

// Fills twelve bytes of flags followed by eight floats. A four-byte input other than 0 asks about
// the page the counter stands at; otherwise the answer is for the next page. With no side open the
// call still succeeds and returns all zeros.
ULONG EscGetPageInfo(RendererContext* context, ULONG inputSize, const void* input, ULONG outputSize, void* output) {
  if (context == nullptr || output == nullptr || outputSize != kPageInfoSize) return kFailed;
  const bool current = input != nullptr && inputSize == 4 && Get32(input, 0) != 0;
  uint32_t flags[3] = {0, 0, 0};
  float rects[8] = {};
  if (SideOpen(context)) {
    const JobSettings& settings = context->jobSettings;
    // The divisor of the remainders below, so 0 has to be refused before they are taken.
    const uint16_t n = settings.pagesPerSide;
    if (n == 0) return kFailed;
    // Stops at 0xFFFF instead of wrapping to 0, which would make a late page look like the first
    // one.
    auto plusOne = [](uint16_t v) { return v == 0xFFFF ? v : static_cast<uint16_t>(v + 1); };
    uint16_t p = context->counters.logicalPageCounter, side = context->counters.sideCounter;
    bool endsSide;
    if (!current) {
      // With 2 pages a side and a counter of 1, the next page is 2 and 2 % 2 is 0: it ends the
      // side, and the side number moves on to the one it completes. With a counter of 2 the next
      // page is 3, which ends nothing.
      p = plusOne(p);
      endsSide = p % n == 0;
      if (endsSide) side = plusOne(side);
    } else {
      // Here the counter is taken as it stands. With 2 pages a side, counter 1 lies inside an
      // unfinished side, so the side number is one more than the sides ended. Counter 2 has just
      // finished its side, and the number already counts it.
      endsSide = p % n == 0;
      if (!endsSide) side = plusOne(side);
    }
    const bool pageOpen = (context->jobState & kLogicalPageOpen) != 0;
    // When ends without a start are ignored, a page that was never opened cannot complete a side.
    if (endsSide && settings.ignoreEndPageWithoutStart && !pageOpen) endsSide = false;
    const bool firstOnly = settings.evaluated.firstPageOnly != 0;
    // At first this only says whether the moment fits: the next page ends its side, or the current
    // page lies in an unfinished one. The settings are applied further down.
    flags[0] = current ? !endsSide : endsSide;
    // Footers are announced for the next page only, and only while a logical page is open. Under
    // the first-page-only setting the page number must be 1, whereas the header test below
    // compares the side number.
    flags[1] = !current && settings.footerStamping && pageOpen && (!firstOnly || p == 1) ? 1 : 0;
    if (!(context->jobState & kDrawingBegun)) flags[0] = 0;
    flags[2] = flags[0];
    // The yes or no worked out so far is split in two: the first flag becomes the answer for
    // headers, the third the answer for the other stamp items. If the moment does not fit, both
    // stay 0.
    if (flags[0] == 1) {
      flags[0] = settings.headerStamping && (!firstOnly || side == 1) ? 1 : 0;
      flags[2] = settings.stampItems ? 1 : 0;
    }
    const uint32_t r = static_cast<uint32_t>(GetParamUShort(context, 0x0014));
    const PaperRecord sheet = SheetPaper(context);
    // The first four floats describe the document's paper and the last four the sheet it is
    // printed on, each as left, top, right, bottom.
    const PaperRecord* papers[2] = {&context->documentPaper, &sheet};
    for (int i = 0; i < 2; ++i) {
      const uint32_t v[4] = {papers[i]->left, papers[i]->top, papers[i]->right, papers[i]->bottom};
      // Scaled by r / 18432 with the fraction dropped: at r = 600 an edge of 18432 becomes 600.
      // The product is formed in 64 bits because a 32-bit edge times r could overflow.
      for (int k = 0; k < 4; ++k)
        rects[i * 4 + k] = static_cast<float>(static_cast<uint32_t>(uint64_t{v[k]} * r / 18432));
    }
    // Under the user's own margins the decorations' page is what they leave
    // of the paper, as it is the area GDI prints on.
    if (uint16_t m[4]; UserMarginsInForce(context, m)) {
      const auto dots = [r](uint32_t tenths) { return static_cast<float>(uint64_t{tenths} * r / 254); };
      // The margins come in the order left, right, top, bottom, while the rectangle is left, top,
      // right, bottom, hence the crossed indices. Right and bottom are measured back from the
      // sheet's full size. A margin of 50 at r = 600 gives 50 * 600 / 254, cut to 118 dots.
      rects[4] = dots(m[0]), rects[5] = dots(m[2]);
      rects[6] = static_cast<float>(static_cast<uint32_t>(uint64_t{sheet.width} * r / 18432)) - dots(m[1]);
      rects[7] = static_cast<float>(static_cast<uint32_t>(uint64_t{sheet.height} * r / 18432)) - dots(m[3]);
    }
    // A side whose drawing stands in landscape on the sheet sees the sheet turned.
    if (PlacementLandscape(context)) {
      // Exchanging x and y in both corners turns the rectangle. Only the sheet's four values
      // change; the document paper's stay as they were.
      std::swap(rects[4], rects[5]);
      std::swap(rects[6], rects[7]);
    }
  }
  std::memcpy(output, flags, 12);
  std::memcpy(static_cast<BYTE*>(output) + 12, rects, 32);
  return 1;
}

// Serves both the stamp mode and the header mode escape, told apart by `header`. The mode in force
// is written out before the input is looked at, so a caller can read the old value and set a new
// one in one call. Without a four-byte input the call only reads.
ULONG EscGetSetStampMode(RendererContext* context, ULONG inputSize, const void* input, ULONG outputSize,
                         void* output, bool header) {
  if (context == nullptr) return kFailed;
  if (output != nullptr && outputSize == 4)
    Put32(output, 0, header ? static_cast<uint32_t>(context->headerMode) : static_cast<uint32_t>(IsStampActive(context)));
  if (input == nullptr || inputSize != 4) return 1;
  // Any value but 1 turns both modes off, whichever of the two escapes was used.
  if (Get32(input, 0) != 1) return SetStampMode(context, 0, 0) == 0 ? 1 : kFailed;
  const JobSettings& s = context->jobSettings;
  const bool bookletSwitch = BookletHeaderFooterSwitch(context);
  int result = 0;
  if (header) {
    // Booklet headers go where the page was placed when its stamps began.
    if (bookletSwitch && s.headerStamping) result |= RecordPlacement(context, context->stampPlacement);
    // Header mode and stamp mode exclude each other here: this branch sets header mode with stamps
    // off, and the other one sets stamps with header mode off.
    result |= SetStampMode(context, 0, 1);
  } else {
    // Footers of a booklet or of several pages a side, and booklet headers,
    // are drawn over the logical page: the placement is kept and the clip
    // is the logical page's.
    if ((bookletSwitch && s.headerStamping) || (s.bookletMode && s.footerStamping) ||
        (s.pagesPerSide > 1 && s.footerStamping)) {
      // This copy is what the header branch records as the placement later, so it must be taken
      // before anything moves the page. Without a recorder the earlier matrix is kept.
      if (context->pageRecorder != nullptr)
        std::memcpy(context->stampPlacement, context->pageRecorder->placement.matrix, sizeof(context->stampPlacement));
      result |= SetClipToPage(context);
      // The clip was just changed in the output, so the cached clip state is reset with it and the
      // new rectangle is not judged against an old clip.
      context->graphicsStateCache.clipState = 0;
      const PageLayoutSettings& layout = context->layout;
      // Converted to dots with the fraction dropped: a width of 2100 at a resolution of 600 gives
      // 2100 * 600 / 254 = 4960.
      const int32_t width = static_cast<int32_t>(uint32_t{layout.logicalRecord.width} * layout.resolution / 254);
      const int32_t height = static_cast<int32_t>(uint32_t{layout.logicalRecord.height} * layout.resolution / 254);
      result |= SetClipRect(context, 0, 0, width, height);
    }
    result |= SetStampMode(context, 1, 0);
  }
  return result == 0 ? 1 : kFailed;
}

// The page number a header or footer prints: while a side is open, the
// number of that side (the sides ended so far count the pages before it);
// between sides, the sides ended.
uint16_t HeaderFooterPageNumber(const RendererContext* context) {
  // With two sides ended and a third open the number is 3; once the third has ended, the counter
  // itself says 3. At 0xFFFF the number stays put instead of wrapping to 0.
  const uint16_t ended = context->counters.sideCounter;
  return SideOpen(context) && ended != 0xFFFF ? static_cast<uint16_t>(ended + 1) : ended;
}

ULONG EscGetHeaderFooter(RendererContext* context, ULONG outputSize, void* output) {
  if (context == nullptr || output == nullptr || outputSize != kHeaderFooterBlockSize) return kFailed;
  auto* out = static_cast<BYTE*>(output);
  std::memset(out, 0, kHeaderFooterBlockSize);
  HeaderFooterTexts* t = TextsOf(context);
  // Written before the check for stored texts, so the block holds the page number even when the
  // call reports failure because no texts were set.
  Put16(out, 732, HeaderFooterPageNumber(context));
  if (t == nullptr) return kFailed;
  // The items asked for and where each goes; an item at 0xFFFF is not
  // printed and its text stays out (its first character 0).
  const EvaluatedJob& job = context->jobSettings.evaluated;
  Put32(out, 0, job.itemsRequested);
  enum { kUserName, kUserId, kDocumentName, kPageNumber, kDate, kTime };
  // The position is compared as 16 bits, the form in which it is written to the block, so a stored
  // -1 also counts as 0xFFFF.
  auto printed = [&](int item) { return static_cast<uint16_t>(job.itemPositions[item]) != 0xFFFF; };
  for (int item = 0; item < 6; ++item) Put16(out, 4 + 2 * item, static_cast<uint16_t>(job.itemPositions[item]));
  if (t->userName != nullptr && printed(kUserName)) std::memcpy(out + 16, t->userName, 128);
  if (t->userId != nullptr && printed(kUserId)) std::memcpy(out + 144, t->userId, 66);
  // 520 bytes of the name; the word after them stays 0 and ends it.
  if (printed(kDocumentName)) std::memcpy(out + 210, context->jobSettings.documentName, 520);
  if (t->date != nullptr && printed(kDate)) std::memcpy(out + 734, t->date, 22);
  if (t->time != nullptr && printed(kTime)) std::memcpy(out + 756, t->time, 12);
  return 1;
}

// The user id the printer's accounting settings replace the block's with;
// null when the block's stands.
const WCHAR* ReplacementUserId(RendererContext* context) {
  auto param = [&](uint16_t n) { return GetParamChecked(context, n, kParamLong4, 4); };
  // Treats a parameter error, a null pointer and an empty string alike, so a caller that gets a
  // pointer has at least one character to copy.
  auto text = [&](uint16_t n) -> const WCHAR* {
    const uint64_t v = GetParamChecked(context, n, kParamText, 8);
    if (v == kParamError || v == 0) return nullptr;
    const auto* w = reinterpret_cast<const WCHAR*>(v);
    return w[0] != 0 ? w : nullptr;
  };
  if (context->deviceData != nullptr && CapSupport(context, "*CapSupport_JBA:")) {
    // Picks between two sets of parameters. With k = 1 the mode is read from 0x142D and the text
    // comes from 0x1436 or 0x141E; with k = 0 the mode is read from 0x142C and the text comes from
    // 0x1436 or 0x1401. A parameter error selects k = 0.
    const uint16_t k = param(0x142B) != 0 && param(0x142B) != kParamError ? 1 : 0;
    if (param(static_cast<uint16_t>(0x142C + k)) == 1) return text(0x1436);
    if (param(k ? 0x143A : 0x1407) == 7) return text(k ? 0x141E : 0x1401);
    return nullptr;
  }
  const uint64_t b = param(0x142B);
  // Without the capability only the values 0 and 1 select a set. Anything else, a parameter error
  // included, leaves the block's user id in place.
  if ((b == 0 || b == 1) && param(b == 0 ? 0x1407 : 0x143A) == 7) return text(b == 0 ? 0x1401 : 0x141E);
  return nullptr;
}

ULONG EscSetHeaderFooter(RendererContext* context, ULONG inputSize, const void* input) {
  if (context == nullptr || input == nullptr || inputSize != kHeaderFooterBlockSize) return kFailed;
  const auto* in = static_cast<const BYTE*>(input);
  if (context->headerFooterTexts == nullptr) {
    // GPTR returns zeroed memory, and StoreText relies on it: a null pointer is its sign that the
    // buffer has yet to be made.
    context->headerFooterTexts = GlobalAlloc(GPTR, sizeof(HeaderFooterTexts));
    if (context->headerFooterTexts == nullptr) return kFailed;
  }
  HeaderFooterTexts* t = TextsOf(context);
  ULONG result = 1;
  // An empty field, one whose first character is 0, leaves the text stored earlier as it is. When
  // memory runs out the result becomes 255, but the fields that follow are still tried.
  if (Get16(in, 16) != 0 && !StoreText(&t->userName, in + 16, 128)) result = 255;
  if (Get16(in, 144) != 0) {
    BYTE id[66] = {};
    std::memcpy(id, in + 144, 66);
    if (const WCHAR* replacement = ReplacementUserId(context)) {
      std::memset(id, 0, sizeof(id));
      // At most 32 characters are taken. The field holds 33, and since it was zeroed just before,
      // the last one stays 0 and ends the text.
      const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(replacement), 32);
      std::memcpy(id, replacement, n * 2);
    }
    if (!StoreText(&t->userId, id, 66)) result = 255;
  }
  // The document name field runs into the two bytes after it.
  if (Get16(in, 210) != 0 && !StoreText(&t->document, in + 210, 522)) result = 255;
  t->value = 0;
  if (Get16(in, 734) != 0 && !StoreText(&t->date, in + 734, 22)) result = 255;
  if (Get16(in, 756) != 0 && !StoreText(&t->time, in + 756, 12)) return kFailed;
  return result;
}

// Moves the gate, the colour switching state and the page colour mode in or out as one twelve-byte
// block. The fields fill ten bytes; on reading, the last two are zeroed so the caller gets no
// leftover data.
ULONG EscPescStatus(RendererContext* context, ULONG size, void* buffer, bool set) {
  if (context == nullptr || buffer == nullptr || size != 12) return kFailed;
  EscapeStatus& s = context->escapeStatus;
  if (set) {
    s.gateOpen = Get32(buffer, 0);
    s.colourSwitching = Get32(buffer, 4);
    s.pageColourMode = static_cast<int16_t>(Get16(buffer, 8));
  } else {
    std::memset(buffer, 0, 12);
    Put32(buffer, 0, s.gateOpen);
    Put32(buffer, 4, s.colourSwitching);
    Put16(buffer, 8, static_cast<uint16_t>(s.pageColourMode));
  }
  return 1;
}

// Meant to be called twice: selector 0 returns the size, then selector 1 copies the data into a
// buffer of exactly that size. The block is the one PescTmbInteraction stores, and with none held
// selector 1 fails.
ULONG EscGetTmbData(RendererContext* context, ULONG inputSize, const void* input, ULONG outputSize, void* output) {
  if (context == nullptr || input == nullptr || output == nullptr || inputSize != 2) return kFailed;
  const auto& data = context->trustMarkingData[1];
  const uint16_t what = Get16(input, 0);
  if (what == 0 && outputSize == 4) {
    Put32(output, 0, data.size);
    return 1;
  }
  if (what == 1 && data.data != nullptr && data.size != 0 && outputSize == data.size) {
    std::memcpy(output, data.data, data.size);
    return 1;
  }
  return kFailed;
}

// The UI plug-in hands back, with the job's render data, the block it read
// with KOVAESC_GET_JOBOWNERINFO, whose passwords this renderer wiped: an
// empty password field keeps the one the renderer holds.
void SetJobOwnerInfoKeepingPasswords(RendererContext* context, const BYTE* input) {
  // Both password fields are saved before the whole record is overwritten; afterwards the old
  // values could not be recovered. Each field is judged by itself, so a new job owner password can
  // arrive while the billing password is kept.
  BYTE kept[2][kPasswordFieldSize];
  const uint32_t fields[2] = {kJobOwnerPasswordOffset, kBillingPasswordOffset};
  for (int i = 0; i < 2; ++i) std::memcpy(kept[i], context->jobOwnerInfo + fields[i], kPasswordFieldSize);
  std::memcpy(context->jobOwnerInfo, input, kJobOwnerInfoSize);
  for (int i = 0; i < 2; ++i) {
    const BYTE* given = input + fields[i];
    if (std::all_of(given, given + kPasswordFieldSize, [](BYTE b) { return b == 0; }))
      std::memcpy(context->jobOwnerInfo + fields[i], kept[i], kPasswordFieldSize);
  }
}

// Selector 0 gives the record's size and selector 1 the record itself. The copy goes to the
// caller's buffer and only there are the password fields zeroed, so the context keeps its own.
ULONG EscGetJobOwnerInfo(RendererContext* context, ULONG inputSize, const void* input, ULONG outputSize,
                         void* output) {
  if (context == nullptr || input == nullptr || output == nullptr || inputSize != 2) return kFailed;
  const uint16_t what = Get16(input, 0);
  if (what == 0 && outputSize == 4) {
    Put32(output, 0, kJobOwnerInfoSize);
    return 1;
  }
  if (what == 1 && outputSize == kJobOwnerInfoSize) {
    std::memcpy(output, context->jobOwnerInfo, kJobOwnerInfoSize);
    // The passwords never leave the renderer.
    std::memset(static_cast<BYTE*>(output) + kJobOwnerPasswordOffset, 0, kPasswordFieldSize);
    std::memset(static_cast<BYTE*>(output) + kBillingPasswordOffset, 0, kPasswordFieldSize);
    return 1;
  }
  return kFailed;
}

ULONG EscCallStartPage(RendererContext* context, ULONG inputSize, const void* input, ULONG outputSize,
                       void* output) {
  if (context == nullptr) return kFailed;
  // The old mode is written before the new one is read, so one call can exchange them. Either
  // buffer may be left out or have another size, and that half is then skipped.
  if (output != nullptr && outputSize == 4) Put32(output, 0, static_cast<uint32_t>(context->startPageCallMode));
  if (input != nullptr && inputSize == 4) context->startPageCallMode = static_cast<int32_t>(Get32(input, 0));
  return 1;
}

// The placement recorded with the option bits of its record (the replay
// takes a booklet half's or a header's matrix by them), or set when the page
// is not recorded.
int RecordPlacementWith(RendererContext* context, const float matrix[6], uint32_t options) {
  // The option bits are added to the page mode just for this one record and the saved mode is put
  // back whatever the result, so later records do not carry them.
  const uint32_t saved = context->pageMode;
  context->pageMode |= options;
  const int result = RecordPlacement(context, matrix);
  context->pageMode = saved;
  return result;
}

ULONG EscSetPaperOffset(RendererContext* context, ULONG inputSize, const void* input) {
  if (context == nullptr) return kFailed;
  // The input is two signed 32-bit offsets. A call without them does nothing and still counts as
  // success.
  if (input == nullptr || inputSize != 8) return 1;
  int result = 0;
  if (!(context->jobState & kLogicalPageOpen)) result |= EnsurePageBegun(context);
  // Pending images are flushed before the placement changes, so that they do not end up drawn
  // after the move.
  FlushPendingImages(context, 1);
  const JobSettings& s = context->jobSettings;
  const bool nup = s.pagesPerSide > 1;
  const int landscape = PlacementLandscape(context);
  const bool recorded = (context->pageMode & (kPageModeRecording | kPageModeRecordedPage)) ==
                        (kPageModeRecording | kPageModeRecordedPage);
  // The stamps of an N-up side with headers: the first offset of the stamps
  // puts the sheet's own frame in place and clips to the page's cell, so a
  // stamp repeated over the page stays off its neighbours. The clip is lifted
  // before the cell's is set, and the later offsets of the stamps keep it:
  // lifting it after each placement would let every repetition spill over.
  const bool cellStamps = nup && s.headerStamping && context->stampMode != 0;
  // SetStampMode raises the pending mark when stamps go from off to on, and this block takes it
  // down, so it runs for the first offset of a group of stamps. If the page could not be begun,
  // the mark stays for the next call.
  if (cellStamps && context->stampPlacementPending != 0 && result == 0) {
    float origin[6];
    // Offsets of 0 give the cell's own frame, without the caller's shift. The clip rectangle has
    // to be set in that frame; the shifted matrix follows only after it.
    result |= ShiftedCellPlacement(context, origin, 0, 0, landscape);
    if (result == 0) result |= RecordPlacementWith(context, origin, 0x180);
    if (!(context->jobState & kJobBegun)) result = -1;
    if (result == 0) {
      // A recorded page takes the clip change into its record, where it is replayed in order with
      // the rest; otherwise the command goes straight to the output.
      if (recorded) {
        result |= RecordClipToPage(context);
      } else {
        result |= PxlWriteByte(context, pxl::kSetClipToPage);
      }
      context->clip.kind = 0;
      context->graphicsStateCache.clipState = 0;
      int32_t cell[4];
      result |= NupCellRectangleFrom(context->layout.evaluated, context->layout.logicalRecord,
                                     context->layout.physicalRecord, context->counters.nupPosition % 32,
                                     context->counters.sidesOnSheet % 2, cell);
      if (result == 0) result |= SetClipRect(context, cell[0], cell[1], cell[2], cell[3]);
    }
    context->stampPlacementPending = 0;
  }
  // The page placed on its sheet moved by the offset.
  float matrix[6];
  // The caller's shift is applied to the cell's placement anew on each call, so offsets do not add
  // up: 100 followed by 300 ends at 300.
  result |= ShiftedCellPlacement(context, matrix, static_cast<float>(static_cast<int32_t>(Get32(input, 0))),
                                 static_cast<float>(static_cast<int32_t>(Get32(input, 4))), landscape);
  if (result == 0) {
    if (nup && context->headerMode != 0)
      result |= RecordPlacementWith(context, matrix, 0x80);  // a header of the sheet, over its cells
    else
      result |= context->pageRecorder != nullptr ? SetPlacement(&context->pageRecorder->holder, matrix)
                                                 : SetPageTransform(context, matrix);
  }
  // Unless a booklet's headers and footers keep their own clip, the page's
  // clip is lifted for what is drawn at the offset.
  if (!cellStamps && (!s.evaluated.bookletHeaderFooterSwitch || !s.headerStamping)) {
    result |= PxlWriteByte(context, pxl::kSetClipToPage);
    context->clip.kind = 0;
    context->graphicsStateCache.clipState = 0;
  }
  // Results were combined with OR, so the exact codes are lost, but one failure anywhere keeps the
  // value away from 0.
  return result == 0 ? 1 : kFailed;
}

// ---- Application private escapes ----------------------------------------------------------------------
bool GateAndCapability(RendererContext* context, uint16_t feature) {
  // The gate must be exactly 1, since KOVAESC_SETPESC_STATUS can store any 32-bit value. Callers
  // answer 0, not kFailed, when this test fails, as if the escape were not supported.
  return context->escapeStatus.gateOpen == 1 && QueryDirectCapability(context, feature, nullptr) == 0;
}

ULONG PescGate(RendererContext* context, ULONG inputSize, const void* input, ULONG outputSize, void* output) {
  if (input == nullptr || inputSize < 8) return kFailed;
  // The input starts with its own size, which must be 8: four bytes for the size, two for the
  // sub-function and two for the feature.
  if (Get32(input, 0) != 8) return Result(-4);
  const uint16_t sub = Get16(input, 4), feature = Get16(input, 6);
  switch (sub) {
    case 1:
      context->escapeStatus.gateOpen = 1;
      return 1;
    case 2:
      context->escapeStatus.gateOpen = 0;
      return 1;
    case 3: {
      if (output == nullptr || outputSize < 4) return kFailed;
      // The reply takes 18 bytes: a size, a 16-bit escape code and three 32-bit values (4 + 2 +
      // 12). A buffer of exactly 18 bytes needs no preparation, while a larger one must have 18 in
      // its first four bytes. The size field is not written.
      if (outputSize != 18 && Get32(output, 0) != 18) return Result(-4);
      if (outputSize < 18) return Result(-4);
      DirectCapability row{};
      if (QueryDirectCapability(context, feature, &row) != 0) return Result(-3);
      Put16(output, 4, row.escape);
      for (int i = 0; i < 3; ++i) Put32(output, 6 + 4 * i, row.values[i]);
      return 1;
    }
    case 0x6585:
      if (output == nullptr || outputSize < 4) return kFailed;
      std::memcpy(output, "EPZK", 4);
      return 1;
    default:
      return Result(-2);
  }
}

ULONG PescPageColourMode(RendererContext* context, ULONG inputSize, const void* input) {
  if (input == nullptr || inputSize < 2) return kFailed;
  if (!GateAndCapability(context, 0x1103)) return 0;
  EscapeStatus& s = context->escapeStatus;
  const uint16_t code = Get16(input, 0);
  switch (code) {
    case 0x1201:
    case 0x1202:
      // Switching can be turned on or off only until the document is open; the page colours below
      // may change later, provided switching is on.
      if (context->flags & kFlagDocumentOpen) return Result(-6);
      s.colourSwitching = code == 0x1201;
      if (code == 0x1201) s.pageColourMode = static_cast<int16_t>(DualColourCode(context));
      return 1;
    case 0x1203:
    case 0x1204:
    case 0x1205:
      if (!s.colourSwitching) return Result(-6);
      // 0x1203 stores 1, 0x1204 stores 2, and 0x1205 stores the code DualColourCode gives, the
      // same one that turning switching on starts with.
      s.pageColourMode = static_cast<int16_t>(code == 0x1203 ? 1 : code == 0x1204 ? 2 : DualColourCode(context));
      return 1;
    default:
      return Result(-3);
  }
}

ULONG PescLayout(RendererContext* context, ULONG inputSize, const void* input, ULONG outputSize, void* output) {
  if (input == nullptr || inputSize < 8) return kFailed;
  if (!GateAndCapability(context, 0x1104)) return 0;
  if (Get32(input, 0) != 8) return Result(-4);
  // The requests array holds what the application asked for, with -1 meaning no request. Entry 5
  // belongs to sub-function 0x1302 and entries 0 to 4 to 0x1304, so the two can be set and
  // withdrawn separately.
  EscapeStatus& s = context->escapeStatus;
  const uint16_t sub = Get16(input, 4), value = Get16(input, 6);
  switch (sub) {
    case 0x1301: {
      if (output == nullptr || outputSize < 2) return Result(-4);
      const uint16_t v = GetParamUShort(context, 0x0010);
      if (v < 1 || v > 3) return kFailed;
      // Parameter values 1 to 3 become 0x1311 to 0x1313, the same codes 0x1302 accepts, so a value
      // read here can be handed back there.
      Put16(output, 0, static_cast<uint16_t>(0x1310 + v));
      return 1;
    }
    case 0x1302:
      if (value == 0x1311) {
        s.requests[5] = 1;
      } else if (value == 0x1312 || value == 0x1313) {
        if (!(GetParamUShort(context, 0x0006) & 0x1000)) return Result(-6);
        // 0x1312 stores 2 and 0x1313 stores 3. Both need bit 0x1000 of parameter 0x0006, while
        // 0x1311 is accepted without it.
        s.requests[5] = static_cast<int16_t>(value - 0x1310);
      } else if (value == 0x1314) {
        s.requests[5] = -1;
      } else {
        return Result(-5);
      }
      return 1;
    case 0x1303: {
      if (output == nullptr || outputSize < 2) return Result(-4);
      if (GetParamUShort(context, 0x0141) != 0) {
        Put16(output, 0, 0);
        return 1;
      }
      const uint16_t n = GetParamUShort(context, 0x0127);
      if (n != 1 && n != 2 && n != 4 && n != 8 && n != 9 && n != 16 && n != 32) return kFailed;
      Put16(output, 0, n);
      return 1;
    }
    case 0x1304:
      if (!IsCustomizable(context, 0x0127)) return Result(-5);
      if (value == 0) {
        // A value of 0 withdraws the page count request and what goes with it. Entry 5 is left
        // alone.
        for (int i = 0; i < 5; ++i) s.requests[i] = -1;
        return 1;
      }
      if (value != 1 && value != 2 && value != 4 && value != 8 && value != 9 && value != 16 && value != 32)
        return Result(-5);
      s.requests[0] = static_cast<int16_t>(value);
      // The second entry follows from the count: 1 gives 0, 2 gives 1 and the larger counts give
      // 3. A request for 4 thus leaves 4, 3, 1, -1, 0 in the first five entries.
      s.requests[1] = static_cast<int16_t>(value == 1 ? 0 : value == 2 ? 1 : 3);
      s.requests[2] = 1;
      s.requests[3] = -1;
      s.requests[4] = 0;
      return 1;
    default:
      return Result(-3);
  }
}

ULONG PescTmbInteraction(RendererContext* context, ULONG inputSize, const void* input) {
  if (input == nullptr || inputSize < 4) return kFailed;
  if (!GateAndCapability(context, 0x1108)) return 0;
  const uint32_t n = Get32(input, 0);
  // The size was checked to be at least 4, so the subtraction cannot wrap. A length beyond the
  // input is refused before the stored block is touched, and the earlier data stays in place.
  if (n > 0xFFFC || n > inputSize - 4) return Result(-4);
  auto& block = context->trustMarkingData[1];
  // A block of the same size is reused and overwritten. For any other size the old one is freed
  // first, which keeps `size` true to the allocation.
  if (block.data != nullptr && block.size != n) {
    GlobalFree(block.data);
    block = {0, nullptr};
  }
  // Lengths 1 to 3 are refused and drop whatever was held, while 0 is the regular way to clear the
  // block and succeeds.
  if (n >= 1 && n <= 3) {
    if (block.data != nullptr) GlobalFree(block.data);
    block = {0, nullptr};
    return kFailed;
  }
  if (n == 0) {
    if (block.data != nullptr) GlobalFree(block.data);
    block = {0, nullptr};
    return 1;
  }
  if (block.data == nullptr) block.data = static_cast<BYTE*>(GlobalAlloc(GPTR, n));
  if (block.data == nullptr) {
    block.size = 0;
    return kFailed;
  }
  std::memcpy(block.data, static_cast<const BYTE*>(input) + 4, n);
  block.size = n;
  return 1;
}

// The field size of a text escape from the job attribute's "*MaxLength:".
int TextFieldSize(RendererContext* context, const char* key, int upper, int fallback) {
  int maximum = 0;
  // The device's maximum counts characters, so one is added for the NUL: 64 gives a field of 65. A
  // maximum below 1 or above `upper` is ignored in favour of the fallback, which already includes
  // the NUL.
  if (context->pdev != nullptr && Kzpf::PdevGetJobInfoMaxLength(context->pdev, key, &maximum) && maximum >= 1 &&
      maximum <= upper)
    return maximum + 1;
  return fallback;
}

// Used to choose the shorter fallback field sizes, 9 instead of 25 for the billing id and 13
// instead of 65 for the document name. If the value cannot be read, the longer ones apply.
bool IsPrinterDevice(RendererContext* context) {
  char value[32] = {};
  return context->pdev != nullptr &&
         Kzpf::PdevGetDeviceValue(context->pdev, "pfsst_DeviceType", sizeof(value), value) &&
         std::strcmp(value, "Printer") == 0;
}

// The text of the input, at most up to its size and its first NUL.
size_t InputTextLength(ULONG inputSize, const void* input) {
  const auto* text = static_cast<const char*>(input);
  size_t n = 0;
  while (n < inputSize && text[n] != 0) ++n;
  return n;
}

ULONG PescText(RendererContext* context, uint16_t code, ULONG inputSize, const void* input) {
  if (input == nullptr) return kFailed;
  // The feature numbers run parallel to the escape codes: the code one above kPescJobOwner needs
  // feature 0x1111.
  const uint16_t feature = static_cast<uint16_t>(0x1110 + (code - kPescJobOwner));
  if (!GateAndCapability(context, feature)) return 0;
  BYTE* info = context->jobOwnerInfo;
  if (code == kPescJobOwnerPassword || code == kPescBillingIdPassword) {
    if (inputSize == 0) return kFailed;
    char clear[13] = {};
    // At most 12 characters are used, and the zeroed thirteenth byte ends the string for the
    // encoder. Longer passwords are cut without an error.
    std::memcpy(clear, input, std::min<size_t>(InputTextLength(inputSize, input), 12));
    char encoded[17] = {};
    Kzpf::PdevEncodePassword(clear, encoded);
    // The clear text is wiped as soon as it is encoded, and the encoded copy once it is in the
    // record. EndJobEscapes later wipes the record's own fields.
    WipeBytes(clear, sizeof(clear));
    const uint32_t at = code == kPescJobOwnerPassword ? kJobOwnerPasswordOffset : kBillingPasswordOffset;
    std::memset(info + at, 0, kPasswordFieldSize);
    std::memcpy(info + at, encoded, sizeof(encoded));
    WipeBytes(encoded, sizeof(encoded));
    // The first word of the record marks which fields have been set. These two bits are the ones
    // EndJobEscapes clears together with the passwords.
    Put16(info, 0, static_cast<uint16_t>(Get16(info, 0) | (code == kPescJobOwnerPassword ? 0x0002 : 0x0008)));
    return 1;
  }
  int field = 0;
  uint32_t at = 0, flag = 0;
  switch (code) {
    case kPescJobOwner:
      field = TextFieldSize(context, "JOAU", 64, 33), at = kJobOwnerOffset, flag = 0x0001;
      break;
    case kPescAccountId:
      field = TextFieldSize(context, "DAID", 64, 33), at = kAccountIdOffset, flag = 0x0010;
      break;
    case kPescBillingId:
      field = TextFieldSize(context, "ACID", 64, IsPrinterDevice(context) ? 9 : 25), at = kBillingIdOffset,
      flag = 0x0004;
      break;
    case kPescLoginName:
      field = TextFieldSize(context, "LUNA", 260, 256), at = kLoginNameOffset, flag = 0x0020;
      break;
    default:
      field = TextFieldSize(context, "ACNA", 260, IsPrinterDevice(context) ? 13 : 65), at = kDocNameOffset,
      flag = 0x0040;
      break;
  }
  const size_t length = InputTextLength(inputSize, input);
  // An empty job owner is refused. The other texts may be empty as long as the input has at least
  // one byte: the field is cleared and its flag is set.
  if (inputSize == 0 || (code == kPescJobOwner && length == 0)) return kFailed;
  // The field's room in the record bounds it as well.
  const size_t room = (code == kPescLoginName ? 261 : code == kPescDocName ? 262 : 65);
  const size_t size = std::min<size_t>(static_cast<size_t>(field), room);
  // The whole room is cleared first, so a shorter text leaves no tail of a longer one behind, and
  // copying at most size - 1 bytes keeps a NUL at the end. A field size of 9 therefore keeps 8
  // characters.
  std::memset(info + at, 0, room);
  std::memcpy(info + at, input, std::min(length, size - 1));
  Put16(info, 0, static_cast<uint16_t>(Get16(info, 0) | flag));
  return 1;
}

// One part of a direct JPEG image: sequenced by its id and offset, its
// request read with every offset checked before anything is counted or
// written.
ULONG PescDirectBlt(RendererContext* context, ULONG inputSize, const void* input) {
  if (input == nullptr || inputSize < 28) return kFailed;
  const uint32_t declared = Get32(input, 0), record = Get32(input, 8);
  // A declared size of 0 skips the comparison with the record size. The refusals here return 0, so
  // the caller sees the image as not handled.
  if ((declared >= 1 && declared <= 3) || record == 0 || (declared != 0 && declared < record)) return 0;
  if (!GateAndCapability(context, 0x1102)) return 0;
  DirectImageRequest request{};
  if (ReadDirectImageRequest(static_cast<const uint8_t*>(input), inputSize, &request) != 0) return Result(-5);
  // 0x00CC0020 is GDI's SRCCOPY. An image that needs any other raster operation is not handled
  // here.
  if (request.ropValue != 0x00CC0020u) return 0;
  if (context->jobSettings.dualColourPrint && context->pageColourCode != 1) return 0;
  const int16_t r = request.rotation;
  if (!request.consistent || (r != 0 && r != 90 && r != 180 && r != 270)) return Result(-5);
  if (!(context->jobState & kLogicalPageOpen) && EnsurePageBegun(context) != 0) return kFailed;
  EscapeStatus& s = context->escapeStatus;
  uint16_t id;
  bool last = false;
  // An image may arrive in parts. The first has offset 0 and sequence 0 and is answered with an
  // id; each later part passes that id and an offset equal to the bytes received so far. For a
  // total of 100 in parts of 60 and 40, the second call has offset 60.
  if (s.pending == 0) {
    if (request.partOffset != 0 || request.sequence != 0) return Result(-4);
    // Ids run from 1 to 0x3FFF and then start again at 1. 0 is left out because it marks that no
    // image is pending.
    s.directCounter = static_cast<uint16_t>(s.directCounter >= 0x3FFF ? 1 : s.directCounter + 1);
    s.pending = s.directCounter;
    s.expectedTotal = request.total;
    s.received = 0;
  } else if (request.sequence != s.pending) {
    // A foreign id abandons the pending image, so the next one must start from its first part. A
    // wrong offset with the right id is only refused, and the expected part can still follow.
    s.pending = 0, s.expectedTotal = 0, s.received = 0;
    return Result(-4);
  } else if (request.partOffset != s.received) {
    return Result(-4);
  }
  // Taken before the pending state is cleared below, so the last part is answered with the image's
  // id as well.
  id = static_cast<uint16_t>(s.pending);
  // Added in 64 bits, since the sum of two 32-bit lengths could wrap and slip under the total.
  if (uint64_t{s.received} + request.partLength > s.expectedTotal) return Result(-4);
  s.received += request.partLength;
  if (s.received == s.expectedTotal) {
    last = true;
    s.pending = 0, s.expectedTotal = 0, s.received = 0;
  }
  FlushPendingImages(context, 1);
  const int drawn = DrawJpegPassThrough(context, request, last);
  if (drawn != 0) return Result(drawn);
  // A page whose colour code is still 0 gets 2 once an image has been drawn on it; a code that is
  // already set is kept.
  if ((context->jobState & 0x7) == 0x7 && context->pageColourCode == 0) context->pageColourCode = 2;
  return id;
}

ULONG PescEscape(RendererContext* context, uint16_t code, ULONG inputSize, const void* input, ULONG outputSize,
                 void* output, bool query) {
  if (context == nullptr) return kFailed;
  // Applications can ask about the private gate at any time, but the other codes report support
  // only once the gate is open.
  if (query) return code == kPescPrivateGate ? 1 : context->escapeStatus.gateOpen == 1 ? 1 : 0;
  switch (code) {
    case kPescPrivateGate:
      return PescGate(context, inputSize, input, outputSize, output);
    case kPescSetPageColorMode:
      return PescPageColourMode(context, inputSize, input);
    case kPescLayout:
      return PescLayout(context, inputSize, input, outputSize, output);
    case kPescTmbInteraction:
      return PescTmbInteraction(context, inputSize, input);
    case kPescDirectBlt:
      return PescDirectBlt(context, inputSize, input);
    default:
      // The text codes are the ones left over. PescText in turn treats any code it does not name
      // as the document name, so a new code routed here needs its own case.
      return PescText(context, code, inputSize, input);
  }
}

}  // namespace

void InitEscapeStatus(RendererContext* context) {
  EscapeStatus& s = context->escapeStatus;
  const uint32_t version = StreamVersion(context);
  const uint64_t allowed = GetParamChecked(context, 0x0534, kParamFlag, 4);
  // The stream version becomes the level only if it lies within the accepted range and parameter
  // 0x0534 allows it. Version 0x02010000 with that parameter at 0 gives level 0x02000000.
  s.level = version >= kLevel20 && version <= kLevel21 && allowed != 0 && allowed != kParamError ? version : kLevel20;
  s.layoutAllowed = GetParamFlag(context, 0x1007) != 0;
  uint8_t kind = 0;
  if (GetColorKind(context, &kind) != 0) return;
  s.colourSwitchAllowed = kind == 2;
  s.gateOpen = 0;
  s.applied = 0;
  for (int16_t& r : s.requests) r = -1;
  s.pageColourMode = -1;
  s.colourSwitching = 0;
}

// Works only while a side is open; otherwise it returns -1 and changes nothing. Both modes are set
// by every call, so a caller that wants to keep one has to pass it again.
int SetStampMode(RendererContext* context, int on, int headerMode) {
  if (context == nullptr || !SideOpen(context)) return -1;
  int result = 0;
  if (on) {
    // Only the change from off to on raises the mark. Repeating "on" within a group of stamps does
    // not make EscSetPaperOffset place the frame and clip again.
    if (context->stampMode == 0) context->stampPlacementPending = 1;
    context->stampMode = 1;
    const JobSettings& s = context->jobSettings;
    if (!s.headerStamping && !s.footerStamping && !s.stampItems) result = -1;
  } else {
    context->stampMode = 0;
  }
  context->headerMode = headerMode != 0;
  return result;
}

void EndJobEscapes(RendererContext* context) {
  if (context == nullptr) return;
  WipeBytes(context->jobOwnerInfo + kJobOwnerPasswordOffset, kPasswordFieldSize);
  WipeBytes(context->jobOwnerInfo + kBillingPasswordOffset, kPasswordFieldSize);
  // Clears 0x0002 and 0x0008, the marks of the two passwords, so the record no longer claims to
  // hold them. A word of 0x007F becomes 0x0075.
  Put16(context->jobOwnerInfo, 0, static_cast<uint16_t>(Get16(context->jobOwnerInfo, 0) & ~0x000Au));
  FreeTexts(context);
}

ULONG RendererEscapeOn(RendererContext* context, ULONG escape, ULONG inputSize, const void* input, ULONG outputSize,
                       void* output) {
  // A query names the escape it asks about in its input, while a real call carries the code
  // itself. Both end up in the same switch, where `query` decides between reporting support and
  // running the handler.
  const bool query = escape == kEscQuerySupport;
  uint32_t code;
  if (query) {
    TraceIn("Escape = QUERYESCSUPPORT");
    if (input == nullptr || inputSize < 2) return kFailed;
    code = Get16(input, 0);
  } else {
    TraceIn("Escape != QUERYESCSUPPORT");
    // A real call stops here without a valid context, so handlers reached from the switch need not
    // expect null. A query goes on, with its invalid pointer replaced by null.
    if (!IsValidContext(context)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    code = escape & 0xFFFF;
  }
  if (!IsValidContext(context)) context = nullptr;
  if (const char* name = EscapeNameOf(code))
    TraceOut("Escape = %s", name);
  else
    TraceOut("DrvEscape 0x%x not supported.", static_cast<unsigned>(escape));
  switch (code) {
    case kEscSetCopyCount:
      if (CheckedFlag(context, 0x0535) != 0) return query ? 0 : kFailed;
      return query ? 999 : EscSetCopyCount(context, inputSize, input, outputSize, output);
    case kEscPassThrough:
      if (CheckedFlag(context, 0x054E) == 0) return 0;
      return query ? 1 : EscPassThrough(context, inputSize, input);
    case kEscGetTechnology:
      return query ? 0x1071 : EscGetTechnology(context, input, outputSize, output);
    case kPescPrivateGate:
    case kPescDirectBlt:
    case kPescSetPageColorMode:
    case kPescLayout:
    case kPescTmbInteraction:
    case kPescJobOwner:
    case kPescAccountId:
    case kPescJobOwnerPassword:
    case kPescBillingId:
    case kPescBillingIdPassword:
    case kPescLoginName:
    case kPescDocName:
      // Answered before PescEscape is called, because that function fails on a null context and
      // this query must succeed without one.
      if (query && code == kPescPrivateGate) return 1;
      return PescEscape(context, static_cast<uint16_t>(code), inputSize, input, outputSize, output, query);
    case kKovaGetPageInfo:
      return query ? 1 : EscGetPageInfo(context, inputSize, input, outputSize, output);
    case kKovaGetSetStampMode:
      return query ? 1 : EscGetSetStampMode(context, inputSize, input, outputSize, output, false);
    case kKovaSetPaperOffset:
      return query ? 1 : EscSetPaperOffset(context, inputSize, input);
    case kKovaGetHeaderFooter:
      return query ? 1 : EscGetHeaderFooter(context, outputSize, output);
    case kKovaSetHeaderFooter:
      return query ? 1 : EscSetHeaderFooter(context, inputSize, input);
    case kKovaGetSetHeaderMode:
      return query ? 1 : EscGetSetStampMode(context, inputSize, input, outputSize, output, true);
    case kKovaGetHeaderFooterPageNum:
      if (!query && output != nullptr && outputSize >= 4) Put32(output, 0, HeaderFooterPageNumber(context));
      return 1;
    case kKovaGetPescStatus:
      return query ? 1 : EscPescStatus(context, outputSize, output, false);
    case kKovaSetPescStatus:
      // The cast serves the signature shared with the reading direction; with `set` true the
      // function only reads the buffer.
      return query ? 1 : EscPescStatus(context, inputSize, const_cast<void*>(input), true);
    case kKovaDisableFormFile:
      if (query) return 1;
      if (input == nullptr || inputSize != 4) return kFailed;
      context->escapeStatus.disableFormFile = Get32(input, 0);
      return 1;
    case kKovaGetTmbData:
      return query ? 1 : EscGetTmbData(context, inputSize, input, outputSize, output);
    case kKovaSetJobOwnerInfo:
      if (query) return 1;
      if (input == nullptr || inputSize != kJobOwnerInfoSize) return kFailed;
      SetJobOwnerInfoKeepingPasswords(context, static_cast<const BYTE*>(input));
      return 1;
    case kKovaGetJobOwnerInfo:
      return query ? 1 : EscGetJobOwnerInfo(context, inputSize, input, outputSize, output);
    case kKovaGetJobId:
      if (!query && output != nullptr && outputSize >= 4) Put32(output, 0, context->jobId);
      return 1;
    case kKovaGetSetCallStartPage:
      return query ? 1 : EscCallStartPage(context, inputSize, input, outputSize, output);
    default:
      return 0;
  }
}

// Only the surface is checked here; whether it has a valid context behind it is left to
// RendererEscapeOn.
ULONG RendererEscape(SURFOBJ* surface, ULONG escape, ULONG inputSize, const void* input, ULONG outputSize,
                     void* output) {
  if (surface == nullptr) return kFailed;
  RendererContext* context = ContextOfSurface(surface);
  return RendererEscapeOn(context, escape, inputSize, input, outputSize, output);
}

}  // namespace kzr
