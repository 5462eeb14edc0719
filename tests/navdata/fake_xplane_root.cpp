/*
 * Builds a small X-Plane folder tree for a test and deletes it afterwards. The constructor claims
 * a new folder, and the helpers that create files all end in write, most of them by way of
 * copy_fixture, which loads the fixture with read_file. Failures during setup throw, so a test
 * does not run on a half-built tree, while the destructor ignores errors.
 */
#include "fake_xplane_root.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace avrel::navdata::test {

namespace fs = std::filesystem;

FakeXPlaneRoot::FakeXPlaneRoot() {
  std::random_device rd;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("avrel-xplane-" + std::to_string(rd()) + std::to_string(attempt));
    std::error_code ec;
    // create_directory returns false for a folder that already exists as well as on an error. Only
    // a folder made by this call is taken, so two test processes cannot share a root.
    if (fs::create_directory(candidate, ec)) {
      root_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("could not make a temporary X-Plane root");
}

FakeXPlaneRoot::~FakeXPlaneRoot() {
  std::error_code ec;
  // Undo any permission change a test made so the removal can see inside.
  for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // An entry is opened up before the iterator moves on and descends into it, so a locked folder
    // can still be entered. An error here is overwritten by the next increment and does not end
    // the loop.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

fs::path FakeXPlaneRoot::write(std::string_view relative, std::string_view content) const {
  // The argument must not be absolute: joining an absolute path would replace root_ and write
  // outside the temporary tree.
  const fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    throw std::runtime_error("could not write " + path.string());
  }
  return path;
}

fs::path FakeXPlaneRoot::copy_fixture(std::string_view fixture, std::string_view relative) const {
  const fs::path source = fs::path(fixture).is_absolute() ? fs::path(fixture) : fixture_path(fixture);
  return write(relative, read_file(source));
}

fs::path FakeXPlaneRoot::make_folder(std::string_view relative) const {
  const fs::path path = root_ / relative;
  fs::create_directories(path);
  return path;
}

fs::path FakeXPlaneRoot::add_pack(std::string_view pack, std::string_view fixture) const {
  return copy_fixture(fixture, "Custom Scenery/" + std::string(pack) + "/Earth nav data/apt.dat");
}

fs::path FakeXPlaneRoot::add_global_airports(std::string_view fixture) const {
  return copy_fixture(fixture, "Global Scenery/Global Airports/Earth nav data/apt.dat");
}

fs::path FakeXPlaneRoot::write_scenery_ini(const std::vector<std::string>& lines) const {
  std::string text = "I\r\n1000 Version\r\nSCENERY\r\n\r\n";
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return write("Custom Scenery/scenery_packs.ini", text);
}

fs::path fixture_path(std::string_view name) {
  const char* source = std::getenv("AVREL_SOURCE_DIR");
  const fs::path base = source != nullptr ? fs::path(source) / "tests" / "navdata"
                                          : fs::path(__FILE__).parent_path();
  return base / "fixtures" / name;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("could not read " + path.string());
  }
  std::ostringstream buffer;
  // For an empty file this sets the fail bit of buffer, yet str() still returns an empty string,
  // so empty files are not an error.
  buffer << in.rdbuf();
  return buffer.str();
}

std::optional<fs::path> realdata_xplane_root() {
  std::vector<fs::path> candidates;
  // An empty variable counts as unset. When it is set, the shared folder is not tried, even if
  // neither candidate below it fits.
  if (const char* real = std::getenv("AVREL_REALDATA"); real != nullptr && *real != '\0') {
    candidates.push_back(fs::path(real) / "xplane");
    candidates.push_back(fs::path(real));
  } else if (const char* source = std::getenv("AVREL_SOURCE_DIR"); source != nullptr) {
    candidates.push_back(fs::path(source) / ".." / "shared" / "realdata" / "xplane");
  }
  for (const fs::path& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(c / "Custom Scenery" / "scenery_packs.ini", ec)) {
      // Resolves the ".." of the shared folder candidate.
      return fs::weakly_canonical(c, ec);
    }
  }
  return std::nullopt;
}

}  // namespace avrel::navdata::test
