// Stands in for the simulator: a process named X-Plane.exe that runs until
// the file named by its one argument appears, at most two minutes (the
// running check); started without arguments, as the setup program starts
// X-Plane, it writes its working folder into the file "started" there.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) {
    const std::u8string here = std::filesystem::current_path().u8string();
    std::ofstream("started.part", std::ios::binary) << std::string(here.begin(), here.end());
    std::filesystem::rename("started.part", "started");
    return 0;
  }
  const std::filesystem::path stop(argv[1]);
  for (int i = 0; i < 12'000; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(stop, ec)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 1;
}
