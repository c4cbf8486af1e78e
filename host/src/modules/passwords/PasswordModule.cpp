// The password module: Argon2id hashes through libsodium, for the local users'
// passwords (Passwords.h has the contract). Its own library so that libsodium is
// loaded by the processes that hash or check a password, and by no other start.
#include "ModuleEntry.h"
#include "Passwords.h"

#include <sodium.h>

#include <cstring>
#include <type_traits>

using host::passwords::Status;

namespace {

bool started() { return sodium_init() >= 0; }

} // namespace

static_assert(crypto_pwhash_STRBYTES <= host::passwords::kHashCapacity);

MENUDESK_MODULE_ENTRY const char* menudesk_module_version() { return MENUDESK_VERSION; }

MENUDESK_MODULE_ENTRY Status menudesk_passwords_hash(const char* password, std::size_t size, char* hash)
{
    if (!started())
        return Status::CannotStart;
    if (crypto_pwhash_str(hash, password, size, crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return Status::NoMemory;
    return Status::Done;
}

MENUDESK_MODULE_ENTRY Status menudesk_passwords_verify(const char* hash, const char* password, std::size_t size)
{
    if (!started())
        return Status::CannotStart;
    if (std::strncmp(hash, crypto_pwhash_argon2id_STRPREFIX, std::strlen(crypto_pwhash_argon2id_STRPREFIX)) != 0)
        return Status::Mismatch;
    return crypto_pwhash_str_verify(hash, password, size) == 0 ? Status::Done : Status::Mismatch;
}

// The entry points as the core calls them.
static_assert(std::is_same_v<decltype(&menudesk_passwords_hash), host::passwords::Hash>);
static_assert(std::is_same_v<decltype(&menudesk_passwords_verify), host::passwords::Verify>);
