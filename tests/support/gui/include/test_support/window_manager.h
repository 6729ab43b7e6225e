// Waiting until an X session's window manager manages new windows.
#pragma once

#include "test_support/x_session.h"

namespace test_support {

// Openbox announces itself on the root window a moment before it manages new
// windows; a window mapped in between is never mapped, and SDL then waits for
// it forever. True once a probe window was managed and closed again.
bool wait_for_window_manager(XSession& session,
                             Deadline deadline = deadline_in(std::chrono::seconds(30)));

}  // namespace test_support
