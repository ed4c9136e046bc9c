#include "lib/invoke_handler.hpp"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include <framework/app_runtime.hpp>
#include <framework/os/failure_report.hpp>
#include <framework/plugins/url_opener.hpp>

#include "lib/confirm_update.hpp"
#include "lib/engine.hpp"
#include "lib/white_space.hpp"

using framework::CommandReply;
using framework::InvokeRequest;

namespace {

constexpr std::string_view unsupported_link_text = "不支持的链接";

// Only these two prefixes, exactly and in lower case, reach the opener.
bool has_web_prefix(std::string_view url)
{
    return url.starts_with("http://") || url.starts_with("https://");
}

void exit_app(InvokeRequest& request, const UrlOpener&)
{
    framework::ApplicationHandle app = framework::take_command_arg_app(request);
    // Answered before the exit request is posted, so the reply is on its way
    // before the loop takes the request up.
    framework::respond_to_invoke(request, CommandReply::success());
    app.request_app_exit(0);
}

void open_url(InvokeRequest& request, const UrlOpener& open_external)
{
    auto url = framework::take_command_arg_string(request, "open_url", "url");
    if (!url)
        return framework::respond_to_invoke(request, CommandReply::failure(url.error().text));
    if (is_blank(*url))
        return framework::respond_to_invoke(request, CommandReply::success());
    if (!has_web_prefix(*url))
        return framework::respond_to_invoke(request, CommandReply::failure(std::string(unsupported_link_text)));
    // The text goes to the opener as it came, trailing white space included.
    auto opened = open_external(*url);
    if (!opened)
        return framework::respond_to_invoke(request, CommandReply::failure(opened.error().text));
    framework::respond_to_invoke(request, CommandReply::success());
}

void engine_path(InvokeRequest& request, const UrlOpener&)
{
    framework::respond_to_invoke(request, CommandReply::success(engine_exe_path()));
}

void get_token(InvokeRequest& request, const UrlOpener&)
{
    // No token is kept on the native side; the page holds the session.
    framework::respond_to_invoke(request, CommandReply::success(""));
}

void spawn_engine_command(InvokeRequest& request, const UrlOpener&)
{
    auto started = spawn_engine();
    if (!started)
        return framework::respond_to_invoke(request, CommandReply::failure(started.error().text));
    framework::respond_to_invoke(request, CommandReply::success(*started));
}

// Runs on a worker of AppRuntime and answers the call when the work is done.
void run_confirm_update(InvokeRequest& request)
{
    framework::ApplicationHandle app = framework::take_command_arg_app(request);
    framework::Result<std::string> outcome = framework::make_error("confirm_update failed");
    // The task body is a boundary: what it throws still answers the call.
    try {
        outcome = confirm_update_task(app);
    } catch (const std::exception& exception) {
        outcome = framework::make_error(exception.what());
    } catch (...) {
        framework::os::report_caught_exception("confirm_update");
    }
    if (!outcome)
        return framework::respond_to_invoke(request, CommandReply::failure(outcome.error().text));
    framework::respond_to_invoke(request, CommandReply::success(*outcome));
}

void confirm_update(InvokeRequest& request, const UrlOpener&)
{
    // The work talks to the network, so it leaves the UI thread before it
    // begins; the call stays pending until the task answers it. Nobody waits
    // for the task itself: it answers the call, so its join handle is dropped.
    (void)framework::spawn_on_app_runtime(
        [moved = std::move(request)]() mutable { run_confirm_update(moved); });
}

using Command = void (*)(InvokeRequest&, const UrlOpener&);

constexpr std::array<std::pair<std::string_view, Command>, 6> command_table = {{
    {"exit_app", exit_app},
    {"open_url", open_url},
    {"engine_path", engine_path},
    {"get_token", get_token},
    {"spawn_engine", spawn_engine_command},
    {"confirm_update", confirm_update},
}};

}  // namespace

bool run_page_command(InvokeRequest& request, const UrlOpener& open_external)
{
    for (const auto& [name, command] : command_table) {
        if (request.command() != name)
            continue;
        command(request, open_external);
        return true;
    }
    return false;
}

bool invoke_handler(InvokeRequest& request)
{
    framework::ApplicationHandle app = request.app();
    return run_page_command(request, [app](const std::string& url) {
        return framework::plugins::open_external(app, url);
    });
}
