#include "AccessToken.h"

#include <cstdint>
#include <random>

namespace orbel
{
std::string randomHex (std::size_t byteCount)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device source;
    std::string text;
    text.reserve (byteCount * 2);

    while (text.size() < byteCount * 2)
    {
        auto bits = static_cast<std::uint32_t> (source());

        for (int nibble = 0; nibble < 8 && text.size() < byteCount * 2; ++nibble, bits >>= 4)
            text.push_back (digits[bits & 0xfu]);
    }

    return text;
}

bool secretsMatch (std::string_view secret, std::string_view candidate) noexcept
{
    // The length of the secret is public (every URL shows it); only its characters are not.
    if (secret.size() != candidate.size())
        return false;

    unsigned char difference = 0;

    for (std::size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char> (secret[i] ^ candidate[i]);

    return difference == 0;
}
} // namespace orbel
