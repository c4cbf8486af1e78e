/*
 * Zeroes a buffer in place, skipping null or empty ones.
 */
#include "Wipe.h"

#include <string.h>

namespace host {

void wipe(void* data, std::size_t size)
{
    if (data && size > 0)
        explicit_bzero(data, size);
}

} // namespace host
