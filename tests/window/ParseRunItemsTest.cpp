// The window's CSV combo boxes: each item's text and the option it stands
// for, by item index (the index is what the window stores).
#include <gtest/gtest.h>

#include "window/MainWindowLogic.h"
#include "window/ParseRunItems.h"

using namespace klio;

TEST(ParseRunItems, EachItemTextAndItsOption) {
  struct Case {
    int index;
    const char* delimiterText;
    CsvDelimiter delimiter;
    const char* lengthText;
    std::int32_t length;
  };
  const Case cases[] = {
      {0, "Comma (,)", CsvDelimiter::comma, "Original", 0},
      {1, "Semicolon (;)", CsvDelimiter::semicolon, "256 channels", 256},
      {2, "Tab", CsvDelimiter::tab, "512 channels", 512},
  };
  ASSERT_EQ(delimiterItems().size(), std::size(cases));
  ASSERT_EQ(spectrumLengthItems().size(), std::size(cases));
  for (const Case& c : cases) {
    EXPECT_EQ(delimiterItems()[static_cast<std::size_t>(c.index)], c.delimiterText);
    EXPECT_EQ(csvDelimiterOfItem(c.index), c.delimiter) << c.index;
    EXPECT_EQ(spectrumLengthItems()[static_cast<std::size_t>(c.index)], c.lengthText);
    EXPECT_EQ(csvSpectrumLengthOfItem(c.index), c.length) << c.index;
  }
  // No item chosen, or an index a stored setting made up: the first item.
  for (const int index : {-1, 3, 100}) {
    EXPECT_EQ(csvDelimiterOfItem(index), CsvDelimiter::comma) << index;
    EXPECT_EQ(csvSpectrumLengthOfItem(index), 0) << index;
  }
}
