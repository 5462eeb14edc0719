#pragma once

// A throw-away X-Plane root in a temporary folder, filled from fixture files
// (tests/navdata/fixtures) or from text, and removed again on destruction.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::navdata::test {

class FakeXPlaneRoot {
 public:
  FakeXPlaneRoot();
  ~FakeXPlaneRoot();
  FakeXPlaneRoot(const FakeXPlaneRoot&) = delete;
  FakeXPlaneRoot& operator=(const FakeXPlaneRoot&) = delete;

  const std::filesystem::path& root() const noexcept { return root_; }

  // Writes `content` at `relative` (folders made as needed); returns the full path.
  std::filesystem::path write(std::string_view relative, std::string_view content) const;
  // Copies a fixture file (or any file, when given an absolute path) to `relative`.
  std::filesystem::path copy_fixture(std::string_view fixture, std::string_view relative) const;
  std::filesystem::path make_folder(std::string_view relative) const;
  // `Custom Scenery/<pack>/Earth nav data/apt.dat` from a fixture.
  std::filesystem::path add_pack(std::string_view pack, std::string_view fixture) const;
  // The global airports file from a fixture.
  std::filesystem::path add_global_airports(std::string_view fixture) const;
  // scenery_packs.ini with the usual header and these lines (CRLF line ends, as X-Plane writes).
  std::filesystem::path write_scenery_ini(const std::vector<std::string>& lines) const;

 private:
  std::filesystem::path root_;
};

// tests/navdata/fixtures/<name> under AVREL_SOURCE_DIR (or beside this file).
std::filesystem::path fixture_path(std::string_view name);
std::string read_file(const std::filesystem::path& path);

// The fake root made of real aerodrome data: AVREL_REALDATA when set, else
// the shared folder beside the source tree. None when it is absent.
std::optional<std::filesystem::path> realdata_xplane_root();

}  // namespace avrel::navdata::test
