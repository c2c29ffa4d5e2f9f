// The graphics engine's side for a host that plays GDI towards a printer
// driver (win/winddi.h): the engine's device of a driver's PDEV with its
// hooked entry points, and the objects GDI hands the driver with a drawing
// call, made from plain values. Every object made here is freed by its own
// Delete call; the driver only borrows them for the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/winddi.h"

namespace qvplat::engine {

// ---- Devices ------------------------------------------------------------------------------------
// The engine's device of a driver PDEV: its DHPDEV (what SURFOBJ.dhpdev
// carries) and its entry points by function index.
HDEV CreateDevice(DHPDEV dhpdev, const DRVFN* functions, ULONG count);
void DeleteDevice(HDEV device);
// The driver's entry point of `index`, or null when the driver has none.
PFN DeviceFunction(HDEV device, ULONG index);
// The hooks its surface was associated with (EngAssociateSurface).
FLONG DeviceHooks(HDEV device);
// Why a driver refuses a device, said by the driver on this thread before
// it answers its failure (a file of it cut short, naming the file), for the
// host to give with the failure; taking it clears it. Empty when none was
// said.
void SetDeviceFailure(std::string why);
std::string TakeDeviceFailure();

// ---- Surfaces ---------------------------------------------------------------------------------------
// The palette of an indexed bitmap (COLORREF values); without one, 1-bit
// bitmaps are black and white and 4- and 8-bit bitmaps a grey ramp.
bool SetBitmapPalette(HSURF surface, const ULONG* colours, ULONG count);
// The surface's pixels as 32-bit values (blue, green, red, 0xFF in memory
// order), top row first; a device surface that nothing drew into is white.
bool ReadSurface(SURFOBJ* surface, std::vector<uint32_t>* pixels);
// A bitmap of the picture in a PNG file's bytes (32 bits per pixel).
HSURF BitmapFromPng(const uint8_t* data, size_t size);
// The surface's pixels as a PNG file (a host path).
bool WriteSurfacePng(SURFOBJ* surface, const std::string& hostPath);

// ---- Clip, brush, colour translation, transform -------------------------------------------------------
// A clip of these rectangles (none: the trivial clip, everything).
CLIPOBJ* CreateClip(const RECTL* rectangles, size_t count);
BRUSHOBJ* CreateSolidBrush(ULONG colour);
// A hatched brush (HS_* style) over a background, or a pattern brush of a
// bitmap; the driver realises it (DrvRealizeBrush) on the surface of `device`.
BRUSHOBJ* CreateHatchBrush(ULONG hatch, ULONG colour, ULONG background, HDEV device);
BRUSHOBJ* CreatePatternBrush(HSURF pattern, HDEV device);
void DeleteBrush(BRUSHOBJ* brush);
// A translation of source colour indexes; no table: the identity.
XLATEOBJ* CreateXlate(const ULONG* table, ULONG count);
// A translation of the pixels of a 16- or 32-bit bitmap whose colours lie
// in these bit masks (5-5-5: 0x7C00, 0x03E0, 0x001F; 5-6-5: 0xF800, 0x07E0,
// 0x001F) to 8-bit-a-channel colours, blue in the low byte, as GDI widens
// them (the channel's high bits repeated into its low ones).
XLATEOBJ* CreateBitfieldsXlate(ULONG red, ULONG green, ULONG blue);
void DeleteXlate(XLATEOBJ* xlate);
XFORMOBJ* CreateXform(const XFORML& transform);
void DeleteXform(XFORMOBJ* xform);

// ---- Paths ---------------------------------------------------------------------------------------------
// PATHOBJ_bMoveTo and the rest build a path; a host makes one with
// EngCreatePath and frees it with EngDeletePath.

// ---- Fonts and strings -----------------------------------------------------------------------------------
// A TrueType font of the face (a Windows face name, found through
// fontconfig), `emPixels` device pixels per em, at `dpi` device pixels per inch.
FONTOBJ* CreateFont(std::u16string_view face, int emPixels, int weight, bool italic, ULONG dpi);
// A device font of the driver: its face index (1 ... DEVINFO.cFonts), the
// IFIMETRICS DrvQueryFont gave (copied with what follows it, cjThis bytes)
// and the glyph set of DrvQueryFontTree. Its strings take their glyph
// handles from the glyph set and their advances from `dx` (the driver's
// DrvQueryAdvanceWidths); DeleteFont frees it.
FONTOBJ* CreateDeviceFont(ULONG face, const IFIMETRICS* metrics, const FD_GLYPHSET* glyphs, int emPixels, ULONG dpi);
void DeleteFont(FONTOBJ* font);
// Turns a font as GDI realises a LOGFONT's escapement and orientation
// (tenths of a degree, counter-clockwise on the page): its strings' glyphs
// are placed along a baseline at `escapement`, and its transform, glyph
// bits and outlines are turned by `orientation`.
bool SetFontAngles(FONTOBJ* font, LONG escapement, LONG orientation);
// The glyphs of `text` in the font, the first origin at (x, y) on the
// baseline, each next one an advance further (or the advances `dx` give).
STROBJ* CreateString(FONTOBJ* font, std::u16string_view text, LONG x, LONG y, const LONG* dx = nullptr);
void DeleteString(STROBJ* string);
// The advances of the text's characters in the font (device pixels).
std::vector<LONG> TextAdvances(FONTOBJ* font, std::u16string_view text);

}  // namespace qvplat::engine
