#pragma once

// File names of paths, with "/" as the only separator.

#include <string>
#include <string_view>

namespace klio {

// The part after the last "/" (the whole path when there is none).
std::string fileNameOf(std::string_view path);
// The file name without its last extension ("a.b" for "/x/a.b.parser").
std::string fileStemOf(std::string_view path);
// The extension of the file-name part with its dot, in ASCII lower case; empty
// when the file name has no dot.
std::string lowerExtensionOf(std::string_view path);
// The text after the last dot of the file-name part replaced by `extension`
// (given with its dot); a file name without a dot gets it appended.
std::string replaceExtension(std::string_view path, std::string_view extension);
// The own name of a folder, also for "." or a path with a trailing slash (the
// last part of its canonical path); it names a campaign's outputs.
std::string folderNameOf(const std::string& folder);

}  // namespace klio
