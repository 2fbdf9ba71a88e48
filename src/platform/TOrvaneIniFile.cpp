/*
 * Reads and writes an INI file on each call. Every read loads and parses the whole file into a
 * list of sections. Every write loads it the same way, changes that list, then formats and stores
 * all of it again. parse and format convert between text and the Section/Entry lists, and load and
 * store wrap them with file checks. fileProblem decides both that a bad file reads as empty and
 * that store refuses to write over it. Keys and section names are matched through sameText, so a
 * write finds the same entry a read would find.
 */
#include "platform/TOrvaneIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/SafeOutputFile.h"

namespace klio {

namespace {

std::string_view trim(std::string_view s) {
  // The six ASCII blanks; bytes above 0x7F, as in UTF-8 text, are never trimmed.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

using Sections = std::vector<TOrvaneIniFile::Section>;

// Gives the first section whose name matches without regard to case; parse merges equal names, so
// a parsed list holds at most one.
const TOrvaneIniFile::Section* findSection(const Sections& sections, std::string_view name) {
  for (const auto& s : sections)
    if (sameText(s.name, name)) return &s;
  return nullptr;
}

// The same search, giving a pointer through which the writers change their loaded copy.
TOrvaneIniFile::Section* findSection(Sections& sections, std::string_view name) {
  for (auto& s : sections)
    if (sameText(s.name, name)) return &s;
  return nullptr;
}

// A key and value as writeString stores them: the value cut at a line break
// (so that it can never add lines to the file), blanks around both removed.
TOrvaneIniFile::Entry cleanEntry(std::string_view key, std::string_view value) {
  // Example: the value "a\r\nb" is cut to "a", so the key and its value stay on one line when
  // formatted.
  const std::size_t lineBreak = value.find_first_of("\r\n");
  if (lineBreak != std::string_view::npos) value = value.substr(0, lineBreak);
  return TOrvaneIniFile::Entry{std::string(trim(key)), std::string(trim(value))};
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) { return equalsIgnoringAsciiCase(a, b); }

TOrvaneIniFile::TOrvaneIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::vector<TOrvaneIniFile::Section> TOrvaneIniFile::parse(std::string_view text) {
  Sections sections;
  // Section names seen, lower-cased, to their index: a file of many sections
  // is read in one pass, not a search of all before it per section.
  std::unordered_map<std::string, std::size_t> byName;
  // Null until the first section header, so entries before it are dropped.
  Section* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Either CR or LF ends a line; the loop below then skips the whole run of breaks, so "\r\n",
    // "\n" and blank lines all act as one separator.
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(pos, end - pos));
    pos = end;
    while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;

    // Comments are recognised only at the start of a line: "key=a;b" keeps ";b" in its value.
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // Without "]" the rest of the line is the name, so "[Main" gives "Main"; text after "]" is
      // ignored.
      const std::size_t close = line.find(']');
      const std::string_view name =
          trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      // A section of a name seen before continues that section.
      const auto [it, added] = byName.try_emplace(asciiLower(name), sections.size());
      if (added) sections.push_back(Section{std::string(name), {}});
      // Taken by index after push_back, which may move the vector's elements and leave an older
      // pointer dangling.
      current = &sections[it->second];
      continue;
    }
    if (current == nullptr) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    // Example: a value of 200 000 bytes keeps its first 131 072.
    if (value.size() > kMaxValueLength) value = value.substr(0, kMaxValueLength);
    // Duplicate keys are all kept here; the readers take the first match.
    current->entries.push_back(Entry{std::string(key), std::string(value)});
  }
  return sections;
}

std::string TOrvaneIniFile::format(const std::vector<Section>& sections) {
  std::string out;
  bool first = true;
  for (const auto& s : sections) {
    // A blank line separates sections; the text ends with the last entry's CR LF, or is empty when
    // there are no sections.
    if (!first) out += "\r\n";
    first = false;
    out += "[" + s.name + "]\r\n";
    for (const auto& e : s.entries) out += e.key + "=" + e.value + "\r\n";
  }
  return out;
}

std::string TOrvaneIniFile::fileProblem() const {
  struct stat info {};
  // stat follows symbolic links, so a link is judged by its target's type and size.
  if (::stat(fileName_.c_str(), &info) != 0) return {};  // missing: read as empty, made when written
  const std::string tail = "; the default settings are used and nothing is saved to it.";
  if (!S_ISREG(info.st_mode)) return "The settings file " + fileName_ + " is not a regular file" + tail;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize)
    return "The settings file " + fileName_ + " is " + std::to_string(info.st_size) + " bytes long, more than the " +
           std::to_string(kMaxFileSize) + " bytes a settings file may hold" + tail;
  return {};
}

std::vector<TOrvaneIniFile::Section> TOrvaneIniFile::load() const {
  // A problem file reads as no sections, so every read gives its default.
  if (!fileProblem().empty()) return {};
  // Opened without waiting (a FIFO put in its place meanwhile never blocks)
  // and looked at again through the descriptor; never read beyond the limit.
  const int fd = ::open(fileName_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // One byte more than the limit is asked for, so that a file that grew past kMaxFileSize after
    // fileProblem can be told apart from one exactly at the limit.
    text.resize(static_cast<std::size_t>(kMaxFileSize) + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // Example: with the 8 388 608-byte limit, reading 8 388 609 bytes means the file is now too
    // large, so it reads as empty; a short read stops at the file's end or at an error.
    text.resize(got > kMaxFileSize ? 0 : got);
  }
  ::close(fd);
  // A UTF-8 byte-order mark is not part of the first line.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // When open or fstat fails, or the descriptor is not a regular file, text stays empty and this
  // gives no sections.
  return parse(text);
}

void TOrvaneIniFile::store(const std::vector<Section>& sections) const {
  // What was not read is never written over: the file keeps what it holds.
  if (const std::string problem = fileProblem(); !problem.empty()) throw Error(problem);
  // Written whole beside the file and renamed over it: a failure leaves the
  // file as it was.
  if (!SafeOutputFile::writeWhole(fileName_, format(sections)))
    throw Error("Writing to file " + fileName_ + " failed.");
}

std::string TOrvaneIniFile::readString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue) const {
  // Loads and parses the whole file on each call; readSectionEntries reads many keys in one pass.
  const Sections sections = load();
  if (const Section* s = findSection(sections, section))
    for (const auto& e : s->entries)
      if (sameText(e.key, key)) return e.value;
  return std::string(defaultValue);
}

std::vector<std::string> TOrvaneIniFile::readSection(std::string_view section) const {
  std::vector<std::string> keys;
  // Keys are moved out of the temporary entries, which are not used again.
  for (Entry& e : readSectionEntries(section)) keys.push_back(std::move(e.key));
  return keys;
}

std::vector<TOrvaneIniFile::Entry> TOrvaneIniFile::readSectionEntries(std::string_view section) const {
  std::vector<Entry> entries;
  Sections sections = load();
  if (Section* s = findSection(sections, section)) {
    // Holds the lower-cased keys seen so far; a later equal key is skipped, so each key keeps the
    // value readString returns for it.
    std::unordered_set<std::string> seen;
    for (Entry& e : s->entries)
      if (seen.insert(asciiLower(e.key)).second) entries.push_back(std::move(e));
  }
  return entries;
}

bool TOrvaneIniFile::sectionExists(std::string_view section) const {
  const Sections sections = load();
  return findSection(sections, section) != nullptr;
}

void TOrvaneIniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  // Cleaned before the search, so "  Key " finds and replaces an entry "Key".
  Entry clean = cleanEntry(key, value);
  Sections sections = load();
  Section* s = findSection(sections, section);
  if (s == nullptr) {
    // A missing section is appended with its name trimmed, as parse stores names.
    sections.push_back(Section{std::string(trim(section)), {}});
    s = &sections.back();
  }
  bool done = false;
  for (auto& e : s->entries) {
    if (sameText(e.key, clean.key)) {
      e.value = std::move(clean.value);
      done = true;
      break;
    }
  }
  // Only the first equal key is replaced; later duplicates stay in the file, and readers keep
  // finding this one.
  if (!done) s->entries.push_back(std::move(clean));
  // The whole file is rewritten even for one value; when fileProblem reports a problem this throws
  // without writing.
  store(sections);
}

void TOrvaneIniFile::deleteKey(std::string_view section, std::string_view key) {
  Sections sections = load();
  Section* s = findSection(sections, section);
  if (s == nullptr) return;
  const auto before = s->entries.size();
  // Every entry of the key is removed, later duplicates too.
  std::erase_if(s->entries, [&](const Entry& e) { return sameText(e.key, key); });
  // Nothing is written when nothing matched, so deleting a missing key never creates or rewrites
  // the file.
  if (s->entries.size() != before) store(sections);
}

void TOrvaneIniFile::eraseSection(std::string_view section) {
  Sections sections = load();
  const auto before = sections.size();
  std::erase_if(sections, [&](const Section& s) { return sameText(s.name, section); });
  if (sections.size() != before) store(sections);
}

void TOrvaneIniFile::replaceSection(std::string_view section, const std::vector<Entry>& entries) {
  Sections sections = load();
  const auto before = sections.size();
  std::erase_if(sections, [&](const Section& s) { return sameText(s.name, section); });
  // An empty list acts as eraseSection: the file is written only if a section was removed.
  if (entries.empty()) {
    if (sections.size() != before) store(sections);
    return;
  }
  Section replaced{std::string(trim(section)), {}};
  // Maps each lower-cased key to its index in the new section.
  std::unordered_map<std::string, std::size_t> byKey;
  for (const Entry& e : entries) {
    Entry clean = cleanEntry(e.key, e.value);
    // Example: the entries ("Width","10") and ("width","20") give one entry "Width=20", in the
    // first one's place.
    const auto [it, added] = byKey.try_emplace(asciiLower(clean.key), replaced.entries.size());
    if (added)
      replaced.entries.push_back(std::move(clean));
    else
      replaced.entries[it->second].value = std::move(clean.value);
  }
  // The new section always goes to the end, even when the old one was elsewhere, so its place in
  // the file can change.
  sections.push_back(std::move(replaced));
  store(sections);
}

}  // namespace klio
