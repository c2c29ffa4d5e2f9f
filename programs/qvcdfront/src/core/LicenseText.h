// The licence text file of the media: UTF-16 (little-endian), read whole.
#pragma once

#include <string>

namespace qvcdfront {

// The file's text: its byte-order mark, when it has one, left out; a NUL
// character in it is dropped rather than ending the text; empty when the
// file cannot be read.
std::u16string LoadLicenseText(const std::u16string& path);

}  // namespace qvcdfront
