// What the pilot's EFB adds to a question on the intercom: the aerodrome
// knowledge that fits it, and an answer checked against the course.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <avrel/common/log.hpp>
#include <avrel/core/efb/efb_knowledge_store.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/instructor/intercom.hpp>

namespace avrel::core::instructor {
namespace {

namespace logging = common::logging;

struct EfbQuestionRig {
  logging::Capture log;
  std::shared_ptr<settings::SettingsStore> settings =
      std::make_shared<settings::SettingsStore>("/nonexistent/settings.conf", std::map<SettingKey, std::string>{});
  std::shared_ptr<efb::EfbLink> link = std::make_shared<efb::EfbLink>();
  std::shared_ptr<InstructorState> state;

  EfbQuestionRig() {
    InstructorDeps deps;
    deps.settings = settings;
    deps.memory_file = "/nonexistent/instructor-memory.txt";
    state = new_state(std::move(deps));
    link->knowledge = efb_knowledge::new_store(nullptr, settings, std::nullopt);
    (void)state->efb_session.set(link);
  }
  void card(const std::string& ident, std::optional<std::string> name) {
    auto k = std::make_shared<avrel::efb::AerodromeKnowledge>();
    k->ident = ident;
    k->icao = ident;
    k->name = std::move(name);
    std::lock_guard lock(link->knowledge->cards_mutex);
    link->knowledge->cards[ident] = efb_knowledge::StoredCard{k, 0};
  }
  std::vector<std::string> idents(std::string_view question) {
    std::vector<std::string> out;
    for (const auto& a : efb_knowledge_for_question(*state, question).aerodromes) out.push_back(a.ident);
    return out;
  }
};

TEST(EfbKnowledgeForQuestion, TheAerodromeHereThenNamesAndCodesThenThePlansAtMostThree) {
  EfbQuestionRig rig;
  rig.card("SAEZ", "Aeropuerto Internacional Ezeiza International Airport");
  rig.card("SADF", "San Fernando");
  rig.card("SAAR", "Rosario");
  rig.card("SAZY", "Ruo");  // too short a name to be matched by it
  rig.card("SADM", "Moron");
  (void)rig.state->view.with([](ViewPart& v) {
    copilot::facts::CoachAerodrome here;
    here.icao = "SADF";
    v.context.aerodrome = here;
  });
  {
    std::lock_guard lock(rig.link->knowledge->plan_mutex);
    rig.link->knowledge->plan_aerodromes = {"SAEZ", "SADM"};
  }
  struct Row {
    const char* question;
    std::vector<std::string> idents;
  };
  const std::vector<Row> rows = {
      // The core name without "aeropuerto" and "international airport", folded.
      {"how long is the runway at Internacional Ezeiza?", {"SADF", "SAEZ", "SADM"}},
      // Named and in the plans: listed once; then the plans fill the third place.
      {"and saez?", {"SADF", "SAEZ", "SADM"}},
      {"what about ruo", {"SADF", "SAEZ", "SADM"}},
      // Three found before the plans are looked at.
      {"rosario or saez", {"SADF", "SAAR", "SAEZ"}},
  };
  for (const auto& r : rows) EXPECT_EQ(rig.idents(r.question), r.idents) << r.question;
  EXPECT_EQ(efb_watch_list(*rig.state), (std::vector<std::string>{"SAEZ", "SADM"}));

  // With the data source "sim" the EFB tells nothing.
  rig.settings->set_value(SettingKey::data_source, "sim");
  EXPECT_TRUE(rig.idents("and saez?").empty());
}

TEST(EfbKnowledgeForQuestion, WithoutALinkNothing) {
  InstructorDeps deps;
  deps.memory_file = "/nonexistent/instructor-memory.txt";
  auto state = new_state(std::move(deps));
  const auto found = efb_knowledge_for_question(*state, "saez?");
  EXPECT_TRUE(found.aerodromes.empty());
  EXPECT_TRUE(found.area_frequencies.empty());
  EXPECT_TRUE(efb_watch_list(*state).empty());
}

// Without a course every quoted lesson counts as invented: its sentence goes,
// the rest is said, and the removal is logged with what was invented.
TEST(InventedLessons, WithoutACourseTheSentenceNamingALessonGoes) {
  EfbQuestionRig rig;
  EXPECT_EQ(without_unknown_lessons(*rig.state, "Review the lesson «Stalls» tonight. Fly the circuit at 1000 ft."),
            "Fly the circuit at 1000 ft.");
  const auto removals = [&rig] {
    std::vector<std::string> fields;
    for (const auto& e : rig.log.events()) {
      if (e.message == "the instructor named a ground-school lesson the course does not have — removed") {
        fields.push_back(e.fields);
      }
    }
    return fields;
  };
  ASSERT_EQ(removals().size(), 1U);
  EXPECT_NE(removals()[0].find("Stalls"), std::string::npos);
  // No lesson word: kept whole, nothing logged.
  EXPECT_EQ(without_unknown_lessons(*rig.state, "Read «Stalls» tonight."), "Read «Stalls» tonight.");
  EXPECT_EQ(removals().size(), 1U);
}

}  // namespace
}  // namespace avrel::core::instructor
