#include "stack.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__linux__) && defined(__GLIBC__)
#include <pthread.h>
#define TESSEL_HAVE_GETATTR 1
#endif

namespace tessel {
namespace {

constexpr std::size_t kMargin = 256 * 1024;       // kept free for callees and the compiler
constexpr std::size_t kFallbackBudget = 1 << 20;  // used when the bounds are unknown

thread_local std::uintptr_t t_low = 0;   // lowest usable address (stack grows down)
thread_local std::uintptr_t t_real_low = 0;  // see real_low()
thread_local bool t_known = false;
thread_local bool t_active = false;

// An address in the current frame.
std::uintptr_t here() {
#if defined(__GNUC__) || defined(__clang__)
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#else
  volatile char marker = 0;
  return reinterpret_cast<std::uintptr_t>(&marker);
#endif
}

// The thread's real stack bottom plus the margin, or 0 when unknown. A
// thread's stack never moves, so this is looked up once per thread (on the
// main thread the lookup reads /proc/self/maps, far dearer than a macro call).
std::uintptr_t real_low() {
  if (t_known) return t_real_low;
  t_known = true;
#ifdef TESSEL_HAVE_GETATTR
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    std::size_t size = 0;
    const bool got = pthread_attr_getstack(&attr, &addr, &size) == 0;
    pthread_attr_destroy(&attr);
    const auto low = reinterpret_cast<std::uintptr_t>(addr);
    if (got && size > kMargin && here() > low) t_real_low = low + kMargin;
  }
#endif
  return t_real_low;
}

// Without known bounds: a fixed budget below the current frame.
std::uintptr_t find_low() {
  if (const std::uintptr_t low = real_low()) return low;
  const std::uintptr_t top = here();
  return top > kFallbackBudget ? top - kFallbackBudget : 0;
}

}  // namespace

StackScope::StackScope() {
  if (t_active) return;
  t_low = find_low();
  t_active = true;
  owner_ = true;
}

StackScope::~StackScope() {
  if (owner_) t_active = false;
}

bool stack_low() {
  if (!t_active) {
    t_low = find_low();
    t_active = true;
  }
  return here() < t_low;
}

}  // namespace tessel
