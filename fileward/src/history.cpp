/*
 * Tracks the size, cursor and saved mark of a step history as bare indices; push() reports how
 * many steps fell off either end.
 */
#include "fileward/history.h"

namespace fileward {

StepIndex::Pushed StepIndex::push() {
  Pushed pushed;
  // With size 5 and cursor 2, steps 3 and 4 go, so this is 2.
  pushed.dropped_redo = size_ - cursor_ - 1;
  size_ = cursor_ + 1;
  if (saved_ && *saved_ > cursor_) {
    saved_.reset();
  }
  ++size_;
  ++cursor_;
  while (limit_ != 0 && size_ > limit_) {
    --size_;
    --cursor_;
    ++pushed.dropped_oldest;
    // Dropping step 0 shifts every index down; a mark on it is lost.
    if (saved_ && *saved_ == 0) {
      saved_.reset();
    } else if (saved_) {
      --*saved_;
    }
  }
  return pushed;
}

bool StepIndex::back() {
  if (cursor_ == 0) {
    return false;
  }
  --cursor_;
  return true;
}

bool StepIndex::forward() {
  if (cursor_ + 1 >= size_) {
    return false;
  }
  ++cursor_;
  return true;
}

void StepIndex::reset() {
  size_ = 1;
  cursor_ = 0;
  saved_ = 0;
}

}  // namespace fileward
