/*
 * stat follows links; when it fails, the identity stays non-existent and compares equal to none.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace klio {

FileIdentity FileIdentity::of(const std::string& path) {
  FileIdentity id;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return id;
  id.exists_ = true;
  id.device_ = info.st_dev;
  id.inode_ = info.st_ino;
  return id;
}

}  // namespace klio
