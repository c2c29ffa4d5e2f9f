// Offered to the wings above the window system: whether the calling thread
// uses the window system (it has windows, a message queue or timers), the
// test the message boxes and the common dialogs make before they show a
// window that only a person on that thread could answer.
#pragma once

namespace qvplat::user {

bool ThreadHasWindowSystem();

}  // namespace qvplat::user
