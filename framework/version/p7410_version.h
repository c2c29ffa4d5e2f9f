// The P7410 driver's version: the one place it is set. The driver's modules
// carry it in their version resource (p7410_version.rc); an updater or
// installer reads it back from the files with GetFileVersionInfoW. Read by
// the resource compiler and by C++ alike: plain macros only.
#pragma once

#define P7410_VERSION 6, 7, 2, 2
#define P7410_VERSION_TEXT "6.7.2.2"
#define P7410_COMPANY "Quorvel"
#define P7410_PRODUCT "Quorvel P7410 Printer Driver"
#define P7410_COPYRIGHT "Copyright (C) 2026 Quorvel"
