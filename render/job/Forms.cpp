/*
 * Reads form files, rewrites their PCL XL tokens for the current job and sends the result as a
 * named stream; it also prepares the output of form-creation jobs. For an overlay,
 * DefineFormOverlay finds the path, converts the file in memory through ConvertFormFile and
 * ConvertFormBytes, and sends it with DefineStream; ExecuteFormOverlay later calls the stream by
 * name. The flags in context->formOverlay link the two steps. WriteFormComments and OpenFormOutput
 * serve the creating side, and the comments carry the resolution and colour mode that
 * ConvertFormBytes looks for when the form is used.
 */
#include "Forms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "DeviceParams.h"
#include "PclXl.h"
#include "PdevJob.h"
#include "SpoolOutput.h"
#include "Support.h"
#include "TraceLog.h"

namespace kzr {
namespace {

constexpr uint16_t kParamFormName = 338, kParamOverlayName = 340, kParamFormFolder = 1829;
constexpr uint8_t kBeginStream = 0x5B, kReadStream = 0x5C, kEndStream = 0x5D, kExecStream = 0x5E;
constexpr uint16_t kStreamName = 0x8B, kStreamDataLength = 0x8C;
constexpr uint8_t kAttrPageAngle = 0x29, kAttrPageOrigin = 0x2A, kAttrPageScale = 0x2B, kAttrCommentData = 0x81;
// A form larger than this is no page body.
constexpr size_t kMaxFormFile = 64u * 1024 * 1024;

// Five bytes without a terminating zero, so that sizeof is the length of the name. The definition
// and the call have to use the same bytes.
const uint8_t kMacro[] = {'M', 'A', 'C', 'R', 'O'};
// The form turned by 180 degrees, for the backs of manual duplex that come
// out of the printer the other way round.
const uint8_t kRotatedMacro[] = {'R', 'O', 'T', 'B', 'K'};

// A stream defined whole: the length declared is the length of the bytes that follow.
int DefineStream(RendererContext* context, const uint8_t* name, uint32_t nameLength, const std::vector<uint8_t>& body);

// The backs of a manual-duplex job whose binding asks for it take the turned form.
bool TurnedBack(const RendererContext* context) {
  const JobSettings& s = context->jobSettings;
  // Source 4 moves the binding up by one, so there binding 1 takes the turned form and 2 does not;
  // for other sources 2 takes it.
  const uint32_t binding = s.duplexBinding + (context->currentMediaSource == 4 ? 1 : 0);
  return s.manualDuplex && context->counters.sidesOnSheet % 2 == 1 && binding == 2;
}

int ElementSize(uint8_t tag) {
  // The low three bits index the table, so they must be 0 to 5, which the tag ranges tested in
  // ConvertFormBytes ensure. 0xD3 gives index 3, 2 bytes per element.
  static constexpr int kSizes[] = {1, 2, 4, 2, 4, 4};
  return kSizes[tag & 0x07];
}

int32_t MulDivRound(int32_t value, int32_t numerator, int32_t denominator) {
  const int64_t product = int64_t{value} * numerator;
  // Rounds halves away from zero: 25 * 600 / 1200 is 12.5 and gives 13, and -25 gives -13. The
  // denominator must be positive, so callers test the form's resolution for 0 first.
  const int64_t half = denominator / 2;
  return static_cast<int32_t>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

std::u16string TextParam(RendererContext* context, uint16_t number) {
  const uint64_t v = GetParamChecked(context, number, kParamText, 8);
  // The parameter's value is the address of a text; an error or null becomes an empty string.
  if (v == kParamError || v == 0) return {};
  return std::u16string(reinterpret_cast<const WCHAR*>(v));
}

std::u16string FormExtension() {
  WCHAR text[8] = {};
  HMODULE strings = Kzpf::GetStringResourceModule();
  if (strings != nullptr && LoadStringW(strings, 26103, text, 4) > 0) return text;
  return u"kzf";
}

int WriteStreamName(RendererContext* context, const uint8_t* name, uint32_t length) {
  // PCL XL puts a value before its attribute id; the || keeps that order and stops at the first
  // failure.
  return PxlWriteUByteArray16(context, length, name) != 0 || PxlWriteAttrId(context, kStreamName) != 0 ? -1 : 0;
}

}  // namespace

bool ConvertFormBytes(const uint8_t* data, size_t size, const FormConversion& how, std::vector<uint8_t>* out,
                      uint16_t* colourMode) {
  if (out == nullptr) return false;
  out->clear();
  uint16_t formX = 0, formY = 0, mode = 0;
  uint8_t lastAttribute = 0;
  size_t p = 0;
  auto copy = [&](size_t from, size_t count) { out->insert(out->end(), data + from, data + from + count); };
  // Each pass consumes one token and writes as many bytes as it read. A truncated or malformed
  // token returns false with out partly filled and colourMode untouched, so the caller has to
  // discard out.
  while (p < size) {
    const uint8_t b = data[p];
    if (b == 0x27 || b == 0x28 || b == 0x29) {
      const void* lf = std::memchr(data + p, 0x0A, size - p);
      const size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - data) + 1 : size;
      copy(p, end - p);
      p = end;
      continue;
    }
    if ((b >= 0x41 && b <= 0xB9) || b == 0xFF) {
      copy(p, 1);
      ++p;
      continue;
    }
    if (b == 0xC6 || b == 0xC7 || b == 0xCE || b == 0xCF || (b >= 0xD6 && b <= 0xDF) || (b >= 0xE6 && b <= 0xEF)) {
      copy(p, 1);
      ++p;
      continue;
    }
    if (b == 0xFA || b == 0xFB) {
      // Embedded data has a four-byte or one-byte length after its tag. The length is compared
      // with what is left rather than added to p, so a huge one cannot wrap round.
      const size_t head = b == 0xFA ? 5 : 2;
      if (size - p < head) return false;
      const size_t n = b == 0xFA ? (uint32_t{data[p + 1]} | (uint32_t{data[p + 2]} << 8) |
                                    (uint32_t{data[p + 3]} << 16) | (uint32_t{data[p + 4]} << 24))
                                 : data[p + 1];
      if (size - p - head < n) return false;
      copy(p, head + n);
      p += head + n;
      continue;
    }
    size_t valueBytes = 0, header = 1;
    if (b >= 0xC0 && b <= 0xC5) {
      valueBytes = static_cast<size_t>(ElementSize(b));
    } else if (b >= 0xD0 && b <= 0xD5) {
      valueBytes = 2 * static_cast<size_t>(ElementSize(b));
    } else if (b >= 0xE0 && b <= 0xE5) {
      valueBytes = 4 * static_cast<size_t>(ElementSize(b));
    } else if (b >= 0xC8 && b <= 0xCD) {
      if (size - p < 3) return false;
      size_t count;
      // An array tag is followed by a tagged count: 0xC0 and one byte, or 0xC1 and two bytes, low
      // byte first. The header is thus 3 or 4 bytes long.
      if (data[p + 1] == 0xC0) {
        header = 3;
        count = data[p + 2];
      } else if (data[p + 1] == 0xC1) {
        if (size - p < 4) return false;
        header = 4;
        count = data[p + 2] | (data[p + 3] << 8);
      } else {
        return false;
      }
      valueBytes = count * static_cast<size_t>(ElementSize(b));
    } else {
      break;  // an invalid byte: the rest of the file is not part of the form
    }
    // A value is accepted together with its attribute, the byte 0xF8 and an id. For tag 0xD3 that
    // makes 1 + 4 + 2 = 7 bytes.
    if (size - p < header + valueBytes + 2) return false;
    const uint8_t* value = data + p + header;
    if (value[valueBytes] != 0xF8) return false;
    const uint8_t attribute = value[valueBytes + 1];
    std::vector<uint8_t> converted(value, value + valueBytes);
    auto get16 = [&](size_t at) { return static_cast<int16_t>(converted[at] | (converted[at + 1] << 8)); };
    auto put16 = [&](size_t at, int32_t v) {
      converted[at] = static_cast<uint8_t>(v);
      converted[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    if (attribute == kAttrPageAngle && b == 0xC3) {
      // Only an angle whose preceding attribute was the page scale is turned; operators between
      // the two do not reset lastAttribute. 270 becomes (270 + 180) % 360 = 90.
      if (how.rotate && lastAttribute == kAttrPageScale) put16(0, (get16(0) + 180) % 360);
    } else if (attribute == kAttrPageOrigin && b == 0xD3) {
      int32_t x = get16(0), y = get16(2);
      // Scaling needs the form's resolution, so the FormResoX and FormResoY comments have to come
      // before the origins. From 600 to 1200, x = 100 becomes 200. The turn follows the scaling
      // because the extent is in output units: with an extent of 9921 the 200 becomes 9721.
      if (how.outputX != 0 && formX != 0) x = MulDivRound(x, how.outputX, formX);
      if (how.outputY != 0 && formY != 0) y = MulDivRound(y, how.outputY, formY);
      if (how.rotate) x = how.extentX - x, y = how.extentY - y;
      put16(0, x);
      put16(2, y);
    } else if (attribute == kAttrPageScale && b == 0xD5) {
      float xy[2];
      std::memcpy(xy, converted.data(), 8);
      if (how.outputX != 0 && formX != 0) xy[0] = xy[0] * how.outputX / formX;
      if (how.outputY != 0 && formY != 0) xy[1] = xy[1] * how.outputY / formY;
      std::memcpy(converted.data(), xy, 8);
    } else if (attribute == kAttrCommentData && b == 0xC8 && valueBytes <= 32) {
      const std::string text(reinterpret_cast<const char*>(value), valueBytes);
      // The three names are 10 characters long, so the number starts at index 10: "FormResoX=600"
      // gives 600.
      const uint16_t number = static_cast<uint16_t>(std::strtoul(text.size() > 10 ? text.c_str() + 10 : "0", nullptr, 10));
      if (text.rfind("FormResoX=", 0) == 0) formX = number;
      else if (text.rfind("FormResoY=", 0) == 0) formY = number;
      else if (text.rfind("ColorMode=", 0) == 0) mode = number;
    }
    copy(p, header);
    out->insert(out->end(), converted.begin(), converted.end());
    copy(p + header + valueBytes, 2);
    lastAttribute = attribute;
    p += header + valueBytes + 2;
  }
  if (colourMode != nullptr) *colourMode = mode;
  return true;
}

bool ConvertFormFile(const std::u16string& path, const FormConversion& how, std::vector<uint8_t>* out,
                     uint16_t* colourMode) {
  HANDLE file = FileOpen(path.c_str(), kFileReadOnly);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  bool ok = false;
  if (size != INVALID_FILE_SIZE && size <= kMaxFormFile) {
    std::vector<uint8_t> data(size);
    DWORD read = 0;
    if (size == 0 || (FileRead(file, data.data(), size, &read) && read == size))
      ok = ConvertFormBytes(data.data(), data.size(), how, out, colourMode);
  }
  CloseHandle(file);
  return ok;
}

std::u16string MakeFormPath(RendererContext* context, const std::u16string& name) {
  if (name.empty()) return {};
  std::u16string path;
  const size_t slash = name.find(u'\\');
  // A drive path is recognised by its first backslash following a colon, as in "C:\forms\a".
  if (name.rfind(u"\\\\", 0) == 0 || (slash != std::u16string::npos && slash > 0 && name[slash - 1] == u':')) {
    path = name;
  } else {
    const std::optional<std::u16string> folder = GetFormFolder(context);
    if (!folder) return {};
    // No separator is added here, so the folder has to end in a backslash.
    path = *folder + name;
  }
  path.append(u".").append(FormExtension());
  return path.size() < MAX_PATH ? path : std::u16string();
}

int DefineFormOverlay(RendererContext* context, int define, uint32_t* size, uint16_t* colourMode) {
  if (size != nullptr) *size = 0;
  if (!context->jobSettings.formOverlay) return 0;
  const std::u16string path = MakeFormPath(context, TextParam(context, kParamOverlayName));
  if (path.empty()) return -1;
  FormConversion how;
  how.outputX = GetParamUShort(context, 0x0014);
  how.outputY = GetParamUShort(context, 0x0015);
  std::vector<uint8_t> body;
  uint16_t mode = 0;
  if (!ConvertFormFile(path, how, &body, &mode)) {
    // The job goes on without its form: 0 is returned and no stream is defined.
    LogWrite("form overlay: the form file cannot be read");
    return 0;
  }
  if (colourMode != nullptr) *colourMode = mode;
  if (body.empty()) return 0;
  if (define) {
    if (DefineStream(context, kMacro, sizeof(kMacro), body) != 0) return -1;
    context->formOverlay.defined = 1;
    if (context->jobSettings.manualDuplex) {
      // Turned within the paper (the first page's, which manual duplex keeps,
      // else the side's) at the output resolution.
      const PageLayoutSettings& layout = context->layout;
      const PaperGeometryRecord& paper = layout.firstPageRecord.paperCode != 0 ? layout.firstPageRecord
                                                                               : layout.physicalRecord;
      how.rotate = true;
      // Turns tenths of a millimetre into dots: 2100 * 600 / 254 = 4960. The product is 64-bit to
      // avoid overflow, and the result has to fit 16 bits.
      how.extentX = static_cast<uint16_t>(static_cast<uint64_t>(paper.width) * how.outputX / 254);
      how.extentY = static_cast<uint16_t>(static_cast<uint64_t>(paper.height) * how.outputY / 254);
      // The backs call it: without it the job fails rather than call a stream
      // that is not there.
      std::vector<uint8_t> turned;
      if (!ConvertFormFile(path, how, &turned, nullptr) || turned.empty() ||
          DefineStream(context, kRotatedMacro, sizeof(kRotatedMacro), turned) != 0)
        return -1;
      context->formOverlay.rotatedDefined = 1;
    }
  }
  // Set by a measuring call as well, when define is 0 and the defined flags stay as they were.
  context->formOverlay.size = static_cast<uint32_t>(body.size());
  context->formOverlay.colourMode = mode;
  if (size != nullptr) *size = static_cast<uint32_t>(body.size());
  return 0;
}

namespace {
// Each part is attempted even after a failure, and the combined result gives -1 if one of them
// failed, so the caller does not mark the stream as defined.
int DefineStream(RendererContext* context, const uint8_t* name, uint32_t nameLength, const std::vector<uint8_t>& body) {
  int result = WriteStreamName(context, name, nameLength);
  result |= PxlWriteByte(context, kBeginStream);
  result |= PxlWriteByte(context, pxl::kUInt32) | PxlWriteUInt32Raw(context, static_cast<uint32_t>(body.size())) |
            PxlWriteAttrId(context, kStreamDataLength) | PxlWriteByte(context, kReadStream);
  result |= PxlWriteData(context, static_cast<uint32_t>(body.size()), body.data());
  result |= PxlWriteByte(context, kEndStream);
  return result != 0 ? -1 : 0;
}
}  // namespace

int ExecuteFormOverlay(RendererContext* context) {
  // A stream the printer was never given is not called. The turned form of
  // a stored job is defined with the plain one, before the sides come back.
  auto& form = context->formOverlay;
  const bool turned = TurnedBack(context);
  // A pending form stands in for either defined flag. With neither, the side goes on without a
  // form, which is no error.
  if (turned ? !form.rotatedDefined && !form.pending : !form.defined && !form.pending) return 0;
  int result = PxlWriteByte(context, pxl::kPushGS);
  result |= (turned ? WriteStreamName(context, kRotatedMacro, sizeof(kRotatedMacro))
                    : WriteStreamName(context, kMacro, sizeof(kMacro))) |
            PxlWriteByte(context, kExecStream);
  // Brings back the graphics state saved by PushGS, so the form's settings do not carry over to
  // the page.
  result |= PxlWriteByte(context, pxl::kPopGS);
  return result != 0 ? -1 : 0;
}

int WriteFormComments(RendererContext* context, uint32_t colourCode) {
  char text[32];
  int result = 0;
  std::snprintf(text, sizeof(text), "%s%d", "FormResoX=", GetParamUShort(context, 0x0014));
  result |= PxlComment(context, text);
  std::snprintf(text, sizeof(text), "%s%d", "FormResoY=", GetParamUShort(context, 0x0015));
  result |= PxlComment(context, text);
  // The low four bits pick the mode: 0x12 gives 2 and 0x13 gives 0.
  const int mode = (colourCode & 0x0F) == 1 ? 1 : (colourCode & 0x0F) == 2 ? 2 : 0;
  std::snprintf(text, sizeof(text), "%s%d", "ColorMode=", mode);
  result |= PxlComment(context, text);
  return result;
}

int OpenFormOutput(RendererContext* context) {
  std::u16string folder = TextParam(context, kParamFormFolder);
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  // With no folder given, the bare name goes to MakeFormPath, which then looks to the form folder.
  const std::u16string path = MakeFormPath(context, folder + TextParam(context, kParamFormName));
  const size_t slash = path.find_last_of(u'\\');
  if (path.empty() || slash == std::u16string::npos || slash == 0) return -1;
  const std::u16string directory = path.substr(0, slash + 1), file = path.substr(slash + 1);
  // The folder has to exist before its short name is asked for. A result of -2 fails the call; -1
  // ends it with 0 and leaves the channel unrouted.
  const int made = CreateDirectories(Kzpf::GetStringResourceModule(), directory.c_str());
  if (made == -2) return -1;
  if (made == -1) return 0;
  WCHAR shortFolder[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(directory.c_str(), shortFolder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || length + file.size() >= MAX_PATH) return -1;
  const std::u16string target = std::u16string(shortFolder) + file;
  OutputChannel* channel = context->channel;
  channel->messageId = 4122;
  if (channel->mode != kChannelPrinter) return 0;
  // The file is opened first, so the mode is switched only when there is a file to write to.
  if (ChannelOpenFile(channel, target.c_str()) != 0) return -1;
  return ChannelSetMode(channel, kChannelFile);
}

}  // namespace kzr
