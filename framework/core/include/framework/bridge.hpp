#pragma once

// The page bridge: how a page calls a command and how events reach it.
//
// Page side. Before the local page's own scripts run, the framework injects into
// the top frame of the local page only an object
//     window.__TT_BRIDGE__ = {
//       invoke(command, args = {}, options = {}) -> Promise,
//       registerCallback(callback) -> number,   // id for events
//       unregisterCallback(id),
//     }
// (frozen, not writable). invoke() resolves with the reply's JSON value and
// rejects with the failure's JSON value (always a string: the error text).
// `args` is a JSON-serialisable object, or a Uint8Array/ArrayBuffer for a raw
// byte payload. Events registered through "plugin:event|listen" with
// {event, target: {kind: "Any"}, handler: <callback id>} call the callback with
// {event, id: <listener id>, payload}.
//
// Wire format (what invoke() sends; the injected script is the only client):
//     POST ipc://localhost/<encodeURIComponent(command)>
//     X-Invoke-Key: <the per-run key>
//     Content-Type: application/json            body: the JSON text of args
//               or  application/octet-stream    body: the raw bytes
// Reply: status 200, Content-Type application/json, body the success value;
//        status 400, Content-Type application/json, body the failure value.
// A call with any other method, without the right key, or with a body that is
// no valid JSON, is dropped: it is finished with a network error, never executed.
// The origin is the engine's Origin header: exactly the local origin is a local
// call, anything else (or none) a remote one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

class ApplicationCore;

inline constexpr std::string_view local_scheme = "app";
inline constexpr std::string_view local_origin = "app://localhost";
inline constexpr std::string_view ipc_scheme = "ipc";
inline constexpr std::string_view invoke_key_header = "X-Invoke-Key";

// One request that reached the IPC scheme, as the engine reported it.
struct BridgeCall {
    std::string method;
    std::string uri;
    std::optional<std::string> origin;       // the engine-set Origin header
    std::optional<std::string> invoke_key;   // the X-Invoke-Key header
    std::string content_type;
    std::vector<std::uint8_t> body;
    std::string window_label;
};

// How the bridge finishes one request; called exactly once, on any thread.
struct BridgeAnswer {
    enum class Kind { reply, dropped };
    Kind kind = Kind::dropped;
    int status = 0;          // 200 or 400 for a reply
    std::string json_body;   // the reply's JSON text
};
using BridgeResponder = std::function<void(BridgeAnswer)>;

// Parses, admits (key, origin, access list) and dispatches one call. Every call
// is answered exactly once through the responder: a reply, or a drop.
// Runs on the UI thread; anything a command throws becomes a failure reply.
void handle_bridge_call(ApplicationCore& core, BridgeCall call, BridgeResponder responder);

// The script injected at document start into the local page's top frame: the
// bridge object with the key, then every plugin's page script.
[[nodiscard]] std::string bridge_page_script(const ApplicationCore& core);

}  // namespace framework
