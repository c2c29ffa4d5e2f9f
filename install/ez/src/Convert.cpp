// The driver update's conversions, by byte position: no field is named in the
// data, so each routine moves, defaults and re-codes bytes as the layout of
// its driver generation says. Sources are never read beyond their end.
#include "convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "datafiles.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"

namespace qvez {

namespace {

constexpr size_t kPrivate = 1040, kBody = 112, kBodySize = 856;

// Bounded reads and writes of a byte buffer.
struct CvBytes {
  const std::vector<BYTE>& v;
  size_t base;
  BYTE At(size_t i) const { return base + i < v.size() ? v[base + i] : 0; }
  uint16_t Word(size_t i) const { return static_cast<uint16_t>(At(i) | (At(i + 1) << 8)); }
  uint32_t Dword(size_t i) const { return Word(i) | (static_cast<uint32_t>(Word(i + 2)) << 16); }
};

void CvPutWord(BYTE* p, uint16_t w) {
  p[0] = static_cast<BYTE>(w & 0xFF);
  p[1] = static_cast<BYTE>(w >> 8);
}
void CvPutDword(BYTE* p, uint32_t d) {
  CvPutWord(p, static_cast<uint16_t>(d & 0xFFFF));
  CvPutWord(p + 2, static_cast<uint16_t>(d >> 16));
}
uint16_t CvWord(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void CvCopy(BYTE* dst, const CvBytes& src, size_t from, size_t to) {
  for (size_t i = from; i <= to; ++i) dst[i] = src.At(i);
}

bool CvAcceptedPaper(int paper) {
  static const int kPapers[] = {1, 3, 5, 6, 8, 9, 11, 12, 13, 14, 43, 68, 86, 117, 118, 119, 120, 121, 168, 169, 170, 171};
  return std::find(std::begin(kPapers), std::end(kPapers), paper) != std::end(kPapers);
}

int CvClass(int v) {
  if (v == 1 || (v >= 19 && v <= 22)) return 1;
  if (v == 2 || (v >= 23 && v <= 26)) return 2;
  return 0;
}

bool CvReadPrinterData(const char* printer, std::vector<BYTE>* data) {
  HKEY key = nullptr;
  if (!KZEz_OpenRegPrinterDriverData(printer, &key)) return false;
  const bool ok = ReadRegValue(key, "PrinterData", data);
  RegCloseKey(key);
  if (ok && data->size() > 252) data->resize(252);
  return ok;
}

uint16_t CvVersion(const char* text) { return CKZEzInst::VersionWord(text ? text : ""); }

}  // namespace

int CDevModeConverter::MapA(int v) {
  static const int kTo[] = {0, 1, 2, 5, 11, 15, 12, 16};
  return v >= 0 && v < 8 ? kTo[v] : v;
}
int CDevModeConverter::MapB(int v) {
  static const int kTo[] = {0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 15, 16, 17};
  return v >= 0 && v < 15 ? kTo[v] : v;
}
int CDevModeConverter::MapC(int v) {
  switch (v) {
    case 1: case 2: return 0;
    case 19: case 23: return 15;
    case 20: case 24: return 16;
    case 21: case 25: return 17;
    case 22: case 26: return 18;
    default: return v;
  }
}

namespace {

uint16_t CvDuplex(uint16_t w, uint16_t orientation) {
  if (w == 2) return orientation == 1 ? 3 : 2;
  if (w == 3) return orientation == 1 ? 2 : 3;
  return 1;
}

uint16_t CvBinding(uint16_t w, uint16_t v) {
  if (w == 2) return v == 0 ? 3 : v == 1 ? 4 : 0;
  if (w == 3) return v == 0 ? 1 : v == 1 ? 2 : 0;
  return 0;
}

// dst[to .. to + count) from the source's bytes from `from`.
void CvMove(BYTE* dst, const CvBytes& src, size_t to, size_t last, size_t from) {
  for (size_t i = to; i <= last; ++i) dst[i] = src.At(from + (i - to));
}

void CvFill12(BYTE* dst, size_t at) {
  for (int i = 0; i < 4; ++i) CvPutWord(dst + at + 2 * i, 0x0012);
}

}  // namespace

const BYTE* CDevModeConverter::ConvertDevMode95(const char* printer, const std::vector<BYTE>& saved, const char* from,
                                                const char* to) {
  const uint16_t s = CvVersion(from), t = CvVersion(to);
  if (s < 208) return nullptr;
  dm95_.assign(844, 0);
  size_ = 844;
  BYTE* dm = dm95_.data();
  const CvBytes src{saved, 0};
  if (s >= 500) {
    CvCopy(dm, src, 0, 843);
    CvPutWord(dm + 32, 0x0401);
    CvPutWord(dm + 34, 520);
    if (s >= 515 || t >= 515) CvPutWord(dm + 156, 520);
    return dm;
  }
  const bool ra = s <= 211, rc = s >= 400, rb = !ra && !rc;
  // Bytes the table does not name are copied (the c routine copies all first).
  CvCopy(dm, src, 0, 843);
  CvPutWord(dm + 32, 0x0401);
  CvPutWord(dm + 34, 520);
  if (s < 400) CvPutWord(dm + 38, 688);
  const uint16_t resolution = src.Word(ra ? 400 : 401), binding = src.Word(ra ? 270 : 271);
  const uint16_t orientation = src.Word(44);
  CvPutWord(dm + 58, resolution);
  CvPutWord(dm + 64, resolution);
  CvPutWord(dm + 62, CvDuplex(binding, orientation));
  CvPutWord(dm + 66, src.Word(176) == 3 ? 3 : 1);
  CvPutWord(dm + 156, t < 515 ? src.Word(156) : 520);
  const uint16_t model = static_cast<uint16_t>(src.Word(158) + 1);
  CvPutWord(dm + 158, model);
  const size_t k = ra ? 0 : 1;  // b and c read one byte further on
  CvPutWord(dm + 178, src.Word(182) ? src.Word(180) : src.Word(178));
  if (src.Word(242 + k) == 1) std::memset(dm + 182, 0, 4);
  else CvCopy(dm, src, 182, 185);
  if (ra) {
    dm[234] = 0;
    CvMove(dm, src, 235, 244, 234);
  }
  CvPutWord(dm + 245, CvWord(dm + 182) ? 0 : src.Word(244 + k));
  if (ra) {
    CvMove(dm, src, 247, 264, 246);
    CvPutWord(dm + 265, CvBinding(src.Word(270), src.Word(264)));
    CvMove(dm, src, 267, 402, 266);
  } else if (rb && s <= 305) {
    CvPutWord(dm + 265, CvBinding(src.Word(271), src.Word(265)));
  }
  CvPutWord(dm + 403, src.Word(178) ? 100 : src.Word(402 + k));
  if (ra) CvMove(dm, src, 405, 410, 404);
  CvMove(dm, src, 411, 418, 418 + k);
  CvMove(dm, src, 419, 426, 410 + k);
  if (!rc) {
    CvMove(dm, src, 427, 434, 442 + k);
    CvFill12(dm, 435);
    CvMove(dm, src, 443, 458, 426 + k);
    CvFill12(dm, 459);
    CvMove(dm, src, 467, 506, 450 + k);
    CvFill12(dm, 507);
    CvMove(dm, src, 515, 522, 490 + k);
    CvMove(dm, src, 523, 530, 514 + k);
    CvMove(dm, src, 531, 538, 506 + k);
    CvMove(dm, src, 539, 546, 498 + k);
    CvMove(dm, src, 547, 808, 522 + k);
    if (ra || s <= 214) {
      for (size_t i : {809, 811, 813}) CvPutWord(dm + i, 0);
      CvPutWord(dm + 815, 1);
      CvPutWord(dm + 817, CvWord(dm + 44));
    } else {
      CvMove(dm, src, 809, 818, 785);
    }
    const bool late = s >= 306;
    if (late) CvMove(dm, src, 819, 831, 795);
    else std::memset(dm + 819, 0, 13);
    if (late) CvMove(dm, src, 832, 833, 808);
    else if (rb && s >= 219) CvMove(dm, src, 832, 833, 795);
    else std::memset(dm + 832, 0, 2);
    if (late) CvMove(dm, src, 834, 837, 810);
    else {
      CvPutWord(dm + 834, 256);
      CvPutWord(dm + 836, 0);
    }
    if (late) CvPutWord(dm + 838, src.Word(814) == 0 ? 1 : 0);
    else if (rb && s >= 223) CvPutWord(dm + 838, src.Word(797) == 0 ? 1 : 0);
    else CvPutWord(dm + 838, 0);
    std::memset(dm + 840, 0, 4);
  } else {
    CvPutWord(dm + 838, src.Word(838) == 0 ? 1 : 0);
  }
  uint16_t options = CvWord(dm + 405);
  if (model == 11) options &= static_cast<uint16_t>(~0x80);
  if (rc && model == 13 && s < 450 && (dm[405] & 0x80)) options = static_cast<uint16_t>((options & ~0x80) | 0x0800);
  CvPutWord(dm + 405, options);
  if (s <= 209) {
    // The old devmode carried the fax settings from byte 784 on.
    std::vector<BYTE> tail(saved.size() > 784 ? saved.begin() + 784 : saved.end(), saved.end());
    std::vector<BYTE> fax(1655);
    ConvertFaxInfo(tail, FaxLayout::kDevMode, fax.data());
    HKEY key = nullptr;
    if (KZEz_OpenRegPrinterDriverData(printer, &key)) {
      WriteBinary(key, "FAX", fax.data(), fax.size());
      RegCloseKey(key);
    }
  }
  return dm;
}

const BYTE* CDevModeConverter::ConvertDevModeNT(const char* printer, const std::vector<BYTE>& saved, const char* from,
                                                const char* /*to*/) {
  const uint16_t s = CvVersion(from);
  if (s < 100 || saved.size() < offsetof(DEVMODEW, dmDriverExtra) + 2) return nullptr;
  const CvBytes pub{saved, 0};
  const size_t n = pub.Word(offsetof(DEVMODEW, dmSize));
  if (n < offsetof(DEVMODEW, dmScale) + 2) return nullptr;
  dmNt_.assign(n + kPrivate, 0);
  size_ = static_cast<uint16_t>(n + kPrivate);
  BYTE* dm = dmNt_.data();
  CvCopy(dm, pub, 0, n - 1);
  CvPutWord(dm + offsetof(DEVMODEW, dmDriverExtra), static_cast<uint16_t>(kPrivate));
  if (!CvAcceptedPaper(static_cast<int16_t>(CvWord(dm + offsetof(DEVMODEW, dmPaperSize))))) {
    CvPutWord(dm + offsetof(DEVMODEW, dmPaperSize), 9);
    CvPutWord(dm + offsetof(DEVMODEW, dmScale), 100);
  }
  BYTE* priv = dm + n;
  const CvBytes old{saved, n};
  CvCopy(priv, old, 0, kBody - 1);
  std::vector<BYTE> data;
  if (CvReadPrinterData(printer, &data)) {
    const CvBytes pd{data, 0};
    CvPutWord(dm + offsetof(DEVMODEW, dmDriverVersion), pd.Word(0));
    CvPutWord(priv + 970, pd.Word(38));
    for (size_t i = 0; i < 64; ++i) priv[972 + i] = pd.At(40 + i);
  }
  BYTE* body = priv + kBody;
  const CvBytes src{saved, n + kBody};
  if (s >= 600) {
    CvCopy(body, src, 0, kBodySize - 1);
  } else {
    CvCopy(body, src, 0, 6);
    body[7] = 8;
    size_t tail = 548;
    bool tailDefaults = true;
    if (s < 200) {
      if (old.At(4) & 0x20) body[0] &= 0x7F;
      else body[0] |= 0x80;
      body[8] = static_cast<BYTE>(MapA(src.At(8)));
      body[10] = static_cast<BYTE>(MapC(src.At(10)));
      for (size_t i : {12, 16, 28, 30}) body[i] = src.At(i);
      CvCopy(body, src, 18, 27);
      body[14] = static_cast<BYTE>(CvClass(src.At(10)));
      body[31] = 7;
    } else if (s < 400) {
      body[8] = static_cast<BYTE>(MapA(src.At(8)));
      body[9] = src.At(9);
      CvCopy(body, src, 11, 13);
      body[10] = static_cast<BYTE>(MapC(src.At(10)));
      body[14] = static_cast<BYTE>(CvClass(src.At(10)));
      CvCopy(body, src, 16, 56);
      if (s >= 300) {
        CvCopy(body, src, 58, 545);
      } else {
        CvCopy(body, src, 58, 75);
        CvCopy(body, src, 78, 93);
        CvCopy(body, src, 222, s < 215 ? 535 : s < 220 ? 541 : 543);
      }
    } else if (s < 500) {
      body[8] = static_cast<BYTE>(MapB(src.At(8)));
      body[10] = static_cast<BYTE>(MapC(src.At(10)));
      body[14] = static_cast<BYTE>(CvClass(src.At(10)));
      body[9] = src.At(9);
      CvCopy(body, src, 11, 13);
      CvCopy(body, src, 16, 56);
      CvCopy(body, src, 58, 547);
    } else {
      body[8] = static_cast<BYTE>(MapB(src.At(8)));
      CvCopy(body, src, 9, 56);
      if (s < 530) {
        CvCopy(body, src, 58, 547);
      } else if (s < 560) {
        CvCopy(body, src, 58, 549);
        tail = 550;
      } else {
        tailDefaults = false;
        CvCopy(body, src, 58, 598);
        if (s < 570) {
          CvCopy(body, src, 600, 851);
          body[852] = body[853] = 0;
          CvPutWord(body + 854, 90);
        } else {
          CvCopy(body, src, 600, 855);
        }
      }
    }
    if (tailDefaults) {
      if (tail == 548) CvPutWord(body + 548, 100);
      body[550] = 0;
      const uint16_t scale = CvWord(dm + offsetof(DEVMODEW, dmScale));
      CvPutDword(body + 600, scale >= 25 && scale <= 400 ? scale : 100);
      CvPutDword(body + 608, 0);
      for (size_t i = 0; i < 120; ++i) CvPutWord(body + 612 + 2 * i, 46);
      body[852] = body[853] = 0;
      CvPutWord(body + 854, 90);
    }
    if (s < 500) {
      const BYTE duplex = src.At(6);
      CvPutWord(dm + offsetof(DEVMODEW, dmDuplex), duplex == 2 ? 2 : duplex == 1 ? 3 : 1);
    }
  }
  if (s < 560) CvPutWord(dm + offsetof(DEVMODEW, dmScale), 100);
  return dm;
}

int CDevModeConverter::Reindex(uint16_t a, uint32_t oldBits, uint32_t newBits, uint16_t deviceWord, bool decoding100) {
  if (deviceWord == 13 || deviceWord == 16) return a;
  auto has = [](uint32_t bits, int bit) { return (bits >> bit) & 1; };
  if (decoding100) {
    if (has(oldBits, 9)) oldBits = has(oldBits, 17) ? (1u << 17) : (1u << 9);
    else if (has(oldBits, 17)) oldBits = 1u << 19;
    else return 0;
  }
  int cls = 0, sub = 0;
  auto extra = [&](int x) {
    if (has(oldBits, 21)) {
      cls = 4;
      sub = x;
    }
  };
  if (has(oldBits, 27)) {
    if (a == 0) cls = 3;
    else if (a == 1) cls = 4;
    else if (a == 2) extra(1);
    else if (a == 3) extra(2);
  } else if (has(oldBits, 20) || has(oldBits, 19)) {
    if (a == 0) cls = 1;
    else if (a == 1) cls = has(oldBits, 20) ? 3 : 2;
    else if (a == 2) cls = 4;
    else if (a == 3) extra(1);
    else if (a == 4) extra(2);
  } else if (has(oldBits, 17)) {
    if (a <= 3) cls = a + 1;
    else if (a == 4) extra(1);
    else if (a == 5) extra(2);
  } else if (has(oldBits, 9)) {
    if (a <= 2) cls = a + 1;
  }
  if (has(newBits, 27)) return cls == 4 ? 1 + sub : 0;
  if (has(newBits, 20)) return cls == 3 ? 1 : cls == 4 ? 2 + sub : 0;
  if (has(newBits, 19)) return cls == 2 ? 1 : cls == 4 ? 2 + sub : 0;
  if (has(newBits, 17)) return cls == 2 ? 1 : cls == 3 ? 2 : cls == 4 ? 3 + sub : 0;
  if (has(newBits, 9)) return cls == 2 ? 1 : cls == 3 ? 2 : 0;
  return 0;
}

const BYTE* CDevModeConverter::ConvertPrinterData(const char* printer, const std::vector<BYTE>& saved,
                                                  const char* from) {
  const uint16_t s = CvVersion(from);
  std::vector<BYTE> current;
  if (!CvReadPrinterData(printer, &current)) return nullptr;
  printerData_.assign(252, 0);
  std::memcpy(printerData_.data(), current.data(), current.size());
  printerDataWord_ = CvWord(printerData_.data() + 36);
  if (s < 100) return nullptr;
  BYTE* block = printerData_.data() + 104;
  const CvBytes src{saved, 104};
  if (s >= 600) {
    CvCopy(block, src, 0, 147);
    return printerData_.data();
  }
  const uint16_t deviceWord = CvWord(block);
  const uint32_t newBits = CvWord(block + 4) | (static_cast<uint32_t>(CvWord(block + 6)) << 16);
  if (s < 500) {
    CvCopy(block, src, s < 400 ? 14 : 12, 17);
    CvCopy(block, src, 20, 27);
    CvCopy(block, src, 30, s < 200 ? 39 : s < 215 ? 65 : s < 220 ? 67 : 69);
    CvPutWord(block + 28, static_cast<uint16_t>(Reindex(src.Word(28), src.Dword(4), newBits, deviceWord, s < 200)));
    firstFlag_ = src.Word(10);
    secondFlag_ = s < 215 ? 1 : src.Word(18);
  } else {
    CvCopy(block, src, 12, 17);
    CvCopy(block, src, 20, s < 530 ? 121 : s < 570 ? 143 : 145);
  }
  CvPutWord(block + 8, 7);
  CvPutWord(block + 146, 1);
  if (s < 570) CvPutWord(block + 144, 0);
  if (s < 530) CvPutWord(block + 122, 1);
  return printerData_.data();
}

int CDevModeConverter::Patch(std::vector<BYTE>* devmode, uint16_t s) const {
  const CvBytes dm{*devmode, 0};
  const size_t n = dm.Word(offsetof(DEVMODEW, dmSize));
  if (devmode->size() < n + 970) return 0;
  BYTE* priv = devmode->data() + n;
  CvPutWord(priv + 968, printerDataWord_);
  if (s < 500) {
    uint32_t bits = CvWord(priv + 112) | (static_cast<uint32_t>(CvWord(priv + 114)) << 16);
    bits = firstFlag_ == 0 ? bits | 0x10 : bits & ~0x10u;
    bits = secondFlag_ == 0 ? bits | (1u << 19) : bits & ~(1u << 19);
    CvPutDword(priv + 112, bits);
  }
  return 1;
}

int CDevModeConverter::PatchDefaultDevMode(const char* printer, const char* from) {
  HKEY key = nullptr;
  if (!KZEz_OpenRegPrinter(printer, &key)) return 0;
  std::vector<BYTE> devmode;
  DWORD size = 0;
  int ok = 1;
  if (RegQueryValueExA(key, "Default DevMode", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size) {
    ok = ReadRegValue(key, "Default DevMode", &devmode) && Patch(&devmode, CvVersion(from)) &&
         WriteBinary(key, "Default DevMode", devmode.data(), devmode.size());
  }
  RegCloseKey(key);
  return ok;
}

int CDevModeConverter::PatchUserDevMode(const char* printer, const char* from) {
  HKEY key = nullptr;
  // A user without per-user devmodes has none to patch.
  const LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, "Printers\\DevModePerUser", 0, KEY_ALL_ACCESS, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return 1;
  if (rc != ERROR_SUCCESS) return 0;
  std::vector<BYTE> devmode;
  DWORD size = 0;
  int ok = 1;
  if (RegQueryValueExA(key, printer, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size) {
    ok = ReadRegValue(key, printer, &devmode) && Patch(&devmode, CvVersion(from)) &&
         WriteBinary(key, printer, devmode.data(), devmode.size());
  }
  RegCloseKey(key);
  return ok;
}

void CDevModeConverter::ConvertFaxInfo(const std::vector<BYTE>& source, FaxLayout layout, BYTE* out) {
  std::memset(out, 0, 1655);
  const CvBytes src{source, 0};
  const bool devmode = layout == FaxLayout::kDevMode;
  for (size_t i = 0; i < 324; ++i) out[i] = src.At(i);
  const size_t b = devmode ? 712 : 1048, c = devmode ? 972 : 1308, d = devmode ? 1272 : 1608;
  for (size_t i = 0; i < 260; ++i) out[1077 + i] = src.At(b + i);
  for (size_t i = 0; i < 300; ++i) out[1337 + i] = src.At(c + i);
  for (size_t i = 0; i < 18; ++i) out[1637 + i] = src.At(d + i);
}

}  // namespace qvez
