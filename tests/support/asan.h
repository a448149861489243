// MYUPO_ASAN is defined when AddressSanitizer is built in (GCC says so with
// a macro, clang through __has_feature): its own allocator replaces malloc.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MYUPO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MYUPO_ASAN 1
#endif
#endif
