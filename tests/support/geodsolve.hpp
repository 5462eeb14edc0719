#pragma once
// GeographicLib's GeodSolve (Debian package geographiclib-tools) as the
// oracle of spherical geodesy: rows of input in, rows of numbers out. Tests
// skip their oracle checks when it is not installed.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "linux_peer.hpp"
#include "temp_dir.hpp"

namespace avrel::test {

inline bool have_geodsolve() { return run_peer("GeodSolve --version > /dev/null 2>&1") == 0; }

// GeodSolve on a sphere of `radius_m` (flattening 0) at 9 decimals: `args`
// "-i" for the inverse problem (lat1 lon1 lat2 lon2 -> azi1 azi2 s12), ""
// for the direct one (lat1 lon1 azi1 s12 -> lat2 lon2 azi2). Empty when it
// cannot be run.
inline std::vector<std::vector<double>> geodsolve(const std::string& args, double radius_m,
                                                  const std::vector<std::string>& lines) {
  const TempDir temp("geodsolve");
  const auto input = temp.path() / "input.txt";
  if (std::FILE* f = std::fopen(input.string().c_str(), "w")) {
    for (const auto& l : lines) std::fprintf(f, "%s\n", l.c_str());
    std::fclose(f);
  }
  char radius[64];
  std::snprintf(radius, sizeof radius, "%.4f", radius_m);
  const std::string command = "GeodSolve " + args + " -e " + radius + " 0 -p 9 < '" + input.string() + "'";
  std::vector<std::vector<double>> out;
  if (std::FILE* pipe = open_peer(command)) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
      std::vector<double> row;
      char* p = buf;
      char* end = nullptr;
      for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
        row.push_back(v);
        p = end;
      }
      out.push_back(row);
    }
    close_peer(pipe);
  }
  return out;
}

}  // namespace avrel::test
