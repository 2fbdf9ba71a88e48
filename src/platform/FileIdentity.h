#pragma once

// Which file a path names, as the file system knows it (device and inode):
// two paths name the same file when they are equal, when one is a link to
// the other, or when they are hard links of one file. A command that reads
// one file and writes another checks with it that the output is not the
// input before anything is written.

#include <sys/types.h>

#include <string>

namespace klio {

class FileIdentity {
 public:
  // The file at path, links followed; none() when nothing is there.
  static FileIdentity of(const std::string& path);

  bool exists() const { return exists_; }
  // Both name an existing file, and the same one.
  bool operator==(const FileIdentity& other) const {
    return exists_ && other.exists_ && device_ == other.device_ && inode_ == other.inode_;
  }

 private:
  bool exists_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// True when both paths name one existing file.
inline bool sameFile(const std::string& a, const std::string& b) { return FileIdentity::of(a) == FileIdentity::of(b); }

}  // namespace klio
