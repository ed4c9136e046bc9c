/*
 * Turns configured endpoints into update checks and downloads for a Linux build. check_for_update
 * expands placeholders in each endpoint and asks the endpoints in order for a JSON manifest. It
 * picks the package for the platform's keys and reports an AvailableUpdate when the manifest's
 * version is newer. download_update stores a package as it arrives and checks that none of it went
 * missing. download_and_verify adds the minisign check, either over the whole package after
 * download or over a hash streamed through HashingStore for prehashed signatures.
 */
#include "framework/updater/updater.hpp"

#include <algorithm>

#include "framework/ascii_case.hpp"
#include "framework/updater/address.hpp"
#include "framework/updater/hashing_store.hpp"
#include "framework/updater/manifest.hpp"
#include "framework/updater/signature.hpp"

namespace framework::updater {
namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value)
{
    // The search resumes past the inserted value, so a value that itself holds the placeholder is
    // not expanded again and the loop ends.
    for (std::size_t position = text.find(placeholder); position != std::string::npos;
         position = text.find(placeholder, position + value.size()))
        text.replace(position, placeholder.size(), value);
}

// The version text with controls, bytes above 0x7F and "+" percent-encoded.
std::string encode_version(const std::string& version)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char character : version) {
        const auto byte = static_cast<unsigned char>(character);
        // E.g. "1.0.0+b1" becomes "1.0.0%2Bb1"; a space (0x20) passes unchanged, while 0x7F is
        // encoded.
        if (byte < 0x20 || byte >= 0x7F || character == '+') {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        } else {
            encoded += character;
        }
    }
    return encoded;
}

}  // namespace

// The processor architecture this program was built for, in the names the
// manifests' platform keys use.
constexpr std::string_view build_architecture()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__)
    return "powerpc64";
#elif defined(__s390x__)
    return "s390x";
#elif defined(__loongarch64)
    return "loongarch64";
#else
#error "no manifest name is known for this processor architecture; add it to build_architecture()"
#endif
}

Platform current_platform()
{
    // With no installer kind, replace_placeholders puts "unknown" for the bundle type and
    // platform_keys yields only "linux-" plus the architecture.
    return Platform{"linux", std::string(build_architecture()), std::nullopt};
}

Result<void> check_endpoints_are_secure(const std::vector<std::string>& endpoints)
{
    // The scheme is compared as addresses compare it, ignoring case.
    for (const std::string& endpoint : endpoints) {
        // An empty list passes; the first endpoint without the scheme fails the whole list.
        if (!starts_with_ignoring_ascii_case(endpoint, "https://"))
            return make_error("The configured updater endpoint must use a secure protocol like `https`.");
    }
    return {};
}

std::string replace_placeholders(std::string endpoint, const SemanticVersion& current_version,
                                 const Platform& platform)
{
    const std::string version = encode_version(current_version.to_string());
    const std::string bundle_type = platform.installer_kind.value_or("unknown");
    // The percent-encoded brace forms come first, so a placeholder is replaced whether or not the
    // endpoint text had its braces escaped; a missing installer kind gives "unknown".
    const std::pair<std::string_view, std::string_view> replacements[] = {
        {"%7B%7Bcurrent_version%7D%7D", version},
        {"%7B%7Btarget%7D%7D", platform.operating_system},
        {"%7B%7Barch%7D%7D", platform.architecture},
        {"%7B%7Bbundle_type%7D%7D", bundle_type},
        {"{{current_version}}", version},
        {"{{target}}", platform.operating_system},
        {"{{arch}}", platform.architecture},
        {"{{bundle_type}}", bundle_type},
    };
    for (const auto& [placeholder, value] : replacements)
        replace_all(endpoint, placeholder, value);
    return endpoint;
}

std::vector<std::string> platform_keys(const Platform& platform)
{
    const std::string base = platform.operating_system + "-" + platform.architecture;
    std::vector<std::string> keys;
    // Most specific first: kind "K" on linux x86_64 gives "linux-x86_64-K", then "linux-x86_64".
    if (platform.installer_kind)
        keys.push_back(base + "-" + *platform.installer_kind);
    keys.push_back(base);
    return keys;
}

Result<Updater> Updater::create(UpdaterSettings settings)
{
    if (settings.endpoints.empty())
        return make_error("Updater does not have any endpoints set.");
    if (!settings.executable_path.has_parent_path())
        return make_error("Failed to determine updater package extract path.");
    // Any user agent in the given settings is replaced by the updater's own.
    settings.http.user_agent = user_agent;
    return Updater(std::move(settings));
}

Result<CheckOutcome> Updater::check_for_update() const
{
    std::optional<Error> remembered;
    std::optional<UpdateManifest> manifest;
    for (const std::string& endpoint : m_settings.endpoints) {
        const std::string replaced =
            replace_placeholders(endpoint, m_settings.current_version, m_settings.platform);
        // An endpoint that yields no address ends the whole check instead of trying the next.
        auto address = parse_address(replaced);
        if (!address)
            return tl::make_unexpected(address.error());

        std::string body;
        auto head = http_get(
            m_settings.http, *address, "application/json",
            [](const HttpResponseHead& response) { return response.status >= 200 && response.status < 300; },
            [&body](std::span<const std::uint8_t> chunk) -> Result<void> {
                body.append(chunk.begin(), chunk.end());
                return {};
            });
        if (!head) {
            // A failed body read ends the check; a request that got no answer is
            // remembered and the next endpoint tried.
            if (head.error().text.starts_with(body_failure_text))
                return tl::make_unexpected(head.error());
            remembered = head.error();
            continue;
        }
        // 204 means the server has no update, and no later endpoint is asked.
        if (head->status == 204)
            return NoUpdate{};
        // Other non-2xx answers skip to the next endpoint without replacing a remembered error.
        if (head->status < 200 || head->status >= 300)
            continue;

        auto read = UpdateManifest::read(body);
        if (!read) {
            // A body that is not JSON ends the check; any other manifest failure is remembered
            // like a transport failure.
            if (read.error().failure == UpdateManifest::Failure::not_json)
                return make_error("error decoding response body for url (" + *address + ")");
            remembered = Error{read.error().text};
            continue;
        }
        manifest = std::move(*read);
        // A good manifest clears failures remembered from earlier endpoints.
        remembered.reset();
        break;
    }
    // A remembered error beats the generic text, which is left only when every endpoint answered
    // with a skipped status.
    if (remembered)
        return tl::make_unexpected(*remembered);
    if (!manifest)
        return make_error("Could not fetch a valid release JSON from the remote");

    const bool is_newer = manifest->version.compare_including_build(m_settings.current_version) > 0;
    // The package is chosen before the version test, so a manifest lacking this platform fails
    // even when it holds no newer version.
    auto package = manifest->choose_package(platform_keys(m_settings.platform));
    if (!package)
        return tl::make_unexpected(package.error());
    if (!is_newer)
        return NoUpdate{};

    AvailableUpdate update;
    update.version = manifest->version.to_string();
    update.current_version = m_settings.current_version.to_string();
    update.download_url = std::move(package->url);
    update.signature = std::move(package->signature);
    update.notes = manifest->notes;
    update.pub_date = manifest->pub_date;
    update.raw_json = std::move(manifest->raw);
    update.application_name = m_settings.application_name;
    update.target = m_settings.platform.operating_system;
    update.http = m_settings.http;
    update.install_mode = m_settings.install_mode;
    update.installer_arguments = m_settings.installer_arguments;
    // Set for every found update; the settings do not choose it.
    update.restart_after_install = true;
    update.program_arguments = m_settings.program_arguments;
    return update;
}

namespace {

// Downloads the body into `take`, which sees every chunk in order; its
// failure ends the download.
Result<void> download_into(const AvailableUpdate& update, const ChunkHandler& take, const ProgressHandler& on_progress,
                           const std::function<void()>& on_finished)
{
    std::optional<std::uint64_t> announced_length;
    auto head = http_get(
        update.http, update.download_url, "application/octet-stream",
        [&announced_length](const HttpResponseHead& response) {
            // Captured from the accepted head so each progress call can report the announced
            // total, which stays unset when the server gave no valid Content-Length.
            announced_length = response.content_length;
            return response.status >= 200 && response.status < 300;
        },
        [&](std::span<const std::uint8_t> chunk) -> Result<void> {
            // A failure of take is handed back to http_get and ends the transfer; progress is
            // reported only for chunks taken.
            if (auto taken = take(chunk); !taken)
                return taken;
            if (on_progress)
                on_progress(chunk.size(), announced_length);
            return {};
        });
    if (!head)
        return tl::make_unexpected(head.error());
    // A non-2xx head becomes an error naming the status and its reason phrase, and on_finished is
    // then not called.
    if (head->status < 200 || head->status >= 300)
        return make_error("`Download request failed with status: " + std::to_string(head->status) + " "
                          + std::string(reason_phrase(head->status)) + "`");
    if (on_finished)
        on_finished();
    return {};
}

// A package that lacks any byte received is no package.
Result<void> check_holds_every_byte(const PackageBytes& package, std::uint64_t received)
{
    // E.g. 1000 bytes counted but 900 stored gives "The package is incomplete: 1000 bytes
    // received, 900 stored".
    if (package.size() == received)
        return {};
    return make_error("The package is incomplete: " + std::to_string(received) + " bytes received, "
                      + std::to_string(package.size()) + " stored");
}

}  // namespace

Result<PackageBytes> download_update(const AvailableUpdate& update, const ChunkHandler& on_chunk,
                                     const ProgressHandler& on_progress, const std::function<void()>& on_finished)
{
    PackageBytes package;
    std::uint64_t received = 0;
    const auto store = [&](std::span<const std::uint8_t> chunk) -> Result<void> {
        // on_chunk sees a chunk only after the package has stored it, and a failure of either ends
        // the download.
        received += chunk.size();
        // The announced length sizes nothing: the package grows with what arrives.
        if (auto stored = package.append(chunk); !stored)
            return stored;
        return on_chunk ? on_chunk(chunk) : Result<void>();
    };
    if (auto downloaded = download_into(update, store, on_progress, on_finished); !downloaded)
        return failure_of(downloaded);
    if (auto whole = check_holds_every_byte(package, received); !whole)
        return failure_of(whole);
    return package;
}

Result<PackageBytes> download_and_verify(const AvailableUpdate& update, std::string_view public_key_text)
{
    StreamingVerifier verifier(update.signature, public_key_text);
    // Not hashing means either a signature over the bytes or a verifier that failed to set up; in
    // the latter case the package is still downloaded, and finish then returns the setup error.
    if (!verifier.is_hashing()) {
        auto package = download_update(update);
        if (!package)
            return package;
        // A signature of the bytes themselves needs them all at once.
        auto whole = package->read_all();
        if (!whole)
            return failure_of(whole);
        if (auto verified = verifier.finish(*whole); !verified)
            return tl::make_unexpected(verified.error());
        return package;
    }

    PackageBytes package;
    // Each chunk goes to both consumers: the verifier's hash and the package store.
    auto store = HashingStore::start(
        [&verifier](std::span<const std::uint8_t> bytes) -> Result<void> {
            verifier.add(bytes);
            return {};
        },
        [&package](std::span<const std::uint8_t> bytes) { return package.append(bytes); });
    if (!store)
        return failure_of(store);
    const auto downloaded =
        download_into(update, [&store](std::span<const std::uint8_t> chunk) { return (*store)->take(chunk); }, {}, {});
    // A consumer's failure ended the transfer too, and says why.
    const auto taken = (*store)->finish();
    if (!taken)
        return failure_of(taken);
    if (!downloaded)
        return failure_of(downloaded);
    if (auto whole = check_holds_every_byte(package, *taken); !whole)
        return failure_of(whole);
    // Prehashed: only the hash is checked, so no bytes are needed here.
    if (auto verified = verifier.finish({}); !verified)
        return tl::make_unexpected(verified.error());
    return package;
}

}  // namespace framework::updater
