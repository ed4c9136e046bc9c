// Update client figures on one large package served by the stand-in update
// server over loopback https:
//   download+verify (prehashed signature, hashed while the body arrives) against
//   `curl -o /dev/null` of the same address;
//   verify alone (prehashed and legacy) against `minisign -V` of the same file;
//   peak memory of a download+verify process against the package size.
// Each time is the best of three runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

#include "../../tests/integration/updater/support.hpp"
#include "framework/updater/signature.hpp"
#include "framework/updater/updater.hpp"

using namespace framework::updater;
using namespace updater_test;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed wall time in seconds as a double, taken from the steady clock.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs work three times and keeps the shortest time. Starting from 1e30 means the first run always
// replaces it.
template <class Work>
double best_of_three(Work work)
{
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        work();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// STANDIN_KEY_DIR is a path fixed at build time. curl is given this certificate as its CA so that
// it accepts the loopback https server.
std::string ca_file()
{
    return std::string(STANDIN_KEY_DIR) + "/update-server.crt";
}

// Child mode: one download+verify, then the time and the peak resident size.
int download_once(const std::string& address, const std::string& signature, const std::string& public_key)
{
    AvailableUpdate update;
    update.download_url = address;
    update.signature = signature;
    update.http = trusting_settings();
    const auto start = Clock::now();
    // An empty public key means download only, without verification. The parent passes the empty
    // none.b64 for that case.
    const bool is_download_only = public_key.empty();
    const auto package = is_download_only ? download_update(update) : download_and_verify(update, public_key);
    const double elapsed = seconds_since(start);
    if (!package) {
        std::fprintf(stderr, "download failed: %s\n", package.error().text.c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Prints "seconds kilobytes" on one line for the parent's sscanf. ru_maxrss is in kilobytes on
    // Linux.
    std::printf("%.6f %ld\n", elapsed, usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argument_count, char** arguments)
{
    // Child mode takes the address plus the paths of the signature and public key files, and their
    // contents are read here.
    if (argument_count == 5 && std::string(arguments[1]) == "--download-once")
        return download_once(arguments[2], read_file(arguments[3]), read_file(arguments[4]));

    const char* size_setting = std::getenv("BENCH_PACKAGE_MIB");
    // BENCH_PACKAGE_MIB sets the size in MiB and defaults to 200. For example, 200 << 20 =
    // 209,715,200 bytes.
    const std::size_t mebibytes = size_setting ? std::strtoul(size_setting, nullptr, 10) : 200;
    const std::size_t size = mebibytes << 20;
    const double size_mib = static_cast<double>(mebibytes);

    TemporaryFolder folder;
    const auto package_file = folder.path() / "package.bin";
    {
        // Incompressible bytes from a fast generator.
        std::string bytes(size, '\0');
        // A xorshift generator with shifts 13, 7 and 17. Each step writes one 8-byte word, and the
        // loop stops before any partial word.
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (std::size_t index = 0; index + 8 <= size; index += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(bytes.data() + index, &state, 8);
        }
        bytes[0] = 'M';
        bytes[1] = 'Z';
        write_file(package_file, bytes);
    }
    // The false argument gives the prehashed signature and true gives the legacy one.
    // minisign_seconds later reads the signatures beside the package under the suffixes .minisig
    // and .legacy.minisig.
    const auto key = MinisignKey::make(folder.path(), "bench");
    const std::string prehashed = key.sign(package_file, false);
    const std::string legacy = key.sign(package_file, true);
    // These are written to files because the child process reads them by path.
    write_file(folder.path() / "prehashed.b64", prehashed);
    write_file(folder.path() / "public.b64", key.public_key_base64);

    UpdateServer server;
    server.route("/package.bin", {{"file", package_file.string()}});
    const std::string address = server.url("/package.bin");

    // The curl baseline: --noproxy '*' keeps loopback traffic off any proxy, and -o /dev/null
    // discards the body. Its time includes starting the curl process.
    const double curl_seconds = best_of_three([&] {
        run_shell("curl -s --noproxy '*' --cacert " + shell_quote(ca_file()) + " -o /dev/null " + shell_quote(address));
    });

    // An empty key file makes the child run the download alone.
    write_file(folder.path() / "none.b64", "");
    // Best time and largest peak memory of three child processes.
    const auto run_child = [&](const char* public_key_file, double& best_seconds, long& peak_kib) {
        // Starting at 1e30 lets the first child's time always win. Peak starts at 0 so that any
        // reading replaces it.
        best_seconds = 1e30;
        peak_kib = 0;
        for (int run = 0; run < 3; ++run) {
            // Every child overwrites child.txt. If output does not parse as two numbers, run_child
            // fails and main exits with 1.
            const auto output = folder.path() / "child.txt";
            run_shell(shell_quote(arguments[0]) + " --download-once " + shell_quote(address) + " "
                      + shell_quote((folder.path() / "prehashed.b64").string()) + " "
                      + shell_quote((folder.path() / public_key_file).string()) + " > "
                      + shell_quote(output.string()));
            double seconds = 0;
            long kib = 0;
            if (std::sscanf(read_file(output).c_str(), "%lf %ld", &seconds, &kib) != 2)
                return false;
            best_seconds = std::min(best_seconds, seconds);
            // Time keeps the best of the three runs, but memory keeps the largest, so the RSS
            // figure is the worst case seen.
            peak_kib = std::max(peak_kib, kib);
        }
        return true;
    };
    double client_seconds = 0;
    long peak_kib = 0;
    double download_seconds = 0;
    long download_peak_kib = 0;
    // Download+verify runs first and the download alone second. The || skips the second run if the
    // first fails.
    if (!run_child("public.b64", client_seconds, peak_kib) || !run_child("none.b64", download_seconds, download_peak_kib)) {
        std::fprintf(stderr, "a download run failed\n");
        return 1;
    }

    // The package is read into this process, so the verify-alone timings involve no download.
    const std::string package = read_file(package_file);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    const auto verify_seconds = [&](const std::string& signature) {
        return best_of_three([&] {
            // A failed verification is reported but still counted in the time.
            if (!verify_update_signature(bytes, signature, key.public_key_base64))
                std::fprintf(stderr, "verification failed\n");
        });
    };
    const double ours_prehashed = verify_seconds(prehashed);
    const double ours_legacy = verify_seconds(legacy);
    // Runs minisign -V quietly with the public key file, the package and the signature file named
    // by the suffix.
    const auto minisign_seconds = [&](const char* suffix) {
        return best_of_three([&] {
            run_shell("minisign -V -q -p " + shell_quote(key.public_file.string()) + " -m "
                      + shell_quote(package_file.string()) + " -x " + shell_quote(package_file.string() + suffix));
        });
    };
    const double minisign_prehashed = minisign_seconds(".minisig");
    const double minisign_legacy = minisign_seconds(".legacy.minisig");

    std::printf("package: %zu MiB over loopback https\n", mebibytes);
    // Rates are MiB divided by seconds, so 200 MiB in 0.5 s gives 400.0 MiB/s. A ratio above 1
    // means ours took less time than curl.
    std::printf("download: curl -o /dev/null       %7.3f s  %8.1f MiB/s\n", curl_seconds, size_mib / curl_seconds);
    std::printf("download alone (ours)             %7.3f s  %8.1f MiB/s  = %.2fx curl\n", download_seconds,
                size_mib / download_seconds, curl_seconds / download_seconds);
    std::printf("download+verify (ours, ED)        %7.3f s  %8.1f MiB/s  = %.2fx curl\n", client_seconds,
                size_mib / client_seconds, curl_seconds / client_seconds);
    std::printf("verify ED: ours                   %7.3f s  %8.1f MiB/s  = %.2fx minisign\n", ours_prehashed,
                size_mib / ours_prehashed, minisign_prehashed / ours_prehashed);
    std::printf("verify ED: minisign -V            %7.3f s  %8.1f MiB/s\n", minisign_prehashed,
                size_mib / minisign_prehashed);
    std::printf("verify Ed (legacy): ours          %7.3f s  %8.1f MiB/s  = %.2fx minisign\n", ours_legacy,
                size_mib / ours_legacy, minisign_legacy / ours_legacy);
    std::printf("verify Ed (legacy): minisign -V   %7.3f s  %8.1f MiB/s\n", minisign_legacy,
                size_mib / minisign_legacy);
    // Divides KiB by 1024 to get MiB. For example, 51,200 KiB is 50.0 MiB, which is 0.25x of a 200
    // MiB package.
    std::printf("peak RSS of download+verify       %7.1f MiB = %.2fx the package\n", peak_kib / 1024.0,
                peak_kib / 1024.0 / size_mib);
    std::printf("  the sealed package sits in the page cache of an unnamed temporary file, not counted in the "
                "process's memory\n");
    return 0;
}
