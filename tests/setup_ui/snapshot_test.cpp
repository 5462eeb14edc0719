// The PNG writer (stored deflate, Adler-32, CRC-32) and the snapshot steps.
#include "app_fixture.hpp"
#include "../support/scoped_env.hpp"

#include <avrel/setup/ui/snapshot.hpp>

namespace avrel::setup::ui::testing {
namespace {

// Reads four bytes with the highest first, the order PNG and the zlib trailer use: 0, 0, 0, 13
// gives 13. There is no bounds check, so the caller must know that at + 3 lies inside the vector.
// The top bytes are widened before shifting because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PngWriter, Checksums) {
  EXPECT_EQ(snapshot::crc32(bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(snapshot::crc32(bytes("")), 0u);
  EXPECT_EQ(snapshot::adler32(bytes("Wikipedia")), 0x11E60398u);
  EXPECT_EQ(snapshot::adler32(bytes("")), 1u);
  // Unreduced, a would reach 1 + 100,000 * 255 = 25,500,001 and b would pass 32 bits, so a writer
  // that puts off the modulus too long gives a different sum. The loop below reduces at each byte
  // as the plain reference.
  std::vector<std::uint8_t> big(100'000, 0xFF);  // long runs of large bytes reach the modulus
  std::uint32_t a = 1, b = 0;
  for (auto v : big) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(snapshot::adler32(big), (b << 16) | a);
}

TEST(PngWriter, StoredBlocks) {
  struct Case {
    std::size_t size;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> blocks;  // final flag, length
  };
  // A stored block's length has 16 bits, so 65,535 bytes still fit one block and one byte more
  // needs a second. Empty input still needs one final block of length 0, or the stream would have
  // no end.
  const Case cases[] = {{0, {{1, 0}}}, {65'535, {{1, 65'535}}}, {65'536, {{0, 65'535}, {1, 1}}}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> raw(c.size, 7);
    auto z = snapshot::zlib_stored(raw);
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    std::size_t at = 2;
    for (const auto& [final_flag, length] : c.blocks) {
      // Same as at + 5 <= size: the five header bytes must be there before they are indexed.
      ASSERT_LT(at + 5, z.size() + 1);
      EXPECT_EQ(z[at], final_flag);
      // Deflate stores both lengths low byte first, unlike the big-endian checksum at the end.
      std::uint16_t len = static_cast<std::uint16_t>(z[at + 1] | (z[at + 2] << 8));
      std::uint16_t nlen = static_cast<std::uint16_t>(z[at + 3] | (z[at + 4] << 8));
      EXPECT_EQ(len, length);
      // ~ works on int and sets the high bits, so the result is cut back to 16 bits: for length 1,
      // nlen is 0xFFFE and its complement becomes 1 again.
      EXPECT_EQ(static_cast<std::uint16_t>(~nlen), length);
      at += 5 + length;
    }
    // Exactly the four checksum bytes may remain. For 65,536 bytes, at goes 2, 65,542, 65,548, and
    // the stream is 65,552 bytes long.
    ASSERT_EQ(at + 4, z.size()) << c.size;
    EXPECT_EQ(be32(z, at), snapshot::adler32(raw));
  }
}

TEST(PngWriter, FileLayout) {
  std::vector<std::uint8_t> rgba{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 3 x 1
  auto png = snapshot::encode_png(3, 1, rgba);
  const std::vector<std::uint8_t> signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
  EXPECT_EQ(be32(png, 8), 13u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(be32(png, 16), 3u);
  EXPECT_EQ(be32(png, 20), 1u);
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 6);
  // The CRC covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from offset 12,
  // which puts the CRC itself at 29.
  std::span<const std::uint8_t> covered(png.data() + 12, 17);
  EXPECT_EQ(be32(png, 29), snapshot::crc32(covered));
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
  // The raw data inside the stored block: filter 0, then the pixels.
  std::size_t idat = 33;
  EXPECT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
  // Skips the chunk's length and type (8), then the zlib header (2) and the block header (5). The
  // 13 bytes taken are one filter byte and 3 pixels of 4 bytes.
  std::vector<std::uint8_t> raw(png.begin() + idat + 8 + 7, png.begin() + idat + 8 + 7 + 13);
  std::vector<std::uint8_t> expected_raw{0};
  expected_raw.insert(expected_raw.end(), rgba.begin(), rgba.end());
  EXPECT_EQ(raw, expected_raw);
}

class SnapshotMode : public AppFixture {};

TEST_F(SnapshotMode, WritesEightPagesThenCloses) {
  auto folder = scratch / "shots" / "deeper";  // created with its parents
  start();
  app->snapshot = SnapshotState{.folder = folder.string()};
  int frames = 0;
  // The cap turns a run that never closes into a failed frame count instead of a hang.
  while (shell.close_requests == 0 && frames < 400) {
    int before = shell.screenshot_requests;
    frame();
    ++frames;
    // pages_done still counts only finished pages here, so it is the index of the page now being
    // shot. The picture is delivered after the frame, for a later frame to pick up.
    if (shell.screenshot_requests > before) {
      EXPECT_EQ(app->page, static_cast<Page>(SNAPSHOT_PAGES[app->snapshot->pages_done].page));
      EXPECT_EQ(app->language, SNAPSHOT_PAGES[app->snapshot->pages_done].language);
      shell.deliver_screenshot({2, 2, std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(frames))});
    }
  }
  EXPECT_EQ(frames, 90 + 7 * 12 + 1);  // the last frame writes page 8 and closes
  EXPECT_EQ(shell.screenshot_requests, 8);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no set order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"account-en.png", "account-es.png", "help-en.png", "help-es.png",
                                              "settings-en.png", "settings-es.png", "xplane-en.png",
                                              "xplane-es.png"}));
}

TEST_F(SnapshotMode, UnwritableFolderStaysOnThePage) {
  // A regular file stands where a parent folder is needed, so the folder cannot be created.
  write_file(scratch / "a-file", "x");
  start();
  app->snapshot = SnapshotState{.folder = (scratch / "a-file" / "shots").string()};
  for (int i = 0; i < 90; ++i) frame();
  ASSERT_EQ(shell.screenshot_requests, 1);
  shell.deliver_screenshot({1, 1, {1, 2, 3, 4}});
  // Longer than the 12 frames between two pages in a good run, so moving on or asking again would
  // show in the counts.
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(app->snapshot->pages_done, 0u);
  EXPECT_TRUE(app->snapshot->screenshot_requested);
  EXPECT_EQ(shell.screenshot_requests, 1);
  EXPECT_EQ(shell.close_requests, 0);
}

TEST_F(SnapshotMode, OffUnlessTheVariableNamesAFolder) {
  for (const auto& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
    avrel::test::ScopedEnv variable("AVREL_SETUP_SNAPSHOT", value);
    EXPECT_FALSE(snapshot::snapshot_folder());
  }
  avrel::test::ScopedEnv variable("AVREL_SETUP_SNAPSHOT", "/tmp/x");
  EXPECT_EQ(snapshot::snapshot_folder(), "/tmp/x");
}

}  // namespace
}  // namespace avrel::setup::ui::testing
