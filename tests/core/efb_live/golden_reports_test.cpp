// A sequence of simulator states through the live state (pause memory, turn
// rate, snapshot) into written reports, compared byte for byte with the
// reports kept in golden/live_reports.jsonl (one a line; AVREL_UPDATE_GOLDEN=1
// writes them anew). Python's json module reads each one back and writes it
// again: the same bytes, so every number is written as Python's repr(float)
// writes it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "avrel/common/clock.hpp"
#include "avrel/core/efb_live/live_state.hpp"

namespace {

namespace efb_live = avrel::core::efb_live;
namespace live = avrel::efb::live;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns a fixed series of simulator states into report lines and checks them twice, against the
// kept file and against Python's json module. Both tests call written_reports(), which makes its
// own clock and live state, so each call starts from the same point and gives the same lines.
// Within a call the order of the states matters: the live state remembers earlier ones, and the
// simulator state and report inputs carry over from one report to the next. A new or moved step
// therefore changes the later lines too, and the golden file has to be written anew.
const fs::path kGolden = fs::path(AVREL_EFB_LIVE_TEST_DIR) / "golden" / "live_reports.jsonl";

avrel::ipc::SimState parked_twin() {
  avrel::ipc::SimState s;
  s.phase = avrel::ipc::FlightPhase::parked;
  s.aircraft.on_ground = true;
  s.aircraft.tail_number = "LV-ABC";
  s.aircraft.engine_count = 2;
  s.aircraft.total_mass_kg = 4850.5F;
  s.position.latitude_deg = -34.451480;
  s.position.longitude_deg = -58.591351;
  s.position.elevation_m = 3.2;
  s.position.agl_m = 0.4F;
  s.position.heading_true_deg = 350.6F;
  s.position.heading_mag_deg = 359.6F;
  s.position.flight_time_sec = 100.0F;
  s.radios.com1_hz = 120800000;
  s.radios.transponder_code = 777;
  s.weather.qnh_pa = 101720.0F;
  s.weather.wind_speed_kt = 12.0F;
  s.weather.wind_gust_kt = 19.0F;
  s.weather.temperature_c = 21.5F;
  s.avionics.nav1_hz = 110500000;
  s.avionics.altimeter_setting_inhg = 30.04F;
  s.systems.engine_types = {2, 0};
  s.systems.n1_pct = {62.25F, 0.0F};
  s.systems.itt_deg = {1292.0F, 0.0F};
  s.systems.itt_is_celsius = false;
  // Out of height order on purpose of the table's checks: one layer lacks two values, and another
  // has a second height (3000) below its first (4000).
  s.weather.clouds = std::vector<avrel::ipc::CloudLayer>{{2400.0F, 3100.0F, 0.75F, 2.0F},
                                                         {600.0F, 900.0F, 0.25F, 1.0F},
                                                         {1500.0F, std::nullopt, 0.5F, std::nullopt},
                                                         {4000.0F, 3000.0F, 1.0F, 3.0F},
                                                         {900.0F, 1200.0F, 0.125F, 1.0F}};
  for (int i = 0; i < 25; ++i) {
    // Targets 0.6 to 19.8 NM out: the 20 nearest are reported.
    const double nm = 0.6 + 0.8 * i;
    // A nautical mile is one minute of latitude, hence the division by 60. Odd targets lie north
    // and even ones south. The small shift in longitude does not change the order by distance, so
    // the 20 nearest are i = 0 to 19, the last at about 15.8 NM.
    s.traffic.push_back({static_cast<float>(s.position.latitude_deg + nm / 60.0 * ((i % 2) != 0 ? 1.0 : -1.0)),
                         static_cast<float>(s.position.longitude_deg + (i % 3) * 0.01), 300.0F + 30.0F * i,
                         100.0F * (i % 4)});
  }
  return s;
}

// The states and what the report carries beside each; every state one
// second after the one before.
std::vector<std::string> written_reports() {
  // A fixed start keeps the times in the reports the same on every run. The session id below
  // spells this same moment in UTC.
  avrel::common::ManualClock clock(1'772'000'000'000ULL);
  auto state = efb_live::new_live_state(&clock);
  live::ReportInputs in;
  in.session_id = "20260225-061320-4f2a";
  in.language = "es";
  std::vector<std::string> out;
  // The state is recorded first, so there is a snapshot to dereference. The clock moves only after
  // the report is written, so state and report carry the same time. The inputs are captured by
  // reference: what is set on them before a call shows in that report and in all later ones.
  auto report = [&](const avrel::ipc::SimState& s) {
    efb_live::record_state(*state, s);
    in.now_ms = clock.unix_ms();
    out.push_back(live::write_live_report(live::build_report(*efb_live::latest_snapshot(*state), in)));
    clock.advance(1s);
  };
  auto s = parked_twin();
  report(s);  // parked, squawk 777, heading 359.6
  s.paused = true;
  report(s);  // paused
  s.paused = false;
  s.phase = avrel::ipc::FlightPhase::climb;
  s.aircraft.on_ground = false;
  s.aircraft.engines_running = 1;
  s.position.elevation_m = 480.0;
  s.position.agl_m = 476.7F;
  s.position.groundspeed_ms = 72.3F;
  s.position.indicated_airspeed_kt = 131.4F;
  s.position.vertical_speed_fpm = 850.0F;
  // Flight time goes up by one second with each state from here on; it stood still at 100 during
  // the pause.
  s.position.flight_time_sec = 101.0F;
  // Transponder digits run from 0 to 7, so the 8 and the 9 rule this one out.
  s.radios.transponder_code = 1289;
  report(s);  // in the air: a squawk that is no code
  // 350.6 to 353.6 in one second gives the 3 degrees a second. The magnetic heading turns as far
  // but passes north, from 359.6 to 2.6.
  s.position.heading_true_deg = 353.6F;
  s.position.heading_mag_deg = 2.6F;
  s.position.flight_time_sec = 102.0F;
  s.radios.transponder_code = 12000;
  in.aerodrome = std::make_pair(std::string("SADF"), std::string("05"));
  in.station = "San Fernando Tower";
  in.procedure = live::LiveProcedure{"holding", "FDO", 50, std::nullopt, std::nullopt};
  report(s);  // turning right 3 degrees a second; a squawk out of range
  // More lines and acknowledgements than the cap takes (texts of
  // three-byte characters, cut by characters): the lines go first.
  auto euros = [](std::size_t n) {
    // Hides the outer list of reports; this one is only the text being built.
    std::string out;
    // Three bytes in UTF-8, so 300 of them make 900 bytes: a limit counted in bytes would cut
    // elsewhere than one counted in characters.
    for (std::size_t i = 0; i < n; ++i) out += "\u20ac";
    return out;
  };
  for (int i = 0; i < 20; ++i) {
    // The 20 lines are dated one second apart, from 20 s to 1 s before this report.
    in.transcript.push_back(live::transcript_line(clock.unix_ms() - 20000 + 1000 * i, avrel::efb::LineSpeaker::atc,
                                                  std::string("San Fernando Tower"),
                                                  "LV-ABC line " + std::to_string(i) + " " + euros(300)));
  }
  for (int i = 0; i < 50; ++i) {
    in.acks.push_back(live::ack_refused("cmd-" + std::to_string(20000000 + i), clock.unix_ms() - 5000, "invalid",
                                        euros(190) + " " + std::to_string(i)));
  }
  s.position.flight_time_sec = 103.0F;
  report(s);
  return out;
}

std::string read_file(const fs::path& p) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
  // which the caller has to check.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(LiveReportGolden, ASequenceOfStatesWritesTheKeptReports) {
  const auto reports = written_reports();
  std::string text;
  for (const auto& r : reports) {
    EXPECT_LE(r.size(), live::REPORT_BYTE_CAP);
    text += r + "\n";
  }
  if (std::getenv("AVREL_UPDATE_GOLDEN") != nullptr) {
    // The temporary stream closes at the end of this statement, so the file is complete when it is
    // read back below. In an update run the comparison is therefore between the new text and
    // itself.
    std::ofstream(kGolden, std::ios::binary) << text;
  }
  const std::string kept = read_file(kGolden);
  // Names the path when the file is missing or empty; otherwise the loop would not run at all and
  // the only message would be about a report too many.
  ASSERT_FALSE(kept.empty()) << kGolden;
  std::istringstream got(text);
  std::istringstream want(kept);
  std::string got_line;
  std::string want_line;
  // Goes by the kept lines, so a missing report stops the test here and a surplus one is caught
  // after the loop.
  for (int n = 1; std::getline(want, want_line); ++n) {
    ASSERT_TRUE(std::getline(got, got_line)) << "report " << n << " missing";
    EXPECT_EQ(got_line, want_line) << "report " << n;
  }
  EXPECT_FALSE(std::getline(got, got_line)) << "a report more than kept";
}

TEST(LiveReportGolden, PythonReadsAndWritesEveryReportToTheSameBytes) {
  // The process id in the name keeps test programs running at the same time from sharing the file.
  const fs::path written = fs::temp_directory_path() / ("avrel_live_reports_" + std::to_string(::getpid()) + ".jsonl");
  {
    // The block closes the stream, and so flushes it, before Python opens the file.
    std::ofstream out(written, std::ios::binary);
    for (const auto& r : written_reports()) out << r << "\n";
  }
  // The separators without spaces and ensure_ascii=False match the compact UTF-8 form of the
  // reports. The space added to both texts lets zip reach a difference at the end, where one text
  // is the start of the other.
  const std::string script =
      "import json, sys\n"
      "bad = 0\n"
      "for n, line in enumerate(open(sys.argv[1], encoding='utf-8').read().splitlines(), 1):\n"
      "    again = json.dumps(json.loads(line), separators=(',', ':'), ensure_ascii=False)\n"
      "    if again != line:\n"
      "        i = next(i for i, (a, b) in enumerate(zip(again + ' ', line + ' ')) if a != b)\n"
      "        print('report', n, 'differs at', i, ':', line[max(0, i - 40):i + 40], '|', again[max(0, i - 40):i + 40])\n"
      "        bad += 1\n"
      "sys.exit(1 if bad else 0)\n";
  const fs::path py = written.string() + ".py";
  std::ofstream(py) << script;
  // Standard error joins the pipe, so a Python traceback ends up in the failure message.
  const std::string cmd = "/usr/bin/python3 " + py.string() + " " + written.string() + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  // Reads to the end before pclose, so the script can write all its output and exit with its own
  // status.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
  const int status = ::pclose(p);
  fs::remove(written);
  fs::remove(py);
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
