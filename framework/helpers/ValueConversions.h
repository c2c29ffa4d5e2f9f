// Conversions between the forms a value takes in the description data, in
// the device-data block ("DDM" fields kept by the device-data adapters) and
// in the controls: the byte size of a field type, the numeric device-data
// code of a paper size and back, the model number of the description, the
// models that store some flags inverted, the checksum of form names, the code
// page of the description's texts, the shortening of a text to a byte length
// and the choice of one variant of a tagged display text.
//
// Nothing is kept and nothing throws; failures show as the values stated
// with each function ("0", "256", "NotDefined", 0, the ANSI code page).
#pragma once

#include <cstddef>
#include <string>

#include <windows.h>

namespace Kzpf {

class CDeviceDescription_PlugIn;
class IDeviceModelMgr;

// The leading decimal number of a text as atoi reads it (blanks and a sign
// may lead; no digits give 0), saturating at the int range.
int LeadingInt(const std::string& text);

// The longest field type text ("DWORD(4)", "STR(32)", ...).
inline constexpr size_t kMaxDdmTypeText = 63;

// The PaperSize option that stands for no paper size, and the codes of the
// device data that stand for it and for an option without a readable code.
inline constexpr const char* kPaperSizeNotDefined = "NotDefined";
inline constexpr const char* kDdmCodeNoPaper = "0";
inline constexpr const char* kDdmCodeUnreadable = "256";

// Selections of the PaperSize option list: the sizes the description
// defines, the common custom forms (0x4 | 0x10) and the local custom forms;
// and the bases of the custom-form codes.
inline constexpr int kPaperListFixed = 0x1;
inline constexpr int kPaperListCommon = 0x14;
inline constexpr int kPaperListLocal = 0x8;
inline constexpr DWORD kDdmCommonFormBase = 20000;
inline constexpr DWORD kDdmLocalFormBase = 10000;

// The byte size of a device-data field of the type ("DWORD(4)": 16). 0 for a
// type that is not known, for a null text, for a text longer than
// kMaxDdmTypeText and for an element count that is negative or too large.
size_t GetDdmTypeSize(const char* typeText);

// The device-data code (decimal text) of a PaperSize option: the option's
// "*DdmMap:" number for the sizes the description defines, 20000 + index for
// a common form, 10000 + index for a local one; "0" for "NotDefined" or when
// a list cannot be read; "256" when the option has no readable code.
std::string PaperSizeOptionToDdmValue(IDeviceModelMgr* manager, const std::string& option);

// The PaperSize option of a device-data code; "NotDefined" when none.
std::string DdmValueToPaperSizeOption(IDeviceModelMgr* manager, const std::string& code);

// The description's "*ModelID:" with its low four bits cleared; 0 when
// absent.
WORD GetDxdModelId(CDeviceDescription_PlugIn* description);

// True for the models whose device data store the "GradationCorrection" and
// "MixPageOrientation" flags inverted.
bool UsesInvertedDdmFlags(WORD modelId);

// CRC-16 (polynomial 0x1021, initial 0, each byte bit-reversed into the low
// end of the register, result neither reflected nor inverted): "abc" gives
// 0xB788. The paper-size features store it of a form's name bytes.
WORD ComputeCrc16(const BYTE* bytes, DWORD count);

// The code page of the description's texts: the "*CodePage:" of the current
// "pfsst_FeatureSet" option, else the system's ANSI code page.
UINT GetDxdCodePage(IDeviceModelMgr* manager);

// Removes characters from the end of `text` until it takes at most
// `maxBytes` bytes in the code page (a surrogate pair goes as one character);
// true when any was removed. A code page the conversion refuses measures 0
// and leaves the text alone. False for a null text.
bool TruncateToByteLength(std::u16string* text, UINT codePage, DWORD maxBytes);

// The variant of a tagged text for the tag: the text is a head, then
// variants each made of CR, tag, CR and the variant's text; an empty tag
// marks the default variant. The variant of the tag, else the default
// variant, else the head.
std::u16string SelectTaggedText(const std::string& tag, const std::u16string& text);

}  // namespace Kzpf
