#pragma once

// UTF-16 texts of the binary project forms.
//
// The project log and the extension-table names of LVB files store a text as
// its length L in UTF-16 code units followed by only the first L bytes of its
// UTF-16LE encoding (L bytes, not 2·L). Stored files rely on this, so the
// writer keeps doing it; the reader makes a text of L code units whose first L
// bytes come from the stream and whose remaining bytes are zero.

#include <string>
#include <string_view>

#include "platform/Codepage.h"  // utf8ToUtf16, utf16ToUtf8

namespace klio {

class BinaryStream;

void writeLBytesText(BinaryStream& stream, std::u16string_view text);
std::u16string readLBytesText(BinaryStream& stream, std::string_view what);

}  // namespace klio
