// A start of the program by another user, through setpriv, against this user's instance socket:
// even when the socket is reachable it must neither hand its file over nor take the socket.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

#include "test_support/child_process.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "woxel/ipc.h"

namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

TEST(OtherUser, CannotHandOffNorTakeTheSocket) {
  if (!test_support::running_as_root()) {
    GTEST_SKIP() << "switching to another user needs root";
  }
  const TempDir dir;
  // A shared runtime folder (sticky, like /tmp) and a socket anybody may connect to: only the
  // peer checks stand between the other user and this instance.
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  woxel::ipc::Environment environment;
  environment.runtime_dir = dir.path().string();
  environment.user_id = ::geteuid();
  woxel::ipc::InstanceRole role = woxel::ipc::claim_instance("tab\n", environment);
  auto* primary = std::get_if<woxel::ipc::Primary>(&role);
  ASSERT_TRUE(primary != nullptr && primary->listener.has_value());
  const std::filesystem::path socket = dir.path() / "woxel.sock";
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);

  // The build folder may be closed to other users: they run a copy.
  const std::filesystem::path program = dir.path() / "woxel";
  std::filesystem::copy_file(WOXEL_EXECUTABLE, program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  test_support::Process other(
      {.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program.string(),
                "--new-window", (dir.path() / "theirs.txt").string()},
       .environment = {{"XDG_RUNTIME_DIR", dir.path().string()},
                       {"DISPLAY", std::nullopt},
                       {"WAYLAND_DISPLAY", std::nullopt},
                       {"HOME", dir.path().string()}}});
  ASSERT_TRUE(other.error().empty()) << other.error();

  // Meanwhile this instance keeps polling as its event loop would; the other start ends on its
  // own once it finds it can open no window.
  std::vector<woxel::ipc::Request> received;
  const auto deadline = test_support::deadline_in(20s);
  while (other.running() && std::chrono::steady_clock::now() < deadline) {
    for (woxel::ipc::Request& request : primary->listener->poll()) {
      received.push_back(std::move(request));
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(other.running()) << "the other user's start did not end";
  for (woxel::ipc::Request& request : primary->listener->poll()) {
    received.push_back(std::move(request));
  }
  EXPECT_TRUE(received.empty()) << "a request of another user was taken";

  struct stat info {};
  ASSERT_EQ(::lstat(socket.c_str(), &info), 0) << "the socket is gone";
  EXPECT_EQ(info.st_uid, ::geteuid()) << "the other user replaced the socket";
  // This user's next start still reaches this instance.
  EXPECT_TRUE(std::holds_alternative<woxel::ipc::Secondary>(
      woxel::ipc::claim_instance("window\nmine.txt", environment)));
  const auto until = test_support::deadline_in(5s);
  while (received.empty() && std::chrono::steady_clock::now() < until) {
    for (woxel::ipc::Request& request : primary->listener->poll()) {
      received.push_back(std::move(request));
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].path, std::optional<std::string>("mine.txt"));
}

}  // namespace
