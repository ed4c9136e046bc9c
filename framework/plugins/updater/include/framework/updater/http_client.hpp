#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.hpp"
#include "framework/updater/response_head.hpp"

namespace framework::updater {

using HttpHeader = std::pair<std::string, std::string>;

// How the update client talks HTTP. Certificate and host-name checks are
// always on; the system's proxy variables apply.
struct HttpSettings {
    std::string user_agent;
    std::vector<HttpHeader> headers;
    // A CA certificate trusted in addition to the system's store; empty for none.
    std::string extra_ca_file;
    std::optional<std::chrono::milliseconds> timeout;
};

// Called with the final response's head; returns whether to read the body.
using HeadHandler = std::function<bool(const HttpResponseHead&)>;
// Called with each chunk of the body, in order. A failure ends the transfer,
// and http_get() fails with it.
using ChunkHandler = std::function<Result<void>(std::span<const std::uint8_t>)>;

// The HTTP client's text for a body that broke off or could not be kept.
inline constexpr std::string_view body_failure_text = "request or response body error";

// GET `address`, following at most ten redirects, sending `accept` as "Accept"
// unless the settings' headers hold one. The transfer is abandoned, failing
// as below, once the process is ending (AppRuntime::is_stopping()). Fails with "builder error", "error
// sending request", "error following redirect" or "request or response body
// error", each followed by " for url (" + the address + ")", or with a bare
// "builder error" when no client can be set up at all; or with the chunk
// handler's own failure.
[[nodiscard]] Result<HttpResponseHead> http_get(const HttpSettings& settings, std::string_view address,
                                                std::string_view accept, const HeadHandler& on_head,
                                                const ChunkHandler& on_chunk);

// The standard reason phrase of a status code, or "<unknown status code>".
[[nodiscard]] std::string_view reason_phrase(long status);

}  // namespace framework::updater
