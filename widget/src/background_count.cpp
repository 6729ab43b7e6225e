// The word count on a thread of its own.
#include "oxel_core/widget/background_count.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace oxel_core::widget {

// What the counting thread and the object share; the last of the two to let go frees it.
struct BackgroundCount::Shared {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<word_index::WordIndex> counts;
  bool finished = false;
};

BackgroundCount::BackgroundCount(textbuf::Text text, Counter count)
    : text_(std::move(text)), shared_(std::make_shared<Shared>()) {
  // The thread is detached so that letting go of a count never waits for it; it keeps what it
  // reads alive through its own references.
  std::thread([shared = shared_, text = text_, count = std::move(count)] {
    word_index::WordIndex counts;
    if (count) {
      counts = count(text);
    } else {
      counts.build(text);
    }
    const std::lock_guard<std::mutex> lock(shared->mutex);
    shared->counts = std::move(counts);
    shared->finished = true;
    shared->done.notify_all();
  }).detach();
}

BackgroundCount::~BackgroundCount() = default;

std::optional<word_index::WordIndex> BackgroundCount::take(bool wait) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  if (wait) {
    shared_->done.wait(lock, [this] { return shared_->finished; });
  }
  std::optional<word_index::WordIndex> counts = std::move(shared_->counts);
  shared_->counts.reset();
  return counts;
}

}  // namespace oxel_core::widget
