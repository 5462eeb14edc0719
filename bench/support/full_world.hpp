#pragma once
// Benchmark support: the full-size world apt.dat as an optional peer
// (AVREL_FULL_APT_DAT, else FlightGear's from Debian's flightgear-data-base,
// 106 MB unpacked; CI does not install that package), unpacked once into the
// temporary folder, and an X-Plane folder that holds it beside the real data.

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace avrel::bench {

// Unpacks a gzip file to `to` (through a partial file, so an interrupted run
// never leaves a short copy behind); false on any failure.
inline bool gunzip(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  gzFile in = ::gzopen(from.c_str(), "rb");
  if (in == nullptr) {
    return false;
  }
  fs::path partial = to;
  partial += ".partial";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  bool ok = out != nullptr;
  static char chunk[1 << 16];
  while (ok) {
    const int n = ::gzread(in, chunk, sizeof chunk);
    if (n < 0) {
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      ok = std::fwrite(chunk, 1, static_cast<std::size_t>(n), out) == static_cast<std::size_t>(n);
    }
  }
  ::gzclose(in);
  if (out != nullptr) {
    ok = std::fclose(out) == 0 && ok;
  }
  std::error_code ec;
  if (ok) {
    fs::rename(partial, to, ec);
  }
  if (!ok || ec) {
    fs::remove(partial, ec);
    return false;
  }
  return true;
}

// The full-size apt.dat, plain, or none when the machine has none.
inline std::optional<std::filesystem::path> full_size_apt_dat() {
  namespace fs = std::filesystem;
  fs::path source = "/usr/share/games/flightgear/Airports/apt.dat.gz";
  if (const char* env = std::getenv("AVREL_FULL_APT_DAT"); env != nullptr && *env != '\0') {
    source = env;
  }
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    return std::nullopt;
  }
  if (source.extension() != ".gz") {
    return source;
  }
  const fs::path plain = fs::temp_directory_path(ec) / "avrel-bench-full-apt.dat";
  // Unpacked again when the packed file is newer than the copy.
  if (!fs::exists(plain, ec) || fs::last_write_time(plain, ec) < fs::last_write_time(source, ec)) {
    if (!gunzip(source, plain)) {
      std::fprintf(stderr, "the full-size apt.dat %s could not be unpacked; it is left out\n", source.c_str());
      return std::nullopt;
    }
  }
  return plain;
}

// An X-Plane folder `at` (made afresh) that is the real-data folder `xplane`
// with its default aerodromes replaced by the full-size apt.dat: the real
// data's own scenery packs, navaids, fixes and airspace stay, so every
// aerodrome of the real data reads as there. Empty on any failure.
inline std::optional<std::filesystem::path> full_world_root(const std::filesystem::path& xplane,
                                                            const std::filesystem::path& full_apt_dat,
                                                            const std::filesystem::path& at) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(at, ec);
  const fs::path nav = at / "Resources" / "default scenery" / "default apt dat" / "Earth nav data";
  fs::create_directories(nav, ec);
  if (ec) return std::nullopt;
  fs::create_symlink(fs::absolute(full_apt_dat, ec), nav / "apt.dat", ec);
  if (ec) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(xplane / "Resources", ec)) {
    if (entry.path().filename() == "default scenery") continue;
    fs::create_directory_symlink(fs::absolute(entry.path()), at / "Resources" / entry.path().filename(), ec);
    if (ec) return std::nullopt;
  }
  for (const auto& entry : fs::directory_iterator(xplane, ec)) {
    if (entry.path().filename() == "Resources") continue;
    fs::create_directory_symlink(fs::absolute(entry.path()), at / entry.path().filename(), ec);
    if (ec) return std::nullopt;
  }
  if (ec) return std::nullopt;
  return at;
}

}  // namespace avrel::bench
