// Numbers as text: the record rule, the log rule, and the shortest digits
// checked against Python's repr, which prints the shortest round-trip form.

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../../support/linux_peer.hpp"
#include "../../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include "avrel/common/json.hpp"

namespace json = avrel::common::json;

namespace {

// Pins the points where record_text changes form. Going down, 0.00001 is still written plainly and
// 0.000001 becomes 1e-6; going up, 1e15 keeps all its digits and 1e16 becomes 1e+16. A positive
// exponent carries a plus sign, and a whole value in plain form keeps its ".0".
TEST(NumberText, RecordRule) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0.0, "0.0"},          {-0.0, "-0.0"},        {7.0, "7.0"},
      {1500.0, "1500.0"},    {118.30, "118.3"},     {12.34, "12.34"},
      {2.0, "2.0"},          {0.00012, "0.00012"},  {0.00001, "0.00001"},
      {0.000001, "1e-6"},    {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},       {1e21, "1e+21"},       {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},    {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-34.6, "-34.6"},      {0.8999999761581421, "0.8999999761581421"},
      {static_cast<double>(0.8F), "0.800000011920929"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::record_text(c.value), c.text) << c.text;
  }
  // Numbers built from integers are written without ".0" and with every digit. The largest u64
  // would be rounded to 18446744073709551616 if it passed through a double.
  EXPECT_EQ(json::record_text(json::Number::from_u64(18446744073709551615ULL)), "18446744073709551615");
  EXPECT_EQ(json::record_text(json::Number::from_i64(-3)), "-3");
  EXPECT_EQ(json::record_text(json::Number::from_u64(7)), "7");
}

// The log rule parts from the record rule in three ways: a positive exponent has no plus sign
// (1e16), the exponent form starts sooner on the small side (2.5e-5, with 0.0001 still plain), and
// NaN and the infinities have texts.
TEST(NumberText, LogRule) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1.0, "1.0"},     {0.9, "0.9"},       {-34.6, "-34.6"},     {-34.0, "-34.0"},
      {1e16, "1e16"},   {2.5e-5, "2.5e-5"}, {0.0001, "0.0001"},   {0.0, "0.0"},
      {-0.0, "-0.0"},   {1e15, "1000000000000000.0"},            {123456.789, "123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::log_text(c.value), c.text) << c.text;
  }
  // 32-bit values use their own shortest digits.
  EXPECT_EQ(json::log_text(0.9F), "0.9");
  // Widening the float to double first would bring in digits the float never had, as RecordRule
  // shows with 0.8F, which becomes 0.800000011920929.
  EXPECT_EQ(json::log_text(0.81F), "0.81");
  EXPECT_EQ(json::log_text(1.0F), "1.0");
  EXPECT_EQ(json::log_text(0.00001F), "1e-5");
}

// Digits and exponent of a Python repr such as "1.2345e-07" or "-0.00012".
json::ShortestDigits digits_of_repr(std::string s) {
  json::ShortestDigits d;
  // The sign is dropped, so the comparison with shortest_digits covers only the digits and the
  // exponent.
  if (!s.empty() && s[0] == '-') s.erase(0, 1);
  int exponent_part = 0;
  if (auto e = s.find('e'); e != std::string::npos) {
    exponent_part = std::stoi(s.substr(e + 1));
    s.resize(e);
  }
  auto dot = s.find('.');
  std::string digits = s;
  // The number of digits before the decimal point; without a dot that is all of them, so "1e-07"
  // gives 1.
  int point = static_cast<int>(s.size());
  if (dot != std::string::npos) {
    digits = s.substr(0, dot) + s.substr(dot + 1);
    point = static_cast<int>(dot);
  }
  // Leading zeros move the point to the left. "0.00012" becomes the digits "000012" with point 1;
  // dropping four zeros leaves "12" and point -3. The input must hold a nonzero digit, because
  // substr throws when none is found.
  std::size_t first = digits.find_first_not_of('0');
  digits = digits.substr(first);
  point -= static_cast<int>(first);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  d.count = static_cast<int>(digits.size());
  for (int i = 0; i < d.count; ++i) d.digits[i] = digits[static_cast<std::size_t>(i)];
  // The exponent belongs to the form with one digit before the point: "0.00012" gives -3 - 1 = -4,
  // and "1.2345e-07" gives 1 - 1 - 7 = -7.
  d.exponent = point - 1 + exponent_part;
  return d;
}

// Both sides are reduced to digits and exponent, because the layouts differ: Python writes 1e-07
// where the record rule writes 1e-7.
TEST(NumberText, ShortestDigitsMatchPythonRepr) {
  AVREL_NEEDS_LINUX_PEER("python3");
  std::mt19937_64 rng(20261215);
  std::vector<double> values;
  while (values.size() < 200'000) {
    // Random bit patterns spread the values over the whole exponent range. NaN and infinity are
    // left out, as is zero, which has no significant digit to compare.
    const double v = std::bit_cast<double>(rng());
    if (std::isfinite(v) && v != 0.0) values.push_back(v);
  }
  // Also ordinary magnitudes, where plain and exponent forms meet.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int e = -30; e <= 30; ++e) {
    for (int k = 0; k < 200; ++k) values.push_back(unit(rng) * std::pow(10.0, e));
  }
  const avrel::test::TempDir temp("avrel-repr");
  ASSERT_FALSE(temp.path().empty());
  const std::string path = (temp.path() / "values.txt").string();
  {
    std::ofstream out(path);
    // The values travel as their raw bits in hexadecimal, so no decimal conversion on the way can
    // change the double that Python prints.
    for (double v : values) out << std::hex << std::bit_cast<std::uint64_t>(v) << '\n';
  }
  const std::string command = std::string("/usr/bin/python3 -c \"import sys,struct\n"
                                          "for l in open(sys.argv[1]):\n"
                                          "  print(repr(struct.unpack('<d', int(l,16).to_bytes(8,'little'))[0]))\" ") +
                              path;
  FILE* pipe = avrel::test::open_peer(command);
  ASSERT_NE(pipe, nullptr);
  char line[128];
  std::size_t i = 0;
  std::size_t mismatches = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr && i < values.size()) {
    std::string repr(line);
    // fgets keeps the newline, which would otherwise end up among the digits of a repr without an
    // exponent.
    repr.pop_back();
    const auto want = digits_of_repr(repr);
    const auto got = json::shortest_digits(values[i]);
    const bool same = want.count == got.count && want.exponent == got.exponent &&
                      std::string(want.digits, static_cast<std::size_t>(want.count)) ==
                          std::string(got.digits, static_cast<std::size_t>(got.count));
    // Only the first nine mismatches are printed, but all of them are counted for the check at the
    // end.
    if (!same && ++mismatches < 10) {
      ADD_FAILURE() << "repr " << repr << " but " << json::record_text(values[i]);
    }
    // And the text reads back to the same double.
    auto back = json::parse(json::record_text(values[i]));
    if (!back || back->as_number().as_f64() != values[i]) {
      ADD_FAILURE() << json::record_text(values[i]) << " does not read back";
    }
    ++i;
  }
  avrel::test::close_peer(pipe);
  // Without this check, a Python run that printed nothing would pass, since the loop would compare
  // nothing.
  EXPECT_EQ(i, values.size()) << "python3 produced too few lines";
  EXPECT_EQ(mismatches, 0U);
}

}  // namespace
