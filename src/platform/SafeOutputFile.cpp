#include "platform/SafeOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/Paths.h"

namespace klio {

namespace {

std::atomic<unsigned> temporaryCounter{0};

// "dir/.name.<pid>-<n>.tmp" for "dir/name".
std::string temporaryNameFor(const std::string& target) {
  const std::string name = fileNameOf(target);
  const std::string folder = target.substr(0, target.size() - name.size());
  return folder + "." + name + "." + std::to_string(::getpid()) + "-" +
         std::to_string(temporaryCounter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
}

}  // namespace

SafeOutputFile::~SafeOutputFile() { abandon(); }

bool SafeOutputFile::open(const std::string& target) {
  abandon();
  target_ = target;
  failed_ = false;
  committed_ = false;
  // A device or pipe (/dev/stdout, a FIFO) cannot be replaced by a rename:
  // it is written in place, as it stands.
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    do {
      fd_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    direct_ = fd_ >= 0;
    failed_ = fd_ < 0;
    return fd_ >= 0;
  }
  // A name left by an earlier process of the same id is skipped, never reused.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = temporaryNameFor(target);
    int fd;
    do {
      fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      fd_ = fd;
      written_ = 0;
      writebackFrom_ = 0;
      temporary_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) break;
  }
  failed_ = true;
  return false;
}

bool SafeOutputFile::write(std::string_view bytes) {
  if (fd_ < 0 || failed_) {
    failed_ = true;
    return false;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  written_ += bytes.size();
  if (!direct_ && written_ - writebackFrom_ >= kWritebackStep) {
    // Only starts the writing out; a failure here changes nothing.
    ::sync_file_range(fd_, static_cast<off_t>(writebackFrom_), static_cast<off_t>(written_ - writebackFrom_),
                      SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = written_;
  }
  return true;
}

void SafeOutputFile::closeDescriptor() {
  if (fd_ < 0) return;
  const int rc = ::close(fd_);
  fd_ = -1;
  // EINTR on close leaves the descriptor closed on Linux; only a real error
  // (a failed deferred write on a network file system, say) counts.
  if (rc != 0 && errno != EINTR) failed_ = true;
}

bool SafeOutputFile::commit() {
  if (committed_) return true;
  if (direct_) {
    closeDescriptor();
    direct_ = false;
    committed_ = !failed_;
    return committed_;
  }
  if (temporary_.empty()) return false;
  closeDescriptor();
  // A large file being replaced stays open through the rename, so that it
  // is freed when that descriptor is closed, on a thread of its own, and not
  // inside the rename. Freeing a small one costs less than a thread.
  int replaced = -1;
  if (!failed_) {
    replaced = ::open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (replaced >= 0 && (::fstat(replaced, &info) != 0 || !S_ISREG(info.st_mode) ||
                          static_cast<std::uint64_t>(info.st_size) < kWritebackStep)) {
      ::close(replaced);
      replaced = -1;
    }
  }
  if (!failed_ && std::rename(temporary_.c_str(), target_.c_str()) == 0) {
    temporary_.clear();
    committed_ = true;
    if (replaced >= 0) std::thread([replaced] { ::close(replaced); }).detach();
    return true;
  }
  if (replaced >= 0) ::close(replaced);
  failed_ = true;
  abandon();
  return false;
}

void SafeOutputFile::abandon() {
  closeDescriptor();
  direct_ = false;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool SafeOutputFile::writeWhole(const std::string& target, std::string_view bytes) {
  SafeOutputFile file;
  return file.open(target) && file.write(bytes) && file.commit();
}

}  // namespace klio
