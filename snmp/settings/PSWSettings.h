// The library's default SNMPv3 user: the user that the printer's firmware
// knows, unless the administrator configured another one. It fills every
// field that a caller's user block leaves empty or out of range.
//
// Setting (all values optional; an absent, empty, too long or out-of-range
// value takes its factory value):
//   HKEY_LOCAL_MACHINE\SOFTWARE\Quorvel\SNMP\SNMPv3 User
//     "UserName"        REG_SZ     (at most 63 characters)
//     "SecurityLevel"   REG_DWORD  0 noAuthNoPriv, 1 authNoPriv, 2 authPriv
//     "AuthProtocol"    REG_DWORD  1 HMAC-MD5, 2 HMAC-SHA
//     "PrivProtocol"    REG_DWORD  1 DES, 2 AES
//     "AuthPassphrase"  REG_BINARY (at most 63 characters)
//     "PrivPassphrase"  REG_BINARY (at most 63 characters)
// The pass phrases are secrets: kept as their UTF-16 text protected with
// the machine's key (CryptProtectData), never in the clear; the REG_SZ text
// of a setting written before is still read.
#pragma once

#include "PSWUsmParams.h"

#define PSW_SETTINGS_KEY u"SOFTWARE\\Quorvel\\SNMP\\SNMPv3 User"

// The factory values: authPriv with HMAC-MD5 and DES, the user's name and
// pass phrases from the settings file "qvsnmp-user.conf" beside the modules
// ("UserName=", "AuthPassphrase=", "PrivPassphrase=" lines); without the
// file they are empty.
PSWUsmParams psw_factory_user();
// The default user as the setting gives it now (read when a context is made).
PSWUsmParams psw_default_user();
