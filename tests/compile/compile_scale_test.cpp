// A nodelist of 150,000 entries (beyond the 65,535 items a 16-bit count could hold) compiles into complete
// indexes. Labelled "long".
#include <gtest/gtest.h>

#include "compile_model.h"
#include "driver_fixture.h"

namespace compile_test {
namespace {

class ScaleTest : public DriverTest {};

TEST_F(ScaleTest, ANodelistOf150000Entries) {
  const std::string list = GeneratedNodelist(150000, 9);
  WriteNodelist("NODELIST.150", list);
  ASSERT_EQ(Run(), 255) << output_;
  const std::vector<ModelEntry> model = Model(list);
  ASSERT_GT(model.size(), 65535u);
  ExpectIndexesMatch(model, NodeIndex(), UserIndex());
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace compile_test
