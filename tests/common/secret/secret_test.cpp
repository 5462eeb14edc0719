/*
 * Checks that key text does not stay behind in memory once it is wiped, taken over or moved. The
 * wipe tests look at the string's own storage afterwards, which works because clearing a string
 * keeps its buffer. The others cover moving, cloning and comparing SecretString values.
 */
#include "avrel/common/secret.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace avrel::common::secret {
namespace {

TEST(Wipe, ZeroesTheWholeStringBufferAndEmptiesIt) {
  std::string key(100, 'k');
  key.resize(10);  // capacity stays 100: the tail still holds old key bytes
  const char* buffer = key.data();
  const std::size_t capacity = key.capacity();
  wipe(key);
  EXPECT_TRUE(key.empty());
  ASSERT_EQ(key.data(), buffer);  // clear() keeps the buffer, so it can be inspected
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << i;
}

TEST(Wipe, ShortStringInPlaceBuffer) {
  // Short enough for the buffer that common libraries keep inside the string object, so the wipe
  // must work without a heap block.
  std::string key = "sk-1";
  wipe(key);
  EXPECT_TRUE(key.empty());
  for (std::size_t i = 0; i < key.capacity(); ++i) EXPECT_EQ(key.data()[i], '\0');
}

TEST(SecretString, MoveLeavesNoCopyAndCloneIsIndependent) {
  SecretString a("sk-live-123");
  SecretString b = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(b.view(), "sk-live-123");
  SecretString c = b.clone();
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(c.view(), "sk-live-123");
  c = SecretString("other");
  EXPECT_EQ(c.view(), "other");
}

TEST(SecretString, TakeWipesTheSource) {
  std::string source = "a-key-long-enough-to-live-on-the-heap-0123456789";
  const char* buffer = source.data();
  const std::size_t size = source.size();
  // take has to copy and then wipe. If it moved the string instead, the new key would own this
  // buffer and the loop below would find the key in it.
  SecretString key = SecretString::take(source);
  EXPECT_EQ(key.size(), size);
  EXPECT_TRUE(source.empty());
  for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(buffer[i], '\0');
}

TEST(SecretEqual, ComparesContentAndLength) {
  // "abc" and "ab" agree over the shorter length, so comparing only that far would call them
  // equal.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"", "", true}, {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false}, {"", "a", false},
  };
  for (const auto& [a, b, same] : cases) {
    EXPECT_EQ(equal(a, b), same) << a << " / " << b;
    EXPECT_EQ(SecretString(a) == SecretString(b), same);
  }
}

}  // namespace
}  // namespace avrel::common::secret
