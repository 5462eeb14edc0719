// Start-up, the X-Plane refresh, the job starters, the frame update and the
// small rules that several pages share.
#include "avrel/setup/ui/app.hpp"

#include <avrel/common/paths.hpp>
#include <avrel/setup/build_info.hpp>
#include <avrel/setup/desktop.hpp>
#include <avrel/setup/discovery.hpp>
#include <avrel/setup/overload.hpp>
#include <avrel/setup/self_update.hpp>
#include <avrel/setup/path_text.hpp>

#include <fmt/format.h>

#include <limits>
#include <type_traits>
#include <utility>

namespace avrel::setup::ui {
namespace {

namespace sf = common::settings_file;
namespace fs = std::filesystem;

// The comparison is of the path text alone and reads no disk, so a link and its target count as
// different folders.
bool same_path(const fs::path& a, const fs::path& b) {
  // Component by component, so "a/b" and "a/b/" are the same folder.
  auto ia = a.begin(), ib = b.begin();
  auto skip_empty = [](fs::path::iterator& it, const fs::path& p) {
    while (it != p.end() && it->empty()) ++it;
  };
  while (true) {
    skip_empty(ia, a);
    skip_empty(ib, b);
    // Both paths must run out together; otherwise "a" would equal "a/b".
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (*ia != *ib) return false;
    ++ia;
    ++ib;
  }
}

// An empty plugin_state means that no folder is chosen, which block_reason reports as no_xplane.
// Call this after a change to the folder list, the choice or the installed files.
void reread_plugin_state(SetupApp& app) {
  if (folder_chosen(app)) {
    app.plugin_state = installer::installed_plugin_state(app.found_folders[*app.chosen_folder]);
  } else {
    app.plugin_state.reset();
  }
}

std::string plugin_failure_text(const SetupApp& app, const PluginJobFailure& failure) {
  switch (failure.kind) {
    case PluginJobFailure::Kind::xplane_running:
      return std::string(tr(app, "XP_RUNNING"));
    case PluginJobFailure::Kind::payload_missing:
      return strings::fill(tr(app, "XP_PAYLOAD_MISSING"), {path_text(app.services.payload_folder)});
    case PluginJobFailure::Kind::other:
      break;
  }
  return strings::fill(tr(app, "XP_IO_ERROR"), {failure.text});
}

// The choice saved by setup comes first, then the settings file, then the system's language.
// Anything but "es" ends in English.
UiLanguage choose_language(const setup_conf::SetupConf& choices, const sf::SettingsDocument& settings,
                           const Services& services) {
  if (choices.ui_language) return *choices.ui_language == "es" ? UiLanguage::Es : UiLanguage::En;
  if (sf::has_accepted_value(settings, SettingKey::language)) {
    // The last language line decides, accepted or not.
    for (auto it = settings.lines.rbegin(); it != settings.lines.rend(); ++it) {
      if (const auto* line = std::get_if<sf::KeyLine>(&*it); line && line->key == SettingKey::language) {
        std::string_view value = ipc::settings::trim_white_space(line->value);
        // If the last language line is not accepted, the answer is English; neither an earlier
        // line nor the system's language is asked.
        bool spanish = ipc::settings::value_is_accepted(SettingKey::language, value) && value == "es";
        return spanish ? UiLanguage::Es : UiLanguage::En;
      }
    }
  }
  std::string system = services.system_language ? services.system_language() : std::string();
  return system == "es" ? UiLanguage::Es : UiLanguage::En;
}

// The result is dropped on purpose of the cast: a failed write stops neither start-up nor an
// installation.
void write_setup_path(const Services& services) {
  if (services.own_program) (void)installer::write_setup_path(services.data_dir, *services.own_program);
}

}  // namespace

std::string_view tr(const SetupApp& app, std::string_view key) { return strings::text(app.language, key); }

// Fills each slot with the real system call. The code that uses the function slots tests many of
// them for being empty first, so a Services with some left out can still drive the window.
Services system_services() {
  Services s(common::credential_store::system_store());
  s.data_dir = common::paths::data_dir();
  s.settings_path = common::paths::settings_file();
  s.setup_conf_path = setup_conf::path();
  s.payload_folder = installer::payload_folder();
  s.own_program = installer::own_executable_path();
  s.snapshot_folder = snapshot::snapshot_folder();
  s.system_language = [] { return desktop::system_ui_language(); };
  s.find_roots = [] { return discovery::find_xplane_roots(); };
  s.is_xplane_root = [](const fs::path& p) { return discovery::is_xplane_root(p); };
  s.xplane_running = [] { return discovery::is_xplane_running(); };
  s.start_xplane = [](const fs::path& root) { return discovery::start_xplane(root); };
  s.open_url = [](std::string_view address) { return desktop::open_url(address); };
  s.open_folder = [](const fs::path& folder) { return desktop::open_folder(folder); };
  s.probe_ollama = [] { return ollama_probe::list_models(); };
  s.remove_data_folder = [] { return installer::remove_data_folder(); };
  s.updates = release_update_service();
  s.steady_now = [] { return std::chrono::steady_clock::now(); };
  s.wall_now = [] { return std::chrono::system_clock::now(); };
  return s;
}

// Loads the saved state, finds the X-Plane folders and starts the first update check. The language
// is chosen before any notice is made, because tr reads app.language, and it needs both the
// choices and the settings loaded first.
SetupApp init_state(Services services, bool post_update, bool update, RepaintFn repaint) {
  SetupApp app(std::move(services));
  app.repaint = std::move(repaint);
  // The services parameter has been moved from by now; from here on only app's own copy may be
  // used.
  const Services& s = app.services;
  app.choices = setup_conf::load(s.setup_conf_path);
  app.settings = sf::load(s.settings_path);
  app.language = choose_language(app.choices, app.settings, s);
  app.payload_marker = installer::read_version_marker(s.payload_folder);
  app.efb_key_stored = s.credentials.has_key(common::credential_store::efb_account_key);
  app.page = app.efb_key_stored ? Page::xplane : Page::account;
  if (s.snapshot_folder && !s.snapshot_folder->empty()) app.snapshot = SnapshotState{.folder = *s.snapshot_folder};
  // The value "auto" is shown as an empty field for these two models. The Ollama model below is
  // shown as stored, without this step.
  auto model_buffer = [&](SettingKey key) {
    std::string value = sf::value_or_default(app.settings, key);
    return value == "auto" ? std::string() : value;
  };
  app.edit[EDIT_OLLAMA] = sf::value_or_default(app.settings, SettingKey::ollama_model);
  app.edit[EDIT_LLM] = model_buffer(SettingKey::llm_model);
  app.edit[EDIT_INSTRUCTOR] = model_buffer(SettingKey::instructor_model);
  app.edit[EDIT_PILOT] = sf::value_or_default(app.settings, SettingKey::pilot_name);
  app.edit[EDIT_CALLSIGN] = sf::value_or_default(app.settings, SettingKey::callsign);
  refresh_xplane_state(app);
  // A key that is listed but cannot be read counts as not stored, so rail_done does not mark the
  // account page as done.
  if (app.efb_key_stored && !s.credentials.read_key(common::credential_store::efb_account_key)) {
    app.efb_key_stored = false;
  }
  if (post_update) {
    app.page = Page::xplane;
    app.update_notice = Notice{Notice::Kind::done, strings::fill(tr(app, "UPDATE_DONE_APP"),
                                                                 {self_update::display_version(OWN_VERSION)})};
  }
  // apply_job_message looks at this flag when the check answers, and starts the download itself if
  // a release is offered.
  app.install_offered_update = update;
  start_update_check(app, update);
  write_setup_path(s);
  return app;
}

// Searches for X-Plane folders again while keeping the user's choice. The current choice goes
// before the saved one, and the first folder found is the last resort.
void refresh_xplane_state(SetupApp& app) {
  std::optional<fs::path> remembered;
  if (folder_chosen(app)) {
    // The path is kept, not the index, because the list is about to be replaced and an index could
    // then point at another folder.
    remembered = app.found_folders[*app.chosen_folder];
  } else if (app.choices.xplane_root) {
    remembered = *app.choices.xplane_root;
  }
  std::vector<fs::path> found = app.services.find_roots ? app.services.find_roots() : std::vector<fs::path>{};
  // The saved folder joins the list when the search missed it, but only while it still passes as
  // an X-Plane folder. It goes to the front, where the fallback choice of index 0 finds it.
  if (const auto& saved = app.choices.xplane_root; saved && app.services.is_xplane_root &&
                                                    app.services.is_xplane_root(*saved)) {
    bool listed = false;
    for (const auto& f : found) listed = listed || same_path(f, *saved);
    if (!listed) found.insert(found.begin(), *saved);
  }
  app.found_folders = std::move(found);
  app.chosen_folder.reset();
  if (remembered) {
    for (std::size_t i = 0; i < app.found_folders.size(); ++i) {
      if (same_path(app.found_folders[i], *remembered)) {
        app.chosen_folder = i;
        break;
      }
    }
  }
  if (!app.chosen_folder && !app.found_folders.empty()) app.chosen_folder = 0;
  app.payload_marker = installer::read_version_marker(app.services.payload_folder);
  // Must come last, since it reads the new list and the new choice.
  reread_plugin_state(app);
}

// --- jobs -----------------------------------------------------------------

void start_update_check(SetupApp& app, bool manual) {
  // A check begins only from idle, so it cannot overwrite the state of a running download or
  // installation.
  if (app.update.kind != UpdateState::Kind::idle) return;
  app.update = UpdateState{.kind = UpdateState::Kind::checking, .manual = manual};
  // The job holds its own copy of the service and answers only through send, so it does not touch
  // app. The other jobs follow the same pattern, and their results take effect in
  // apply_job_message.
  auto updates = app.services.updates;
  start_job(app.jobs, app.repaint, [updates](const auto& send) {
    CheckOutcome outcome = updates ? updates->check() : CheckOutcome{Unreachable{"no update service"}};
    send(message::UpdateChecked{std::move(outcome)});
  });
}

// Does nothing without an offer. An offer without a download opens its page in the browser and
// leaves the update state as it was.
void start_update_download(SetupApp& app) {
  if (!app.update_offer) return;
  self_update::UpdateOffer offer = *app.update_offer;
  if (!offer.download) {
    if (app.services.open_url) (void)app.services.open_url(offer.page);
    app.update_notice = Notice{Notice::Kind::info, std::string(tr(app, "UPDATE_MANUAL"))};
    return;
  }
  // Keeps a second request from starting another download beside the first.
  if (app.update.kind == UpdateState::Kind::downloading || app.update.kind == UpdateState::Kind::installing) return;
  app.update_notice.reset();
  app.update = UpdateState{.kind = UpdateState::Kind::downloading, .done = 0, .expected = offer.download->bytes};
  auto updates = app.services.updates;
  fs::path folder = updates ? updates->download_folder(offer.version) : fs::path();
  start_job(app.jobs, app.repaint, [updates, download = *offer.download, folder](const auto& send) {
    if (!updates) {
      send(message::DownloadFinished{UpdateError{UpdateError::Kind::other, "no update service"}});
      return;
    }
    auto path = updates->download(download, folder, [&](std::uint64_t done, std::uint64_t expected) {
      send(message::DownloadProgress{done, expected});
    });
    if (!path) {
      send(message::DownloadFinished{path.error()});
      return;
    }
    // Sent before the installer starts, so the window can change from progress to installing while
    // start_installer is still at work.
    send(message::Installing{});
    auto started = updates->start_installer(*path);
    // An empty error means success, and the handler of DownloadFinished then closes the window.
    send(message::DownloadFinished{started ? std::nullopt : std::optional<UpdateError>(started.error())});
  });
}

void start_plugin_install(SetupApp& app) {
  if (!folder_chosen(app)) return;
  fs::path root = app.found_folders[*app.chosen_folder];
  // Set before the job starts: the handler of XPlaneRunning reads it and does not begin an
  // automatic update while it is true.
  app.plugin_job_running = true;
  app.plugin_notice = Notice{Notice::Kind::info, std::string(tr(app, "XP_WORKING"))};
  start_job(app.jobs, app.repaint,
            [root, payload = app.services.payload_folder, running_fn = app.services.xplane_running,
             data_dir = app.services.data_dir, program = app.services.own_program](const auto& send) {
              // Asked inside the job, right before the files are touched, because the last poll
              // may be seconds old. Without a way to ask, X-Plane counts as running.
              bool running = running_fn ? running_fn() : true;
              auto result = installer::install_plugin(root, payload, running);
              if (result && program) (void)installer::write_setup_path(data_dir, *program);
              // A PluginJobResult with a value is a failure and an empty one is success, so tests
              // on m.result read the other way round from those on result here.
              send(message::PluginInstalled{result ? PluginJobResult{} : PluginJobResult{plugin_job_failure(result.error())}});
            });
}

// Works on the root it is given, not on the folder chosen at the time the job runs.
void start_plugin_removal(SetupApp& app, fs::path root, bool delete_data) {
  start_job(app.jobs, app.repaint,
            [root = std::move(root), delete_data, running_fn = app.services.xplane_running,
             remove_data = app.services.remove_data_folder](const auto& send) {
              bool running = running_fn ? running_fn() : true;
              auto result = installer::uninstall_plugin(root, running);
              // The data folder goes only after the plugin has been removed without error. A
              // failure here replaces the earlier success and is what the user sees.
              if (result && delete_data && remove_data) result = remove_data();
              send(message::PluginRemoved{result ? PluginJobResult{} : PluginJobResult{plugin_job_failure(result.error())}});
            });
}

void start_running_poll(SetupApp& app) {
  start_job(app.jobs, app.repaint, [running_fn = app.services.xplane_running](const auto& send) {
    // No answer counts as running, so nothing is touched by mistake.
    send(message::XPlaneRunning{running_fn ? running_fn() : true});
  });
}

void start_ollama_test(SetupApp& app) {
  start_job(app.jobs, app.repaint, [probe = app.services.probe_ollama](const auto& send) {
    // Without a probe the answer is NotRunning, so a message still arrives and ends the running
    // test.
    send(message::OllamaTested{probe ? probe() : ollama_probe::ProbeResult{ollama_probe::NotRunning{}}});
  });
}

// --- job results ------------------------------------------------------------

namespace {

// What kept the release check from an answer, as the pilot can act on it:
// only a failure to reach the site is a matter of the connection.
std::string check_failure_text(const SetupApp& app, const Unreachable& u) {
  using Why = self_update::Unreachable::Why;
  // An oversized body and one that does not parse share a text, since both mean that the site sent
  // something other than a release list.
  switch (u.why) {
    case Why::no_answer: return std::string(tr(app, "UPDATE_UNREACHABLE"));
    case Why::broke_off: return std::string(tr(app, "UPDATE_CHECK_BROKE_OFF"));
    case Why::status: return strings::fill(tr(app, "UPDATE_CHECK_STATUS"), {std::to_string(u.status)});
    case Why::too_large:
    case Why::not_a_manifest: return std::string(tr(app, "UPDATE_CHECK_NOT_A_LIST"));
    case Why::unverified: return std::string(tr(app, "UPDATE_UNVERIFIED"));
  }
  return std::string(tr(app, "UPDATE_UNREACHABLE"));
}

}  // namespace

// Applies one job result to app; update_frame calls it for each waiting message before it draws.
// shell may be null, in which case a finished update sets its notice but closes no window.
void apply_job_message(SetupApp& app, JobMessage job_message, Shell* shell) {
  std::visit(
      Overload{
          [&](message::UpdateChecked& m) {
            // Read before the next line resets the state, which would lose how the check was
            // started.
            bool manual = app.update.kind == UpdateState::Kind::checking && app.update.manual;
            app.update = UpdateState{};
            std::visit(Overload{
                           [&](UpToDate&) {
                             app.update_offer.reset();
                             if (manual || app.install_offered_update) {
                               if (!manual) app.install_offered_update = false;
                               app.update_notice =
                                   Notice{Notice::Kind::done, strings::fill(tr(app, "UPDATE_UP_TO_DATE"),
                                                                            {self_update::display_version(OWN_VERSION)})};
                             }
                           },
                           [&](Unreachable& u) {
                             // A check that nobody asked for fails without a notice. An offer from
                             // an earlier check stays in place, unlike in the up-to-date case.
                             if (manual || app.install_offered_update) {
                               // After a manual check the flag stays set, so a later check that
                               // finds a release still goes on to install it.
                               if (!manual) app.install_offered_update = false;
                               app.update_notice = Notice{Notice::Kind::error, check_failure_text(app, u)};
                             }
                           },
                           [&](Available& a) {
                             // Stored before start_update_download runs, because that function
                             // takes the offer from app.
                             app.update_offer = std::move(a.offer);
                             bool install = app.install_offered_update;
                             // Cleared before the download starts, so a later check does not
                             // install by itself again.
                             app.install_offered_update = false;
                             if (install) {
                               start_update_download(app);
                             } else if (manual) {
                               app.update_notice.reset();
                             }
                           },
                       },
                       m.outcome);
          },
          [&](message::DownloadProgress& m) {
            app.update = UpdateState{.kind = UpdateState::Kind::downloading, .done = m.done, .expected = m.expected};
          },
          [&](message::Installing&) { app.update = UpdateState{.kind = UpdateState::Kind::installing}; },
          [&](message::DownloadFinished& m) {
            app.update = UpdateState{};
            if (!m.error) {
              app.update_notice = Notice{Notice::Kind::done, std::string(tr(app, "UPDATE_RESTARTING"))};
              if (shell) shell->close_window();
              return;
            }
            switch (m.error->kind) {
              // A wrong size and a wrong hash share one text; the details in m.error are not shown
              // for them.
              case UpdateError::Kind::size_mismatch:
              case UpdateError::Kind::hash_mismatch:
                app.update_notice = Notice{Notice::Kind::error, std::string(tr(app, "UPDATE_VERIFY_FAILED"))};
                break;
              case UpdateError::Kind::download:
                app.update_notice =
                    Notice{Notice::Kind::error, strings::fill(tr(app, "UPDATE_DOWNLOAD_FAILED"), {m.error->text})};
                break;
              case UpdateError::Kind::other:
                app.update_notice =
                    Notice{Notice::Kind::error, strings::fill(tr(app, "UPDATE_FAILED"), {m.error->text})};
                break;
            }
          },
          [&](message::XPlaneRunning& m) {
            app.xplane_running = m.running;
            // Cleared before the early return below; otherwise no further poll would ever start.
            app.poll_in_flight = false;
            // Only idle and waiting go on from here. After an automatic update has failed, its
            // state holds the next polls back from trying again every few seconds.
            if (app.plugin_job_running ||
                (app.auto_update != AutoUpdate::idle && app.auto_update != AutoUpdate::waiting)) {
              return;
            }
            const auto* marker =
                app.plugin_state ? std::get_if<installer::VersionMarker>(&*app.plugin_state) : nullptr;
            // Only an installed plugin with a readable version marker is updated automatically.
            // Unknown content has no version to compare, so it is left to the user, although
            // is_outdated counts it as outdated.
            bool newer = marker && app.payload_marker &&
                         self_update::compare_versions(app.payload_marker->version, marker->version);
            if (newer) {
              if (m.running) {
                app.auto_update = AutoUpdate::waiting;
              } else {
                // Set before the job starts, so that the handler of PluginInstalled can tell an
                // automatic update from one the user began.
                app.auto_update = AutoUpdate::updating;
                start_plugin_install(app);
              }
            } else if (app.auto_update == AutoUpdate::waiting) {
              // Nothing newer is left to install, for instance after another folder was chosen, so
              // the wait ends and polling returns to the slower pace.
              app.auto_update = AutoUpdate::idle;
            }
          },
          [&](message::PluginInstalled& m) {
            app.plugin_job_running = false;
            if (app.auto_update == AutoUpdate::updating) {
              // Here a value in m.result is the failure and an empty result is success.
              app.auto_update = m.result ? AutoUpdate::failed : AutoUpdate::ready;
            }
            app.plugin_notice = m.result ? Notice{Notice::Kind::error, plugin_failure_text(app, *m.result)}
                                         : Notice{Notice::Kind::done, std::string(tr(app, "XP_DONE_INSTALL"))};
            // Read again after a failure as well, since the job may have changed files before it
            // stopped.
            reread_plugin_state(app);
          },
          [&](message::PluginRemoved& m) {
            app.plugin_job_running = false;
            app.plugin_notice = m.result ? Notice{Notice::Kind::error, plugin_failure_text(app, *m.result)}
                                         : Notice{Notice::Kind::done, std::string(tr(app, "XP_DONE_UNINSTALL"))};
            reread_plugin_state(app);
          },
          [&](message::OllamaTested& m) {
            app.ollama_test_running = false;
            std::visit(Overload{
                           [&](ollama_probe::NotRunning&) {
                             app.ollama_notice =
                                 Notice{Notice::Kind::error, std::string(tr(app, "OLLAMA_NOT_RUNNING"))};
                           },
                           [&](ollama_probe::UnexpectedAnswer& u) {
                             app.ollama_notice =
                                 Notice{Notice::Kind::error, strings::fill(tr(app, "OLLAMA_UNEXPECTED"), {u.text})};
                           },
                           [&](ollama_probe::Models& models) {
                             // A server that answers with no models is shown as an error, because
                             // there is nothing to choose from.
                             if (models.names.empty()) {
                               app.ollama_notice = Notice{Notice::Kind::error, std::string(tr(app, "OLLAMA_EMPTY"))};
                             } else {
                               app.ollama_notice =
                                   Notice{Notice::Kind::done, strings::fill(tr(app, "OLLAMA_OK"),
                                                                            {std::to_string(models.names.size())})};
                             }
                             // Moved only after the notice has counted the names. When the probe
                             // fails, the list from an earlier test stays.
                             app.ollama_models = std::move(models.names);
                           },
                       },
                       m.result);
          },
      },
      job_message);
}

// --- the frame --------------------------------------------------------------

namespace {

// Moves the snapshot run on by one frame and needs app.snapshot to be set. A page is shown for a
// number of frames, then a screenshot is requested, and its image arrives as an event in a later
// frame.
void snapshot_step(SetupApp& app, Shell& shell) {
  SnapshotState& snap = *app.snapshot;
  // The event is handled before the page is set below, so the image is stored under the page that
  // pages_done still names.
  if (auto shot = shell.screenshot_event(); shot && snap.pages_done < SNAPSHOT_PAGES.size()) {
    // An empty image cannot be cut into rows; it is dropped like a failed write.
    if (shot->width > 0 && shot->height > 0) {
      (void)snapshot::write_page_png(snap, SNAPSHOT_PAGES[snap.pages_done].name, shot->width, shot->height,
                                     shot->rgba);
    }
  }
  if (snap.pages_done >= SNAPSHOT_PAGES.size()) {
    shell.close_window();
    return;
  }
  const SnapshotPage& entry = SNAPSHOT_PAGES[snap.pages_done];
  // update_frame draws its panels after this step, so the new page and language already show in
  // the same frame.
  app.page = static_cast<Page>(entry.page);
  app.language = entry.language;
  if (snap.frames_on_page < std::numeric_limits<std::uint32_t>::max()) snap.frames_on_page += 1;
  // The first page gets 90 frames to settle and each later one 12.
  std::uint32_t settle = snap.pages_done == 0 ? 90U : 12U;
  if (snap.frames_on_page >= settle && !snap.screenshot_requested) {
    snap.screenshot_requested = true;
    shell.request_screenshot();
  }
  // The wait is counted in frames, so the next one is requested at once instead of after the poll
  // interval of 2 or 4 seconds.
  shell.request_repaint_after(std::chrono::milliseconds(0));
}

// The window's panels in the order they are laid out: the side panels take
// their room before the central one gets what is left.
struct WindowPanel {
  PanelLayout layout;
  void (*draw)(SetupApp&, Shell&);
};
constexpr WindowPanel WINDOW_PANELS[] = {
    {{"header", PanelSide::top, 0, 16, 16, 10, 10, palette::DARKEST}, draw_header},
    {{"launch", PanelSide::bottom, 0, 16, 16, 8, 8, palette::DARKEST}, draw_footer},
    {{"nav", PanelSide::left, 250, 10, 10, 8, 8, palette::PANEL}, draw_rail},
    {{"", PanelSide::central, 0, 20, 20, 14, 14, palette::PANEL}, draw_page_body},
};

}  // namespace

void update_frame(SetupApp& app, Shell& shell) {
  while (auto m = app.jobs->try_receive()) apply_job_message(app, std::move(*m), &shell);

  // X-Plane is polled every 2 seconds while an update waits for it to close, and every 4 seconds
  // otherwise.
  const auto interval = std::chrono::seconds(app.auto_update == AutoUpdate::waiting ? 2 : 4);
  auto now = app.services.steady_now ? app.services.steady_now() : std::chrono::steady_clock::now();
  bool due = true;
  if (app.last_poll) {
    auto since = now - *app.last_poll;
    // The time is cut to whole seconds, so 3.9 seconds count as 3 and are not yet due at an
    // interval of 4. A clock reading earlier than the last poll is not due either.
    due = since >= std::chrono::steady_clock::duration::zero() &&
          std::chrono::duration_cast<std::chrono::seconds>(since) >= interval;
  }
  // One poll at a time: a slow answer delays the next poll instead of letting jobs pile up.
  // last_poll holds the start of the poll, not its answer.
  if (due && !app.poll_in_flight) {
    app.poll_in_flight = true;
    app.last_poll = now;
    start_running_poll(app);
  }
  // Asks for a frame even without user input, since polls are started only from here.
  shell.request_repaint_after(interval);

  if (app.snapshot) snapshot_step(app, shell);

  for (const auto& panel : WINDOW_PANELS) {
    shell.begin_panel(panel.layout);
    panel.draw(app, shell);
    shell.end_panel();
  }
  if (app.removal.open) draw_removal_dialog(app, shell);
}

// --- shared rules -------------------------------------------------------------

bool folder_chosen(const SetupApp& app) { return app.chosen_folder && *app.chosen_folder < app.found_folders.size(); }

// Unknown content counts as outdated and a plugin that is not installed does not. With two
// versions the payload must be strictly newer: 1.3.0 over 1.2.9 is outdated, equal versions are
// not.
bool is_outdated(const std::optional<installer::PluginState>& state,
                 const std::optional<installer::VersionMarker>& payload) {
  if (!state || !payload) return false;
  if (std::holds_alternative<installer::UnknownContent>(*state)) return true;
  if (const auto* marker = std::get_if<installer::VersionMarker>(&*state)) {
    return self_update::compare_versions(payload->version, marker->version);
  }
  return false;
}

// The first reason that applies wins, so an outdated plugin is named even while X-Plane runs. The
// running state is the last poll's answer.
BlockReason block_reason(const SetupApp& app) {
  if (!app.plugin_state) return BlockReason::no_xplane;
  if (std::holds_alternative<installer::NotInstalled>(*app.plugin_state)) return BlockReason::not_installed;
  if (is_outdated(app.plugin_state, app.payload_marker)) return BlockReason::outdated;
  if (app.xplane_running) return BlockReason::running;
  return BlockReason::none;
}

// none has no text key and gives an empty view, so test for it before looking the key up.
std::string_view block_reason_key(BlockReason reason) {
  switch (reason) {
    case BlockReason::no_xplane:
      return "BLOCK_NO_XPLANE";
    case BlockReason::not_installed:
      return "BLOCK_NOT_INSTALLED";
    case BlockReason::outdated:
      return "BLOCK_OUTDATED";
    case BlockReason::running:
      return "BLOCK_RUNNING";
    case BlockReason::none:
      break;
  }
  return {};
}

// A running X-Plane does not matter here, unlike in block_reason. The settings and help pages are
// never marked as done.
bool rail_done(const SetupApp& app, Page page) {
  switch (page) {
    case Page::account:
      return app.efb_key_stored;
    case Page::xplane:
      return app.plugin_state && !std::holds_alternative<installer::NotInstalled>(*app.plugin_state) &&
             !is_outdated(app.plugin_state, app.payload_marker);
    case Page::settings:
    case Page::help:
      break;
  }
  return false;
}

// One megabyte is 1,048,576 bytes, and the tenth is cut, not rounded. For 1,572,864 bytes tenfold
// is 15,728,640, which gives 1 and 15 % 10 = 5, so "1.5". Sizes too large to multiply by ten are
// capped instead of wrapping.
std::string megabytes_text(std::uint64_t bytes) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t tenfold = bytes > MAX / 10 ? MAX : bytes * 10;
  return fmt::format("{}.{}", tenfold / 10'485'760ULL, (tenfold / 1'048'576ULL) % 10);
}

std::uint64_t utc_day_number(std::chrono::system_clock::time_point now) { return setup_conf::day_number(now); }

// Holds only for the very version text that was put off and only on the same day number, so it
// ends at midnight UTC or as soon as another version is offered.
bool put_off_today(const SetupApp& app) {
  if (!app.update_offer || !app.choices.update_later) return false;
  auto now = app.services.wall_now ? app.services.wall_now() : std::chrono::system_clock::now();
  return app.choices.update_later->version == app.update_offer->version &&
         app.choices.update_later->day == utc_day_number(now);
}

// A check of form only: at least 12 characters after trimming, each from '!' (33) to '~' (126)
// except the quote and the backslash. An inner space (32) or a byte of a non-ASCII character
// therefore fails.
bool acceptable_key(std::string_view entry) {
  std::string_view key = ipc::settings::trim_white_space(entry);
  if (key.size() < 12) return false;
  for (char c : key) {
    auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126 || c == '"' || c == '\\') return false;
  }
  return true;
}

// The marker's own display text is used as it is; without one the version is shortened, so "1.4.0"
// is shown as "1.4".
std::string marker_text(const installer::VersionMarker& marker) {
  return marker.display ? *marker.display : self_update::display_version(marker.version);
}

}  // namespace avrel::setup::ui
