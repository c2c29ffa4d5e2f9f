// The lines of an FTP server's folder listing read into find records: the
// machine-readable form (MLSD, RFC 3659) and the classic one of LIST.
#pragma once

#include <string>

#include "win/files.h"

namespace qvplat::inet {

// One line of a listing into *entry; false for a line that names no entry
// (the folder itself, its parent, a line of another form, a name Windows
// cannot hold). A time outside what a FILETIME holds is left at zero.
bool ParseListingLine(const std::string& line, bool machine, WIN32_FIND_DATAW* entry);

}  // namespace qvplat::inet
