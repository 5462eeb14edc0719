// Appends turn records to the given file until it is killed.
#include <cstdio>
#include <string>

#include "avrel/session/record.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: session_record_writer FILE\n", stderr);
    return 2;
  }
  avrel::session::Recorder recorder{std::filesystem::path(argv[1])};
  const std::string long_text(4000, 'x');
  for (std::uint64_t i = 0;; ++i) {
    avrel::session::Turn t;
    t.at_ms = i;
    t.station = "Tower";
    t.said = long_text;
    avrel::session::record::write_record(recorder, t);
  }
}
