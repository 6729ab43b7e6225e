// The instance socket against peers that do not play along: a client that trickles bytes, one
// that sends far more than a request may hold, a primary that was killed outright, and a lock
// file of another user that is held locked.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc_peers.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"
#include "woxel/ipc.h"

namespace woxel::ipc {

namespace {

using test_support::TempDir;
using namespace peers;
using namespace std::chrono_literals;

// A client that sends one byte a second and never finishes its request, until stopped or
// hung up on. Counts the bytes the socket took.
class Trickler {
 public:
  explicit Trickler(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Trickler() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ::close(fd_);
  }
  Trickler(const Trickler&) = delete;
  Trickler& operator=(const Trickler&) = delete;

  // Whether a write failed because the primary had closed the connection.
  bool hung_up() {
    const std::lock_guard lock(mutex_);
    return hung_up_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (::send(fd_, "t", 1, MSG_NOSIGNAL) != 1) {
        hung_up_ = true;
        return;
      }
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool hung_up_ = false;
  std::thread thread_;
};

// The peak resident size of this process in KiB since the last reset.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

bool reset_peak_rss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

TEST(IpcHostile, ClientSendingAByteASecondHoldsPollForAtMostTheDeadline) {
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  InstanceRole role = claim_instance("tab\n", environment);
  Listener* listener = listener_of(role);
  ASSERT_NE(listener, nullptr);
  const int fd = connect_raw(listener->path());
  ASSERT_GE(fd, 0);
  Trickler trickler(fd);
  ASSERT_TRUE(std::holds_alternative<Secondary>(claim_instance("tab\nafter.txt", environment)));

  const Clock::time_point start = Clock::now();
  const std::vector<Request> requests = listener->poll();
  const Clock::duration took = Clock::now() - start;
  // One deadline, with room for a loaded machine, and far less than the seconds the trickle
  // would go on for.
  EXPECT_LT(took, request_deadline + std::chrono::milliseconds(900));
  EXPECT_THAT(requests, testing::ElementsAre(Request{"after.txt", false}));
  // The primary hung up: the trickler's next byte fails.
  const Clock::time_point wait_until = Clock::now() + std::chrono::seconds(5);
  while (!trickler.hung_up() && Clock::now() < wait_until) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(trickler.hung_up());
}

TEST(IpcHostile, TenMegabyteRequestIsCutWithoutGrowingMemory) {
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  InstanceRole role = claim_instance("tab\n", environment);
  Listener* listener = listener_of(role);
  ASSERT_NE(listener, nullptr);
  // The client is another process, so only the primary's memory is measured here.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string message = "tab\n" + std::string(10 * 1024 * 1024, 'a');
    const InstanceRole sent = claim_instance(message, environment);
    ::_exit(std::holds_alternative<Secondary>(sent) ? 0 : 1);
  }
  const bool reset = reset_peak_rss();
  const long before = peak_rss_kib();
  const std::vector<Request> requests = poll_until(*listener, 1, std::chrono::seconds(20));
  const long after = peak_rss_kib();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client did not hand off";
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path.value_or("").size(), request_byte_limit - 4);
  if (!reset) {
    GTEST_SKIP() << "the peak resident size cannot be reset here";
  }
  // The request buffer and the parsed path, 64 KiB each, and a margin well below the 10 MB.
  EXPECT_LT(after - before, 2048) << "peak resident size grew by " << after - before << " KiB";
}

TEST(IpcHostile, KilledPrimaryIsReplacedByTheNextStartWithinASecond) {
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    InstanceRole role = claim_instance("tab\n", environment);
    const ssize_t ignored = ::write(ready[1], listener_of(role) != nullptr ? "r" : "x", 1);
    static_cast<void>(ignored);
    ::pause();
    ::_exit(1);
  }
  ::close(ready[1]);
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(state, 'r') << "the first start did not become the primary";
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  const Clock::time_point start = Clock::now();
  InstanceRole role = claim_instance("tab\n", environment);
  const Clock::duration took = Clock::now() - start;
  Listener* listener = listener_of(role);
  ASSERT_NE(listener, nullptr) << "the next start did not take over";
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_TRUE(std::holds_alternative<Secondary>(claim_instance("window\nnext.txt", environment)));
  EXPECT_THAT(listener->poll(), testing::ElementsAre(Request{"next.txt", true}));
}

TEST(IpcHostile, ALockFileOfAnotherUserHeldLockedNeitherHoldsUpAClaimNorIsUsed) {
  if (!test_support::running_as_root()) {
    GTEST_SKIP() << "needs root to make files of another user";
  }
  struct Case {
    const char* what;
    mode_t folder_mode;
    bool owner_is_nobody;  // else root owns the lock file and nobody claims
    bool replaced;         // the claimant can remove the file and make its own
  };
  const Case cases[] = {
      {"root's folder, a lock file of nobody", 0755, true, true},
      {"a shared sticky folder, a lock file of root", 01777, false, false},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const std::filesystem::path runtime = dir.path() / "runtime";
    std::filesystem::create_directory(runtime);
    ASSERT_EQ(::chmod(runtime.c_str(), c.folder_mode), 0);
    const std::filesystem::path lock = lock_path(runtime / "woxel.sock");
    const int held = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::fchmod(held, c.owner_is_nobody ? 0666 : 0644), 0);
    if (c.owner_is_nobody) {
      test_support::give_to_child_user(lock);
    }
    // The other user holds its lock and never lets go.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const auto claim = [&] {
      InstanceRole role = claim_instance("tab\n", environment_in(runtime));
      return std::string(listener_of(role) != nullptr ? "primary" : "no listener");
    };
    EXPECT_EQ(test_support::in_child(!c.owner_is_nobody, claim, 20s), "primary") << c.what;

    ::close(held);
    struct stat info {};
    ASSERT_EQ(::lstat(lock.c_str(), &info), 0) << c.what;
    const uid_t claimant = c.owner_is_nobody ? ::geteuid() : test_support::nobody_uid;
    EXPECT_EQ(info.st_uid == claimant, c.replaced) << c.what;
    if (c.replaced) {
      EXPECT_EQ(info.st_mode & 07777, 0600u) << c.what;
    }
  }
}

}  // namespace
}  // namespace woxel::ipc
