// Sets up logging from the environment the way the core does, then logs one
// event per level and the secret samples. Used by the logging tests.
#include <avrel/common/log.hpp>

#include "secret_samples.hpp"

int main() {
  namespace logging = avrel::common::logging;
  logging::init();
  logging::init();  // a second call changes nothing
  logging::debug("AvrelCore::probe", "probe debug line");
  logging::info("AvrelCore::probe", "probe info line", {{"n", 1}});
  logging::warn("avrel::atc::ground", "probe warn line");
  logging::error("avrel::navdata", "probe error line", {{"channel", "net"}});
  secret_samples::log_all();
  return 0;
}
