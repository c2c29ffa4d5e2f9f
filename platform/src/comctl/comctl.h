// The common controls, built on the window system's public calls alone:
// each keeps its state in the first pointer of its window's extra bytes.
#pragma once

#include "win/commctrl.h"

namespace qvplat::comctl {

// Registers a global class of the common controls (once; again after a
// program unregistered it).
void RegisterControl(const char16_t* name, WNDPROC proc, UINT style);
// Every class of the common controls.
void RegisterAll();

void RegisterTab();
void RegisterTree();
void RegisterProgress();
void RegisterTrackbar();
void RegisterToolTip();
void RegisterHeader();
void RegisterListView();
void RegisterDateTime();
void RegisterIpAddress();

}  // namespace qvplat::comctl
