/*
 * Provides the "shell" plugin, which answers its "open" command by checking the address and
 * opening it through the backend. It also injects a page script that sends the links it catches to
 * that command.
 */
#include "framework/plugins/url_opener.hpp"

#include "framework/application_core.hpp"
#include "framework/command.hpp"

namespace framework::plugins {
namespace {

// Links with target "_blank" go to "plugin:shell|open" instead of navigating.
constexpr std::string_view link_script = R"js((function () {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', function (event) {
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || link.target !== '_blank' || !link.href) return;
    let protocol;
    try { protocol = new URL(link.href).protocol; } catch (error) { return; }
    if (!schemes.includes(protocol)) return;
    event.preventDefault();
    window.__TT_BRIDGE__.invoke('plugin:shell|open', { path: link.href }).catch(function () {});
  });
})();)js";

class UrlOpener final : public Plugin {
public:
    std::string_view name() const override { return "shell"; }

    bool handle_command(std::string_view command, InvokeRequest& request) override
    {
        // Other commands get no answer here and return false.
        if (command != "open")
            return false;
        auto path = take_command_arg_string(request, "open", "path");
        if (!path) {
            respond_to_invoke(request, CommandReply::failure(path.error().text));
            return true;
        }
        // Rejected addresses are answered with the pattern text and never reach the backend.
        if (!matches_default_open_pattern(*path)) {
            respond_to_invoke(request,
                              CommandReply::failure(
                                  "Scoped command argument at position 0 was found, but failed regex validation " +
                                  std::string(default_open_pattern)));
            return true;
        }
        auto opened = open_external(request.app(), *path);
        // Success answers with null; failure passes on the backend's error text.
        respond_to_invoke(request, opened ? CommandReply::success(nullptr) : CommandReply::failure(opened.error().text));
        return true;
    }

    std::string page_script() const override { return std::string(link_script); }
};

}  // namespace

std::shared_ptr<Plugin> make_url_opener()
{
    return std::make_shared<UrlOpener>();
}

Result<void> open_external(const ApplicationHandle& app, const std::string& url)
{
    WindowBackend* backend = app.core().backend();
    // Without an attached backend the open fails with an error instead of dereferencing null.
    if (!backend)
        return make_error("no desktop backend is attached");
    return backend->open_uri(url);
}

}  // namespace framework::plugins
