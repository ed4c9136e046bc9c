/*
 * Performs one HTTP or HTTPS GET through libcurl and streams the final response to the caller's
 * handlers. http_get checks the address, builds the request headers and handle options, then runs
 * the transfer. Its three callbacks share one Transfer record: on_header_line feeds lines to a
 * ResponseHeadReader and passes the final head to the head handler, on_body_chunk passes body
 * bytes to the chunk handler, and on_progress abandons the transfer once the process is stopping.
 * Afterwards, libcurl's result code and the flags in Transfer are mapped to the client's fixed
 * failure texts. reason_phrase maps a status code to its standard phrase.
 */
#include "framework/updater/http_client.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "framework/app_runtime.hpp"
#include "framework/ascii_case.hpp"
#include "framework/os/failure_report.hpp"
#include "framework/updater/address.hpp"

namespace framework::updater {
namespace {

// Lets unique_ptr free the easy handle with curl_easy_cleanup on every return path of http_get.
struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Frees every node of the header list when its owner lets go.
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State of one transfer, shared with curl's callbacks.
struct Transfer {
    // Used only to ask libcurl for the status code when a head ends.
    CURL* handle = nullptr;
    // Points at http_get's argument, which outlives the transfer because curl_easy_perform returns
    // before http_get does.
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    ResponseHeadReader head_reader;
    // Set when the head handler declines the body; the write error that the refusal causes then
    // counts as success.
    bool is_stopped_by_caller = false;
    // Set only when the chunk handler threw; chunk_outcome is then still a success, so this flag
    // is what marks the body as failed.
    bool has_chunk_failed = false;
    Result<void> chunk_outcome;  // the chunk handler's failure, which ended the transfer
};

// Returning anything other than `length` makes libcurl end the transfer with CURLE_WRITE_ERROR.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // The reader calls the lambda only when a head ends, so the status comes from libcurl's own
    // reading of that response's status line.
    const auto head = transfer.head_reader.read_line(std::string_view(data, length), [&transfer] {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        return status;
    });
    // Status lines, header lines and the ends of interim or redirect heads carry on without
    // calling the handler.
    if (!head)
        return length;
    // A callback of libcurl is a boundary: nothing may unwind through its C frames.
    try {
        if (!(*transfer.on_head)(*head)) {
            transfer.is_stopped_by_caller = true;
            return 0;
        }
    } catch (...) {
        os::report_caught_exception("HTTP client: response head handler");
        // is_stopped_by_caller stays false, so http_get treats the throw as a failure, not as the
        // caller declining the body.
        return 0;
    }
    return length;
}

std::size_t on_body_chunk(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        // Each chunk overwrites the outcome, and a failure stops the transfer at once, so a
        // failure stored here is the one that ended it.
        transfer.chunk_outcome =
            (*transfer.on_chunk)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length));
        if (!transfer.chunk_outcome)
            return 0;
    } catch (...) {
        os::report_caught_exception("HTTP client: body chunk handler");
        transfer.has_chunk_failed = true;
        return 0;
    }
    return length;
}

// libcurl asks this at least once a second, also while nothing arrives: a
// transfer is abandoned when the process is ending, so that ending need not
// wait for a server that never answers.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return AppRuntime::is_stopping() ? 1 : 0;
}

tl::unexpected<Error> failure(std::string_view kind, std::string_view address)
{
    return make_error(std::string(kind) + " for url (" + std::string(address) + ")");
}

bool is_http_scheme(std::string_view address)
{
    return starts_with_ignoring_ascii_case(address, "http://") || starts_with_ignoring_ascii_case(address, "https://");
}

// The page gets the client's fixed texts; libcurl's own words for the failure,
// which say what actually went wrong, go to standard error.
void report_transfer_failure(std::string_view address, CURLcode code, const char* details)
{
    std::string what = "GET " + std::string(address) + ": " + curl_easy_strerror(code);
    // The details are empty when libcurl wrote no message, because the buffer starts zeroed.
    if (details[0] != '\0')
        what += std::string(" (") + details + ")";
    os::report_failure("HTTP client", what);
}

}  // namespace

Result<HttpResponseHead> http_get(const HttpSettings& settings, std::string_view address, std::string_view accept,
                                  const HeadHandler& on_head, const ChunkHandler& on_chunk)
{
    // call_once runs the global set-up once, even when threads call http_get together; a failure
    // is only reported, and curl_easy_init below then fails.
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] {
        // Without it no handle can be made below, which answers "builder error".
        if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            os::report_failure("HTTP client", std::string("libcurl cannot start: ") + curl_easy_strerror(code));
    });

    const std::string request_address(address);
    // Only http and https are fetched; anything else, or an address without a
    // host, never reaches the network.
    auto parsed = parse_address(request_address);
    if (!parsed || !is_http_scheme(request_address)) {
        os::report_failure("HTTP client", "GET " + request_address + ": "
                                              + (parsed ? "not an http or https address" : parsed.error().text));
        // A parsed address is named in its normalised form, and an unparsable one as given.
        return failure("builder error", parsed ? *parsed : request_address);
    }
    // Failures name the address in its normalised form.
    const std::string& shown_address = *parsed;

    std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
    // A client that cannot be set up is no failure of this address.
    if (!handle) {
        os::report_failure("HTTP client", "libcurl cannot make a transfer handle");
        return make_error("builder error");
    }

    bool has_accept = false;
    std::unique_ptr<curl_slist, HeaderListDeleter> header_list;
    // curl_slist_append returns the head of the list, or null without freeing anything. Release
    // followed by reset therefore never frees a node twice. On failure, reset(nullptr) frees the
    // list built so far.
    const auto append_header = [&](const std::string& line) {
        curl_slist* appended = curl_slist_append(header_list.get(), line.c_str());
        // The appended list begins with the old head, so the old owner lets go.
        if (appended)
            (void)header_list.release();
        header_list.reset(appended);
        return appended != nullptr;
    };
    for (const auto& [name, value] : settings.headers) {
        // Any header named "accept", in any case, keeps the `accept` argument from being sent.
        has_accept = has_accept || equals_ignoring_ascii_case(name, "accept");
        if (!append_header(name + ": " + value))
            return failure("builder error", shown_address);
    }
    if (!has_accept && !append_header("Accept: " + std::string(accept)))
        return failure("builder error", shown_address);

    // The callbacks hold this stack address and run only inside curl_easy_perform below.
    Transfer transfer;
    transfer.handle = handle.get();
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;

    CURL* easy = handle.get();
    char error_details[CURL_ERROR_SIZE] = {};
    // Every option must take: one refused (a protocol list an older libcurl
    // does not know, say) would quietly widen what the transfer may do.
    CURLcode setup = CURLE_OK;
    // Once one option is refused, later ones are skipped, so `setup` keeps the first refusal.
    const auto set_option = [&](CURLoption option, auto value) {
        if (setup == CURLE_OK)
            setup = curl_easy_setopt(easy, option, value);
    };
    set_option(CURLOPT_ERRORBUFFER, error_details);
    // The normalised text is fetched, not the caller's raw address.
    set_option(CURLOPT_URL, parsed->c_str());
    set_option(CURLOPT_HTTPGET, 1L);
    set_option(CURLOPT_HTTPHEADER, header_list.get());
    set_option(CURLOPT_USERAGENT, settings.user_agent.c_str());
    set_option(CURLOPT_FOLLOWLOCATION, 1L);
    set_option(CURLOPT_MAXREDIRS, 10L);
    set_option(CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects get the same limit, so a Location header cannot lead to another scheme.
    set_option(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals, which a multi-threaded process cannot share safely.
    set_option(CURLOPT_NOSIGNAL, 1L);
    set_option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Lets libcurl hand over body chunks of up to 512 KiB.
    set_option(CURLOPT_BUFFERSIZE, 512L * 1024L);
    set_option(CURLOPT_HEADERFUNCTION, on_header_line);
    set_option(CURLOPT_HEADERDATA, &transfer);
    set_option(CURLOPT_WRITEFUNCTION, on_body_chunk);
    set_option(CURLOPT_WRITEDATA, &transfer);
    set_option(CURLOPT_XFERINFOFUNCTION, on_progress);
    // libcurl calls the progress function only while this option is 0.
    set_option(CURLOPT_NOPROGRESS, 0L);
    if (!settings.extra_ca_file.empty())
        set_option(CURLOPT_CAINFO, settings.extra_ca_file.c_str());
    if (settings.timeout)
        set_option(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout->count()));
    if (setup != CURLE_OK) {
        report_transfer_failure(shown_address, setup, "");
        return failure("builder error", shown_address);
    }

    const CURLcode code = curl_easy_perform(easy);
    // A body the head handler declined ends with CURLE_WRITE_ERROR and still returns the head.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.is_stopped_by_caller))
        return transfer.head_reader.head();
    // A failure from the chunk handler is returned as it stands, without the url suffix.
    if (!transfer.chunk_outcome) {
        os::report_failure("HTTP client", "GET " + shown_address + ": " + transfer.chunk_outcome.error().text);
        return failure_of(transfer.chunk_outcome);
    }
    // An abandoned transfer is no failure worth telling: the process is ending.
    if (code != CURLE_ABORTED_BY_CALLBACK)
        report_transfer_failure(shown_address, code, error_details);
    // CURLE_UNSUPPORTED_PROTOCOL before a final head means a redirect pointed outside http and
    // https.
    if (code == CURLE_TOO_MANY_REDIRECTS || (code == CURLE_UNSUPPORTED_PROTOCOL && !transfer.head_reader.is_complete()))
        return failure("error following redirect", shown_address);
    // A complete head means the failure came while the body was being read or kept.
    if (transfer.head_reader.is_complete() || transfer.has_chunk_failed)
        return failure(body_failure_text, shown_address);
    // Every remaining case failed before a final head arrived: a connection, TLS or timeout
    // failure, or an abandonment.
    return failure("error sending request", shown_address);
}

std::string_view reason_phrase(long status)
{
    // Any code that is not listed, negatives included, falls to the default.
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
    }
}

}  // namespace framework::updater
