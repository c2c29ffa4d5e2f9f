#include "Colour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <lcms2.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KZR_GRAY_AVX2 1
#endif

#include "DeviceParams.h"
#include "PdevJob.h"
#include "qvplat/machine.h"

namespace kzr {

struct Grid17 {
  uint16_t nodes[17 * 17 * 17][3];
};

namespace {

// ---- Tables ------------------------------------------------------------------------------------
const uint8_t* SrgbOutput() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(4096);
    for (int v = 0; v < 4096; ++v) {
      const double x = v / 4095.0;
      const double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
      t[v] = static_cast<uint8_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
    }
    return t;
  }();
  return table.data();
}

void GammaCurve(double gamma, uint16_t out[256]) {
  for (int i = 0; i < 256; ++i)
    out[i] = gamma == 1.0 ? static_cast<uint16_t>(i * 257)
                          : static_cast<uint16_t>(std::lround(65535 * std::pow(i / 255.0, gamma)));
}

using M3 = double[3][3];
constexpr double kXyzToSrgb[3][3] = {{3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}};

void Multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
  double r[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  std::memcpy(out, r, sizeof(r));
}

bool Invert(const double a[3][3], double out[3][3]) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (det == 0) return false;
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / det;
    }
  std::memcpy(out, r, sizeof(r));
  return true;
}

// XYZ of a white to linear sRGB under D65.
bool Adaptation(const double white[3], double out[3][3]) {
  const double a[3][3] = {{0.7465, -5.9428, 0.1748}, {0.2535, 6.914, 0.0044}, {std::ldexp(1.0, -54), 0.0288, 0.8208}};
  double b[3][3];
  if (!Invert(a, b)) return false;
  const double sum = white[0] + white[1] + white[2];
  if (sum == 0) return false;
  const double x = white[0] / sum, y = white[1] / sum;
  const double xw = 0.3127035830618893, yw = 0.32902313032606195;
  for (int i = 0; i < 3; ++i) {
    const double s = ((b[i][1] - b[i][2]) * yw + (b[i][0] - b[i][2]) * xw + b[i][2]) /
                     ((b[i][0] - b[i][2]) * x + (b[i][1] - b[i][2]) * y + b[i][2]) * y / yw;
    for (int j = 0; j < 3; ++j) b[i][j] *= s;
  }
  double t[3][3];
  Multiply(kXyzToSrgb, a, t);
  Multiply(t, b, out);
  return true;
}

// The matrix in 16.16 fixed point; false (nothing stored) when an entry is
// not a number or does not fit, as a profile's colourants and white point
// can make it.
bool StoreMatrix(const double m[3][3], int32_t out[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!(std::fabs(m[i][j] * 65536) < 2147483647.0)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * i + j] = static_cast<int32_t>(m[i][j] * 65536);
  return true;
}

// Tetrahedral interpolation; fractions 0..4095, weights summing to 4096.
uint32_t Tetra(uint32_t fr, uint32_t fg, uint32_t fb, const uint16_t* p000, const uint16_t* p001, const uint16_t* p010,
               const uint16_t* p011, const uint16_t* p100, const uint16_t* p101, const uint16_t* p110,
               const uint16_t* p111, int c) {
  if (fr < fg) {
    if (fb < fg) {
      if (fb < fr) return (4096 - fg) * p000[c] + (fg - fr) * p010[c] + (fr - fb) * p110[c] + fb * p111[c];
      return (4096 - fg) * p000[c] + (fg - fb) * p010[c] + (fb - fr) * p011[c] + fr * p111[c];
    }
    return (4096 - fb) * p000[c] + (fb - fg) * p001[c] + (fg - fr) * p011[c] + fr * p111[c];
  }
  if (fg < fb) {
    if (fr < fb) return (4096 - fb) * p000[c] + (fb - fr) * p001[c] + (fr - fg) * p101[c] + fg * p111[c];
    return (4096 - fr) * p000[c] + (fr - fb) * p100[c] + (fb - fg) * p101[c] + fg * p111[c];
  }
  return (4096 - fr) * p000[c] + (fr - fg) * p100[c] + (fg - fb) * p110[c] + fb * p111[c];
}

// A 16-bit value per channel through the grid: 12-bit results.
void GridLookup(const Grid17* g, const uint16_t v[3], uint32_t out[3]) {
  uint32_t cell[3], frac[3];
  for (int c = 0; c < 3; ++c) {
    cell[c] = std::min<uint32_t>(v[c] >> 12, 15);
    frac[c] = v[c] >> 12 >= 16 ? 4095 : (v[c] & 0xFFF);
    if (v[c] == 0xFFFF) cell[c] = 15, frac[c] = 4095;
  }
  auto node = [&](int dr, int dg, int db) {
    return g->nodes[(cell[0] + dr) * 289 + (cell[1] + dg) * 17 + (cell[2] + db)];
  };
  for (int c = 0; c < 3; ++c)
    out[c] = std::min<uint32_t>(Tetra(frac[0], frac[1], frac[2], node(0, 0, 0), node(0, 0, 1), node(0, 1, 0),
                                      node(0, 1, 1), node(1, 0, 0), node(1, 0, 1), node(1, 1, 0), node(1, 1, 1), c) >>
                                    16,
                                4095);
}

bool InColourFolder(const std::u16string& path, std::u16string* full) {
  if (path.empty() || path.find(u"..") != std::u16string::npos || path.find(u'/') != std::u16string::npos)
    return false;
  const std::u16string folder = ColourFolder();
  const size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) {
    *full = folder + path;
    return true;
  }
  if (slash + 1 != folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    char16_t a = path[i], b = folder[i];
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  *full = path;
  return true;
}

uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

}  // namespace

std::u16string ColourFolder() {
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return std::u16string(system) + u"\\spool\\drivers\\color\\";
}

AdjustMatrix BuildAdjustMatrix(int brightness, int saturation, int contrast) {
  const double B = std::clamp(brightness, -100, 100), S = std::clamp(saturation, -100, 100),
               C = std::clamp(contrast, -100, 100);
  const double s = S < 0 ? 1 + S * 0.005 : 1 + S * 0.01;
  const double k = 1 + C * 0.003;
  const double o = B * 0.5 + (1 - k) * 255;
  const double m[9] = {0.3 * k + 0.7 * s, 0.59 * (k - s), 0.11 * (k - s),  0.3 * (k - s), 0.59 * k + 0.41 * s,
                       0.11 * (k - s),    0.3 * (k - s),  0.59 * (k - s), 0.11 * k + 0.89 * s};
  AdjustMatrix a{};
  for (int i = 0; i < 9; ++i) a.m[i] = static_cast<int32_t>(m[i] * 65536);
  for (int i = 0; i < 3; ++i) a.offset[i] = static_cast<int32_t>(o * 65536);
  return a;
}

GrayCurve BuildGrayCurve(int brightness, int contrast) {
  const double k = 1 + std::clamp(contrast, -100, 100) * 0.003;
  return GrayCurve{static_cast<int32_t>(k * 65536),
                   static_cast<int32_t>((std::clamp(brightness, -100, 100) * 0.5 + (1 - k) * 255) * 65536)};
}

int BuildTemperatureTransform(ColourTransform* t, int kelvin, int gammaCode) {
  static constexpr double k5000[3][3] = {{0.4333, 0.3961, 0.1349}, {0.2178, 0.7125, 0.0697}, {0.0147, 0.0911, 0.7236}};
  static constexpr double k6500[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
  static constexpr double k9300[3][3] = {{0.3918, 0.3208, 0.2368}, {0.2074, 0.7177, 0.0749}, {0.0249, 0.1534, 1.2275}};
  std::memset(t, 0, sizeof(*t));
  t->mode = -1;
  const double(*primaries)[3] = kelvin == 5000 ? k5000 : kelvin == 6500 ? k6500 : kelvin == 9300 ? k9300 : nullptr;
  if (primaries == nullptr || (gammaCode != 10 && gammaCode != 14 && gammaCode != 18 && gammaCode != 22 && gammaCode != 26))
    return -1;
  for (int c = 0; c < 3; ++c) GammaCurve(gammaCode / 10.0, t->curves[c]);
  double m[3][3];
  Multiply(kXyzToSrgb, primaries, m);
  StoreMatrix(m, t->matrix);
  t->mode = 0;
  if (kelvin != 6500) {
    t->whiteBlend = 1;
    for (int corner = 0; corner < 8; ++corner) {
      const int64_t v[3] = {(corner & 4) ? 0xFFFF : 0xEFFF, (corner & 2) ? 0xFFFF : 0xEFFF, (corner & 1) ? 0xFFFF : 0xEFFF};
      for (int c = 0; c < 3; ++c) {
        int64_t sum = 0;
        for (int k = 0; k < 3; ++k) sum += static_cast<int64_t>(t->matrix[3 * c + k] >> 2) * v[k];
        t->corners[corner][c] = corner == 7 ? 0xFFFF : static_cast<uint16_t>(std::clamp<int64_t>(sum >> 14, 0, 0xFFFF));
      }
    }
  }
  return 0;
}

int ReadIccProfile(ColourTransform* t, const std::u16string& path) {
  std::memset(t, 0, sizeof(*t));
  t->mode = -1;
  std::u16string full;
  if (!InColourFolder(path, &full)) return kIccCannotOpen;
  HANDLE file = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kIccCannotOpen;
  const DWORD size = GetFileSize(file, nullptr);
  std::vector<uint8_t> bytes(size == INVALID_FILE_SIZE ? 0 : size);
  DWORD read = 0;
  const bool whole = !bytes.empty() && ReadFile(file, bytes.data(), size, &read, nullptr) && read == size;
  if (!CloseHandle(file)) return -4;
  if (!whole) return kIccReadError;
  // The header and the tag table, bounded by the file.
  if (bytes.size() < 132) return kIccNotAProfile;
  if (std::memcmp(&bytes[36], "acsp", 4) != 0 && std::memcmp(&bytes[36], "nicc", 4) != 0) return kIccNotAProfile;
  const bool xyz = std::memcmp(&bytes[20], "XYZ ", 4) == 0, lab = std::memcmp(&bytes[20], "Lab ", 4) == 0;
  const bool scanner = std::memcmp(&bytes[12], "scnr", 4) == 0;
  if (std::memcmp(&bytes[16], "RGB ", 4) != 0 || !(xyz || lab) ||
      !((std::memcmp(&bytes[12], "mntr", 4) == 0 && xyz) || scanner))
    return kIccUnsupported;
  const uint64_t tags = Be32(&bytes[128]);
  if (132 + tags * 12 > bytes.size()) return kIccReadError;
  for (uint64_t i = 0; i < tags; ++i) {
    const uint8_t* entry = &bytes[132 + 12 * i];
    if (static_cast<uint64_t>(Be32(entry + 4)) + Be32(entry + 8) > bytes.size()) return kIccReadError;
  }
  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (profile == nullptr) return kIccNotAProfile;
  int result = kIccOk;
  const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigMediaWhitePointTag));
  auto* lut = scanner ? static_cast<cmsPipeline*>(cmsReadTag(profile, cmsSigAToB0Tag)) : nullptr;
  double adapt[3][3];
  if (white == nullptr || !Adaptation(&white->X, adapt)) {
    result = kIccTagsMissing;
  } else if (lut != nullptr && cmsPipelineInputChannels(lut) == 3 && cmsPipelineOutputChannels(lut) == 3) {
    // A table profile: the lut sampled into a 17-point grid of linear sRGB.
    auto* grid = static_cast<Grid17*>(std::calloc(1, sizeof(Grid17)));
    if (grid == nullptr) {
      result = kIccNoMemory;
    } else {
      for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
          for (int b = 0; b < 17; ++b) {
            const cmsFloat32Number in[3] = {r / 16.0f, g / 16.0f, b / 16.0f};
            cmsFloat32Number pcs[3] = {};
            cmsPipelineEvalFloat(in, pcs, lut);
            double v[3];
            if (lab) {
              const double L = pcs[0] * 65535 / 652.8, A = pcs[1] * 65535 / 256 - 128, B = pcs[2] * 65535 / 256 - 128;
              const double py = L >= 8 ? (L + 16) / 116 : L / 903.29 * 7.787 + 16.0 / 116;
              const double px = py + A / 500, pz = py - B / 200;
              auto f = [](double p) { return p > 0.206893 ? p * p * p : (p - 16.0 / 116) / 7.787; };
              v[0] = f(px) * 0.9642, v[1] = (L >= 8 ? py * py * py : L / 903.29), v[2] = f(pz) * 0.8249;
            } else {
              for (int c = 0; c < 3; ++c) v[c] = pcs[c] * 65535 / 32768;
            }
            v[0] *= white->X / 0.9642, v[1] *= white->Y, v[2] *= white->Z / 0.8249;
            for (int c = 0; c < 3; ++c) {
              const double linear = adapt[c][0] * v[0] + adapt[c][1] * v[1] + adapt[c][2] * v[2];
              grid->nodes[r * 289 + g * 17 + b][c] = static_cast<uint16_t>(std::clamp(linear * 65535, 0.0, 65535.0));
            }
          }
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) t->curves[c][i] = static_cast<uint16_t>(i * 257);
      t->grid = grid;
      t->mode = 1;
    }
  } else {
    const cmsTagSignature colourants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    double m[3][3];
    for (int c = 0; c < 3 && result == kIccOk; ++c) {
      const auto* xyzTag = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colourants[c]));
      const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, trcs[c]));
      if (xyzTag == nullptr || curve == nullptr) {
        result = kIccTagsMissing;
        break;
      }
      m[0][c] = xyzTag->X, m[1][c] = xyzTag->Y, m[2][c] = xyzTag->Z;
      for (int i = 0; i < 256; ++i) t->curves[c][i] = cmsEvalToneCurve16(curve, static_cast<cmsUInt16Number>(i * 257));
    }
    if (result == kIccOk) {
      // Each row sums to the white's X, Y or Z.
      const double w[3] = {white->X, white->Y, white->Z};
      for (int r = 0; r < 3; ++r) {
        const double sum = m[r][0] + m[r][1] + m[r][2];
        if (sum != 0)
          for (int c = 0; c < 3; ++c) m[r][c] *= w[r] / sum;
      }
      double out[3][3];
      Multiply(adapt, m, out);
      if (StoreMatrix(out, t->matrix)) {
        t->mode = 0;
      } else {
        result = kIccUnsupported;
      }
    }
  }
  cmsCloseProfile(profile);
  if (result != kIccOk) ReleaseTransform(t);
  return result;
}

void ApplyTransform(const ColourTransform* t, const uint8_t* in, uint8_t* out, uint32_t count) {
  if (t == nullptr || t->mode < 0) {
    std::memmove(out, in, static_cast<size_t>(count) * 3);
    return;
  }
  const uint8_t* table = SrgbOutput();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = in + 3 * i;
    const uint16_t v[3] = {t->curves[0][p[2]], t->curves[1][p[1]], t->curves[2][p[0]]};
    uint32_t o[3];
    if (t->mode == 1 && t->grid != nullptr) {
      GridLookup(t->grid, v, o);
    } else if (t->whiteBlend && v[0] > 0xEFFF && v[1] > 0xEFFF && v[2] > 0xEFFF) {
      const uint32_t fr = v[0] - 0xF000u, fg = v[1] - 0xF000u, fb = v[2] - 0xF000u;
      auto c = [&](int k) { return t->corners[k]; };
      for (int ch = 0; ch < 3; ++ch)
        o[ch] = std::min<uint32_t>(Tetra(std::min(fr, 4095u), std::min(fg, 4095u), std::min(fb, 4095u), c(0), c(1), c(2),
                                         c(3), c(4), c(5), c(6), c(7), ch) >>
                                       16,
                                   4095);
    } else {
      for (int ch = 0; ch < 3; ++ch) {
        int64_t sum = 0;
        for (int k = 0; k < 3; ++k) sum += static_cast<int64_t>(t->matrix[3 * ch + k] >> 2) * v[k];
        o[ch] = static_cast<uint32_t>(std::clamp<int64_t>(sum >> 18, 0, 4095));
      }
    }
    out[3 * i] = table[o[2]], out[3 * i + 1] = table[o[1]], out[3 * i + 2] = table[o[0]];
  }
}

void ReleaseTransform(ColourTransform* t) {
  if (t == nullptr) return;
  std::free(t->grid);
  t->grid = nullptr;
  t->mode = -1;
}

// ---- The job's record ----------------------------------------------------------------------------
namespace {

struct ColourRecord {
  uint16_t flags;  // 0x800: the built-in grid
  BuiltInGrid grid;
  ColourTransform temperature, solid, image;
  bool imageIsSolid;
  AdjustMatrix matrices[3];  // text, graphics, image
  bool hasMatrix[3];
  GrayCurve curves[2];
  bool hasCurve[2];
  bool grayOutput;
};

ColourRecord* RecordOf(RendererContext* context) { return static_cast<ColourRecord*>(context->colourRecord); }

int16_t P(RendererContext* context, uint16_t number) { return GetParamShort(context, number); }

std::u16string TextParam(RendererContext* context, uint16_t number) {
  uint8_t value[8] = {};
  uint16_t type = kParamText;
  uint32_t width = 8;
  if (GetDeviceParam(number, context, &type, &width, value) != kParamOk) return {};
  const WCHAR* text = nullptr;
  std::memcpy(&text, value, sizeof(text));
  return text != nullptr ? std::u16string(text) : std::u16string();
}

// OK (or nobody to ask) prints without the profile; Cancel keeps the error.
int AskToPrintWithoutProfile(RendererContext* context, const std::u16string& path, int code) {
  (void)context;
  HMODULE strings = Kzpf::GetStringResourceModule();
  WCHAR caption[128] = {}, format[512] = {};
  std::u16string text = u"ICC Profile cannot be used. \nDocuments will be printed without color correction.";
  const std::u16string name = path.substr(path.rfind(u'\\') == std::u16string::npos ? 0 : path.rfind(u'\\') + 1);
  if (strings != nullptr && LoadStringW(strings, 4089, caption, 128) > 0 && LoadStringW(strings, 4090, format, 512) > 0) {
    WCHAR formatted[1024] = {};
    const DWORD_PTR args[1] = {reinterpret_cast<DWORD_PTR>(name.c_str())};
    if (FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format, 0, 0, formatted, 1024,
                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args))) > 0)
      text = formatted;
  }
  const int answer = MessageBoxW(nullptr, text.c_str(), caption[0] ? caption : nullptr, MB_OKCANCEL | MB_ICONINFORMATION);
  return answer == IDCANCEL ? code : 0;
}

}  // namespace

int SetUpColourRecord(RendererContext* context) {
  ReleaseColourRecord(context);
  auto* r = static_cast<ColourRecord*>(std::calloc(1, sizeof(ColourRecord)));
  if (r == nullptr) return -2;
  r->temperature.mode = r->solid.mode = r->image.mode = -1;
  context->colourRecord = r;
  const int16_t output = P(context, 270), perClass = P(context, 1314), classes = P(context, 273), mode = P(context, 286),
                textCurve = P(context, 1326), graphicsCurve = P(context, 1327);
  r->grayOutput = output == 1 || context->colourKind == 1;
  static constexpr uint16_t kTriples[4][3] = {{275, 279, 283}, {276, 280, 284}, {277, 281, 285}, {274, 278, 282}};
  auto triple = [&](int which, int out[3]) {
    bool any = false;
    for (int k = 0; k < 3; ++k) any |= (out[k] = P(context, kTriples[which][k])) != 0;
    return any;
  };
  int values[3];
  if (perClass == 1) {
    for (int c = 0; c < 3; ++c) {
      if (!(classes & (1 << c)) || !triple(c, values)) continue;
      r->matrices[c] = BuildAdjustMatrix(values[0], values[1], values[2]);
      r->hasMatrix[c] = true;
      if (c < 2 && output != 1 && (c == 0 ? textCurve : graphicsCurve) == 1) {
        r->curves[c] = BuildGrayCurve(values[0], values[2]);
        r->hasCurve[c] = true;
      }
    }
  } else if ((classes & 7) && triple(3, values)) {
    for (int c = 0; c < 3; ++c) r->matrices[c] = BuildAdjustMatrix(values[0], values[1], values[2]), r->hasMatrix[c] = true;
    if (output != 1 && (textCurve == 1 || graphicsCurve == 1))
      for (int c = 0; c < 2; ++c) r->curves[c] = BuildGrayCurve(values[0], values[2]), r->hasCurve[c] = true;
  }
  if (ColourGridRequested(context)) r->flags |= 0x800;
  if (mode == 1) {
    static constexpr int kKelvin[3] = {5000, 6500, 9300};
    static constexpr int kGamma[5] = {10, 14, 18, 22, 26};
    const int16_t k = P(context, 287), g = P(context, 288);
    if (k >= 0 && k < 3 && g >= 0 && g < 5) BuildTemperatureTransform(&r->temperature, kKelvin[k], kGamma[g]);
  } else if (mode == 2) {
    const std::u16string solidPath = TextParam(context, 1832), imagePath = TextParam(context, 1833);
    const bool solidAsked = P(context, 1303) == 1 && !solidPath.empty();
    if (solidAsked && ReadIccProfile(&r->solid, solidPath) != kIccOk) {
      if (const int code = AskToPrintWithoutProfile(context, solidPath, -3); code != 0) {
        ReleaseColourRecord(context);
        return code;
      }
    }
    if (P(context, 1304) == 1 && (!solidAsked || r->solid.mode >= 0)) {
      if (P(context, 1305) == 1 && !solidPath.empty()) {
        r->imageIsSolid = true;
      } else if (P(context, 1305) == 0 && !imagePath.empty() && ReadIccProfile(&r->image, imagePath) != kIccOk) {
        if (const int code = AskToPrintWithoutProfile(context, imagePath, -4); code != 0) {
          ReleaseColourRecord(context);
          return code;
        }
      }
    }
  }
  if ((r->flags & 0x800) &&
      BuildBuiltInGrid(&r->grid, context->jobSettings.colourGridMode, context->jobSettings.colourGridVariant) != 0) {
    ReleaseColourRecord(context);
    return -7;
  }
  return 0;
}

bool ColourGridRequested(const RendererContext* context) {
  return context != nullptr && context->jobSettings.colourGridMode != 0 && !context->jobSettings.forcedMonochrome;
}

void ReleaseColourRecord(RendererContext* context) {
  ColourRecord* r = RecordOf(context);
  if (r == nullptr) return;
  ReleaseBuiltInGrid(&r->grid);
  ReleaseTransform(&r->temperature);
  ReleaseTransform(&r->solid);
  ReleaseTransform(&r->image);
  std::free(r);
  context->colourRecord = nullptr;
}

namespace {
void ApplyMatrix(const AdjustMatrix& a, uint8_t* p, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, p += 3) {
    const int64_t v[3] = {p[2] * 257, p[1] * 257, p[0] * 257};  // red, green, blue
    int32_t o[3];
    for (int c = 0; c < 3; ++c) {
      int64_t sum = 0;
      for (int k = 0; k < 3; ++k) sum += static_cast<int64_t>(a.m[3 * c + k] >> 2) * v[k];
      o[c] = std::clamp<int32_t>((a.offset[c] >> 16) + static_cast<int32_t>(sum >> 22), 0, 255);
    }
    p[2] = static_cast<uint8_t>(o[0]), p[1] = static_cast<uint8_t>(o[1]), p[0] = static_cast<uint8_t>(o[2]);
  }
}
}  // namespace

int ConvertSolidColours(RendererContext* context, const uint8_t* in, uint8_t* out, uint32_t width, uint32_t height,
                        bool graphics, bool useKnownState) {
  if (context == nullptr || in == nullptr || out == nullptr) return -1;
  if (width > 65535 || height > 65535) return -5;
  const uint32_t n = width * height;
  const ColourRecord* r = RecordOf(context);
  const bool grayOut = r != nullptr ? r->grayOutput : (context->colourKind == 1 || P(context, 270) == 1);
  const int cls = graphics ? 1 : 0;
  std::vector<uint8_t> work(in, in + static_cast<size_t>(n) * 3);
  const int16_t output = P(context, 270);
  const bool blackWhite = output == 1 && (P(context, 454) & (1 << cls));
  // The automatic gray test: a gray colour is printed as gray without the
  // colour adjustments. The job's colour state word knows the answer when
  // the colours were tested last: 2 all gray, 1 (for a caller that has just
  // tested them) a colour found.
  const bool grayTest = output != 1 && (P(context, 455) & (1 << cls));
  bool isGray = false;
  if (grayTest) {
    const uint32_t state = context->jobColourState != nullptr ? *context->jobColourState : 0;
    if (state == 2) {
      isGray = true;
    } else if (state != 1 || !useKnownState) {
      isGray = true;
      for (uint32_t i = 0; i < n && isGray; ++i)
        isGray = work[3 * i] == work[3 * i + 1] && work[3 * i + 1] == work[3 * i + 2];
    }
  }
  // The operations, in the order they are applied.
  enum : uint16_t { kGrid = 0x40, kToGray = 0x01, kCurve = 0x04, kTemperature = 0x08, kProfile = 0x10, kMatrix = 0x02,
                    kBlackWhite = 0x20 };
  const uint16_t colourOps = r == nullptr ? 0
                             : static_cast<uint16_t>((r->hasMatrix[cls] ? kMatrix : 0) |
                                                     (r->temperature.mode >= 0 ? kTemperature : 0) |
                                                     (r->solid.mode >= 0 ? kProfile : 0));
  const uint16_t grayOps = static_cast<uint16_t>(kToGray | (r != nullptr && r->hasCurve[cls] ? kCurve : 0));
  uint16_t word = 0;
  if (grayTest && isGray) word |= grayOps;
  if (output == 1 ? !blackWhite : (!grayTest || !isGray)) word |= colourOps;
  if (blackWhite) word |= kBlackWhite;
  if (r != nullptr && r->grid.grid != nullptr) word |= kGrid;
  if (word & kGrid) {
    ApplyGrid(&r->grid, work.data(), work.data(), n);
    // What the grid made of the colours may be gray after all.
    const int found = UpdatePageColour(context, work.data(), width, height, nullptr, 0, 4, 24);
    if (grayTest && (found == 2 || found == 3)) {
      word = static_cast<uint16_t>((word | grayOps) & ~(kMatrix | kTemperature | kProfile));
    }
  }
  if (r != nullptr) {
    if (word & kTemperature) ApplyTransform(&r->temperature, work.data(), work.data(), n);
    if (word & kProfile) ApplyTransform(&r->solid, work.data(), work.data(), n);
    if (word & kMatrix) ApplyMatrix(r->matrices[cls], work.data(), n);
  }
  if (word & kBlackWhite)
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* p = &work[3 * i];
      const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
      p[0] = p[1] = p[2] = white ? 255 : 0;
    }
  // A gray printer takes every colour as gray.
  if (!grayOut && !(word & kToGray)) {
    std::memcpy(out, work.data(), work.size());
    return 1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = &work[3 * i];  // blue, green, red
    uint8_t g = p[0] == p[1] && p[1] == p[2] ? p[0] : static_cast<uint8_t>(((p[2] + p[0]) * 85 + p[1] * 86 + 128) >> 8);
    if (r != nullptr && r->hasCurve[cls] && !(word & kBlackWhite))
      g = static_cast<uint8_t>(std::clamp<int32_t>((r->curves[cls].offset >> 16) +
                                                       static_cast<int32_t>((static_cast<int64_t>(g) * 257 * (r->curves[cls].factor >> 2)) >> 22),
                                                   0, 255));
    out[i] = g;
  }
  return 2;
}

void ApplyImageCorrections(RendererContext* context, uint8_t* pixels, uint32_t count) {
  const ColourRecord* r = RecordOf(context);
  if (r == nullptr || pixels == nullptr) return;
  if (r->grid.grid != nullptr) {
    ApplyGrid(&r->grid, pixels, pixels, count);
    UpdatePageColour(context, pixels, count, 1, nullptr, 0, 4, 24);
  }
  if (r->temperature.mode >= 0) ApplyTransform(&r->temperature, pixels, pixels, count);
  const ColourTransform* profile = r->imageIsSolid ? &r->solid : &r->image;
  if (profile->mode >= 0) ApplyTransform(profile, pixels, pixels, count);
}

void ApplyImageMatrix(RendererContext* context, uint8_t* pixels, uint32_t count) {
  const ColourRecord* r = RecordOf(context);
  if (r != nullptr && pixels != nullptr && r->hasMatrix[2]) ApplyMatrix(r->matrices[2], pixels, count);
}

namespace {
// Whether the record changes an image's pixels before their gray levels.
bool CorrectsImages(const ColourRecord* r) {
  if (r == nullptr) return false;
  const ColourTransform* profile = r->imageIsSolid ? &r->solid : &r->image;
  return r->grid.grid != nullptr || r->temperature.mode >= 0 || profile->mode >= 0 || r->hasMatrix[2];
}

bool GrayOutput(RendererContext* context, const ColourRecord* r) {
  return r != nullptr ? r->grayOutput : (context->colourKind == 1 || P(context, 270) == 1);
}
}  // namespace

bool ImagePixelsGoPlainGray(RendererContext* context) {
  const ColourRecord* r = RecordOf(context);
  return context != nullptr && !CorrectsImages(r) && GrayOutput(context, r);
}

namespace {
#if defined(KZR_GRAY_AVX2)
// The gray levels of eight pixels, one in each 32-bit lane, on a processor
// that has AVX2: the sums of the SSE2 steps below, with green shifted down
// within its word and a one blended in beside it.
__attribute__((target("avx2"), always_inline)) inline __m256i EightGrayLevels(const uint8_t* pixels) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
  const __m256i blueRed = _mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF));
  const __m256i greenOne = _mm256_blend_epi16(_mm256_srli_epi16(v, 8), _mm256_set1_epi32(0x00010000), 0xAA);
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(blueRed, _mm256_set1_epi32(77 << 16 | 28)),
                                       _mm256_madd_epi16(greenOne, _mm256_set1_epi32(128 << 16 | 151)));
  return _mm256_srli_epi32(sum, 8);
}

// Thirty-two pixels a step: four registers' levels narrowed together and
// put back in pixel order with one permutation.

__attribute__((target("avx2"))) uint32_t GrayOfBgrxPixelsAvx2(const uint8_t* pixels, uint32_t count,
                                                                uint8_t* out) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  uint32_t x = 0;
  for (; x + 32 <= count; x += 32) {
    const uint8_t* at = pixels + 4 * x;
    const __m256i low = _mm256_packs_epi32(EightGrayLevels(at), EightGrayLevels(at + 32));
    const __m256i high = _mm256_packs_epi32(EightGrayLevels(at + 64), EightGrayLevels(at + 96));
    // Packing works within each half of a register: the groups of four
    // pixels come out in the order 0 2 4 6 1 3 5 7.
    const __m256i bytes = _mm256_packus_epi16(low, high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(bytes, order));
  }
  return x;
}

// Asked once, as the module loads (the processor's features must be read
// before they are asked for at that time).
bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kHasAvx2 = HasAvx2();
#endif
}  // namespace

uint32_t GrayOfBgrxPixels(const uint8_t* pixels, uint32_t count, uint8_t* out) {
  uint32_t x = 0;
#if defined(KZR_GRAY_AVX2)
  if (kHasAvx2) {
    x = GrayOfBgrxPixelsAvx2(pixels, count, out);
    pixels += 4 * x;
    out += x;
    count -= x;
  }
#endif
#if defined(__SSE2__)
  // Eight pixels a step, four in each register: blue and red of each pixel
  // as two words weighed and summed by one multiply-add, green beside a
  // one that carries the rounding in another; the two sums added, shifted
  // and narrowed back to bytes.
  const __m128i blueRed = _mm_set1_epi32(0x00FF00FF);
  const __m128i low = _mm_set1_epi32(0x000000FF);
  const __m128i one = _mm_set1_epi32(0x00010000);
  const __m128i blueRedWeights = _mm_set1_epi32(77 << 16 | 28);
  const __m128i greenWeights = _mm_set1_epi32(128 << 16 | 151);
  auto four = [&](__m128i v) {
    const __m128i br = _mm_madd_epi16(_mm_and_si128(v, blueRed), blueRedWeights);
    const __m128i g = _mm_madd_epi16(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 8), low), one), greenWeights);
    return _mm_srli_epi32(_mm_add_epi32(br, g), 8);
  };
  uint32_t y = 0;
  for (; y + 8 <= count; y += 8) {
    const __m128i first = four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * y)));
    const __m128i second = four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * y + 16)));
    const __m128i words = _mm_packs_epi32(first, second);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y), _mm_packus_epi16(words, words));
  }
  x += y;
#else
  (void)pixels;
  (void)out;
  (void)count;
#endif
  return x;
}

int ConvertImagePixels(RendererContext* context, const uint8_t* in, uint8_t* out, uint32_t width, uint32_t height,
                       bool grayRequest) {
  if (context == nullptr || in == nullptr || out == nullptr) return -1;
  if (width > 65535 || height > 65535) return -5;
  const uint32_t n = width * height;
  const ColourRecord* r = RecordOf(context);
  const bool grayOut = GrayOutput(context, r);
  // The pixels are corrected in a copy of their own, or read as they are
  // when nothing corrects them.
  std::vector<uint8_t> work;
  const uint8_t* pixels = in;
  if (CorrectsImages(r)) {
    work.assign(in, in + static_cast<size_t>(n) * 3);
    if (r->grid.grid != nullptr) {
      ApplyGrid(&r->grid, work.data(), work.data(), n);
      UpdatePageColour(context, work.data(), width, height, nullptr, 0, 4, 24);
    }
    if (r->temperature.mode >= 0) ApplyTransform(&r->temperature, work.data(), work.data(), n);
    const ColourTransform* profile = r->imageIsSolid ? &r->solid : &r->image;
    if (profile->mode >= 0) ApplyTransform(profile, work.data(), work.data(), n);
    if (r->hasMatrix[2]) ApplyMatrix(r->matrices[2], work.data(), n);
    pixels = work.data();
  }
  if (!grayOut && !grayRequest) {
    std::memmove(out, pixels, static_cast<size_t>(n) * 3);
    return 1;
  }
  for (uint32_t i = 0; i < n; ++i, pixels += 3) out[i] = GrayLevel(pixels[0], pixels[1], pixels[2]);
  return 2;
}

// ---- Built-in conversion grids ---------------------------------------------------------------------
namespace {

// Two families of six grids that pull colours towards their value (the
// brightest channel), each with its own pull and tone curve; the second
// family prints a little darker. The first nodes of each family's first
// grid are the tuned values the printer's calibration starts from.
constexpr double kPull[6] = {0.9, 0.6, 1.0, 0.75, 0.45, 0.3};
constexpr double kTone[2][6] = {{0.95, 0.9, 1.0, 1.1, 0.85, 1.2}, {1.05, 1.0, 1.1, 1.2, 0.95, 1.3}};
constexpr uint8_t kFirstNodes[2][5][3] = {{{0, 0, 0}, {13, 13, 13}, {31, 29, 29}, {50, 46, 46}, {69, 61, 62}},
                                          {{0, 0, 0}, {10, 9, 9}, {24, 24, 24}, {41, 40, 40}, {58, 55, 56}}};

}  // namespace

void BuiltInGridNode(int family, int table, int r, int g, int b, uint8_t rgb[3]) {
  family = family == 0 ? 0 : 1;
  table = table >= 0 && table < 6 ? table : 0;
  if (table == 0 && r == 0 && g == 0 && b < 5) {
    std::memcpy(rgb, kFirstNodes[family][b], 3);
    return;
  }
  const double x[3] = {r / 16.0, g / 16.0, b / 16.0};
  const double value = std::max({x[0], x[1], x[2]});
  for (int c = 0; c < 3; ++c) {
    const double pulled = (1 - kPull[table]) * x[c] + kPull[table] * value;
    rgb[c] = static_cast<uint8_t>(std::lround(255 * std::pow(pulled, kTone[family][table])));
  }
}

int BuiltInGridTable(int gridMode) {
  switch (gridMode) {
    case 2: return 2;
    case 3: return 1;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    default: return 0;
  }
}

int BuildBuiltInGrid(BuiltInGrid* out, int gridMode, int gridVariant) {
  if (out == nullptr) return -1;
  auto* grid = static_cast<Grid17*>(std::calloc(1, sizeof(Grid17)));
  if (grid == nullptr) return -8;
  out->table = BuiltInGridTable(gridMode);
  out->family = gridVariant == 1 ? 0 : 1;
  for (int r = 0; r < 17; ++r)
    for (int g = 0; g < 17; ++g)
      for (int b = 0; b < 17; ++b) {
        uint8_t node[3];
        BuiltInGridNode(out->family, out->table, r, g, b, node);
        for (int c = 0; c < 3; ++c) grid->nodes[r * 289 + g * 17 + b][c] = static_cast<uint16_t>(node[c] * 257);
      }
  out->grid = grid;
  return 0;
}

void ApplyGrid(const BuiltInGrid* grid, const uint8_t* in, uint8_t* out, uint32_t count) {
  if (grid == nullptr || grid->grid == nullptr) {
    std::memmove(out, in, static_cast<size_t>(count) * 3);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = in + 3 * i;
    const uint16_t v[3] = {static_cast<uint16_t>(p[2] * 257), static_cast<uint16_t>(p[1] * 257),
                           static_cast<uint16_t>(p[0] * 257)};
    uint32_t o[3];
    GridLookup(grid->grid, v, o);
    for (uint32_t& c : o) c = std::min<uint32_t>((c + 8) >> 4, 255);
    out[3 * i] = static_cast<uint8_t>(o[2]);
    out[3 * i + 1] = static_cast<uint8_t>(o[1]);
    out[3 * i + 2] = static_cast<uint8_t>(o[0]);
  }
}

void ReleaseBuiltInGrid(BuiltInGrid* grid) {
  if (grid == nullptr) return;
  std::free(grid->grid);
  grid->grid = nullptr;
}

}  // namespace kzr
