// Saves two alternating sets of changes into the settings file named on the
// command line, forever. The kill -9 test ends it at a random moment.
#include <avrel/core/link/config.hpp>

#include <cstdio>
#include <span>

int main(int argc, char** argv) {
  using avrel::core::settings::Change;
  using avrel::core::settings::SettingKey;
  if (argc != 2) return 2;
  const Change first[] = {{SettingKey::traffic, "busy"}, {SettingKey::callsign, "LV-ABC"}, {SettingKey::speech_rate, "1.5"}};
  const Change second[] = {{SettingKey::traffic, "off"}, {SettingKey::callsign, "N123 AB"}, {SettingKey::speech_rate, "0.9"}};
  for (unsigned long n = 0;; ++n) {
    const std::span<const Change> changes = n % 2 == 0 ? std::span<const Change>(first) : std::span<const Change>(second);
    if (auto saved = avrel::core::settings::save(argv[1], changes); !saved) {
      std::fprintf(stderr, "%s\n", saved.error().text.c_str());
      return 1;
    }
  }
}
