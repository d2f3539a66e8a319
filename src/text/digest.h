// Digests of byte strings, written as lowercase hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace folio::text {

// The SHA-1 digest of `bytes` (40 hexadecimal digits).
std::string sha1_hex(std::string_view bytes);

}  // namespace folio::text
