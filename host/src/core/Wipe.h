#pragma once

// Wiping secrets (passwords) from memory once they are no longer needed: a write of
// zeros that the compiler may not drop as dead, as it may drop a plain memset of a
// buffer that is freed or goes out of scope right after.

#include <cstddef>
#include <string>

namespace host {

void wipe(void* data, std::size_t size);
inline void wipe(std::string& secret) { wipe(secret.data(), secret.size()); }

} // namespace host
