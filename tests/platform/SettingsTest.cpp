// The INI file and the settings store: text form, stored properties applied
// in store order, the name/value encodings and window placement.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <map>

#include "platform/Error.h"
#include "platform/PropertyTable.h"
#include "platform/TOrvaneIniFile.h"
#include "platform/TOrvaneSettings.h"
#include "support/ScratchFolder.h"

namespace klio {
namespace {

using testing::readBytes;
using testing::ScratchFolder;

// Writes the bytes exactly as given, with no line-end conversion, so each test controls CR LF
// versus LF.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

TEST(TOrvaneIniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
  ScratchFolder dir;
  const std::string path = dir.file("a.ini");
  // The text mixes CR LF and LF line ends and includes a comment, a key before any section, a line
  // without '=', blanks around a key and its value, and the same section twice in different case.
  writeBytes(path,
             "; comment\r\nstray=before any section\r\n[Form_Main]\r\n cb_a.Checked = True \r\nno equals sign\r\n"
             "cb_a.checked=second\r\n\r\n[common]\nx=1\n[FORM_MAIN]\nlast=3");
  TOrvaneIniFile ini(path);
  EXPECT_EQ(ini.readString("form_main", "CB_A.CHECKED", "d"), "True");  // first of two equal keys, blanks removed
  EXPECT_EQ(ini.readString("common", "X", "d"), "1");
  EXPECT_EQ(ini.readString("common", "y", "d"), "d");
  EXPECT_EQ(ini.readString("nosuch", "x", "d"), "d");
  // Keys are listed in file order across both [Form_Main] and [FORM_MAIN]. A repeated key keeps
  // its first spelling, and the line without '=' is not listed.
  EXPECT_EQ(ini.readSection("form_main"), (std::vector<std::string>{"cb_a.Checked", "last"}));
  EXPECT_TRUE(ini.readSection("nosuch").empty());
  // The stray key before any section does not make a section of its own.
  EXPECT_FALSE(ini.sectionExists("stray"));

  TOrvaneIniFile missing(dir.file("missing.ini"));
  // A file that does not exist reads as empty, so every read gives its default.
  EXPECT_EQ(missing.readString("s", "k", "default"), "default");
  EXPECT_TRUE(missing.readSection("s").empty());
}

TEST(TOrvaneIniFile, WritesCrLfLinesAndChangesOneValueInPlace) {
  ScratchFolder dir;
  const std::string path = dir.file("b.ini");
  TOrvaneIniFile ini(path);
  // Each write goes straight to the file, and the first one creates it. A key of another case
  // replaces the value where it stands, and new keys join the end of their section. Sections are
  // separated by an empty line, and every line ends in CR LF.
  ini.writeString("form_main", "cb_a.checked", "True");
  ini.writeString("common", "count", "3");
  ini.writeString("FORM_MAIN", "CB_A.CHECKED", "False");  // same key, other case
  ini.writeString("form_main", "fd_input.directory", "/data/x");
  EXPECT_EQ(readBytes(path),
            "[form_main]\r\ncb_a.checked=False\r\nfd_input.directory=/data/x\r\n\r\n[common]\r\ncount=3\r\n");

  ini.deleteKey("form_main", "cb_a.checked");
  // Deleting keys or a section, matched in any case, removes their lines along with the blank
  // separator line.
  ini.eraseSection("COMMON");
  EXPECT_EQ(readBytes(path), "[form_main]\r\nfd_input.directory=/data/x\r\n");
}

TEST(TOrvaneIniFile, AFileThatCannotBeWrittenIsAnErrorAndStaysAsItWas) {
  ScratchFolder dir;
  // The folder does not exist, so the write throws Error naming the path and creates nothing, not
  // even a folder.
  TOrvaneIniFile missingFolder(dir.file("no/such/folder/a.ini"));
  try {
    missingFolder.writeString("s", "k", "v");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Writing to file " + dir.file("no/such/folder/a.ini") + " failed.");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TOrvaneIniFile, OnlyARegularFileOfBoundedSizeIsUsed) {
  // A FIFO (would block the reader), links to endless devices, a folder and
  // an oversized file: every read gives its default at once, the problem
  // says why, and a write throws it and leaves the thing as it was.
  ScratchFolder dir;
  // Every problem message ends with this same tail.
  const std::string tail = "; the default settings are used and nothing is saved to it.";
  ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.ini");
  std::filesystem::create_symlink("/dev/urandom", dir.path() / "random.ini");
  std::filesystem::create_directory(dir.path() / "folder.ini");
  const std::string big = dir.file("big.ini");
  std::ofstream(big, std::ios::binary) << "[common]\r\nk=v\r\n";
  // One byte past kMaxFileSize, so the message shows both sizes.
  std::filesystem::resize_file(big, TOrvaneIniFile::kMaxFileSize + 1);
  struct Case {
    std::string file;
    std::string problem;
  };
  const std::vector<Case> cases{
      {dir.file("fifo.ini"), "The settings file " + dir.file("fifo.ini") + " is not a regular file" + tail},
      {dir.file("zero.ini"), "The settings file " + dir.file("zero.ini") + " is not a regular file" + tail},
      {dir.file("random.ini"), "The settings file " + dir.file("random.ini") + " is not a regular file" + tail},
      {dir.file("folder.ini"), "The settings file " + dir.file("folder.ini") + " is not a regular file" + tail},
      {big, "The settings file " + big +
                " is 8388609 bytes long, more than the 8388608 bytes a settings file may hold" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TOrvaneIniFile file(c.file);
    // The problem is reported by fileProblem without a write being tried.
    EXPECT_EQ(file.fileProblem(), c.problem);
    EXPECT_EQ(file.readString("common", "k", "default"), "default");
    EXPECT_TRUE(file.readSection("common").empty());
    try {
      file.writeString("common", "k", "new");
      ADD_FAILURE() << "written";
    } catch (const Error& e) {
      // The thrown message is the same text that fileProblem gives.
      EXPECT_EQ(std::string(e.what()), c.problem);
    }
  }
  // The failed writes left the FIFO a FIFO, the link a link and the big file its size.
  EXPECT_EQ(std::filesystem::status(dir.path() / "fifo.ini").type(), std::filesystem::file_type::fifo);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "zero.ini"));
  EXPECT_EQ(std::filesystem::file_size(big), TOrvaneIniFile::kMaxFileSize + 1);

  // At the limit, and missing, the file is used.
  std::filesystem::resize_file(big, TOrvaneIniFile::kMaxFileSize);
  // Exactly kMaxFileSize bytes is accepted, and resize_file kept the content at the start, so the
  // key is still found.
  EXPECT_EQ(TOrvaneIniFile(big).fileProblem(), "");
  EXPECT_EQ(TOrvaneIniFile(big).readString("common", "k", "default"), "v");
  EXPECT_EQ(TOrvaneIniFile(dir.file("missing.ini")).fileProblem(), "");
}

TEST(TOrvaneIniFile, LongValuesAreReadWholeUpToTheLimitAndLineBreaksCannotAddLines) {
  ScratchFolder dir;
  const std::string path = dir.file("c.ini");
  // A value of exactly kMaxValueLength is read whole, while a longer one is cut to that length.
  const std::string whole(TOrvaneIniFile::kMaxValueLength, 'v');
  writeBytes(path, "[s]\r\nwhole=" + whole + "\r\nlonger=" + whole + "xyz\r\n");
  TOrvaneIniFile ini(path);
  EXPECT_EQ(ini.readString("s", "whole", ""), whole);
  EXPECT_EQ(ini.readString("s", "longer", ""), whole);

  // A value with a line break would otherwise write a second key.
  ini.writeString("s", "folder", "/tmp/a\r\n[evil]\r\nk=v");
  // Only the text before the line break is stored, so neither the rest of the value nor an [evil]
  // section reaches the file.
  EXPECT_EQ(ini.readString("s", "folder", ""), "/tmp/a");
  EXPECT_FALSE(ini.sectionExists("evil"));
}

TEST(TOrvaneIniFile, ASectionIsReadAndReplacedAsAWhole) {
  ScratchFolder dir;
  const std::string path = dir.file("d.ini");
  // Key a appears in two cases, and a second [FORM_MAIN] section repeats b as B and adds c.
  writeBytes(path, "[form_main]\r\nA=1\r\nb= 2 \r\na=3\r\n[other]\r\nk=v\r\n[FORM_MAIN]\r\nB=4\r\nc=5\r\n");
  TOrvaneIniFile ini(path);
  // Each key once with the value readString gives, the two sections of one name as one.
  const auto entries = ini.readSectionEntries("Form_Main");
  // There are three entries. A keeps 1 over a=3, b keeps its trimmed 2 over B=4, and c comes from
  // the second section.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key + "=" + entries[0].value, "A=1");
  EXPECT_EQ(entries[1].key + "=" + entries[1].value, "b=2");
  EXPECT_EQ(entries[2].key + "=" + entries[2].value, "c=5");
  EXPECT_TRUE(ini.readSectionEntries("nosuch").empty());

  // Cleaned as writeString cleans; a later equal key keeps the earlier place.
  ini.replaceSection("form_main", {{" x ", " 1 "}, {"y", "2\r\n[evil]"}, {"X", "3"}});
  // Keys and values are trimmed and cut at line breaks, and X gives its value to x at x's place.
  // All old sections of that name go, and the new one is written after the remaining sections.
  EXPECT_EQ(readBytes(path), "[other]\r\nk=v\r\n\r\n[form_main]\r\nx=3\r\ny=2\r\n");
  ini.replaceSection("FORM_MAIN", {});
  // An empty list removes the section entirely, along with its blank separator.
  EXPECT_EQ(readBytes(path), "[other]\r\nk=v\r\n");
}

// Tens of thousands of sections and keys read in one pass: reading the whole
// file again for each key (or comparing each name with all before it) took
// hours on this file.
TEST(TOrvaneIniFile, AFileOfManySectionsAndKeysLoadsInOnePass) {
  ScratchFolder dir;
  const std::string path = dir.file("many.ini");
  std::string text;
  // 20000 one-key sections are followed by one section of 20001 keys.
  for (int i = 0; i < 20000; ++i) text += "[s" + std::to_string(i) + "]\r\nk=v\r\n";
  text += "[form_main]\r\n";
  for (int i = 0; i < 20000; ++i) text += "cb_delimiter.p" + std::to_string(i) + "=1\r\n";
  text += "tb_ratio.position=0.25\r\n";
  writeBytes(path, text);

  TOrvaneIniFile ini(path);
  EXPECT_EQ(ini.readSection("form_main").size(), 20001u);
  EXPECT_EQ(ini.readString("s19999", "k", ""), "v");

  // Only two components are registered, so the many cb_delimiter.p keys name properties the table
  // does not have.
  PropertyTable table("form_main");
  double ratio = 0.5;
  table.add(
      "cb_delimiter", "itemIndex", [] { return PropertyValue(std::int64_t{0}); },
      [](const PropertyValue&) { return true; });
  table.add(
      "tb_ratio", "position", [&ratio] { return PropertyValue(ratio); },
      [&ratio](const PropertyValue& v) {
        ratio = std::get<double>(v);
        return true;
      });
  TOrvaneSettings store(&table);
  // Exceptions are off, so the unregistered keys are passed over instead of thrown.
  store.setRaiseExceptions(false);
  store.setIniFile(path);
  // Listing one entry is enough for loadSettings to apply the section, and the stored 0.25
  // replaces 0.5.
  store.setStoredProps({"tb_ratio.position"});
  store.loadSettings();
  EXPECT_EQ(ratio, 0.25);
}

// A window with a few controls, registered the way the desktop window does.
struct FakeWindow {
  // Field values are the designed state, which a refused or empty stored value leaves in place.
  bool skipPaused = true;
  bool outputCSV = true;
  std::int64_t delimiter = 0;
  double ratio = 0.5;
  std::string directory;
  std::string caption = "kLIO";
  bool radioCache = false;
  bool radioAuto = true;
  PropertyTable table{"form_main"};

  FakeWindow() {
    // Registers the checked property of a boolean control, bound by reference to one field of this
    // window.
    auto boolean = [this](const char* component, bool& field) {
      table.add(
          component, "checked", [&field] { return PropertyValue(field); },
          [&field](const PropertyValue& v) {
            field = std::get<bool>(v);
            return true;
          });
    };
    boolean("cb_skipPaused", skipPaused);
    boolean("cb_outputCSV", outputCSV);
    // Two radio buttons of one group: checking one unchecks the other.
    table.add(
        "rb_templateCache", "checked", [this] { return PropertyValue(radioCache); },
        [this](const PropertyValue& v) {
          radioCache = std::get<bool>(v);
          if (radioCache) radioAuto = false;
          return true;
        });
    table.add(
        "rb_templateAuto", "checked", [this] { return PropertyValue(radioAuto); },
        [this](const PropertyValue& v) {
          radioAuto = std::get<bool>(v);
          if (radioAuto) radioCache = false;
          return true;
        });
    table.add(
        "cb_delimiter", "itemIndex", [this] { return PropertyValue(delimiter); },
        [this](const PropertyValue& v) {
          const auto i = std::get<std::int64_t>(v);
          // Indexes outside -1 to 2 are refused, and the false return leaves the field unchanged.
          if (i < -1 || i > 2) return false;
          delimiter = i;
          return true;
        });
    table.add(
        "tb_ratio", "position", [this] { return PropertyValue(ratio); },
        [this](const PropertyValue& v) {
          ratio = std::get<double>(v);
          return true;
        });
    table.add(
        "fd_input", "directory", [this] { return PropertyValue(directory); },
        [this](const PropertyValue& v) {
          directory = std::get<std::string>(v);
          return true;
        });
    table.add(
        "", "caption", [this] { return PropertyValue(caption); },
        [this](const PropertyValue& v) {
          caption = std::get<std::string>(v);
          return true;
        });
  }
};

class SettingsStore : public ::testing::Test {
 protected:
  ScratchFolder dir_;
  // Each test gets its own scratch folder, so the INI path starts out absent.
  std::string path_ = dir_.file("klio_parser.ini");

  // Builds a store over the window's table with exceptions off. props is the stored-property list,
  // with entries of the form "component.property" or a bare window property.
  std::unique_ptr<TOrvaneSettings> store(FakeWindow& w, std::vector<std::string> props) {
    auto s = std::make_unique<TOrvaneSettings>(&w.table);
    s->setRaiseExceptions(false);
    s->setIniFile(path_);
    s->setStoredProps(props);
    return s;
  }
};

TEST_F(SettingsStore, DefaultsAfterCreation) {
  FakeWindow w;
  TOrvaneSettings owned(&w.table);
  // The section comes from the table's name, and without a table it is common.
  EXPECT_EQ(owned.section(), "form_main");
  EXPECT_TRUE(owned.raiseExceptions());
  EXPECT_EQ(owned.storeTarget(), TStoreTarget::stIniFile);
  EXPECT_TRUE(owned.storedProps().empty());
  // Only the ending of the default INI path and the start of the registry key are checked.
  EXPECT_EQ(owned.iniFile().substr(owned.iniFile().size() - 4), ".ini");
  EXPECT_EQ(owned.regKey().rfind("Software\\Orvane sensing\\", 0), 0u);
  TOrvaneSettings alone;
  EXPECT_EQ(alone.section(), "common");
}

TEST_F(SettingsStore, RoundTripOfEveryKindInListOrder) {
  FakeWindow w;
  w.skipPaused = false;
  w.delimiter = 2;
  w.ratio = 0.1;
  w.directory = "/data/campaign 1";
  w.caption = "renamed";
  // Blanks in an entry are trimmed and the empty entry is skipped, and the saved order follows the
  // list.
  auto s = store(w, {" fd_input.directory ", "cb_skipPaused.checked", "", "cb_delimiter.itemIndex", "tb_ratio.position",
                     "caption"});
  s->saveSettings();
  // Booleans are saved as True or False, numbers as plain text and strings as they are.
  EXPECT_EQ(readBytes(path_),
            "[form_main]\r\nfd_input.directory=/data/campaign 1\r\ncb_skipPaused.checked=False\r\n"
            "cb_delimiter.itemIndex=2\r\ntb_ratio.position=0.1\r\ncaption=renamed\r\n");

  FakeWindow fresh;
  // Only caption is listed, yet every stored key of the section is applied.
  store(fresh, {"caption"})->loadSettings();
  EXPECT_FALSE(fresh.skipPaused);
  EXPECT_EQ(fresh.delimiter, 2);
  EXPECT_DOUBLE_EQ(fresh.ratio, 0.1);
  EXPECT_EQ(fresh.directory, "/data/campaign 1");
  EXPECT_EQ(fresh.caption, "renamed");  // an entry without a dot is the owner's own property
}

TEST_F(SettingsStore, LoadAppliesStoredKeysNoLongerListedInStoreOrder) {
  // The True in [common] must stay out of form_main, and each later line tests one rule of
  // loading.
  writeBytes(path_,
             "[common]\r\ncb_skipPaused.checked=True\r\n"
             "[form_main]\r\ncb_skipPaused.checked=false\r\nrb_templateCache.checked=TRUE\r\n"
             "rb_templateAuto.checked=True\r\ncb_delimiter.itemIndex=7\r\ncb_outputCSV.checked=maybe\r\n"
             "tb_ratio.position=1,5\r\nfd_input.directory=\r\nnosuch.checked=True\r\ncb_delimiter.width=3\r\n");
  FakeWindow w;
  w.directory = "kept";
  store(w, {"cb_outputCSV.checked"})->loadSettings();
  EXPECT_FALSE(w.skipPaused);  // not listed any more, still applied
  EXPECT_FALSE(w.radioCache);  // the later radio button that is True wins
  EXPECT_TRUE(w.radioAuto);
  EXPECT_EQ(w.delimiter, 0);       // refused value: the control keeps its designed value
  EXPECT_TRUE(w.outputCSV);        // not a boolean name
  EXPECT_DOUBLE_EQ(w.ratio, 0.5);  // "," is not a decimal separator
  EXPECT_EQ(w.directory, "kept");  // empty values are not applied

  // Nothing listed: nothing is loaded at all.
  FakeWindow untouched;
  store(untouched, {})->loadSettings();
  EXPECT_TRUE(untouched.skipPaused);
}

TEST_F(SettingsStore, MissingComponentFailsOnlyWhenAskedTo) {
  FakeWindow w;
  auto s = store(w, {"cb_skipPaused.checked", "cb_gone.checked", "cb_outputCSV.checked"});
  // The missing component's entry is dropped while the entries around it are written in order.
  s->saveSettings();  // raiseExceptions false: every other entry is written
  EXPECT_EQ(readBytes(path_), "[form_main]\r\ncb_skipPaused.checked=True\r\ncb_outputCSV.checked=True\r\n");

  // With exceptions on, save stops at the missing component. Its message ends without the '!' that
  // the load message has.
  s->setRaiseExceptions(true);
  try {
    s->saveSettings();
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The component cb_gone does not exist");
  }
  writeBytes(path_, "[form_main]\r\ncb_gone.checked=True\r\n");
  try {
    s->loadSettings();
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The component cb_gone does not exist!");
  }
}

TEST_F(SettingsStore, ASaveThatFailsLeavesTheStoredSettingsAsTheyWere) {
  const std::string before = "[form_main]\r\ncb_skipPaused.checked=False\r\n\r\n[common]\r\nkeep=1\r\n";
  writeBytes(path_, before);
  FakeWindow w;
  auto s = store(w, {"cb_outputCSV.checked", "cb_gone.checked"});
  s->setRaiseExceptions(true);
  // cb_outputCSV comes first in the list, yet none of it reaches the file before the throw.
  EXPECT_THROW(s->saveSettings(), Error);
  EXPECT_EQ(readBytes(path_), before);  // not erased, not half written
}

TEST_F(SettingsStore, SaveWithNothingListedLeavesTheStoreAsItIs) {
  writeBytes(path_, "[form_main]\r\nold=1\r\n");
  FakeWindow w;
  store(w, {})->saveSettings();
  EXPECT_EQ(readBytes(path_), "[form_main]\r\nold=1\r\n");
  // With entries the section is replaced; the common section stays.
  TOrvaneSettings s(&w.table);
  s.setIniFile(path_);
  // writeInteger goes to common, which stays while form_main is rewritten after it.
  s.writeInteger("keep", 1);
  s.setStoredProps({"cb_outputCSV.checked"});
  s.saveSettings();
  EXPECT_EQ(readBytes(path_), "[common]\r\nkeep=1\r\n\r\n[form_main]\r\ncb_outputCSV.checked=True\r\n");
}

TEST_F(SettingsStore, NameValueEncodings) {
  FakeWindow w;
  TOrvaneSettings s(&w.table);
  s.setIniFile(path_);
  s.setSection("elsewhere");  // the name/value interface always uses "common"
  s.writeBoolean("b", true);
  s.writeInteger("i", -42);
  s.writeFloat("f", 1.0 / 3.0);
  s.writeString("s", "text");
  // Booleans are written in lower case here, unlike the True and False of stored properties, and
  // the double keeps 15 significant digits.
  EXPECT_EQ(readBytes(path_), "[common]\r\nb=true\r\ni=-42\r\nf=0.333333333333333\r\ns=text\r\n");

  struct Case {
    const char* stored;
    bool boolean;     // readBoolean(default true)
    int integer;      // readInteger(default 99)
    double floating;  // readFloat(default -1)
  };
  // With a default of true, only "false" changes readBoolean here. readInteger needs the whole
  // text to be an integer that fits, and readFloat also takes decimals and exponents with a dot as
  // separator.
  const Case cases[] = {
      {"TRUE", true, 99, -1},
      {"false", false, 99, -1},
      {"yes", true, 99, -1},
      {"1", true, 1, 1},
      {"12abc", true, 99, -1},
      {"-7", true, -7, -7},
      {"2.5", true, 99, 2.5},
      {"1e3", true, 99, 1000},
      {"2,5", true, 99, -1},
      {"", true, 99, -1},
      {"99999999999", true, 99, 99999999999.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    s.writeString("v", c.stored);
    EXPECT_EQ(s.readBoolean("v", true), c.boolean);
    EXPECT_EQ(s.readInteger("v", 99), c.integer);
    EXPECT_DOUBLE_EQ(s.readFloat("v", -1), c.floating);
  }
  // A missing key gives the default of each reader.
  EXPECT_FALSE(s.readBoolean("missing", false));
  EXPECT_EQ(s.readString("missing", "dflt"), "dflt");
  s.deleteKey("v");
  EXPECT_EQ(s.readString("v", "gone"), "gone");
}

struct FakeForm : FormPlacement {
  // Records what readFormPositions asks for: maximize sets the state, and setNormalBounds sets the
  // bounds and marks designedPosition.
  WindowState state = wsNormal;
  // The starting bounds stay visible wherever a stored bound cannot be read.
  Bounds b{10, 20, 632, 421};
  bool designedPosition = false;
  std::string formName() const override { return "form_main"; }
  WindowState windowState() const override { return state; }
  Bounds bounds() const override { return b; }
  void maximize() override { state = wsMaximized; }
  void setNormalBounds(const Bounds& nb) override {
    state = wsNormal;
    b = nb;
    designedPosition = true;
  }
};

TEST_F(SettingsStore, FormPositions) {
  TOrvaneSettings s;
  s.setIniFile(path_);
  FakeForm normal;
  normal.b = {100, 50, 640, 480};
  // A normal window writes state 0 and its four bounds to common, each under the form name as a
  // prefix.
  s.writeFormPositions(normal);
  EXPECT_EQ(readBytes(path_),
            "[common]\r\nform_main_windowState=0\r\nform_main_left=100\r\nform_main_top=50\r\n"
            "form_main_width=640\r\nform_main_height=480\r\n");
  FakeForm target;
  s.readFormPositions(target);
  EXPECT_EQ(target.state, FormPlacement::wsNormal);
  EXPECT_TRUE(target.designedPosition);
  EXPECT_EQ(target.b.left, 100);
  EXPECT_EQ(target.b.height, 480);

  // Maximized: only the state is written; reading it back maximizes.
  s.deleteKey("form_main_left");
  // The left key was deleted first, so the check below shows that a maximized save does not write
  // it again.
  FakeForm maximized;
  maximized.state = FormPlacement::wsMaximized;
  s.writeFormPositions(maximized);
  EXPECT_EQ(s.readString("form_main_windowState", ""), "2");
  EXPECT_EQ(s.readString("form_main_left", "none"), "none");
  FakeForm again;
  s.readFormPositions(again);
  EXPECT_EQ(again.state, FormPlacement::wsMaximized);

  // Minimized comes back maximized; unreadable bounds keep the form's own.
  s.writeString("form_main_windowState", "1");
  // State 1 reads back as maximized. Later, a width that is not an integer keeps the form's 632
  // while the height of 480 still applies.
  FakeForm fromMinimized;
  s.readFormPositions(fromMinimized);
  EXPECT_EQ(fromMinimized.state, FormPlacement::wsMaximized);
  s.writeString("form_main_windowState", "0");
  s.writeString("form_main_width", "wide");
  FakeForm partial;
  s.readFormPositions(partial);
  EXPECT_EQ(partial.b.width, 632);
  EXPECT_EQ(partial.b.height, 480);
}

TEST(SettingsStoreTarget, RegistryIsNotAvailable) {
  TOrvaneSettings s;
  s.setStoreTarget(TStoreTarget::stRegistry);
  // With the registry target, every read throws Error.
  EXPECT_THROW(s.readString("x", ""), Error);
}

}  // namespace
}  // namespace klio
