/*
 * Maps the printer's status words to one row of a fixed table and turns that row into texts, a
 * severity and level classes. WordsOf and SelectStatusRow find the row; ComposeStatusTexts then
 * looks up the error code in the row's own code table and fills in paper names, while
 * AdjustedSeverity corrects the severity for a few codes. ClassifyToner and ClassifyDrums share
 * one slot walk whose packed classes feed the reminder rules. ComputeModelConfiguration reads the
 * tray and option records separately from the status. The tables are constant, so the results
 * depend only on the arguments.
 */
#include "StatusTable.h"

#include <cstdio>
#include <cstring>

#include "qvplat/text.h"

namespace qvstatwin {

namespace {

// The status pictures' trouble marks, drawn for the four configurations of
// the model (standard tray alone or with the second tray, each with or
// without the option).
constexpr PictureItem kPicture10301 = {10301, 128, 51, {1, 1, 0, 1, 1, 1, 2, 1, 0, 2, 1, 1, 0, 0, 0, 0}};
// Differs from 10301 only in the bitmap. Row 8 uses 10301, and the other rows with a picture use
// this one.
constexpr PictureItem kPicture10302 = {10302, 128, 51, {1, 1, 0, 1, 1, 1, 2, 1, 0, 2, 1, 1, 0, 0, 0, 0}};

// Each code table ends with an entry whose code is empty. It stops the search and also supplies
// the text for a code that is not listed, so it must stay last. Several codes may share one pair
// of texts, as 016-404 and 016-405 do. The entries need no sorting, since they are compared one by
// one.
constexpr ErrorCodeEntry kCodes8[] = {
    {u"016-316", 2175, 2176},
    {u"016-318", 2177, 2178},
    {u"004-310", 2212, 2213},
    {u"010-377", 2216, 2217},
    {u"016-404", 2259, 2260},
    {u"016-405", 2259, 2260},
    {u"016-520", 2259, 2260},
    {u"016-521", 2259, 2260},
    {u"016-522", 2259, 2260},
    {u"016-523", 2259, 2260},
    {u"016-524", 2259, 2260},
    {u"016-527", 2259, 2260},
    {u"016-541", 2259, 2260},
    {u"016-542", 2259, 2260},
    {u"016-543", 2259, 2260},
    {u"016-930", 2261, 2262},
    {u"016-931", 2263, 2264},
    {u"117-321", 2474, 2475},
    {u"042-330", 2484, 2485},
    {u"092-315", 2486, 2487},
    {u"", 2006, 2007},
};
constexpr ErrorCodeEntry kCodes9[] = {
    {u"077-300", 2009, 2010},
    {u"077-301", 2011, 2012},
    {u"075-910", 2193, 2194},
    {u"077-302", 2233, 2234},
    {u"005-301", 2235, 2236},
    {u"", 2008, 1000},
};
constexpr ErrorCodeEntry kCodes10[] = {
    {u"042-700", 2006, 2007},
    {u"016-932", 2511, 2512},
    {u"010-911", 2506, 2507},
    {u"010-910", 2504, 2505},
    {u"010-912", 2508, 2509},
    {u"", 2195, 1000},
};
constexpr ErrorCodeEntry kCodes11[] = {
    {u"093-970", 2014, 2015},
    {u"093-971", 2016, 2017},
    {u"093-972", 2018, 2019},
    {u"093-973", 2020, 2021},
    {u"010-317", 2022, 2023},
    {u"094-910", 2024, 2025},
    {u"091-922", 2243, 2244},
    {u"091-923", 2245, 2246},
    {u"091-924", 2247, 2248},
    {u"091-921", 2249, 2250},
    {u"", 2013, 1000},
};
constexpr ErrorCodeEntry kCodes12[] = {
    {u"093-960", 2029, 2030},
    {u"093-961", 2031, 2032},
    {u"093-962", 2033, 2034},
    {u"093-963", 2035, 2036},
    {u"091-960", 2279, 2280},
    {u"091-961", 2281, 2282},
    {u"091-962", 2283, 2284},
    {u"091-963", 2285, 2286},
    {u"009-367", 2287, 2288},
    {u"009-368", 2289, 2290},
    {u"009-369", 2291, 2292},
    {u"009-370", 2293, 2294},
    {u"091-943", 2299, 2300},
    {u"091-944", 2301, 2302},
    {u"091-945", 2303, 2304},
    {u"091-942", 2305, 2306},
    {u"009-360", 2431, 2432},
    {u"009-361", 2433, 2434},
    {u"009-362", 2435, 2436},
    {u"009-363", 2437, 2438},
    {u"091-917", 2445, 2446},
    {u"091-918", 2447, 2448},
    {u"091-919", 2449, 2450},
    {u"091-914", 2451, 2452},
    {u"", 2028, 1000},
};
constexpr ErrorCodeEntry kCodes13[] = {
    {u"091-950", 2382, 2383},
    {u"091-951", 2384, 2385},
    {u"091-952", 2386, 2387},
    {u"091-953", 2388, 2389},
    {u"", 2043, 1000},
};
// Holds only the closing entry, so rows 14 and 37, which share this table, show text 2052 whatever
// the code.
constexpr ErrorCodeEntry kCodes14[] = {
    {u"", 2052, 1000},
};
constexpr ErrorCodeEntry kCodes15[] = {
    {u"005-121", 2402, 2403},
    {u"005-110", 2404, 2405},
    {u"005-124", 2406, 2407},
    {u"050-112", 2408, 2409},
    {u"050-121", 2410, 2411},
    {u"050-111", 2412, 2413},
    {u"050-122", 2414, 2415},
    {u"050-123", 2416, 2417},
    {u"050-113", 2418, 2419},
    {u"050-129", 2420, 2421},
    {u"005-112", 2404, 2405},
    {u"005-900", 2404, 2405},
    {u"050-130", 2488, 2489},
    {u"050-131", 2490, 2491},
    {u"050-132", 2492, 2493},
    {u"050-142", 2494, 2495},
    {u"050-133", 2496, 2497},
    {u"050-134", 2498, 2499},
    {u"050-139", 2500, 2501},
    {u"", 2055, 1000},
};
constexpr ErrorCodeEntry kCodes16[] = {
    {u"093-930", 2065, 2066},
    {u"093-931", 2067, 2068},
    {u"093-932", 2069, 2070},
    {u"093-933", 2071, 2072},
    {u"010-351", 2073, 2074},
    {u"094-911", 2075, 2076},
    {u"024-927", 2077, 2078},
    {u"091-932", 2457, 2458},
    {u"091-933", 2459, 2460},
    {u"091-934", 2461, 2462},
    {u"091-931", 2149, 2150},
    {u"093-922", 2502, 2503},
    {u"", 2064, 1000},
};
constexpr ErrorCodeEntry kCodes17[] = {
    {u"091-911", 2315, 2316},
    {u"091-400", 2356, 1000},
    {u"", 2166, 1000},
};
constexpr ErrorCodeEntry kCodes18[] = {
    {u"024-965", 2220, 2221},
    {u"024-966", 2222, 2223},
    {u"024-969", 2224, 2225},
    {u"024-984", 2515, 2516},
    {u"", 2079, 1000},
};
constexpr ErrorCodeEntry kCodes19[] = {
    {u"024-910", 2081, 2082},
    {u"024-911", 2083, 2084},
    {u"024-914", 2198, 2199},
    {u"", 2080, 1000},
};
constexpr ErrorCodeEntry kCodes20[] = {
    {u"016-718", 2086, 2087},
    {u"", 2085, 1000},
};
constexpr ErrorCodeEntry kCodes21[] = {
    {u"016-982", 2208, 2209},
    {u"016-981", 2426, 2427},
    {u"", 2207, 1000},
};
constexpr ErrorCodeEntry kCodes22[] = {
    {u"016-720", 2089, 2090},
    {u"016-799", 2091, 2092},
    {u"", 2088, 1000},
};
constexpr ErrorCodeEntry kCodes23[] = {
    {u"016-757", 2094, 2095},
    {u"016-758", 2096, 2097},
    {u"016-759", 2098, 2099},
    {u"016-756", 2341, 2342},
    {u"016-537", 2463, 2464},
    {u"016-531", 2094, 1000},
    {u"016-532", 2094, 1000},
    {u"016-533", 2094, 1000},
    {u"016-534", 2094, 1000},
    {u"016-535", 2094, 1000},
    {u"016-536", 2094, 1000},
    {u"", 2093, 1000},
};
constexpr ErrorCodeEntry kCodes24[] = {
    {u"016-383", 2101, 2102},
    {u"016-384", 2103, 2104},
    {u"016-385", 2105, 2106},
    {u"016-386", 2107, 2108},
    {u"016-387", 2109, 2110},
    {u"016-391", 2117, 2118},
    {u"016-392", 2181, 2182},
    {u"016-393", 2183, 2184},
    {u"016-394", 2343, 2344},
    {u"024-360", 2428, 2429},
    {u"016-746", 2455, 1000},
    {u"016-734", 2455, 1000},
    {u"", 2100, 1000},
};
constexpr ErrorCodeEntry kCodes25[] = {
    {u"024-920", 2361, 2362},
    {u"", 2360, 1000},
};
constexpr ErrorCodeEntry kCodes26[] = {
    {u"024-946", 2201, 2202},
    {u"024-947", 2203, 2204},
    {u"024-948", 2205, 2206},
    {u"", 2200, 1000},
};
// The same code can mean another text in another row: 024-965 gives 2120 here but 2220 in
// kCodes18. A code therefore has to be looked up in the table of the selected row.
constexpr ErrorCodeEntry kCodes27[] = {
    {u"024-965", 2120, 2121},
    {u"024-966", 2122, 2123},
    {u"024-969", 2210, 2211},
    {u"", 2119, 1000},
};
constexpr ErrorCodeEntry kCodes28[] = {
    {u"016-920", 2376, 2377},
    {u"016-921", 2378, 2379},
    {u"016-922", 2380, 2381},
    {u"016-923", 2466, 2467},
    {u"016-924", 2468, 2469},
    {u"", 2375, 1000},
};
constexpr ErrorCodeEntry kCodes35[] = {
    {u"093-423", 2136, 1000},
    {u"093-424", 2137, 1000},
    {u"093-425", 2138, 1000},
    {u"093-426", 2139, 1000},
    {u"091-480", 2346, 2470},
    {u"091-481", 2347, 2471},
    {u"091-482", 2348, 2472},
    {u"091-479", 2349, 2473},
    {u"091-412", 2350, 1000},
    {u"091-413", 2351, 1000},
    {u"091-414", 2352, 1000},
    {u"091-411", 2353, 1000},
    {u"094-419", 2355, 1000},
    {u"", 2135, 1000},
};
// The first four entries repeat those of kCodes16, and the closing text is that of kCodes35.
// 091-480, however, gives 2457 here and 2346 in kCodes35, so the tables cannot be merged.
constexpr ErrorCodeEntry kCodes36[] = {
    {u"093-930", 2065, 2066},
    {u"093-931", 2067, 2068},
    {u"093-932", 2069, 2070},
    {u"093-933", 2071, 2072},
    {u"091-480", 2457, 2458},
    {u"091-481", 2459, 2460},
    {u"091-482", 2461, 2462},
    {u"091-479", 2149, 2150},
    {u"010-421", 2073, 1000},
    {u"094-422", 2075, 1000},
    {u"", 2135, 1000},
};


}  // namespace

// The order is the priority, because SelectStatusRow takes the first row whose bit is set. The
// first number must also equal the row's position, since that index is used to address the table
// again. Moving or inserting a row changes both. Row 0 names no status word and row 41 has an
// empty mask, so neither is ever found by the search.
const StatusRow kStatusRows[kStatusRowCount] = {
    {0, 0x0u, 0, 0, 0, nullptr, 3, 0, nullptr, nullptr},
    {1, 0x1000u, 2, 0, 2000, nullptr, 2, 1, &kPicture10302, nullptr},
    {2, 0x400u, 2, 0, 2001, nullptr, 2, 1, &kPicture10302, nullptr},
    {3, 0x200u, 2, 0, 2002, nullptr, 2, 1, &kPicture10302, nullptr},
    {4, 0x80000u, 1, 0, 2002, nullptr, 2, 1, &kPicture10302, nullptr},
    {5, 0x4u, 6, 0, 2003, nullptr, 2, 0, nullptr, nullptr},
    {6, 0x100u, 2, 0, 2004, nullptr, 1, 1, &kPicture10302, nullptr},
    {7, 0x10000u, 2, 0, 2146, nullptr, 1, 1, &kPicture10302, nullptr},
    {8, 0x80u, 2, 1, 0, kCodes8, 0, 1, &kPicture10301, nullptr},
    {9, 0x8000u, 3, 1, 0, kCodes9, 0, 0, nullptr, nullptr},
    {10, 0x200u, 1, 1, 0, kCodes10, 0, 1, &kPicture10302, nullptr},
    {11, 0x2000u, 3, 1, 0, kCodes11, 0, 0, nullptr, nullptr},
    {12, 0x8000u, 1, 1, 0, kCodes12, 0, 0, nullptr, nullptr},
    {13, 0x4000u, 1, 1, 0, kCodes13, 0, 0, nullptr, nullptr},
    {14, 0x20u, 1, 1, 0, kCodes14, 0, 1, &kPicture10302, nullptr},
    {15, 0x10000u, 3, 1, 0, kCodes15, 0, 0, nullptr, nullptr},
    {16, 0x4000u, 3, 1, 0, kCodes16, 0, 0, nullptr, nullptr},
    {17, 0x200000u, 2, 1, 0, kCodes17, 0, 0, nullptr, nullptr},
    {18, 0x4000000u, 3, 1, 0, kCodes18, 0, 0, nullptr, nullptr},
    {19, 0x40000u, 3, 1, 0, kCodes19, 0, 0, nullptr, nullptr},
    {20, 0x200000u, 3, 1, 0, kCodes20, 0, 1, &kPicture10302, nullptr},
    {21, 0x1000u, 1, 1, 0, kCodes21, 0, 1, &kPicture10302, nullptr},
    {22, 0x2000u, 1, 1, 0, kCodes22, 0, 1, &kPicture10302, nullptr},
    {23, 0x40u, 1, 1, 0, kCodes23, 0, 1, &kPicture10302, nullptr},
    {24, 0x8000000u, 3, 1, 0, kCodes24, 0, 1, &kPicture10302, nullptr},
    {25, 0x1000000u, 3, 1, 0, kCodes25, 0, 0, nullptr, nullptr},
    {26, 0x40000000u, 3, 1, 0, kCodes26, 0, 0, nullptr, nullptr},
    {27, 0x800000u, 3, 1, 0, kCodes27, 0, 0, nullptr, nullptr},
    {28, 0x20000u, 2, 1, 0, kCodes28, 0, 1, &kPicture10302, nullptr},
    {29, 0x1000u, 3, 0, 2127, nullptr, 0, 1, &kPicture10302, nullptr},
    {30, 0x2u, 6, 0, 2128, nullptr, 1, 1, &kPicture10302, nullptr},
    {31, 0x10u, 3, 0, 2130, nullptr, 3, 0, nullptr, nullptr},
    {32, 0x8u, 3, 0, 2131, nullptr, 3, 0, nullptr, nullptr},
    {33, 0x1u, 4, 0, 2133, nullptr, 1, 1, &kPicture10302, nullptr},
    {34, 0x2u, 4, 0, 2134, nullptr, 3, 0, nullptr, nullptr},
    {35, 0x2u, 3, 1, 0, kCodes35, 0, 0, nullptr, nullptr},
    {36, 0x20000u, 3, 1, 0, kCodes36, 1, 0, nullptr, nullptr},
    {37, 0x100u, 1, 1, 0, kCodes14, 1, 1, &kPicture10302, nullptr},
    {38, 0x40u, 3, 0, 2143, nullptr, 3, 0, nullptr, nullptr},
    {39, 0x1u, 3, 0, 2144, nullptr, 3, 0, nullptr, nullptr},
    {40, 0x800u, 2, 0, 2145, nullptr, 2, 0, nullptr, nullptr},
    {41, 0x0u, 3, 0, 2999, nullptr, 2, 1, &kPicture10302, nullptr},
};

namespace {

// Landscape has its own text only for codes 27 and 37; the other sizes repeat the same id, so a
// lookup needs no special case.
struct PaperSize {
  uint16_t code;
  UINT name;
  UINT landscape;
};
constexpr PaperSize kPaperSizes[] = {
    {1, 4001, 4001},    {9, 4002, 4002},    {11, 4003, 4003},   {70, 4028, 4028},   {13, 4004, 4004},
    {88, 4029, 4029},   {41, 4005, 4005},   {5, 4006, 4006},    {7, 4007, 4007},    {20, 4008, 4008},
    {37, 4009, 4025},   {28, 4010, 4010},   {27, 4011, 4026},   {43, 4013, 4013},   {69, 4014, 4014},
    {31, 4015, 4015},   {6, 4027, 4027},    {1237, 4016, 4016}, {91, 4017, 4017},   {73, 4018, 4018},
    {1239, 4019, 4019}, {1238, 4021, 4021}, {256, 4020, 4020},
};
struct PaperType {
  uint8_t code;
  UINT name;
};
constexpr PaperType kPaperTypes[] = {
    {0, 4101},  {23, 4102}, {4, 4113},  {1, 4104},  {13, 4105}, {6, 4106},  {5, 4107},  {12, 4108},
    {24, 4109}, {7, 4110},  {3, 4111},  {39, 4114}, {40, 4115}, {10, 4116}, {41, 4117}, {29, 4201},
    {32, 4202}, {31, 4213}, {33, 4204}, {34, 4205}, {35, 4207}, {36, 4208}, {37, 4209}, {38, 4211},
    {43, 4214}, {45, 4215}, {44, 4216}, {42, 4217}, {18, 4120},
};
// Shown for a size or type code the tables do not list, so a paper insert always has a text id.
constexpr UINT kUnknownText = 1201;


// The rows whose recovery text has places for a paper size and a paper type; for other rows the
// text is used as loaded.
bool IsPaperRow(uint16_t row) { return row == kRowPaperNotInTray || row == kRowPaperSize || row == kRowNoPaper; }

}  // namespace

// Missing bytes stay zero and surplus ones are dropped. A null value gives all zeros, for which
// SelectStatusRow finds no bit and returns the fallback row. Copying also avoids any demand on the
// value's alignment.
StatusWords WordsOf(const void* value, size_t size) {
  StatusWords w{};
  if (value) std::memcpy(w.data(), value, std::min(size, sizeof w));
  return w;
}

// Scans from the top and returns the first match: with both 0x1000 and 0x400 set in word 2, row 1
// wins over row 2. When nothing matches, the fallback row is returned, so the result is always a
// row number.
uint16_t SelectStatusRow(const StatusWords& words, bool userHasJobs) {
  for (const StatusRow& row : kStatusRows) {
    // Words are numbered from 1 in the table; without this test, row 0 with its word 0 would read
    // before the start of the array.
    if (row.word < 1 || row.word > 6) continue;
    if (!(words[row.word - 1] & row.mask)) continue;
    // Row 5 counts only while the user has jobs; otherwise the search goes on, and a lower row may
    // still match.
    if (row.word == 6 && (row.mask & 0x4) && !userHasJobs) continue;
    return row.index;
  }
  return kRowFallback;
}

// The upper and lower 16 bits are printed in decimal, each padded to at least three digits:
// 0x005B0190 is 91 and 400, so "091-400". The longest result, 65535-65535, still fits the buffer
// with its terminator.
std::u16string FormatErrorCode(uint32_t error) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u-%03u", error >> 16, error & 0xFFFFu);
  return qvplat::FromAnsi(text);
}

// Uses the formatted code, so the comparisons below have the same form as the code tables. A row
// outside the table has no status severity of its own but still passes through without reading
// past the end.
uint16_t AdjustedSeverity(uint16_t row, uint32_t error, int mode) {
  uint16_t severity = row < kStatusRowCount ? kStatusRows[row].severity : static_cast<uint16_t>(kSeverityNoStatus);
  std::u16string code = FormatErrorCode(error);
  if (row == kRowReplaceNow2 && code == u"091-400") return kSeverityWarning;
  // The replace-soon row departs from the table only in mode 2, where 091-400 becomes a warning
  // and 091-479 an error. The replace-now row above gets its warning in every mode.
  if (mode == 2 && row == kRowReplaceSoon) {
    if (code == u"091-400") return kSeverityWarning;
    if (code == u"091-479") return kSeverityError;
  }
  return severity;
}

UINT PaperSizeText(uint16_t code, bool landscape) {
  for (const PaperSize& p : kPaperSizes)
    if (p.code == code) return landscape ? p.landscape : p.name;
  return kUnknownText;
}

UINT PaperTypeText(uint8_t code) {
  for (const PaperType& p : kPaperTypes)
    if (p.code == code) return p.name;
  return kUnknownText;
}

// A row with a code table takes its texts from the error code, and a plain row takes its fixed
// text. An index past the table falls back to kRowFallback. Recovery text counts as shown whenever
// there is some, and in one case below even when there is none.
StatusTexts ComposeStatusTexts(const StatusInputs& in, const TextLoader& text) {
  StatusTexts out;
  const StatusRow& row = kStatusRows[in.row < kStatusRowCount ? in.row : static_cast<uint16_t>(kRowFallback)];
  out.code = FormatErrorCode(in.error);
  const bool detail = DetailPresent(in.detail);
  char hex[16];
  if (row.hasCodeTable && row.codeTable) {
    // The closing entry has an empty code, which ends this walk without a length. The comparison
    // ignores case.
    const ErrorCodeEntry* e = row.codeTable;
    while (e->code[0] && !qvplat::EqualNoCase(e->code, out.code)) ++e;
    if (e->code[0]) {
      out.status = text(e->textId) + u"\n" + out.code;
      if (detail) {
        // Here the detail is plain hexadecimal, as in 016-404-1f, while the unlisted printer error
        // below pads it to eight digits after 0x. Both forms fit the 16-character buffer for any
        // 32-bit value.
        std::snprintf(hex, sizeof hex, "-%x", in.detail);
        out.status += qvplat::FromAnsi(hex);
      }
      if (e->recoveryId != kNoText) out.recovery = text(e->recoveryId);
      if (IsPaperRow(row.index) && !out.recovery.empty()) {
        // The paper record is read up to its eighth byte: the size code at 2, the type at 4 and
        // the orientation at 6, where 2 in the low two bits means landscape. in.noPaper must hold
        // at least that much.
        uint16_t size = ReadLe16(in.noPaper + 2);
        uint8_t type = in.noPaper[4];
        bool landscape = (ReadLe16(in.noPaper + 6) & 3) == 2;
        std::u16string sizeName = text(PaperSizeText(size, landscape)).substr(0, 128);
        std::u16string typeName = text(PaperTypeText(type)).substr(0, 128);
        // The places are filled in order; the text is never read as a format.
        std::u16string filled;
        // The size fills the first %s and the type the second. A further %s stays as text, and
        // inserted names are not searched again, so a name that itself contains %s does no harm to
        // the order.
        const std::u16string* inserts[2] = {&sizeName, &typeName};
        int next = 0;
        for (size_t i = 0; i < out.recovery.size(); ++i) {
          if (out.recovery[i] == u'%' && i + 1 < out.recovery.size() && out.recovery[i + 1] == u's' && next < 2) {
            filled += *inserts[next++];
            ++i;
          } else {
            filled.push_back(out.recovery[i]);
          }
        }
        out.recovery = filled;
      }
    } else {
      // The code is not in the table, so the closing entry's general text is used; only the
      // printer error row goes on to add the code itself.
      out.status = text(e->textId);
      if (row.index == kRowPrinterError) {
        // A half of 0, 255 or 65535 is taken as no real code. With 0x00FF0010 the upper half is
        // 255, so neither code, detail nor recovery text is added.
        auto valid = [](uint32_t half) { return half != 0 && half != 255 && half != 65535; };
        if (valid(in.error >> 16) && valid(in.error & 0xFFFFu)) {
          out.status += u"\n" + out.code;
          if (detail) {
            std::snprintf(hex, sizeof hex, "-0x%08X", in.detail);
            out.status += qvplat::FromAnsi(hex);
          }
          if (e->recoveryId != kNoText) out.recovery = text(e->recoveryId);
        }
        // Set even when no recovery text was loaded, so this row shows its recovery part in either
        // case.
        out.recoveryShown = true;
      }
    }
  } else if (row.textId) {
    UINT id = static_cast<UINT>(row.textId);
    // A fixed-text row can still change its wording: printing with only colour toner failed has
    // its own text, and two codes do the same for the ready row.
    if (row.index == kRowPrinting && in.colourOnlyToner) id = 2132;
    if (row.index == kRowReady && out.code == u"193-700") id = 2465;
    if (row.index == kRowReady && out.code == u"010-913") id = 2510;
    out.status = text(id);
  }
  // The tip depends only on the attention flag and is composed whether or not the row has a text.
  if (in.attention) out.tip = text(row.index == kRowPrinting && in.colourOnlyToner ? 1212 : 1581);
  if (!out.recovery.empty()) out.recoveryShown = true;
  return out;
}

namespace {

// The four slots of a level value (one byte each, colour slots 0-2 and
// black 3) classified by the kind's own limits; a slot at 0 or with a failed
// supply state fails, and the job goes on in black only when every failed
// slot is a colour one.
template <typename ClassOf, typename Fails>
LevelClasses ClassifySlots(uint32_t remain, uint32_t supplies, ClassOf classOf, Fails fails) {
  LevelClasses out;
  bool colourFailed = false, blackFailed = false;
  for (int slot = 0; slot < 4; ++slot) {
    const uint8_t r = static_cast<uint8_t>(remain >> (8 * slot));
    const uint8_t s = static_cast<uint8_t>(supplies >> (8 * slot));
    // The classes are packed as the levels are, slot 0 in the lowest byte. classOf also gets the
    // result itself, so that a kind can raise its attention flag while classifying.
    out.classes |= static_cast<uint32_t>(classOf(r, s, out)) << (8 * slot);
    // A level of 0 fails whatever the supply state says. The conditional picks which of the two
    // flags to set.
    if (r == 0 || fails(slot < 3, s)) (slot < 3 ? colourFailed : blackFailed) = true;
  }
  // Needs at least one failed colour slot and a working black one; with no failure at all it is
  // false.
  out.colourOnly = colourFailed && !blackFailed;
  return out;
}

}  // namespace

// Levels 0x3212050A hold 10, 5, 18 and 50 for slots 0 to 3, which gives classes 2, 4, 1 and 0,
// packed as 0x00010402. For failure, a colour slot counts states 10 and 17, while black counts
// every state except 0, 3 and 6.
LevelClasses ClassifyToner(uint32_t remain, uint32_t supplies) {
  return ClassifySlots(
      remain, supplies,
      [](uint8_t r, uint8_t s, LevelClasses&) -> uint8_t {
        if (r >= 21 && r <= 100) return 0;
        if (r >= 16 && r <= 20) return 1;
        if (r >= 6 && r <= 15) return 2;
        if (r <= 5) return 4;
        // 254 is no percentage, so the supply state decides: 17 makes the slot empty, other states
        // make it fine. Other levels over 100 give 255, which the reminder rules leave untouched.
        if (r == 254) return s == 17 ? 4 : 0;
        return 255;
      },
      [](bool colour, uint8_t s) { return colour ? (s == 10 || s == 17) : (s != 0 && s != 3 && s != 6); });
}

// Drums have no class 1, and the supply state does not affect the class, only the failure test.
// There a colour slot fails on state 10 alone, and black on every state except 0, 3 and 16.
LevelClasses ClassifyDrums(uint32_t remain, uint32_t supplies) {
  return ClassifySlots(
      remain, supplies,
      [](uint8_t r, uint8_t, LevelClasses& out) -> uint8_t {
        if (r >= 7 && r <= 100) return 0;
        // The comma sets the attention flag and then returns the class. One low slot is enough,
        // since the flag is never cleared again during the walk.
        if (r >= 1 && r <= 5) return out.attention = true, 2;
        if (r == 0) return out.attention = true, 4;
        return 255;
      },
      [](bool colour, uint8_t s) { return colour ? s == 10 : (s != 0 && s != 3 && s != 16); });
}

// Both values start with a count, followed by 12-byte bin records or 8-byte option records whose
// first two words are a kind and a value. If either value is null or under 4 bytes, the result
// stays at its defaults, so one of them alone is not used.
ModelConfiguration ComputeModelConfiguration(const BYTE* bins, size_t binSize, const BYTE* options,
                                             size_t optionSize) {
  ModelConfiguration out;
  if (!bins || !options || binSize < 4 || optionSize < 4) return out;
  uint32_t trays = 0, option = 0, third = 0;
  // A count is believed only as far as the value holds records.
  size_t binCount = std::min<size_t>(ReadLe32(bins), (binSize - 4) / 12);
  for (size_t i = 0; i < binCount; ++i) {
    const BYTE* r = bins + 4 + 12 * i;
    uint16_t kind = ReadLe16(r), value = ReadLe16(r + 2);
    // 2 counts as 1 for every bin kind, so either value lets the comparisons with 1 at the end
    // succeed.
    if (value == 2) value = 1;
    // Each of the kinds 1 to 5 gets its own four bits. Kind 1 alone with value 1 makes trays 1;
    // adding kind 2 with value 1 makes it 0x11, which no longer equals 1 below.
    if (kind >= 1 && kind <= 5) trays |= static_cast<uint32_t>(value) << (4 * (kind - 1));
    else if (kind == 1001) option |= static_cast<uint32_t>(value % 1000) << 4;
    else if (kind == 2001) option |= value % 1000;
  }
  size_t optionCount = std::min<size_t>(ReadLe32(options), (optionSize - 4) / 8);
  for (size_t i = 0; i < optionCount; ++i) {
    const BYTE* r = options + 4 + 8 * i;
    uint16_t kind = ReadLe16(r), value = ReadLe16(r + 2);
    // Kinds 8005 to 8008 set flag 2 and 8009 to 8012 flag 4 in the byte of slots 0 to 3: 8007 adds
    // 0x20000 and 8010 adds 0x400. This is the byte layout BuildOrderOptions reads its capacity
    // in.
    if (kind == 1) third |= value;
    else if (kind == 6001) third |= static_cast<uint32_t>(value % 1000) << 20;
    else if (kind >= 8005 && kind <= 8008) out.capacity |= 2u << (8 * (kind - 8005));
    else if (kind >= 8009 && kind <= 8012) out.capacity |= 4u << (8 * (kind - 8009));
  }
  // Each byte is 1 only when its whole sum is exactly 1, so any further contribution, such as a
  // nonzero value of kind 1001 beside kind 2001, turns it to 0.
  out.bytes = {static_cast<uint8_t>(trays == 1), static_cast<uint8_t>(option == 1), static_cast<uint8_t>(third == 1)};
  return out;
}

}  // namespace qvstatwin
