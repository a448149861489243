// A steady frame's text drawing must not touch the heap: every operator new
// in this test binary is counted while a test asks for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "app/plat/extras.h"
#include "app/platform.h"

namespace {

thread_local bool counting = false;
std::atomic<long> allocations{0};

void* Allocate(std::size_t size, std::size_t alignment = 0) {
  if (counting) {
    ++allocations;
  }
  void* p = nullptr;
  if (alignment > alignof(std::max_align_t)) {
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) {
      p = nullptr;
    }
  } else {
    p = std::malloc(size ? size : 1);
  }
  return p;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment = 0) {
  if (void* p = Allocate(size, alignment)) {
    return p;
  }
  throw std::bad_alloc();
}

}  // namespace

// Every form is replaced, so whatever a library allocates with one form and
// frees with another stays on malloc/free (llvmpipe mixes them).
void* operator new(std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

template <typename Body>
long AllocationsDuring(Body body) {
  allocations = 0;
  counting = true;
  body();
  counting = false;
  return allocations;
}

class SdlWarmTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatInit(640, 480, 16, 60, false, false), 0);
    PlatSetFramePacing(false);
    font_ = PlatCreateFont(20);
    ASSERT_GE(font_, 0);
  }
  void TearDown() override {
    PlatSetFramePacing(true);
    PlatEnd();
  }
  int font_ = -1;
};

TEST_F(SdlWarmTextTest, CounterSeesAllocations) {
  // Without this the zero below could come from a counter that never counts.
  EXPECT_EQ(AllocationsDuring([] { delete new int(1); }), 1);
}

TEST_F(SdlWarmTextTest, WarmTextFrameAllocatesNothing) {
  const auto texts = [this] {
    PlatDrawText(10, 10, "ミュポ\nスペースで飛ぶ", 0xffffff, font_);
    PlatDrawTextF(10, 60, 0xffff00, font_, "距離 %d m", 1234);
    PlatDrawTextDefF(10, 100, 0xffffff, "%s", "デバッグ");
    // Longer than std::string's inline buffer, so a copy would show.
    PlatTextWidth("カラスを避けながら飛ぶ", -1, font_);
    PlatTextWidthF(font_, "飛距離ランキング %d 位", 10);
  };
  texts();
  PlatFlip();
  const long rastersWarm = PlatGetCounters().textsRasterised;
  // Clear and present stay outside the count: a GL driver (llvmpipe is C++)
  // allocates there on its own.
  long total = 0;
  for (int i = 0; i < 50; ++i) {
    PlatClear();
    total += AllocationsDuring(texts);
    PlatFlip();
  }
  EXPECT_EQ(total, 0);
  EXPECT_EQ(PlatGetCounters().textsRasterised, rastersWarm);
}

TEST_F(SdlWarmTextTest, ColdTextDoesAllocate) {
  // The other side of the check: a new text has to be stored.
  PlatDrawText(0, 0, "warm", 0xffffff, font_);
  EXPECT_GT(AllocationsDuring([this] { PlatDrawText(0, 0, "a text never drawn before", 0xffffff, font_); }), 0);
}

}  // namespace
