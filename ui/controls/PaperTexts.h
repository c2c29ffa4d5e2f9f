// Paper texts the summaries and the tray menus share: a custom size, a
// name without its bracketed part, the sizes loaded in more than one tray,
// and the tray number of a tray list position. Custom sizes come from the
// settings: their dimensions are checked and computed in 64 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Kzpf {

class IDataMgr;

// The dimensions of a custom size value "*Size:<width>,<height>"
// (thousandths of a millimetre); none unless both are digits of at most 10
// metres and the ":" comes before the ",".
std::optional<std::pair<int64_t, int64_t>> ParseCustomSize(const std::string& value);

// A custom size as "210x297mm", or in inches as "8.2x11.6\"" (tenths
// truncated); empty for a value ParseCustomSize refuses.
std::u16string FormatCustomSize(const std::string& value, bool inches);

// The text less its last bracketed part for a delimiter pair given as the
// first two characters of `delimiters` ("(" and ")" of "()"): the part
// before the opening one (one trailing blank less) and after the closing
// one. Unchanged when the pair is incomplete, the delimiters are shorter
// than two characters, or the closing one comes first.
std::u16string RemoveBracketedPart(const std::u16string& text, const std::u16string& delimiters);
// The same with the delimiters of a string of the model's "String" libraries.
std::u16string StripBracketedPart(IDataMgr& data, const std::u16string& text, unsigned stringId);

// "|name|" for every paper-size name loaded in two or more trays, in
// ascending order of name.
std::u16string GetPaperSizesInMultipleTrays(IDataMgr& data);

// The tray number of the per-tray features for a tray list position
// (counted from 1); none for a position below 1 or above 99.
std::optional<uint32_t> TrayNumberOfPosition(IDataMgr& data, int64_t position);

// The partner of a paper keyword in the mixed-size pairs (exact); false and
// an empty partner for a paper of no pair.
bool GetMixedSizePairPaper(const std::string& paper, std::string& partner);

// The long edge of the booklet's standard paper (the paper size the feature
// "StandardPaperSize" names), in tenths of a millimetre.
bool StandardPaperLongEdge(IDataMgr& data, int32_t& edge);
// Half the long edge L of the booklet's standard paper (tenths of a
// millimetre) less `value`; 0 when a setting it needs cannot be read. Its
// own inverse for a fixed L.
int32_t GetBookletTrimWidth(int32_t value, IDataMgr& data);

}  // namespace Kzpf
