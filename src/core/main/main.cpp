#include <avrel/core/cli.hpp>

int main(int argc, char** argv) { return avrel::core::cli::process_main(argc, argv); }
