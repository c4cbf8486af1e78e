#pragma once

// What the password module (libmenudesk-passwords.so, with libsodium) gives the core:
// Argon2id hashes of passwords, made and checked. The core calls these entry points
// through moduleEntry (Modules.h) on first use only, so that a start that hashes or
// checks no password never loads libsodium; hashPassword and passwordMatches
// (Users.h) are the functions the rest of the host calls.

#include <cstddef>

namespace host::passwords {

// Room for a hash as its text with the closing NUL (libsodium's crypto_pwhash_STRBYTES).
inline constexpr std::size_t kHashCapacity = 128;

enum Status : int {
    Done = 0,
    NoMemory = 1,    // the hash's memory could not be had
    CannotStart = 2, // libsodium did not start (no source of random bytes)
    Mismatch = 3,    // not the password the hash was made from
};

// Writes the Argon2id hash of the password (size bytes) into hash, kHashCapacity bytes.
inline constexpr const char* kHashEntry = "menudesk_passwords_hash";
using Hash = Status (*)(const char* password, std::size_t size, char* hash);

// Done when the password (size bytes) is the one the hash (NUL-terminated) was made
// from; Mismatch when it is not, or the check could not be made. Only an Argon2id
// hash counts: a hash of another kind lets nobody in.
inline constexpr const char* kVerifyEntry = "menudesk_passwords_verify";
using Verify = Status (*)(const char* hash, const char* password, std::size_t size);

} // namespace host::passwords
