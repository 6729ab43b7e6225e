/*
 * Launches one short-lived xmessage window after another until one becomes visible or the deadline
 * passes.
 */
#include "test_support/window_manager.h"

#include <string>

namespace test_support {

bool wait_for_window_manager(XSession& session, Deadline deadline) {
  for (int attempt = 0; std::chrono::steady_clock::now() < deadline; ++attempt) {
    // A fresh name for each attempt keeps an earlier probe from matching; the anchors below keep
    // "wm-probe-1" from matching "wm-probe-10".
    const std::string name = "wm-probe-" + std::to_string(attempt);
    Process& probe = session.launch({"xmessage", "-name", name, "-title", name, name});
    const auto window = session.wait_for_window(
        "^" + name + "$", std::min(deadline, deadline_in(std::chrono::seconds(3))));
    probe.kill();
    if (window) {
      return true;
    }
  }
  return false;
}

}  // namespace test_support
