#include <avrel/core/app/cli.hpp>

int main(int argc, char** argv) { return avrel::core::cli::process_main(argc, argv); }
