/*
 * Integration tests for the updater's download path, run against one UpdateServer shared by the
 * suite and reset before each test so routes and the request log start empty. Each test routes a
 * path with a JSON reply description (status, body, chunk size, delays, cuts). It then calls
 * download_update, download_and_verify, or http_get feeding a HashingStore directly, and compares
 * the package text or the error text. Signed packages come from a MinisignKey made in a
 * TemporaryFolder, and parse_content_length is checked on its own at the end.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include "framework/updater/hashing_store.hpp"
#include "framework/updater/updater.hpp"
#include "refused_allocations.hpp"
#include "support.hpp"

using namespace framework::updater;
using namespace updater_test;

namespace {

class DownloadTest : public testing::Test {
protected:
    // The server is made once per suite, not per test; SetUp's reset is what keeps one test's
    // routes and logged requests out of the next.
    static void SetUpTestSuite() { server = new UpdateServer(); }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override { server->reset(); }

    // Every download in these tests goes through this, so the version and HTTP settings are the
    // same everywhere and only the URL varies.
    static AvailableUpdate update_at(const std::string& address)
    {
        AvailableUpdate update;
        update.version = "3.4.0";
        update.download_url = address;
        update.http = trusting_settings();
        return update;
    }

    // Folds both outcomes into one string so tables can compare them: the package text, or the
    // error text after "error: ". An empty body therefore gives "" while any failure starts with
    // the prefix.
    static std::string download_text(const std::string& address)
    {
        const auto package = download_update(update_at(address));
        if (!package)
            return "error: " + package.error().text;
        return text_of(*package);
    }

    // An update at /p.bin with a prehashed signature of `content`, by a key made in `folder`.
    static std::pair<AvailableUpdate, MinisignKey> signed_update(const TemporaryFolder& folder,
                                                                 const std::string& content)
    {
        // The signature covers this local copy of `content`, not whatever the server is later told
        // to serve, so serving other bytes must fail verification.
        const auto package_file = folder.path() / "package.bin";
        write_file(package_file, content);
        auto key = MinisignKey::make(folder.path(), "stream");
        AvailableUpdate update = update_at(server->url("/p.bin"));
        // The false flag selects the prehashed rather than the legacy form; the key is returned
        // too because verification needs its public key.
        update.signature = key.sign(package_file, false);
        return {update, key};
    }

    // A raw pointer so the server outlives each test and is deleted only in TearDownTestSuite.
    static inline UpdateServer* server = nullptr;
};

TEST_F(DownloadTest, BodyArrivesInOrderWithProgress)
{
    std::string content;
    // The numbers 0 to 49999 take 238890 digits, plus 50000 commas, giving 288890 bytes; at 7000
    // bytes a chunk that is 42 chunks, enough for any reordering to show.
    for (int index = 0; index < 50000; ++index)
        content += std::to_string(index) + ",";
    server->route("/p.bin", {{"body", content}, {"chunkSize", 7000}});
    std::string seen;
    std::size_t progress_total = 0;
    std::optional<std::uint64_t> announced;
    bool is_finished = false;
    const auto package = download_update(
        update_at(server->url("/p.bin")),
        [&seen](std::span<const std::uint8_t> chunk) -> framework::Result<void> {
            seen.append(chunk.begin(), chunk.end());
            return {};
        },
        [&](std::size_t length, std::optional<std::uint64_t> total) {
            progress_total += length;
            announced = total;
        },
        [&is_finished] { is_finished = true; });
    // Streaming into the sink does not replace the returned package: both must hold the whole
    // body.
    ASSERT_TRUE(package) << package.error().text;
    EXPECT_EQ(text_of(*package), content);
    EXPECT_EQ(seen, content);
    // Progress lengths must add up to the body size, and the announced total must be the
    // Content-Length, so the two agree at the end.
    EXPECT_EQ(progress_total, content.size());
    EXPECT_EQ(announced, content.size());
    EXPECT_TRUE(is_finished);
    const auto requests = server->log();
    // With no redirect in this test, the first logged request is the download itself.
    EXPECT_EQ(requests[0]["headers"]["accept"], "application/octet-stream");
    EXPECT_EQ(requests[0]["headers"]["user-agent"], "framework-updater/2.11.0");
}

TEST_F(DownloadTest, OutcomesByServerBehaviour)
{
    const std::string address = server->url("/p.bin");
    // Every row reroutes the same path, so the address is fixed and only the reply changes. Status
    // failures quote the reason phrase, a 302 without a usable Location fails instead of
    // redirecting, a missing or signed Content-Length still gives the body, and a body cut after
    // 50000 of 100000 bytes names the URL.
    struct Case {
        const char* name;
        std::string path;
        nlohmann::json reply;
        std::string expected;
    } cases[] = {
        {"404", "/p.bin", {{"status", 404}}, "error: `Download request failed with status: 404 Not Found`"},
        {"599", "/p.bin", {{"status", 599}}, "error: `Download request failed with status: 599 <unknown status code>`"},
        {"302 without location", "/p.bin", {{"status", 302}}, "error: `Download request failed with status: 302 Found`"},
        {"302 with an empty location", "/p.bin", {{"status", 302}, {"headers", {{"Location", ""}}}},
         "error: `Download request failed with status: 302 Found`"},
        {"empty body", "/p.bin", {{"body", ""}}, ""},
        {"no length", "/p.bin", {{"body", "abc"}, {"contentLength", "none"}}, "abc"},
        {"length with a sign", "/p.bin", {{"body", "abc"}, {"contentLength", "+3"}}, "abc"},
        {"slow body", "/p.bin", {{"body", "slowly"}, {"chunkSize", 2}, {"chunkDelayMs", 30}}, "slowly"},
        {"cut body", "/p.bin", {{"body", std::string(100000, 'x')}, {"cutAfter", 50000}},
         "error: request or response body error for url (" + address + ")"},
    };
    for (const auto& row : cases) {
        // route replaces the previous row's reply for the path before the next download.
        server->route(row.path, row.reply);
        EXPECT_EQ(download_text(address), row.expected) << row.name;
    }
}

TEST_F(DownloadTest, TenRedirectsAreFollowedAndElevenAreNot)
{
    server->route("/p.bin", {{"body", "payload"}});
    // Going by the test's name, this path gives ten redirects in all before /p.bin, and the next
    // one eleven, which must end in the redirect error.
    EXPECT_EQ(download_text(server->url("/__standin/redirect/9?to=/p.bin")), "payload");
    const std::string eleven = server->url("/__standin/redirect/10?to=/p.bin");
    EXPECT_EQ(download_text(eleven), "error: error following redirect for url (" + eleven + ")");
}

TEST_F(DownloadTest, AddressesThatCannotBeRequested)
{
    // Schemes other than HTTP or HTTPS, file URLs included, fail while the request is built,
    // before any connection; port 1 on loopback fails only when sending.
    EXPECT_EQ(download_text("mailto:someone"), "error: builder error for url (mailto:someone)");
    EXPECT_EQ(download_text("file:///etc/passwd"), "error: builder error for url (file:///etc/passwd)");
    EXPECT_EQ(download_text("https://127.0.0.1:1/p"), "error: error sending request for url (https://127.0.0.1:1/p)");
    // The address is named in its normalised form.
    EXPECT_EQ(download_text("HTTPS://127.0.0.1:1"), "error: error sending request for url (https://127.0.0.1:1/)");
}

TEST_F(DownloadTest, PrehashedPackageIsVerifiedWhileItArrives)
{
    // Larger than the ring the hash and the store share, in chunks that never
    // line up with its buffers.
    std::string content(10u << 20, '\0');
    // Each byte depends on both index and index / 4093, so the 10 MiB content is not a short
    // repeating pattern that a misplaced chunk could still match.
    for (std::size_t index = 0; index < content.size(); ++index)
        content[index] = static_cast<char>(index * 131 + index / 4093);
    TemporaryFolder folder;
    const auto made = signed_update(folder, content);
    // Named apart, for the lambda below to capture.
    const AvailableUpdate& update = made.first;
    const MinisignKey& key = made.second;
    std::string tampered = content;
    // Flipping the low bit of the last byte changes only the final chunk, so the mismatch can only
    // be found at the very end of the stream.
    tampered.back() ^= 1;

    // Serves `bytes` as base64 with the given reply options and verifies against the same signed
    // update each time; the signature always covers `content`.
    const auto served = [&](const std::string& bytes, nlohmann::json reply) {
        reply["bodyBase64"] = base64_encode(bytes);
        server->route("/p.bin", reply);
        return download_and_verify(update, key.public_key_base64);
    };
    // 65537 is one more than 64 KiB, so chunk edges drift against power-of-two buffer sizes.
    const auto package = served(content, {{"chunkSize", 65537}});
    ASSERT_TRUE(package) << package.error().text;
    EXPECT_EQ(text_of(*package), content);

    const auto refused = served(tampered, {{"chunkSize", 65537}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "The signature verification failed");

    // Cut at 9 MiB of 10 MiB, the body is reported by its transfer error, not as a failed
    // signature check.
    const auto cut = served(content, {{"cutAfter", 9u << 20}, {"chunkSize", 65537}});
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text, "request or response body error for url (" + update.download_url + ")");
}

// While it lives, files this process writes may not grow beyond `limit` bytes:
// a write past it fails with the system's "File too large".
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        // The whole previous limit is kept, hard limit included; only the soft limit is lowered.
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // Ignoring SIGXFSZ turns an oversized write into a failing call instead of a signal that
        // ends the process; the old handler is kept for the destructor.
        m_previous_action = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_previous;
        limited.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the old handler returns, so no write past it can meet the
        // default action in between.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previous_action);
    }
    // Not copyable, so the limit and handler are restored exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previous_action)(int) = SIG_DFL;
};

TEST_F(DownloadTest, APackageThatCannotBeStoredEndsTheDownloadWithTheSystemText)
{
    std::string content(10u << 20, 'x');
    TemporaryFolder folder;
    const auto [update, key] = signed_update(folder, content);
    server->route("/p.bin", {{"bodyBase64", base64_encode(content)}, {"chunkSize", 65537}});

    // 1 MiB against a 10 MiB package, so storing fails partway through.
    const FileSizeLimit limit(1u << 20);
    // Stored on the receiving thread, and beside the hash. Standard error
    // names the cause where the transfer ended.
    testing::internal::CaptureStderr();
    const auto plain = download_update(update);
    ASSERT_FALSE(plain);
    // The plain and the verifying download must both surface the same system text.
    EXPECT_EQ(plain.error().text, "File too large (os error 27)");
    const auto verified = download_and_verify(update, key.public_key_base64);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().text, "File too large (os error 27)");
    const std::string reported = testing::internal::GetCapturedStderr();
    const std::string line = "HTTP client: GET " + update.download_url + ": File too large (os error 27)\n";
    // Each failed download writes one line naming the GET and its URL, so two downloads give it
    // twice.
    EXPECT_EQ(reported, line + line);
}

// Either consumer of the ring failing, by its result or by an exception, in a
// package smaller than the ring and in one larger: the store gives that
// failure and the test ends. Once the ring has filled, the transfer too ends
// with it instead of waiting for slots nobody frees. The store then goes
// without any memory to spare.
TEST_F(DownloadTest, AFailingHashOrStoreEndsTheTransferWithItsFailure)
{
    enum class Lane { hash, store };
    enum class Failure { result, exception };
    // 3 MiB stays within the ring and 12 MiB goes beyond it, the 8 MiB check below splitting them.
    for (const std::size_t size : {3u << 20, 12u << 20}) {
        server->route("/p.bin", {{"bodyBase64", base64_encode(std::string(size, 'x'))}, {"chunkSize", 65537}});
        for (const Lane failing : {Lane::hash, Lane::store}) {
            for (const Failure failure : {Failure::result, Failure::exception}) {
                SCOPED_TRACE(std::to_string(size >> 20) + " MiB, " + (failing == Lane::hash ? "hash" : "store")
                             + (failure == Failure::result ? " fails" : " throws"));
                // Builds one consumer per lane: only the lane named by `failing` fails, on every
                // chunk, in the way `failure` names; the other accepts all.
                const auto consumer = [&](Lane lane) -> HashingStore::Consumer {
                    return [lane, failing, failure](std::span<const std::uint8_t>) -> framework::Result<void> {
                        if (lane != failing)
                            return {};
                        if (failure == Failure::exception)
                            throw std::bad_alloc();
                        return framework::make_error("No space left on device (os error 28)");
                    };
                };
                auto store = HashingStore::start(consumer(Lane::hash), consumer(Lane::store));
                ASSERT_TRUE(store) << store.error().text;
                // http_get streams straight into the store's take; the head callback accepts any
                // response.
                const auto head = http_get(
                    trusting_settings(), server->url("/p.bin"), "application/octet-stream",
                    [](const HttpResponseHead&) { return true; },
                    [&store](std::span<const std::uint8_t> chunk) { return (*store)->take(chunk); });
                const std::string expected = failure == Failure::exception ? "Cannot allocate memory (os error 12)"
                                                                           : "No space left on device (os error 28)";
                // finish gives the consumer's failure even when the transfer itself completed.
                const auto taken = (*store)->finish();
                ASSERT_FALSE(taken);
                EXPECT_EQ(taken.error().text, expected);
                // Beyond 8 MiB the ring fills once a consumer stops, so the transfer must end too;
                // below it the transfer may finish first, so its error is checked only if it has
                // one.
                if (size > (8u << 20)) {
                    ASSERT_FALSE(head) << "a full ring ends the transfer";
                }
                if (!head) {
                    EXPECT_EQ(head.error().text, expected);
                }
                // Destroying the store while RefusedAllocations lives means tear-down must not
                // depend on allocating.
                const RefusedAllocations refused;
                store->reset();
            }
        }
    }
}

TEST(ContentLength, ReadStrictly)
{
    // Only decimal digits with an optional leading plus are read, up to UINT64_MAX; one past it
    // overflows to nullopt, as do empty, sign-only, negative, spaced and hex text.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"+42", 42},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_content_length(text), expected) << text;
}

}  // namespace
