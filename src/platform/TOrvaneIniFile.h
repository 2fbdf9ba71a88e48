#pragma once

// An INI file: sections (a line "[name]") holding lines "key=value". Section
// and key names are compared without regard to letter case (ASCII). A value
// is read whole up to 131 072 characters; a longer one is cut to that length.
//
// Every call works on the file itself, like the system profile functions:
// reads take the file as it is now (a missing file reads as empty), writes
// change the one line and write the whole file back through a temporary file
// renamed over it. Text is kept as UTF-8 bytes; lines end in CR LF.
//
// Parsing rules: blanks around section names, keys and values are removed;
// lines beginning with ";" or "#", blank lines, lines without "=" and lines
// before the first section are ignored (and dropped when the file is written
// back); of two equal keys in a section the first is read. Two sections of
// one name read as one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klio {

class TOrvaneIniFile {
 public:
  static constexpr std::size_t kMaxValueLength = 131072;
  // The largest settings file read; far beyond what a window stores.
  static constexpr std::uint64_t kMaxFileSize = std::uint64_t{8} << 20;

  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  explicit TOrvaneIniFile(std::string fileName);

  const std::string& fileName() const { return fileName_; }

  // Why the file is not used: it exists but is not a regular file (a FIFO,
  // a device, a link to one) or is larger than kMaxFileSize. Such a file
  // reads as empty (every read gives its default) and is never written over
  // (writes throw klio::Error with this text). Empty when the file is fine
  // or missing.
  std::string fileProblem() const;

  // The value, or `defaultValue` when the section or key is missing.
  std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // The keys of the section in file order (each once).
  std::vector<std::string> readSection(std::string_view section) const;
  // The entries of the section in file order, each key once with the value
  // readString gives for it: a whole section from one read of the file.
  std::vector<Entry> readSectionEntries(std::string_view section) const;
  bool sectionExists(std::string_view section) const;

  // Writes the value (a new key goes to the end of its section, a new section
  // to the end of the file). A value holding a line break is cut at it, so
  // that a value can never add lines to the file. Throws klio::Error when the
  // file cannot be written.
  void writeString(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key; nothing happens when it is missing.
  void deleteKey(std::string_view section, std::string_view key);
  // Removes the section with all its keys.
  void eraseSection(std::string_view section);
  // Replaces the section by one at the end of the file holding `entries`,
  // each cleaned as writeString cleans it (of two equal keys the later value
  // stays, in the earlier one's place), in one write of the file: a failed
  // write leaves the file as it was. No entries: the section is removed.
  void replaceSection(std::string_view section, const std::vector<Entry>& entries);

  // ---- the text form, for the file and for tests ----
  static std::vector<Section> parse(std::string_view text);
  static std::string format(const std::vector<Section>& sections);

 private:
  std::vector<Section> load() const;
  void store(const std::vector<Section>& sections) const;

  std::string fileName_;
};

// ASCII comparison without regard to letter case.
bool sameText(std::string_view a, std::string_view b);

}  // namespace klio
