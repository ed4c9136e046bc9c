/*
 * Serves two custom URI schemes on the web context. The local scheme answers with assets from the
 * application's asset table. The IPC scheme turns each request into a BridgeCall for
 * handle_bridge_call. Both handlers share one heap-allocated SchemeContext holding the core and
 * the backend. A bridge answer may arrive on another thread, so its responder finishes the request
 * inline when already on the default main context and otherwise posts the finish to the UI thread,
 * keeping the request alive with its own reference.
 */
#include "scheme_handlers.hpp"

#include <string>
#include <vector>

#include "framework/application_core.hpp"
#include "framework/asset_table.hpp"
#include "framework/bridge.hpp"
#include "gobject_ptr.hpp"
#include "gtk_backend.hpp"

namespace framework::gtk {
namespace {

// Larger bodies are dropped unread: no command takes anything near this size.
constexpr gsize max_call_body_size = 32 * 1024 * 1024;

// Shared by both scheme callbacks. Its shared_ptr keeps the core alive for as long as requests can
// arrive.
struct SchemeContext {
    std::shared_ptr<ApplicationCore> core;
    GtkBackend* backend;
};

// Builds a complete response from a copy of the data made by g_bytes_new, so the caller's buffer
// may go away once this returns.
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* content_type, const void* data,
                       gsize size, bool allow_any_origin)
{
    GBytes* bytes = g_bytes_new(data, size);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream now holds the bytes, so this function's reference is dropped at once.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    // Only bridge answers set this header, which lets pages on any origin read the JSON. Local
    // pages are served without it.
    if (allow_any_origin) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_local_page(WebKitURISchemeRequest* request, gpointer data)
{
    auto* context = static_cast<SchemeContext*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const auto& assets = context->core->context().assets;
    // With no asset table, every path gets an empty text/html body. A missing path is passed on as
    // "", and the status is 200 for every answer.
    ServedAsset asset = assets ? assets->serve(path ? path : "") : ServedAsset{{}, "text/html"};
    finish_with_bytes(request, 200, asset.mime_type.c_str(), asset.bytes.data(), asset.bytes.size(), false);
}

// Copies the header's value, or gives nothing when there are no headers or the header is absent.
std::optional<std::string> header_value(SoupMessageHeaders* headers, const char* name)
{
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// Reads the whole body; nothing when it is missing, unreadable or too large.
std::optional<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request)
{
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    std::vector<std::uint8_t> body;
    // A request without a body counts as an empty body, not as a failure.
    if (!stream)
        return body;
    // Reads in 64 KiB chunks held on the stack, blocking, with no way to cancel.
    std::uint8_t chunk[64 * 1024];
    while (true) {
        gssize count = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return body;
        // Checked before appending, so the body never grows past 32 MiB. For example, 32 MiB
        // already read plus one more byte fails, and the rest of the stream is left unread.
        if (body.size() + static_cast<gsize>(count) > max_call_body_size)
            return std::nullopt;
        body.insert(body.end(), chunk, chunk + count);
    }
}

void finish_bridge_answer(WebKitURISchemeRequest* request, const BridgeAnswer& answer)
{
    // A dropped call fails the load with a permission-denied IO error instead of answering with a
    // status.
    if (answer.kind == BridgeAnswer::Kind::dropped) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "call dropped");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    finish_with_bytes(request, answer.status, "application/json", answer.json_body.data(), answer.json_body.size(),
                      true);
}

void serve_bridge_call(WebKitURISchemeRequest* request, gpointer data)
{
    auto* context = static_cast<SchemeContext*>(data);
    // Takes a reference so the request outlives this callback until the responder finishes it,
    // possibly from another thread. Every copy of the responder shares this reference.
    auto pending = GObjectPtr<WebKitURISchemeRequest>::adopt_new_reference(request);
    std::shared_ptr<ApplicationCore> core = context->core;
    // Finishing must happen on the UI thread; answers from tasks are carried there.
    BridgeResponder responder = [pending, core](BridgeAnswer answer) {
        // Owning the default context means this code already runs on the loop's thread, so the
        // request is finished inline without a trip through the idle queue.
        if (g_main_context_is_owner(g_main_context_default())) {
            finish_bridge_answer(pending.get(), answer);
            return;
        }
        core->post_to_ui([pending, answer = std::move(answer)] { finish_bridge_answer(pending.get(), answer); });
    };

    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    auto body = read_body(request);
    // An unreadable or oversized body is answered at once with a default-constructed BridgeAnswer
    // and never reaches handle_bridge_call.
    if (!body) {
        responder(BridgeAnswer{});
        return;
    }
    BridgeCall call;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    call.method = method ? method : "";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    call.uri = uri ? uri : "";
    call.origin = header_value(headers, "Origin");
    // A missing Origin or invoke-key header stays an empty optional, which differs from an empty
    // value. A missing Content-Type becomes "".
    call.invoke_key = header_value(headers, std::string(invoke_key_header).c_str());
    call.content_type = header_value(headers, "Content-Type").value_or("");
    call.body = std::move(*body);
    // Gives "" when the request's web view belongs to none of the backend's windows.
    call.window_label = context->backend->window_label_of(webkit_uri_scheme_request_get_web_view(request));
    handle_bridge_call(*core, std::move(call), std::move(responder));
}

}  // namespace

// No destroy notify is passed, so the SchemeContext is never freed and stays valid for both
// callbacks.
void register_schemes(WebKitWebContext* web_context, std::shared_ptr<ApplicationCore> core, GtkBackend& backend)
{
    // Lives as long as the web context, that is until the process ends.
    auto* context = new SchemeContext{std::move(core), &backend};
    std::string local(local_scheme);
    std::string ipc(ipc_scheme);
    webkit_web_context_register_uri_scheme(web_context, local.c_str(), serve_local_page, context, nullptr);
    webkit_web_context_register_uri_scheme(web_context, ipc.c_str(), serve_bridge_call, context, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Registering as secure makes pages from these schemes secure contexts. Registering as
    // CORS-enabled lets pages make cross-origin requests to them, as the bridge calls do.
    for (const std::string& scheme : {local, ipc}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
}

}  // namespace framework::gtk
