#pragma once

// JSON text writers.
//
// Compact form: no white space, members in stored order, numbers with their
// stored text, true/false/null, strings escaped as: `\"`, `\\`, `\/`, `\b`,
// `\t`, `\n`, `\f`, `\r`; every other character below 32 and every character
// above 127 as `\u` + four upper-case hex digits per UTF-16 code unit (a
// surrogate pair for code points above U+FFFF).
//
// Pretty form: the same escapes, four-space indentation, one element or member
// per line, members as `"name": value`, empty arrays/objects as [] and {}.

#include <string>
#include <string_view>

#include "json/Value.h"

namespace klio::json {

void appendCompact(std::string& out, Value v);
std::string toCompact(Value v);

void appendPretty(std::string& out, Value v, int indent = 4);
std::string toPretty(Value v, int indent = 4);

// The compact writer's string escaping, with the surrounding quotes.
void appendQuotedString(std::string& out, std::string_view utf8);

// Escaping of record texts (the texts model records write by concatenation):
// backslash and double quote are escaped, control characters below 32 become
// `\b \t \n \f \r` or `\u00XX`; everything else, "/" and non-ASCII included,
// is written as it is. No surrounding quotes.
void appendRecordEscaped(std::string& out, std::string_view text);
std::string recordEscaped(std::string_view text);

}  // namespace klio::json
