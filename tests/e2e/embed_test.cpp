// The first window embedded into a real XEMBED host, Debian's tabbed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "test_support/process.h"
#include "test_support/window_manager.h"
#include "test_support/x_session.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;

// The host's window id, which "tabbed -d" prints once it is up.
std::optional<std::string> host_window(Process& tabbed, Deadline deadline) {
  for (;;) {
    const std::string out = tabbed.stdout_text();
    if (const auto end = out.find('\n'); end != std::string::npos) {
      return out.substr(0, end);
    }
    if (std::chrono::steady_clock::now() >= deadline || !tabbed.running()) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// The child of `host` titled `title`, once the host has one.
std::optional<WindowId> client_of(const XSession& session, const std::string& host,
                                  const std::string& title, Deadline deadline) {
  const std::regex line("(0x[0-9a-f]+) \"" + title + "\"");
  for (;;) {
    const auto tree = session.run({"xwininfo", "-children", "-id", host});
    std::smatch match;
    if (tree && tree->status == 0 && std::regex_search(tree->out, match, line)) {
      return std::stoul(match[1].str(), nullptr, 16);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Whether the window shows drawn content: more than a flat fill.
bool draws(const XSession& session, WindowId window, Deadline deadline) {
  for (;;) {
    const auto geometry = session.window_geometry(window);
    const auto image = session.capture();
    if (geometry && image &&
        distinct_colours(*image, {geometry->x, geometry->y, geometry->width, geometry->height}) >=
            3) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
  }
}

// Starts tabbed and the program embedded into it, by the option or by the
// XEMBED variable, and checks that the window shows inside the host.
void check_embedding(bool by_option) {
  XSession session;
  ASSERT_EQ(session.error(), "");
  ASSERT_TRUE(wait_for_window_manager(session));
  Process& tabbed = session.launch({"tabbed", "-d"});
  const auto host = host_window(tabbed, deadline_in(20s));
  ASSERT_TRUE(host.has_value()) << tabbed.stderr_text();

  Process& woxel = by_option
                       ? session.launch({WOXEL_EXECUTABLE, "--embed", *host, "inside.txt"})
                       : session.launch({WOXEL_EXECUTABLE, "inside.txt"}, {{"XEMBED", *host}});
  const auto client = client_of(session, *host, "inside\\.txt \u2014 woxel", deadline_in(30s));
  ASSERT_TRUE(client.has_value()) << woxel.stderr_text();
  EXPECT_TRUE(draws(session, *client, deadline_in(20s)));
  // tabbed names itself after its selected client (as compound text).
  const auto host_title = session.window_title(std::stoul(*host, nullptr, 0));
  EXPECT_TRUE(host_title && host_title->starts_with("inside.txt ")) << host_title.value_or("");
  // An embedded process neither listens nor asks a running instance.
  EXPECT_FALSE(std::filesystem::exists(session.directory() / "runtime" / "woxel.sock"));
  EXPECT_TRUE(woxel.running());
  EXPECT_EQ(woxel.stderr_text(), "");
}

TEST(Embed, TheOptionPutsTheWindowInsideTabbed) { check_embedding(true); }

TEST(Embed, TheXembedVariablePutsTheWindowInsideTabbed) { check_embedding(false); }

}  // namespace
}  // namespace test_support
