// The core driver's private part of a DEVMODE and the public fields that
// follow its features. Every read checks the DEVMODE's size fields against the
// size it was given and the part's signature, version, sizes and data id before
// one byte of the part is used.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "CoreDevmodeFields.h"
#include "qvplat/machine.h"

namespace qvcoredrv {
namespace {

// Keeps one selected option per feature in a private part placed right behind the public DEVMODE,
// and keeps the public fields in step with those selections. MakeDefaultDevmode builds both from
// the default options. ReadSelections does the checking for MergePublicFields and CheckDevmode,
// while WriteSelections expects a DEVMODE that already holds a valid part. Changes load the part,
// alter its selection bytes and store it again, and ApplyPublicFields carries an option's values
// into the public fields through this table of offset, width and dmFields bit.
constexpr DevmodeField kFields[] = {
    {"dmOrientation", offsetof(DEVMODEW, dmOrientation), 2, DM_ORIENTATION},
    {"dmPaperSize", offsetof(DEVMODEW, dmPaperSize), 2, DM_PAPERSIZE},
    {"dmPaperLength", offsetof(DEVMODEW, dmPaperLength), 2, DM_PAPERLENGTH},
    {"dmPaperWidth", offsetof(DEVMODEW, dmPaperWidth), 2, DM_PAPERWIDTH},
    {"dmScale", offsetof(DEVMODEW, dmScale), 2, DM_SCALE},
    {"dmDefaultSource", offsetof(DEVMODEW, dmDefaultSource), 2, DM_DEFAULTSOURCE},
    {"dmPrintQuality", offsetof(DEVMODEW, dmPrintQuality), 2, DM_PRINTQUALITY},
    {"dmColor", offsetof(DEVMODEW, dmColor), 2, DM_COLOR},
    {"dmDuplex", offsetof(DEVMODEW, dmDuplex), 2, DM_DUPLEX},
    {"dmYResolution", offsetof(DEVMODEW, dmYResolution), 2, DM_YRESOLUTION},
    {"dmTTOption", offsetof(DEVMODEW, dmTTOption), 2, DM_TTOPTION},
    {"dmCollate", offsetof(DEVMODEW, dmCollate), 2, DM_COLLATE},
    {"dmMediaType", offsetof(DEVMODEW, dmMediaType), 4, DM_MEDIATYPE},
    {"dmDitherType", offsetof(DEVMODEW, dmDitherType), 4, DM_DITHERTYPE},
};

// Also the offset of the plug-ins' bytes, which begin where this part ends.
constexpr size_t kPartSize = sizeof(CorePrivatePart);

DWORD SignatureOf(const CoreDriverData& data) {
  return data.Kind() == CoreKind::kUnidrv ? kUnidrvSignature : kPscriptSignature;
}

// Built byte by byte, low byte first, so the part may start at an unaligned address: 34 12 gives
// 0x1234.
WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD GetDword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
void PutWord(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void PutDword(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Clears the part first, so bytes that belong to no field are stored as zero. Plug-in bytes behind
// kPartSize are not touched.
void StorePart(BYTE* at, const CorePrivatePart& part) {
  std::memset(at, 0, kPartSize);
  PutDword(at + offsetof(CorePrivatePart, signature), part.signature);
  PutWord(at + offsetof(CorePrivatePart, version), part.version);
  PutWord(at + offsetof(CorePrivatePart, size), part.size);
  PutWord(at + offsetof(CorePrivatePart, oemOffset), part.oemOffset);
  PutWord(at + offsetof(CorePrivatePart, featureCount), part.featureCount);
  PutDword(at + offsetof(CorePrivatePart, dataId), part.dataId);
  std::memcpy(at + offsetof(CorePrivatePart, selection), part.selection, sizeof part.selection);
  PutWord(at + offsetof(CorePrivatePart, oemOffsetPs), part.oemOffsetPs);
}

CorePrivatePart LoadPart(const BYTE* at) {
  CorePrivatePart part{};
  part.signature = GetDword(at + offsetof(CorePrivatePart, signature));
  part.version = GetWord(at + offsetof(CorePrivatePart, version));
  part.size = GetWord(at + offsetof(CorePrivatePart, size));
  part.oemOffset = GetWord(at + offsetof(CorePrivatePart, oemOffset));
  part.featureCount = GetWord(at + offsetof(CorePrivatePart, featureCount));
  part.dataId = GetDword(at + offsetof(CorePrivatePart, dataId));
  std::memcpy(part.selection, at + offsetof(CorePrivatePart, selection), sizeof part.selection);
  part.oemOffsetPs = GetWord(at + offsetof(CorePrivatePart, oemOffsetPs));
  return part;
}

// Setting the dmFields bit along with the value matters: MergePublicFields heeds a public value
// only when its bit is set.
void SetPublicField(DEVMODEW* devmode, const DevmodeField& field, LONG value) {
  BYTE* p = reinterpret_cast<BYTE*>(devmode) + field.offset;
  if (field.width == 2) {
    short s = static_cast<short>(value);
    std::memcpy(p, &s, 2);
  } else {
    DWORD d = static_cast<DWORD>(value);
    std::memcpy(p, &d, 4);
  }
  devmode->dmFields |= field.bit;
}

// The public fields of one feature's selected option.
void ApplyPublicFields(const CoreFeature& feature, size_t option, DEVMODEW* devmode) {
  // The option index is not checked here; callers pass a default option or a selection below the
  // feature's option count.
  const CoreOption& o = feature.options[option];
  // Names and values pair up by position. Surplus names or values are ignored, and a name missing
  // from the table is skipped without disturbing the other pairs.
  for (size_t i = 0; i < feature.devmodeFields.size() && i < o.devmodeValues.size(); ++i)
    if (const DevmodeField* field = FindDevmodeField(feature.devmodeFields[i]))
      SetPublicField(devmode, *field, o.devmodeValues[i]);
  if (!IsPaperSizeField(feature.devmodeFields)) return;
  auto it = o.attributes.find("DisplayName");
  std::u16string form;
  if (it != o.attributes.end() && it->second.type == kADT_UNICODE) {
    // The bytes are UTF-16 with the low byte first, and an odd last byte is dropped. 41 00 34 00
    // 00 00 becomes "A4" once the trailing null is removed.
    for (size_t i = 0; i + 1 < it->second.bytes.size(); i += 2)
      form.push_back(static_cast<char16_t>(it->second.bytes[i] | (it->second.bytes[i + 1] << 8)));
    while (!form.empty() && form.back() == 0) form.pop_back();
  } else if (it != o.attributes.end() && it->second.type == kADT_ASCII) {
    form = qvplat::FromUtf8(reinterpret_cast<const char*>(it->second.bytes.data()));
  } else {
    // Without a display name of either text type, the option's keyword serves as the form name.
    form = qvplat::FromUtf8(o.keyword);
  }
  // The reader keeps display names of paper sizes within the field.
  form.resize(std::min<size_t>(form.size(), CCHFORMNAME - 1));
  // Clearing the whole field removes the tail of a longer earlier name and, as the new name has at
  // most CCHFORMNAME - 1 characters, leaves a terminating null.
  std::fill(std::begin(devmode->dmFormName), std::end(devmode->dmFormName), 0);
  std::copy(form.begin(), form.end(), devmode->dmFormName);
  devmode->dmFields |= DM_FORMNAME;
}

}  // namespace

// The match is exact, including case. A field outside the table, such as dmCopies, gives null, and
// callers must handle that.
const DevmodeField* FindDevmodeField(std::string_view name) {
  for (const auto& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

bool IsPaperSizeField(const std::vector<std::string>& fields) {
  return std::find(fields.begin(), fields.end(), "dmPaperSize") != fields.end();
}

// The order of the checks matters, as each one makes the next read possible. On refusal the
// selections are left as they were and only the reason is set; both outputs may be null.
bool ReadSelections(const CoreDriverData& data, const DEVMODEW* devmode, DWORD size, std::vector<BYTE>* selections,
                    std::string* why) {
  auto refuse = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (devmode == nullptr) return refuse("no DEVMODE");
  // dmSize and dmDriverExtra lie before dmFields, so this length is enough to read them.
  if (size < offsetof(DEVMODEW, dmFields)) return refuse("the DEVMODE is shorter than its size fields");
  const DWORD publicSize = devmode->dmSize, extra = devmode->dmDriverExtra;
  if (publicSize != sizeof(DEVMODEW)) return refuse("dmSize is not that of this DEVMODE version");
  // Both are 16-bit values added as DWORDs, so the sum cannot wrap around.
  if (static_cast<DWORD>(publicSize) + extra > size) return refuse("dmSize + dmDriverExtra exceed the DEVMODE's size");
  if (extra < kPartSize) return refuse("the core driver's private part is missing or too short");
  const BYTE* at = reinterpret_cast<const BYTE*>(devmode) + publicSize;
  const CorePrivatePart part = LoadPart(at);
  if (part.signature != SignatureOf(data)) return refuse("the private part is not signed by this core driver");
  if (part.version != kCorePartVersion) return refuse("the private part has another version");
  if (part.size != kPartSize || part.oemOffset != kPartSize || part.oemOffsetPs != kPartSize)
    return refuse("the private part's size fields are wrong");
  // Selections are bare indexes, meaningful only with the feature list they were made for; the
  // count and fingerprint tie them to it.
  if (part.featureCount != data.Features().size() || part.dataId != data.Fingerprint())
    return refuse("the private part was made for other feature data");
  // A feature with three options accepts 0 to 2. Later code indexes the options with these values
  // without checking again.
  for (size_t i = 0; i < data.Features().size(); ++i)
    if (part.selection[i] >= data.Features()[i].options.size()) return refuse("a selection names no option");
  if (selections) selections->assign(part.selection, part.selection + data.Features().size());
  return true;
}

// The caller must have validated the DEVMODE, and each entry must name an existing option of the
// feature at the same position. Features beyond the end of the list keep their selection.
void WriteSelections(const CoreDriverData& data, DEVMODEW* devmode, const std::vector<BYTE>& selections) {
  BYTE* at = reinterpret_cast<BYTE*>(devmode) + devmode->dmSize;
  CorePrivatePart part = LoadPart(at);
  for (size_t i = 0; i < selections.size() && i < CoreDriverData::kMaxFeatures; ++i) {
    // Only a changed selection rewrites public fields, so values set by hand for an unchanged
    // feature survive.
    if (part.selection[i] != selections[i])
      ApplyPublicFields(data.Features()[i], selections[i], devmode);
    part.selection[i] = selections[i];
  }
  StorePart(at, part);
}

namespace {

// Two-byte fields are read as signed, so a negative dmPrintQuality such as -4 compares equal to an
// option's LONG value of -4.
LONG GetPublicField(const DEVMODEW* devmode, const DevmodeField& field) {
  const BYTE* p = reinterpret_cast<const BYTE*>(devmode) + field.offset;
  if (field.width == 2) {
    short s = 0;
    std::memcpy(&s, p, 2);
    return s;
  }
  DWORD d = 0;
  std::memcpy(&d, p, 4);
  return static_cast<LONG>(d);
}

}  // namespace

// Lets public fields edited by an application win over the stored selections where they match an
// option exactly; otherwise the stored selection is written back over them. Returns false, with
// the DEVMODE unchanged, if ReadSelections refuses it.
bool MergePublicFields(const CoreDriverData& data, DEVMODEW* devmode, DWORD size) {
  std::vector<BYTE> selections;
  if (!ReadSelections(data, devmode, size, &selections, nullptr)) return false;
  for (size_t i = 0; i < data.Features().size(); ++i) {
    const CoreFeature& feature = data.Features()[i];
    // Paper size features keep their selection here, and their public fields are left as they
    // stand.
    if (feature.devmodeFields.empty() || IsPaperSizeField(feature.devmodeFields)) continue;
    std::vector<const DevmodeField*> fields;
    bool marked = true;
    for (const std::string& name : feature.devmodeFields) {
      const DevmodeField* field = FindDevmodeField(name);
      if (field == nullptr) break;
      fields.push_back(field);
      marked = marked && (devmode->dmFields & field->bit) != 0;
    }
    // An unknown name ended the loop early, leaving fewer fields than names; such a feature is
    // left alone, as it cannot be compared completely.
    if (fields.size() != feature.devmodeFields.size()) continue;
    size_t match = feature.options.size();
    if (marked) {
      // The option count stands for "no match", and the first matching option wins. If the options
      // hold dmDuplex values 1, 2 and 3, a marked dmDuplex of 3 selects index 2.
      for (size_t o = 0; o < feature.options.size() && match == feature.options.size(); ++o) {
        const std::vector<LONG>& values = feature.options[o].devmodeValues;
        if (values.size() < fields.size()) continue;
        bool same = true;
        for (size_t f = 0; f < fields.size(); ++f) same = same && GetPublicField(devmode, *fields[f]) == values[f];
        if (same) match = o;
      }
    }
    if (match != feature.options.size()) {
      selections[i] = static_cast<BYTE>(match);
    } else {
      // Reached when a field is unmarked or no option has this combination of values; the fields
      // then get the selected option's values and their bits.
      ApplyPublicFields(feature, selections[i], devmode);
    }
  }
  BYTE* at = reinterpret_cast<BYTE*>(devmode) + devmode->dmSize;
  CorePrivatePart part = LoadPart(at);
  std::memcpy(part.selection, selections.data(), selections.size());
  StorePart(at, part);
  return true;
}

// An empty string means the DEVMODE is acceptable.
std::string CheckDevmode(const CoreDriverData& data, const DEVMODEW* devmode, DWORD size) {
  std::string why;
  return ReadSelections(data, devmode, size, nullptr, &why) ? std::string() : why;
}

// Copies out the plug-ins' bytes of a DEVMODE, or returns nothing if they don't fit. Version and
// fingerprint are not compared, so plug-in settings carry over even when the core selections were
// made for other feature data. No buffer length is passed: callers must ensure that both DEVMODEs
// hold the bytes their size fields announce.
std::vector<BYTE> HandedInPluginPart(const DEVMODEW* in, const DEVMODEW* made) {
  if (in == nullptr || made == nullptr || in->dmSize != made->dmSize ||
      in->dmDriverExtra < kPartSize + sizeof(OEM_DMEXTRAHEADER))
    return {};
  const BYTE* theirs = reinterpret_cast<const BYTE*>(in) + in->dmSize;
  const CorePrivatePart core = LoadPart(theirs);
  const CorePrivatePart own = LoadPart(reinterpret_cast<const BYTE*>(made) + made->dmSize);
  if (core.signature != own.signature || core.oemOffset != kPartSize) return {};
  const BYTE* part = theirs + kPartSize;
  const DWORD size = GetDword(part);
  // The plug-in part starts with its own size. With 40 bytes behind the core part, sizes from the
  // header's length up to 40 are accepted; the earlier check on dmDriverExtra keeps the
  // subtraction from wrapping.
  if (size < sizeof(OEM_DMEXTRAHEADER) || size > in->dmDriverExtra - kPartSize) return {};
  return std::vector<BYTE>(part, part + size);
}

std::vector<BYTE> MakeDefaultDevmode(const CoreDriverData& data, std::u16string_view deviceName,
                                     DWORD oemExtraBytes) {
  const DWORD extra = static_cast<DWORD>(kPartSize) + oemExtraBytes;
  // dmDriverExtra is a 16-bit field, so a larger total would be cut off when stored.
  if (extra > 0xFFFF) throw std::invalid_argument("the plug-ins' parts do not fit dmDriverExtra");
  // The zero fill also terminates the device name and leaves the plug-ins' bytes zero for them to
  // fill in.
  std::vector<BYTE> buffer(sizeof(DEVMODEW) + extra, 0);
  auto* dm = reinterpret_cast<DEVMODEW*>(buffer.data());
  const size_t n = std::min<size_t>(deviceName.size(), CCHDEVICENAME - 1);
  std::copy_n(deviceName.data(), n, dm->dmDeviceName);
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmDriverVersion = 0x0600;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = static_cast<WORD>(extra);
  dm->dmFields = DM_SCALE | DM_COPIES | DM_TTOPTION;
  dm->dmScale = 100;
  dm->dmCopies = 1;
  dm->dmTTOption = DMTT_SUBDEV;
  CorePrivatePart part{};
  part.signature = SignatureOf(data);
  part.version = kCorePartVersion;
  part.size = part.oemOffset = part.oemOffsetPs = static_cast<WORD>(kPartSize);
  part.featureCount = static_cast<WORD>(data.Features().size());
  part.dataId = data.Fingerprint();
  for (size_t i = 0; i < data.Features().size(); ++i) {
    part.selection[i] = static_cast<BYTE>(data.Features()[i].defaultOption);
    // Runs after the general defaults above, so a feature that names dmScale or dmTTOption
    // replaces them.
    ApplyPublicFields(data.Features()[i], data.Features()[i].defaultOption, dm);
  }
  StorePart(buffer.data() + sizeof(DEVMODEW), part);
  return buffer;
}

}  // namespace qvcoredrv
