#pragma once

// Names and checks the exporters share around their output file (the file
// itself is a SafeOutputFile: written beside the target, renamed when complete).

#include <string>
#include <string_view>

namespace klio {

// "Writing to file " + file name without folder + " failed."
std::string writingFailedMessage(std::string_view path);

// True when every byte is 7-bit ASCII.
bool isAscii(std::string_view bytes);

}  // namespace klio
