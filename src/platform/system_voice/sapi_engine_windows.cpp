// The Windows engine: SAPI 5 over COM. Compiled on Windows only; every call
// initialises COM for itself and releases every object it made before it
// returns, so nothing of SAPI outlives a call.
#ifdef _WIN32

#include <avrel/platform/system_voice.hpp>

#include <windows.h>
#include <objbase.h>
#include <sapi.h>

#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace avrel::platform::system_voice {
namespace {

// SAPI's format identifier for a stream described by a WAVEFORMATEX. mingw-w64
// declares it but its libraries do not define it.
constexpr GUID kWaveFormatExFormat = {0xC31ADBAE, 0x527F, 0x4FF5, {0xA2, 0x30, 0xF6, 0x2B, 0xB6, 0x1F, 0xF7, 0x0C}};

// Owns one reference to a COM object and releases it at the end of the scope, so the many early
// returns below need no cleanup of their own. It never calls AddRef: the pointer put into it must
// already carry a reference.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  // Movable so a list of tokens can own them; the moved-from holder is empty.
  Com(Com&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  Com& operator=(Com&& other) noexcept {
    // Without this test, a move onto itself would release the object and then keep the dead
    // pointer.
    if (this != &other) {
      if (p != nullptr) p->Release();
      p = std::exchange(other.p, nullptr);
    }
    return *this;
  }
  ~Com() {
    if (p != nullptr) p->Release();
  }
  // The out-parameter for calls that hand over a new reference. It does not release what is held,
  // so use it on an empty holder only.
  T** put() { return &p; }
  T* operator->() const { return p; }
};

// COM initialised for the current thread while this lives. S_FALSE, meaning the thread had it
// already, counts as success and still needs its own CoUninitialize. A refusal, such as a thread
// already in another apartment model, must not be balanced by one.
struct ComScope {
  HRESULT hr;
  ComScope() : hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

std::string hresult_text(HRESULT hr) {
  char code[32];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return code;
}

// Empty for null and for text that is not valid UTF-16, such as a lone surrogate. The length -1
// makes the call count the terminating zero: L"en" gives n = 3 and a string of 2, and the second
// call writes its zero onto the string's own terminator.
std::string utf8(const wchar_t* w) {
  if (w == nullptr) return {};
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The length is passed explicitly, so the view needs no terminating zero and n counts none: the 3
// bytes of "é!" become 2 units. Empty text gives n = 0 and an empty result.
std::wstring wide(std::string_view s) {
  if (s.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};  // beyond the call's count
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// The failure's message (from the thread's error object, else the system's
// text for the code), a blank and the code in parentheses.
std::string describe(HRESULT hr) {
  std::string message;
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it, so it has to be released here
  // and a later failure does not find it again.
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text)) && text != nullptr) message = utf8(text);
    SysFreeString(text);
    info->Release();
  }
  if (message.empty()) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer; LocalFree gives it back. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are passed for them.
    if (FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr) != 0) {
      message = utf8(buffer);
      LocalFree(buffer);
    }
    // System messages end in a line break, which would otherwise stand between the message and the
    // code.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
  }
  return message.empty() ? "(" + hresult_text(hr) + ")" : message + " (" + hresult_text(hr) + ")";
}

// None when the attribute cannot be read. SAPI allocates the value with COM's task allocator,
// hence CoTaskMemFree once it is copied.
std::optional<std::string> token_attribute(ISpObjectToken* token, const wchar_t* name) {
  Com<ISpDataKey> attributes;
  if (FAILED(token->OpenKey(L"Attributes", attributes.put())) || attributes.p == nullptr) return std::nullopt;
  wchar_t* value = nullptr;
  if (FAILED(attributes->GetStringValue(name, &value)) || value == nullptr) return std::nullopt;
  std::string out = utf8(value);
  CoTaskMemFree(value);
  return out;
}

// The caller must hold a ComScope that outlives the returned tokens, since each releases its COM
// object when destroyed. No installed voice is an empty list, not an error.
std::expected<std::vector<Com<ISpObjectToken>>, std::string> voice_tokens() {
  Com<ISpObjectTokenCategory> category;
  HRESULT hr = CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL, IID_ISpObjectTokenCategory,
                                reinterpret_cast<void**>(category.put()));
  // A call that succeeds but leaves a null pointer is treated as a failure too, and is described
  // with code 0.
  if (FAILED(hr) || category.p == nullptr) return std::unexpected("SAPI is not available: " + describe(FAILED(hr) ? hr : 0));
  // FALSE: the category is not created when it is missing.
  hr = category->SetId(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices", FALSE);
  if (FAILED(hr)) return std::unexpected("SAPI has no voice category: " + describe(hr));
  Com<IEnumSpObjectTokens> tokens;
  hr = category->EnumTokens(nullptr, nullptr, tokens.put());
  if (FAILED(hr) || tokens.p == nullptr) {
    return std::unexpected("SAPI could not list its voices: " + describe(FAILED(hr) ? hr : 0));
  }
  ULONG count = 0;
  hr = tokens->GetCount(&count);
  if (FAILED(hr)) return std::unexpected("SAPI could not count its voices: " + describe(hr));
  std::vector<Com<ISpObjectToken>> kept;
  for (ULONG i = 0; i < count; ++i) {
    Com<ISpObjectToken> token;
    // A token that cannot be fetched is left out, so that one broken voice does not hide the
    // others.
    if (FAILED(tokens->Item(i, token.put())) || token.p == nullptr) continue;
    kept.push_back(std::move(token));
  }
  return kept;
}

std::optional<std::string> token_id(ISpObjectToken* token) {
  wchar_t* id = nullptr;
  if (FAILED(token->GetId(&id)) || id == nullptr) return std::nullopt;
  std::string out = utf8(id);
  CoTaskMemFree(id);
  if (out.empty()) return std::nullopt;
  return out;
}

// Keeps no state between calls: the id that installed_voices gives out is all that links it to
// render, which lists the tokens afresh and looks for that id.
class SapiEngine final : public SpeechEngine {
 public:
  std::vector<SapiVoice> installed_voices() override {
    // Declared first so that it is destroyed last, after the tokens have been released; the same
    // order holds in render.
    ComScope com;
    if (FAILED(com.hr)) return {};
    auto tokens = voice_tokens();
    if (!tokens) return {};
    std::vector<SapiVoice> out;
    for (auto& token : *tokens) {
      auto id = token_id(token.p);
      // Without an id render could not find the voice again, so it is not listed. A missing name
      // or language only leaves that field empty.
      if (!id) continue;
      const std::string language = token_attribute(token.p, L"Language").value_or("");
      out.push_back({*id, token_attribute(token.p, L"Name").value_or(""), sapi::locale_of_language_attribute(language)});
    }
    return out;
  }

  std::expected<Rendered, std::string> render(const SapiVoice& voice, std::string_view text, float speed) override {
    ComScope com;
    if (FAILED(com.hr)) return std::unexpected("COM could not be initialised: HRESULT(" + hresult_text(com.hr) + ")");
    auto tokens = voice_tokens();
    if (!tokens) return std::unexpected(tokens.error());
    // Borrowed from the list in tokens, which must stay alive and unchanged while this is used.
    ISpObjectToken* chosen = nullptr;
    for (auto& token : *tokens) {
      if (token_id(token.p) == voice.id) {
        chosen = token.p;
        break;
      }
    }
    if (chosen == nullptr) return std::unexpected("the system voice " + voice.id + " has gone");
    const std::wstring wtext = wide(text);

    Com<IStream> memory;
    // TRUE ties the memory block to the stream: it is freed with the stream's last reference.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, memory.put());
    if (FAILED(hr) || memory.p == nullptr) return std::unexpected("no memory stream: " + describe(FAILED(hr) ? hr : 0));
    Com<ISpStream> stream;
    hr = CoCreateInstance(CLSID_SpStream, nullptr, CLSCTX_ALL, IID_ISpStream, reinterpret_cast<void**>(stream.put()));
    if (FAILED(hr) || stream.p == nullptr) return std::unexpected("SAPI stream unavailable: " + describe(FAILED(hr) ? hr : 0));
    // 16-bit mono PCM, whose fields must agree: 1 channel of 16 bits makes a block of 2 bytes, and
    // 24000 blocks a second make 48000 bytes. The sample rate and the decoding at the end of
    // render rely on these values.
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 24000;
    format.nAvgBytesPerSec = 48000;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    hr = stream->SetBaseStream(memory.p, kWaveFormatExFormat, &format);
    if (FAILED(hr)) return std::unexpected("SAPI refused the format: " + describe(hr));
    Com<ISpVoice> speaker;
    hr = CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, reinterpret_cast<void**>(speaker.put()));
    if (FAILED(hr) || speaker.p == nullptr) return std::unexpected("SAPI voice unavailable: " + describe(FAILED(hr) ? hr : 0));
    hr = speaker->SetVoice(chosen);
    if (FAILED(hr)) return std::unexpected("SAPI refused the voice: " + describe(hr));
    hr = speaker->SetOutput(stream.p, TRUE);
    if (FAILED(hr)) return std::unexpected("SAPI refused the output: " + describe(hr));
    (void)speaker->SetRate(sapi::rate_for_speed(speed));
    hr = speaker->Speak(wtext.c_str(), SPF_DEFAULT, nullptr);  // plain text, synchronous
    if (FAILED(hr)) return std::unexpected("SAPI could not speak: " + describe(hr));
    STATSTG stat{};
    // The stream's size tells how much audio was written. STATFLAG_NONAME skips the name, which
    // would otherwise have to be freed.
    hr = memory->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return std::unexpected("the memory stream has no size: " + describe(hr));
    LARGE_INTEGER zero{};
    // Speaking leaves the position behind the audio, so a read without this rewind would start at
    // the end.
    hr = memory->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return std::unexpected("the memory stream cannot rewind: " + describe(hr));
    const auto size = static_cast<std::size_t>(stat.cbSize.QuadPart);
    std::vector<std::uint8_t> bytes(size, 0);
    ULONG read = 0;
    // Read takes a 32-bit count while the size may be 64-bit; limiting it keeps the cast from
    // wrapping round.
    const ULONG want = static_cast<ULONG>(std::min<std::uint64_t>(size, std::numeric_limits<ULONG>::max()));
    hr = memory->Read(bytes.data(), want, &read);
    if (FAILED(hr)) return std::unexpected("the memory stream cannot be read: " + describe(hr));
    const std::size_t n = std::min<std::size_t>(read, size);
    if (n < 2) return std::unexpected("the system voice returned no audio");
    Rendered out;
    out.sample_rate = 24000;
    out.samples.reserve(n / 2);
    // Two bytes make a sample and an odd last byte is dropped: n = 5 gives the samples at 0 and 2.
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      // The low byte comes first. Bytes 00 40 give 0x4000 = 16384 and so 0.5; bytes 00 80 give
      // 0x8000, which as a signed value is -32768 and so -1.0. The largest value, 32767, stays
      // just below 1.
      const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
      out.samples.push_back(static_cast<float>(v) / 32768.0f);
    }
    return out;
  }
};

}  // namespace

std::shared_ptr<SpeechEngine> make_system_engine() { return std::make_shared<SapiEngine>(); }

}  // namespace avrel::platform::system_voice

#endif  // _WIN32
