#pragma once

// The comma text of a string list, the form string lists take in stored
// objects: items joined by ","; an item holding a character up to the space
// (NUL included), a double quote or a comma is enclosed in double quotes with
// inner quotes doubled; a list of one empty item is written as "" and an empty list as the
// empty text. Reading splits by the same rules; an unquoted space (or any
// character up to the space) also separates items.

#include <string>
#include <string_view>
#include <vector>

namespace klio {

std::string toCommaText(const std::vector<std::string>& items);
std::vector<std::string> fromCommaText(std::string_view text);

}  // namespace klio
