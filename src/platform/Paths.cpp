/*
 * Splits paths at the last "/" only; each helper finds where the file name starts, then looks for
 * a dot inside that part.
 */
#include "platform/Paths.h"

#include "platform/AsciiCase.h"

#include <filesystem>
#include <system_error>

namespace klio {

namespace {

// Where the file-name part of the path begins.
std::size_t fileNameStart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  // For "a/b" the slash is at 1, so the name starts at 2; with no slash it starts at 0.
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string fileNameOf(std::string_view path) { return std::string(path.substr(fileNameStart(path))); }

std::string fileStemOf(std::string_view path) {
  const std::string_view name = path.substr(fileNameStart(path));
  // With no dot, find_last_of gives npos and substr keeps the whole name; ".bashrc" has its dot at
  // 0 and yields an empty stem.
  return std::string(name.substr(0, name.find_last_of('.')));
}

std::string lowerExtensionOf(std::string_view path) {
  const std::string_view name = path.substr(fileNameStart(path));
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  return asciiLower(name.substr(dot));
}

std::string replaceExtension(std::string_view path, std::string_view extension) {
  const std::size_t dot = path.find_last_of('.');
  // A dot before the name start belongs to a folder, as in "x.d/file", so the whole path is kept
  // and the extension appended.
  std::string result(dot == std::string_view::npos || dot < fileNameStart(path) ? path : path.substr(0, dot));
  result += extension;
  return result;
}

std::string folderNameOf(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(folder, ec);
  if (ec) p = std::filesystem::path(folder).lexically_normal();
  // A trailing slash leaves an empty file name, so "a/b/" becomes "a/b" and yields "b".
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

}  // namespace klio
