#include "export/ExportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace klio {

ExportFile::~ExportFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ExportFile::create(const std::string& path) {
  if (fd_ >= 0) close();
  failed_ = false;
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) failed_ = true;
  return fd_ >= 0;
}

bool ExportFile::write(std::string_view bytes) {
  if (fd_ < 0 || failed_) {
    failed_ = true;
    return false;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    if (n == 0) {
      failed_ = true;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ExportFile::close() {
  if (fd_ < 0) return !failed_;
  const int rc = ::close(fd_);
  fd_ = -1;
  // EINTR on close leaves the descriptor closed on Linux; only a real error
  // (a failed deferred write on a network file system, say) counts.
  if (rc != 0 && errno != EINTR) failed_ = true;
  return !failed_;
}

std::string fileNameWithoutFolder(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string writingFailedMessage(std::string_view path) {
  return "Writing to file " + fileNameWithoutFolder(path) + " failed.";
}

bool isAscii(std::string_view bytes) {
  unsigned char any = 0;
  for (char c : bytes) any |= static_cast<unsigned char>(c);
  return (any & 0x80u) == 0;
}

}  // namespace klio
