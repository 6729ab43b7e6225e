// What the instance socket tests share: a private runtime folder, the primary's listener, polling
// as the event loop does, and raw clients that speak no protocol at all.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "woxel/ipc.h"

namespace woxel::ipc {

// Found by GoogleTest through the argument's namespace.
inline void PrintTo(const Request& request, std::ostream* out) {
  *out << "{" << (request.path ? "\"" + *request.path + "\"" : std::string("none")) << ", "
       << (request.new_window ? "window" : "tab") << "}";
}

namespace peers {

using Clock = std::chrono::steady_clock;

inline Environment environment_in(const std::filesystem::path& dir) {
  Environment environment;
  environment.runtime_dir = dir.string();
  environment.user_id = ::geteuid();
  return environment;
}

// The listener of a primary; null for a secondary or a primary without one.
inline Listener* listener_of(InstanceRole& role) {
  Primary* primary = std::get_if<Primary>(&role);
  return primary != nullptr && primary->listener ? &*primary->listener : nullptr;
}

// Polls as the event loop does, frame after frame, until `count` requests have come or `limit`
// has passed.
inline std::vector<Request> poll_until(Listener& listener, std::size_t count,
                                       Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  std::vector<Request> requests;
  while (requests.size() < count && Clock::now() < deadline) {
    for (Request& request : listener.poll()) {
      requests.push_back(std::move(request));
    }
    if (requests.size() < count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return requests;
}

inline sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A client socket connected to `path` with nothing sent; -1 when connecting fails.
inline int connect_raw(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace peers
}  // namespace woxel::ipc
