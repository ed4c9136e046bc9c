// libFuzzer: one page call through the bridge: the request address into the
// command name, the body into JSON within its depth limit, the access check,
// and the argument readers of the framework's plugins and of the program's
// page commands.
//
// Input: one byte that picks the caller (the bits below; a space picks the
// local page of the window "main" with the right key), then the address after
// "ipc://localhost/" up to the first line feed, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <framework/application_core.hpp>
#include <framework/bridge.hpp>
#include <framework/plugins/process.hpp>
#include <framework/plugins/url_opener.hpp>
#include <main_window_access.hpp>

#include "fake_backend.hpp"
#include "lib/invoke_handler.hpp"

namespace {

enum CallerBits : std::uint8_t {
    remote_origin = 0x01,
    no_origin = 0x02,
    byte_body = 0x04,
    other_window = 0x08,
    wrong_key = 0x10,
    whole_address = 0x80,  // the line is the whole request address
};

bool has(std::uint8_t caller, CallerBits bit)
{
    return (caller & bit) != 0;
}

// The process plugin as registered, except that "restart" ends the process by
// design and so is answered here.
class ProcessWithoutRestart final : public framework::Plugin {
public:
    std::string_view name() const override { return m_plugin->name(); }
    bool handle_command(std::string_view command, framework::InvokeRequest& request) override
    {
        if (command == "restart") {
            respond_to_invoke(request, framework::CommandReply::success());
            return true;
        }
        return m_plugin->handle_command(command, request);
    }

private:
    std::shared_ptr<framework::Plugin> m_plugin = framework::plugins::make_process_control();
};

struct Observed {
    int answers = 0;
    bool reached_handler = false;
};

// The program's handler with a recording opener. confirm_update and
// spawn_engine read no argument; the one leaves for a worker thread and the
// other starts a program, so they are answered here.
bool page_command(framework::InvokeRequest& request, Observed& observed)
{
    observed.reached_handler = true;
    if (request.command() == "confirm_update" || request.command() == "spawn_engine") {
        respond_to_invoke(request, framework::CommandReply::success());
        return true;
    }
    return run_page_command(request, [](const std::string& url) -> framework::Result<void> {
        // Only the two web prefixes, exactly, may reach the opener.
        if (!url.starts_with("http://") && !url.starts_with("https://"))
            std::abort();
        return {};
    });
}

void check_answer(const framework::BridgeAnswer& answer)
{
    if (answer.kind == framework::BridgeAnswer::Kind::dropped)
        return;
    if (answer.status != 200 && answer.status != 400)
        std::abort();
    const auto value = nlohmann::json::parse(answer.json_body, nullptr, false);
    // Every answer is JSON, and every failure a text.
    if (value.is_discarded() || (answer.status == 400 && !value.is_string()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const auto authority = permissions::make_access_authority();
    const std::uint8_t caller = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t line_end = rest.find('\n');
    const std::string_view address = rest.substr(0, line_end);
    const std::string_view body = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 1);

    Observed observed;
    framework::ApplicationContext context;
    context.package.name = "Product";
    context.package.version = *framework::SemanticVersion::parse("3.3.7");
    context.config.identifier = "com.example.product";
    context.access_authority = authority;
    auto core = std::make_shared<framework::ApplicationCore>(
        std::move(context),
        std::vector<std::shared_ptr<framework::Plugin>>{framework::plugins::make_url_opener(),
                                                        std::make_shared<ProcessWithoutRestart>()},
        [&observed](framework::InvokeRequest& request) { return page_command(request, observed); }, nullptr);
    core->attach_backend(std::make_shared<FakeBackend>());

    framework::BridgeCall call;
    call.method = "POST";
    call.uri = has(caller, whole_address) ? std::string(address) : "ipc://localhost/" + std::string(address);
    if (!has(caller, no_origin))
        call.origin = has(caller, remote_origin) ? "http://127.0.0.1:27802" : std::string(framework::local_origin);
    call.invoke_key = has(caller, wrong_key) ? std::string(64, '0') : core->invoke_key();
    call.content_type = has(caller, byte_body) ? "application/octet-stream" : "application/json";
    call.body.assign(body.begin(), body.end());
    call.window_label = has(caller, other_window) ? "other" : "main";

    framework::handle_bridge_call(*core, std::move(call), [&observed](framework::BridgeAnswer answer) {
        ++observed.answers;
        check_answer(answer);
    });
    // Exactly one answer per call; a remote page, or a caller without the
    // key, never reaches the program's commands.
    const bool is_remote = has(caller, remote_origin) || has(caller, no_origin);
    if (observed.answers != 1 || (observed.reached_handler && (is_remote || has(caller, wrong_key))))
        std::abort();
    return 0;
}
