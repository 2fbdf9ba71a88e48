#pragma once

// An output file that appears only when it is complete.
//
// open(target) creates a temporary file in the target's folder (so that the
// final rename stays on one file system); write() appends to it; commit()
// flushes it to the disk, puts it in the target's place in one step and then
// flushes the folder. Until then the target is untouched: an older file of
// that name survives any failure, readers never see a half-written file, and
// after a power cut the folder holds either the older or the whole newer file.
// A failed write, a failed commit, abandon() and the destructor of an
// uncommitted file all remove the temporary.
//
// The temporary has no name where the file system allows it (O_TMPFILE): a
// process killed while writing leaves nothing behind. It is given a name only
// at the commit, for the instant between linking it in and renaming it over
// the target (a new target gets it linked in directly). Where unnamed files
// are not possible it is named "." + target name + ".<pid>-<n>.tmp" (the
// target name shortened so that the whole stays within 255 bytes), created
// with O_EXCL; open() removes such files of the same target left by a process
// that no longer runs.
//
// A target that is a symbolic link is written through: the file it points at
// (following a chain of links) is replaced and the link stays. A target that
// exists keeps its permission bits; a new one gets the usual ones (0666 less
// the umask). A target that exists and is neither a regular file nor a folder
// (a device, a pipe) cannot be replaced by a rename; it is written in place.
//
// Large files: what is written is handed to the disk in steps of 8 MB while
// the rest is still being made, flushed to the disk every 32 MB on a thread
// of its own (platform/DiskFlusher.h), and a replaced file is let go on a
// thread of its own, so that neither its freeing nor the writing out and
// flushing of the new file holds up the commit.
//
// Not thread-safe: one thread at a time writes (calls from several threads
// must be ordered by the caller). abandon() may be called from the writing
// thread at any time (on a terminate request, say).

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DiskFlusher.h"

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
  // Flushes the temporary, puts it in the target's place and flushes the
  // folder. True only when every write, the flushes and the rename
  // succeeded; otherwise the temporary is removed and the target is left as
  // it was. A second commit answers as the first did.
  bool commit();
  // Closes and removes the temporary; the target is left as it was. Does
  // nothing after commit() or when nothing is open.
  void abandon();

  bool failed() const { return failed_; }
  const std::string& target() const { return target_; }
  // The named temporary's path while it exists; empty otherwise (also while
  // an unnamed temporary is being written).
  const std::string& temporaryPath() const { return temporary_; }

  // Writes the whole of bytes to target through a SafeOutputFile; false on
  // any failure (the target then keeps its old content).
  static bool writeWhole(const std::string& target, std::string_view bytes);

  // Why target cannot be written, checked without writing anything: its
  // folder is missing, is no folder or is not writable, or its name is longer
  // than the folder's file system takes. Empty when it can. Follows a target
  // that is a symbolic link to the file it points at.
  static std::string problemWith(const std::string& target);

  // The file the bytes of target go to: target itself, or where the chain
  // of symbolic links that target is ends. Empty when the chain loops.
  static std::string resolvedTarget(const std::string& target);

  // Whether open() may use unnamed temporaries (true by default); false
  // makes every temporary a named one, as on file systems without them.
  static void allowUnnamedTemporaries(bool allow);

  // The named temporary's name for target's file name and a process and
  // counter: at most 255 bytes, the file name cut (at a character's start)
  // where needed.
  static std::string temporaryNameFor(std::string_view fileName, pid_t pid, unsigned counter);

 private:
  void closeDescriptor();
  bool openNamed();
  bool linkIn();

  // Stops the flushes (waiting for one that runs); false when one failed.
  bool endFlushes();

  // Written bytes are handed to the disk in steps of this size
  static constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
  // and flushed in steps of this one.
  static constexpr std::uint64_t kFlushStep = std::uint64_t{32} << 20;

  int fd_ = -1;
  std::uint64_t written_ = 0;
  std::uint64_t writebackFrom_ = 0;
  std::uint64_t flushedFrom_ = 0;
  std::unique_ptr<DiskFlusher> flusher_;
  bool failed_ = false;
  bool committed_ = false;
  bool direct_ = false;
  bool unnamed_ = false;
  bool keepMode_ = false;
  mode_t mode_ = 0;
  std::string target_;
  std::string destination_;  // target_ with its links followed
  std::string temporary_;
};

}  // namespace klio
