#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace vantu {

// Fills out with bytes from the kernel's CSPRNG.
void random_bytes(std::span<unsigned char> out);

// 2 * bytes lower-case hex digits from the CSPRNG.
std::string random_hex(std::size_t bytes);

}  // namespace vantu
