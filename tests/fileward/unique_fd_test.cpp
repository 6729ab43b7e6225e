/*
 * Checks that UniqueFd closes its descriptor on destruction or on an explicit close, and gives -1
 * when it holds none.
 */
#include "fileward/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesWhenItGoes) {
  int fd = -1;
  {
    const fileward::UniqueFd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // The number is copied out because the object is gone when the descriptor is probed again.
    fd = file.get();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));
}

TEST(UniqueFd, CloseReportsWhatTheSystemSaid) {
  fileward::UniqueFd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int fd = file.get();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(file.close().has_value());
  EXPECT_EQ(file.get(), -1);
  EXPECT_FALSE(is_open(fd));
  // Nothing is held any more, so this close must report EBADF.
  const auto again = file.close();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->code, EBADF);
}

TEST(UniqueFd, AFailedOpenHoldsNothing) {
  const fileward::UniqueFd file(::open("/nonexistent/woxel", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(file.get(), -1);
}

}  // namespace
