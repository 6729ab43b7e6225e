// Runs a piece of a file test in a child process, as an ordinary user when the tests run as
// root, so that permission checks apply and crashes can be simulated.
#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace test_support {

// The ordinary user a root test run drops to.
constexpr uid_t nobody_uid = 65534;
constexpr gid_t nobody_gid = 65534;

inline bool running_as_root() { return ::geteuid() == 0; }

// Hands `path` to the user children run as (nobody under root; nothing to do otherwise).
inline void give_to_child_user(const std::filesystem::path& path) {
  if (running_as_root()) {
    const int ignored = ::lchown(path.c_str(), nobody_uid, nobody_gid);
    static_cast<void>(ignored);
  }
}

// Runs `body` in a forked child and returns the text it returned. With `as_nobody` the child
// first becomes uid and gid 65534 with no supplementary groups. A child that cannot drop its
// privileges, fails, or does not finish within `limit` (it is killed then: "timed out") returns
// a text saying so.
inline std::string in_child(bool as_nobody, const std::function<std::string()>& body,
                            std::optional<std::chrono::steady_clock::duration> limit = {}) {
  int ends[2];
  if (::pipe(ends) != 0) {
    return "pipe failed";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::string result = "cannot drop privileges";
    if (!as_nobody ||
        (::setgroups(0, nullptr) == 0 && ::setresgid(nobody_gid, nobody_gid, nobody_gid) == 0 &&
         ::setresuid(nobody_uid, nobody_uid, nobody_uid) == 0)) {
      result = body();
    }
    const ssize_t ignored = ::write(ends[1], result.data(), result.size());
    static_cast<void>(ignored);
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string result;
  const auto deadline = std::chrono::steady_clock::now() +
                        limit.value_or(std::chrono::steady_clock::duration::max() / 2);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{ends[0], POLLIN, 0};
    const int wait = limit ? static_cast<int>(std::max<long long>(left.count(), 0)) : -1;
    if (::poll(&entry, 1, wait) <= 0) {
      ::close(ends[0]);
      if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
      }
      return "timed out";
    }
    char buffer[4096];
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    result.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return "child process failed";
  }
  return result;
}

// `in_child` as nobody when the tests run as root, else as the current user.
inline std::string as_ordinary_user(const std::function<std::string()>& body) {
  return in_child(running_as_root(), body);
}

}  // namespace test_support
