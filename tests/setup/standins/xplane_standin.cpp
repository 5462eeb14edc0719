// Stands in for the simulator in the running-check tests: a process named
// X-Plane.exe that runs until the file named by its one argument appears, at
// most two minutes.
#include <chrono>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path stop(argv[1]);
  for (int i = 0; i < 12'000; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(stop, ec)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 1;
}
