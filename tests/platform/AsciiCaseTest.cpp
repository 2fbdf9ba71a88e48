#include "platform/AsciiCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace klio {
namespace {

// The folder order: letter case ignored (upper case as the fold, so "_" comes
// after the letters), names equal but for case ordered by their bytes.
TEST(FolderOrderTest, SortsNamesAsTheFolderListsThem) {
  std::vector<std::string> names{"kLIO_2.json", "b.json",  "KLIO_3.json", "klio_1.json", "KLIO_1.json",
                                 "a_b.json",    "aB.json", "A.json",      "a.json",      "kLIO_1.json"};
  std::sort(names.begin(), names.end(), lessInFolderOrder);
  EXPECT_EQ(names, (std::vector<std::string>{"A.json", "a.json", "aB.json", "a_b.json", "b.json", "KLIO_1.json",
                                             "kLIO_1.json", "klio_1.json", "kLIO_2.json", "KLIO_3.json"}));
}

TEST(FolderOrderTest, IsAStrictOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  for (const Case& c : {Case{"abc", "abc", false}, Case{"ab", "abc", true}, Case{"ABC", "ab", false},
                        Case{"Ab", "aB", true}, Case{"aB", "Ab", false}, Case{"", "a", true},
                        Case{"a\xc3\xa9", "a\xc3\xa9", false}, Case{"z", "\xc3\xa9", true}}) {
    EXPECT_EQ(lessInFolderOrder(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

}  // namespace
}  // namespace klio
