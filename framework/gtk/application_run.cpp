/*
 * AppBuilder::run discards the context it is given and always returns the error "not yet
 * available".
 */
#include "framework/app_builder.hpp"

namespace framework {

Result<void> AppBuilder::run(ApplicationContext context) &&
{
    (void)context;
    return make_error("not yet available");
}

}  // namespace framework
