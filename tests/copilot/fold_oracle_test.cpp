// The two foldings over every code point, against Python's str.lower and
// ICU's UTF-16 lower-casing, each followed by the vowel folds the Parts name.

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include <avrel/common/text.hpp>
#include <avrel/copilot/spoken.hpp>

#include "../support/linux_peer.hpp"

namespace avrel::copilot {
namespace {

// Python's lower-case of every code point it changes, as "hex code point, hex UTF-8".
constexpr const char* kPythonLower =
    "python3 -c \"import sys, unicodedata\n"
    "print(unicodedata.unidata_version)\n"
    "for cp in range(0x110000):\n"
    "    if 0xD800 <= cp <= 0xDFFF: continue\n"
    "    c = chr(cp); l = c.lower()\n"
    "    if l != c: print('%x %s' % (cp, l.encode('utf-8').hex()))\n\"";

// Reads two digits to a byte, so c3a1 becomes the two UTF-8 bytes of á. A lone last digit is
// ignored.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string utf8_of(char32_t cp) {
  std::string s;
  common::text::append_utf8(s, cp);
  return s;
}

// The accented vowels (and, for the spoken folding, ñ) as the Parts fold them.
std::string fold_vowels(const std::string& lower, bool enye) {
  // The keys are small letters, so the text must be lower-cased first. Vowels outside this table,
  // such as ã, pass through unchanged.
  static const std::map<std::string, std::string> vowels = {
      {"à", "a"}, {"á", "a"}, {"â", "a"}, {"ä", "a"}, {"è", "e"}, {"é", "e"}, {"ê", "e"}, {"ë", "e"},
      {"ì", "i"}, {"í", "i"}, {"î", "i"}, {"ï", "i"}, {"ò", "o"}, {"ó", "o"}, {"ô", "o"}, {"ö", "o"},
      {"ù", "u"}, {"ú", "u"}, {"û", "u"}, {"ü", "u"}};
  std::string out;
  std::size_t i = 0;
  while (i < lower.size()) {
    const std::size_t start = i;
    // Moves i past one code point, so the bytes from start to i are that whole character and never
    // part of one.
    common::text::next_code_point(lower, i);
    const std::string one = lower.substr(start, i - start);
    if (const auto it = vowels.find(one); it != vowels.end()) {
      out += it->second;
    } else if (enye && one == "ñ") {
      out += "n";
    } else {
      out += one;
    }
  }
  return out;
}

// Returns a string because one code point can become several: İ lowers to i and a combining dot. A
// failed append gives an empty string.
std::string icu_utf16_lower(char32_t cp) {
  std::array<UChar, 4> in{};
  std::int32_t n = 0;
  UBool error = false;
  U16_APPEND(in.data(), n, 4, static_cast<UChar32>(cp), error);
  if (error) return {};
  std::array<UChar, 16> out{};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = u_strToLower(out.data(), 16, in.data(), n, "", &status);
  std::string utf8;
  // The loop has no step of its own: U16_NEXT advances i and joins a surrogate pair into one code
  // point.
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(out.data(), i, length, c);
    common::text::append_utf8(utf8, static_cast<char32_t>(c));
  }
  return utf8;
}

TEST(FoldOracle, EveryCodePointFoldsAsPythonAndIcuLowerCaseIt) {
  AVREL_NEEDS_LINUX_PEER("python3");
  std::FILE* pipe = avrel::test::open_peer(kPythonLower);
  if (pipe == nullptr) GTEST_SKIP() << "python3 is not available";
  std::string out;
  std::array<char, 65536> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  // A peer that fails or prints nothing skips the test instead of failing it.
  if (avrel::test::close_peer(pipe) != 0 || out.empty()) GTEST_SKIP() << "python3 is not available";

  std::istringstream lines(out);
  std::string version;
  // The first line holds Python's Unicode version and must be taken off before the mappings are
  // read.
  std::getline(lines, version);
  UVersionInfo python_version{};
  u_versionFromString(python_version, version.c_str());
  std::map<char32_t, std::string> python;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    // A line such as "41 61" maps A to a.
    python[static_cast<char32_t>(std::stoul(line.substr(0, space), nullptr, 16))] = from_hex(line.substr(space + 1));
  }
  // Absent code points count as unchanged below, so a truncated list has to be caught here.
  ASSERT_GT(python.size(), 1000U);

  std::size_t compared = 0;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    // Surrogates have no UTF-8 form; the Python script leaves them out too.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string one = utf8_of(cp);
    const std::string icu = icu_utf16_lower(cp);
    const auto it = python.find(cp);
    const std::string py = it != python.end() ? it->second : one;
    // A character newer than Python's Unicode tables may be mapped by ICU alone.
    UVersionInfo age{};
    u_charAge(static_cast<UChar32>(cp), age);
    // Version bytes run from major to minor, so comparing them as memory gives version order.
    const bool python_knows = std::memcmp(age, python_version, sizeof age) <= 0;
    if (python_knows) {
      ASSERT_EQ(icu, py) << std::hex << static_cast<std::uint32_t>(cp);
    }
    // The foldings are checked against ICU even for characters Python does not know. Only the
    // spoken one turns ñ into n.
    ASSERT_EQ(coach::fold_for_matching(one), fold_vowels(icu, false)) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(spoken::lowercase(one), fold_vowels(icu, true)) << std::hex << static_cast<std::uint32_t>(cp);
    ++compared;
  }
  // That is 1,114,112 - 2,048 = 1,112,064 code points.
  EXPECT_EQ(compared, 0x110000U - 0x800U);
}

}  // namespace
}  // namespace avrel::copilot
