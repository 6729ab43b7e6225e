// The undo history of a stored document: its steps, the step the content was last committed to
// and the step that matches the file on disk.
#pragma once

#include <cassert>
#include <concepts>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace fileward {

// A value whose neighbouring history steps can be kept as the difference between them.
// - `F::diff(older, newer)` is absent exactly when the two serialise to the same bytes;
//   otherwise it holds whatever turns either value into the other, non-serialised parts included.
// - `F::step_back(newer, change)` turns the newer value into the older, `F::step_forward` back.
template <class F>
concept Steppable = std::copyable<F> && requires(const F& a, F& v, const typename F::Change& c) {
  { F::diff(a, a) } -> std::same_as<std::optional<typename F::Change>>;
  F::step_back(v, c);
  F::step_forward(v, c);
};

// Where the steps of a history stand, apart from their values.
// - There is always at least one step, and `cursor` always names one of them.
// - `saved` is absent once the step that matched the disk has been dropped.
// - A `limit` of 0 means no limit; a new limit takes effect at the next push.
class StepIndex {
 public:
  std::size_t size() const { return size_; }
  std::size_t cursor() const { return cursor_; }
  std::optional<std::size_t> saved() const { return saved_; }
  std::size_t limit() const { return limit_; }
  void set_limit(std::size_t limit) { limit_ = limit; }

  // What a push removed: the steps after the old cursor, then the oldest steps.
  struct Pushed {
    std::size_t dropped_redo = 0;
    std::size_t dropped_oldest = 0;
  };
  // A new step after the cursor becomes the cursor: the steps after the old cursor are dropped
  // first, then the oldest steps while there are more than `limit`.
  Pushed push();
  // The cursor moves one step; false (and no move) at the first or the last step.
  bool back();
  bool forward();
  void mark_saved() { saved_ = cursor_; }
  // A single step, current and saved; the limit stays.
  void reset();

 private:
  std::size_t size_ = 1;
  std::size_t cursor_ = 0;
  std::optional<std::size_t> saved_ = 0;
  std::size_t limit_ = 0;
};

// Steps of whole values as seen from outside, stored so that memory grows with the size of the
// edits rather than the size of the content: only the step at the cursor is kept whole, and every
// other step as its difference from a neighbour. Moving the cursor applies one difference.
template <Steppable F>
class History {
 public:
  // One step, `first`, which is current and saved.
  explicit History(F first) : current_(std::move(first)) {}

  // The step at the cursor.
  const F& current() const { return current_; }
  std::size_t size() const { return index_.size(); }
  std::size_t cursor() const { return index_.cursor(); }
  std::optional<std::size_t> saved() const { return index_.saved(); }
  std::size_t limit() const { return index_.limit(); }
  void set_limit(std::size_t limit) { index_.set_limit(limit); }

  // When `content` serialises differently from the current step, it becomes a new step after the
  // cursor (the redo steps are dropped, then the limit applied); true when a step was made.
  bool record(const F& content);
  // The step before (after) the cursor becomes current; false at the first (last) step.
  bool back();
  bool forward();
  void mark_saved() { index_.mark_saved(); }
  // `first` becomes the only step, current and saved.
  void reset(F first);

  // Step `i`, rebuilt from the current step through the differences between them, at the cost of
  // those edits. `i` must be less than size().
  F step(std::size_t i) const;

 private:
  F current_;
  // links_[i] is the difference between step i and step i + 1.
  std::deque<typename F::Change> links_;
  StepIndex index_;
};

template <Steppable F>
bool History<F>::record(const F& content) {
  auto change = F::diff(current_, content);
  if (!change) {
    return false;
  }
  links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(index_.cursor()), links_.end());
  links_.push_back(std::move(*change));
  current_ = content;
  const StepIndex::Pushed pushed = index_.push();
  for (std::size_t i = 0; i < pushed.dropped_oldest; ++i) {
    links_.pop_front();
  }
  assert(links_.size() + 1 == index_.size());
  return true;
}

template <Steppable F>
bool History<F>::back() {
  if (!index_.back()) {
    return false;
  }
  F::step_back(current_, links_[index_.cursor()]);
  return true;
}

template <Steppable F>
bool History<F>::forward() {
  if (!index_.forward()) {
    return false;
  }
  F::step_forward(current_, links_[index_.cursor() - 1]);
  return true;
}

template <Steppable F>
void History<F>::reset(F first) {
  current_ = std::move(first);
  links_.clear();
  index_.reset();
}

template <Steppable F>
F History<F>::step(std::size_t i) const {
  assert(i < size());
  F value = current_;
  for (std::size_t k = cursor(); k > i; --k) {
    F::step_back(value, links_[k - 1]);
  }
  for (std::size_t k = cursor(); k < i; ++k) {
    F::step_forward(value, links_[k]);
  }
  return value;
}

}  // namespace fileward
