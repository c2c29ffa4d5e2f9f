// The printer connection library's names as the configuration tool's code
// names them.
#pragma once

#include "qvconnect/Connection.h"
#include "qvconnect/Pjl.h"

namespace qvactool {

using qvconnect::AnsiToWide;
using qvconnect::KeyValueMap;
using qvconnect::kPjlFormFeed;
using qvconnect::PjlJob;
using qvconnect::PjlReplyMap;
using qvconnect::SafePjlValue;
using qvconnect::WideToAnsi;

}  // namespace qvactool
