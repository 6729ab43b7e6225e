#include "woxel/key_witness.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace woxel {

namespace {

// A press the witness saw, with what its key meant at that moment.
struct Seen {
  unsigned int keycode = 0;
  unsigned long time = 0;
  KeySymbols symbols;
};

// Enough for a burst of typing that the event loop has not read yet.
constexpr std::size_t kept_presses = 256;

// X time is a 32-bit millisecond count that wraps around.
bool later(unsigned long a, unsigned long b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a - b)) > 0;
}

}  // namespace

KeySymbols symbols_of(std::uint32_t first, std::uint32_t second) {
  if (second != 0 || first == 0) {
    return KeySymbols{first, second};
  }
  return KeySymbols{first, xkb_keysym_to_upper(first)};
}

// Two connections: RECORD hands its stream to a connection of its own, and the other one
// sets the recording up, reads the whole key map and hears of new layouts.
struct KeyWitness::State {
  Display* control = nullptr;
  Display* data = nullptr;
  XRecordContext context = 0;
  bool recording = false;
  int xkb_event = 0;
  int stop = -1;
  // Read and written by the witness's thread alone once it runs.
  std::array<KeySymbols, 256> map{};
  // Keys given symbols by a client since the layout was last read whole: the spare keys input
  // tools borrow. Only their presses are kept, so what is typed on the layout's own keys, in
  // this program or any other, is never held here.
  std::bitset<256> borrowed;

  mutable std::mutex mutex;
  mutable std::condition_variable more_seen;
  std::deque<Seen> seen;
  // The server time of the latest press of any key.
  std::optional<unsigned long> latest;

  std::thread thread;

  ~State() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      // The thread waits for this descriptor too; a failed write leaves nothing to do.
      [[maybe_unused]] const auto written = write(stop, &one, sizeof one);
      thread.join();
    }
    if (stop >= 0) {
      close(stop);
    }
    if (context != 0) {
      if (recording) {
        XRecordDisableContext(control, context);
      }
      XRecordFreeContext(control, context);
      XSync(control, False);
    }
    if (data != nullptr) {
      XCloseDisplay(data);
    }
    if (control != nullptr) {
      XCloseDisplay(control);
    }
  }

  // Copies the symbols of `count` keys from `first` from the server, as they are now.
  void refresh(int first, int count) {
    first = std::max(first, 0);
    count = std::min(count, static_cast<int>(map.size()) - first);
    if (count <= 0) {
      return;
    }
    int per_key = 0;
    KeySym* symbols = XGetKeyboardMapping(control, static_cast<KeyCode>(first), count, &per_key);
    if (symbols == nullptr) {
      return;
    }
    for (int key = 0; key < count; ++key) {
      const KeySym* list = symbols + static_cast<std::ptrdiff_t>(key) * per_key;
      map[static_cast<std::size_t>(first + key)] =
          symbols_of(per_key > 0 ? static_cast<std::uint32_t>(list[0]) : 0,
                     per_key > 1 ? static_cast<std::uint32_t>(list[1]) : 0);
    }
    XFree(symbols);
  }

  void refresh_all() {
    borrowed.reset();
    int low = 0;
    int high = 0;
    XDisplayKeycodes(control, &low, &high);
    refresh(low, high - low + 1);
  }

  void note(unsigned int keycode, unsigned long time) {
    const std::lock_guard lock(mutex);
    latest = time;
    if (keycode < map.size() && borrowed[keycode]) {
      seen.push_back(Seen{keycode, time, map[keycode]});
      if (seen.size() > kept_presses) {
        seen.pop_front();
      }
    }
    more_seen.notify_all();
  }

  // A client's request to change the core key map, as recorded: the keysyms it sets.
  void apply(const unsigned char* bytes, std::size_t size) {
    xChangeKeyboardMappingReq request;
    if (size < sizeof request) {
      return;
    }
    std::memcpy(&request, bytes, sizeof request);
    const std::size_t per_key = request.keySymsPerKeyCode;
    if (request.reqType != X_ChangeKeyboardMapping || per_key == 0 ||
        size < sizeof request + std::size_t{request.keyCodes} * per_key * 4) {
      return;
    }
    for (std::size_t key = 0; key < request.keyCodes; ++key) {
      std::array<std::uint32_t, 2> pair{};
      for (std::size_t level = 0; level < std::min<std::size_t>(per_key, 2); ++level) {
        std::memcpy(&pair[level], bytes + sizeof request + (key * per_key + level) * 4, 4);
      }
      const std::size_t keycode = request.firstKeyCode + key;
      if (keycode < map.size()) {
        map[keycode] = symbols_of(pair[0], pair[1]);
        borrowed.set(keycode);
      }
    }
  }

  static void recorded(XPointer self, XRecordInterceptData* intercepted) {
    auto& state = *reinterpret_cast<State*>(self);
    const std::size_t size = std::size_t{intercepted->data_len} * 4;
    // A client of the other byte order is left out rather than misread.
    if (intercepted->client_swapped == 0) {
      if (intercepted->category == XRecordFromClient) {
        state.apply(intercepted->data, size);
      } else if (intercepted->category == XRecordFromServer && size >= sizeof(xEvent)) {
        xEvent event;
        std::memcpy(&event, intercepted->data, sizeof event);
        if ((event.u.u.type & 0x7F) == KeyPress) {
          state.note(event.u.u.detail, event.u.keyButtonPointer.time);
        }
      }
    }
    XRecordFreeData(intercepted);
  }

  // A new layout replaces the whole map.
  void handle_control(XEvent& event) {
    if (event.type == xkb_event &&
        reinterpret_cast<const XkbEvent&>(event).any.xkb_type == XkbNewKeyboardNotify) {
      refresh_all();
    }
  }

  void run() {
    std::array<pollfd, 3> waits{pollfd{ConnectionNumber(data), POLLIN, 0},
                                pollfd{ConnectionNumber(control), POLLIN, 0},
                                pollfd{stop, POLLIN, 0}};
    for (;;) {
      XRecordProcessReplies(data);
      while (XPending(control) > 0) {
        XEvent event;
        XNextEvent(control, &event);
        handle_control(event);
      }
      for (pollfd& wait : waits) {
        wait.revents = 0;
      }
      if (poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) {
        return;
      }
      const bool broken = ((waits[0].revents | waits[1].revents) & (POLLERR | POLLHUP)) != 0;
      if (waits[2].revents != 0 || broken) {
        return;
      }
    }
  }

  // Records every change of the core key map and every key press, and hears of new layouts.
  bool listen() {
    int major = 0;
    int minor = 0;
    if (!XRecordQueryVersion(control, &major, &minor)) {
      return false;
    }
    int xkb_opcode = 0;
    int xkb_error = 0;
    int xkb_major = XkbMajorVersion;
    int xkb_minor = XkbMinorVersion;
    if (!XkbQueryExtension(control, &xkb_opcode, &xkb_event, &xkb_error, &xkb_major, &xkb_minor)) {
      return false;
    }
    XkbSelectEvents(control, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
    XRecordRange* range = XRecordAllocRange();
    if (range == nullptr) {
      return false;
    }
    range->core_requests.first = X_ChangeKeyboardMapping;
    range->core_requests.last = X_ChangeKeyboardMapping;
    range->device_events.first = KeyPress;
    range->device_events.last = KeyPress;
    XRecordClientSpec clients = XRecordAllClients;
    context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    XFree(range);
    if (context == 0) {
      return false;
    }
    // The map is read once the recording is asked for: the spare keys input tools use are
    // given their symbol by a recorded request right before each press anyway.
    XSync(control, False);
    recording = XRecordEnableContextAsync(data, context, &State::recorded,
                                          reinterpret_cast<XPointer>(this)) != 0;
    XFlush(data);
    refresh_all();
    return recording;
  }
};

std::unique_ptr<KeyWitness> KeyWitness::start() {
  auto state = std::make_unique<State>();
  state->control = XOpenDisplay(nullptr);
  state->data = XOpenDisplay(nullptr);
  if (state->control == nullptr || state->data == nullptr || !state->listen()) {
    return nullptr;
  }
  state->stop = eventfd(0, EFD_CLOEXEC);
  if (state->stop < 0) {
    return nullptr;
  }
  State& running = *state;
  state->thread = std::thread([&running] { running.run(); });
  return std::unique_ptr<KeyWitness>(new KeyWitness(std::move(state)));
}

KeyWitness::KeyWitness(std::unique_ptr<State> state) : state_(std::move(state)) {}

KeyWitness::~KeyWitness() = default;

std::optional<KeySymbols> KeyWitness::recall(const XKeyPress& press,
                                             std::chrono::milliseconds patience) const {
  std::unique_lock lock(state_->mutex);
  const auto find = [&]() -> const Seen* {
    const auto& seen = state_->seen;
    const auto at = std::find_if(seen.rbegin(), seen.rend(), [&](const Seen& one) {
      return one.keycode == press.keycode && one.time == press.time;
    });
    return at == seen.rend() ? nullptr : &*at;
  };
  // Presses come in time order: one seen after this press's time means the
  // witness will not see this one any more.
  const auto past = [&] { return state_->latest && later(*state_->latest, press.time); };
  state_->more_seen.wait_for(lock, patience, [&] { return find() != nullptr || past(); });
  const Seen* found = find();
  return found != nullptr ? std::optional(found->symbols) : std::nullopt;
}

}  // namespace woxel
