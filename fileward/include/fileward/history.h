// The undo history of a stored document: its steps, the step the content was last committed to
// and the step that matches the file on disk.
#pragma once

#include <cassert>
#include <concepts>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace fileward {

// The bytes one step of a history changed: [start, start + removed) of the value it started
// from became [start, start + inserted) of the value it made.
struct StepRange {
  std::size_t start = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;
  bool operator==(const StepRange&) const = default;
};

// A value whose neighbouring history steps can be kept as the difference between them.
// - `F::diff(older, newer)` is absent exactly when the two serialise to the same bytes;
//   otherwise it holds whatever turns either value into the other, non-serialised parts included.
// - `F::diff_edit(older, newer, edit)` is the same when `newer` is what `edit` made of `older`'s
//   bytes; it reads only the edited bytes, and of `older` only what `F::shell` keeps.
// - `F::step_back(newer, change)` turns the newer value into the older, `F::step_forward` back;
//   `F::replayed(value, changes, i, j)` makes step j from step i in one go, and
//   `F::diff_replayed(value, changes, i, j, newer)` is `F::diff` of that step and `newer`.
// - `F::forward_range(change)` is the bytes `F::step_forward` replaces.
// - A value whose copies cost nothing may keep its bytes in `F::shell` and say so with
//   `F::shell_keeps_bytes`: a commit then compares with the shell instead of replaying.
template <class F>
concept Steppable = std::copyable<F> &&
    requires(const F& a, F& v, const typename F::Change& c, const typename F::Edit& e) {
  { F::diff(a, a) } -> std::same_as<std::optional<typename F::Change>>;
  { F::diff_edit(a, a, e) } -> std::same_as<std::optional<typename F::Change>>;
  { F::shell(a) } -> std::same_as<F>;
  { a.bytes().size() } -> std::convertible_to<std::size_t>;
  { F::forward_range(c) } -> std::same_as<StepRange>;
  { e.byte } -> std::convertible_to<std::size_t>;
  { e.inserted } -> std::convertible_to<std::size_t>;
  { e.removed } -> std::convertible_to<std::size_t>;
  {
    F::replayed(a, std::declval<const std::deque<typename F::Change>&>(), 0, 0)
    } -> std::same_as<F>;
  {
    F::diff_replayed(a, std::declval<const std::deque<typename F::Change>&>(), 0, 0, a)
    } -> std::same_as<std::optional<typename F::Change>>;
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
  // No step matches the file on disk any more.
  void forget_saved() { saved_.reset(); }
  // A single step, current and saved; the limit stays.
  void reset();

 private:
  std::size_t size_ = 1;
  std::size_t cursor_ = 0;
  std::optional<std::size_t> saved_ = 0;
  std::size_t limit_ = 0;
};

// Steps of whole values as seen from outside, stored so that memory grows with the size of the
// edits rather than the size of the content.
// - One step (the anchor) is kept whole, as an immutable value that others may share; every
//   other step is its difference from a neighbour.
// - The current step itself lives in the owner's content: the owner passes the value whose
//   bytes are the current step's (its content as of the last record) and the history moves it.
// - For a value held in a rope (PlainText) a whole copy shares the rope and costs nothing: the
//   anchor, the shell and the differences' two sides all share the content's blocks.
template <Steppable F>
class History {
 public:
  using Snapshot = std::shared_ptr<const F>;

  // One step, `first`, which is current, saved and the anchor.
  explicit History(Snapshot first) { reset(std::move(first)); }

  std::size_t size() const { return index_.size(); }
  std::size_t cursor() const { return index_.cursor(); }
  std::optional<std::size_t> saved() const { return index_.saved(); }
  std::size_t limit() const { return index_.limit(); }
  void set_limit(std::size_t limit) { index_.set_limit(limit); }
  const Snapshot& anchor() const { return anchor_; }
  std::size_t anchor_index() const { return anchor_index_; }

  // When `content` serialises differently from the current step, it becomes a new step after the
  // cursor (the redo steps are dropped, then the limit applied); true when a step was made.
  // - `edit`, when given, says how `content` was made from the current step; the comparison
  //   then costs the edit instead of the whole value. An edit that does not fit the sizes of the
  //   two is ignored.
  // - When the anchor is dropped, the new step becomes the anchor (a whole copy).
  bool record(const F& content, const typename F::Edit* edit = nullptr);
  // The step before (after) the cursor becomes current; `content`, holding the current step's
  // bytes, is turned into it, and the bytes that changed are returned. Absent, and nothing
  // changed, at the first (last) step.
  std::optional<StepRange> back(F& content);
  std::optional<StepRange> forward(F& content);
  void mark_saved() { index_.mark_saved(); }
  void forget_saved() { index_.forget_saved(); }
  // `first` becomes the only step, current, saved and the anchor.
  void reset(Snapshot first);
  // Makes the current step, whose bytes `content` holds, the anchor, and returns it: the anchor
  // as it is when it already is the current step, otherwise a new whole copy.
  Snapshot anchor_at_cursor(const F& content);

  // Step `i`, rebuilt from the anchor through the differences between them. `i` must be less
  // than size().
  F step(std::size_t i) const;

 private:
  bool fits(const F& content, const typename F::Edit& edit) const;
  void note_current(const F& content);

  Snapshot anchor_;
  std::size_t anchor_index_ = 0;
  // What the current step holds besides its bytes, and the number of its bytes.
  std::optional<F> shell_;
  std::size_t bytes_ = 0;
  // links_[i] is the difference between step i and step i + 1.
  std::deque<typename F::Change> links_;
  StepIndex index_;
};

template <Steppable F>
void History<F>::note_current(const F& content) {
  shell_ = F::shell(content);
  bytes_ = content.bytes().size();
}

template <Steppable F>
bool History<F>::fits(const F& content, const typename F::Edit& edit) const {
  const std::size_t removed = edit.removed;
  const std::size_t now = content.bytes().size();
  const std::size_t byte = edit.byte;
  const std::size_t inserted = edit.inserted;
  return byte <= bytes_ && removed <= bytes_ - byte && byte <= now && inserted <= now - byte &&
         bytes_ - removed == now - inserted;
}

template <Steppable F>
bool History<F>::record(const F& content, const typename F::Edit* edit) {
  std::optional<typename F::Change> change;
  if (edit != nullptr && fits(content, *edit)) {
    change = F::diff_edit(*shell_, content, *edit);
  } else if constexpr (requires { requires F::shell_keeps_bytes; }) {
    change = F::diff(*shell_, content);
  } else {
    change = F::diff_replayed(*anchor_, links_, anchor_index_, cursor(), content);
  }
  if (!change) {
    return false;
  }
  const std::size_t before = index_.cursor();
  links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(before), links_.end());
  links_.push_back(std::move(*change));
  const StepIndex::Pushed pushed = index_.push();
  for (std::size_t i = 0; i < pushed.dropped_oldest; ++i) {
    links_.pop_front();
  }
  if (anchor_index_ > before || anchor_index_ < pushed.dropped_oldest) {
    anchor_ = std::make_shared<const F>(content);
    anchor_index_ = index_.cursor();
  } else {
    anchor_index_ -= pushed.dropped_oldest;
  }
  note_current(content);
  assert(links_.size() + 1 == index_.size());
  return true;
}

template <Steppable F>
std::optional<StepRange> History<F>::back(F& content) {
  if (!index_.back()) {
    return std::nullopt;
  }
  const auto& change = links_[index_.cursor()];
  F::step_back(content, change);
  note_current(content);
  const StepRange forward = F::forward_range(change);
  return StepRange{forward.start, forward.inserted, forward.removed};
}

template <Steppable F>
std::optional<StepRange> History<F>::forward(F& content) {
  if (!index_.forward()) {
    return std::nullopt;
  }
  const auto& change = links_[index_.cursor() - 1];
  F::step_forward(content, change);
  note_current(content);
  return F::forward_range(change);
}

template <Steppable F>
void History<F>::reset(Snapshot first) {
  anchor_ = std::move(first);
  anchor_index_ = 0;
  note_current(*anchor_);
  links_.clear();
  index_.reset();
}

template <Steppable F>
auto History<F>::anchor_at_cursor(const F& content) -> Snapshot {
  const std::size_t at = cursor();
  if (anchor_index_ != at) {
    // The content's bytes with the rest of the current step, which a neighbour's difference
    // restores when stepped over and back.
    F value = content;
    if (at > 0) {
      F::step_back(value, links_[at - 1]);
      F::step_forward(value, links_[at - 1]);
    } else {
      F::step_forward(value, links_[0]);
      F::step_back(value, links_[0]);
    }
    anchor_ = std::make_shared<const F>(std::move(value));
    anchor_index_ = at;
  }
  return anchor_;
}

template <Steppable F>
F History<F>::step(std::size_t i) const {
  assert(i < size());
  return F::replayed(*anchor_, links_, anchor_index_, i);
}

}  // namespace fileward
