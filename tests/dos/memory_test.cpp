// Work blocks: whole units, every byte usable, each block replaced and released whole.
#include "dos/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(WorkBlockTest, BlocksComeInWholeUnitsAndEveryByteIsUsable) {
  WorkBlock block;
  EXPECT_FALSE(block.Obtain(0));
  EXPECT_EQ(block.data(), nullptr);
  for (const size_t asked : {size_t{1}, kWorkBlockUnit, kWorkBlockUnit + 1}) {
    SCOPED_TRACE(asked);
    ASSERT_TRUE(block.Obtain(asked));
    const size_t units = (asked + kWorkBlockUnit - 1) / kWorkBlockUnit;
    EXPECT_EQ(block.size(), units * kWorkBlockUnit);
    std::memset(block.data(), 0xA5, block.size());
    EXPECT_EQ(block.data()[0], 0xA5);
    EXPECT_EQ(block.data()[block.size() - 1], 0xA5);
  }
  // A second block beside the first: neither overlaps the other.
  WorkBlock other;
  ASSERT_TRUE(other.Obtain(1));
  std::memset(other.data(), 0x5A, other.size());
  EXPECT_EQ(block.data()[block.size() - 1], 0xA5);
  EXPECT_EQ(block.data()[0], 0xA5);
  block.Release();
  EXPECT_EQ(block.data(), nullptr);
  EXPECT_EQ(block.size(), 0u);
  EXPECT_EQ(other.data()[other.size() - 1], 0x5A);
}

}  // namespace
