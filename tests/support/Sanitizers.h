#pragma once

// TOVREL_ADDRESS_SANITIZER is 1 in a build checked by AddressSanitizer: gcc
// says so with __SANITIZE_ADDRESS__, clang (before 16) only through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TOVREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVREL_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TOVREL_ADDRESS_SANITIZER
#define TOVREL_ADDRESS_SANITIZER 0
#endif
