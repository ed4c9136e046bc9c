/*
 * Checks an absolute URL and returns libcurl's normalised form of it, or an error whose text names
 * the problem. Text without a scheme is refused before libcurl sees it, and some libcurl failure
 * codes get short descriptions of their own.
 */
#include "framework/updater/address.hpp"

#include <memory>

#include <curl/curl.h>

namespace framework::updater {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

bool has_scheme(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const auto is_letter = [](char character) {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
    };
    if (!is_letter(text[0]))
        return false;
    for (std::size_t index = 1; index < colon; ++index) {
        const char character = text[index];
        if (!is_letter(character) && !(character >= '0' && character <= '9') && character != '+' && character != '-'
            && character != '.')
            return false;
    }
    return true;
}

std::string describe(CURLUcode code)
{
    switch (code) {
    case CURLUE_BAD_PORT_NUMBER:
        return "invalid port number";
    case CURLUE_NO_HOST:
        return "empty host";
    case CURLUE_BAD_IPV6:
        return "invalid IPv6 address";
    case CURLUE_BAD_HOSTNAME:
        return "invalid domain character";
    default:
        return curl_url_strerror(code);
    }
}

}  // namespace

Result<std::string> parse_address(std::string_view text)
{
    if (!has_scheme(text))
        return make_error("relative URL without a base");
    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle)
        return make_error("out of memory");
    // libcurl takes a NUL-terminated string, which a string_view need not be.
    const std::string input(text);
    const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, input.c_str(),
                                        CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
    if (code != CURLUE_OK)
        return make_error(describe(code));
    char* normalised = nullptr;
    const CURLUcode get_code = curl_url_get(handle.get(), CURLUPART_URL, &normalised, 0);
    // The text libcurl allocated is released with curl_free on every return from here.
    std::unique_ptr<char, CurlTextDeleter> owned(normalised);
    if (get_code != CURLUE_OK)
        return make_error(describe(get_code));
    return std::string(normalised);
}

}  // namespace framework::updater
