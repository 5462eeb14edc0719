#include <avrel/core/app/cli.hpp>
#include <avrel/platform/environment.hpp>

// The command line comes from the system as Unicode text, never through
// main's argv, which Windows gives in the ANSI code page.
int main() { return avrel::core::cli::process_main(avrel::platform::environment::arguments()); }
