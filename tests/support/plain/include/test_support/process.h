// Child processes for end-to-end tests: spawned directly (no shell) in a
// process group of their own, with deadlines on every wait, and always killed
// and reaped when their owner goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadline_in(std::chrono::milliseconds duration) {
  return std::chrono::steady_clock::now() + duration;
}

// A change to the environment a child inherits: set `name` to `value`, or
// remove it when `value` is empty.
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
};
using Environment = std::vector<EnvChange>;

struct Launch {
  std::vector<std::string> argv = {};      // argv[0] is looked up in PATH
  Environment environment = {};            // applied over this process's environment
  std::filesystem::path stdout_path = {};  // empty: discarded
  std::filesystem::path stderr_path = {};  // empty: discarded
  int pass_fd = -1;                        // when set, handed to the child as descriptor 3
};

// A running child. The destructor ends its whole process group (SIGTERM, then
// SIGKILL after a grace period) and reaps it, whatever the test did; should
// the test process itself die, the child gets SIGTERM from the kernel.
class Process {
 public:
  explicit Process(const Launch& launch);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Empty when the spawn succeeded, else why it failed.
  const std::string& error() const { return error_; }
  // The child's id, which is also its process group's; -1 when not spawned.
  pid_t pid() const { return pid_; }
  // True until the child has ended; reaps it when it has.
  bool running();

  // The exit status once the child has ended (128 + the signal's number when a
  // signal ended it); nullopt when it still runs at `deadline`.
  std::optional<int> wait_exit(Deadline deadline);
  // Ends the process group and reaps the child; returns its exit status.
  std::optional<int> kill(std::chrono::milliseconds grace = std::chrono::seconds(3));

  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  int pidfd_ = -1;  // readable once the child has ended
  std::optional<int> status_;
  std::string error_;
  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
};

struct CommandResult {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs a command to its end and collects what it printed; nullopt when it
// cannot start or is still running at `deadline` (it is then killed).
std::optional<CommandResult> run_command(const std::vector<std::string>& argv,
                                         const Environment& environment, Deadline deadline);

// This process's environment with `changes` applied, as NAME=value strings.
std::vector<std::string> environment_with(const Environment& changes);

}  // namespace test_support
