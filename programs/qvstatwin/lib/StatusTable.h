// The status table: every status the window can show, chosen by the words of
// "CurrentStatus", refined by the printer's error code into an exact text,
// and the evaluations of the consumables and the tray configuration that the
// pages, the pop-up rules and the toner alert share.
//
// The table is handed out by GetPSWStatusTable, so its row layout is fixed.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qvstatwin {

struct ErrorCodeEntry {
  char16_t code[12];  // "%03d-%03d"; empty ends the table
  int32_t textId;
  int32_t recoveryId;  // kNoText: none
};
static_assert(sizeof(ErrorCodeEntry) == 32);

struct PictureItem {
  uint16_t bitmap;
  int32_t x;
  int32_t y;
  uint8_t configurations[16];  // up to four triples, then zero bytes
};
static_assert(sizeof(PictureItem) == 28);

struct StatusRow {
  uint16_t index;
  uint32_t mask;
  uint16_t word;  // 1-6; 0 never matches
  int32_t hasCodeTable;
  int32_t textId;
  const ErrorCodeEntry* codeTable;
  uint16_t severity;
  uint16_t pictureCount;
  const PictureItem* pictureItems;
  const void* reserved;
};
static_assert(sizeof(StatusRow) == 56);
static_assert(offsetof(StatusRow, mask) == 4 && offsetof(StatusRow, word) == 8 &&
              offsetof(StatusRow, hasCodeTable) == 12 && offsetof(StatusRow, textId) == 16 &&
              offsetof(StatusRow, codeTable) == 24 && offsetof(StatusRow, severity) == 32 &&
              offsetof(StatusRow, pictureCount) == 34 && offsetof(StatusRow, pictureItems) == 40 &&
              offsetof(StatusRow, reserved) == 48);

// Little-endian fields of the variables' values.
inline uint32_t ReadLe32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline uint16_t ReadLe16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline constexpr int kStatusRowCount = 42;
inline constexpr int32_t kNoText = 1000;
extern const StatusRow kStatusRows[kStatusRowCount];

enum Severity : uint16_t { kSeverityError = 0, kSeverityWarning = 1, kSeverityNoStatus = 2, kSeverityNormal = 3 };

// Rows the window treats apart.
enum Row : uint16_t {
  kRowDeleting = 5,
  kRowPrinterError = 8,
  kRowNotSupported = 3,
  kRowConsumablesMissing = 11,
  kRowUnsupportedConsumables = 12,
  kRowRibbons = 13,
  kRowReplaceNow = 16,
  kRowReplaceNow2 = 17,
  kRowPaperNotInTray = 18,
  kRowPaperSize = 19,
  kRowTrayMissing = 26,
  kRowNoPaper = 27,
  kRowPrinting = 32,
  kRowReplaceSoon = 35,
  kRowReplaceSoonWarning = 36,
  kRowReady = 39,
  kRowFallback = 41,
};

// The six words of "CurrentStatus" (w1 at [0]).
using StatusWords = std::array<uint32_t, 6>;
StatusWords WordsOf(const void* value, size_t size);

// The first matching row, 41 when none matches; row 5 ("Deleting print
// jobs.") only while the user has a job queued.
uint16_t SelectStatusRow(const StatusWords& words, bool userHasJobs);

// "%03d-%03d" of the high and low halves of "ErrHWError".
std::u16string FormatErrorCode(uint32_t error);
// A detail of 0 or 0xFFFFFFFF counts as absent.
inline bool DetailPresent(uint32_t detail) { return detail != 0 && detail != 0xFFFFFFFFu; }

// Loads a text of the window's language by id (empty when missing).
using TextLoader = std::function<std::u16string(UINT id)>;

struct StatusInputs {
  uint16_t row = kRowFallback;
  uint32_t error = 0;   // ErrHWError
  uint32_t detail = 0;  // ErrHWErrorDetail
  uint8_t noPaper[8] = {};  // ErrNoPaper2
  bool colourOnlyToner = false;
  bool attention = false;  // toner, waste box or drum
};
struct StatusTexts {
  std::u16string status;
  std::u16string recovery;
  std::u16string tip;
  bool recoveryShown = false;  // row 8 shows its recovery control even empty
  std::u16string code;         // the formatted error code
};
StatusTexts ComposeStatusTexts(const StatusInputs& in, const TextLoader& text);

// Severity of a row, adjusted by the error code: mode 1 (pop-up rules) for
// row 17, mode 2 (toner alert) for rows 17 and 35.
uint16_t AdjustedSeverity(uint16_t row, uint32_t error, int mode);

// Toner classes from "TonerRemain" and "ErrSupplies" (byte n for slot n,
// slot 0 yellow ... 3 black): 0, 1, 2, 4 or 255 per byte.
struct LevelClasses {
  uint32_t classes = 0;
  bool colourOnly = false;
  bool attention = false;  // drums only
  uint8_t Of(int slot) const { return static_cast<uint8_t>(classes >> (8 * slot)); }
};
LevelClasses ClassifyToner(uint32_t remain, uint32_t supplies);
LevelClasses ClassifyDrums(uint32_t remain, uint32_t supplies);

// The three configuration bytes from "PrinterBinConfig" and
// "PrinterOptConfig" (each a count and records), and the cartridge capacity
// flags; `known` is false when either value is missing.
struct ModelConfiguration {
  std::array<uint8_t, 3> bytes{};
  uint32_t capacity = 0;
};
ModelConfiguration ComputeModelConfiguration(const BYTE* bins, size_t binSize, const BYTE* options,
                                             size_t optionSize);

// The paper-size and paper-type names of the paper rows' recovery texts.
UINT PaperSizeText(uint16_t code, bool landscape);
UINT PaperTypeText(uint8_t code);

}  // namespace qvstatwin
