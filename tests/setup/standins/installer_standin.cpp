// Stands in for the downloaded installer on Windows: writes the arguments it
// was started with, one a line, into the file AVREL_INSTALLER_RECORD names
// (through a file beside it renamed into place, so the test reads all or
// nothing). The test serves this program's bytes, padded behind its image
// as an installer's payload is, as the download.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("AVREL_INSTALLER_RECORD");
  if (record == nullptr || *record == '\0') return 2;
  std::string lines;
  for (int i = 1; i < argc; ++i) lines += std::string(argv[i]) + "\n";
  const std::filesystem::path done(record);
  std::filesystem::path part = done;
  part += ".part";
  std::ofstream(part, std::ios::binary) << lines;
  std::error_code ec;
  std::filesystem::rename(part, done, ec);
  return ec ? 1 : 0;
}
