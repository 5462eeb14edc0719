#pragma once
// Test fixtures made at run time: speech spoken by libespeak-ng, resampled
// with soxr, and sox run on files the test wrote.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace avrel::audio::testing {

// The text spoken in English at espeak-ng's own rate (returned in `rate`).
std::vector<float> speak(const std::string& text, std::uint32_t& rate);
std::vector<float> resample(std::span<const float> in, double from, double to);
// A fresh file path in the test's temporary folder.
std::filesystem::path temp_file(const std::string& name);
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
// Whether sox is on the PATH; its combined output of one run, or none on failure.
bool have_sox();
std::optional<std::string> run_sox(const std::string& arguments);

}  // namespace avrel::audio::testing
