/*
 * Talks to an Ollama server on the loopback address, building JSON bodies and turning the answers
 * into an Intent or a Completion. Both interpret and complete go through chat, which maps failures
 * to LanguageModelError, records token usage and hands back the whole body, from which
 * ollama_answer_content takes the text. Listing models and the yes-or-no probe read /api/tags and
 * record no usage. The HTTP client may be null, so each request path tests it first.
 */
#include <avrel/llm/llm_clients.hpp>

#include <fmt/format.h>

#include <avrel/llm/intent_json.hpp>
#include <avrel/llm/provider_trace.hpp>
#include <nlohmann/json.hpp>

#include "llm_cloud_support.hpp"

namespace avrel::llm {

namespace http = common::http;
namespace json = common::json;

namespace {

// Invalid UTF-8 in a prompt becomes U+FFFD here; the library's default handler would throw
// instead. The -1 keeps the body on one line.
std::string dump(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Starting from array() makes an empty list come out as [] and not as null.
nlohmann::json message_list(const std::vector<ChatMessage>& messages) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
  return list;
}

// Lets a missing client take the same route as a failed request. Its kind is Transport, so
// transport_error words it as a server that cannot be reached, not as a timeout.
http::Error no_client() { return {http::Error::Kind::Transport, "the HTTP client could not be started"}; }

}  // namespace

std::string ollama_interpret_body(std::string_view model, const InterpretRequest& request) {
  nlohmann::json body;  // keys come out in lexicographic order
  body["model"] = model;
  body["messages"] = message_list({{"system", std::string(classify_system_prompt())}, {"user", build_user_message(request)}});
  body["stream"] = false;
  // Asks the server for JSON output, because interpret passes the content to parse_model_answer.
  // The completion body leaves this out, as its answer is prose.
  body["format"] = "json";
  body["options"] = {{"temperature", 0}, {"num_predict", kInterpretTokens}};
  body["keep_alive"] = "30m";
  return dump(body);
}

std::string ollama_complete_body(std::string_view model, const CompletionRequest& request) {
  nlohmann::json body;
  body["model"] = model;
  body["messages"] = message_list(build_facts_block(request));
  body["stream"] = false;
  // Widening the float keeps its rounding, so the body carries 0.4000000059604645 and not 0.4.
  body["options"] = {{"temperature", static_cast<double>(0.4F)}, {"num_predict", request.max_tokens}};
  body["keep_alive"] = "30m";
  return dump(body);
}

std::string ollama_warm_up_body(std::string_view model) {
  nlohmann::json body;
  body["model"] = model;
  body["messages"] = message_list({{"user", "ok"}});
  body["stream"] = false;
  // One token is enough, since the aim is to have the model loaded; keep_alive then asks for it to
  // stay in memory for 30 minutes.
  body["options"] = {{"num_predict", 1}};
  body["keep_alive"] = "30m";
  return dump(body);
}

std::expected<std::string, LanguageModelError> ollama_answer_content(std::string_view body) {
  auto doc = detail::read_json(body);
  if (!doc) return std::unexpected(LanguageModelError::shape(doc.error().text()));
  const json::Value* message = doc->is_object() ? doc->find("message") : nullptr;
  // string_at accepts null, so a body that is no object, a missing message and a content that is
  // no string all end in the same error below. An empty string still counts as an answer.
  if (const std::string* content = detail::string_at(message, "content")) return *content;
  return std::unexpected(LanguageModelError::shape("no message.content"));
}

// A body that cannot be read still counts as one request, with all token counts at 0.
usage::UsageCounters ollama_usage(std::string_view body) {
  usage::UsageCounters c;
  c.requests = 1;
  if (auto doc = detail::read_json(body); doc && doc->is_object()) {
    c.input_tokens = detail::count_of(&*doc, "prompt_eval_count");
    c.output_tokens = detail::count_of(&*doc, "eval_count");
    c.cached_input_tokens = detail::count_of(&*doc, "prompt_eval_cached_count");
  }
  return c;
}

LanguageModelError ollama_status_error(std::uint16_t status, std::string_view body, std::string_view model) {
  std::string message;
  auto doc = detail::read_json(body);
  const std::string* error = doc && doc->is_object() ? detail::string_at(&*doc, "error") : nullptr;
  // The server's own "error" string is preferred; any other body, such as plain text, is cut to
  // its first 200 characters.
  message = error != nullptr ? *error : std::string(http::first_chars(body, 200));
  // Both tests must hold, so a 404 for an unknown path gets no hint. For model "m", the text
  // "model 'm' not found" gains " — pull it with `ollama pull m`".
  if (status == 404 && message.find("not found") != std::string::npos) {
    message += fmt::format(" — pull it with `ollama pull {}`", model);
  }
  return LanguageModelError::status(status, std::move(message));
}

std::expected<std::vector<std::string>, LanguageModelError> ollama_model_names(std::string_view body) {
  auto doc = detail::read_json(body);
  if (!doc) return std::unexpected(LanguageModelError::shape(doc.error().text()));
  const json::Value* models = doc->is_object() ? doc->find("models") : nullptr;
  if (models == nullptr || !models->is_array()) return std::unexpected(LanguageModelError::shape("no models array"));
  std::vector<std::string> names;
  for (const json::Value& m : models->as_array()) {
    // Entries without a string name are skipped, so an empty result is a success and not an error.
    if (const std::string* n = detail::string_at(&m, "name")) names.push_back(*n);
  }
  return names;
}

OllamaClient::OllamaClient(std::string model, std::uint16_t port, std::shared_ptr<http::Client> client,
                           OllamaOptions options)
    : model_(std::move(model)), port_(port), http_(std::move(client)), options_(options) {}

std::string OllamaClient::address() const { return fmt::format("http://127.0.0.1:{}", port_); }

LanguageModelError OllamaClient::transport_error(const http::Error& failure, std::chrono::milliseconds limit) const {
  const std::string error = detail::transport_text(failure);
  if (failure.kind == http::Error::Kind::Timeout) {
    // The cast cuts off fractions, so a limit of 1500 ms reads as 1 s. The limit is a parameter
    // because chatting and listing have separate timeouts.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return LanguageModelError::unreachable(fmt::format(
        "Ollama at {} did not answer within {} s — a model that is not yet loaded into memory can take that long on "
        "its first call; try again, or warm it up with `ollama run {}` ({})",
        address(), seconds, model_, error));
  }
  return LanguageModelError::unreachable(fmt::format(
      "could not reach Ollama at {} — is it running? Start it with `ollama serve` ({})", address(), error));
}

asio::awaitable<std::expected<std::string, LanguageModelError>> OllamaClient::chat(std::string body) {
  http::Request request;
  request.method = http::Method::Post;
  request.url = address() + "/api/chat";
  request.body = std::move(body);
  request.content_type = "application/json";
  request.timeout = options_.chat_timeout;
  if (!http_) co_return std::unexpected(transport_error(no_client(), options_.chat_timeout));
  auto answer = co_await http_->fetch(std::move(request));
  if (!answer) co_return std::unexpected(transport_error(answer.error(), options_.chat_timeout));
  // The cleaned text serves the error message, the usage counts and the returned body alike, so
  // all of them read the same bytes.
  std::string text = http::lossy_utf8(answer->body);
  // This comes before the counting, so a refused request leaves no usage record.
  if (answer->status != 200) co_return std::unexpected(ollama_status_error(answer->status, text, model_));
  const usage::UsageCounters counts = ollama_usage(text);
  // A table given in the options replaces the shared recorder; the counts never go to both.
  if (options_.usage_table != nullptr) {
    options_.usage_table->record(usage::UsageKind::llm, "ollama", model_, counts);
  } else {
    usage::record(usage::UsageKind::llm, "ollama", model_, counts);
  }
  co_return text;
}

asio::awaitable<std::expected<Intent, LanguageModelError>> OllamaClient::interpret(const InterpretRequest& request) {
  auto body = co_await chat(ollama_interpret_body(model_, request));
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto content = ollama_answer_content(*body);
  if (!content) co_return std::unexpected(std::move(content.error()));
  // Logged before parsing, so an answer that turns out not to be an intent has still been passed
  // to the trace.
  trace::log_exchange("intent", model_, build_user_message(request), *content);
  auto intent = intent::parse_model_answer(*content);
  if (!intent) co_return std::unexpected(LanguageModelError::intent(intent.error().text()));
  co_return std::move(*intent);
}

asio::awaitable<std::expected<Completion, LanguageModelError>> OllamaClient::complete(const CompletionRequest& request) {
  // Taken before the body is built, so the reported time covers building, the request and reading
  // the answer.
  const auto start = std::chrono::steady_clock::now();
  auto body = co_await chat(ollama_complete_body(model_, request));
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto content = ollama_answer_content(*body);
  if (!content) co_return std::unexpected(std::move(content.error()));
  std::string trimmed(trim_text(*content));
  trace::log_exchange("instructor", model_, request.question, trimmed);
  co_return Completion{std::move(trimmed), detail::elapsed_ms(start)};
}

// Every failure, from a null client to a bad status, reads as false. Any status from 200 to 299 is
// a yes, and the answer's content is not looked at.
asio::awaitable<bool> OllamaClient::tags_request() {
  http::Request request;
  request.url = address() + "/api/tags";
  request.timeout = options_.list_timeout;
  if (!http_) co_return false;
  auto answer = co_await http_->send(std::move(request));
  co_return answer && answer->status() >= 200 && answer->status() <= 299;
}

asio::awaitable<std::expected<std::vector<std::string>, LanguageModelError>> OllamaClient::list_models() {
  http::Request request;
  request.url = address() + "/api/tags";
  request.timeout = options_.list_timeout;
  if (!http_) co_return std::unexpected(transport_error(no_client(), options_.list_timeout));
  auto answer = co_await http_->fetch(std::move(request));
  if (!answer) co_return std::unexpected(transport_error(answer.error(), options_.list_timeout));
  const std::string text = http::lossy_utf8(answer->body);
  // Stricter than tags_request: only 200 goes on to be parsed, because here the body matters.
  if (answer->status != 200) co_return std::unexpected(ollama_status_error(answer->status, text, model_));
  co_return ollama_model_names(text);
}

std::shared_ptr<OllamaClient> ollama_new(std::optional<std::string> model, std::optional<std::uint16_t> port,
                                         OllamaOptions options) {
  http::Settings settings;
  settings.allow_plain_http_to_loopback = true;  // the server is on this computer, spoken to over plain http
  settings.follow_redirects = false;
  settings.no_proxy = true;  // a proxy from the environment must not carry traffic meant for this computer
  // No limits of its own: each request carries its overall limit.
  settings.read_timeout = std::chrono::hours(24);
  auto client = http::Client::create(std::move(settings));
  // A client that could not be created is stored as null and the object is still returned. Callers
  // learn of it from the first request, as an unreachable error or as false from tags_request.
  std::shared_ptr<http::Client> shared = client ? std::move(*client) : nullptr;
  return std::make_shared<OllamaClient>(model.value_or(std::string(kOllamaDefaultModel)), port.value_or(kOllamaPort),
                                        std::move(shared), options);
}

}  // namespace avrel::llm
