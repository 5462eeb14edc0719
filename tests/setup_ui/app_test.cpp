// The window driven headless through the fake shell: start-up, the X-Plane
// page with install and removal, settings, the account page and the banner.
#include "app_fixture.hpp"

#include <avrel/common/settings_file.hpp>
#include <avrel/setup/setup_conf.hpp>

namespace avrel::setup::ui::testing {
namespace {

namespace sf = common::settings_file;

// Folders, files and fake answers that start-up depends on are put in place before start(). After
// that a test plans input on the shell, and frame() lets the page's widgets take it.
class SetupWindow : public AppFixture {};

// Follows one X-Plane folder from not installed, through the install job, to installed, and back
// through the removal dialog. The two files in the data folder exist so that their deletion can be
// observed at the end.
TEST_F(SetupWindow, InstallThenRemoveWithTheDataFolder) {
  roots = {root_a};
  write_file(data_dir / "settings.conf", "voice=nova\n");
  write_file(data_dir / "sessions" / "one.jsonl", "{}\n");
  start();
  app->page = Page::xplane;
  frame();
  ASSERT_NE(shell.find("label", "Not installed"), nullptr);
  // With nothing installed there is nothing to remove, so the button must be absent altogether,
  // not just disabled.
  EXPECT_EQ(shell.find("button", "Uninstall…"), nullptr);
  EXPECT_TRUE(shell.shows("Install the plugin into this X-Plane first."));

  // click() only queues the text. The job starts when the button is drawn in the next frame and
  // takes the click.
  shell.click("Install");
  frame();
  EXPECT_TRUE(app->plugin_job_running);
  // Either the progress text or a notice that is already set will do, so the check does not depend
  // on how quickly the job reports.
  EXPECT_TRUE(shell.shows("Working…") || app->plugin_notice);
  ASSERT_TRUE(frames_until([&] { return !app->plugin_job_running; }));
  EXPECT_TRUE(fs::exists(root_a / "Resources" / "plugins" / "AvrelATC" / "lin_x64" / "AvrelATC.xpl"));
  // frames_until stops on the app's state, not on what was drawn. One more frame makes the shell's
  // record show the finished state before its texts are checked.
  frame();
  EXPECT_TRUE(shell.shows("The plugin is installed."));
  EXPECT_TRUE(shell.shows("Installed: 2.41"));
  EXPECT_TRUE(shell.shows("Ready. AvrelATC will be on the radio when X-Plane loads."));
  EXPECT_TRUE(shell.shows("\u2714 X-Plane & plugin"));

  // The frame that takes this click sets removal.open, and the frame after it is the one checked
  // for the modal.
  shell.click("Uninstall…");
  frame();
  ASSERT_TRUE(app->removal.open);
  frame();
  ASSERT_NE(shell.find("modal", "confirm-uninstall"), nullptr);
  EXPECT_TRUE(shell.shows(data_dir.string()));  // the data folder, not the X-Plane folder
  // Two clicks can be planned for one frame because each widget takes the click carrying its own
  // text. The box is ticked and the removal confirmed in the same pass, and the missing data
  // folder below shows that the tick counted.
  shell.click("Also delete my AvrelATC settings, logs and flight sessions");
  shell.click("Remove");
  frame();
  EXPECT_FALSE(app->removal.open);
  EXPECT_TRUE(app->plugin_job_running);
  ASSERT_TRUE(frames_until([&] { return !app->plugin_job_running; }));
  frame();
  EXPECT_TRUE(shell.shows("The plugin was removed."));
  EXPECT_FALSE(fs::exists(root_a / "Resources" / "plugins" / "AvrelATC"));
  EXPECT_FALSE(fs::exists(data_dir));
  // Removal takes away the AvrelATC folder but must leave its parent, which other plugins share.
  EXPECT_TRUE(fs::exists(root_a / "Resources" / "plugins"));
}

// Both ways out of the dialog are tried with the delete box ticked, the state in which a wrongly
// started job would do the most damage.
TEST_F(SetupWindow, RemovalDialogCancelAndEscapeStartNothing) {
  roots = {root_a};
  make_plugin(root_a / "Resources" / "plugins" / "AvrelATC", "2.41.0");
  start();
  app->page = Page::xplane;
  // Round 0 leaves through the Cancel button, round 1 through the dismissal that begin_modal
  // reports.
  for (int way = 0; way < 2; ++way) {
    shell.click("Uninstall…");
    frame();
    shell.click("Also delete my AvrelATC settings, logs and flight sessions");
    frame();
    ASSERT_TRUE(app->removal.delete_data);
    if (way == 0) {
      shell.click("Cancel");
    } else {
      shell.dismiss_modal();
    }
    frame();
    EXPECT_FALSE(app->removal.open);
    EXPECT_FALSE(app->plugin_job_running);
    // Opened a second time to see that the tick from the round's first half was not kept. A
    // remembered tick would delete the user's data on a later removal that did not ask for it.
    shell.click("Uninstall…");
    frame();
    EXPECT_FALSE(app->removal.delete_data) << "the box starts unchecked every time";
    // Closes the dialog again, so that the next round also begins by opening it.
    shell.click("Cancel");
    frame();
  }
  EXPECT_TRUE(fs::exists(root_a / "Resources" / "plugins" / "AvrelATC"));
}

// Covers the gap between drawing the page and acting on the click: the button was enabled when
// drawn, but X-Plane is running by the time the job does its work.
TEST_F(SetupWindow, InstallRefusedWhileXPlaneRuns) {
  roots = {root_a};
  start();
  quiet();
  app->page = Page::xplane;
  frame();
  shell.click("Install");
  running->store(true);  // started after the page showed the button enabled
  frame();
  // The job does start, so the refusal comes from the job's own outcome and not from a disabled
  // button.
  ASSERT_TRUE(app->plugin_job_running);
  ASSERT_TRUE(frames_until([&] { return !app->plugin_job_running; }));
  frame();
  const Drawn* notice = shell.find("label", "Quit X-Plane to install, update or remove the plugin.");
  ASSERT_NE(notice, nullptr);
  // The refusal must come before anything is written, so not even an empty plugin folder may
  // exist.
  EXPECT_FALSE(fs::exists(root_a / "Resources" / "plugins" / "AvrelATC"));
}

// A model name belongs to one provider. Changing the provider therefore sets both model settings
// to "auto", or gpt-6-sol would be stored alongside anthropic.
TEST_F(SetupWindow, ProviderChangeStoresAutoModelsAndSaysSaved) {
  write_file(data_dir / "settings.conf", "llm_provider=openai\nllm_model=gpt-6-sol\n");
  start();
  EXPECT_EQ(app->edit[EDIT_LLM], "gpt-6-sol");
  app->page = Page::settings;
  frame();
  const Drawn* provider = shell.combo("llm_provider");
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->text, "OpenAI");
  shell.pick("llm_provider", 1);  // anthropic
  // The first frame takes the pick and the second draws the page with the result, including the
  // notice.
  frame();
  frame();
  EXPECT_TRUE(shell.shows("Saved."));
  // Loaded afresh from disk, so the checks cover what was written and not just what the window
  // holds in memory.
  auto saved = sf::load(data_dir / "settings.conf");
  EXPECT_EQ(sf::value_or_default(saved, SettingKey::llm_provider), "anthropic");
  EXPECT_EQ(sf::value_or_default(saved, SettingKey::llm_model), "auto");
  EXPECT_EQ(sf::value_or_default(saved, SettingKey::instructor_model), "auto");
  // "auto" is a stored value, not something the user typed, so the edit buffers are empty while
  // the file says "auto".
  EXPECT_EQ(app->edit[EDIT_LLM], "");
  EXPECT_EQ(app->edit[EDIT_INSTRUCTOR], "");
  // The closed combo names the model that the automatic choice stands for with the new provider.
  EXPECT_EQ(shell.combo("llm_model")->text, "Automatic (claude-haiku-5-5)");
}

TEST_F(SetupWindow, TextFieldsTrimStoreOrShowTheRefusal) {
  start();
  app->page = Page::settings;
  frame();
  // type() also reports that the field lost focus, which is the moment the page stores the text.
  // The blanks at both ends go, while the one inside "Condor 21" stays.
  shell.type("callsign", " Condor 21 ");
  frame();
  EXPECT_EQ(sf::value_or_default(sf::load(data_dir / "settings.conf"), SettingKey::callsign), "Condor 21");
  EXPECT_EQ(app->edit[EDIT_CALLSIGN], "Condor 21");

  // A refused entry changes neither the file nor the buffer: the field goes back to "Condor 21",
  // and the red notice quotes what was typed.
  shell.type("callsign", "--");
  frame();
  frame();
  const Drawn* refusal = shell.find("label", "-- is not a value this setting accepts.");
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->colour, palette::RED);
  EXPECT_EQ(app->edit[EDIT_CALLSIGN], "Condor 21");
  EXPECT_EQ(sf::value_or_default(sf::load(data_dir / "settings.conf"), SettingKey::callsign), "Condor 21");

  shell.type("llm_model-other", "bad model");
  frame();
  // Read from the app itself, so no second frame is needed to draw the notice first.
  EXPECT_EQ(app->settings_notice->text, "bad model is not a value this setting accepts.");
  EXPECT_EQ(app->edit[EDIT_LLM], "");
}

TEST_F(SetupWindow, ChoosingTheSelectedEntryChangesNothing) {
  start();
  app->page = Page::settings;
  frame();
  // The shell hands back the picked index even if it equals the selected one, so the page itself
  // has to notice that nothing changed.
  shell.pick("traffic", 1);  // "quiet", the default
  frame();
  EXPECT_FALSE(app->settings_notice);
  // There was no settings file at the start, so its absence proves that nothing was written, not
  // even the same value again.
  EXPECT_FALSE(fs::exists(data_dir / "settings.conf"));
}

TEST_F(SetupWindow, SaveStoresTheKeyAndEmptiesTheField) {
  start();
  // Without a stored key the window opens on the account page, so the test does not have to switch
  // pages.
  ASSERT_EQ(app->page, Page::account);
  frame();
  EXPECT_FALSE(shell.find("button", "Save key")->enabled);
  // The field keeps its focus here, so the button has to become enabled from the buffer's content
  // alone, without waiting for the user to leave the field.
  shell.type_only("efb-key", "  ovk_12345678  ");
  frame();
  frame();
  ASSERT_TRUE(shell.find("button", "Save key")->enabled);
  shell.click("Save key");
  frame();
  EXPECT_TRUE(app->efb_key_stored);
  EXPECT_TRUE(app->efb_key_input.empty());
  auto stored = app->services.credentials.read_key("orvane-efb");
  ASSERT_TRUE(stored);
  // The two blanks on each side are trimmed before storing; a pasted key often carries some.
  EXPECT_EQ(stored->view(), "ovk_12345678");
  frame();
  EXPECT_TRUE(shell.shows("A key is saved on this computer."));
  EXPECT_TRUE(shell.shows("Keys used by AvrelATC"));
  EXPECT_TRUE(shell.shows("\u2714 Orvane EFB account"));
  // The saved key must not stay readable on the page, so the field is checked as drawn, in
  // addition to the app's buffer.
  EXPECT_EQ(shell.find("field", "efb-key")->value, "");
}

#ifdef _WIN32
// The account page over the system's own store: the key lands in the Credential
// Manager, where a store of its own (as the core opens one) reads it back. A
// key this user had stored before is put back afterwards.
TEST_F(SetupWindow, SavedKeyIsInTheCredentialManagerForTheCore) {
  // Declared before reader, which is built on it, so that it is destroyed after reader.
  const auto reader_backend = platform::credentials::make_windows_backend();
  const common::credential_store::CredentialStore reader(*reader_backend);
  const auto before = reader.read_key(common::credential_store::efb_account_key);
  // Clears the entry first, so that the read further down can find nothing but what the window
  // wrote.
  reader.delete_key(common::credential_store::efb_account_key);
  start();
  // Replaces the fixture's store after start-up, so from here on Save key writes to the system's
  // store.
  app->services.credentials = common::credential_store::system_store();
  frame();
  shell.type_only("efb-key", "ovk_87654321");
  frame();
  frame();
  shell.click("Save key");
  frame();
  EXPECT_TRUE(app->efb_key_stored);
  const auto stored = reader.read_key(common::credential_store::efb_account_key);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->view(), "ovk_87654321");
  // The test's own key goes first, and the deletion is checked before any earlier key is written
  // back.
  reader.delete_key(common::credential_store::efb_account_key);
  EXPECT_FALSE(reader.has_key(common::credential_store::efb_account_key));
  if (before) {
    EXPECT_TRUE(reader.write_item(common::credential_store::efb_account_key, before->view()));
  }
}
#endif

TEST_F(SetupWindow, StoreFailureKeepsTheEntry) {
  start();
  // Set after start-up and before the click, so it is the write made by Save key that fails.
  backend.fail_writes(platform::credentials::BackendError{platform::credentials::BackendErrorKind::refused, "code 5"});
  shell.type_only("efb-key", "ovk_12345678");
  frame();
  shell.click("Save key");
  frame();
  EXPECT_FALSE(app->efb_key_stored);
  // The entry stays in the field after a failed write, so the user can try again without typing
  // the key anew.
  EXPECT_EQ(app->efb_key_input, "ovk_12345678");
  ASSERT_TRUE(app->account_notice);
  EXPECT_EQ(app->account_notice->kind, Notice::Kind::error);
  // Compares the fixed opening and leaves open what follows the colon.
  EXPECT_TRUE(app->account_notice->text.starts_with("The key could not be saved on this computer: "));
}

TEST_F(SetupWindow, UnlinkRemovesTheStoredKeys) {
  // Built over the fixture's backend, the one the app's keys are checked in, and filled before
  // start() so the window finds a key at once.
  common::credential_store::CredentialStore store(backend);
  ASSERT_TRUE(store.write_item("orvane-efb", "ovk_12345678"));
  ASSERT_TRUE(store.write_item("openai", "sk-provider-key-1"));
  ASSERT_TRUE(store.write_item("tavily", "tvly-provider-key"));
  start();
  EXPECT_EQ(app->page, Page::xplane);  // a stored key opens on the X-Plane page
  app->page = Page::account;
  frame();
  shell.click("Unlink");
  frame();
  EXPECT_FALSE(app->efb_key_stored);
  // Unlinking has to take the provider keys along with the account key: three items went in and
  // none may remain.
  EXPECT_EQ(backend.size(), 0u);
  frame();
  const Drawn* notice = shell.find("label", "The key was removed from this computer.");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->style, TextStyle::weak);
  EXPECT_FALSE(shell.shows("Keys used by AvrelATC"));
  EXPECT_FALSE(shell.shows("A key is saved on this computer."));
}

// "Later" holds for a UTC calendar day, not for 24 hours. The clock begins at 10:00 UTC, so 13
// hours lead to 23:00 with the banner still hidden, and one hour more reaches the next day and
// shows it again.
TEST_F(SetupWindow, LaterHidesTheBannerUntilTheNextUtcDay) {
  updates->outcome = Available{{"2.42.0", "2.42", "https://avrelatc.ai/r/2.42", std::nullopt}};
  start();
  ASSERT_TRUE(frames_until([&] { return app->update_offer.has_value(); }));
  frame();
  EXPECT_TRUE(shell.shows("AvrelATC 2.42 is available"));
  shell.click("Later");
  frame();
  frame();
  EXPECT_FALSE(shell.shows("AvrelATC 2.42 is available"));
  // The choice is read back from setup.conf, since it has to outlast the running window. It holds
  // the version as well as the day.
  auto conf = setup_conf::load(data_dir / "setup.conf");
  ASSERT_TRUE(conf.update_later);
  EXPECT_EQ(conf.update_later->version, "2.42.0");
  EXPECT_EQ(conf.update_later->day, setup_conf::day_number(wall));

  wall += std::chrono::hours(13);  // 23:00 the same UTC day
  frame();
  EXPECT_FALSE(shell.shows("AvrelATC 2.42 is available"));
  wall += std::chrono::hours(1);  // midnight
  frame();
  EXPECT_TRUE(shell.shows("AvrelATC 2.42 is available"));
}

TEST_F(SetupWindow, UpdateNowWithoutADownloadOpensThePage) {
  // The last member, the download, is nullopt. With nothing to fetch, the button can do no more
  // than open the offer's page in the browser.
  updates->outcome = Available{{"2.42.0", "2.42", "https://avrelatc.ai/r/2.42", std::nullopt}};
  start();
  ASSERT_TRUE(frames_until([&] { return app->update_offer.has_value(); }));
  shell.click("Update now");
  frame();
  frame();
  // No download or installation may have begun, so the update state is still idle and the notice
  // is information, not an error.
  EXPECT_EQ(app->update.kind, UpdateState::Kind::idle);
  ASSERT_TRUE(app->update_notice);
  EXPECT_EQ(app->update_notice->kind, Notice::Kind::info);
  EXPECT_EQ(opened, std::vector<std::string>{"https://avrelatc.ai/r/2.42"});
}

TEST_F(SetupWindow, StartedWithUpdateDownloadsAtOnce) {
  updates->outcome =
      Available{{"2.42.0", "2.42", "https://avrelatc.ai/r", self_update::OfferedDownload{"https://avrelatc.ai/s.exe",
                                                                                         std::string(64, 'a'), 4096}}};
  // The second argument stands for being started with the update request, so the download begins
  // without a click on the banner.
  start(false, true);
  // The close request is the last step of the path: the window asks to close so that the new
  // version can take its place.
  ASSERT_TRUE(frames_until([&] { return shell.close_requests > 0; }));
  EXPECT_EQ(updates->downloads, 1);
  EXPECT_EQ(app->update_notice->text, "AvrelATC Setup is restarting with the new version.");
}

// The same failed check is silent when the window made it by itself at start-up, but is reported
// as an error after a click on the button.
TEST_F(SetupWindow, UpdateCheckNoticesOnlyWhenAskedFor) {
  updates->outcome = Unreachable{"offline"};
  start();
  quiet();
  EXPECT_FALSE(app->update_notice);
  app->page = Page::help;
  frame();
  // Keeps the next check from finishing until release(), so that the state in between can be
  // examined without a race.
  updates->hold_checks();
  shell.click("Check for updates");
  frame();
  EXPECT_EQ(app->update.kind, UpdateState::Kind::checking);
  frame();
  EXPECT_FALSE(shell.find("button", "Check for updates")->enabled);
  // The shell records a spinner without a text, hence the empty string.
  EXPECT_NE(shell.find("spinner", ""), nullptr);
  shell.click("Check for updates");  // a second click while checking starts nothing
  frame();
  updates->release();
  ASSERT_TRUE(frames_until([&] { return app->update.kind == UpdateState::Kind::idle; }));
  ASSERT_TRUE(app->update_notice);
  EXPECT_EQ(app->update_notice->text,
            "Could not check for updates. Check your internet connection and try again.");
  EXPECT_EQ(app->update_notice->kind, Notice::Kind::error);
  // One check at start-up and one for the first click make 2. A third would mean that the click on
  // the disabled button had counted.
  EXPECT_EQ(updates->checks, 2);
}

// A check that got no answer it can trust says which kind of failure it
// was: only a site that cannot be reached is a matter of the connection, and
// a release list that does not verify offers nothing.
TEST_F(SetupWindow, AFailedCheckSaysWhichKindOfFailureItWas) {
  using Why = self_update::Unreachable::Why;
  // The detail text is left empty in each row, so the sentence has to come from the kind and, for
  // a status failure, from the number 503. An unreadable answer and an oversized one share a
  // sentence.
  const std::pair<Unreachable, std::string> cases[] = {
      {{{}, Why::no_answer}, "Could not check for updates. Check your internet connection and try again."},
      {{{}, Why::broke_off},
       "Could not check for updates: the update site's answer broke off or came too slowly. Try again later."},
      {{{}, Why::status, 503}, "Could not check for updates: the update site answered with error 503. Try again later."},
      {{{}, Why::not_a_manifest},
       "Could not check for updates: the update site's answer is not a release list. Try again later."},
      {{{}, Why::too_large},
       "Could not check for updates: the update site's answer is not a release list. Try again later."},
      {{{}, Why::unverified}, "The release list could not be verified, so no update is offered. Try again later."},
  };
  // Start-up gets a plain answer, so the failures below come from the clicks alone.
  updates->outcome = UpToDate{};
  start();
  quiet();
  app->page = Page::help;
  frame();
  for (const auto& [outcome, text] : cases) {
    updates->outcome = outcome;
    // Clearing the old notice keeps one round's sentence from passing for the next, which matters
    // most where two rows expect the same text.
    app->update_notice.reset();
    shell.click("Check for updates");
    // The click has to be taken before the wait, because the state is still idle until then and
    // the wait would end at once.
    frame();
    ASSERT_TRUE(frames_until([&] { return app->update.kind == UpdateState::Kind::idle; })) << text;
    ASSERT_TRUE(app->update_notice) << text;
    EXPECT_EQ(app->update_notice->text, text);
    EXPECT_EQ(app->update_notice->kind, Notice::Kind::error);
    EXPECT_FALSE(app->update_offer) << text;
  }
}

// The first argument marks a start right after an update. It leads to the X-Plane page even though
// no key is stored, where a normal start would open the account page.
TEST_F(SetupWindow, PostUpdateOpensOnTheXPlanePageWithItsNotice) {
  start(true, false);
  EXPECT_EQ(app->page, Page::xplane);
  ASSERT_TRUE(app->update_notice);
  EXPECT_EQ(app->update_notice->kind, Notice::Kind::done);
  EXPECT_EQ(app->update_notice->text, "AvrelATC Setup was updated to 2.41 beta.");
}

TEST_F(SetupWindow, LanguageChoiceAtStart) {
  struct Case {
    const char* name;
    std::optional<std::string> setup_conf;
    std::optional<std::string> settings;
    std::string system;
    UiLanguage expected;
  };
  // The rows go down the order of precedence: setup.conf, then settings.conf, then the system
  // language. In the second row the last language line counts: klingon is refused and gives
  // English, without going back to the earlier es or on to the system's es.
  const Case cases[] = {
      {"setup.conf wins", "ui_language=en\n", "language=es\n", "es", UiLanguage::En},
      {"last language line refused", std::nullopt, "language=es\nlanguage=klingon\n", "es", UiLanguage::En},
      {"settings language", std::nullopt, "language=es\n", "en", UiLanguage::Es},
      {"system language", std::nullopt, "voice=nova\n", "es", UiLanguage::Es},
  };
  for (const auto& c : cases) {
    // Removes the previous row's files, since a leftover setup.conf would decide every row after
    // it.
    fs::remove_all(data_dir);
    if (c.setup_conf) write_file(data_dir / "setup.conf", *c.setup_conf);
    if (c.settings) write_file(data_dir / "settings.conf", *c.settings);
    system_language = c.system;
    start();
    EXPECT_EQ(app->language, c.expected) << c.name;
    // Lets this round's jobs end before the next one deletes the data folder and starts again.
    ASSERT_TRUE(app->jobs->wait_for_jobs(std::chrono::seconds(10)));
  }
}

// Discovery reports root_a alone while setup.conf names root_b. The list becomes root_b, root_a,
// and index 0 keeps the user's earlier choice selected.
TEST_F(SetupWindow, SavedRootIsListedFirstWhenDiscoveryMissesIt) {
  roots = {root_a};
  write_file(data_dir / "setup.conf", "xplane_root=" + root_b.string() + "\n");
  start();
  ASSERT_EQ(app->found_folders.size(), 2u);
  EXPECT_EQ(app->found_folders[0], root_b);
  EXPECT_EQ(app->chosen_folder, 0u);
}

TEST_F(SetupWindow, SpanishSwitchRewritesEveryText) {
  start();
  frame();
  // One frame takes the click and the next draws all texts in the new language; a single frame
  // could still hold texts drawn before the switch.
  shell.click("ES");
  frame();
  frame();
  EXPECT_EQ(app->language, UiLanguage::Es);
  EXPECT_TRUE(shell.shows("Cuenta de Orvane EFB"));
  EXPECT_TRUE(shell.shows("Elige la carpeta de X-Plane 12."));
  EXPECT_EQ(setup_conf::load(data_dir / "setup.conf").ui_language, "es");
}

// The installed 2.40.0 is older than the 2.41.0 that comes with the window, so the update is due,
// but it has to wait while X-Plane runs.
TEST_F(SetupWindow, AutomaticPluginUpdateWaitsForXPlaneToClose) {
  roots = {root_a};
  make_plugin(root_a / "Resources" / "plugins" / "AvrelATC", "2.40.0");
  running->store(true);
  start();
  ASSERT_TRUE(frames_until([&] { return app->auto_update == AutoUpdate::waiting; }));
  frame();
  EXPECT_TRUE(shell.shows("Close X-Plane to finish updating AvrelATC."));
  // Without input nothing would cause another frame, so the waiting window asks for a repaint
  // itself in order to look again.
  EXPECT_EQ(shell.repaints.back(), std::chrono::seconds(2));
  running->store(false);
  // Moves the fixture's clock by the same two seconds, which makes the next look due without the
  // test really waiting.
  steady += std::chrono::seconds(2);
  ASSERT_TRUE(frames_until([&] { return app->auto_update == AutoUpdate::ready; }));
  frame();
  EXPECT_TRUE(shell.shows("AvrelATC 2.41 is ready."));
  // std::get throws if the state holds another alternative, so this also proves that a version
  // marker was read after the update.
  EXPECT_EQ(std::get<installer::VersionMarker>(*app->plugin_state).version, "2.41.0");
}

TEST_F(SetupWindow, OllamaTestOutcomes) {
  ollama_answer = ollama_probe::Models{{"llama3.1", "mistral", "qwen3"}};
  start();
  app->page = Page::settings;
  frame();
  shell.click("Test Ollama");
  frame();
  EXPECT_TRUE(app->ollama_test_running);
  ASSERT_TRUE(frames_until([&] { return !app->ollama_test_running; }));
  frame();
  EXPECT_TRUE(shell.shows("Ollama is running with 3 models. Click one to use it."));
  EXPECT_NE(shell.find("selectable", "mistral"), nullptr);
  // A click on a listed model stores it at once; there is no separate save step.
  shell.click("mistral");
  frame();
  EXPECT_EQ(sf::value_or_default(sf::load(data_dir / "settings.conf"), SettingKey::ollama_model), "mistral");

  ollama_answer = ollama_probe::NotRunning{"refused"};
  shell.click("Test Ollama");
  // The click is still only planned here, so "not running" would already hold by itself. The wait
  // therefore asks for a notice too.
  ASSERT_TRUE(frames_until([&] { return !app->ollama_test_running && app->ollama_notice; }));
  frame();
  EXPECT_TRUE(shell.shows("Ollama is not running on this computer."));
  EXPECT_NE(shell.find("selectable", "qwen3"), nullptr) << "the earlier models stay";
}

}  // namespace
}  // namespace avrel::setup::ui::testing
