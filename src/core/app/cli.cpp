/*
 * Takes the process from its arguments to its exit code. The arguments are parsed and the token
 * file is read before the runtime is built, so a bad command line ends early with code 2. The main
 * run then goes to the runtime's executor while this thread waits for it, and the runtime is shut
 * down before the outcome is reported. A clean run gives 0, a failed runtime or main run gives 1.
 */
#include <avrel/core/app/cli.hpp>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <avrel/audio/mailbox.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/ipc/messages.hpp>
#include <avrel/ipc/settings.hpp>
#include <avrel/platform/file_io.hpp>

namespace avrel::core::cli {

namespace logging = common::logging;

namespace {
constexpr std::string_view kTarget = "AvrelCore";
constexpr std::chrono::milliseconds kShutdownGrace{200};
}  // namespace

// Expects the arguments without the program name and never fails: unknown words are collected for
// the caller. The word after an option is its value whatever it looks like, so "--socket
// --token-file x" sets the socket to "--token-file" and leaves "x" unrecognised. A repeated option
// replaces the earlier value, and one with nothing after it clears that value.
CommandLine parse(std::span<const std::string_view> args) {
  CommandLine cl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--version") {
      cl.version = true;
    } else if (a == "--socket" || a == "--token-file") {
      auto& target = a == "--socket" ? cl.socket : cl.token_file;
      if (i + 1 < args.size()) {
        target = std::string(args[++i]);
      } else {
        target.reset();
      }
    } else {
      cl.unrecognised.emplace_back(a);
    }
  }
  return cl;
}

std::string version_line() {
  return "AvrelCore " + std::string(ipc::CORE_VERSION) + " (protocol v" + std::to_string(ipc::PROTOCOL_VERSION) + ")";
}

std::expected<std::string, StartupError> read_token(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Copied at once, since building the message text below may itself change errno.
    const int err = errno;
    return std::unexpected(StartupError::read_token(common::text::path_text(path), std::error_code(err, std::system_category()).message()));
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::unexpected(StartupError::read_token(common::text::path_text(path), "the file could not be read"));
  }
  if (!ipc::settings::is_valid_utf8(text)) {
    return std::unexpected(StartupError::read_token(common::text::path_text(path), "stream did not contain valid UTF-8"));
  }
  const std::string_view trimmed = ipc::settings::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(StartupError::empty_token());
  // The trimmed view points into the local text, so the token is copied out before that text is
  // destroyed.
  return std::string(trimmed);
}

int process_main(std::span<const std::string> arguments) {
  runtime::mark_main_thread();
  logging::init();
  runtime::install_panic_hook();

  std::vector<std::string_view> args;
  // Index 0 is the program name. The views borrow from the caller's strings; parse copies what it
  // keeps.
  for (std::size_t i = 1; i < arguments.size(); ++i) args.emplace_back(arguments[i]);
  const CommandLine cl = parse(args);
  // This wins over everything else: other arguments are neither warned about nor checked.
  if (cl.version) {
    platform::file_io::stdout_as_bytes();
    std::fputs((version_line() + "\n").c_str(), stdout);
    std::fflush(stdout);
    return 0;
  }
  for (const auto& a : cl.unrecognised) logging::warn(kTarget, "ignoring unrecognised argument", {{"argument", a}});

  // Starts as the missing-socket error and is replaced only when a socket was given. With both
  // options absent the socket is therefore the one reported, and past the check below both the
  // token and cl.socket hold values, which the later dereferences rely on.
  std::expected<std::string, StartupError> token = std::unexpected(StartupError::missing("socket"));
  if (cl.socket) {
    token = cl.token_file ? read_token(common::text::path_of_text(*cl.token_file)) : std::unexpected(StartupError::missing("token-file"));
  }
  if (!token) {
    const std::string text = describe(token.error());
    logging::error(kTarget, "startup failed", {{"error", text}});
    std::fputs(("AvrelCore: " + text + "\n" + std::string(USAGE) + "\n").c_str(), stderr);
    return 2;
  }

  auto rt = runtime::Runtime::build();
  if (!rt) {
    logging::error(kTarget, "could not start the async runtime", {{"error", rt.error()}});
    return 1;
  }
  auto& runtime = **rt;
  main_run::MainOptions options;
  options.blocking = &runtime.blocking();
  std::expected<void, StartupError> result;
  try {
    auto done = asio::co_spawn(runtime.executor(),
                               main_run::async_main(common::text::path_of_text(*cl.socket), std::move(*token), options),
                               asio::use_future);
    // Blocks this thread until the main run ends, and rethrows here whatever exception escaped it.
    result = done.get();
  } catch (...) {
    // An escaped exception becomes an ordinary error result, so the shutdown below still runs and
    // the process ends with code 1.
    runtime::log_panic(std::current_exception(), std::source_location::current());
    result = std::unexpected(StartupError::listen(*cl.socket, "the main run stopped on an internal failure"));
  }
  if (!runtime.shutdown(kShutdownGrace)) {
    // Shut down while the services were still being assembled, say: that job
    // may still post to the runtime, which therefore stays until the process ends.
    logging::warn(kTarget, "a blocking job was still running at shutdown — it ends with the process",
                  {{"channel", "session"}});
    runtime::outlive_jobs(std::move(*rt));
  }
  // Nothing runs on the runtime again; what its destruction lets go must not ring.
  audio::Doorbell::runtime_ended().store(true, std::memory_order_release);

  // Only the main run decides the exit code; a blocking job that outlasted the grace period does
  // not turn a clean run into a failure.
  if (result) {
    logging::info(kTarget, "clean shutdown", {{"channel", "session"}});
    return 0;
  }
  logging::error(kTarget, "fatal", {{"error", describe(result.error())}});
  return 1;
}

}  // namespace avrel::core::cli
