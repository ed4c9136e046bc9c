#pragma once

// Fixtures of the update client's integration tests: temporary folders,
// minisign keys and signatures made at test time, ZIP archives, and the
// stand-in update server on a free loopback port.

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "base64_encode.hpp"
#include "framework/updater/http_client.hpp"
#include "framework/updater/package_bytes.hpp"

namespace updater_test {

// A fresh folder under the system's temporary folder, removed with its content.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content, bool is_executable = false);
std::vector<std::uint8_t> bytes_of(std::string_view text);
// A package holding `text`, and a package's bytes as text.
framework::updater::PackageBytes package_of(std::string_view text);
std::string text_of(const framework::updater::PackageBytes& package);
// Runs a shell command line; gives its exit status.
int run_shell(const std::string& command_line);
std::string shell_quote(const std::string& text);

// A minisign key pair without password, made with the minisign tool.
struct MinisignKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string public_key_base64;  // base64 of the public-key file, as the settings carry it

    static MinisignKey make(const std::filesystem::path& folder, const std::string& name);
    // The base64 of the signature file for `file`; `is_legacy` signs the raw bytes ("Ed").
    [[nodiscard]] std::string sign(const std::filesystem::path& file, bool is_legacy,
                                   const std::string& trusted_comment = "timestamp:1700000000") const;
};

struct ZipEntry {
    enum class Kind { file, folder, symbolic_link };
    std::string name;
    std::string content;  // the link target for a symbolic link
    Kind kind = Kind::file;
};
std::string make_zip(const std::vector<ZipEntry>& entries);

// The stand-in update server (tests/stand-in/update_server.mjs) on a free port.
class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    [[nodiscard]] std::string origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    [[nodiscard]] std::string url(const std::string& path) const { return origin() + path; }

    // Answers GET `path` with `reply` (see the server's control interface).
    void route(const std::string& path, const nlohmann::json& reply) const;
    void reset() const;
    [[nodiscard]] nlohmann::json log() const;

private:
    pid_t m_process = -1;
    int m_port = 0;
};

// HTTP settings that trust the stand-in's certificate.
framework::updater::HttpSettings trusting_settings();

}  // namespace updater_test
