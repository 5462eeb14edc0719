#include <avrel/platform/system_voice.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <optional>
#include <string_view>
#else
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#endif

namespace avrel::platform::system_voice {
namespace {

TEST(SapiRules, LanguageAttributesAndRates) {
  using namespace sapi;
  struct Row {
    const char* attribute;
    const char* locale;
  };
  for (const Row& row : {Row{"409;809", "en-US"}, Row{" 809 ", "en-GB"}, Row{"+c0a", "es-ES"}, Row{"2C0A", "es-AR"},
                         Row{"1409", "en"}, Row{"480A", "es"}, Row{"411", ""}, Row{"", ""}, Row{"+", ""},
                         Row{"-409", ""}, Row{"409x", ""}, Row{"1ffffffff", ""}, Row{";409", ""}}) {
    EXPECT_EQ(locale_of_language_attribute(row.attribute), row.locale) << row.attribute;
  }
  struct Rate {
    float speed;
    int rate;
  };
  for (const Rate& row : {Rate{1.0f, 0}, Rate{1.15f, 1}, Rate{0.8f, -2}, Rate{1.3f, 3}, Rate{1.45f, 3}, Rate{1.6f, 3},
                          Rate{2.0f, 3}, Rate{0.0f, -3}, Rate{std::numeric_limits<float>::quiet_NaN(), 0},
                          Rate{-std::numeric_limits<float>::infinity(), -3}}) {
    EXPECT_EQ(rate_for_speed(row.speed), row.rate) << row.speed;
  }
}

#ifndef _WIN32
TEST(Espeak, ListsVoicesAndRendersConcurrentCallsOneAtATime) {
  auto engine = make_espeak_engine();
  const auto voices = engine->installed_voices();
  const auto find = [&](std::string_view locale) {
    return std::find_if(voices.begin(), voices.end(), [&](const SapiVoice& v) { return v.locale == locale; });
  };
  ASSERT_NE(find("en-US"), voices.end());
  ASSERT_NE(find("es-419"), voices.end());
  EXPECT_EQ(find("es-419")->id, "roa/es-419");

  const SapiVoice english = *find("en-US");
  const auto alone = engine->render(english, "cleared to land", 1.0f);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_EQ(alone->sample_rate, 22050u);
  EXPECT_GT(alone->samples.size(), 11025u);

  // The library is not reentrant: concurrent callers must each get the whole line.
  std::vector<std::size_t> lengths(4);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    callers.emplace_back([&, i] {
      const auto r = engine->render(english, "cleared to land", 1.0f);
      lengths[i] = r ? r->samples.size() : 0;
    });
  }
  for (auto& t : callers) t.join();
  // (espeak varies a line's length by a few samples from one render to the next)
  for (const auto n : lengths) EXPECT_NEAR(static_cast<double>(n), static_cast<double>(alone->samples.size()), 200.0);

  const auto gone = engine->render({"no/such-voice", "", "en-US"}, "hello", 1.0f);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "the system voice no/such-voice has gone");
}

// The copy the engine reads ends where readable memory ends (a guard page
// after it), for texts cut in the middle of a UTF-8 sequence as well: the
// zeros after the text are all espeak-ng reads past it. Without them its
// reader takes the bytes beyond the end and faults on the guard page.
TEST(Espeak, RendersTextsThatEndAtAGuardPage) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* const mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* const base = static_cast<char*>(mapped);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);

  const SapiVoice spanish{"roa/es-419", "", "es-419"};
  for (const std::string_view text : {std::string_view("V\xc3\x8d"
                                                       "A ALFA"),
                                      std::string_view("pista 05, \xc2\xbf"
                                                       "c\xc3\xb3"
                                                       "mo?"),
                                      std::string_view("cut \xc3"), std::string_view("cut \xf0\x9f"),
                                      std::string_view("\xe2"), std::string_view("a")}) {
    const std::vector<char> input = espeak::padded_input(text);
    ASSERT_GT(input.size(), text.size());
    ASSERT_LE(input.size(), page);
    char* const at = base + page - input.size();
    std::memcpy(at, input.data(), input.size());
    const auto rendered = espeak::render_input(spanish, std::span<const char>(at, input.size()), 1.0f);
    EXPECT_TRUE(rendered) << text;
  }
  // And the engine itself, given the text where it ends at the guard page.
  auto engine = make_espeak_engine();
  const std::string_view cut("cut \xf0\x9f");
  char* const at = base + page - cut.size();
  std::memcpy(at, cut.data(), cut.size());
  EXPECT_TRUE(engine->render(spanish, std::string_view(at, cut.size()), 1.0f));
  munmap(mapped, 2 * page);
}
#endif

#ifdef _WIN32
// Whether a render's error is one of the texts callers are promised: the
// step that failed, then SAPI's own words and the code.
bool names_its_step(const std::string& error) {
  static constexpr std::string_view steps[] = {
      "SAPI is not available: ",       "SAPI has no voice category: ",  "SAPI could not list its voices: ",
      "SAPI could not count its voices: ", "no memory stream: ",        "SAPI stream unavailable: ",
      "SAPI refused the format: ",     "SAPI voice unavailable: ",      "SAPI refused the voice: ",
      "SAPI refused the output: ",     "SAPI could not speak: ",        "the memory stream has no size: ",
      "the memory stream cannot rewind: ", "the memory stream cannot be read: "};
  for (const std::string_view step : steps) {
    if (error.starts_with(step) && error.size() > step.size() && error.ends_with(")")) return true;
  }
  return error == "the system voice returned no audio";
}

// SAPI as this Windows has it (Wine lists a voice but cannot render into a
// stream): listing never fails, a voice that is not installed is said to
// have gone, an installed one speaks at 24 kHz or names the step that failed;
// and each call leaves COM as it found it, so the same thread can then enter
// a single-threaded apartment.
TEST(Sapi, ListsRendersAndLeavesComAsItWas) {
  auto engine = make_system_engine();
  std::vector<SapiVoice> voices;
  std::expected<Rendered, std::string> missing = std::unexpected(std::string());
  std::optional<std::expected<Rendered, std::string>> spoken;
  HRESULT apartment = E_FAIL;
  std::thread([&] {
    voices = engine->installed_voices();
    missing = engine->render(SapiVoice{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Avrel\\NoSuchVoice", "", "en-US"}, "runway", 1.0f);
    if (!voices.empty()) spoken = engine->render(voices.front(), "cleared to land runway two seven", 1.0f);
    apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(apartment)) CoUninitialize();
  }).join();
  EXPECT_EQ(apartment, S_OK) << "a call left COM initialised on its thread";
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error() == "the system voice HKEY_LOCAL_MACHINE\\SOFTWARE\\Avrel\\NoSuchVoice has gone" ||
              names_its_step(missing.error()))
      << missing.error();
  for (const SapiVoice& v : voices) {
    EXPECT_FALSE(v.id.empty());
    std::printf("installed voice: %s \"%s\" locale \"%s\"\n", v.id.c_str(), v.name.c_str(), v.locale.c_str());
  }
  if (spoken && *spoken) {
    EXPECT_EQ((*spoken)->sample_rate, 24000u);
    EXPECT_GT((*spoken)->samples.size(), 12000u);
  } else if (spoken) {
    EXPECT_TRUE(names_its_step(spoken->error())) << spoken->error();
    std::printf("the first voice does not speak here: %s\n", spoken->error().c_str());
  }
}
#endif

}  // namespace
}  // namespace avrel::platform::system_voice
