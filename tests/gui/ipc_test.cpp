/*
 * Tests how starts of the program find each other over a Unix socket, from working out its path
 * and parsing requests to claiming, polling and waking. A typical claim test makes a temporary
 * folder the runtime folder, lets a first claim_instance become the primary, then makes further
 * claims and checks what its listener's poll returns. Those further claims come from the same
 * thread, another thread or forked children. The pointer from listener_of points into the role
 * object, so the role has to stay alive and in place while it is used. Children forked here leave
 * through _exit or a signal, so they do not run on into the parent's tests.
 */
#include "woxel/ipc.h"

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ipc_peers.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace woxel::ipc {

namespace {

using test_support::TempDir;
using namespace peers;
using namespace std::chrono_literals;

// The order matters: groups first, user last, because a process that has given up root may no
// longer change its groups. Setting the real, effective and saved ids together leaves no way back.
// The chain stops at the first call that fails, so without root it returns false.
bool become_nobody() {
  return ::setgroups(0, nullptr) == 0 &&
         ::setresgid(test_support::nobody_gid, test_support::nobody_gid,
                     test_support::nobody_gid) == 0 &&
         ::setresuid(test_support::nobody_uid, test_support::nobody_uid,
                     test_support::nobody_uid) == 0;
}

TEST(IpcSocketPath, JoinsTheRuntimeDirectoryWhenItIsSet) {
  struct Case {
    std::string runtime_dir;
    std::string expected;
  };
  // A trailing slash adds no second one, a directory that is set but empty gives the bare relative
  // name and not the /tmp fallback, and bytes that are not UTF-8 pass through unchanged.
  const Case cases[] = {
      {"/run/user/1000", "/run/user/1000/woxel.sock"},
      {"/run/user/1000/", "/run/user/1000/woxel.sock"},
      {"", "woxel.sock"},
      {"relative/dir", "relative/dir/woxel.sock"},
      {"/tmp/caf\xc3\xa9 \xff", "/tmp/caf\xc3\xa9 \xff/woxel.sock"},
  };
  for (const Case& c : cases) {
    Environment environment;
    environment.runtime_dir = c.runtime_dir;
    // Points at no file, so a wrong fallback would show as /tmp/woxel-0.sock instead of matching
    // by chance.
    environment.status_file = "/nonexistent/status";
    EXPECT_EQ(socket_path(environment).native(), c.expected) << "dir \"" << c.runtime_dir << "\"";
  }
}

// With runtime_dir left unset, the path is built from the user id in the status file. A missing
// file, a missing Uid line or text that is not valid all come down to id 0.
TEST(IpcSocketPath, FallsBackToTmpWithTheUserIdOfTheStatusFile) {
  const TempDir dir;
  struct Case {
    const char* status;  // null: no status file
    const char* expected;
  };
  const Case cases[] = {
      {"Name:\twoxel\nUid:\t1000\t1000\t1000\t1000\nGid:\t5\n", "/tmp/woxel-1000.sock"},
      {"Name:\twoxel\nGid:\t5\n", "/tmp/woxel-0.sock"},
      {"Uid:\t42\t7\t7\t7\n\xff\n", "/tmp/woxel-0.sock"},  // not text: unreadable
      {nullptr, "/tmp/woxel-0.sock"},
  };
  for (const Case& c : cases) {
    Environment environment;
    // Nothing writes this name, so the null case really reads a file that does not exist.
    environment.status_file = dir.path() / "missing";
    if (c.status != nullptr) {
      environment.status_file = dir.write("status", c.status);
    }
    EXPECT_EQ(socket_path(environment).native(), c.expected)
        << (c.status != nullptr ? c.status : "no file");
  }
}

TEST(IpcSocketPath, ReadsTheRealUserIdOfThisProcess) {
  Environment environment = process_environment();
  // The environment running the tests may well set a runtime directory, which would hide the
  // fallback being tested.
  environment.runtime_dir.reset();
  EXPECT_EQ(socket_path(environment).native(),
            "/tmp/woxel-" + std::to_string(::getuid()) + ".sock");
  // The two ids have different uses: the path above carries the real id, while user_id holds the
  // effective one that files are created with.
  EXPECT_EQ(environment.user_id, ::geteuid());
}

TEST(IpcUserId, TakesTheFirstFieldOfTheFirstUidLine) {
  struct Case {
    std::string_view status;
    std::uint32_t expected;
  };
  // 4294967295 is the largest 32-bit value and is kept, while one more gives 0. A field counts
  // only when it is digits throughout, so "12ab" gives 0 and not 12. A bad first Uid line also
  // ends the search, and a good later one is not used.
  const Case cases[] = {
      {"Uid:\t1000\t1001\t1002\t1003\n", 1000},
      {"Name:\ta\nUid:  77 0 0 0\nUid:\t5\n", 77},
      {"Uid:4294967295", 4294967295u},
      {"Uid:\t4294967296\t1\n", 0},  // overflow
      {"Uid:\t\n", 0},               // no field
      {"Uid:\t-1\t1\n", 0},
      {"Uid:\t+5\t1\n", 0},
      {"Uid:\t12ab\t1\n", 0},
      {"Uid:\tx\nUid:\t9\n", 0},  // only the first line counts
      {" Uid:\t9\n", 0},          // must begin the line
      {"Gid:\t9\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_id_from_status(c.status), c.expected) << c.status;
  }
}

TEST(IpcRequest, ParsesKindAndTrimmedPath) {
  struct Case {
    std::string_view bytes;
    std::optional<std::string> path;
    bool new_window;
  };
  // The text before the first line feed, trimmed, picks the kind, and only an exact lower-case
  // "window" asks for a window. An unknown kind such as "open" is still dropped from the path and
  // means a tab. With no line feed there is no kind at all, so "window" alone is a file name.
  // Invalid UTF-8 voids the whole message, even a valid "window" before it.
  const Case cases[] = {
      {"tab\n/home/a.txt", "/home/a.txt", false},
      {"window\n/home/a.txt", "/home/a.txt", true},
      {"window\n", std::nullopt, true},
      {"tab\n", std::nullopt, false},
      {"", std::nullopt, false},
      {"notes/todo.txt", "notes/todo.txt", false},  // no line feed: all of it is the path
      {"window", "window", false},
      {"  spaced.txt \t", "spaced.txt", false},
      {"tab\n \t\xe3\x80\x80 a b.txt\xc2\xa0\r\n", "a b.txt", false},  // Unicode white space
      {" window \t\n/p", "/p", true},
      {"Window\n/p", "/p", false},
      {"open\n/p", "/p", false},
      {"tab\n/a\nb\n", "/a\nb", false},  // only the first line feed separates
      {"tab\n \n \t", std::nullopt, false},
      {"window\n/p\xff", std::nullopt, false},  // not UTF-8: empty text
      {"window\n/p\xed\xa0\x80", std::nullopt, false},
      {"tab\nd\xc3\xa9j\xc3\xa0", "d\xc3\xa9j\xc3\xa0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_request(c.bytes), (Request{c.path, c.new_window})) << c.bytes;
  }
}

TEST(IpcClaim, SecondClaimantHandsItsRequestToThePrimary) {
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  InstanceRole first = claim_instance("tab\n", environment);
  Listener* listener = listener_of(first);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->path(), dir.path() / "woxel.sock");
  // The first claimant's own message is not queued for itself: a primary acts on its own
  // arguments, and poll returns only what others sent.
  EXPECT_THAT(listener->poll(), testing::IsEmpty());

  // Both secondaries have written and closed by the time their claims return, so the single poll
  // below finds both without waiting, in the order in which they were made.
  EXPECT_TRUE(std::holds_alternative<Secondary>(claim_instance("window\n a b.txt ", environment)));
  EXPECT_TRUE(std::holds_alternative<Secondary>(claim_instance("tab\n", environment)));
  EXPECT_THAT(listener->poll(),
              testing::ElementsAre(Request{"a b.txt", true}, Request{std::nullopt, false}));
  EXPECT_THAT(listener->poll(), testing::IsEmpty());
}

TEST(IpcClaim, TakesOverTheSocketOfAKilledPrimary) {
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  const pid_t child = ::fork();
  if (child == 0) {
    InstanceRole role = claim_instance("tab\n", environment);
    // SIGKILL cannot be caught, so no destructor runs and the socket file stays behind with nobody
    // listening. If the claim gave no listener, the child exits with 1 instead and the parent's
    // signal check fails.
    if (listener_of(role) != nullptr) {
      ::raise(SIGKILL);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child never listened";
  // Makes sure the leftover is really there; without it the claim below would be an ordinary first
  // start and prove nothing.
  struct stat left {};
  ASSERT_EQ(::lstat((dir.path() / "woxel.sock").c_str(), &left), 0);
  ASSERT_TRUE(S_ISSOCK(left.st_mode));

  // The leftover socket must not pass for a running instance. The hand-off after it shows that the
  // new listener really serves at the same path.
  InstanceRole role = claim_instance("tab\n", environment);
  Listener* listener = listener_of(role);
  ASSERT_NE(listener, nullptr);
  EXPECT_TRUE(std::holds_alternative<Secondary>(claim_instance("tab\nb.txt", environment)));
  EXPECT_THAT(listener->poll(), testing::ElementsAre(Request{"b.txt", false}));
}

TEST(IpcClaim, SocketFileIsPrivateAndGoesWithTheListener) {
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "woxel.sock";
  // With the umask cleared, file creation masks nothing, so the 0600 checked below has to come
  // from the claim itself.
  const mode_t previous_umask = ::umask(0);
  {
    InstanceRole role = claim_instance("tab\n", environment_in(dir.path()));
    // umask returns the mask it replaces, so this call reads the current mask while leaving it at
    // 0.
    EXPECT_EQ(::umask(0), 0u) << "the umask was not put back";
    std::optional<Listener>& listener = std::get<Primary>(role).listener;
    ASSERT_TRUE(listener.has_value());
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // 07777 keeps the permission, set-id and sticky bits and drops the file type, so an unexpected
    // special bit would fail the check too.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // Only the listener that owns the socket removes the file.
    Listener moved = std::move(*listener);
    // Destroys the object that was moved from. The file must survive that and go only when `moved`
    // ends with the block, before the last check of the test.
    listener.reset();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(moved.path(), path);
  }
  ::umask(previous_umask);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(IpcClaim, AStartWithNoMessageFindsTheInstanceAndSendsItNothing) {
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  // No message means the start has nothing to hand over, which must not stop it from becoming the
  // primary.
  InstanceRole first = claim_instance(std::nullopt, environment);
  Listener* listener = listener_of(first);
  ASSERT_NE(listener, nullptr) << "with no instance running the start is the primary";

  // Unsent differs from Secondary: an instance was found, but no request went to it.
  EXPECT_TRUE(std::holds_alternative<Unsent>(claim_instance(std::nullopt, environment)));
  // Only one request is due, yet the poll below asks for two, so it keeps polling for the full 200
  // ms and would also catch a request wrongly made from the empty connection.
  EXPECT_TRUE(std::holds_alternative<Secondary>(claim_instance("tab\nafter.txt", environment)));
  // The empty connection opened no untitled tab; the request after it still arrives.
  EXPECT_THAT(poll_until(*listener, 2, 200ms), testing::ElementsAre(Request{"after.txt", false}));
}

TEST(IpcClaim, AnEndingPrimaryLeavesTheSocketOfTheOneThatReplacedIt) {
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  InstanceRole old_role = claim_instance("tab\n", environment);
  std::optional<Listener>& old_listener = std::get<Primary>(old_role).listener;
  ASSERT_TRUE(old_listener.has_value());
  // Its file goes (a cleaner of old files, say) and the next start takes the place.
  ASSERT_EQ(::unlink(old_listener->path().c_str()), 0);
  // With the file gone there is nothing to connect to, so this start becomes a primary although
  // the old one still listens.
  InstanceRole new_role = claim_instance("tab\n", environment);
  Listener* new_listener = listener_of(new_role);
  ASSERT_NE(new_listener, nullptr);

  // The old listener's path now names the new primary's socket. Removing whatever lies at that
  // path would leave the new primary running but out of reach.
  old_listener.reset();
  EXPECT_TRUE(std::filesystem::exists(new_listener->path()));
  EXPECT_TRUE(std::holds_alternative<Secondary>(claim_instance("tab\nlater.txt", environment)));
  EXPECT_THAT(new_listener->poll(), testing::ElementsAre(Request{"later.txt", false}));
}

// Children that each make one claim, all released at the same moment.
class SimultaneousStarts {
 public:
  // Forks `count` children, each waiting to claim with the request for "file-<i>".
  SimultaneousStarts(const Environment& environment, int count) {
    // Both pipes are gates and carry no data: a child blocks reading one until the parent closes
    // the write end, and that end of file releases all the children at once.
    int go[2];
    int stop[2];
    if (::pipe(go) != 0 || ::pipe(stop) != 0) {
      // Leaves children_ empty, so started() returns 0 and the caller's check stops the test.
      return;
    }
    for (int i = 0; i < count; ++i) {
      int report[2];
      if (::pipe(report) != 0) {
        break;
      }
      const pid_t child = ::fork();
      // A child has to close its inherited write ends of the gates. As long as any process held
      // one open, reading would not reach end of file and the gate would stay shut.
      if (child == 0) {
        ::close(go[1]);
        ::close(stop[1]);
        ::close(report[0]);
        run_child(environment, "tab\nfile-" + std::to_string(i), go[0], stop[0], report[1]);
      }
      ::close(report[1]);
      // The parent's write end of the report is closed before the next fork, so later children do
      // not inherit it. The child is then its sole holder, and its exit ends the report.
      if (child < 0) {
        ::close(report[0]);
        break;
      }
      // Both lists grow together, so index i names the same start in each, the one whose request
      // is "file-<i>".
      children_.push_back(child);
      reports_.push_back(report[0]);
    }
    ::close(go[0]);
    ::close(stop[0]);
    go_ = go[1];
    stop_ = stop[1];
  }
  // Works after run() as well as without it, since a gate already closed is skipped. A child that
  // has exited but was not waited for keeps its pid, so the kill cannot hit another process, and
  // waitpid then leaves no zombie.
  ~SimultaneousStarts() {
    close_fd(go_);
    close_fd(stop_);
    for (const int report : reports_) {
      ::close(report);
    }
    for (const pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  // A copy would close the same descriptors and wait for the same children a second time.
  SimultaneousStarts(const SimultaneousStarts&) = delete;
  SimultaneousStarts& operator=(const SimultaneousStarts&) = delete;

  std::size_t started() const { return children_.size(); }

  // Releases every start, waits until each has claimed, lets the primaries take what came, and
  // returns each child's report: "S" for a secondary, "P" then "<path>;" per request taken for a
  // primary; "?" for a child that said nothing in time.
  std::vector<std::string> run() {
    // This opens the gate: the children's blocked reads return together and their claims race.
    close_fd(go_);
    std::vector<std::string> reports;
    // One deadline covers both passes over all the children, so a stuck round costs about 20
    // seconds in total and not 20 for each child.
    const Clock::time_point deadline = Clock::now() + 20s;
    for (const int report : reports_) {
      // A child writes its first byte after its claim has returned, so one byte from each means
      // that every claim is done.
      reports.push_back(read_some(report, 1, deadline));
    }
    // Every secondary has written and closed its connection: its request waits at a primary.
    close_fd(stop_);
    // A secondary adds nothing more and its report ends at once. A primary adds what it took, so
    // its report may read "P" followed by "file-3;file-0;".
    for (std::size_t i = 0; i < reports_.size(); ++i) {
      reports[i] += read_some(reports_[i], SIZE_MAX, deadline);
    }
    return reports;
  }

 private:
  [[noreturn]] static void run_child(const Environment& environment, const std::string& message,
                                     int go, int stop, int report) {
    char byte = 0;
    // Nothing is ever written to this pipe, so the read blocks until it returns 0 at end of file.
    while (::read(go, &byte, 1) > 0) {
    }
    InstanceRole role = claim_instance(message, environment);
    Listener* listener = listener_of(role);
    // "x" stands for a primary without a listener. The parent accepts only "S" or a leading "P",
    // so it fails the test.
    std::string said = std::holds_alternative<Secondary>(role) ? "S" : "x";
    if (listener != nullptr) {
      // Has to come before the wait: the parent opens the stop gate only after hearing from the
      // children, so a silent primary would hold up the round until the deadline.
      static_cast<void>(::write(report, "P", 1));
      while (::read(stop, &byte, 1) > 0) {
      }
      // The "P" is already sent, so what follows holds nothing but the paths. One poll is enough,
      // because the secondaries finished before the stop gate opened.
      said.clear();
      for (const Request& request : listener->poll()) {
        said += request.path.value_or("(none)") + ";";
      }
    }
    static_cast<void>(::write(report, said.data(), said.size()));
    ::_exit(0);
  }

  // Up to `limit` bytes, until the writer closes or `deadline` passes ("?" then).
  static std::string read_some(int fd, std::size_t limit, Clock::time_point deadline) {
    std::string bytes;
    while (bytes.size() < limit) {
      // Rounding up turns a last 0.4 ms into 1, so the wait does not give up early. Rounding down
      // would make it 0 and end the wait before the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd entry{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
        return bytes + "?";
      }
      char buffer[256];
      // Asking for no more than the limit leaves the rest in the pipe: the first pass takes one
      // byte and the second goes on from there.
      const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
      // Zero means that the writer has closed, which is the normal end of a report and adds no
      // "?".
      if (got <= 0) {
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  static void close_fd(int& fd) {
    // The descriptor is set to -1 as it is closed, so a second call does nothing and cannot close
    // an unrelated file that was given the same number.
    if (fd >= 0) {
      ::close(std::exchange(fd, -1));
    }
  }

  std::vector<pid_t> children_;
  std::vector<int> reports_;
  // Write ends of the two gates, -1 when not open. Closing one is the signal, so they are held
  // until the moment of release.
  int go_ = -1;
  int stop_ = -1;
};

TEST(IpcClaim, StartsAtTheSameMomentEndWithOnePrimaryHoldingEveryRequest) {
  constexpr int starts = 8;
  // The claims race only now and then: rounds give the race its chances.
  constexpr int rounds = 60;
  for (int round = 0; round < rounds; ++round) {
    const TempDir dir;
    // Declared after the folder and so destroyed before it: the children are gone by the time
    // their runtime folder is removed.
    SimultaneousStarts children(environment_in(dir.path()), starts);
    ASSERT_EQ(children.started(), static_cast<std::size_t>(starts));
    const std::vector<std::string> reports = children.run();

    std::vector<std::string> primaries;
    std::vector<std::string> expected;
    for (int i = 0; i < starts; ++i) {
      const std::string& report = reports[static_cast<std::size_t>(i)];
      if (report.starts_with("P")) {
        primaries.push_back(report);
      } else {
        EXPECT_EQ(report, "S") << "round " << round << ", start " << i;
        // Only secondaries hand a request over. If start 3 wins, the primary must hold the other
        // seven files and not file-3.
        expected.push_back("file-" + std::to_string(i));
      }
    }
    // Stops the test here, since the lines below read primaries[0].
    ASSERT_EQ(primaries.size(), 1u) << "round " << round << ": " << testing::PrintToString(reports);
    std::vector<std::string> taken;
    // Drops the "P" and splits at each semicolon: "file-1;file-4;" gives two names and leaves
    // nothing. The "?" of a report cut short by the deadline would stay in `rest` and fail the
    // check after the loop.
    std::string rest = primaries[0].substr(1);
    for (std::size_t end; (end = rest.find(';')) != std::string::npos; rest.erase(0, end + 1)) {
      taken.push_back(rest.substr(0, end));
    }
    EXPECT_EQ(rest, "") << "round " << round;
    // The order of arrival depends on the race, so only the set matters, with each request present
    // exactly once.
    EXPECT_THAT(taken, testing::UnorderedElementsAreArray(expected)) << "round " << round;
  }
}

TEST(IpcLock, TheLockFileIsPrivateWhateverTheUmask) {
  // A mask of 0 would let too many permissions through and 0777 would strip even the owner's, so
  // neither may decide the mode of the file.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}}) {
    const TempDir dir;
    const mode_t previous = ::umask(mask);
    // The mask belongs to the whole process, so it is put back straight after the claim and does
    // not affect the files made later in the test.
    InstanceRole role = claim_instance("tab\n", environment_in(dir.path()));
    ::umask(previous);
    ASSERT_NE(listener_of(role), nullptr) << "umask " << mask;
    struct stat info {};
    ASSERT_EQ(::lstat(lock_path(dir.path() / "woxel.sock").c_str(), &info), 0) << mask;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "umask " << mask;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "umask " << mask;
    EXPECT_EQ(info.st_uid, ::geteuid()) << "umask " << mask;
    // The lock is let go once the claim is made: the next start is not held up.
    EXPECT_TRUE(std::holds_alternative<Secondary>(
        claim_instance("tab\nnext.txt", environment_in(dir.path()))));
  }
}

TEST(IpcLock, WhatLiesAtTheLockPathIsNeverFollowedNorHoldsAClaimUp) {
  const TempDir dir;
  // Known content and a mode other than 0600 make it visible if a claim writes, truncates or
  // changes permissions through the planted link.
  const std::filesystem::path victim = dir.write("victim.txt", "keep\n");
  std::filesystem::permissions(victim, std::filesystem::perms(0644));
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& lock)> plant;
    bool replaced;  // the lock path becomes a lock file of ours
  };
  // Links are replaced by a regular lock file, whether their target exists or not. A folder stays
  // where it is, and the claims must still succeed without a lock file.
  const Case cases[] = {
      {"a link to a missing file",
       [&](const auto& lock) { std::filesystem::create_symlink(dir.path() / "made", lock); }, true},
      {"a link to a file of ours",
       [&](const auto& lock) { std::filesystem::create_symlink(victim, lock); }, true},
      {"a folder", [](const auto& lock) { std::filesystem::create_directory(lock); }, false},
  };
  for (const Case& c : cases) {
    const std::filesystem::path runtime = dir.path() / "runtime";
    std::filesystem::create_directory(runtime);
    const std::filesystem::path lock = lock_path(runtime / "woxel.sock");
    c.plant(lock);
    {
      // The inner block ends the role before the checks on what is left, so they see the state
      // after the listener has gone too.
      InstanceRole role = claim_instance("tab\n", environment_in(runtime));
      Listener* listener = listener_of(role);
      ASSERT_NE(listener, nullptr) << c.what;
      EXPECT_TRUE(std::holds_alternative<Secondary>(
          claim_instance("tab\nnext.txt", environment_in(runtime))))
          << c.what;
      EXPECT_THAT(listener->poll(), testing::ElementsAre(Request{"next.txt", false})) << c.what;
    }
    // This file would exist only if the lock had been created through the dangling link.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "made")) << c.what;
    EXPECT_EQ(test_support::read_file(victim), "keep\n") << c.what;
    EXPECT_EQ(std::filesystem::status(victim).permissions(), std::filesystem::perms(0644))
        << c.what;
    struct stat info {};
    // lstat looks at the entry itself; stat would follow a remaining link to the victim and report
    // a regular file.
    ASSERT_EQ(::lstat(lock.c_str(), &info), 0) << c.what;
    EXPECT_EQ(S_ISREG(info.st_mode), c.replaced) << c.what;
    // The next case plants something else at the same path, so it needs an empty folder.
    std::filesystem::remove_all(runtime);
  }
}

// A start that cannot listen is still a primary and not an error, so callers have to check the
// listener before using it.
TEST(IpcClaim, UnusableSocketPathGivesAPrimaryWithoutListener) {
  const TempDir dir;
  const std::string cases[] = {
      (dir.path() / "missing" / "dir").string(),
      (dir.path() / std::string(200, 'd')).string(),  // too long for a socket address
  };
  for (const std::string& runtime_dir : cases) {
    InstanceRole role = claim_instance("tab\n", environment_in(runtime_dir));
    const Primary* primary = std::get_if<Primary>(&role);
    ASSERT_NE(primary, nullptr) << runtime_dir;
    EXPECT_FALSE(primary->listener.has_value()) << runtime_dir;
  }
}

TEST(IpcPeer, ClientOfAnotherUserIsRefusedAndThePrimaryKeepsServing) {
  if (!test_support::running_as_root()) {
    GTEST_SKIP() << "needs root to run a client as another user";
  }
  const TempDir dir;
  InstanceRole role = claim_instance("tab\n", environment_in(dir.path()));
  Listener* listener = listener_of(role);
  ASSERT_NE(listener, nullptr);
  // Loosen the file system's protection so that only the peer check stands in the way.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  // Connecting needs write permission on the socket file and search permission on the folders
  // above it; the two calls grant another user both.
  std::filesystem::permissions(listener->path(), std::filesystem::perms(0666));

  const std::string sent = test_support::as_ordinary_user([&] {
    const int fd = connect_raw(listener->path());
    if (fd < 0) {
      return std::string("connect failed: ") + std::strerror(errno);
    }
    constexpr std::string_view request = "window\n/intruder";
    // The bytes fit in the socket's buffer, so the send succeeds before the primary has looked at
    // the connection; the refusal comes at the poll. MSG_NOSIGNAL turns a closed peer into an
    // error instead of a fatal signal.
    const bool all = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(request.size());
    ::close(fd);
    return std::string(all ? "sent" : "send failed");
  });
  ASSERT_EQ(sent, "sent");
  EXPECT_THAT(listener->poll(), testing::IsEmpty());

  // A refused client must not end the listening or spoil the request that comes after it.
  EXPECT_TRUE(std::holds_alternative<Secondary>(
      claim_instance("tab\nmine.txt", environment_in(dir.path()))));
  EXPECT_THAT(listener->poll(), testing::ElementsAre(Request{"mine.txt", false}));
}

// Runs as nobody in a forked child: listens at `path` with a bare socket, says "r" on
// `report` once it listens, waits until `go` is closed, then reports the bytes every waiting
// client sent, as "[bytes]" per connection.
[[noreturn]] void listen_as_nobody(const std::filesystem::path& path, int report, int go) {
  // Non-blocking, so that the accept loop below ends with an error once no client is waiting.
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  const sockaddr_un address = address_of(path);
  // The change of user comes before bind and listen, so both the socket file and the credentials
  // that a client reads from its peer are those of nobody.
  if (!become_nobody() || server < 0 ||
      ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 16) != 0) {
    static_cast<void>(::write(report, "x", 1));
    ::_exit(1);
  }
  static_cast<void>(::write(report, "r", 1));
  char byte = 0;
  // The parent closes `go` after its claim has returned, so every connection the claim made is
  // already queued here.
  while (::read(go, &byte, 1) > 0) {
  }
  std::string seen;
  // A client that connected and sent nothing adds "[]", which sets it apart from no client at all,
  // an empty string.
  for (int client; (client = ::accept(server, nullptr, nullptr)) >= 0; ::close(client)) {
    seen += '[';
    char buffer[256];
    for (ssize_t got; (got = ::read(client, buffer, sizeof buffer)) > 0;) {
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    seen += ']';
  }
  static_cast<void>(::write(report, seen.data(), seen.size()));
  ::_exit(0);
}

TEST(IpcPeer, SocketOfAnotherUserGetsNothingAndIsReplaced) {
  if (!test_support::running_as_root()) {
    GTEST_SKIP() << "needs root to run a server as another user";
  }
  const TempDir dir;
  const std::filesystem::path runtime_dir = dir.path() / "shared";
  std::filesystem::create_directory(runtime_dir);
  // Lets the other user pass through the outer folder. The inner one is handed over, because
  // creating a socket file needs write permission on its folder.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  test_support::give_to_child_user(runtime_dir);
  int report[2];
  int go[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    ::close(go[1]);
    // Does not return, so the child cannot go on into the rest of the test.
    listen_as_nobody(runtime_dir / "woxel.sock", report[1], go[0]);
  }
  ::close(report[1]);
  ::close(go[0]);
  char ready = 0;
  // Waits until the other server listens; otherwise the claim could come first and find nothing to
  // refuse.
  ASSERT_EQ(::read(report[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'r');

  // The claim runs while the other user's server is alive, so it has to be turned down for its
  // owner and not as a dead leftover.
  InstanceRole role = claim_instance("tab\n/secret.txt", environment_in(runtime_dir));
  ::close(go[1]);
  std::string seen;
  char buffer[256];
  // Reads until the child exits, as the parent has closed its own write end.
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  // The claim has to connect to learn who is listening, so one connection is expected, but the
  // check must come before the first byte is sent.
  EXPECT_EQ(seen, "[]") << "the other user's server must see a connection and no byte";
  Listener* listener = listener_of(role);
  ASSERT_NE(listener, nullptr);
  struct stat info {};
  ASSERT_EQ(::lstat(listener->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(IpcPoll, ClientThatNeverWritesHoldsPollForAtMostTheDeadline) {
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  InstanceRole role = claim_instance("tab\n", environment);
  Listener* listener = listener_of(role);
  ASSERT_NE(listener, nullptr);
  // Connects first, so the silent client is ahead of the real request in the queue and poll has to
  // get past it.
  const int stalled = connect_raw(listener->path());
  ASSERT_GE(stalled, 0);
  ASSERT_TRUE(std::holds_alternative<Secondary>(claim_instance("tab\nafter.txt", environment)));

  const Clock::time_point start = Clock::now();
  const std::vector<Request> requests = listener->poll();
  const auto took = Clock::now() - start;
  // A loose upper bound that leaves room for a slow machine and still fails if poll waits on the
  // silent client without end.
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_THAT(requests, testing::ElementsAre(Request{"after.txt", false}));
  // The primary has hung up on the silent client.
  pollfd entry{stalled, POLLIN, 0};
  // The zero timeout means the hang-up must already have happened when poll returned. The read of
  // 0 below tells end of file from data.
  EXPECT_EQ(::poll(&entry, 1, 0), 1);
  char byte = 0;
  EXPECT_EQ(::read(stalled, &byte, 1), 0);
  ::close(stalled);
}

TEST(IpcPoll, OversizedRequestIsCutAtTheLimit) {
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  InstanceRole role = claim_instance("tab\n", environment);
  Listener* listener = listener_of(role);
  ASSERT_NE(listener, nullptr);
  const std::string message = "tab\n" + std::string(10 * 1024 * 1024, 'a');
  bool handed_over = false;
  // The claim needs its own thread: 10 MiB is more than a socket normally buffers, so the sender
  // waits until this thread polls and would otherwise block the test for want of a reader.
  std::thread client([&] {
    handed_over = std::holds_alternative<Secondary>(claim_instance(message, environment));
  });
  const std::vector<Request> requests = poll_until(*listener, 1, std::chrono::seconds(20));
  client.join();
  // Written by the client thread and read after the join, so a plain bool is enough. Being cut
  // does not count as a failure for the sender.
  EXPECT_TRUE(handed_over);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].new_window);
  // The limit covers the whole message, and "tab\n" takes 4 bytes of it, which leaves
  // request_byte_limit - 4 for the path.
  EXPECT_EQ(requests[0].path, std::string(request_byte_limit - 4, 'a'));
}

TEST(IpcPoll, ThousandHandOffsArriveExactlyOnceInOrder) {
  constexpr int count = 1000;
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  InstanceRole role = claim_instance("tab\n", environment);
  Listener* listener = listener_of(role);
  ASSERT_NE(listener, nullptr);
  int handed_over = 0;
  std::thread client([&] {
    for (int i = 0; i < count; ++i) {
      // Alternating kinds would show a flag that was attached to the wrong request, which equal
      // kinds would hide.
      const std::string kind = i % 2 == 0 ? "tab" : "window";
      InstanceRole sent = claim_instance(kind + "\nfile-" + std::to_string(i), environment);
      handed_over += std::holds_alternative<Secondary>(sent) ? 1 : 0;
    }
  });
  // Polls while the client is still sending, so requests arrive before, during and between polls.
  const std::vector<Request> requests = poll_until(*listener, count, std::chrono::seconds(60));
  client.join();
  EXPECT_EQ(handed_over, count);
  std::vector<Request> expected;
  for (int i = 0; i < count; ++i) {
    expected.push_back(Request{"file-" + std::to_string(i), i % 2 == 1});
  }
  EXPECT_EQ(requests, expected);
  // poll_until stops at the count, so a duplicate arriving last would show up only here.
  EXPECT_THAT(listener->poll(), testing::IsEmpty());
}

// Whether `wakes` reaches `count` before `limit` has passed.
bool reaches(const std::atomic<int>& wakes, int count, Clock::duration limit = 10s) {
  // A caller that expects no wake gets its answer only after the whole limit, so the limit is then
  // the length of the silence being checked. The last comparison reads the counter again and still
  // counts a wake that came during the final sleep.
  const Clock::time_point deadline = Clock::now() + limit;
  while (wakes < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  return wakes >= count;
}

TEST(IpcWake, AHandOffWakesOnceUntilPolledAndTheWakerMovesWithTheListener) {
  const TempDir dir;
  const Environment environment = environment_in(dir.path());
  InstanceRole role = claim_instance("tab\n", environment);
  Listener* listener = listener_of(role);
  ASSERT_NE(listener, nullptr);
  // Atomic, because the callback counts while this thread reads.
  std::atomic<int> wakes = 0;
  ASSERT_TRUE(listener->wake_with([&] { ++wakes; }));
  EXPECT_FALSE(reaches(wakes, 1, 100ms)) << "woken with nobody connecting";

  ASSERT_TRUE(std::holds_alternative<Secondary>(claim_instance("tab\na", environment)));
  ASSERT_TRUE(reaches(wakes, 1));
  // The first request has not been polled yet, so this one must add no wake; the next poll takes
  // both.
  ASSERT_TRUE(std::holds_alternative<Secondary>(claim_instance("tab\nb", environment)));
  EXPECT_FALSE(reaches(wakes, 2, 200ms)) << "woken again before a poll";
  EXPECT_THAT(listener->poll(), testing::ElementsAre(Request{"a", false}, Request{"b", false}));
  EXPECT_FALSE(reaches(wakes, 2, 100ms)) << "a poll that took everything woke it";

  Listener moved = std::move(*listener);
  // The listener that was moved from has no socket left to watch, so it has to refuse a waker.
  EXPECT_FALSE(listener->wake_with([] {}));
  ASSERT_TRUE(std::holds_alternative<Secondary>(claim_instance("window\nc", environment)));
  // The callback given to the old object now fires for the new one, and the poll in between has
  // made it ready again.
  ASSERT_TRUE(reaches(wakes, 2));
  EXPECT_THAT(moved.poll(), testing::ElementsAre(Request{"c", true}));

  // A new `wake` replaces the old one.
  std::atomic<int> others = 0;
  ASSERT_TRUE(moved.wake_with([&] { ++others; }));
  ASSERT_TRUE(std::holds_alternative<Secondary>(claim_instance("tab\nd", environment)));
  ASSERT_TRUE(reaches(others, 1));
  // Still 2, one for "a" and one for "c": the hand-off of "d" reached the new callback alone.
  EXPECT_EQ(wakes, 2);
}

// A bare non-blocking listening socket in a fresh folder, and the clients
// that connect to it, all closed at the end.
class IpcWaker : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() / "s.sock";
    // Non-blocking, so that accept_all can end when the queue is empty.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(path_);
    ASSERT_GE(fd_, 0);
    ASSERT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd_, 16), 0);
  }
  // GoogleTest calls this after the test body's locals are destroyed, so the waker is gone before
  // the descriptor it watches is closed.
  void TearDown() override {
    for (const int client : clients_) {
      ::close(client);
    }
    ::close(fd_);
  }

  void connect_client() {
    const int client = connect_raw(path_);
    ASSERT_GE(client, 0);
    clients_.push_back(client);
  }
  // Takes every waiting connection, as the socket's owner does.
  void accept_all() const {
    // Ends when accept returns -1 because nothing is waiting; on a blocking socket it would hang
    // there.
    for (int connection; (connection = ::accept(fd_, nullptr, nullptr)) >= 0;) {
      ::close(connection);
    }
  }

  TempDir dir_;
  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<int> clients_;
};

Clock::duration process_cpu_time() {
  // Counts user and system time over all threads of the process, so work done on a waker's own
  // thread is included.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return std::chrono::duration_cast<Clock::duration>(seconds(usage.ru_utime) +
                                                     seconds(usage.ru_stime));
}

TEST_F(IpcWaker, AWaitingConnectionWakesOnceUntilRearmed) {
  std::atomic<int> wakes = 0;
  auto waker = Waker::start(fd_, [&] { ++wakes; });
  ASSERT_NE(waker, nullptr);
  connect_client();
  ASSERT_TRUE(reaches(wakes, 1)) << "a connection did not wake";

  // Still waiting and more coming: silent, and not spinning on the socket.
  connect_client();
  // A waiting connection keeps the socket readable, so a thread that went on polling it would spin
  // and use most of the 300 ms. Staying under 100 ms shows that it sleeps.
  const Clock::duration cpu_before = process_cpu_time();
  EXPECT_FALSE(reaches(wakes, 2, 300ms));
  EXPECT_LT(process_cpu_time() - cpu_before, 100ms);

  // Rearmed while connections still wait: they wake it again.
  waker->rearm();
  ASSERT_TRUE(reaches(wakes, 2)) << "the waiting connections did not wake it again";
  EXPECT_EQ(wakes, 2);
}

TEST_F(IpcWaker, RearmedWithNothingWaitingItWaitsForTheNextConnection) {
  std::atomic<int> wakes = 0;
  auto waker = Waker::start(fd_, [&] { ++wakes; });
  ASSERT_NE(waker, nullptr);
  connect_client();
  ASSERT_TRUE(reaches(wakes, 1));
  // Empties the queue before rearming, so that no old connection can cause the next wake.
  accept_all();
  waker->rearm();
  waker->rearm();  // twice is the same as once
  EXPECT_FALSE(reaches(wakes, 2, 200ms));
  connect_client();
  EXPECT_TRUE(reaches(wakes, 2));
  // Neither the doubled rearm nor the connection still waiting may bring a further wake.
  EXPECT_FALSE(reaches(wakes, 3, 100ms));
}

TEST_F(IpcWaker, GoesAtOnceWhileItsThreadWaitsForTheSocket) {
  const struct {
    const char* what;
    bool woken;  // disarmed: the thread waits on its own signal alone
  } cases[] = {{"armed", false}, {"disarmed", true}};
  for (const auto& c : cases) {
    std::atomic<int> wakes = 0;
    auto waker = Waker::start(fd_, [&] { ++wakes; });
    ASSERT_NE(waker, nullptr);
    // One wake with no rearm after it leaves the waker disarmed, the second state in which it has
    // to stop promptly.
    if (c.woken) {
      connect_client();
      ASSERT_TRUE(reaches(wakes, 1));
    }
    std::this_thread::sleep_for(20ms);  // lets the thread reach its poll
    std::atomic<bool> gone = false;
    // The drop runs on its own thread, so a waker that does not stop is caught by the deadline
    // below instead of hanging the test.
    std::thread dropper([&] {
      waker.reset();
      gone = true;
    });
    const Clock::time_point deadline = Clock::now() + 10s;
    while (!gone && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    if (!gone) {
      // The thread still uses this frame's objects: nothing can go on.
      std::fprintf(stderr, "%s: the waker did not stop\n", c.what);
      std::abort();
    }
    dropper.join();
    // Clears the queue, since a connection left waiting would wake an armed waker in a following
    // case at once.
    accept_all();
  }
}

}  // namespace
}  // namespace woxel::ipc
