// The shell with one more plugin, for tests only: it injects a test script
// (the file named by TT_PROBE_SCRIPT) into the local page after the bridge,
// with the run's invoke key in `probeInvokeKey`, so a test can drive the real
// web view. With TT_PROBE_COMPOSITING set, the main window's web view uses
// the engine's compositor, and the UI process opens GL as the engine chooses,
// so benchmarks can weigh the shell's choice against it. The release
// executable has no such plugin.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <framework/application_core.hpp>
#include <framework/gtk/native_webview.hpp>
#include <framework/os/environment.hpp>
#include <framework/plugin.hpp>
#include <nlohmann/json.hpp>

#include "lib/run.hpp"

namespace {

class Probe final : public framework::Plugin {
public:
    std::string_view name() const override { return "probe"; }

    framework::Result<void> initialise(const framework::ApplicationHandle& app, const nlohmann::json&) override
    {
        if (const char* failure = std::getenv("TT_PROBE_FAIL_INITIALISE"))
            return framework::make_error(failure);
        const char* path = std::getenv("TT_PROBE_SCRIPT");
        if (!path)
            return {};
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        m_script = "const probeInvokeKey = " + nlohmann::json(app.core().invoke_key()).dump() + ";\n" + text.str();
        if (std::getenv("TT_PROBE_COMPOSITING")) {
            // With the compositor, GL in the UI process is the engine's own choice again.
            for (const std::string& name : framework::os::own_defaults())
                unsetenv(name.c_str());
            app.post_to_ui([app] { use_compositing(app); });
        }
        if (std::getenv("TT_PROBE_EMIT")) {
            // Events from another thread, with text that must arrive as data.
            std::thread([app] {
                for (int tick = 0; tick < 600; ++tick) {
                    app.emit_to_ui("probe-tick", {{"tick", tick}, {"text", "</script>\u2028'\"${x}"}});
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }).detach();
        }
        return {};
    }

    std::string page_script() const override { return m_script; }

private:
    // Runs once the loop runs, when the window exists; the page's first load
    // has only begun.
    static void use_compositing(const framework::ApplicationHandle& app)
    {
        const auto window = app.find_webview_window("main");
        if (!window)
            return;
        const auto use_compositor = [](framework::NativeWebView& webview) {
            webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(webview.view()),
                                                             WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
        };
        app.with_native_webview(*window, use_compositor, {});  // a failure is reported on stderr
    }

    std::string m_script;
};

}  // namespace

int main()
{
    run({std::make_shared<Probe>()});
}
