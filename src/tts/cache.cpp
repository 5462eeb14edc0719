/*
 * Keeps synthesised speech on disk as 16-bit samples, one file per key, named by a hash of the
 * key's text. That text is also stored in the file, and read compares it, so two keys with the
 * same hash cause a miss and never the wrong audio. write fills a temporary file, renames it into
 * place and then sweeps the folder down to its budget. read touches each file it serves, which
 * makes the sweep drop the least recently used entries first.
 */
#include <avrel/common/path_text.hpp>
#include <avrel/tts/cache.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <system_error>
#include <tuple>

#include <avrel/common/files.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/platform/file_io.hpp>
#include <avrel/tts/provider.hpp>
#include <fmt/format.h>

namespace avrel::tts::tts_cache {
namespace {

namespace fs = std::filesystem;
namespace file_io = platform::file_io;

constexpr std::string_view kMagic = "AVREL-TTS-CACHE 1\n";
// 18 bytes of kMagic plus 4 of key length. read takes the length from offset 18, so the three must
// change together.
constexpr std::size_t kHeader = 22;  // magic line and key length

// Joined with the process id in write, it gives concurrent writes in one process separate
// temporary files.
std::atomic<std::uint64_t> temp_counter{0};

// Three decimals, to the nearest, ties going to the even last digit. fmt's
// fixed formatting rounds the exact binary value that way (1.0625 -> 1.062).
std::string speed_text(float speed) {
  if (!std::isfinite(speed)) return fmt::format("{}", speed);
  return fmt::format("{:.3f}", static_cast<double>(speed));
}

std::string errno_text(const std::string& what, const fs::path& path, const std::error_code& err) {
  return fmt::format("{} {}: {}.", what, common::text::path_text(path), err.message());
}

// Low byte first whatever the machine, as read expects: 300 is stored as 2C 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes through an 8192-byte buffer onto an open file; the first failure
// is kept and ends the writing.
class BufferedFile {
 public:
  // Keeps a reference, so the file must outlive this object. There is no flush on destruction; the
  // owner has to call flush() for the last bytes.
  explicit BufferedFile(file_io::File& file) : file_(file) { buffer_.reserve(8192); }
  bool put(std::string_view bytes) {
    while (!bytes.empty()) {
      // Never more than the free space, so the buffer cannot pass 8192 bytes. With 8190 held, a
      // 5-byte input is split into 2 and 3.
      const std::size_t take = std::min(bytes.size(), 8192 - buffer_.size());
      buffer_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (buffer_.size() == 8192 && !flush()) return false;
    }
    return true;
  }
  bool flush() {
    failure_ = file_.write_all(buffer_);
    if (failure_) return false;
    buffer_.clear();
    return true;
  }
  const std::error_code& failure() const { return failure_; }

 private:
  file_io::File& file_;
  std::string buffer_;
  std::error_code failure_;
};

std::int16_t to_pcm16(float s) {
  // Handled first, because clamp passes NaN through. It becomes silence.
  if (std::isnan(s)) return 0;
  const float clamped = std::clamp(s, -1.0f, 1.0f);
  const double scaled = std::clamp(static_cast<double>(clamped) * 32767.0, -32768.0, 32767.0);
  return common::saturating_cast<std::int16_t>(scaled);
}

// Works in two passes: the first clears abandoned temporary files, the second deletes entries,
// oldest first, until the total fits the budget. Files that cannot be examined are passed over.
void sweep(const fs::path& folder, std::uint64_t budget) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".tmp") continue;
    std::error_code e2;
    const auto mtime = fs::last_write_time(p, e2);
    if (e2 || mtime > now) continue;
    // A younger temporary file may belong to a write still in progress, so only those more than an
    // hour old are removed.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - mtime).count() > 3600) fs::remove(p, e2);
  }
  struct Entry {
    fs::file_time_type mtime;
    fs::path path;
    std::uint64_t size;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  ec.clear();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".pcm") continue;
    std::error_code e2;
    const auto mtime = fs::last_write_time(p, e2);
    if (e2) continue;
    const auto size = fs::file_size(p, e2);
    if (e2) continue;
    entries.push_back({mtime, p, size});
    total += size;
  }
  if (total <= budget) return;
  // The path breaks ties between equal times, so the order does not depend on how the folder is
  // listed.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return std::tie(a.mtime, a.path) < std::tie(b.mtime, b.path); });
  for (const Entry& e : entries) {
    if (total <= budget) break;
    std::error_code e2;
    // Only a removal that worked lowers the total; after a failure the next oldest goes instead.
    // With a budget of 100 and sizes 60, 50 and 30 from the oldest, removing the 60 leaves 80 and
    // ends the loop. An entry larger than the whole budget is removed too, even if just written.
    if (fs::remove(e.path, e2) && !e2) total -= std::min(total, e.size);
  }
}

}  // namespace

// The separator keeps neighbouring fields apart, so "ab" and "c" do not read like "a" and "bc".
// Missing and empty instructions give the same key, and so do speeds that agree to three decimals.
std::string key_text(const SpeechCacheKey& key) {
  constexpr char kSep = '\x1F';
  std::string out;
  for (const std::string_view part :
       {std::string_view(key.provider), std::string_view(key.model), std::string_view(key.voice),
        language_code(key.language)}) {
    out.append(part);
    out.push_back(kSep);
  }
  out.append(speed_text(key.speed));
  out.push_back(kSep);
  out.append(key.instructions.value_or(""));
  out.push_back(kSep);
  out.append(key.text);
  return out;
}

// 64-bit FNV-1a. The result names files that outlive the process, so any change here makes
// existing entries unreachable.
std::uint64_t fnv1a64(std::string_view bytes) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // Without the cast, a byte from 0x80 up could be sign-extended where char is signed and would
    // alter the upper bits of the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string file_name(const SpeechCacheKey& key) { return fmt::format("{:016x}.pcm", fnv1a64(key_text(key))); }

// Every problem is a plain miss: no file, a foreign or cut-off one, or another key's entry.
std::optional<std::vector<float>> read(const SpeechCache& cache, const SpeechCacheKey& key) {
  const std::string text = key_text(key);
  const fs::path path = cache.folder / fmt::format("{:016x}.pcm", fnv1a64(text));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  if (data.size() < kHeader || std::string_view(data).substr(0, kMagic.size()) != kMagic) return std::nullopt;
  std::uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[18 + static_cast<std::size_t>(i)])) << (8 * i);
  // The checks run in this order because each protects the next: the header is known to be there
  // before its length is read, and the length to fit before the key and audio are sliced.
  if (stored > kMaxKeyBytes || stored > data.size() - kHeader || stored != text.size()) return std::nullopt;
  if (std::string_view(data).substr(kHeader, stored) != text) return std::nullopt;
  const std::size_t audio = data.size() - kHeader - stored;
  if (audio < 2 || audio % 2 != 0) return std::nullopt;
  // A hit becomes the most recently used; failing to touch it is harmless.
  file_io::touch(path);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data() + kHeader + stored);
  return provider::pcm16_to_samples(std::span<const std::uint8_t>(bytes, audio));
}

std::expected<void, std::string> write(const SpeechCache& cache, const SpeechCacheKey& key,
                                       std::span<const float> samples) {
  const std::string text = key_text(key);
  // Nothing is stored, yet this is a success: read would refuse such a file anyway.
  if (samples.empty() || text.size() > kMaxKeyBytes) return {};
  std::error_code ec = common::files::create_private_folders(cache.folder);
  if (ec) return std::unexpected(fmt::format("could not create the cache folder {}: {}.", common::text::path_text(cache.folder), ec.message()));
  const fs::path final_path = cache.folder / fmt::format("{:016x}.pcm", fnv1a64(text));
  // In the same folder as the final file, so the rename stays within one file system.
  const fs::path temp_path = cache.folder / fmt::format("{}.{}.tmp", file_io::process_id(), temp_counter.fetch_add(1));

  auto file = file_io::open(temp_path, file_io::OpenMode::write_truncate, common::files::PRIVATE_FILE_MODE);
  if (!file) {
    fs::remove(temp_path, ec);
    return std::unexpected(errno_text("could not create the cache file", temp_path, file.error()));
  }
  BufferedFile out(*file);
  std::string head(kMagic);
  put_u32(head, static_cast<std::uint32_t>(text.size()));
  bool ok = out.put(head) && out.put(text);
  for (std::size_t i = 0; ok && i < samples.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(to_pcm16(samples[i]));
    const char pair[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    ok = out.put(std::string_view(pair, 2));
  }
  // The remainder that never filled the buffer is still in memory and must go out before the disk
  // flush.
  ok = ok && out.flush();
  // On the disk before the rename, and the rename after it: a power cut
  // leaves the old entry or the new one, never an empty file under its name.
  std::error_code err = out.failure();
  if (ok) {
    if (const std::error_code flushed = file->flush_to_disk()) {
      ok = false;
      err = flushed;
    }
  }
  // Closed on failure too, before the file is renamed or removed. An error from closing counts
  // only if nothing failed earlier, so the first cause is the one reported.
  if (const std::error_code closed = file->close(); closed && ok) {
    ok = false;
    err = closed;
  }
  if (ok) {
    if (const std::error_code moved = file_io::replace_file(temp_path, final_path)) {
      ok = false;
      err = moved;
    }
  }
  if (!ok) {
    fs::remove(temp_path, ec);
    return std::unexpected(errno_text("could not store the cache file", final_path, err));
  }
  file_io::flush_folder(cache.folder);
  // Runs after the rename, so the new entry counts towards the budget.
  sweep(cache.folder, cache.budget);
  return {};
}

}  // namespace avrel::tts::tts_cache
