// Runs a piece of a file test in a child process, as an ordinary user when the tests run as
// root, so that permission checks apply and crashes can be simulated.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

// Runs `body` in a forked child and returns the text it returned. Under root the child first
// becomes uid and gid 65534 with no supplementary groups; otherwise it keeps the current user.
// A child that cannot drop its privileges or does not finish returns a text saying so.
inline std::string as_ordinary_user(const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) {
    return "pipe failed";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::string result = "cannot drop privileges";
    if (!running_as_root() ||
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
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return "child process failed";
  }
  return result;
}

}  // namespace test_support
