#include "spectra/CommaText.h"

namespace klio {

namespace {

inline bool isBlank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string toCommaText(const std::vector<std::string>& items) {
  if (items.size() == 1 && items[0].empty()) return "\"\"";
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& s = items[i];
    // Quoted when it holds a blank, any control character (NUL included), a
    // double quote or a comma.
    bool quote = false;
    for (const char c : s) {
      if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',') {
        quote = true;
        break;
      }
    }
    if (!quote) {
      out += s;
      continue;
    }
    out.push_back('"');
    for (const char c : s) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

std::vector<std::string> fromCommaText(std::string_view text) {
  std::vector<std::string> items;
  text = text.substr(0, text.find('\0'));  // the text ends at a NUL
  std::size_t p = 0;
  const std::size_t n = text.size();
  while (p < n && isBlank(text[p])) ++p;
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      // Quoted item: doubled quotes stand for one; a missing closing quote
      // takes the rest of the text.
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      const std::size_t start = p;
      while (p<n&& static_cast<unsigned char>(text[p])> ' ' && text[p] != ',') ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    while (p < n && isBlank(text[p])) ++p;
    if (p < n && text[p] == ',') {
      if (p + 1 == n) items.emplace_back();  // a trailing comma ends with an empty item
      ++p;
      while (p < n && isBlank(text[p])) ++p;
    }
  }
  return items;
}

}  // namespace klio
