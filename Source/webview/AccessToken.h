#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbel
{
/** Lower-case hex text of byteCount bytes from the platform's cryptographic random source
    (std::random_device: getrandom or RDRAND with libstdc++, arc4random with libc++, rand_s with MSVC). */
std::string randomHex (std::size_t byteCount);

/** Compares a secret with a candidate without stopping at the first differing character,
    so the time taken reveals nothing about how much of the secret was guessed right. */
bool secretsMatch (std::string_view secret, std::string_view candidate) noexcept;
} // namespace orbel
