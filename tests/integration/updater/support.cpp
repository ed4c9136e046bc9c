/*
 * Provides the helpers the update client's integration tests share. TemporaryFolder makes a folder
 * with mkdtemp and removes it recursively, and the file helpers read and write bytes unchanged.
 * MinisignKey runs the minisign tool through run_shell, with paths quoted by shell_quote, and
 * returns base64 of the files it writes. make_zip builds an archive in memory with libarchive.
 * UpdateServer starts a node script, reads its port from the first line of output, and then drives
 * its routes, reset and log through HTTPS control requests made with curl, so the constructor has
 * to finish before any of these calls.
 */
#include "support.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <csignal>
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/updater/updater.hpp"

extern char** environ;

namespace updater_test {

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable string
    // that keeps exactly that suffix.
    std::string pattern = (std::filesystem::temp_directory_path() / "updater-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, std::string_view content, bool is_executable)
{
    // Binary mode keeps the bytes unchanged. The temporary stream closes at the end of this
    // statement, so the file is complete before its permissions change.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    if (is_executable)
        std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
}

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return {text.begin(), text.end()};
}

framework::updater::PackageBytes package_of(std::string_view text)
{
    framework::updater::PackageBytes package;
    // Turns a failed append into an exception carrying the library's error text.
    if (const auto appended = package.append(bytes_of(text)); !appended)
        throw std::runtime_error(appended.error().text);
    return package;
}

std::string text_of(const framework::updater::PackageBytes& package)
{
    // read_all can fail; its error becomes an exception, so callers get either the full text or a
    // throw.
    const auto whole = package.read_all();
    if (!whole)
        throw std::runtime_error(whole.error().text);
    return {whole->begin(), whole->end()};
}

// Wraps the text in single quotes, and each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (const char character : text) {
        if (character == '\'')
            quoted += "'\\''";
        else
            quoted += character;
    }
    return quoted + "'";
}

int run_shell(const std::string& command_line)
{
    // std::system returns a wait status; a shell killed by a signal is reported as -1 instead of
    // an exit code.
    const int status = std::system(command_line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKey MinisignKey::make(const std::filesystem::path& folder, const std::string& name)
{
    MinisignKey key;
    key.public_file = folder / (name + ".pub");
    key.secret_file = folder / (name + ".key");
    // Paths are quoted for the shell and the tool's output is discarded; any non-zero status
    // becomes an exception.
    const int status = run_shell("minisign -G -W -f -p " + shell_quote(key.public_file.string()) + " -s "
                                 + shell_quote(key.secret_file.string()) + " >/dev/null 2>&1");
    if (status != 0)
        throw std::runtime_error("minisign -G failed");
    // The base64 covers the whole public-key file, comment line included, which is the form the
    // settings carry.
    key.public_key_base64 = base64_encode(read_file(key.public_file));
    return key;
}

std::string MinisignKey::sign(const std::filesystem::path& file, bool is_legacy,
                              const std::string& trusted_comment) const
{
    // Legacy and prehashed signatures go to different files, so both kinds of the same file can
    // exist side by side.
    const std::filesystem::path signature_file = file.string() + (is_legacy ? ".legacy.minisig" : ".minisig");
    const int status = run_shell("minisign -S " + std::string(is_legacy ? "-l " : "") + "-s "
                                 + shell_quote(secret_file.string()) + " -m " + shell_quote(file.string()) + " -x "
                                 + shell_quote(signature_file.string()) + " -t " + shell_quote(trusted_comment)
                                 + " >/dev/null 2>&1");
    if (status != 0)
        throw std::runtime_error("minisign -S failed");
    return base64_encode(read_file(signature_file));
}

std::string make_zip(const std::vector<ZipEntry>& entries)
{
    std::size_t content_size = 0;
    for (const ZipEntry& item : entries)
        content_size += item.content.size();
    // Room for contents that do not compress, and for the headers.
    std::vector<char> buffer(2 * content_size + (1 << 20));
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const ZipEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        // A folder gets mode 0755, a link 0777 with content as its target, and a file 0644 with
        // its size declared up front.
        if (item.kind == ZipEntry::Kind::folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (item.kind == ZipEntry::Kind::symbolic_link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, item.content.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        }
        archive_write_header(writer, entry);
        // Only files carry data, and the header has already declared their size.
        if (item.kind == ZipEntry::Kind::file)
            archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    // used holds the number of bytes the writer produced into the buffer.
    return std::string(buffer.data(), used);
}

UpdateServer::UpdateServer()
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the pipe, and the child drops the read end it inherited.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::string node = "node";
    std::string script = STANDIN_UPDATE_SERVER;
    std::string settings_option = "--settings";
    std::string settings = BUILD_SETTINGS_JSON;
    std::string port_option = "--port";
    // Port 0 lets the server choose a free port, which it reports on its first output line.
    std::string port = "0";
    char* arguments[] = {node.data(), script.data(), settings_option.data(), settings.data(), port_option.data(),
                         port.data(), nullptr};
    const int result = posix_spawnp(&m_process, "node", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so fgets sees end of file if the child exits without
    // printing.
    close(pipe_ends[1]);
    if (result != 0)
        throw std::runtime_error("node could not be started");
    FILE* output = fdopen(pipe_ends[0], "r");
    std::array<char, 256> line{};
    if (!fgets(line.data(), line.size(), output)) {
        fclose(output);
        throw std::runtime_error("the update server did not start");
    }
    fclose(output);
    const std::string text = line.data();
    // For a first line ending in " 43567\n", rfind finds the last space and stoi reads 43567,
    // stopping at the newline.
    m_port = std::stoi(text.substr(text.rfind(' ') + 1));
}

UpdateServer::~UpdateServer()
{
    // m_process keeps its initial -1 unless a process was started; after SIGTERM, waitpid reaps
    // the child so no zombie is left.
    if (m_process > 0) {
        kill(m_process, SIGTERM);
        int status = 0;
        waitpid(m_process, &status, 0);
    }
}

namespace {

// This is curl's write callback. Returning the full size tells curl that every byte was consumed;
// a smaller value would abort the transfer.
std::size_t append_answer(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A control request: POST with a JSON body when `body` is given, else GET.
std::string control(const UpdateServer& server, const std::string& path, const std::string* body)
{
    std::string answer;
    const std::string address = server.url(path);
    const std::string ca_file = std::string(STANDIN_KEY_DIR) + "/update-server.crt";
    CURL* handle = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    // Trusts the server's certificate file, and NOPROXY "*" keeps any configured proxy out of
    // loopback requests.
    curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_answer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    if (body) {
        // Given first, the size goes out as Content-Length; without it a body of
        // many megabytes went out chunked, and the route was not in place when
        // the request that used it came.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        // COPYPOSTFIELDS has curl copy the body, so the string need not outlive this call.
        curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body->c_str());
    }
    const CURLcode code = curl_easy_perform(handle);
    // The header list and the handle are freed before any throw, on success and on failure alike.
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    if (code != CURLE_OK)
        throw std::runtime_error("control request failed: " + std::string(curl_easy_strerror(code)));
    return answer;
}

}  // namespace

void UpdateServer::route(const std::string& path, const nlohmann::json& reply) const
{
    // The control body pairs the path with its reply object.
    const std::string body = nlohmann::json{{"path", path}, {"reply", reply}}.dump();
    control(*this, "/__standin/route", &body);
}

void UpdateServer::reset() const
{
    const std::string body = "{}";
    // Reset posts an empty JSON object as its body.
    control(*this, "/__standin/reset", &body);
}

nlohmann::json UpdateServer::log() const
{
    // The log is fetched with GET; nlohmann::json::parse throws if the answer is not JSON.
    return nlohmann::json::parse(control(*this, "/__standin/log", nullptr));
}

framework::updater::HttpSettings trusting_settings()
{
    framework::updater::HttpSettings settings;
    // Uses the library's own user agent, so requests look the same as the client's.
    settings.user_agent = framework::updater::user_agent;
    settings.extra_ca_file = std::string(STANDIN_KEY_DIR) + "/update-server.crt";
    return settings;
}

}  // namespace updater_test
