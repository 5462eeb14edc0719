/*
 * Asks chat-completions services for an Intent or a Completion and adapts the request when a model
 * refuses part of it. Both interpret and complete go through run, which takes the current model
 * from the chain, builds a body from that model's Shape and posts it. A model that is gone moves
 * the chain on; a 400 naming an optional field changes the Shape, which is kept under shapes_lock_
 * for later calls. The factories at the end check the key and build the HTTP client, for this
 * client and for AnthropicClient.
 */
#include <avrel/llm/llm_clients.hpp>

#include <avrel/common/log.hpp>
#include <avrel/llm/intent_json.hpp>
#include <avrel/llm/provider_trace.hpp>
#include <nlohmann/json.hpp>

#include "llm_cloud_support.hpp"

namespace avrel::llm {

namespace http = common::http;
namespace json = common::json;
namespace logging = common::logging;

namespace {

constexpr std::string_view kOpenAiTarget = "avrel_llm::openai";

bool mentions(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view chat_path(ProviderIndex index) {
  return index == kOpenRouter ? "/api/v1/chat/completions" : "/v1/chat/completions";
}

// The answer text of a 200, or what is missing from it.
std::expected<std::string, LanguageModelError> read_chat_answer(const detail::ReadBody& doc) {
  if (!doc) return std::unexpected(LanguageModelError::shape(doc.error().text()));
  const json::Value* choices = doc->find("choices");
  const json::Value* first =
      choices != nullptr && choices->is_array() && !choices->as_array().empty() ? &choices->as_array()[0] : nullptr;
  const json::Value* message = first != nullptr ? first->find("message") : nullptr;
  const std::string* content = detail::string_at(message, "content");
  if (content == nullptr) return std::unexpected(LanguageModelError::shape("no choices[0].message.content"));
  // Content of nothing but whitespace is an error, not an empty answer. The finish_reason helps
  // explain it: "length", for example, means the token limit was used up before any text appeared.
  if (trim_text(*content).empty()) {
    const std::string* reason = detail::string_at(first, "finish_reason");
    return std::unexpected(LanguageModelError::shape("the model answered nothing (finish_reason " +
                                                     (reason != nullptr ? *reason : std::string("unknown")) + ")"));
  }
  return *content;
}

usage::UsageCounters chat_counters(const detail::ReadBody& doc) {
  usage::UsageCounters c;
  c.requests = 1;
  if (doc && doc->is_object()) {
    const json::Value* u = doc->find("usage");
    c.input_tokens = detail::count_of(u, "prompt_tokens");
    c.output_tokens = detail::count_of(u, "completion_tokens");
    // The cached count sits one level deeper, so u is tested before find; count_of itself turns a
    // null object into 0.
    c.cached_input_tokens = detail::count_of(u != nullptr ? u->find("prompt_tokens_details") : nullptr, "cached_tokens");
  }
  return c;
}

void record_chat_usage(usage::UsageTable* table, std::string_view provider, const std::string& model,
                       const detail::ReadBody& doc) {
  const usage::UsageCounters c = chat_counters(doc);
  std::string label = model;
  if (doc && doc->is_object()) {
    // The tier comes from the answer and not from the request. If priority was asked for but not
    // reported back, usage goes under the plain name; if it was, "gpt-4o" is recorded as
    // "gpt-4o@priority".
    if (const std::string* tier = detail::string_at(&*doc, "service_tier"); tier && (*tier == "priority" || *tier == "fast")) {
      label += "@priority";
    }
  }
  if (table != nullptr) {
    table->record(usage::UsageKind::llm, provider, label, c);
  } else {
    usage::record(usage::UsageKind::llm, provider, label, c);
  }
}

}  // namespace

std::string_view default_base_address(ProviderIndex index) noexcept {
  switch (index) {
    case kAnthropic: return "https://api.anthropic.com";
    case kXai: return "https://api.x.ai";
    case kOpenRouter: return "https://openrouter.ai";
    default: return "https://api.openai.com";
  }
}

// A first guess at what a model accepts, used until run has learned better from a refusal. An
// absent effort leaves the field out of the body, while "none" is sent as a value.
Shape default_shape(ProviderIndex index, std::string_view m) {
  if (index == kXai) return {std::nullopt, true, false, true};
  if (index == kOpenRouter) return {"none", false, false, true};
  // "gpt-4" must match exactly and the others are prefixes, so a name such as "gpt-4.5" passes
  // this test and gets the last line's shape.
  if (m == "gpt-4" || m.starts_with("gpt-4o") || m.starts_with("gpt-4.1") || m.starts_with("gpt-4-") ||
      m.starts_with("gpt-3.5") || m.starts_with("chatgpt-4o")) {
    return {std::nullopt, true, true, true};
  }
  if (m.starts_with("gpt-6.1-sol") || m.starts_with("gpt-6-astra")) return {"low", false, true, true};
  return {"none", true, true, true};
}

// Gives the shape with one refused part changed, or nullopt when the message points to nothing
// that can still be given up, which ends the retries. No step puts back what an earlier one took
// away, so a shape cannot come round again.
std::optional<Shape> relax_shape(const Shape& shape, std::string_view message) {
  const std::string m = ascii_lower(message);
  Shape next = shape;
  // Tested first, so a message naming both reasoning and temperature changes the effort.
  if (mentions(m, "reasoning") || mentions(m, "effort")) {
    if (!shape.effort) return std::nullopt;
    if (*shape.effort == "none") {
      // Effort moves from "none" to a low level and, if that is refused too, to absent. The quotes
      // matter: 'minimal' is chosen only when the message lists it as a value.
      next.effort = mentions(m, "'minimal'") ? "minimal" : "low";
      next.temperature = false;
    } else {
      next.effort.reset();
    }
    return next;
  }
  if (shape.temperature && mentions(m, "temperature")) {
    next.temperature = false;
    return next;
  }
  if (shape.priority && (mentions(m, "service_tier") || mentions(m, "service tier"))) {
    next.priority = false;
    return next;
  }
  if (shape.json_mode && (mentions(m, "response_format") || mentions(m, "json"))) {
    next.json_mode = false;
    return next;
  }
  return std::nullopt;
}

std::string describe_shape(const Shape& s) {
  return "effort=" + s.effort.value_or("absent") + " temperature=" + (s.temperature ? "true" : "false") +
         " priority=" + (s.priority ? "true" : "false") + " json_mode=" + (s.json_mode ? "true" : "false");
}

std::string chat_completions_body(ProviderIndex index, std::string_view model, const Shape& shape,
                                  const std::vector<ChatMessage>& messages, std::uint32_t max_tokens, bool interpret) {
  nlohmann::json body = nlohmann::json::object();
  body["model"] = model;
  std::uint32_t n = max_tokens;
  // Reasoning is paid from the same token limit as the visible answer, so without the extra room
  // it could leave no text. An absent effort adds nothing.
  if (shape.effort && *shape.effort != "none") n = add_reasoning_room(n);
  // This service takes max_tokens and a nested reasoning object; the others take
  // max_completion_tokens and a flat reasoning_effort.
  if (index == kOpenRouter) {
    body["max_tokens"] = n;
    if (shape.effort) body["reasoning"] = {{"effort", *shape.effort}};
  } else {
    body["max_completion_tokens"] = n;
    if (shape.effort) body["reasoning_effort"] = *shape.effort;
    // Priority is written only for kOpenAi; for any other index the flag leaves the body
    // unchanged.
    if (index == kOpenAi && shape.priority) body["service_tier"] = "priority";
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
  body["messages"] = std::move(list);
  if (interpret && shape.json_mode) body["response_format"] = {{"type", "json_object"}};
  if (shape.temperature) {
    if (interpret) {
      body["temperature"] = 0;
    } else {
      body["temperature"] = static_cast<double>(0.4F);
    }
  }
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<std::string, LanguageModelError> chat_answer_content(std::string_view body) {
  return read_chat_answer(detail::read_json(body));
}

usage::UsageCounters chat_usage(std::string_view body) { return chat_counters(detail::read_json(body)); }

// Accepts an error object with a message, a bare error string, or any other body cut to 300
// characters. The wording matters beyond display, since run hands it to relax_shape to choose what
// to change.
std::string chat_error_message(std::string_view body) {
  if (auto doc = detail::read_json(body); doc && doc->is_object()) {
    if (const json::Value* error = doc->find("error")) {
      if (const std::string* message = detail::string_at(error, "message")) return *message;
      if (error->is_string()) return error->as_string();
    }
  }
  return std::string(http::first_chars(body, 300));
}

OpenAiCompatibleClient::OpenAiCompatibleClient(ProviderIndex index, common::secret::SecretString key,
                                               std::string chosen_model, std::shared_ptr<http::Client> client,
                                               CloudOptions options)
    : index_(index), key_(std::move(key)), http_(std::move(client)), options_(std::move(options)) {
  if (options_.base.empty()) options_.base = std::string(default_base_address(index_));
  init_model_chain(chain_, candidate_models(index_, chosen_model));
}

http::Request OpenAiCompatibleClient::authorised(http::Method method, std::string url) const {
  http::Request r;
  r.method = method;
  r.url = std::move(url);
  // Cloned because fetch consumes the request, while key_ is needed again for the next attempt or
  // call.
  r.bearer = key_.clone();
  r.timeout = options_.request_timeout;
  if (index_ == kOpenRouter) {
    r.headers.emplace_back("X-Title", kProductName);
    r.headers.emplace_back("HTTP-Referer", kProductAddress);
  }
  return r;
}

// Returns a copy, so run can use the shape across its co_await without holding the lock.
Shape OpenAiCompatibleClient::shape_for(const std::string& model) const {
  std::lock_guard guard(shapes_lock_);
  if (auto it = shapes_.find(model); it != shapes_.end()) return it->second;
  return default_shape(index_, model);
}

// Unlike shape_for it does not fall back to the default, so nullopt means that nothing has been
// learned for this model.
std::optional<Shape> OpenAiCompatibleClient::learned_shape(const std::string& model) const {
  std::lock_guard guard(shapes_lock_);
  if (auto it = shapes_.find(model); it != shapes_.end()) return it->second;
  return std::nullopt;
}

asio::awaitable<std::expected<std::string, LanguageModelError>> OpenAiCompatibleClient::run(
    const std::vector<ChatMessage>& messages, std::uint32_t max_tokens, bool interpret, std::string& answered_model) {
  std::optional<LanguageModelError> last;
  // Changing model and relaxing the shape draw on the same number of attempts.
  for (std::uint32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // Read anew each round, because the previous round may have moved the chain.
    const std::string model = current_model(chain_);
    const Shape shape = shape_for(model);
    http::Request request = authorised(http::Method::Post, options_.base + std::string(chat_path(index_)));
    request.body = chat_completions_body(index_, model, shape, messages, max_tokens, interpret);
    request.content_type = "application/json";
    auto answer = co_await http_->fetch(std::move(request));
    // A transport failure ends the call at once; only answers from the service lead to another
    // attempt.
    if (!answer) co_return std::unexpected(LanguageModelError::unreachable(detail::transport_text(answer.error())));
    if (answer->status == 200) {
      const auto doc = detail::read_json(answer->body);
      // Recorded before the answer is judged, so tokens spent on an empty or unusable answer still
      // count.
      record_chat_usage(options_.usage_table, name(), model, doc);
      answered_model = model;
      co_return read_chat_answer(doc);
    }
    std::string message = chat_error_message(answer->body);
    // Comes before the 400 case, so a missing model moves the chain on and is not taken for a
    // refused field. It is given the whole body, not the extracted message.
    if (model_gone(answer->status, answer->body, model)) {
      last = error_for_status(answer->status, std::move(message));
      if (!step_model_chain(chain_, kOpenAiTarget, name(), model, answer->status)) co_return std::unexpected(*last);
      continue;
    }
    if (answer->status == 400) {
      // With nothing left to relax, control falls through to the plain status error below.
      if (auto relaxed = relax_shape(shape, message)) {
        logging::info(kOpenAiTarget, "the model refused part of the request — sending it again without it",
                      {{"channel", "llm"}, {"provider", name()}, {"model", model}, {"refused", message},
                       {"next", describe_shape(*relaxed)}});
        {
          // The inner scope frees the lock before the next co_await; a std::mutex must not stay
          // held there, as the coroutine may resume on another thread.
          std::lock_guard guard(shapes_lock_);
          shapes_[model] = *relaxed;
        }
        // The message is moved from here, so this has to follow both relax_shape and the log line.
        last = LanguageModelError::status(400, std::move(message));
        continue;
      }
    }
    co_return std::unexpected(error_for_status(answer->status, std::move(message)));
  }
  // Reached when the attempts run out. Each round that continues has set last, so the caller sees
  // the latest refusal.
  co_return std::unexpected(last.value_or(LanguageModelError::shape("no model answered")));
}

asio::awaitable<std::expected<Intent, LanguageModelError>> OpenAiCompatibleClient::interpret(
    const InterpretRequest& request) {
  const std::string user = build_user_message(request);
  const std::vector<ChatMessage> messages{{"system", std::string(classify_system_prompt())}, {"user", user}};
  std::string model;
  auto text = co_await run(messages, kInterpretTokens, true, model);
  if (!text) co_return std::unexpected(std::move(text.error()));
  // Uses the name run filled in, which may differ from the chosen model if the chain moved.
  trace::log_exchange("intent", model, user, *text);
  auto intent = intent::parse_model_answer(*text);
  if (!intent) co_return std::unexpected(LanguageModelError::intent(intent.error().text()));
  co_return std::move(*intent);
}

asio::awaitable<std::expected<Completion, LanguageModelError>> OpenAiCompatibleClient::complete(
    const CompletionRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  std::string model;
  // The temporary message list lives until this full expression ends, which covers the time run is
  // suspended. Keeping the awaitable and awaiting it in a later statement would leave run with a
  // dangling reference.
  auto text = co_await run(build_facts_block(request), request.max_tokens, false, model);
  if (!text) co_return std::unexpected(std::move(text.error()));
  std::string trimmed(trim_text(*text));
  trace::log_exchange("instructor", model, request.question, trimmed);
  co_return Completion{std::move(trimmed), detail::elapsed_ms(start)};
}

namespace {

std::expected<std::shared_ptr<http::Client>, LanguageModelError> cloud_http(const CloudOptions& options) {
  http::Settings s;
  // A redirect is not followed, so the request and its key are not sent on to another address.
  s.follow_redirects = false;
  s.allow_plain_http_to_loopback = options.allow_plain_http_to_loopback;
  s.read_timeout = options.request_timeout;
  s.idle_connection_kept = std::chrono::seconds(300);
  s.keepalive_idle = std::chrono::seconds(30);
  // A model call is awaited by one coroutine of the core's runtime: its
  // answer goes from the network straight to it, with no client thread
  // (and its two wake-ups) in between.
  s.drive_on_caller_executor = true;
  auto client = http::Client::create(std::move(s));
  if (!client) {
    return std::unexpected(
        LanguageModelError::unreachable("could not build the HTTP client: " + detail::transport_text(client.error())));
  }
  return std::move(*client);
}

// The key as the client keeps it; the caller's text is wiped either way.
std::expected<common::secret::SecretString, LanguageModelError> take_key(std::string& key) {
  auto owned = common::secret::SecretString::take(key);
  if (!http::usable_key(owned.view())) return std::unexpected(LanguageModelError::no_credential());
  return owned;
}

}  // namespace

std::expected<std::shared_ptr<OpenAiCompatibleClient>, LanguageModelError> openai_compatible_new(
    ProviderIndex index, std::string key, std::string_view chosen_model, CloudOptions options) {
  // Done before anything else can fail, so the caller's text is wiped on every path. An unusable
  // key is therefore reported ahead of an unsupported provider.
  auto owned = take_key(key);
  if (!owned) return std::unexpected(owned.error());
  if (index == kAnthropic) return std::unexpected(LanguageModelError::unsupported("anthropic", "chat completions"));
  auto client = cloud_http(options);
  if (!client) return std::unexpected(client.error());
  // The options are moved only now, after cloud_http has read its timeout and loopback setting
  // from them.
  return std::make_shared<OpenAiCompatibleClient>(index, std::move(*owned), std::string(chosen_model),
                                                  std::move(*client), std::move(options));
}

std::expected<std::shared_ptr<AnthropicClient>, LanguageModelError> anthropic_new(std::string key,
                                                                                  std::string_view chosen_model,
                                                                                  CloudOptions options) {
  // The same order as in openai_compatible_new, without an index to check.
  auto owned = take_key(key);
  if (!owned) return std::unexpected(owned.error());
  auto client = cloud_http(options);
  if (!client) return std::unexpected(client.error());
  return std::make_shared<AnthropicClient>(std::move(*owned), std::string(chosen_model), std::move(*client),
                                           std::move(options));
}

}  // namespace avrel::llm
