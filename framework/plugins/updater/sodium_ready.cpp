#include "sodium_ready.hpp"

#include <sodium.h>

namespace framework::updater {

bool sodium_ready()
{
    // Safe to call from any thread and more than once; later calls only report.
    return sodium_init() >= 0;
}

}  // namespace framework::updater
