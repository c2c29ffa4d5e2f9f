// The printer connection library's names as the tool box's code names them.
#pragma once

#include "qvconnect/Connection.h"
#include "qvconnect/Pjl.h"

namespace qvtb {

using qvconnect::ConnectionKind;
using qvconnect::DeviceIdField;
using qvconnect::EqualsNoCase;
using qvconnect::FindEntry;
using qvconnect::FindVariable;
using qvconnect::FromAnsi;
using qvconnect::kMaxReplyBytes;
using qvconnect::kMaxReplyMs;
using qvconnect::kNetwork;
using qvconnect::kNoConnection;
using qvconnect::kUsb;
using qvconnect::NetworkPrinterPort;
using qvconnect::PjlExchange;
using qvconnect::PjlReplies;
using qvconnect::PjlReplyEntry;
using qvconnect::SafePjlValue;
using qvconnect::ToAnsi;
using qvconnect::Upper;
using qvconnect::UsbPrinterPort;

}  // namespace qvtb
