#include "internal/spool_wire.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "internal/spool.h"
#include "win/devmode.h"

namespace qvplat::spool {
namespace {

// A field of a record's wire forms, by its place in the layer's record.
enum class F : uint8_t {
  kWord,     // a DWORD
  kText,     // a string's pointer
  kMulti,    // a MULTI_SZ's pointer (in the NDR structure: its length in units, then the pointer)
  kDevmode,  // a DEVMODE's pointer (in the NDR structure: a placeholder; the DEVMODE goes apart)
  kSecurity, // a security descriptor's pointer (never carried)
  kTime,     // a FILETIME (two DWORDs)
  kQuad,     // a DWORDLONG (aligned to 8)
};
struct Place {
  F field;
  size_t at;  // in the layer's record
};
using Layout = std::vector<Place>;

#define QV_W(record, field) Place{F::kWord, offsetof(record, field)}
#define QV_T(record, field) Place{F::kText, offsetof(record, field)}
#define QV_M(record, field) Place{F::kMulti, offsetof(record, field)}
#define QV_D(record, field) Place{F::kDevmode, offsetof(record, field)}
#define QV_S(record, field) Place{F::kSecurity, offsetof(record, field)}
#define QV_F(record, field) Place{F::kTime, offsetof(record, field)}
#define QV_Q(record, field) Place{F::kQuad, offsetof(record, field)}

Layout PrinterLayout(DWORD level) {
  switch (level) {
    case 1:
      return {QV_W(PRINTER_INFO_1W, Flags), QV_T(PRINTER_INFO_1W, pDescription), QV_T(PRINTER_INFO_1W, pName),
              QV_T(PRINTER_INFO_1W, pComment)};
    case 2:
      return {QV_T(PRINTER_INFO_2W, pServerName), QV_T(PRINTER_INFO_2W, pPrinterName),
              QV_T(PRINTER_INFO_2W, pShareName),  QV_T(PRINTER_INFO_2W, pPortName),
              QV_T(PRINTER_INFO_2W, pDriverName), QV_T(PRINTER_INFO_2W, pComment),
              QV_T(PRINTER_INFO_2W, pLocation),   QV_D(PRINTER_INFO_2W, pDevMode),
              QV_T(PRINTER_INFO_2W, pSepFile),    QV_T(PRINTER_INFO_2W, pPrintProcessor),
              QV_T(PRINTER_INFO_2W, pDatatype),   QV_T(PRINTER_INFO_2W, pParameters),
              QV_S(PRINTER_INFO_2W, pSecurityDescriptor), QV_W(PRINTER_INFO_2W, Attributes),
              QV_W(PRINTER_INFO_2W, Priority),    QV_W(PRINTER_INFO_2W, DefaultPriority),
              QV_W(PRINTER_INFO_2W, StartTime),   QV_W(PRINTER_INFO_2W, UntilTime),
              QV_W(PRINTER_INFO_2W, Status),      QV_W(PRINTER_INFO_2W, cJobs),
              QV_W(PRINTER_INFO_2W, AveragePPM)};
    case 4:
      return {QV_T(PRINTER_INFO_4W, pPrinterName), QV_T(PRINTER_INFO_4W, pServerName),
              QV_W(PRINTER_INFO_4W, Attributes)};
    case 5:
      return {QV_T(PRINTER_INFO_5W, pPrinterName), QV_T(PRINTER_INFO_5W, pPortName),
              QV_W(PRINTER_INFO_5W, Attributes), QV_W(PRINTER_INFO_5W, DeviceNotSelectedTimeout),
              QV_W(PRINTER_INFO_5W, TransmissionRetryTimeout)};
    case 8:
    case 9: return {QV_D(PRINTER_INFO_9W, pDevMode)};
    default: return {};
  }
}

// The drivers' Win32 layouts (the flat answers).
Layout DriverLayout(DWORD level) {
  using D = DRIVER_INFO_8W;  // the levels' first fields lie alike
  static_assert(offsetof(DRIVER_INFO_3W, pDefaultDataType) == offsetof(D, pDefaultDataType));
  static_assert(offsetof(DRIVER_INFO_6W, pszProvider) == offsetof(D, pszProvider));
  if (level == 1) return {QV_T(DRIVER_INFO_1W, pName)};
  if (level != 2 && level != 3 && level != 6 && level != 8) return {};
  Layout l = {QV_W(D, cVersion), QV_T(D, pName), QV_T(D, pEnvironment), QV_T(D, pDriverPath), QV_T(D, pDataFile),
              QV_T(D, pConfigFile)};
  if (level == 2) return l;
  l.insert(l.end(), {QV_T(D, pHelpFile), QV_M(D, pDependentFiles), QV_T(D, pMonitorName),
                     QV_T(D, pDefaultDataType)});
  if (level == 3) return l;
  l.insert(l.end(), {QV_M(D, pszzPreviousNames), QV_F(D, ftDriverDate), QV_Q(D, dwlDriverVersion),
                     QV_T(D, pszMfgName), QV_T(D, pszOEMUrl), QV_T(D, pszHardwareID), QV_T(D, pszProvider)});
  if (level == 6) return l;
  l.insert(l.end(), {QV_T(D, pszPrintProcessor), QV_T(D, pszVendorSetup), QV_M(D, pszzColorProfiles),
                     QV_T(D, pszInfPath), QV_W(D, dwPrinterDriverAttributes), QV_M(D, pszzCoreDriverDependencies),
                     QV_F(D, ftMinInboxDriverVerDate), QV_Q(D, dwlMinInboxDriverVerVersion)});
  return l;
}

// The drivers' NDR structures, in which the dependent files follow the
// default data type.
Layout DriverRpcLayout(DWORD level) {
  using D = DRIVER_INFO_8W;
  if (level != 2 && level != 3 && level != 6 && level != 8) return {};
  Layout l = {QV_W(D, cVersion), QV_T(D, pName), QV_T(D, pEnvironment), QV_T(D, pDriverPath), QV_T(D, pDataFile),
              QV_T(D, pConfigFile)};
  if (level == 2) return l;
  l.insert(l.end(), {QV_T(D, pHelpFile), QV_T(D, pMonitorName), QV_T(D, pDefaultDataType),
                     QV_M(D, pDependentFiles)});
  if (level == 3) return l;
  l.insert(l.end(), {QV_M(D, pszzPreviousNames), QV_F(D, ftDriverDate), QV_Q(D, dwlDriverVersion),
                     QV_T(D, pszMfgName), QV_T(D, pszOEMUrl), QV_T(D, pszHardwareID), QV_T(D, pszProvider)});
  if (level == 6) return l;
  l.insert(l.end(), {QV_T(D, pszPrintProcessor), QV_T(D, pszVendorSetup), QV_M(D, pszzColorProfiles),
                     QV_T(D, pszInfPath), QV_W(D, dwPrinterDriverAttributes), QV_M(D, pszzCoreDriverDependencies),
                     QV_F(D, ftMinInboxDriverVerDate), QV_Q(D, dwlMinInboxDriverVerVersion)});
  return l;
}

Layout PortLayout(DWORD level) {
  if (level == 1) return {QV_T(PORT_INFO_1W, pName)};
  if (level == 2)
    return {QV_T(PORT_INFO_2W, pPortName), QV_T(PORT_INFO_2W, pMonitorName), QV_T(PORT_INFO_2W, pDescription),
            QV_W(PORT_INFO_2W, fPortType), QV_W(PORT_INFO_2W, Reserved)};
  return {};
}

Layout MonitorLayout(DWORD level) {
  if (level == 1) return {QV_T(MONITOR_INFO_1W, pName)};
  if (level == 2)
    return {QV_T(MONITOR_INFO_2W, pName), QV_T(MONITOR_INFO_2W, pEnvironment), QV_T(MONITOR_INFO_2W, pDLLName)};
  return {};
}

#undef QV_W
#undef QV_T
#undef QV_M
#undef QV_D
#undef QV_S
#undef QV_F
#undef QV_Q

Layout FlatLayout(Record what, DWORD level) {
  switch (what) {
    case Record::kPrinter: return PrinterLayout(level);
    case Record::kDriver: return DriverLayout(level);
    case Record::kPort: return PortLayout(level);
    case Record::kMonitor: return MonitorLayout(level);
  }
  return {};
}

Layout RpcLayout(Record what, DWORD level) {
  if (what == Record::kDriver) return DriverRpcLayout(level);
  if (what == Record::kPort) return {};
  return FlatLayout(what, level);
}

// The 32-bit offsets of a layout's fields and its size (a DWORDLONG makes
// the record's alignment 8).
struct FlatPlaces {
  std::vector<size_t> at;
  size_t size = 0;
};
FlatPlaces Flatten(const Layout& layout) {
  FlatPlaces p;
  size_t at = 0, align = 4;
  for (const Place& f : layout) {
    if (f.field == F::kQuad) {
      at = (at + 7) / 8 * 8;
      align = 8;
    }
    p.at.push_back(at);
    at += f.field == F::kTime || f.field == F::kQuad ? 8 : 4;
  }
  p.size = (at + align - 1) / align * align;
  return p;
}

int PartIndex(const Shape& shape, size_t at) {
  for (size_t k = 0; k < shape.pointers.size(); ++k)
    if (shape.pointers[k].offset == at) return static_cast<int>(k);
  return -1;
}

uint32_t Word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

size_t DevmodeBytes(const BYTE* devmode) {
  WORD size = 0, extra = 0;
  std::memcpy(&size, devmode + offsetof(DEVMODEW, dmSize), 2);
  std::memcpy(&extra, devmode + offsetof(DEVMODEW, dmDriverExtra), 2);
  return size_t{size} + extra;
}

// The data a flat pointer's offset reaches: a zero-terminated text, a
// MULTI_SZ, a DEVMODE; false when it runs past the buffer.
bool TakeFlat(const std::vector<uint8_t>& flat, size_t at, F field, std::vector<BYTE>* out) {
  if (at >= flat.size()) return false;
  if (field == F::kDevmode) {
    if (flat.size() - at < offsetof(DEVMODEW, dmFields) + 4) return false;
    const size_t n = DevmodeBytes(flat.data() + at);
    if (n > flat.size() - at || n < offsetof(DEVMODEW, dmFields) + 4) return false;
    out->assign(flat.begin() + static_cast<ptrdiff_t>(at), flat.begin() + static_cast<ptrdiff_t>(at + n));
    return true;
  }
  size_t end = at;
  for (bool previousZero = false;; end += 2) {
    if (end + 2 > flat.size()) return false;
    const bool zero = flat[end] == 0 && flat[end + 1] == 0;
    if (zero && (field == F::kText || previousZero || end == at)) break;
    previousZero = zero;
  }
  out->assign(flat.begin() + static_cast<ptrdiff_t>(at), flat.begin() + static_cast<ptrdiff_t>(end + 2));
  return true;
}

Kind KindOf(F field) { return field == F::kText ? Kind::Text : field == F::kMulti ? Kind::MultiText : Kind::DevMode; }

std::u16string Units(const std::vector<BYTE>& bytes) {
  std::u16string s(bytes.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

std::vector<BYTE> Bytes(const std::u16string& s) {
  std::vector<BYTE> b(s.size() * 2);
  if (!b.empty()) std::memcpy(b.data(), s.data(), b.size());
  return b;
}

}  // namespace

Shape ShapeOf(Record what, DWORD level) {
  switch (what) {
    case Record::kPrinter: return PrinterShape(level);
    case Record::kDriver: return DriverShape(level);
    case Record::kPort: return PortShape(level);
    case Record::kMonitor: return MonitorShape(level);
  }
  return {};
}

bool SoundPart(Kind kind, const std::vector<BYTE>& b) {
  if (kind == Kind::DevMode)
    return b.size() >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD) && DevmodeBytes(b.data()) == b.size();
  if (b.size() < 2 || b.size() % 2 || b[b.size() - 1] || b[b.size() - 2]) return false;
  return kind == Kind::Text || b.size() == 2 || (b.size() >= 4 && !b[b.size() - 3] && !b[b.size() - 4]);
}

WireRecord FromRecord(const Shape& shape, const BYTE* record) {
  WireRecord w;
  w.fixed.assign(record, record + shape.size);
  for (const Pointer& p : shape.pointers) SetPointerAt(w.fixed.data(), p.offset, nullptr);
  for (size_t o : shape.opaque) SetPointerAt(w.fixed.data(), o, nullptr);
  for (const Pointer& p : shape.pointers) {
    const BYTE* at = PointerAt<const BYTE>(record, p.offset);
    if (!at) {
      w.parts.emplace_back();
      continue;
    }
    const auto* text = reinterpret_cast<const char16_t*>(at);
    const size_t bytes = p.kind == Kind::Text        ? (std::char_traits<char16_t>::length(text) + 1) * 2
                         : p.kind == Kind::MultiText ? MultiLength(text) * 2
                                                     : DevmodeBytes(at);
    w.parts.emplace_back(std::vector<BYTE>(at, at + bytes));
  }
  return w;
}

BOOL PackWireRecords(const Shape& shape, const std::vector<WireRecord>& records, LPBYTE out, DWORD cbBuf,
                     LPDWORD pcbNeeded) {
  return PackRecords(shape.size * records.size(), out, cbBuf, pcbNeeded, [&](Packer& packer) {
    for (size_t i = 0; i < records.size(); ++i) {
      BYTE* slot = packer.Slot<BYTE>(i * shape.size);
      std::memcpy(slot, records[i].fixed.data(), shape.size);
      for (size_t k = 0; k < shape.pointers.size(); ++k) {
        const auto& part = records[i].parts[k];
        const size_t align = shape.pointers[k].kind == Kind::DevMode ? 8 : 2;
        SetPointerAt(slot, shape.pointers[k].offset, part ? packer.Block(part->data(), part->size(), align) : nullptr);
      }
    }
  });
}

std::vector<BYTE> Unpacked(const Shape& shape, const WireRecord& record) {
  std::vector<WireRecord> one{record};
  DWORD needed = 0;
  PackWireRecords(shape, one, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  PackWireRecords(shape, one, block.data(), needed, &needed);
  return block;
}

std::optional<std::vector<BYTE>>* DevmodePart(Record what, DWORD level, WireRecord* record) {
  const Shape shape = ShapeOf(what, level);
  for (size_t k = 0; k < shape.pointers.size() && k < record->parts.size(); ++k)
    if (shape.pointers[k].kind == Kind::DevMode) return &record->parts[k];
  return nullptr;
}

bool HasFlatLayout(Record what, DWORD level) {
  return !FlatLayout(what, level).empty() && ShapeOf(what, level).size;
}

bool FromFlat(Record what, DWORD level, const std::vector<uint8_t>& flat, uint32_t count,
              std::vector<WireRecord>* out) {
  const Layout layout = FlatLayout(what, level);
  const Shape shape = ShapeOf(what, level);
  const FlatPlaces places = Flatten(layout);
  if (layout.empty() || !shape.size || count > flat.size() / places.size) return false;
  out->assign(count, WireRecord());
  for (uint32_t i = 0; i < count; ++i) {
    WireRecord& w = (*out)[i];
    w.fixed.assign(shape.size, 0);
    w.parts.assign(shape.pointers.size(), std::nullopt);
    const size_t base = i * places.size;
    for (size_t f = 0; f < layout.size(); ++f) {
      const Place& p = layout[f];
      const uint8_t* at = flat.data() + base + places.at[f];
      switch (p.field) {
        case F::kWord: std::memcpy(w.fixed.data() + p.at, at, 4); break;
        case F::kTime:
        case F::kQuad: std::memcpy(w.fixed.data() + p.at, at, 8); break;
        case F::kSecurity: break;  // no copy of a record carries it
        default: {
          const uint32_t offset = Word(at);
          const int k = PartIndex(shape, p.at);
          if (!offset || k < 0) break;
          std::vector<BYTE> bytes;
          if (!TakeFlat(flat, base + offset, p.field, &bytes) || !SoundPart(KindOf(p.field), bytes)) return false;
          w.parts[static_cast<size_t>(k)] = std::move(bytes);
        }
      }
    }
  }
  return true;
}

std::vector<uint8_t> ToFlat(Record what, DWORD level, const std::vector<WireRecord>& records) {
  const Layout layout = FlatLayout(what, level);
  const Shape shape = ShapeOf(what, level);
  const FlatPlaces places = Flatten(layout);
  std::vector<uint8_t> flat(places.size * records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    const WireRecord& w = records[i];
    const size_t base = i * places.size;
    for (size_t f = 0; f < layout.size(); ++f) {
      const Place& p = layout[f];
      uint8_t* at = flat.data() + base + places.at[f];
      switch (p.field) {
        case F::kWord: std::memcpy(at, w.fixed.data() + p.at, 4); break;
        case F::kTime:
        case F::kQuad: std::memcpy(at, w.fixed.data() + p.at, 8); break;
        case F::kSecurity: break;
        default: {
          const int k = PartIndex(shape, p.at);
          if (k < 0 || !w.parts[static_cast<size_t>(k)]) break;
          const std::vector<BYTE>& bytes = *w.parts[static_cast<size_t>(k)];
          // The data behind all records, each block aligned to 4.
          while (flat.size() % 4) flat.push_back(0);
          const uint32_t offset = static_cast<uint32_t>(flat.size() - base);
          at = flat.data() + base + places.at[f];
          for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(offset >> (8 * b));
          flat.insert(flat.end(), bytes.begin(), bytes.end());
        }
      }
    }
  }
  return flat;
}

bool HasRpcLayout(Record what, DWORD level) { return !RpcLayout(what, level).empty() && ShapeOf(what, level).size; }

void PutRpcRecord(net::ndr::Writer& w, Record what, DWORD level, const WireRecord& record) {
  const Layout layout = RpcLayout(what, level);
  const Shape shape = ShapeOf(what, level);
  const bool quad = std::any_of(layout.begin(), layout.end(), [](const Place& p) { return p.field == F::kQuad; });
  w.Align(quad ? 8 : 4);
  auto part = [&](const Place& p) -> const std::optional<std::vector<BYTE>>& {
    static const std::optional<std::vector<BYTE>> none;
    const int k = PartIndex(shape, p.at);
    return k < 0 ? none : record.parts[static_cast<size_t>(k)];
  };
  for (const Place& p : layout) {
    switch (p.field) {
      case F::kWord: w.U32(Word(record.fixed.data() + p.at)); break;
      case F::kText: w.Pointer(part(p).has_value()); break;
      case F::kMulti: {
        const auto& bytes = part(p);
        w.U32(bytes ? static_cast<uint32_t>(bytes->size() / 2) : 0).Pointer(bytes.has_value());
        break;
      }
      case F::kDevmode:
      case F::kSecurity: w.U32(0); break;  // carried apart, if at all
      case F::kTime: w.U32(Word(record.fixed.data() + p.at)).U32(Word(record.fixed.data() + p.at + 4)); break;
      case F::kQuad: {
        uint64_t v = 0;
        std::memcpy(&v, record.fixed.data() + p.at, 8);
        w.U64(v);
        break;
      }
    }
  }
  for (const Place& p : layout) {
    const auto& bytes = part(p);
    if (!bytes) continue;
    if (p.field == F::kText) {
      std::u16string text = Units(*bytes);
      if (!text.empty() && text.back() == u'\0') text.pop_back();
      w.String(text);
    } else if (p.field == F::kMulti) {
      w.ConformantUnits(Units(*bytes));
    }
  }
}

bool GetRpcRecord(net::ndr::Reader& r, Record what, DWORD level, WireRecord* out) {
  const Layout layout = RpcLayout(what, level);
  const Shape shape = ShapeOf(what, level);
  if (layout.empty() || !shape.size) return false;
  const bool quad = std::any_of(layout.begin(), layout.end(), [](const Place& p) { return p.field == F::kQuad; });
  r.Align(quad ? 8 : 4);
  out->fixed.assign(shape.size, 0);
  out->parts.assign(shape.pointers.size(), std::nullopt);
  std::vector<bool> present(layout.size(), false);
  std::vector<uint32_t> units(layout.size(), 0);
  for (size_t f = 0; f < layout.size(); ++f) {
    const Place& p = layout[f];
    switch (p.field) {
      case F::kWord: {
        const uint32_t v = r.U32();
        std::memcpy(out->fixed.data() + p.at, &v, 4);
        break;
      }
      case F::kText: present[f] = r.Pointer(); break;
      case F::kMulti:
        units[f] = r.U32();
        present[f] = r.Pointer();
        break;
      case F::kDevmode:
      case F::kSecurity: r.U32(); break;
      case F::kTime: {
        const uint32_t lo = r.U32(), hi = r.U32();
        std::memcpy(out->fixed.data() + p.at, &lo, 4);
        std::memcpy(out->fixed.data() + p.at + 4, &hi, 4);
        break;
      }
      case F::kQuad: {
        const uint64_t v = r.U64();
        std::memcpy(out->fixed.data() + p.at, &v, 8);
        break;
      }
    }
  }
  for (size_t f = 0; f < layout.size() && r.Ok(); ++f) {
    if (!present[f]) continue;
    const Place& p = layout[f];
    const int k = PartIndex(shape, p.at);
    std::vector<BYTE> bytes;
    if (p.field == F::kText) {
      bytes = Bytes(r.String() + u'\0');
    } else {
      const std::u16string multi = r.ConformantUnits();
      if (multi.size() != units[f]) return false;
      bytes = Bytes(multi);
    }
    if (k < 0 || !SoundPart(KindOf(p.field), bytes)) return false;
    out->parts[static_cast<size_t>(k)] = std::move(bytes);
  }
  return r.Ok();
}

}  // namespace qvplat::spool
