// Page bridge round trip: 1,000 sequential awaited `get_token` calls from the
// page, beside two bare WebKit round trips in the same run and the same web
// view, interleaved in blocks: 1,000 fetches of a bare custom scheme answered
// at once (the transport the bridge uses) and 1,000 script messages with a reply. Both are timed on the native side:
// calls are sequential and awaited, so the time between two arrivals is one
// full round trip. Prints median and p99 in microseconds. Needs a DISPLAY.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <framework/app.hpp>
#include <framework/gtk/native_webview.hpp>  // the bare round trip needs the engine's own view
#include <framework/gtk/run.hpp>
#include <framework/plugins/process.hpp>

#include "lib/application_context.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/invoke_handler.hpp"

namespace {

// Tags each arrival with its round trip. print_figures pairs only neighbouring arrivals of the
// same kind.
enum class Kind { bridge, bare_scheme, bare_message };
struct Arrival {
    Kind kind;
    std::chrono::steady_clock::time_point at;
};
// Each handler appends its arrival time here, and on_exit reads the figures from it.
std::vector<Arrival> arrivals;  // UI thread only

// Each block makes 101 calls of each kind, which gives 100 gaps between same-kind arrivals, and 10
// blocks give 1,000 samples per kind. A gap that crosses from one kind to the next is dropped. The
// 500 ms wait lets the page settle before timing starts. The final process exit call ends the run
// after the last block.
constexpr std::string_view page_script = R"js(window.addEventListener('load', async () => {
  await new Promise((resolve) => setTimeout(resolve, 500));
  const bridge = window.__TT_BRIDGE__;
  for (let block = 0; block < 10; block++) {
    for (let call = 0; call < 101; call++) await bridge.invoke('get_token', {});
    for (let call = 0; call < 101; call++)
      await (await fetch('bare://localhost/get_token', { method: 'POST', body: '{}' })).json();
    for (let call = 0; call < 101; call++) await window.webkit.messageHandlers.bare.postMessage(null);
  }
  await bridge.invoke('plugin:process|exit', { code: 0 });
});)js";

// Replies null to each "bare" message at once, and returning TRUE marks the reply as handled. The
// reference from jsc_value_new_null is released after the value has been handed to the reply.
gboolean answer_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    arrivals.push_back({Kind::bare_message, std::chrono::steady_clock::now()});
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void answer_bare_scheme(WebKitURISchemeRequest* request, gpointer)
{
    arrivals.push_back({Kind::bare_scheme, std::chrono::steady_clock::now()});
    // sizeof counts the terminating NUL, hence the minus one: 3 - 1 = 2 bytes are sent. The array
    // is static because the stream points at it with no free function, and so the data must
    // outlive this call.
    static const char body[] = "\"\"";
    GInputStream* stream = g_memory_input_stream_new_from_data(body, sizeof body - 1, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof body - 1);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// A gap counts only when both neighbours have the given kind, so the gap across a change of kind
// is never taken as a round trip.
void print_figures(const char* name, Kind kind)
{
    std::vector<double> micros;
    for (std::size_t index = 1; index < arrivals.size(); ++index) {
        if (arrivals[index].kind == kind && arrivals[index - 1].kind == kind)
            micros.push_back(std::chrono::duration<double, std::micro>(arrivals[index].at - arrivals[index - 1].at).count());
    }
    if (micros.empty()) {
        std::printf("%-28s no samples\n", name);
        return;
    }
    std::sort(micros.begin(), micros.end());
    // Indexes by rank and clamps to the last element. With 1,000 samples the median is element 500
    // and p99 is element 990.
    auto at = [&](double fraction) { return micros[std::min(micros.size() - 1, std::size_t(fraction * micros.size()))]; };
    std::printf("%-28s %5zu round trips   median %7.1f us   p99 %7.1f us\n", name, micros.size(), at(0.5), at(0.99));
}

class BenchPlugin final : public framework::Plugin {
public:
    std::string_view name() const override { return "bench"; }
    std::string page_script() const override { return std::string(::page_script); }
    void on_exit(const framework::ApplicationHandle&) override
    {
        print_figures("bridge get_token", Kind::bridge);
        print_figures("bare custom-scheme fetch", Kind::bare_scheme);
        print_figures("bare script message", Kind::bare_message);
    }
};

}  // namespace

int main()
{
    // On failure the context's error text is printed and the benchmark exits with 1 before any
    // window opens.
    auto context = context_thread_body(make_embedded_asset_table());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().text.c_str());
        return 1;
    }
    framework::AppBuilder builder;
    builder.plugin(framework::plugins::make_process_control());
    builder.plugin(std::make_shared<BenchPlugin>());
    // Stamps get_token when the call reaches the native side, as for the two bare kinds, and then
    // hands every command to the application's own handler.
    builder.invoke_handler([](framework::InvokeRequest& request) {
        if (request.command() == "get_token")
            arrivals.push_back({Kind::bridge, std::chrono::steady_clock::now()});
        return invoke_handler(request);
    });
    builder.setup([](const framework::ApplicationHandle& app) -> framework::Result<void> {
        auto window = app.find_webview_window("main");
        if (!window)
            return framework::make_error("no main window");
        // The hook runs on the UI thread, so the outcome arrives before the call returns.
        framework::Result<void> outcome = framework::make_error("the web view was not reached");
        const auto keep_outcome = [&outcome](framework::Result<void> result) { outcome = std::move(result); };
        app.with_native_webview(*window, [](framework::NativeWebView& webview) {
            WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webview.view());
            webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
            g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(answer_bare_message),
                             nullptr);
            WebKitWebContext* context = webkit_web_view_get_context(webview.view());
            webkit_web_context_register_uri_scheme(context, "bare", answer_bare_scheme, nullptr, nullptr);
            WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
            webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
        }, keep_outcome);
        return outcome;
    });
    auto ran = framework::gtk::run(builder, std::move(*context));
    std::fprintf(stderr, "%s\n", ran ? "" : ran.error().text.c_str());
    return 1;
}
