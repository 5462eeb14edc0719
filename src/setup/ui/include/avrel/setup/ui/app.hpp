#pragma once
// The setup window's whole state (SetupApp), built once at start-up and
// changed only on the window's thread, and the operations the pages call.
#include <avrel/common/credentials.hpp>
#include <avrel/common/settings_file.hpp>
#include <avrel/setup/installer.hpp>
#include <avrel/setup/ollama_probe.hpp>
#include <avrel/setup/release_check.hpp>
#include <avrel/setup/setup_conf.hpp>
#include <avrel/setup/ui/jobs.hpp>
#include <avrel/setup/ui/shell.hpp>
#include <avrel/setup/ui/snapshot.hpp>
#include <avrel/setup/ui/strings.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace avrel::setup::ui {

using ipc::settings::SettingKey;

struct Notice {
  enum class Kind : std::uint8_t { done = 0, error = 1, info = 2 };
  Kind kind = Kind::info;
  std::string text;
  friend bool operator==(const Notice&, const Notice&) = default;
};

enum class Page : std::uint8_t { account = 0, settings = 1, xplane = 2, help = 3 };
enum class AutoUpdate : std::uint8_t { idle, waiting, updating, ready, failed };

struct UpdateState {
  enum class Kind : std::uint8_t { idle, checking, downloading, installing };
  Kind kind = Kind::idle;
  bool manual = false;        // checking: the user asked for this check
  std::uint64_t done = 0;     // downloading
  std::uint64_t expected = 0;
};

struct RemovalDialog {
  bool open = false;
  bool delete_data = false;
};

// Everything the window reaches outside itself, so tests can point it at a
// fixture: folders, the credential store, discovery, the desktop, the clocks.
struct Services {
  explicit Services(common::credential_store::CredentialStore store) : credentials(store) {}

  std::filesystem::path data_dir;
  std::filesystem::path settings_path;
  std::filesystem::path setup_conf_path;
  std::filesystem::path payload_folder;
  std::optional<std::filesystem::path> own_program;  // written to setup-path
  std::optional<std::string> snapshot_folder;         // AVREL_SETUP_SNAPSHOT
  std::function<std::string()> system_language;
  std::function<std::vector<std::filesystem::path>()> find_roots;
  std::function<bool(const std::filesystem::path&)> is_xplane_root;
  std::function<bool()> xplane_running;  // called on job threads
  std::function<std::expected<void, std::error_code>(const std::filesystem::path&)> start_xplane;
  std::function<std::expected<void, std::error_code>(std::string_view)> open_url;
  std::function<std::expected<void, std::error_code>(const std::filesystem::path&)> open_folder;
  std::function<ollama_probe::ProbeResult()> probe_ollama;  // called on a job thread
  // Removes the per-user data folder; called on a job thread.
  std::function<std::expected<void, installer::InstallError>()> remove_data_folder;
  std::shared_ptr<UpdateService> updates;
  common::credential_store::CredentialStore credentials;
  std::function<std::chrono::steady_clock::time_point()> steady_now;
  std::function<std::chrono::system_clock::time_point()> wall_now;
};

// The real ones: the per-user folders, the system's credential store,
// discovery on this machine, xdg-open, the system clocks.
Services system_services();

// The address of the EFB service's web site and the prefix its keys start with.
inline constexpr std::string_view EFB_SITE = "https://orvane-efb.app";
inline constexpr std::string_view EFB_KEY_PREFIX = "ovk_";

inline constexpr std::size_t EDIT_OLLAMA = 0, EDIT_LLM = 1, EDIT_INSTRUCTOR = 2, EDIT_PILOT = 3, EDIT_CALLSIGN = 4;

struct SetupApp {
  explicit SetupApp(Services s) : services(std::move(s)) {}

  Services services;
  std::shared_ptr<JobChannel> jobs = std::make_shared<JobChannel>();
  RepaintFn repaint;

  setup_conf::SetupConf choices;
  common::settings_file::SettingsDocument settings;
  std::optional<Notice> settings_notice;

  std::string efb_key_input;
  std::optional<Notice> account_notice;
  bool efb_key_stored = false;

  std::vector<std::filesystem::path> found_folders;
  std::optional<std::size_t> chosen_folder;
  std::optional<installer::PluginState> plugin_state;
  std::optional<installer::VersionMarker> payload_marker;
  std::optional<Notice> plugin_notice;
  bool plugin_job_running = false;
  bool xplane_running = false;
  bool poll_in_flight = false;
  std::optional<std::chrono::steady_clock::time_point> last_poll;
  AutoUpdate auto_update = AutoUpdate::idle;
  RemovalDialog removal;

  std::optional<self_update::UpdateOffer> update_offer;
  std::optional<Notice> update_notice;
  UpdateState update;
  bool install_offered_update = false;

  std::vector<std::string> ollama_models;
  std::optional<Notice> ollama_notice;
  bool ollama_test_running = false;
  std::optional<Notice> launch_notice;

  // ollama_model, llm_model, instructor_model, pilot_name, callsign
  std::array<std::string, 5> edit;

  std::optional<SnapshotState> snapshot;
  UiLanguage language = UiLanguage::En;
  Page page = Page::account;
};

// Start-up: choices, settings, language, payload, keys, discovery, the first
// update check and setup-path. The shell installs the look before this.
SetupApp init_state(Services services, bool post_update, bool update, RepaintFn repaint);
void refresh_xplane_state(SetupApp& app);

// One frame: job results, the running poll, snapshot mode, panels, dialog.
void update_frame(SetupApp& app, Shell& shell);
void apply_job_message(SetupApp& app, JobMessage message, Shell* shell);

void start_update_check(SetupApp& app, bool manual);
void start_update_download(SetupApp& app);
void start_plugin_install(SetupApp& app);
void start_plugin_removal(SetupApp& app, std::filesystem::path root, bool delete_data);
void start_running_poll(SetupApp& app);
void start_ollama_test(SetupApp& app);

// Texts in the window's language.
std::string_view tr(const SetupApp& app, std::string_view key);

// Pure rules the pages and tests share.
// Whether a folder is chosen that the found list holds (an index past it is none).
bool folder_chosen(const SetupApp& app);
bool is_outdated(const std::optional<installer::PluginState>& state,
                 const std::optional<installer::VersionMarker>& payload);
enum class BlockReason : std::uint8_t { none, no_xplane, not_installed, outdated, running };
BlockReason block_reason(const SetupApp& app);
std::string_view block_reason_key(BlockReason reason);
bool rail_done(const SetupApp& app, Page page);
std::string megabytes_text(std::uint64_t bytes);
std::uint64_t utc_day_number(std::chrono::system_clock::time_point now);
bool put_off_today(const SetupApp& app);
bool acceptable_key(std::string_view entry);
std::string marker_text(const installer::VersionMarker& marker);

// The settings page's operations.
std::string current_value(const SetupApp& app, SettingKey key);
const std::vector<std::string>& setting_options(SettingKey key);
std::string option_text(UiLanguage language, SettingKey key, std::string_view value);
void apply_setting(SetupApp& app, SettingKey key, std::string_view value);
void save_setup_choices(SetupApp& app);

// Model rows: the automatic model and the offered models of a cloud provider.
struct ProviderModels {
  std::string_view provider;
  std::string_view automatic;
  std::vector<std::string> offered;
};
const ProviderModels* provider_models(std::string_view provider);

// Drawing, each a plain function of the state.
void draw_notice(Shell& shell, const Notice& notice);
void draw_header(SetupApp& app, Shell& shell);
void draw_footer(SetupApp& app, Shell& shell);
void draw_rail(SetupApp& app, Shell& shell);
void draw_page_body(SetupApp& app, Shell& shell);
void draw_account_page(SetupApp& app, Shell& shell);
void draw_xplane_page(SetupApp& app, Shell& shell);
void draw_settings_page(SetupApp& app, Shell& shell);
void draw_help_page(SetupApp& app, Shell& shell);
void draw_setting_row(SetupApp& app, Shell& shell, SettingKey key);
void draw_model_picker(SetupApp& app, Shell& shell, SettingKey key);
void draw_ollama_model_row(SetupApp& app, Shell& shell);
void draw_ui_language_switch(SetupApp& app, Shell& shell);
void draw_removal_dialog(SetupApp& app, Shell& shell);

}  // namespace avrel::setup::ui
