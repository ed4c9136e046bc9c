#pragma once

// The application's access data: the framework's permission catalogue and the
// grant of the capability "main-window-defaults" to the local page of the
// window "main", compiled in from the files beside this header.

#include <memory>

#include "framework/access_authority.hpp"
#include "framework/permission_catalogue.hpp"

namespace permissions {

using MainWindowGrant = framework::CommandGrant;

[[nodiscard]] framework::PermissionCatalogue make_permission_catalogue();
[[nodiscard]] MainWindowGrant make_main_window_grant();

// The authority made of both; the application has no permission manifest of
// its own, so its own commands are open to local pages and closed to remote ones.
// Cannot fail: the tables were checked when they were generated.
[[nodiscard]] std::shared_ptr<framework::AccessAuthority> make_access_authority();

}  // namespace permissions
