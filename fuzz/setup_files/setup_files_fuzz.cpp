// Outside bytes through every setup reader. Beyond not crashing: a settings
// text rendered and read again gives every key the same effective value.

#include <avrel/common/settings_file.hpp>
#include <avrel/setup/discovery.hpp>
#include <avrel/setup/installer.hpp>
#include <avrel/setup/ollama_probe.hpp>
#include <avrel/setup/release_check.hpp>
#include <avrel/setup/self_update.hpp>
#include <avrel/setup/setup_conf.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Hands the same unsplit bytes to each reader in turn, so one input serves as settings, setup
// configuration, install list, model list, manifest and version text. Only the two parse, render
// and parse round trips can abort; the other results are discarded, so those calls are tested for
// faults alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace sf = avrel::common::settings_file;
  namespace setup = avrel::setup;

  const sf::SettingsDocument doc = sf::parse(text);
  const sf::SettingsDocument again = sf::parse(sf::render(doc));
  // Compares effective values, not rendered text, so a change of layout alone does not abort.
  for (const auto& info : avrel::ipc::settings::all_keys()) {
    if (sf::value_or_default(doc, info.key) != sf::value_or_default(again, info.key)) std::abort();
  }

  const auto conf = setup::setup_conf::parse(text);
  if (!(setup::setup_conf::parse(setup::setup_conf::render(conf)) == conf)) std::abort();

  (void)setup::discovery::split_install_list(text);
  (void)setup::installer::parse_version_marker(text);
  (void)setup::ollama_probe::parse_model_list(text);
  (void)setup::self_update::display_version(text);
  (void)setup::self_update::check_download_url(text);
  // Evaluation needs a parsed release, so only inputs that parse as a manifest reach it.
  if (const auto release = setup::self_update::parse_manifest(text)) {
    (void)setup::self_update::evaluate_release(*release, "2.41.0-beta", "linux", std::nullopt, "avrelatc.ai");
  }
  (void)setup::self_update::compare_versions(text, "2.41.0-beta");
  return 0;
}
