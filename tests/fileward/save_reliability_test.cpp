// Saving under adverse conditions: full and read-only file systems, crashes in the middle of a
// save, links, other owners, extended attributes and files planted by another user.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fileward/atomic.h"
#include "fileward/backup.h"
#include "fileward/document.h"
#include "fileward/error.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace fileward {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// IoError and not in the unnamed one below. Failed comparisons then show the error's text.
void PrintTo(const IoError& e, std::ostream* out) { *out << to_text(e); }

namespace {

namespace fs = std::filesystem;
using test_support::as_ordinary_user;
using test_support::give_to_child_user;
using test_support::read_file;
using test_support::running_as_root;
using test_support::TempDir;

// A save as the stored document makes it.
std::optional<IoError> save(const CacheEnv& env, const fs::path& path, std::string_view bytes,
                            unsigned backups = 1) {
  return save_bytes(env, path, textbuf::Text(bytes), backups);
}

// A plain string lets success and failure be compared alike, and can be returned from a callback
// given to as_ordinary_user.
std::string outcome(const std::optional<IoError>& failure) {
  return failure ? to_text(*failure) : "saved";
}

// Only the first directory is set; the tests then find their backups below it.
CacheEnv cache_in(const fs::path& dir) {
  return CacheEnv{dir.string(), std::nullopt, std::nullopt};
}

// Follows symbolic links. If the call fails, the test is marked as failed and the zeroed structure
// is returned.
struct stat stat_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Keeps the permission, set-id and sticky bits and drops the file type.
mode_t mode_of(const fs::path& path) { return stat_of(path).st_mode & 07777; }

// Directory order is unspecified, hence the sort. Hidden entries are listed too, so a temporary
// file left behind shows up in the comparisons.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The mask belongs to the whole process, so the old one must come back even when an assertion
// leaves the test early. Copying is ruled out because it would restore the mask twice.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(Save, NewFileGetsModeFromUmaskAndNoBackup) {
  const TempDir dir;
  // A new file asks for 0666, and 0666 without the bits of 027 is 0640.
  const UmaskGuard guard(027);
  const CacheEnv env = cache_in(dir.path() / "cache");
  const fs::path file = dir.path() / "new.txt";
  ASSERT_EQ(save(env, file, "first text\n"), std::nullopt);
  EXPECT_EQ(read_file(file), "first text\n");
  EXPECT_EQ(mode_of(file), 0640u);
  EXPECT_FALSE(fs::exists(dir.path() / "cache"));
}

TEST(Save, TwoSavesLeaveTheStateBeforeTheSecondInBackupOne) {
  const TempDir dir;
  const CacheEnv env = cache_in(dir.path() / "cache");
  const fs::path file = dir.write("notes.txt", "on disk\n");
  // A mode narrower than the usual default shows whether the replacement and the backup take
  // theirs from the old file.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(save(env, file, "first save\n"), std::nullopt);
  ASSERT_EQ(save(env, file, "second save\n"), std::nullopt);
  EXPECT_EQ(read_file(file), "second save\n");
  EXPECT_EQ(mode_of(file), 0600u);
  // Only one backup is kept: the first save put "on disk" here, and the second replaced it with
  // the text it found.
  EXPECT_EQ(read_file(backup_path(env, file, 1)), "first save\n");
  EXPECT_EQ(mode_of(backup_path(env, file, 1)), 0600u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"cache", "notes.txt"}));
}

// A small tmpfs mounted for one test, detached again when the test ends.
class TmpfsMount {
 public:
  // A failed mount does not throw. The error number is kept instead, so that the test can skip
  // itself and say why.
  TmpfsMount(const fs::path& dir, const char* options) : dir_(dir) {
    fs::create_directories(dir);
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
    error_ = mounted_ ? 0 : errno;
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  ~TmpfsMount() {
    // Detaching works even while something below is still open, and it must happen before the
    // directory holding the mount point is removed.
    if (mounted_) {
      ::umount2(dir_.c_str(), MNT_DETACH);
    }
  }

  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST(Save, FullFileSystemFailsAndKeepsTheOldFile) {
  const TempDir dir;
  // Declared after `dir` and so destroyed first, which unmounts it before the temporary directory
  // goes.
  const TmpfsMount small(dir.path() / "small", "size=64k,mode=0755");
  if (!small.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN): " << strerror(small.error());
  }
  // The cache lies outside the small mount, so backups take none of its 64 KiB.
  const CacheEnv env = cache_in(dir.path() / "cache");
  // 40,000 bytes fill 10 of the 16 pages; a second copy of that size cannot fit beside it.
  const std::string old_text(40'000, 'o');
  const fs::path file = dir.write("small/notes.txt", old_text);
  const auto failure = save(env, file, std::string(40'000, 'n'));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(to_text(*failure), "No space left on device (os error 28)");
  EXPECT_EQ(read_file(file), old_text);
  // The partly written temporary file must be gone as well.
  EXPECT_EQ(names_in(dir.path() / "small"), std::vector<std::string>{"notes.txt"});
  // The failed save gave its space back, so a save that fits goes through.
  EXPECT_EQ(save(env, file, std::string(8'000, 's')), std::nullopt);
  // 8,000 bytes need 2 pages and fit beside the old file's 10, but only if no partial copy still
  // holds the remaining 6.
  EXPECT_EQ(read_file(file), std::string(8'000, 's'));
}

// A habitual second save must not push the version before the first out of the backups.
TEST(Save, BytesAlreadyOnDiskAreNotWrittenAndRotateNoBackup) {
  // `written` says whether the save must put a new file in place. A missing file is not the same
  // as an empty one, so saving an empty text there still writes.
  const struct {
    const char* name;
    std::optional<std::string> on_disk;  // nothing: no file yet
    std::string saved;
    bool written;
  } cases[] = {
      {"the same text", "same text\n", "same text\n", false},
      {"an empty file saved empty", "", "", false},
      {"the same length, one byte changed", "same text\n", "same test\n", true},
      {"a longer text", "same text\n", "same text\nand more\n", true},
      {"an empty text over a file", "same text\n", "", true},
      {"an empty text, no file yet", std::nullopt, "", true},
  };
  for (const auto& c : cases) {
    // With a count of 1 a rotation replaces the only backup, with 3 it moves that backup to the
    // second place.
    for (const unsigned count : {1u, 3u}) {
      const TempDir dir;
      const CacheEnv env = cache_in(dir.path() / "cache");
      const fs::path file = dir.path() / "notes.txt";
      ensure_backup_dir(env, file);
      // The directory must exist before a backup can be placed in it. TempDir::write takes a path
      // relative to the temporary directory, hence the conversion.
      dir.write(fs::relative(backup_path(env, file, 1), dir.path()).string(), "previous version");
      // Stays empty when there was no file. An empty optional equals no inode number, so that case
      // counts as written in the comparison below.
      std::optional<ino_t> inode;
      if (c.on_disk) {
        dir.write("notes.txt", *c.on_disk);
        inode = stat_of(file).st_ino;
      }
      ASSERT_EQ(save(env, file, c.saved, count), std::nullopt) << c.name;
      EXPECT_EQ(read_file(file), c.saved) << c.name;
      // An atomic write puts a new file in place; a save that writes nothing keeps the old one.
      EXPECT_EQ(stat_of(file).st_ino == inode, !c.written) << c.name;
      // A write moves the text it replaces into backup 1. Without a write, or without a file to
      // replace, the earlier backup stays there.
      const std::string newest = c.written && c.on_disk ? *c.on_disk : "previous version";
      EXPECT_EQ(read_file(backup_path(env, file, 1)), newest) << c.name << ", count " << count;
      // "previous version" reaches the second place only when a file was replaced and more than
      // one backup is kept.
      EXPECT_EQ(fs::exists(backup_path(env, file, 2)), c.written && c.on_disk && count > 1)
          << c.name << ", count " << count;
    }
  }
}

TEST(Save, FileItsOwnerMayNotWriteIsRefusedBeforeAnyBackupMoves) {
  // The link case checks that the mode of the file behind the link counts, not that of the link
  // itself.
  for (const bool through_link : {false, true}) {
    const TempDir dir;
    const CacheEnv env = cache_in(dir.path() / "cache");
    const fs::path file = dir.write("notes.txt", "kept as it is\n");
    // Permission bits do not stop root from writing, yet the test expects the refusal without
    // skipping for root, so the save has to look at the mode itself.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    const fs::path saved = through_link ? dir.path() / "link" : file;
    if (through_link) {
      fs::create_symlink("notes.txt", saved);
    }
    ensure_backup_dir(env, saved);
    dir.write(fs::relative(backup_path(env, saved, 1), dir.path()).string(), "previous version");
    EXPECT_EQ(outcome(save(env, saved, "changed\n", 2)), "Permission denied (os error 13)");
    EXPECT_EQ(read_file(file), "kept as it is\n");
    EXPECT_EQ(mode_of(file), 0444u);
    EXPECT_EQ(read_file(backup_path(env, saved, 1)), "previous version");
    // Two backups are allowed here, so a rotation would have moved the earlier one to this place.
    EXPECT_FALSE(fs::exists(backup_path(env, saved, 2)));
    EXPECT_EQ(names_in(dir.path()).size(), through_link ? 3u : 2u);  // with "cache"
  }
}

// Makes a directory writable again when a test ends, so that an ordinary user running the tests
// can remove it.
class WritableAgain {
 public:
  explicit WritableAgain(fs::path dir) : dir_(std::move(dir)) {}
  WritableAgain(const WritableAgain&) = delete;
  WritableAgain& operator=(const WritableAgain&) = delete;
  // A destructor cannot report failure usefully, so the result is ignored. The guard must be
  // declared after the TempDir, so that it runs before the removal.
  ~WritableAgain() { ::chmod(dir_.c_str(), 0755); }

 private:
  fs::path dir_;
};

TEST(Save, ReadOnlyDirectoryFailsForAnOrdinaryUserAndChangesNothing) {
  const TempDir dir;
  // Lets the other user pass through to the directory below.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const fs::path read_only = dir.path() / "read-only";
  const fs::path file = dir.write("read-only/notes.txt", "old text\n");
  give_to_child_user(read_only);
  give_to_child_user(file);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // The directory is locked last, after the file in it has been written and given away.
  ASSERT_EQ(::chmod(read_only.c_str(), 0555), 0);
  const WritableAgain unlock(read_only);
  // The file itself is writable by its owner; only the directory refuses the temporary file.
  const std::string result =
      as_ordinary_user([&file]() { return outcome(write_atomic(file, "new text\n")); });
  EXPECT_EQ(result, "Permission denied (os error 13)");
  EXPECT_EQ(read_file(file), "old text\n");
  EXPECT_EQ(mode_of(file), 0644u);
  EXPECT_EQ(names_in(read_only), std::vector<std::string>{"notes.txt"});
}

// Whole lines, `bytes` long, that differ from those of any other `seed`.
std::string lines_of(std::size_t bytes, int seed) {
  std::string text;
  for (int line = 0; text.size() < bytes; ++line) {
    text += "text " + std::to_string(seed) + ", line " + std::to_string(line) + "\n";
  }
  // The loop stops after the line that reaches or passes `bytes`, so this cut can fall inside the
  // last line.
  text.resize(bytes);
  return text;
}

// Forks a process that saves `first` and `second` to `file` in turn until it is killed, and
// returns once it has begun.
pid_t start_saving(const fs::path& file, const std::string& first, const std::string& second) {
  // Nothing is ever written to this pipe; its closing is the signal.
  int started[2];
  if (::pipe(started) != 0) {
    // The same value as for a failed fork, so the caller's one check for a positive process id
    // covers both.
    return -1;
  }
  const pid_t saver = ::fork();
  // The child gives up its write end as it starts. The parent has to close its own too, because
  // the read below ends only when no write end is left.
  if (saver == 0) {
    ::close(started[0]);
    ::close(started[1]);
    // Has no way out but the signal. `turn` starts as false, so `second` is written first and
    // already changes a file that holds `first`.
    for (bool turn = false;; turn = !turn) {
      write_atomic(file, turn ? first : second);
    }
  }
  ::close(started[1]);
  // Only an interrupted read is repeated; the end of the pipe gives 0 and leaves the loop.
  char byte = 0;
  // The child's end closes as it begins, which ends this read.
  while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(started[0]);
  return saver;
}

TEST(Save, KilledMidSaveLeavesTheWholeOldOrTheWholeNewFile) {
  const TempDir dir;
  const fs::path file = dir.path() / "big.txt";
  const std::string first = lines_of(5'000'000, 1);
  const std::string second = lines_of(5'300'017, 2);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(write_atomic(file, first), std::nullopt);
  const auto one_save = std::chrono::steady_clock::now() - start;
  // The kill moments are random on purpose, spread over about two saves of the child. A loaded
  // machine can make the child's saves much slower than the one timed here, so the spread
  // doubles whenever a stretch of kills found neither a save in its middle nor the second text.
  std::mt19937_64 random(20240603);
  std::int64_t spread =
      2 * std::chrono::duration_cast<std::chrono::microseconds>(one_save).count() + 1000;
  int mid_save = 0;
  int found_second = 0;
  constexpr int kills = 200;
  int kill = 0;
  for (; kill < kills || ((mid_save == 0 || found_second == 0) && kill < 5 * kills); ++kill) {
    if (kill > 0 && kill % 50 == 0 && (mid_save == 0 || found_second == 0)) {
      spread *= 2;
    }
    const pid_t saver = start_saving(file, first, second);
    ASSERT_GT(saver, 0);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, spread)(random)));
    ::kill(saver, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFSIGNALED(status));
    mid_save += fs::exists(dir.path() / "big.txt.new") ? 1 : 0;
    const std::string now = read_file(file);
    ASSERT_TRUE(now == first || now == second)
        << "after kill " << kill << " the file has " << now.size() << " bytes of neither text";
    found_second += now == second ? 1 : 0;
  }
  std::cout << kill << " kills: " << mid_save << " in the middle of a save, " << found_second
            << " found the second text, " << kill - found_second << " the first\n";
  // Without these the kills could all have missed the saves.
  EXPECT_GT(mid_save, 0);
  EXPECT_GT(found_second, 0);
}

TEST(Save, KeepsTheOwnerOfAnotherUsersFileWhenRootSaves) {
  if (!running_as_root()) {
    GTEST_SKIP() << "only root can save a file of another user and keep its owner";
  }
  const TempDir dir;
  const fs::path file = dir.write("theirs.txt", "old");
  // Files that root creates belong to root, so the checks below hold only if the save carries the
  // old owner and group over to the replacement.
  ASSERT_EQ(::chown(file.c_str(), test_support::nobody_uid, test_support::nobody_gid), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(write_atomic(file, "new"), std::nullopt);
  const struct stat info = stat_of(file);
  EXPECT_EQ(info.st_uid, test_support::nobody_uid);
  EXPECT_EQ(info.st_gid, test_support::nobody_gid);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(file), "new");
}

// Absent means the value could not be read, which includes one longer than the 1024-byte buffer.
// An attribute with no content gives an empty string instead.
std::optional<std::string> attribute(const fs::path& path, const char* name) {
  char value[1024];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  if (size < 0) {
    return std::nullopt;
  }
  return std::string(value, static_cast<std::size_t>(size));
}

TEST(Save, KeepsUserExtendedAttributes) {
  const TempDir dir;
  const fs::path file = dir.write("tagged.txt", "old");
  // Also serves as the probe for support. The size 4 covers "kept" without a terminating zero.
  if (::setxattr(file.c_str(), "user.woxel.origin", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes on this file system: " << strerror(errno);
  }
  // A length of 0 is a valid value, so a copy that took it for a missing attribute would lose this
  // one.
  ASSERT_EQ(::setxattr(file.c_str(), "user.empty", "", 0, 0), 0);
  ASSERT_EQ(write_atomic(file, "new"), std::nullopt);
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(attribute(file, "user.woxel.origin"), "kept");
  EXPECT_EQ(attribute(file, "user.empty"), "");
}

// A POSIX access ACL in the kernel's extended-attribute form: owner rw, user 65534 r,
// group r, mask r, others nothing.
std::string acl_granting_nobody_read() {
  std::string value;
  // Appends the low byte first whatever the byte order of the machine: add(2, 4) gives 02 00 00
  // 00.
  const auto add = [&value](std::uint32_t number, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      value += static_cast<char>((number >> (8 * i)) & 0xFF);
    }
  };
  add(2, 4);  // version
  // Fills the id of the entries that name no particular user or group.
  const std::uint32_t unset = 0xFFFFFFFF;
  // Each row is a tag, its permissions and an id, with read as 4 and write as 2, so 6 is both. The
  // kernel accepts the entries only in this order. At 2 + 2 + 4 bytes each, the five come to 40
  // bytes after the 4 of the version.
  const std::uint32_t entries[][3] = {{0x01, 6, unset},
                                      {0x02, 4, test_support::nobody_uid},
                                      {0x04, 4, unset},
                                      {0x10, 4, unset},
                                      {0x20, 0, unset}};
  for (const auto& entry : entries) {
    add(entry[0], 2);
    add(entry[1], 2);
    add(entry[2], 4);
  }
  return value;
}

TEST(Save, KeepsTheAccessControlList) {
  const TempDir dir;
  // The user named in the list must also be able to reach the file, or the last check would fail
  // because of the directory.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const fs::path file = dir.write("shared.txt", "old");
  const std::string acl = acl_granting_nobody_read();
  if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no access control lists on this file system: " << strerror(errno);
  }
  // Read back after setting, so the comparison is with what the file system stored and not with
  // the bytes handed to it.
  const auto before = attribute(file, "system.posix_acl_access");
  const mode_t mode = mode_of(file);
  ASSERT_EQ(write_atomic(file, "new"), std::nullopt);
  EXPECT_EQ(attribute(file, "system.posix_acl_access"), before);
  EXPECT_EQ(mode_of(file), mode);
  // Only root can switch to the other user for this check.
  if (running_as_root()) {
    // The list is not just copied but in force: the one user it names can read the new text.
    EXPECT_EQ(as_ordinary_user([&file]() { return read_file(file); }), "new");
  }
}

// Holds every open of a file in one directory until it is answered (fanotify permission
// events), so a file can be inspected in the state it is opened in.
class OpenWatch {
 public:
  // Permission events need this notification class; a plain notification group could not hold an
  // open back.
  explicit OpenWatch(const fs::path& dir)
      : fd_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE)) {
    // FAN_EVENT_ON_CHILD extends the mark to the files directly inside the directory, but not to
    // those in deeper ones.
    if (fd_ >= 0 && ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                    dir.c_str()) != 0) {
      close();
    }
    error_ = fd_ < 0 ? errno : 0;
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  ~OpenWatch() { close(); }

  int fd() const { return fd_; }
  int error() const { return error_; }
  // Opens still waiting go ahead once the watch is closed.
  void close() {
    // The descriptor is exchanged for -1, so the destructor does nothing after an explicit close.
    if (fd_ >= 0) {
      ::close(std::exchange(fd_, -1));
    }
  }

 private:
  int fd_;
  int error_ = 0;
};

// What a file looked like at the moment of its opening, taken while the opener was still held.
struct Opened {
  std::string path;
  mode_t mode;
  uid_t owner;
};

// Allows the opens waiting on `watch` and appends what each opened.
void answer(const OpenWatch& watch, std::vector<Opened>& opened) {
  // The kernel fills this with event structures that are read in place, so the buffer needs their
  // alignment.
  alignas(fanotify_event_metadata) char buffer[4096];
  // One read can return several events. A failed one gives -1, which FAN_EVENT_OK rejects, so the
  // loop does not start.
  ssize_t length = ::read(watch.fd(), buffer, sizeof buffer);
  for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
       FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
    // Such an event refers to no open file, so there is nothing to inspect or to allow.
    if (event->fd < 0) {
      continue;
    }
    struct stat info {};
    char path[PATH_MAX] = {};
    // The event brings an open descriptor and no name; the link under /proc leads back to the
    // path.
    const std::string link = "/proc/self/fd/" + std::to_string(event->fd);
    // readlink adds no terminating zero. The buffer starts zeroed and its last byte is held back,
    // so the path always ends properly.
    if (::fstat(event->fd, &info) == 0 && ::readlink(link.c_str(), path, sizeof path - 1) > 0) {
      opened.push_back({path, info.st_mode & 07777, info.st_uid});
    }
    // Sent even if the inspection above failed, because the thread that opened the file stays
    // blocked until it gets an answer.
    const fanotify_response response{event->fd, FAN_ALLOW};
    EXPECT_EQ(::write(watch.fd(), &response, sizeof response),
              static_cast<ssize_t>(sizeof response));
    ::close(event->fd);
  }
}

// Runs `action` on a thread of its own, answering the opens it makes under `watch` until it
// ends or a deadline passes; returns what was opened.
std::vector<Opened> opens_during(OpenWatch& watch, const std::function<void()>& action) {
  int done[2];
  EXPECT_EQ(::pipe(done), 0);
  // The opens made by `action` block until this thread answers them, so running it here would
  // leave it waiting for itself. Closing the write end afterwards wakes the poll below.
  std::thread worker([&]() {
    action();
    ::close(done[1]);
  });
  std::vector<Opened> opened;
  // Keeps a save that hangs from hanging the whole test run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (bool finished = false; !finished && std::chrono::steady_clock::now() < deadline;) {
    // Waits for an open to answer or for the worker to finish. The timeout of 100 ms brings the
    // loop back to check the deadline.
    pollfd fds[] = {{watch.fd(), POLLIN, 0}, {done[0], POLLIN, 0}};
    ::poll(fds, 2, 100);
    if ((fds[0].revents & POLLIN) != 0) {
      answer(watch, opened);
    }
    finished = (fds[1].revents & (POLLIN | POLLHUP)) != 0;
  }
  // Must come before the join: after a missed deadline the worker may still be held in an open,
  // and closing the watch releases it.
  watch.close();
  worker.join();
  ::close(done[0]);
  return opened;
}

TEST(TemporaryFile, IsCreatedReadableByItsOwnerOnly) {
  // With this mask a new file ends as 0666 without 022, which is 0644, the mode expected of the
  // last case.
  const UmaskGuard guard(022);
  const struct {
    const char* name;
    std::optional<mode_t> old_mode;
    mode_t final_mode;
  } cases[] = {{"0600 file", 0600, 0600}, {"0644 file", 0644, 0644}, {"new file", {}, 0644}};
  for (const auto& c : cases) {
    const TempDir dir;
    const fs::path file = dir.path() / "secret.txt";
    if (c.old_mode) {
      dir.write("secret.txt", "old secret");
      ASSERT_EQ(::chmod(file.c_str(), *c.old_mode), 0);
    }
    // Starts only after the old file has been written. An open by this thread under the watch
    // would block with nobody left to answer it.
    OpenWatch watch(dir.path());
    if (watch.fd() < 0) {
      GTEST_SKIP() << "cannot watch opens with fanotify (needs CAP_SYS_ADMIN): "
                   << strerror(watch.error());
    }
    std::optional<IoError> failure;
    // `failure` is set on the worker thread and read only after opens_during has joined it.
    const auto opened = opens_during(watch, [&]() { failure = write_atomic(file, "new secret"); });
    EXPECT_EQ(failure, std::nullopt) << c.name;
    const auto temp = std::find_if(opened.begin(), opened.end(), [&](const Opened& o) {
      return o.path == file.string() + ".new";
    });
    ASSERT_NE(temp, opened.end()) << c.name << ": the temporary file was never seen opening";
    // Holds for the 0644 cases as well: the text must not become readable to others before the
    // save gives the file its final mode.
    EXPECT_EQ(temp->mode, 0600u) << c.name;
    EXPECT_EQ(temp->owner, ::geteuid()) << c.name;
    EXPECT_EQ(mode_of(file), c.final_mode) << c.name;
    // Can open the file because opens_during has closed the watch by now.
    EXPECT_EQ(read_file(file), "new secret") << c.name;
  }
}

// What is put at the temporary name: a link to an existing file, a link to nothing, or a regular
// file of the other user.
enum class Plant { LinkToVictim, LinkToMissing, OwnFile };

// Puts something at the temporary file's name, as an attacker sharing the directory would.
std::string plant(Plant what, const fs::path& temp, const fs::path& victim) {
  bool done = false;
  if (what == Plant::OwnFile) {
    // O_EXCL makes this fail if the name is taken, and the fchmod undoes the umask. The saver can
    // thus write to the planted file, and a save that simply opened it would succeed and be
    // noticed.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    done = fd >= 0 && ::fchmod(fd, 0666) == 0 && ::write(fd, "planted", 7) == 7;
    ::close(fd);
  } else {
    // The second target does not exist, so a save that followed the link would create it in the
    // shared directory.
    const fs::path points_to =
        what == Plant::LinkToVictim ? victim : victim.parent_path() / "created";
    done = ::symlink(points_to.c_str(), temp.c_str()) == 0;
  }
  return done ? "planted" : strerror(errno);
}

TEST(TemporaryFile, WhatAnotherUserPlantedThereIsNeitherFollowedNorReusedNorRemoved) {
  const struct {
    const char* name;
    Plant plant;
  } cases[] = {{"link to the saving user's file", Plant::LinkToVictim},
               {"link to a file not there yet", Plant::LinkToMissing},
               {"file of the other user", Plant::OwnFile}};
  for (const auto& c : cases) {
    const TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Writable by everyone but without the sticky bit, so the saver may remove others' files.
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    // Set separately, because the mode given at creation is reduced by the umask.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const fs::path file = dir.write("shared/notes.txt", "old");
    const fs::path victim = dir.write("shared/victim.txt", "victim");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    // The name a save tries first, as the fanotify test above shows.
    const fs::path temp = shared / "notes.txt.new";
    // Done as the other user, so that the planted entry belongs to that user.
    const std::string planted = as_ordinary_user([&]() { return plant(c.plant, temp, victim); });
    ASSERT_EQ(planted, "planted") << c.name;
    ASSERT_EQ(write_atomic(file, "new"), std::nullopt) << c.name;
    EXPECT_EQ(read_file(file), "new") << c.name;
    // Had the planted file been renamed into place, it would have brought its own owner, and the
    // mode 0666 in place of the 0640 checked next.
    EXPECT_EQ(stat_of(file).st_uid, ::geteuid()) << c.name;
    EXPECT_EQ(mode_of(file), 0640u) << c.name;
    EXPECT_EQ(read_file(victim), "victim") << c.name;
    EXPECT_EQ(mode_of(victim), 0644u) << c.name;
    // What was planted stays where it is, unchanged: the save went through another name.
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(temp)), c.plant != Plant::OwnFile) << c.name;
    if (c.plant == Plant::OwnFile) {
      EXPECT_EQ(read_file(temp), "planted") << c.name;
    }
    // The exact list also shows that no "created" appeared through the dangling link and that the
    // other temporary name was cleaned up.
    EXPECT_EQ(names_in(shared),
              (std::vector<std::string>{"notes.txt", "notes.txt.new", "victim.txt"}))
        << c.name;
  }
}

}  // namespace
}  // namespace fileward
