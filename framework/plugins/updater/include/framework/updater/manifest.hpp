#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"
#include "framework/semantic_version.hpp"

namespace framework::updater {

// The package of one platform in a manifest's "platforms" object.
struct UpdateManifestPlatform {
    std::string url;
    std::string signature;
};

// The release manifest an update endpoint answers with.
struct UpdateManifest {
    SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, UpdateManifestPlatform>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;
    nlohmann::json raw;

    // Reads a manifest from its body. Body text that is not JSON fails with
    // NotJson (the caller's decoding error); a JSON value that is no valid
    // manifest fails with the reader's text, e.g. "missing field `url`",
    // "duplicate field `version`", "invalid value for `pub_date`: ...", "the
    // `url` field was not set on the updater response".
    enum class Failure { not_json, invalid_manifest };
    struct ReadError {
        Failure failure;
        std::string text;
    };
    [[nodiscard]] static tl::expected<UpdateManifest, ReadError> read(std::string_view body);

    // The package for the first platform key present, or the flat form's package.
    // Fails with "None of the fallback platforms `[...]` were found in the
    // response `platforms` object".
    [[nodiscard]] Result<UpdateManifestPlatform> choose_package(const std::vector<std::string>& platform_keys) const;
};

// The manifest's version: every leading lower-case "v" removed, then strict
// Semantic Versioning text. Fails with the version parser's text.
[[nodiscard]] Result<SemanticVersion> parse_manifest_version(std::string_view text);

// Checks an RFC 3339 date-time; fails with a description of the fault.
[[nodiscard]] Result<void> check_rfc3339(std::string_view text);

}  // namespace framework::updater
