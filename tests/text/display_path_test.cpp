// Paths as the operator sees them: directories as written, the file name in display form.
#include "text/display_path.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayPathTest, OnlyTheFileNameTakesTheDisplayForm) {
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/tmp/hd/clone/build/sample-run/NODELIST.123", "/tmp/hd/clone/build/sample-run/NODELIST.123"},
      {"/srv/fido/nodelist/mgnet.pvt", "/srv/fido/nodelist/Mgnet.Pvt"},
      {"D:\\lists\\nodes.pvt", "D:\\lists\\Nodes.Pvt"},
      {"relative/dir/", "relative/dir/"},
      {"mgpoint.pvt", "Mgpoint.Pvt"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayPath(c.path).str(), c.shown) << c.path;
}

}  // namespace
