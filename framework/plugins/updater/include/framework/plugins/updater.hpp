#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Asks the update server; blocks on the network, so run it on AppRuntime.
[[nodiscard]] Result<updater::CheckOutcome> check_for_update(const updater::Updater& client);

// Downloads the update's package into memory and verifies it against the
// client's public key while it arrives.
[[nodiscard]] Result<updater::PackageBytes> download_and_verify(const updater::Updater& client,
                                                                    const updater::AvailableUpdate& update);

// Checks the package's signature with the public key text (base64 of a minisign key).
[[nodiscard]] Result<void> verify_update_signature(std::span<const std::uint8_t> package,
                                                   std::string_view signature_text, std::string_view public_key_text);

// Writes the installer, runs `on_before_exit` (the caller passes the
// application's clean-up) and starts it; then ends the process with 0. Returns
// only with an error.
[[nodiscard]] Result<void> install_update(const updater::AvailableUpdate& update, std::span<const std::uint8_t> package,
                                          const std::function<void()>& on_before_exit);

}  // namespace framework::plugins
