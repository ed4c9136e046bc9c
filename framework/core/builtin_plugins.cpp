/*
 * Defines the two plugins the core appends to every application. Each handle_command returns false
 * for a command it does not know, which the bridge turns into a not-found reply, and true once it
 * has answered, whether with a value or an argument error. "app" reports package and framework
 * facts from the context; "event" adds and removes listeners on the core, tied to the calling
 * window.
 */
#include "builtin_plugins.hpp"

#include "framework/application_core.hpp"
#include "framework/command.hpp"

namespace framework {
namespace {

// Reported by the framework_version command, apart from the application's own package version.
constexpr std::string_view framework_version = "1.0.0";

class AppPlugin final : public Plugin {
public:
    std::string_view name() const override { return "app"; }

    bool handle_command(std::string_view command, InvokeRequest& request) override
    {
        const ApplicationContext& context = request.app().context();
        if (command == "version")
            return answer(request, request.app().package_version());
        if (command == "name")
            return answer(request, context.package.name);
        if (command == "identifier")
            return answer(request, context.config.identifier);
        if (command == "framework_version")
            return answer(request, std::string(framework_version));
        if (command == "bundle_type") {
            // A plain executable: no installer format is known at run time.
            respond_to_invoke(request, CommandReply::success(nullptr));
            return true;
        }
        return false;
    }

private:
    // Always true, so a caller answers and reports the command handled in one return.
    static bool answer(InvokeRequest& request, std::string text)
    {
        respond_to_invoke(request, CommandReply::success(std::move(text)));
        return true;
    }
};

class EventPlugin final : public Plugin {
public:
    std::string_view name() const override { return "event"; }

    bool handle_command(std::string_view command, InvokeRequest& request) override
    {
        if (command == "listen")
            return listen(request);
        if (command == "unlisten")
            return unlisten(request);
        return false;
    }

private:
    static bool listen(InvokeRequest& request)
    {
        auto event = take_command_arg_string(request, "listen", "event");
        if (!event)
            return fail(request, event.error());
        auto handler = take_command_arg_u32(request, "listen", "handler");
        if (!handler)
            return fail(request, handler.error());
        // The listener is tied to the calling window and keeps the page's callback id so emit can
        // reach that callback; the returned id is what unlisten needs.
        std::uint32_t id = request.app().core().add_listener(*event, request.window_label(), *handler);
        respond_to_invoke(request, CommandReply::success(id));
        return true;
    }

    static bool unlisten(InvokeRequest& request)
    {
        auto event = take_command_arg_string(request, "unlisten", "event");
        if (!event)
            return fail(request, event.error());
        auto id = take_command_arg_u32(request, "unlisten", "eventId");
        if (!id)
            return fail(request, id.error());
        // Removal needs both the event and the id; a pair that matches nothing still succeeds.
        request.app().core().remove_listener(*event, *id);
        respond_to_invoke(request, CommandReply::success(nullptr));
        return true;
    }

    // An argument error is still an answer, so it returns true and the bridge adds no not-found
    // reply.
    static bool fail(InvokeRequest& request, const Error& error)
    {
        respond_to_invoke(request, CommandReply::failure(error.text));
        return true;
    }
};

}  // namespace

std::vector<std::shared_ptr<Plugin>> make_builtin_plugins()
{
    // find_plugin takes the first name that matches, and the application's plugins come before
    // these.
    return {std::make_shared<AppPlugin>(), std::make_shared<EventPlugin>()};
}

}  // namespace framework
