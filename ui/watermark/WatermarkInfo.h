// The current watermark as one record. A watermark is whatever the fifteen
// "wm" settings hold; WatermarkData condenses fourteen of them (all but the
// name, which is the key under which a record is kept) into a fixed record
// for drawing and for keeping whole definitions. CWatermarkInfo reads the
// settings into a record and writes one back, through the device-model
// manager (not the data manager), turning texts into the record's codes and
// a time stamp into its formatted text.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "win/gdi.h"

namespace Kzpf {

class IDeviceModelMgr;

// Codes of the record, bound for every producer and user of it.
enum WatermarkType : int32_t { kWmText = 0, kWmBitmap = 1, kWmTimeStamp = 2 };

struct WatermarkData {
  int32_t type;                // "Text" 0, "Bitmap" 1, "TimeStamp" 2
  int32_t timeFormat;          // "DateAndTime" 0 ... "TimeAndTimeZone" 7 (time stamps only)
  char16_t text[65];           // the text, or the time stamp as formatted
  char16_t bitmapPath[261];
  LOGFONTW font;               // height and width in points
  uint32_t color;              // COLORREF 0x00BBGGRR
  int16_t angle;               // degrees, counter-clockwise
  int16_t scale;               // percent
  int16_t density;             // percent
  int32_t position;            // "LeftTop" 0 ... "RightBottom" 8
  int32_t horizontal;          // tenths of a millimetre, positive to the right
  int32_t vertical;            // tenths of a millimetre, positive upwards
  int32_t border;              // "Off" 0, "Circle" 1, "Square" 2
  bool repeatOnWholePage;
};
static_assert(sizeof(WatermarkData) == 784);
static_assert(offsetof(WatermarkData, font) == 660 && offsetof(WatermarkData, angle) == 756 &&
              offsetof(WatermarkData, position) == 764 && offsetof(WatermarkData, repeatOnWholePage) == 780);

class CWatermarkInfo {
 public:
  // Keeps the manager (not owned); the record starts zero-filled.
  explicit CWatermarkInfo(IDeviceModelMgr* manager) : manager_(manager), data_{} {}
  virtual ~CWatermarkInfo();

  // Load, and on success the whole record into `out`; `out` is untouched on
  // failure.
  bool GetWatermarkData(WatermarkData* out);
  // The settings into the record, in the record's order; the first failed
  // read or a text outside the tables ends it with false (the fields read
  // until then keep their new values).
  bool Load();
  // The record into the settings, going on past failed values; true when at
  // least one value was stored. "wmName" is not part of it.
  bool SetWatermarkData();
  // The current local time by "wmTimeFormat" into `text` (at most
  // `capacity` code units with the terminator); false for a failed read or a
  // format outside the table.
  bool FormatTimeStamp(char16_t* text, size_t capacity);

  WatermarkData& Data() { return data_; }

 private:
  IDeviceModelMgr* manager_;
  WatermarkData data_;
};

}  // namespace Kzpf
