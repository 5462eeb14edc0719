// The header with the update banner, the footer with the start button, the
// rail, the account, X-Plane and help pages and the removal dialog.
#include "avrel/setup/ui/app.hpp"

#include <avrel/setup/build_info.hpp>
#include <avrel/setup/self_update.hpp>
#include <avrel/setup/path_text.hpp>

#include <algorithm>

namespace avrel::setup::ui {
namespace {

namespace fs = std::filesystem;
namespace cs = common::credential_store;

// The id completes the text key "KEY_USE_" plus id, so a new row needs a matching entry in the
// string tables; the display name is shown untranslated.
struct ProviderRow {
  std::string_view id;
  std::string_view display;
};
// The grid on the account page lists the providers in this order.
constexpr std::array<ProviderRow, 8> PROVIDER_ROWS{{{"openai", "OpenAI"},
                                                    {"anthropic", "Anthropic"},
                                                    {"xai", "xAI"},
                                                    {"openrouter", "OpenRouter"},
                                                    {"openaip", "openAIP"},
                                                    {"windy", "Windy"},
                                                    {"flightradar24", "Flightradar24"},
                                                    {"tavily", "Tavily"}}};

// The path is appended as it stands and so brings its own leading slash, as in "/sign-up". Without
// an open_url service the click does nothing, and a failure to open is not reported.
void open_site(SetupApp& app, std::string_view path) {
  if (app.services.open_url) (void)app.services.open_url(std::string(EFB_SITE) + std::string(path));
}

void page_title(SetupApp& app, Shell& shell, std::string_view title_key, std::string_view intro_key) {
  shell.label(tr(app, title_key), {.style = TextStyle::heading});
  if (!intro_key.empty()) shell.label(tr(app, intro_key));
}

// Overwrites the characters before emptying, so the key does not linger.
void wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  volatile char* p = text.data();
  (void)p;
  text.clear();
  text.shrink_to_fit();
}

// Stores the trimmed key and lets the page switch to its stored state. The caller has already
// checked the field with acceptable_key.
void save_key(SetupApp& app) {
  std::string key(ipc::settings::trim_white_space(app.efb_key_input));
  auto written = app.services.credentials.write_item(cs::efb_account_key, key);
  // Done before the result is looked at, so the trimmed copy is overwritten whether or not the
  // store took the key.
  wipe(key);
  if (written) {
    app.efb_key_stored = true;
    app.account_notice.reset();
    wipe(app.efb_key_input);
  } else {
    // The input field is left filled on this path, so the user can try again without typing the
    // key a second time.
    app.account_notice =
        Notice{Notice::Kind::error, strings::fill(tr(app, "EFB_STORE_FAILED"), {cs::describe_error(written.error())})};
  }
}

// Drops the provider keys along with the account key. Clearing efb_key_stored also hides the
// provider list further down the page in the same frame.
void unlink_keys(SetupApp& app) {
  app.services.credentials.forget_provider_keys();
  app.services.credentials.delete_key(cs::efb_account_key);
  app.efb_key_stored = false;
  app.account_notice = Notice{Notice::Kind::info, std::string(tr(app, "ACCOUNT_UNLINKED"))};
}

// Picks the button's text key. An absent plug-in gives install; unknown content gives update
// whenever a payload is there, since its version cannot be compared; a known version gives update
// only if it is outdated. With a current plug-in and a payload present the result is XP_REPAIR,
// which installs the same version again.
std::string_view main_button_key(const installer::PluginState& state, bool payload_present, bool outdated) {
  if (std::holds_alternative<installer::NotInstalled>(state)) return "XP_INSTALL";
  if (std::holds_alternative<installer::UnknownContent>(state)) return payload_present ? "XP_UPDATE" : "XP_REPAIR";
  return payload_present && outdated ? "XP_UPDATE" : "XP_REPAIR";
}

void draw_plugin_card(SetupApp& app, Shell& shell) {
  // Dereferences chosen_folder unchecked, so the caller must have tested folder_chosen first.
  const fs::path root = app.found_folders[*app.chosen_folder];
  // A state that has not been read yet is shown as not installed, which also hides the uninstall
  // button.
  installer::PluginState state = app.plugin_state.value_or(installer::NotInstalled{});
  const bool outdated = is_outdated(state, app.payload_marker);
  shell.begin_frame(PAGE_CARD);
  shell.label(tr(app, "XP_PLUGIN"), {.style = TextStyle::strong, .size = 16, .colour = palette::AMBER});
  if (std::holds_alternative<installer::NotInstalled>(state)) {
    shell.label(tr(app, "XP_STATE_NONE"), {.size = 15, .colour = palette::AMBER});
  } else if (std::holds_alternative<installer::UnknownContent>(state)) {
    shell.label(tr(app, "XP_STATE_UNKNOWN"), {.size = 15, .colour = palette::AMBER});
  } else {
    // The two other alternatives were ruled out above, so std::get cannot throw here.
    const auto& marker = std::get<installer::VersionMarker>(state);
    shell.label(strings::fill(tr(app, "XP_STATE_INSTALLED"), {marker_text(marker)}),
                {.size = 15, .colour = outdated ? palette::AMBER : palette::GREEN});
  }
  shell.label(path_text(installer::plugin_folder(root)), {.style = TextStyle::weak});
  shell.space(4);
  if (!app.payload_marker) {
    shell.label(strings::fill(tr(app, "XP_PAYLOAD_MISSING"), {path_text(app.services.payload_folder)}),
                {.colour = palette::AMBER});
  } else {
    shell.label(strings::fill(tr(app, "XP_PAYLOAD_VERSION"), {marker_text(*app.payload_marker)}));
  }
  shell.space(8);
  // A running job or a running X-Plane blocks both buttons, since either could be using the
  // plug-in's files while they are replaced or removed.
  const bool allowed = !app.plugin_job_running && !app.xplane_running;
  shell.begin_row();
  // The conditions are tested again after the click, so starting the job does not rest on the
  // shell honouring the enabled flag. Install also needs a payload; uninstall below does not.
  if (shell.button(tr(app, main_button_key(state, app.payload_marker.has_value(), outdated)),
                   {.enabled = allowed && app.payload_marker.has_value()}) &&
      allowed && app.payload_marker) {
    start_plugin_install(app);
  }
  if (!std::holds_alternative<installer::NotInstalled>(state)) {
    if (shell.button(tr(app, "XP_UNINSTALL"), {.enabled = allowed}) && allowed) {
      // Only opens the dialog; the removal starts from draw_removal_dialog once the user confirms.
      // A fresh value leaves the delete-data box unticked each time.
      app.removal = RemovalDialog{.open = true, .delete_data = false};
    }
  }
  if (app.plugin_job_running) shell.spinner();
  shell.end_row();
  if (app.xplane_running) shell.label(tr(app, "XP_RUNNING"), {.colour = palette::AMBER});
  if (app.plugin_notice) draw_notice(shell, *app.plugin_notice);
  shell.end_frame();
}

}  // namespace

// Maps the kind to its look: green for done, red for error and weak text for info. It draws no
// frame of its own, so callers choose the card around it.
void draw_notice(Shell& shell, const Notice& notice) {
  switch (notice.kind) {
    case Notice::Kind::done:
      shell.label(notice.text, {.colour = palette::GREEN});
      break;
    case Notice::Kind::error:
      shell.label(notice.text, {.colour = palette::RED});
      break;
    case Notice::Kind::info:
      shell.label(notice.text, {.style = TextStyle::weak});
      break;
  }
}

void draw_header(SetupApp& app, Shell& shell) {
  shell.begin_row();
  shell.label(tr(app, "APP_TITLE"), {.style = TextStyle::strong, .size = 22, .colour = palette::AMBER});
  shell.label(self_update::display_version(OWN_VERSION), {.style = TextStyle::weak, .size = 13});
  draw_ui_language_switch(app, shell);
  shell.end_row();

  // A download or installation under way keeps the banner visible even if the offer was put off
  // for today, so its progress does not vanish.
  const bool busy = app.update.kind == UpdateState::Kind::downloading ||
                    app.update.kind == UpdateState::Kind::installing;
  if (app.update_offer && (busy || !put_off_today(app))) {
    // A copy, so the page and version used by the buttons below stay valid even if a handler
    // changes app.update_offer during this frame.
    const self_update::UpdateOffer offer = *app.update_offer;
    shell.begin_frame(NOTICE_CARD);
    shell.begin_row();
    shell.label(strings::fill(tr(app, "UPDATE_AVAILABLE"), {offer.display}),
                {.style = TextStyle::strong, .colour = palette::AMBER});
    if (app.update.kind == UpdateState::Kind::downloading) {
      // An expected size of 0 gives an empty bar instead of a division by zero, and the minimum
      // caps the bar when more arrives than was expected. For example, 5 of 20 bytes give 0.25 and
      // 22 of 20 give 1.0.
      float fraction = app.update.expected == 0
                           ? 0.0F
                           : std::min(1.0F, static_cast<float>(app.update.done) / static_cast<float>(app.update.expected));
      shell.progress_bar(fraction, strings::fill(tr(app, "UPDATE_DOWNLOADING"), {megabytes_text(app.update.done),
                                                                                 megabytes_text(app.update.expected)}));
    } else if (app.update.kind == UpdateState::Kind::installing) {
      shell.spinner();
      shell.label(tr(app, "UPDATE_INSTALLING"));
    } else {
      if (shell.button(tr(app, "UPDATE_NOW"),
                       {.fill = palette::AMBER, .text_colour = palette::DARKEST, .strong = true})) {
        start_update_download(app);
      }
      if (shell.button(tr(app, "UPDATE_DOWNLOAD"))) {
        if (app.services.open_url) (void)app.services.open_url(offer.page);
      }
      if (shell.button(tr(app, "UPDATE_LATER"))) {
        // The clock can be supplied by the services, which lets a test fix the day; otherwise the
        // system clock is used.
        auto now = app.services.wall_now ? app.services.wall_now() : std::chrono::system_clock::now();
        // The version is kept next to the UTC day number, so the stored choice says which offer
        // was put off and on which day.
        app.choices.update_later = setup_conf::UpdateLater{offer.version, utc_day_number(now)};
        save_setup_choices(app);
      }
    }
    shell.end_row();
    shell.end_frame();
    shell.space(4);
  }

  // Built anew each frame from auto_update, so it disappears as soon as that state changes;
  // nothing has to clear it.
  std::optional<Notice> plugin_notice;
  switch (app.auto_update) {
    case AutoUpdate::waiting:
      plugin_notice = Notice{Notice::Kind::info, std::string(tr(app, "PLUGIN_WAITING"))};
      break;
    case AutoUpdate::updating:
      plugin_notice = Notice{Notice::Kind::info, std::string(tr(app, "PLUGIN_UPDATING"))};
      break;
    case AutoUpdate::ready:
      // Without a payload marker the version is filled in as an empty string rather than
      // dereferencing an empty optional.
      plugin_notice = Notice{Notice::Kind::done, strings::fill(tr(app, "PLUGIN_READY"),
                                                               {app.payload_marker ? marker_text(*app.payload_marker)
                                                                                   : std::string()})};
      break;
    // Neither state adds a line to the header.
    case AutoUpdate::idle:
    case AutoUpdate::failed:
      break;
  }
  // Both notices can show in one frame, the plug-in's above the update's, each in a card of its
  // own. The pointers avoid copying the optionals.
  for (const auto* notice : {&plugin_notice, &app.update_notice}) {
    if (!*notice) continue;
    shell.begin_frame(NOTICE_CARD);
    draw_notice(shell, **notice);
    shell.end_frame();
    shell.space(4);
  }
}

void draw_footer(SetupApp& app, Shell& shell) {
  // Read once per frame, so the button, its colours and the text beside it all agree, even when
  // the click below changes the app's state.
  const BlockReason reason = block_reason(app);
  shell.space(6);
  shell.begin_row();
  const bool ready = reason == BlockReason::none;
  ButtonOptions start{.enabled = ready,
                      .fill = ready ? palette::AMBER : palette::CARD,
                      .text_colour = ready ? palette::DARKEST : palette::DISABLED_TEXT,
                      .strong = true,
                      .size = 18,
                      .min_width = 200,
                      .min_height = 40};
  // The folder test protects the index dereference in the next statement, independently of what
  // block_reason looked at.
  if (shell.button(tr(app, "LAUNCH_BUTTON"), start) && ready && folder_chosen(app)) {
    // A missing start service becomes a not_supported error and so takes the same failure path as
    // a start that went wrong.
    auto started = app.services.start_xplane ? app.services.start_xplane(app.found_folders[*app.chosen_folder])
                                             : std::unexpected(std::make_error_code(std::errc::not_supported));
    if (started) {
      // The window closes only after a successful start; on failure it stays open to show the
      // error.
      if (app.choices.close_on_launch) shell.close_window();
      // Set at once instead of waiting for the next check for a running X-Plane, so the plug-in
      // buttons are blocked without delay.
      app.xplane_running = true;
      app.launch_notice = Notice{Notice::Kind::done, std::string(tr(app, "LAUNCH_STARTED"))};
    } else {
      app.launch_notice =
          Notice{Notice::Kind::error, strings::fill(tr(app, "LAUNCH_FAILED"), {started.error().message()})};
    }
  }
  shell.space(10);
  // Items are placed from the right edge inwards: the status text comes first and ends up
  // rightmost, with the checkbox to its left.
  shell.begin_right_to_left();
  // The block reason takes precedence over the launch notice, so an old result is hidden while the
  // start is not possible and shows again afterwards.
  if (!ready) {
    shell.label(tr(app, block_reason_key(reason)), {.colour = palette::AMBER});
  } else if (app.launch_notice) {
    draw_notice(shell, *app.launch_notice);
  } else {
    shell.label(tr(app, "LAUNCH_READY"), {.colour = palette::GREEN});
  }
  // The checkbox edits a copy, and the choices are written back and saved only in the frame the
  // user changes it, not on each redraw.
  bool close_on_launch = app.choices.close_on_launch;
  if (shell.checkbox(tr(app, "LAUNCH_CLOSE"), close_on_launch)) {
    app.choices.close_on_launch = close_on_launch;
    save_setup_choices(app);
  }
  shell.end_right_to_left();
  shell.end_row();
  shell.space(2);
  shell.label(tr(app, "DISCLAIMER"), {.style = TextStyle::weak});
  shell.space(4);
}

void draw_rail(SetupApp& app, Shell& shell) {
  static constexpr std::array<std::pair<Page, std::string_view>, 4> entries{
      {{Page::account, "NAV_ACCOUNT"}, {Page::settings, "NAV_SETTINGS"}, {Page::xplane, "NAV_XPLANE"},
       {Page::help, "NAV_HELP"}}};
  shell.space(8);
  for (const auto& [page, key] : entries) {
    // The prefix is a check mark and a space for a page that rail_done reports as finished, so the
    // label text can change between frames.
    std::string text = rail_done(app, page) ? "\u2714 " : "";
    text += tr(app, key);
    // The page changes as soon as the entry is clicked, so whatever is drawn after this in the
    // same frame already uses the new one.
    if (shell.selectable(text, app.page == page, -1, 34)) app.page = page;
  }
}

// Opens one scroll area around whichever page is chosen, so the page functions must leave their
// own rows and frames closed when they return.
void draw_page_body(SetupApp& app, Shell& shell) {
  shell.begin_scroll("page");
  switch (app.page) {
    case Page::account:
      draw_account_page(app, shell);
      break;
    case Page::settings:
      draw_settings_page(app, shell);
      break;
    case Page::xplane:
      draw_xplane_page(app, shell);
      break;
    case Page::help:
      draw_help_page(app, shell);
      break;
  }
  shell.end_scroll();
}

void draw_account_page(SetupApp& app, Shell& shell) {
  page_title(app, shell, "ACCOUNT_TITLE", "ACCOUNT_INTRO");
  shell.space(6);
  shell.begin_row();
  if (shell.button(tr(app, "ACCOUNT_SIGN_UP"))) open_site(app, "/sign-up");
  if (shell.button(tr(app, "ACCOUNT_OPEN_API"))) open_site(app, "/settings");
  shell.end_row();
  shell.space(10);
  shell.begin_frame(PAGE_CARD);
  // Drawn before the buttons below run, so a notice set by saving or unlinking appears with the
  // next frame.
  if (app.account_notice) {
    draw_notice(shell, *app.account_notice);
    shell.space(6);
  }
  if (app.efb_key_stored) {
    shell.label(tr(app, "ACCOUNT_STORED"), {.style = TextStyle::weak});
    shell.begin_row();
    // The click is only remembered here and acted on after the row has been closed, so the layout
    // calls stay paired whatever unlink_keys changes.
    bool unlink = shell.button(tr(app, "ACCOUNT_UNLINK"));
    shell.end_row();
    shell.space(8);
    if (unlink) unlink_keys(app);
  }
  shell.label(tr(app, "ACCOUNT_KEY_LABEL"), {.style = TextStyle::strong});
  shell.begin_row();
  // FieldOptions holds the hint as a view, so the joined string needs a name that lives until
  // text_field returns; a temporary placed in the view beforehand would dangle.
  std::string hint = std::string(EFB_KEY_PREFIX) + "\u2026";
  (void)shell.text_field("efb-key", app.efb_key_input, {.width = 360, .hint = hint, .password = true});
  // Tested after the field has been drawn, so the save button follows this frame's typing.
  const bool acceptable = acceptable_key(app.efb_key_input);
  if (shell.button(tr(app, "ACCOUNT_SAVE"), {.enabled = acceptable}) && acceptable) save_key(app);
  shell.end_row();
  shell.label(tr(app, "ACCOUNT_KEY_HELP"), {.style = TextStyle::weak});
  // Read again rather than remembered from above: a key saved a moment ago shows the provider list
  // in this very frame, and an unlinked one hides it.
  if (app.efb_key_stored) {
    shell.space(12);
    shell.label(tr(app, "KEYS_TITLE"), {.style = TextStyle::strong, .size = 16});
    shell.label(tr(app, "KEYS_HELP"), {.style = TextStyle::weak});
    shell.space(4);
    shell.begin_grid("keys", 14, 6, 0);
    // Each provider fills one grid row of two cells, its name and what its key is used for;
    // end_grid_row has to follow each pair.
    for (const auto& row : PROVIDER_ROWS) {
      shell.label(row.display, {.style = TextStyle::strong});
      shell.label(tr(app, "KEY_USE_" + std::string(row.id)), {.style = TextStyle::weak});
      shell.end_grid_row();
    }
    shell.end_grid();
    shell.space(6);
    if (shell.button(tr(app, "KEYS_OPEN"))) open_site(app, "/settings");
  }
  shell.end_frame();
}

void draw_xplane_page(SetupApp& app, Shell& shell) {
  page_title(app, shell, "XP_TITLE", "XP_INTRO");
  shell.space(8);
  shell.begin_row();
  std::vector<std::string> entries;
  entries.reserve(app.found_folders.size());
  for (const auto& f : app.found_folders) entries.push_back(path_text(f));
  // Holds for the list and the combo only; the handlers below can change the chosen folder, so
  // later code asks folder_chosen again.
  const bool valid = folder_chosen(app);
  std::string face = valid ? path_text(app.found_folders[*app.chosen_folder]) : std::string(tr(app, "XP_NONE"));
  // A choice that is no longer valid is passed as none, so the list does not mark an entry that
  // may be out of range.
  auto picked = shell.combo("xplane", face, entries, valid ? app.chosen_folder : std::nullopt, 420);
  // Picking the entry already chosen does nothing, which keeps its notice and avoids a needless
  // save. With entry 1 chosen, picking 1 is ignored while 2 goes through, provided the list has at
  // least three folders.
  if (picked && *picked < app.found_folders.size() && (!valid || *picked != *app.chosen_folder)) {
    app.chosen_folder = *picked;
    // The header's plug-in notice described the previous folder, so it is dropped along with the
    // switch.
    app.auto_update = AutoUpdate::idle;
    app.choices.xplane_root = app.found_folders[*picked];
    save_setup_choices(app);
    app.plugin_notice.reset();
    // Read straight away, so the card further down shows the new folder's plug-in in this frame.
    app.plugin_state = installer::installed_plugin_state(app.found_folders[*picked]);
  }
  shell.end_row();
  // The buttons on a row of their own: beside the list, the longer Spanish
  // labels ("Buscar de nuevo") ran past the window's right edge.
  shell.space(4);
  shell.begin_row();
  if (shell.button(tr(app, "XP_CHOOSE"))) {
    // Drawing stops while the native dialog is open. Cancelling gives none and leaves the choice,
    // the notice and the saved settings as they were.
    if (auto folder = shell.pick_folder()) {
      // Without the is_xplane_root service no folder can be confirmed, so each pick is refused
      // with the same notice.
      if (app.services.is_xplane_root && app.services.is_xplane_root(*folder)) {
        app.choices.xplane_root = *folder;
        save_setup_choices(app);
        // The index belongs to the list as it was before the refresh; clearing it keeps an old
        // position from pointing at a different folder. The new root is saved first, so it is
        // already in the choices when the refresh runs.
        app.chosen_folder.reset();
        refresh_xplane_state(app);
        app.plugin_notice.reset();
      } else {
        app.plugin_notice = Notice{Notice::Kind::error, strings::fill(tr(app, "XP_NOT_XPLANE"), {path_text(*folder)})};
      }
    }
  }
  if (shell.button(tr(app, "XP_RESCAN"))) refresh_xplane_state(app);
  shell.end_row();
  if (app.found_folders.empty()) shell.label(tr(app, "XP_NONE_FOUND"), {.colour = palette::AMBER});
  shell.space(10);
  // The card indexes found_folders by the chosen entry, so it may be drawn only after this check,
  // made once the handlers above have run.
  if (folder_chosen(app)) draw_plugin_card(app, shell);
}

void draw_help_page(SetupApp& app, Shell& shell) {
  // The empty intro key makes page_title leave out the line under the heading.
  page_title(app, shell, "HELP_TITLE", {});
  shell.space(6);
  const fs::path data_dir = app.services.data_dir;
  shell.begin_frame(PAGE_CARD);
  shell.begin_row();
  if (shell.button(tr(app, "HELP_DOCS"))) {
    // The address is itself an entry in the string tables, so each language can lead to its own
    // documentation.
    if (app.services.open_url) (void)app.services.open_url(tr(app, "DOCS_URL"));
  }
  if (shell.button(tr(app, "HELP_LOGS"))) {
    if (app.services.open_folder) (void)app.services.open_folder(data_dir);
  }
  shell.end_row();
  shell.label(strings::fill(tr(app, "HELP_SUPPORT_DIR"), {path_text(data_dir)}), {.style = TextStyle::weak});
  shell.end_frame();
  shell.space(10);
  shell.begin_frame(PAGE_CARD);
  shell.label(tr(app, "HELP_DISCLAIMER_TITLE"), {.style = TextStyle::strong, .colour = palette::AMBER});
  shell.label(tr(app, "DISCLAIMER"));
  shell.end_frame();
  shell.space(10);
  shell.begin_row();
  // While a check runs the button is disabled and a spinner shows, so a second check cannot be
  // started on top of the first from here.
  const bool checking = app.update.kind == UpdateState::Kind::checking;
  if (shell.button(tr(app, "HELP_CHECK_UPDATES"), {.enabled = !checking}) && !checking) {
    start_update_check(app, true);
  }
  if (checking) shell.spinner();
  shell.end_row();
  // The version is filled in twice, first in its display form and then as the raw OWN_VERSION
  // string.
  shell.label(strings::fill(tr(app, "HELP_VERSION"), {self_update::display_version(OWN_VERSION), OWN_VERSION}));
}

// Collects the user's answer while the dialog is drawn and acts on it only after end_modal, so the
// state behind the dialog does not change halfway through its layout.
void draw_removal_dialog(SetupApp& app, Shell& shell) {
  enum class Choice { none, cancel, remove };
  Choice choice = Choice::none;
  bool should_close = shell.begin_modal("confirm-uninstall", 440);
  shell.label(tr(app, "CONFIRM_TITLE"), {.style = TextStyle::strong, .size = 17});
  shell.label(tr(app, "CONFIRM_BODY"));
  shell.space(6);
  (void)shell.checkbox(tr(app, "CONFIRM_REMOVE_DATA"), app.removal.delete_data);
  shell.label(path_text(app.services.data_dir), {.style = TextStyle::weak});
  shell.space(10);
  shell.begin_row();
  if (shell.button(tr(app, "CANCEL"))) choice = Choice::cancel;
  if (shell.button(tr(app, "CONFIRM_REMOVE"), {.text_colour = palette::RED})) choice = Choice::remove;
  shell.end_row();
  shell.end_modal();
  // A button pressed in this frame wins over a close request; Escape or a click on the backdrop
  // alone counts as cancel.
  if (choice == Choice::none && should_close) choice = Choice::cancel;
  if (choice == Choice::none) return;
  // Must be read before the next line, which resets the dialog and with it the checkbox value.
  const bool delete_data = app.removal.delete_data;
  app.removal = RemovalDialog{};
  // If the chosen folder has become invalid in the meantime, confirming just closes the dialog and
  // removes nothing.
  if (choice == Choice::remove && folder_chosen(app)) {
    // Raised before the job starts, so the plug-in buttons are already blocked when it begins and
    // its result cannot arrive ahead of the flag.
    app.plugin_job_running = true;
    start_plugin_removal(app, app.found_folders[*app.chosen_folder], delete_data);
  }
}

}  // namespace avrel::setup::ui
