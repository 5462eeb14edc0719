// credential-item: one item of the system's credential store, written or
// deleted as the setup program's account page does it.
//
//   credential-item write NAME KEY    stores KEY under NAME (exit 0), or says why not (exit 1)
//   credential-item delete NAME       deletes NAME's item; a missing one is no failure

#include <avrel/common/credentials.hpp>

#include <cstdio>
#include <string>
#include <string_view>
#include <avrel/platform/environment.hpp>
#include <cstddef>
#include <vector>

namespace {

int usage() {
  std::fputs("usage: credential-item write NAME KEY | credential-item delete NAME\n", stderr);
  return 2;
}

}  // namespace

int main() {
  // The command line as UTF-8 (Windows hands main its arguments in the ANSI code page).
  const std::vector<std::string> argv = avrel::platform::environment::arguments();
  const std::size_t argc = argv.size();
  namespace cs = avrel::common::credential_store;
  if (argc < 3) return usage();
  const std::string_view command = argv[1];
  const std::string_view name = argv[2];
  const cs::CredentialStore store = cs::system_store();
  if (command == "write" && argc == 4) {
    const auto written = store.write_item(name, argv[3]);
    if (written) return 0;
    std::fprintf(stderr, "credential-item: %s\n", cs::describe_error(written.error()).c_str());
    return 1;
  }
  if (command == "delete" && argc == 3) {
    store.delete_key(name);
    return 0;
  }
  return usage();
}
