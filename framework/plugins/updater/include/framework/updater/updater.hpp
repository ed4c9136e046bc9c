#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"
#include "framework/updater/http_client.hpp"
#include "framework/updater/package_bytes.hpp"
#include "framework/semantic_version.hpp"

namespace framework::updater {

// The update client's product token in the User-Agent header.
inline constexpr const char* user_agent = "framework-updater/2.11.0";

// What the running program is and where it runs.
struct Platform {
    std::string operating_system;               // e.g. "linux", "windows"
    std::string architecture;                   // e.g. "x86_64"
    std::optional<std::string> installer_kind;  // e.g. "nsis"; none when the build records none
};

// The platform values of this build: "linux", the processor architecture the
// program was built for (e.g. "x86_64", "aarch64") and no installer kind.
[[nodiscard]] Platform current_platform();

// Everything the update client is set up from.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    // Base64 of the minisign public key that packages must be signed with.
    std::string public_key;
    std::string application_name;
    SemanticVersion current_version;
    Platform platform;
    HttpSettings http;
    std::string install_mode = "passive";  // "basicUi", "quiet" or "passive"
    std::vector<std::string> installer_arguments;
    // The process's arguments as at start-up, its own path first.
    std::vector<std::string> program_arguments;
    std::filesystem::path executable_path;
};

// A newer release offered by the update server, with what the download and the
// installer start need.
struct AvailableUpdate {
    std::string version;
    std::string current_version;
    std::string download_url;
    std::string signature;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    nlohmann::json raw_json;
    std::string application_name;
    std::string target;  // the operating-system name
    HttpSettings http;
    std::string install_mode;
    std::vector<std::string> installer_arguments;
    bool restart_after_install = true;
    std::vector<std::string> program_arguments;
};

struct NoUpdate {};
using CheckOutcome = std::variant<NoUpdate, AvailableUpdate>;

// Fails, while the application starts, when an endpoint is not https:
// "The configured updater endpoint must use a secure protocol like `https`.".
[[nodiscard]] Result<void> check_endpoints_are_secure(const std::vector<std::string>& endpoints);

// An endpoint with its placeholders replaced, encoded forms first.
[[nodiscard]] std::string replace_placeholders(std::string endpoint, const SemanticVersion& current_version,
                                               const Platform& platform);

// The manifest's platform keys to try, in order.
[[nodiscard]] std::vector<std::string> platform_keys(const Platform& platform);

// The update client: checks the endpoints and downloads packages.
class Updater {
public:
    // Fails with "Updater does not have any endpoints set." or "Failed to
    // determine updater package extract path." (the program has no folder).
    [[nodiscard]] static Result<Updater> create(UpdaterSettings settings);

    // Asks the endpoints in turn for a release manifest; blocks on the network.
    [[nodiscard]] Result<CheckOutcome> check_for_update() const;

    [[nodiscard]] const UpdaterSettings& settings() const { return m_settings; }

private:
    explicit Updater(UpdaterSettings settings) : m_settings(std::move(settings)) {}

    UpdaterSettings m_settings;
};

// Per-chunk progress: the chunk's length and the announced length.
using ProgressHandler = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> announced_length)>;

// Downloads the update's package into a sealed PackageBytes. `on_chunk` sees
// every chunk in order (for hashing while it arrives), `on_progress` its
// length, `on_finished` the end. Fails with the system's text when the package
// cannot be stored, else with the HTTP client's texts or, for a status outside
// 2xx, "`Download request failed with status: CODE REASON`".
[[nodiscard]] Result<PackageBytes> download_update(const AvailableUpdate& update,
                                                                const ChunkHandler& on_chunk = {},
                                                                const ProgressHandler& on_progress = {},
                                                                const std::function<void()>& on_finished = {});

// download_update(), then verify_update_signature() over the bytes with the
// update's signature. A prehashed signature's hash is computed on a second
// thread while the body arrives. Storage and download failures come first,
// then the verification's texts.
[[nodiscard]] Result<PackageBytes> download_and_verify(const AvailableUpdate& update,
                                                                    std::string_view public_key_text);

}  // namespace framework::updater
