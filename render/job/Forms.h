// Form overlays: a form file (a PCL XL page body kept on the PC) is made
// by a form-creation job and printed under the pages of a form-overlay job
// as the user-defined stream "MACRO", defined once and executed at the
// start of every side. The form file is read whole and converted token by
// token (page origin and scale adapted to the job's resolution), so that
// the stream length declared is always the number of bytes sent; a stream
// that was not defined completely is never executed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RendererContext.h"

namespace kzr {

// The form file's converted bytes, the colour mode its comments give and
// the bytes read; false when the file cannot be read or its tokens cannot
// be converted. `rotate` turns the form by 180 degrees in the extent.
struct FormConversion {
  uint16_t outputX = 0, outputY = 0;
  bool rotate = false;
  uint16_t extentX = 0, extentY = 0;
};
bool ConvertFormBytes(const uint8_t* data, size_t size, const FormConversion& how, std::vector<uint8_t>* out,
                      uint16_t* colourMode);
bool ConvertFormFile(const std::u16string& path, const FormConversion& how, std::vector<uint8_t>* out,
                     uint16_t* colourMode);

// The path of a form name: unchanged when it is a network or drive path,
// else in the description's form folder; "." and the form extension
// appended. Empty when it cannot be made or is too long.
std::u16string MakeFormPath(RendererContext* context, const std::u16string& name);

// Measures the job's overlay form and, with `define`, defines it as the
// stream "MACRO"; the form's size (0 without an overlay) and colour mode.
int DefineFormOverlay(RendererContext* context, int define, uint32_t* size, uint16_t* colourMode);
// Executes the defined stream inside PushGS/PopGS; nothing when none is defined.
int ExecuteFormOverlay(RendererContext* context);
int WriteFormComments(RendererContext* context, uint32_t colourCode);
// Routes the channel into the form file of a form-creation job.
int OpenFormOutput(RendererContext* context);

}  // namespace kzr
