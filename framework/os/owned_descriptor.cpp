/*
 * Closes the owned descriptor at most once, marking it -1 first.
 */
#include "framework/os/owned_descriptor.hpp"

#include <unistd.h>

namespace framework::os {

void OwnedDescriptor::reset()
{
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

}  // namespace framework::os
