#pragma once

#include <memory>
#include <string>

#include "framework/application_handle.hpp"
#include "framework/plugin.hpp"
#include "framework/result.hpp"
#include "framework/updater/updater.hpp"

namespace framework::plugins {

// What the shell decides about its update client beyond the settings of the context.
struct UpdaterOptions {
    // A CA certificate trusted besides the system's store (local builds); empty for none.
    std::string extra_ca_file;
    // The platform values the manifest's keys and placeholders are made from.
    updater::Platform platform = updater::current_platform();
};

// The plugin "updater". Its settings in the context, read once when it is
// initialised:
//   { "endpoints": ["https://..."], "pubkey": "<base64 of a minisign public key>",
//     "windows": { "installMode": "passive" | "quiet" | "basicUi", "installerArgs": [...] } }
// Start-up fails when an endpoint is not https, a member has the wrong type
// or the install mode is unknown.
[[nodiscard]] std::shared_ptr<Plugin> make_updater(UpdaterOptions options = {});

// Sets up the update client from the settings the initialised plugin read, the
// package name and version, and the running program's path and arguments. It
// contacts nothing. Fails with "Updater does not have any endpoints set." (also
// when the plugin is not registered or not initialised), the system error text
// when the program's path is unknown, or "Failed to determine updater package
// extract path.".
[[nodiscard]] Result<updater::Updater> get_updater(const ApplicationHandle& app);

// Downloads the update's package, sealed on disk, and verifies it against the
// client's public key while it arrives. The update client's own operations are
// its members and framework/updater's functions: Updater::check_for_update(),
// updater::verify_update_signature(), updater::install_update().
[[nodiscard]] Result<updater::PackageBytes> download_and_verify(const updater::Updater& client,
                                                                    const updater::AvailableUpdate& update);

}  // namespace framework::plugins
