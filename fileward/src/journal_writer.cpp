#include "fileward/journal_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "fileward/atomic.h"

namespace fileward::journal {

namespace {

constexpr int create_flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

std::uint64_t random64() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) ^ device();
}

std::string hex16(std::uint64_t value) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = hex_digits[value & 0xf];
    value >>= 4;
  }
  return text;
}

// Opens a new file at `path`, private and locked; -1 with errno set on failure.
int create_locked(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), create_flags, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

std::optional<IoError> write_at_end(int fd, std::string_view bytes) {
  return write_all(bytes,
                   [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
}

std::optional<IoError> flush(int fd) {
  if (::fdatasync(fd) != 0) {
    return from_errno(errno);
  }
  return std::nullopt;
}

}  // namespace

std::optional<IoError> ensure_folder(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      return from_errno(errno);
    }
  }
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    return from_errno(errno);
  }
  if (!S_ISDIR(status.st_mode)) {
    return from_errno(ENOTDIR);
  }
  if ((status.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    return from_errno(errno);
  }
  return std::nullopt;
}

std::variant<JournalFile, IoError> JournalFile::create(const std::filesystem::path& folder) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path path = folder / (hex16(random64()) + std::string(journal_extension));
    const int fd = create_locked(path);
    if (fd >= 0) {
      return JournalFile(fd, std::move(path));
    }
    if (errno != EEXIST) {
      return from_errno(errno);
    }
  }
  return from_errno(EEXIST);
}

std::variant<JournalFile, IoError> JournalFile::create_at(const std::filesystem::path& path) {
  const int fd = create_locked(path);
  if (fd < 0) {
    return from_errno(errno);
  }
  return JournalFile(fd, path);
}

std::optional<JournalFile> JournalFile::take(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return JournalFile(fd, path);
}

JournalFile::JournalFile(JournalFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

JournalFile& JournalFile::operator=(JournalFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

JournalFile::~JournalFile() { close(); }

void JournalFile::close() {
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
  }
}

std::variant<std::string, IoError> JournalFile::read_all() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    return from_errno(errno);
  }
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t count =
        ::pread(fd_, bytes.data() + used, bytes.size() - used, static_cast<off_t>(used));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return from_errno(errno);
    }
    if (count == 0) {
      break;
    }
    used += static_cast<std::size_t>(count);
  }
  bytes.resize(used);
  return bytes;
}

std::int64_t JournalFile::modified_ns() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    return 0;
  }
  return std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
}

void JournalFile::remove() {
  if (fd_ >= 0) {
    ::unlink(path_.c_str());
  }
  close();
}

std::optional<IoError> JournalFile::rename_to(const std::filesystem::path& path) {
  if (::rename(path_.c_str(), path.c_str()) != 0) {
    return from_errno(errno);
  }
  path_ = path;
  return std::nullopt;
}

std::variant<std::filesystem::path, IoError> JournalFile::set_aside() {
  std::filesystem::path aside = path_;
  aside += ".set-aside";
  if (::rename(path_.c_str(), aside.c_str()) != 0) {
    return from_errno(errno);
  }
  path_ = aside;
  close();
  return aside;
}

Writer::Writer(std::filesystem::path folder, std::function<Header()> header,
               std::optional<JournalFile> file, Clock::duration interval,
               std::optional<std::uint64_t> chain)
    : chain_(chain.value_or(random64())),
      folder_(std::move(folder)),
      make_header_(std::move(header)),
      file_(std::move(file)),
      interval_(interval),
      first_salt_(chain_) {
  if (file_) {
    path_ = file_->path();
    // Records continue a journal read whole after its end; it counts as grown by its length.
    const off_t end = chain ? ::lseek(file_->fd(), 0, SEEK_END) : -1;
    current_ = end >= 0;
    appended_ = end > 0 ? static_cast<std::size_t>(end) : 0;
  }
  thread_ = std::thread([this] { run(); });
}

Writer::~Writer() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (file_) {
    file_->remove();
  }
}

void Writer::append(const Record& record) {
  std::string bytes;
  encode(bytes, chain_, record);
  appended_ += bytes.size();
  {
    const std::lock_guard lock(mutex_);
    pending_ += bytes;
    ++generation_;
  }
  wake_.notify_all();
}

void Writer::rewrite(const Record& record) {
  const std::uint64_t salt = random64();
  chain_ = salt;
  std::string bytes;
  encode(bytes, chain_, record);
  appended_ = 0;
  whole_ = bytes.size();
  {
    const std::lock_guard lock(mutex_);
    pending_ = std::move(bytes);
    rewrite_salt_ = salt;
    ++generation_;
  }
  wake_.notify_all();
}

bool Writer::sync(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const std::uint64_t wanted = generation_;
  sync_wanted_ = true;
  wake_.notify_all();
  return written_.wait_for(lock, timeout, [&] { return written_generation_ >= wanted; });
}

std::optional<IoError> Writer::failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

std::optional<std::filesystem::path> Writer::path() const {
  const std::lock_guard lock(mutex_);
  return path_;
}

void Writer::run() {
  std::unique_lock lock(mutex_);
  std::optional<Clock::time_point> last;
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != written_generation_; });
    if (stop_) {
      return;
    }
    // At most one write per interval; a sync asks for one at once.
    if (last && !sync_wanted_) {
      wake_.wait_until(lock, *last + interval_, [&] { return stop_ || sync_wanted_; });
      if (stop_) {
        return;
      }
    }
    const std::uint64_t taken = generation_;
    const std::string bytes = std::exchange(pending_, {});
    const std::optional<std::uint64_t> salt = std::exchange(rewrite_salt_, std::nullopt);
    sync_wanted_ = false;
    lock.unlock();
    const std::optional<IoError> failure = write_taken(salt, bytes);
    last = Clock::now();
    lock.lock();
    if (failure) {
      failure_ = failure;
    } else if (salt) {
      failure_.reset();
    }
    if (file_) {
      path_ = file_->path();
    }
    written_generation_ = taken;
    written_.notify_all();
  }
}

std::optional<IoError> Writer::write_taken(std::optional<std::uint64_t> salt,
                                           const std::string& bytes) {
  if (salt || !file_) {
    std::optional<IoError> failure = replace_whole(salt.value_or(first_salt_), bytes);
    current_ = !failure;
    return failure;
  }
  if (!current_) {
    // After a failure, or before a journal taken over was rewritten, records would not follow
    // what the file holds: they wait for the next rewrite.
    return std::nullopt;
  }
  std::optional<IoError> failure = write_at_end(file_->fd(), bytes);
  if (!failure) {
    failure = flush(file_->fd());
  }
  current_ = !failure;
  return failure;
}

std::optional<IoError> Writer::replace_whole(std::uint64_t salt, const std::string& bytes) {
  if (!header_) {
    header_ = make_header_();
  }
  header_->salt = salt;
  const std::string whole = encode_header(*header_) + bytes;
  if (!file_) {
    // The first journal is made in place: there is nothing it could replace.
    if (auto failure = ensure_folder(folder_)) {
      return failure;
    }
    auto made = JournalFile::create(folder_);
    if (auto* failure = std::get_if<IoError>(&made)) {
      return *failure;
    }
    file_ = std::get<JournalFile>(std::move(made));
    if (auto failure = write_at_end(file_->fd(), whole)) {
      return failure;
    }
    return flush(file_->fd());
  }
  std::filesystem::path temporary = file_->path();
  temporary.replace_extension(std::string(rewriting_extension));
  ::unlink(temporary.c_str());
  auto made = JournalFile::create_at(temporary);
  if (auto* failure = std::get_if<IoError>(&made)) {
    return *failure;
  }
  JournalFile fresh = std::get<JournalFile>(std::move(made));
  std::optional<IoError> failure = write_at_end(fresh.fd(), whole);
  if (!failure) {
    failure = flush(fresh.fd());
  }
  if (!failure) {
    failure = fresh.rename_to(file_->path());
  }
  if (failure) {
    fresh.remove();
    return failure;
  }
  // The old file's name now belongs to the new one, which holds its own lock.
  file_ = std::move(fresh);
  return std::nullopt;
}

}  // namespace fileward::journal
