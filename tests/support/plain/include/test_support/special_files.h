// Entries that are not regular files (FIFOs, sockets) for tests of code that must refuse them,
// and a guard that keeps a call which blocks on a FIFO from hanging its test.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>

namespace test_support {

// Makes a FIFO at `path`; false when it cannot be made.
bool make_fifo(const std::filesystem::path& path);

// Binds a Unix socket at `path` and closes it again: the socket's entry stays behind.
bool make_socket(const std::filesystem::path& path);

// Opens `fifo` for writing, without waiting, and closes it: a reader blocked opening it, or
// reading from it, goes on and sees the end. False when no reader had it open.
bool release_fifo_reader(const std::filesystem::path& fifo);

// Runs `call` on a thread of its own and returns what it returned. A call that has not returned
// after a generous deadline is taken to be blocked on `fifo`: the FIFO is opened for writing to
// let it go, and `blocked` is set, so that the test fails instead of hanging.
template <class Call>
auto run_guarding_fifo(const std::filesystem::path& fifo, Call call, bool& blocked) {
  blocked = false;
  auto result = std::async(std::launch::async, std::move(call));
  while (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    blocked = release_fifo_reader(fifo) || blocked;
  }
  return result.get();
}

}  // namespace test_support
