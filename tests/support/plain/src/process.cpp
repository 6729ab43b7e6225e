#include "test_support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "test_support/temp_dir.h"

extern char** environ;

namespace test_support {

namespace {

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Opens where a child's output goes: the file at `path`, or /dev/null.
int open_output(const std::filesystem::path& path) {
  const std::string target = path.empty() ? std::string("/dev/null") : path.string();
  return open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// What the child does between fork and exec, where only async-signal-safe
// calls are allowed; everything it needs is prepared before the fork.
struct ChildSetup {
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::array<int, 4> fds;  // becoming descriptors 0 to 3; -1 for none
  pid_t parent;
  int report;  // takes errno when exec fails
};

// Makes `from` the descriptor `to`, open across exec.
void move_fd(int from, int to) {
  if (from == to) {
    fcntl(to, F_SETFD, 0);
  } else {
    dup2(from, to);
  }
}

[[noreturn]] void run_child(const ChildSetup& setup) {
  setpgid(0, 0);
  // A test that crashes or is killed by a timeout takes its children along.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != setup.parent) {
    _exit(127);
  }
  for (int fd = 0; fd < static_cast<int>(setup.fds.size()); ++fd) {
    if (setup.fds[fd] >= 0) {
      move_fd(setup.fds[fd], fd);
    }
  }
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvpe(setup.argv[0], setup.argv.data(), setup.envp.data());
  const int failure = errno;
  [[maybe_unused]] const auto written = write(setup.report, &failure, sizeof failure);
  _exit(127);
}

// Starts `launch` as the leader of a new process group, with default signal
// handling and stdin from /dev/null; -1 and `error` set when it fails.
pid_t spawn(const Launch& launch, std::string& error) {
  if (launch.argv.empty()) {
    error = "no program";
    return -1;
  }
  std::vector<std::string> argv = launch.argv;
  std::vector<std::string> envp = environment_with(launch.environment);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  ChildSetup setup{c_strings(argv),
                   c_strings(envp),
                   {open("/dev/null", O_RDONLY | O_CLOEXEC), open_output(launch.stdout_path),
                    open_output(launch.stderr_path), launch.pass_fd},
                   getpid(),
                   report[1]};
  const pid_t pid = fork();
  if (pid == 0) {
    run_child(setup);
  }
  // Both sides set the group, so it exists whichever runs first.
  if (pid > 0) {
    setpgid(pid, pid);
  }
  close(report[1]);
  for (int fd = 0; fd < 3; ++fd) {
    close(setup.fds[fd]);
  }
  int failure = pid < 0 ? errno : 0;
  if (pid > 0 && read(report[0], &failure, sizeof failure) == sizeof failure) {
    waitpid(pid, nullptr, 0);
  }
  close(report[0]);
  if (failure != 0) {
    error = argv[0] + ": " + std::strerror(failure);
    return -1;
  }
  return pid;
}

int decode_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Blocks until the child behind `pidfd` ends or `deadline` passes; without a
// pidfd it waits one short polling step instead.
void wait_for_exit_or(int pidfd, Deadline deadline) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto left = duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    return;
  }
  if (pidfd < 0) {
    poll(nullptr, 0, static_cast<int>(std::min<long>(left.count(), 5)));
    return;
  }
  pollfd fd{pidfd, POLLIN, 0};
  poll(&fd, 1, static_cast<int>(left.count()) + 1);
}

}  // namespace

std::vector<std::string> environment_with(const Environment& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    result.emplace_back(*entry);
  }
  for (const EnvChange& change : changes) {
    const std::string prefix = change.name + "=";
    std::erase_if(result, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (change.value) {
      result.push_back(prefix + *change.value);
    }
  }
  return result;
}

Process::Process(const Launch& launch)
    : stdout_path_(launch.stdout_path), stderr_path_(launch.stderr_path) {
  pid_ = spawn(launch, error_);
  if (pid_ > 0) {
    // Through syscall: glibc 2.36's <sys/pidfd.h> cannot be used from C++.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }
}

Process::~Process() {
  kill();
  if (pidfd_ >= 0) {
    close(pidfd_);
  }
}

bool Process::running() { return pid_ > 0 && !status_ && !reap(false); }

bool Process::reap(bool block) {
  int status = 0;
  if (waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) {
    return false;
  }
  status_ = decode_status(status);
  // Whatever the child left behind in its group goes with it.
  ::kill(-pid_, SIGKILL);
  return true;
}

std::optional<int> Process::wait_exit(Deadline deadline) {
  if (pid_ <= 0) {
    return std::nullopt;
  }
  while (!status_ && !reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    wait_for_exit_or(pidfd_, deadline);
  }
  return status_;
}

std::optional<int> Process::kill(std::chrono::milliseconds grace) {
  if (pid_ <= 0 || status_) {
    return status_;
  }
  ::kill(-pid_, SIGTERM);
  if (!wait_exit(deadline_in(grace))) {
    ::kill(-pid_, SIGKILL);
    reap(true);
  }
  return status_;
}

std::string Process::stdout_text() const { return read_file(stdout_path_); }

std::string Process::stderr_text() const { return read_file(stderr_path_); }

std::optional<CommandResult> run_command(const std::vector<std::string>& argv,
                                         const Environment& environment, Deadline deadline) {
  const TempDir dir;
  Process process({argv, environment, dir.path() / "out", dir.path() / "err"});
  if (!process.error().empty()) {
    return std::nullopt;
  }
  const auto status = process.wait_exit(deadline);
  if (!status) {
    return std::nullopt;
  }
  return CommandResult{*status, process.stdout_text(), process.stderr_text()};
}

}  // namespace test_support
