#pragma once

// The output file of an exporter: created (or truncated) at the start, written
// in whole blocks, closed at the end. Every failure is remembered, so that the
// exporter can stop at the first one and report it once.

#include <string>
#include <string_view>

namespace klio {

class ExportFile {
 public:
  ExportFile() = default;
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Creates the file, replacing an existing one. False when that fails.
  bool create(const std::string& path);
  // Writes all bytes; false (and failed() from then on) when the system
  // refuses them, for instance on a full disk.
  bool write(std::string_view bytes);
  // Closes the file; false when closing reports a failure (or the file was not
  // open). A second close does nothing and answers true.
  bool close();

  bool isOpen() const { return fd_ >= 0; }
  bool failed() const { return failed_; }

 private:
  int fd_ = -1;
  bool failed_ = false;
};

// The file name of a path without its folder.
std::string fileNameWithoutFolder(std::string_view path);

// "Writing to file " + file name without folder + " failed."
std::string writingFailedMessage(std::string_view path);

// True when every byte is 7-bit ASCII.
bool isAscii(std::string_view bytes);

}  // namespace klio
