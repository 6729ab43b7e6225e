// A driver types and journals until it is killed at a random moment, 200 times over: every
// recovery must give the text as it was at some moment within the last two seconds before the
// kill, never any other text.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fileward/journal.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace fileward::journal {
namespace {

using namespace std::chrono_literals;
using test_support::deadline_in;

struct State {
  std::int64_t at_ns = 0;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

std::vector<State> states_in(const std::filesystem::path& log) {
  const std::string bytes = test_support::read_file(log);
  std::vector<State> states(bytes.size() / sizeof(State));
  std::memcpy(states.data(), bytes.data(), states.size() * sizeof(State));
  return states;
}

// The text the journal in `folder` gives, or `base` when there is none yet.
std::optional<std::string> recovered(const std::filesystem::path& folder, const std::string& base) {
  std::optional<std::string> text = base;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".journal") {
      continue;
    }
    const std::string bytes = test_support::read_file(entry.path());
    const auto found = read(bytes);
    if (!found) {
      return std::nullopt;
    }
    text = replay(base, found->records).text;
  }
  return text;
}

// Why the text recovered after a kill at `killed_ns` is wrong, or nothing when it is right.
std::optional<std::string> judge(const std::vector<State>& states, std::int64_t killed_ns,
                                 const std::string& text) {
  constexpr std::int64_t window_ns = 2'000'000'000;
  // The state current two seconds before the kill, and every later one.
  std::size_t first = 0;
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (states[i].at_ns <= killed_ns - window_ns) {
      first = i;
    }
  }
  const std::uint64_t size = text.size();
  const std::uint64_t hashed = hash(text);
  for (std::size_t i = first; i < states.size(); ++i) {
    if (states[i].size == size && states[i].hash == hashed) {
      return std::nullopt;
    }
  }
  for (std::size_t i = 0; i < first; ++i) {
    if (states[i].size == size && states[i].hash == hashed) {
      return "a state older than the window (" +
             std::to_string((killed_ns - states[i].at_ns) / 1'000'000) + " ms)";
    }
  }
  return "a text the driver never had (" + std::to_string(size) + " bytes)";
}

// One driver's folder, killed `runs` times in a row; the failures.
std::vector<std::string> kill_loop(const std::filesystem::path& root, int slot, int runs) {
  std::vector<std::string> failures;
  const std::filesystem::path folder = root / ("journal" + std::to_string(slot));
  std::filesystem::create_directories(folder);
  const std::filesystem::path log = root / ("log" + std::to_string(slot));
  std::mt19937_64 random(1800 + slot);
  std::string base;
  for (int line = 0; line < 40; ++line) {
    base += "line " + std::to_string(line) + " of slot " + std::to_string(slot) + "\n";
  }
  const std::filesystem::path base_file = root / ("base" + std::to_string(slot));
  {
    std::FILE* out = std::fopen(base_file.c_str(), "wb");
    std::fwrite(base.data(), 1, base.size(), out);
    std::fclose(out);
  }
  for (int run = 0; run < runs; ++run) {
    test_support::Process driver(
        test_support::Launch{.argv = {JOURNAL_CRASH_DRIVER, folder.string(), log.string(),
                                      base_file.string(), std::to_string(random())},
                             .stderr_path = root / ("stderr" + std::to_string(slot))});
    if (!driver.error().empty()) {
      failures.push_back("the driver did not start: " + driver.error());
      return failures;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 2500));
    const auto killed = std::chrono::steady_clock::now().time_since_epoch().count();
    ::kill(driver.pid(), SIGKILL);
    const auto status = driver.wait_exit(deadline_in(10s));
    if (status != 128 + SIGKILL) {
      failures.push_back("slot " + std::to_string(slot) + " run " + std::to_string(run) +
                         ": the driver ended by itself with " +
                         (status ? std::to_string(*status) : "no status") + ": " +
                         test_support::read_file(root / ("stderr" + std::to_string(slot))));
      return failures;
    }
    const auto text = recovered(folder, base);
    const auto wrong = text ? judge(states_in(log), killed, *text)
                            : std::optional<std::string>("an unreadable journal");
    if (wrong) {
      failures.push_back("slot " + std::to_string(slot) + " run " + std::to_string(run) +
                         ": recovery gave " + *wrong);
    }
  }
  return failures;
}

TEST(JournalCrash, EveryRecoveryGivesARecentStateOfTheText) {
  test_support::TempDir root;
  // Eight drivers side by side, 25 kills each: 200 kills in all in about half a minute.
  constexpr int slot_count = 8;
  constexpr int run_count = 25;
  std::vector<std::vector<std::string>> failures(slot_count);
  std::vector<std::thread> slots;
  for (int slot = 0; slot < slot_count; ++slot) {
    slots.emplace_back([&, slot] { failures[slot] = kill_loop(root.path(), slot, run_count); });
  }
  for (std::thread& slot : slots) {
    slot.join();
  }
  for (const auto& found : failures) {
    for (const std::string& failure : found) {
      ADD_FAILURE() << failure;
    }
  }
}

}  // namespace
}  // namespace fileward::journal
