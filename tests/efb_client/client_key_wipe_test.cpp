// The EFB key never outlives its holders in memory: every block released
// through the global allocation functions while a client lives and dies is
// searched for the key's bytes as it is freed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "avrel/efb/client.hpp"
#include "efb_standin_process.hpp"

namespace {

constexpr std::size_t HEADER = 16;  // keeps malloc's alignment for the caller

std::atomic<bool> watching{false};
std::atomic<std::size_t> leaked_blocks{0};
std::atomic<std::size_t> scanned_blocks{0};
const char* sentinel = nullptr;
std::size_t sentinel_size = 0;

// Each block carries a header in front that holds the requested size, because release() gets no
// size it could rely on in every form of delete. The caller's pointer lies 16 bytes past malloc's.
// A failed malloc gives null, which lets the throwing and the nothrow operators share this.
void* allocate(std::size_t n) noexcept {
  auto* raw = static_cast<unsigned char*>(std::malloc(n + HEADER));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &n, sizeof n);
  return raw + HEADER;
}

// Takes only pointers that allocate() returned, since it steps back over the header. The search
// has to come before free(), after which the bytes may not be read.
void release(void* p) noexcept {
  if (p == nullptr) return;
  auto* raw = static_cast<unsigned char*>(p) - HEADER;
  if (watching.load(std::memory_order_relaxed)) {
    std::size_t n = 0;
    std::memcpy(&n, raw, sizeof n);
    scanned_blocks.fetch_add(1, std::memory_order_relaxed);
    // string_view's search allocates nothing (and, unlike memmem, every system has it).
    const std::string_view block(static_cast<const char*>(p), n);
    if (sentinel_size != 0 && block.find(std::string_view(sentinel, sentinel_size)) != std::string_view::npos) {
      leaked_blocks.fetch_add(1, std::memory_order_relaxed);
    }
  }
  std::free(raw);
}

// Arms the search for one scope. The key is held as pointer and size, not copied, so its bytes
// must outlive the watch; both tests use a static constexpr key.
struct Watch {
  explicit Watch(std::string_view key) {
    sentinel = key.data();
    sentinel_size = key.size();
    leaked_blocks = 0;
    scanned_blocks = 0;
    // Comes last, once the sentinel is set and the counters are at zero.
    watching = true;
  }
  ~Watch() {
    watching = false;
    sentinel_size = 0;
  }
};

namespace client = avrel::efb::client;

TEST(EfbKeyInMemory, EveryCopyIsZeroedBeforeItsMemoryIsReleased) {
  avrel::test::EfbStandIn standin;
  static constexpr std::string_view key = "efb-key-3f9c1e77-only-in-this-test";
  {
    Watch watch(key);
    {
      // The inner scope destroys the client before the counts are read, so what its destruction
      // frees is searched too.
      auto built = client::build_http_client(client::SecretString(key), standin.base(), "/nonexistent/efb-cache");
      ASSERT_TRUE(built);
      for (int i = 0; i < 3; ++i) {
        auto me = avrel::test::run_coroutine(client::get_whole_body(**built, "/v1/me"));
        ASSERT_TRUE(me) << avrel::efb::describe_error(me.error());
      }
    }
    // With no block scanned, a leak count of zero would prove nothing.
    EXPECT_GT(scanned_blocks.load(), 0U);
    EXPECT_EQ(leaked_blocks.load(), 0U);
  }
}

TEST(EfbKeyInMemory, AKeyThatBuildsNoClientIsZeroedToo) {
  static constexpr std::string_view key = "efb-key-8a02-refused\r\nX-Injected: 1";
  Watch watch(key);
  {
    // At 35 characters the key outgrows the usual small-string buffer, so this copy sits on the
    // heap where release() can see it.
    std::string handed(key);
    auto built = client::build_http_client(client::SecretString::take(handed), "http://127.0.0.1:9", "/nonexistent");
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind, avrel::efb::EfbErrorKind::ClientNotBuilt);
  }
  EXPECT_GT(scanned_blocks.load(), 0U);
  EXPECT_EQ(leaked_blocks.load(), 0U);
}

}  // namespace

// Allocation and release are replaced together: a block without the header would send release() to
// the wrong address.
void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
