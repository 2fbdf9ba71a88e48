// The plot tests paint inside one offscreen GUI application, as the command
// line does.

#include <gtest/gtest.h>

#include "plot/GuiSession.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  klio::plot::GuiSession::ensure();
  return RUN_ALL_TESTS();
}
