#pragma once

// An output file that appears only when it is complete.
//
// open(target) creates a temporary file beside the target (same folder, so the
// final rename stays on one file system); write() appends to it; commit()
// closes it and renames it over the target in one step. Until then the target
// is untouched: an older file of that name survives any failure, and readers
// never see a half-written file. A failed write, a failed commit, abandon() and
// the destructor of an uncommitted file all remove the temporary.
//
// A target that exists and is neither a regular file nor a folder (a device,
// a pipe) cannot be replaced by a rename; it is written in place.
//
// The temporary is named "." + target name + ".<pid>-<n>.tmp", created with
// O_EXCL and the usual permissions (0666 less the umask).
//
// Large files: what is written is handed to the disk in steps of 8 MB while
// the rest is still being made, and a replaced file is let go on a thread of
// its own, so that neither its freeing nor the writing out of the new file
// (which file systems that delay allocation do at a rename over an older
// file) holds up the commit.
//
// Not thread-safe: one thread at a time writes (calls from several threads
// must be ordered by the caller). abandon() may be called from the writing
// thread at any time (on a terminate request, say).

#include <cstdint>
#include <string>
#include <string_view>

namespace klio {

class SafeOutputFile {
 public:
  SafeOutputFile() = default;
  // Abandons an uncommitted file.
  ~SafeOutputFile();
  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;

  // Creates the temporary for target (abandoning whatever this object held).
  // False when the folder does not take a new file.
  bool open(const std::string& target);
  // Writes all bytes; false (and failed() from then on) when the system
  // refuses them, for instance on a full disk. After a failure nothing more
  // is written and commit() answers false.
  bool write(std::string_view bytes);
  // Closes the temporary and renames it over the target. True only when every
  // write, the close and the rename succeeded; otherwise the temporary is
  // removed and the target is left as it was. A second commit answers as the
  // first did.
  bool commit();
  // Closes and removes the temporary; the target is left as it was. Does
  // nothing after commit() or when nothing is open.
  void abandon();

  bool failed() const { return failed_; }
  const std::string& target() const { return target_; }
  // The temporary's path while it exists; empty otherwise.
  const std::string& temporaryPath() const { return temporary_; }

  // Writes the whole of bytes to target through a SafeOutputFile; false on
  // any failure (the target then keeps its old content).
  static bool writeWhole(const std::string& target, std::string_view bytes);

 private:
  void closeDescriptor();

  // Written bytes are handed to the disk in steps of this size.
  static constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

  int fd_ = -1;
  std::uint64_t written_ = 0;
  std::uint64_t writebackFrom_ = 0;
  bool failed_ = false;
  bool committed_ = false;
  bool direct_ = false;
  std::string target_;
  std::string temporary_;
};

}  // namespace klio
