// A question on the intercom: what the instructor knows gathered into the
// model's FACTS, the model asked, one retry with the data when it refuses
// something the instructor could have told it, and the answer said.

#include "intercom_detail.hpp"


#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/copilot/coach.hpp>
#include <avrel/copilot/drill.hpp>
#include <avrel/copilot/instructor.hpp>
#include <avrel/copilot/instructor_words.hpp>
#include <avrel/copilot/memory.hpp>
#include <avrel/core/efb/account.hpp>
#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/radio_intent.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/world/reference.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace words = copilot::instructor;
using namespace std::chrono_literals;

namespace {

// At 150 ms a poll, the longest wait is about 40 looks at the pending data.
constexpr auto kDataWait = 6s;
constexpr auto kDataPoll = 150ms;
constexpr auto kAnswerLifetime = 60s;

using PassagesOr = std::expected<std::vector<world::Passage>, world::WorldError>;

// Holds the shared client in the coroutine's own frame. The search gets a plain reference, so the
// client must stay alive while the search is suspended.
asio::awaitable<PassagesOr> search_task(std::shared_ptr<world::reference::ReferenceClient> client, std::string query,
                                        std::string context, std::uint64_t now_s) {
  co_return co_await world::reference::search(*client, std::move(query), std::move(context), now_s);
}

// Runs one reference search and blocks until it ends, with the aircraft type as its context. The
// type is copied out first, so the view is not locked during the network wait.
PassagesOr run_search(InstructorState& state, const std::string& query) {
  std::string context;
  (void)state.view.with([&](const ViewPart& v) { context = v.context.aircraft_type; });
  audio::activity::post("atc", "checking the references");
  auto found = detail::wait_on(state, search_task(state.search, query, std::move(context), state.clock.unix_ms() / 1000));
  // An empty result means that the wait ended without the task's answer, and it is turned into an
  // ordinary search error. Callers then have one kind of failure to handle.
  if (!found) return std::unexpected(world::WorldError::read_failed("the search did not finish before the core stopped"));
  return std::move(*found);
}

// For the log alone: the domains in the order found, parted by spaces, with repeats kept.
std::string joined_domains(const std::vector<world::Passage>& passages) {
  std::string out;
  for (const auto& p : passages) {
    if (!out.empty()) out += ' ';
    out += p.domain;
  }
  return out;
}

bool gazetteer_pending(InstructorState& state) {
  // Without a responder there is no gazetteer to wait for, so this is false and the answer is not
  // held back.
  return state.responder && state.responder->gazetteer.get() == nullptr;
}

bool winds_pending(InstructorState& state) {
  // Two sources can bring winds, and either one still on its way is enough to wait.
  if (state.windy_holder->in_flight.load()) return true;
  const auto holder = state.real_winds.get();
  return holder && real_winds::forecast_on_its_way(*holder);
}

std::optional<navdata::LatLon> view_position(InstructorState& state) {
  std::optional<navdata::LatLon> at;
  (void)state.view.with([&](const ViewPart& v) {
    // None when there is no sample yet or its position is not valid, so callers need no check of
    // their own for a false position.
    if (v.sample && v.sample->position_valid) at = navdata::LatLon{v.sample->latitude_deg, v.sample->longitude_deg};
  });
  return at;
}

std::optional<std::string> last_pilot_question(InstructorState& state) {
  std::optional<std::string> question;
  (void)state.history.with([&](const std::vector<llm::ChatTurn>& turns) {
    // Searched from the newest turn back. The question being answered now is not among the turns
    // yet, because answer_question adds it together with its answer, so this finds the one before.
    for (auto it = turns.rbegin(); it != turns.rend(); ++it) {
      if (it->role == llm::ChatRole::user) {
        question = it->text;
        return;
      }
    }
  });
  return question;
}

// The newline in the log line's facts becomes " | ", so the line stays one.
std::string one_line(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += " | ";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Builds the model's request: data is fetched and waited for, looked up without locks, put into
// the view, and written out as facts. The look-ups and waits block, so this takes as long as they
// do. None means that the view or the coach could not be used, and it is counted as a missing
// reply.
std::optional<llm::CompletionRequest> gather_question_context(InstructorState& state, const Heard& heard) {
  // 1. Winds aloft the question needs and nothing holds yet.
  const bool asks_winds = words::asks_winds_aloft(heard.text);
  if (asks_winds) {
    bool have_winds = false;
    std::optional<navdata::LatLon> at;
    double altitude_ft = 0.0;
    (void)state.view.with([&](const ViewPart& v) {
      have_winds = !v.context.sim_wind_layers.empty() || v.context.real_winds.has_value();
      if (v.sample && v.sample->position_valid) {
        at = navdata::LatLon{v.sample->latitude_deg, v.sample->longitude_deg};
        altitude_ft = v.sample->altitude_ft;
      }
    });
    // Asked for outside the view's lock, and only when no winds are held and the position is
    // valid. Whatever it starts is picked up by the wait below.
    if (!have_winds && at) (void)winds_aloft(state, at->lat, at->lon, altitude_ft);
  }

  // 2. Data already on its way is waited for, up to 6 s.
  bool wind_wait = asks_winds && winds_pending(state);
  bool gazetteer_wait = gazetteer_pending(state);
  if (wind_wait || gazetteer_wait) {
    logging::info(LOG_TARGET, "holding the answer for data already on its way",
                  {{"channel", "atc"}, {"wind", wind_wait}, {"gazetteer", gazetteer_wait}});
    const auto deadline = state.clock.now() + kDataWait;
    // The deadline and the sleep both use the state's clock, so its time must advance over a sleep
    // or the loop cannot run out.
    while (state.clock.now() < deadline) {
      // A source that has arrived stays settled: once its flag is false it is not asked again. The
      // loop ends early when both have come.
      wind_wait = wind_wait && winds_pending(state);
      gazetteer_wait = gazetteer_wait && gazetteer_pending(state);
      if (!wind_wait && !gazetteer_wait) break;
      state.clock.sleep_blocking(kDataPoll);
    }
    if (wind_wait || gazetteer_wait) {
      logging::warn(LOG_TARGET, "the data did not arrive in time — answering with what is here", {{"channel", "atc"}});
    }
  }

  // 3. The look-ups, with no lock held.
  const auto position = view_position(state);
  // These look-ups are made before the view is taken, and their results are moved in later in one
  // step. Some of the helpers here lock the view themselves, so they must not run inside it.
  auto references = reference_aerodromes(state, heard.text, position);
  const auto directory_block = radio_directory_block(state, heard.text);
  auto efb_known = efb_knowledge_for_question(state, heard.text);
  auto ground_school = ground_school_overview(state);
  auto flown_run = transit_step(state);
  auto overheard = overheard_copy(state);
  // The real traffic as it is now, seen from where the last picture put us.
  std::optional<std::vector<copilot::facts::RealTrafficFact>> real_traffic;
  if (state.real_traffic_picture) {
    std::optional<copilot::instructor::TrafficView> seen_from;
    (void)state.view.with([&](const ViewPart& v) { seen_from = v.traffic_view; });
    // Without a viewpoint or a picture the optional stays unset, and the view keeps the traffic it
    // had.
    if (seen_from) {
      if (const auto picture = state.real_traffic_picture()) {
        real_traffic = nearby_real_traffic(*picture, state.clock.now(), *seen_from);
      }
    }
  }
  // Copied out here so that the situation's lock is not taken inside the view's and the coach's.
  std::optional<copilot::instructor::Situation> situation;
  (void)state.situation.with([&](const auto& kept) { situation = kept; });
  std::optional<std::string> pilot;
  if (state.settings) pilot = account::pilot_name(settings::get_value(*state.settings, SettingKey::pilot_name));

  // 4.–6. The view, then the coach: the order every holder of both keeps.
  std::optional<std::string> system;
  std::string facts;
  // The view and the coach are held together here, so the prompt and the facts come from one state
  // of both. Code that needs both must take the view first, as here; the opposite order could
  // deadlock.
  const bool held = state.view.with([&](ViewPart& view) {
    view.context.reference_aerodromes = std::move(references);
    if (real_traffic) {
      view.context.real_traffic_on = true;
      view.context.real_traffic = std::move(*real_traffic);
    }
    // Winds a fetch the question waited for may have brought.
    if (!view.context.real_winds && position && view.sample) {
      if (const auto holder = state.real_winds.get()) {
        const auto& at = *view.sample;
        auto real = real_winds::forecast_for_aircraft(*holder, at.latitude_deg, at.longitude_deg, at.altitude_ft,
                                                      at.heading_true_deg, at.groundspeed_kt,
                                                      state.clock.unix_ms() / 1000);
        if (real) view.context.real_winds = std::move(*real);
      }
    }
    if (!view.context.point_forecast && position && view.sample) {
      // Takes a point forecast that is already held and starts no fetch, as the view is locked
      // here.
      if (auto point = winds_aloft_held(state, view.sample->altitude_ft)) view.context.point_forecast = *point;
    }
    // Once either forecast is there, a reason why the winds are unknown would contradict it in the
    // same facts.
    if (view.context.point_forecast || view.context.real_winds) view.context.winds_unknown_reason.reset();
    view.context.efb_aerodromes = std::move(efb_known.aerodromes);
    view.context.area_frequencies = std::move(efb_known.area_frequencies);
    view.context.ground_school = std::move(ground_school);
    view.context.transit = std::move(flown_run);
    view.context.overheard = std::move(overheard);
    (void)state.coach.with([&](CoachPart& c) {
      const auto notes = copilot::facts::builtin_type_notes(view.context.aircraft_type);
      system = copilot::coach::system_prompt_in_language(c.state, view.context.aircraft_type, notes.tier,
                                                         pilot ? std::optional<std::string_view>(*pilot) : std::nullopt);
      // With no sample yet the facts are still written, from a default one.
      const copilot::coach::CoachSample sample = view.sample.value_or(copilot::coach::CoachSample{});
      facts = copilot::coach::guidance_facts(c.state, sample, view.context, heard.text);
      if (situation) {
        if (auto line = copilot::instructor::awareness_line(*situation, c.state.tables)) {
          // The line on the situation goes in front, so the model reads it before the rest.
          facts = *line + "\n" + facts;
        }
      }
    });
  });
  // Tests both: the view may not have been entered, or it was and the coach was not, which leaves
  // the prompt unset.
  if (!held || !system) {
    state.no_reply->fetch_add(1);
    return std::nullopt;
  }
  // 7. The conversation so far, copied after both locks are released.
  std::vector<llm::ChatTurn> history;
  (void)state.history.with([&](const std::vector<llm::ChatTurn>& turns) { history = turns; });

  // 8. Aerodromes named: the radio directory and the places the gazetteer finds.
  if (directory_block) facts += "\n" + *directory_block;
  // The named places and the directory go after the guidance, outside both locks.
  for (const auto& line : named_place_lines(state, heard.text)) facts += "\n  - " + line;

  // 9. A reference search the pilot asked for.
  std::vector<world::Passage> passages;
  // Needs a search client, an executor to run it on and an order to search in the pilot's words;
  // otherwise the facts go without passages.
  if (state.search && state.executor && words::asks_reference_search(heard.text)) {
    std::optional<std::string> query = heard.text;
    // An order such as "look that up" has no subject of its own, so the pilot's previous question
    // is searched instead. If there is none, the query is empty and no search is made.
    if (words::refers_to_previous_question(heard.text)) {
      query = last_pilot_question(state);
      if (query) {
        logging::info(LOG_TARGET, "the order to search names no subject — using the previous question",
                      {{"channel", "net"}, {"said", heard.text}, {"searching", *query}});
      }
    }
    if (query) {
      auto found = run_search(state, *query);
      if (found) {
        logging::info(LOG_TARGET, "reference search",
                      {{"channel", "net"},
                       {"question", *query},
                       {"found", static_cast<std::uint64_t>(found->size())},
                       {"domains", joined_domains(*found)}});
        passages = std::move(*found);
      } else {
        // A failed search does not end the question: the passages stay empty and the model is
        // asked with the other facts.
        logging::warn(LOG_TARGET, "the reference search failed", {{"channel", "net"}, {"error", found.error().text()}});
      }
    }
  }

  // 10. The notes of the memory file.
  const auto notes = copilot::memory::read_notes(state.memory_file);
  if (!notes.empty()) {
    const std::string header = phrase_text(state, "memory-header").value_or("");
    logging::info(LOG_TARGET, "instructor memory consulted",
                  {{"channel", "atc"},
                   {"notes", static_cast<std::uint64_t>(notes.size())},
                   {"path", common::text::path_text(state.memory_file)}});
    facts += "\n" + header;
    // One bullet per note, its date first, as "- date text" under the header.
    for (const auto& n : notes) facts += "\n  - " + n.date + " " + n.text;
  }
  // 11. The passages found.
  if (!passages.empty()) {
    facts += "\n" + phrase_text(state, "sources-header").value_or("");
    for (const auto& p : passages) {
      // The title, the domain and the address stand on the bullet, and the excerpt goes on an
      // indented line below it, so each text stays with its source.
      facts += "\n  - " + p.title + " [" + p.domain + "] " + p.url + "\n    " + p.excerpt;
    }
  }
  logging::info(LOG_TARGET, "what the instructor knows", {{"channel", "atc"}, {"facts", one_line(facts)}});
  // The question goes in its own field beside the facts and the earlier turns. The prompt, facts
  // and history are moved, so the log line above must come first.
  return llm::CompletionRequest{std::move(*system), std::move(facts), std::move(history), heard.text, ANSWER_TOKENS,
                                state.spanish};
}

// Asks the model, handles a refusal, then records and says the answer. The request must be the one
// gathered for this question, since a retry builds on its facts. A failed model or an empty answer
// says nothing and is counted as a missing reply.
void answer_question(InstructorState& state, const Heard& heard, std::uint32_t recognition_ms,
                     const llm::CompletionRequest& request) {
  const auto model = language_model(state);
  audio::activity::post_owned("atc", "instructor asking " + std::string(model ? model->name() : "-"));
  const auto first = detail::complete(state, model, request);
  if (!first) {
    logging::warn(LOG_TARGET, "instructor: the model did not answer",
                  {{"channel", "llm"}, {"error", llm::describe_error(first.error())}});
    state.no_reply->fetch_add(1);
    return;
  }
  std::string answer = detail::trimmed(first->text);
  // This is the time of the first request; a retry after a refusal is not added to it.
  const std::uint32_t model_ms = first->elapsed_ms;
  // The model declining the radio while the instructor holds it: the pilot
  // is asked which call to make instead, and the answer is not said.
  if (const auto declined = responder::radio_intent::says_cannot_use_radio(answer);
      declined && instructor_radio_on(state)) {
    logging::info(LOG_TARGET, "the instructor refused the radio — asking which call instead",
                  {{"channel", "llm"}, {"refused", answer}, {"matched", *declined}, {"heard", heard.text}});
    ask_which_call(state, 2, heard.t0);
    return;
  }

  // The matched words matter later: they are quoted back to the model in the retry.
  if (const auto refused = words::refusal_phrase(answer)) {
    std::string data;
    if (state.search && state.executor) {
      // Searches the pilot's words as they were said, whether or not a search was asked for. A
      // failure or an empty result still leaves the local data below to try.
      auto found = run_search(state, heard.text);
      if (!found) {
        logging::warn(LOG_TARGET, "the forced search failed", {{"channel", "net"}, {"error", found.error().text()}});
      } else if (!found->empty()) {
        logging::info(LOG_TARGET, "forced search after a refusal",
                      {{"channel", "net"}, {"found", static_cast<std::uint64_t>(found->size())}});
        for (const auto& p : *found) {
          data += "\n  - " + p.title + " [" + p.domain + "] " + p.url + "\n    " + p.excerpt;
        }
      }
    }
    // The instructor's own data bearing on the question.
    for (const auto& line : local_data_lines(state, heard.text)) data += "\n  - " + line;
    bool recovered = false;
    // With nothing new to show, the model would get the same facts again, so it is not asked a
    // second time.
    if (!detail::trimmed(data).empty()) {
      const std::string retry_phrase = phrase_text(state, "refusal-retry").value_or("");
      llm::CompletionRequest retry = request;
      // Keeps the original facts and adds the retry phrase, the words of the refusal and the new
      // data. The request itself is copied, so the caller's stays unchanged.
      retry.facts = request.facts + "\n" + retry_phrase + "\n" + std::string(*refused) + "\n" + data;
      const auto second = detail::complete(state, model, retry);
      if (second) {
        std::string again = detail::trimmed(second->text);
        // The second answer counts only if it says something and is not a refusal too. Otherwise
        // the first one is kept and said, and no third request is made.
        if (!again.empty() && !words::refusal_phrase(again)) {
          logging::info(LOG_TARGET, "the instructor refused something it had — asked again with the data",
                        {{"channel", "llm"}, {"refused", answer}, {"recovered", again}});
          answer = std::move(again);
          recovered = true;
        }
      }
    }
    if (!recovered) {
      logging::info(LOG_TARGET, "the refusal stands — nothing local or searchable answers it",
                    {{"channel", "llm"}, {"refused", answer}});
    }
  }
  // Applied to whichever answer was kept, the first or the retry's. It may leave nothing, so the
  // empty check has to follow it.
  answer = without_unknown_lessons(state, std::move(answer));
  if (answer.empty()) {
    state.no_reply->fetch_add(1);
    return;
  }
  (void)state.history.with([&](std::vector<llm::ChatTurn>& turns) {
    // The question and its answer are added together, so an unanswered question leaves no turn
    // behind. The oldest turns then go until the limit holds: with a limit of 10 and 10 kept,
    // these two push out the first two.
    turns.push_back({llm::ChatRole::user, heard.text});
    turns.push_back({llm::ChatRole::assistant, answer});
    while (turns.size() > HISTORY_TURNS) turns.erase(turns.begin());
  });
  logging::info(LOG_TARGET, "instructor answers",
                {{"channel", "atc"},
                 {"provider", model ? std::string(model->name()) : std::string("-")},
                 {"model", model ? model->model() : std::string("-")},
                 {"recognition_ms", static_cast<std::uint64_t>(recognition_ms)},
                 {"model_ms", static_cast<std::uint64_t>(model_ms)},
                 {"text", answer}});
  audio::activity::post_owned("atc", "instructor: " + answer);
  detail::record_reply(state, "answer", heard.text, answer);
  // Comes last because it moves the answer away; the history, the log and the record above all
  // need the text.
  detail::say_reply(state, std::move(answer), heard.t0, kAnswerLifetime);
}

}  // namespace avrel::core::instructor
