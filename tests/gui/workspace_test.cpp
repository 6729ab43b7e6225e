#include "woxel/workspace.h"

#include <gtest/gtest.h>

namespace woxel {
namespace {

TEST(Workspace, TheTitleNamesTheActiveTabsFile) {
  EXPECT_EQ(Workspace::create("/home/me/notes.txt").title(), "notes.txt \u2014 woxel");
  EXPECT_EQ(Workspace::create("relative/a b.md").title(), "a b.md \u2014 woxel");
  EXPECT_EQ(Workspace::create(std::nullopt).title(), "Untitled \u2014 woxel");
  EXPECT_EQ(Workspace::empty().title(), "woxel");
}

TEST(Workspace, OpenedTabsGoAfterTheActiveOneAndBecomeActive) {
  Workspace workspace = Workspace::create("a.txt");
  workspace.open("b.txt");
  workspace.open(std::nullopt);
  ASSERT_EQ(workspace.documents().size(), 3U);
  EXPECT_EQ(workspace.active(), 2U);
  EXPECT_EQ(workspace.title(), "Untitled \u2014 woxel");
  EXPECT_LT(workspace.documents()[0].id, workspace.documents()[1].id);

  const auto detached = workspace.detach_active();
  ASSERT_TRUE(detached.has_value());
  EXPECT_EQ(tab_title(*detached), "Untitled");
  EXPECT_EQ(workspace.title(), "b.txt \u2014 woxel");

  Workspace other = Workspace::adopting(*detached);
  EXPECT_EQ(other.documents().size(), 1U);
  EXPECT_EQ(other.documents()[0].id, detached->id);

  EXPECT_TRUE(workspace.request_close());
  EXPECT_TRUE(workspace.documents().empty());
  EXPECT_EQ(workspace.detach_active(), std::nullopt);
}

}  // namespace
}  // namespace woxel
