#include "platform/SafeOutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/DiskFlusher.h"
#include "platform/Paths.h"

namespace klio {

namespace {

std::atomic<unsigned> temporaryCounter{0};
std::atomic<bool> unnamedAllowed{true};

constexpr std::size_t kMaxNameBytes = 255;
constexpr int kMaxLinkDepth = 40;
constexpr std::string_view kTemporaryEnd = ".tmp";

// The folder part of a path with its trailing "/" ("" for a bare name).
std::string folderPartOf(const std::string& path) { return path.substr(0, path.size() - fileNameOf(path).size()); }

// The folder as the system calls take it and messages show it: without its
// trailing "/" ("." for the current one, "/" for the root).
std::string folderFor(const std::string& path) {
  std::string folder = folderPartOf(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? std::string(".") : folder;
}

// The longest name the file system of `folder` takes (255 where it cannot
// say).
std::size_t maxNameBytesIn(const std::string& folder) {
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : kMaxNameBytes;
}

bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Reads "<pid>-<counter>" ending at `end` (the start of ".tmp") of name,
// backwards; npos when name does not end that way, else where its "." is.
std::size_t temporaryTail(std::string_view name, pid_t& pid) {
  if (name.size() < kTemporaryEnd.size() || name.substr(name.size() - kTemporaryEnd.size()) != kTemporaryEnd)
    return std::string_view::npos;
  std::size_t i = name.size() - kTemporaryEnd.size();
  const auto digitsBefore = [&](std::size_t& at) {
    const std::size_t end = at;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
    return end - at;
  };
  if (digitsBefore(i) == 0 || i == 0 || name[i - 1] != '-') return std::string_view::npos;
  --i;
  const std::size_t pidEnd = i;
  const std::size_t pidDigits = digitsBefore(i);
  if (pidDigits == 0 || pidDigits > 9 || i == 0 || name[i - 1] != '.') return std::string_view::npos;
  pid = static_cast<pid_t>(std::strtol(std::string(name.substr(i, pidEnd - i)).c_str(), nullptr, 10));
  return i - 1;
}

// Removes the named temporaries of target's file name in `folder` that a
// process which no longer runs left behind (killed while writing, say): only
// regular files of this user whose name is one this class gives.
void removeStaleTemporaries(const std::string& folder, const std::string& fileName) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() < 2 || name[0] != '.') continue;
    pid_t pid = 0;
    const std::size_t dot = temporaryTail(name, pid);
    if (dot == std::string_view::npos || dot < 2) continue;
    // The name part is the target's name or, for a long one, its start.
    const std::string_view part = name.substr(1, dot - 1);
    if (std::string_view(fileName).substr(0, part.size()) != part) continue;
    if (part.size() < fileName.size() && name.size() < kMaxNameBytes - 4) continue;
    if (pid <= 0 || processRuns(pid)) continue;
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid())
      continue;
    ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// Flushes the folder's entries (the rename) to the disk. A file system that
// cannot flush a folder (EINVAL) has nothing to flush.
bool flushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

}  // namespace

SafeOutputFile::~SafeOutputFile() { abandon(); }

void SafeOutputFile::allowUnnamedTemporaries(bool allow) { unnamedAllowed.store(allow); }

std::string SafeOutputFile::temporaryNameFor(std::string_view fileName, pid_t pid, unsigned counter) {
  std::string tail = ".";
  tail.append(std::to_string(pid)).append("-").append(std::to_string(counter)).append(kTemporaryEnd);
  std::size_t keep = fileName.size();
  if (1 + keep + tail.size() > kMaxNameBytes) {
    keep = kMaxNameBytes - 1 - tail.size();
    // Cut at the start of a UTF-8 character, never inside one.
    while (keep > 0 && (static_cast<unsigned char>(fileName[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string name;
  name.reserve(1 + keep + tail.size());
  name.push_back('.');
  name.append(fileName.substr(0, keep));
  name.append(tail);
  return name;
}

std::string SafeOutputFile::resolvedTarget(const std::string& target) {
  std::string path = target;
  for (int depth = 0; depth <= kMaxLinkDepth; ++depth) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    const std::string link(buffer, static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : folderPartOf(path) + link;
  }
  return {};
}

std::string SafeOutputFile::problemWith(const std::string& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return target + " is a folder";
    if (!S_ISREG(info.st_mode)) return {};  // a device or pipe, written in place
  }
  const std::string destination = resolvedTarget(target);
  if (destination.empty()) return target + " is a loop of symbolic links";
  const std::string folder = folderFor(destination);
  if (::stat(folder.c_str(), &info) != 0)
    return errno == ENOTDIR ? folder + " (in " + target + ") is not a folder"
                            : "the folder " + folder + " of " + target + " does not exist";
  if (!S_ISDIR(info.st_mode)) return folder + " (in " + target + ") is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder + " of " + target + " is not writable";
  // The temporary's name is cut to fit, so the target's own is the one that
  // may be too long.
  const std::size_t maxName = maxNameBytesIn(folder);
  const std::string name = fileNameOf(destination);
  if (name.size() > maxName)
    return "its file name is " + std::to_string(name.size()) + " bytes long, more than the " + std::to_string(maxName) +
           " the file system takes";
  return {};
}

bool SafeOutputFile::open(const std::string& target) {
  abandon();
  target_ = target;
  failed_ = false;
  committed_ = false;
  unnamed_ = false;
  keepMode_ = false;
  written_ = 0;
  flushedFrom_ = 0;
  writebackFrom_ = 0;
  struct stat info {};
  // A device or pipe (/dev/stdout, a FIFO) cannot be replaced by a rename:
  // it is written in place, as it stands, reached the way the system
  // follows its links (/dev/stdout names a pipe through /proc).
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    do {
      fd_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    direct_ = fd_ >= 0;
    failed_ = fd_ < 0;
    return fd_ >= 0;
  }
  destination_ = resolvedTarget(target);
  if (destination_.empty()) {
    failed_ = true;
    return false;
  }
  if (::stat(destination_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    keepMode_ = true;
    mode_ = info.st_mode & 07777;
  }
  const std::string folder = folderFor(destination_);
  removeStaleTemporaries(folder, fileNameOf(destination_));
  if (unnamedAllowed.load()) {
    int fd;
    do {
      fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    // Linking it in at the end goes through /proc; without it the file
    // could never get its name.
    struct stat procInfo {};
    if (fd >= 0 && ::stat(("/proc/self/fd/" + std::to_string(fd)).c_str(), &procInfo) == 0) {
      fd_ = fd;
      unnamed_ = true;
      return true;
    }
    if (fd >= 0) ::close(fd);
  }
  return openNamed();
}

bool SafeOutputFile::openNamed() {
  const std::string folder = folderPartOf(destination_);
  const std::string name = fileNameOf(destination_);
  // A name left by an earlier process of the same id is skipped, never reused.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate =
        folder + temporaryNameFor(name, ::getpid(), temporaryCounter.fetch_add(1, std::memory_order_relaxed));
    int fd;
    do {
      fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      fd_ = fd;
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
    if (written_ - flushedFrom_ >= kFlushStep) {
      if (!flusher_) flusher_ = std::make_unique<DiskFlusher>(fd_);
      flusher_->request();
      flushedFrom_ = written_;
    }
  }
  return true;
}

bool SafeOutputFile::endFlushes() {
  if (!flusher_) return true;
  const bool ok = flusher_->finish();
  flusher_.reset();
  return ok;
}

void SafeOutputFile::closeDescriptor() {
  if (fd_ < 0) return;
  // The flushing thread uses the descriptor. Its answer counts only at a
  // commit, which asked for it before.
  endFlushes();
  const int rc = ::close(fd_);
  fd_ = -1;
  // EINTR on close leaves the descriptor closed on Linux; only a real error
  // (a failed deferred write on a network file system, say) counts.
  if (rc != 0 && errno != EINTR) failed_ = true;
}

// Gives the unnamed temporary the target's place: linked in directly where
// no target exists, else under a temporary name renamed over the target.
bool SafeOutputFile::linkIn() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  const std::string folder = folderPartOf(destination_);
  const std::string name = fileNameOf(destination_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate =
        folder + temporaryNameFor(name, ::getpid(), temporaryCounter.fetch_add(1, std::memory_order_relaxed));
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    temporary_ = std::move(candidate);
    if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) return false;
    temporary_.clear();
    return true;
  }
  return false;
}

bool SafeOutputFile::commit() {
  if (committed_) return !failed_;
  if (direct_) {
    closeDescriptor();
    direct_ = false;
    committed_ = !failed_;
    return committed_;
  }
  if (fd_ < 0 && temporary_.empty()) return false;
  // The target's permission bits, then the bytes on the disk before the
  // file takes the target's place.
  if (!failed_ && keepMode_ && ::fchmod(fd_, mode_) != 0) failed_ = true;
  // A write error reported to one of the flushes along the way may not be
  // reported again to the last one.
  if (!endFlushes()) failed_ = true;
  if (!failed_ && ::fsync(fd_) != 0) failed_ = true;
  // A large file being replaced stays open through the rename, so that it
  // is freed when that descriptor is closed, on a thread of its own, and not
  // inside the rename. Freeing a small one costs less than a thread.
  int replaced = -1;
  if (!failed_) {
    replaced = ::open(destination_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (replaced >= 0 && (::fstat(replaced, &info) != 0 || !S_ISREG(info.st_mode) ||
                          static_cast<std::uint64_t>(info.st_size) < kWritebackStep)) {
      ::close(replaced);
      replaced = -1;
    }
  }
  bool placed = false;
  if (!failed_) {
    if (unnamed_) {
      placed = linkIn();
      closeDescriptor();
    } else {
      closeDescriptor();
      placed = !failed_ && std::rename(temporary_.c_str(), destination_.c_str()) == 0;
      if (placed) temporary_.clear();
    }
  }
  if (placed && !failed_) {
    committed_ = true;
    if (replaced >= 0) std::thread([replaced] { ::close(replaced); }).detach();
    // The rename reaches the disk with the folder. The file is in place
    // whatever this answers, so a failure is only reported.
    if (!flushFolder(folderFor(destination_))) failed_ = true;
    return !failed_;
  }
  if (replaced >= 0) ::close(replaced);
  failed_ = true;
  abandon();
  return false;
}

void SafeOutputFile::abandon() {
  closeDescriptor();
  direct_ = false;
  unnamed_ = false;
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
