// Per-identifier memory: kept between frames, separate per context, dropped
// with the context.
#include "toolkit/memory.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/headless.h"
#include "toolkit/context.h"

namespace toolkit {
namespace {

TEST(Memory, ValuesSurviveFramesUntilRemoved) {
  test_support::Headless gui;
  const ImGuiID id = 42;
  std::vector<int> counts;
  // The value is set in a frame of its own, so the read further down shows that it outlives the
  // frame that stored it.
  gui.frame([&] { memory::set<bool>(id, true); });
  for (int frame = 0; frame < 3; ++frame) {
    // slot gives a reference to the stored int, which starts at 0, so three frames push 1, 2 and
    // 3.
    gui.frame([&] { counts.push_back(++memory::slot<int>(id)); });
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
  bool flag = false;
  gui.frame([&] {
    // The bool type is deduced from the fallback, and the read has to come before the removal in
    // the same frame.
    flag = memory::get_or(id, false);
    memory::remove<bool>(id);
  });
  EXPECT_TRUE(flag);
  gui.frame([&] {
    EXPECT_FALSE(memory::get<bool>(id).has_value());
    EXPECT_EQ(memory::get<int>(id), 3);
  });
}

TEST(Memory, EachTypeHasItsOwnEntryUnderAnIdentifier) {
  Context context;
  context.make_current();
  const ImGuiID id = 0xC0FFEEU;
  memory::set<bool>(id, true);
  memory::set<ImGuiID>(id, 7U);
  memory::set<float>(id, 0.5F);
  memory::set<std::string>(id, "text");
  EXPECT_EQ(memory::get<bool>(id), true);
  EXPECT_EQ(memory::get<ImGuiID>(id), 7U);
  EXPECT_EQ(memory::get<float>(id), 0.5F);
  EXPECT_EQ(memory::get<std::string>(id), "text");
  // ImGuiID is an unsigned type, so the 7 stored above is no int entry and the lookup finds
  // nothing.
  EXPECT_EQ(memory::find<int>(id), nullptr);
  EXPECT_EQ(memory::get_or<int>(id, -1), -1);
  memory::set<ImGuiID>(id, 9U);
  EXPECT_EQ(memory::get<ImGuiID>(id), 9U);
  EXPECT_EQ(memory::get<bool>(id), true);
}

TEST(Memory, ContextsKeepSeparateValues) {
  Context first;
  Context second;
  first.make_current();
  memory::set<int>(1, 10);
  second.make_current();
  EXPECT_FALSE(memory::get<int>(1).has_value());
  memory::set<int>(1, 20);
  first.make_current();
  EXPECT_EQ(memory::get<int>(1), 10);
  second.make_current();
  EXPECT_EQ(memory::get<int>(1), 20);
}

TEST(Memory, ValuesAreDestroyedWithTheirContext) {
  struct Counted {
    int* destroyed = nullptr;
    Counted() = default;
    explicit Counted(int* count) : destroyed(count) {}
    // Emptying the source leaves one holder of the counter, so destroying moved-from temporaries
    // adds nothing to it.
    Counted(Counted&& other) noexcept : destroyed(other.destroyed) { other.destroyed = nullptr; }
    // The swap hands the old pointer to the source, whose destructor then counts the replaced
    // value.
    Counted& operator=(Counted&& other) noexcept {
      std::swap(destroyed, other.destroyed);
      return *this;
    }
    ~Counted() {
      if (destroyed != nullptr) {
        ++*destroyed;
      }
    }
  };
  int destroyed = 0;
  Context survivor;
  {
    Context doomed;
    doomed.make_current();
    memory::set(5, Counted(&destroyed));
    // Another context is made current before the block ends, so doomed is not the current one when
    // it is destroyed, and the count must still go from 0 to 1.
    survivor.make_current();
    memory::set<int>(5, 1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  survivor.make_current();
  EXPECT_EQ(memory::get<int>(5), 1);
  // A context made afterwards starts empty, wherever it is allocated.
  Context fresh;
  fresh.make_current();
  EXPECT_EQ(memory::find<Counted>(5), nullptr);
  EXPECT_FALSE(memory::get<int>(5).has_value());
}

}  // namespace
}  // namespace toolkit
