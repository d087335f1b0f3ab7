// A nodelist of 150,000 entries (beyond the 65,535 items a 16-bit count could hold) compiles into complete
// indexes; 400,000 entries over two sources (merge passes in both sorts, trees of five levels) give
// exactly the index bytes of a known-good build. Labelled "long".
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

TEST_F(ScaleTest, TwoSourcesOf200000EntriesGiveTheSameIndexBytes) {
  WriteNodelist("NODELIST.400", GeneratedNodelist(200000, 4));
  Write("MGNET.PVT", GeneratedNodelist(200000, 5));
  ASSERT_EQ(Run(), 255) << output_;
  const uint64_t node = FileDigest(Path("NodeList.Mgx"));
  const uint64_t user = FileDigest(Path("UserList.Mgx"));
  EXPECT_EQ(node, 0x24ece0c52a10f070ull) << std::hex << node;
  EXPECT_EQ(user, 0xa90ac3976742d386ull) << std::hex << user;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace compile_test
