#pragma once

#include <string>
#include <utility>
#include <vector>

#include <framework/window_backend.hpp>

// Runs posted tasks at once and records scripts, for a window "main".
class FakeBackend final : public framework::WindowBackend {
public:
    std::vector<std::pair<std::string, std::string>> scripts;  // window label, script
    int quit_code = -1;
    std::vector<std::string> opened_uris;

protected:
    void post_to_ui_impl(std::function<void()> task) override { task(); }
    // Posted tasks run on the poster's thread, so every thread counts as the UI thread.
    bool is_ui_thread_impl() const override { return true; }
    bool has_window_impl(std::string_view label) const override { return label == "main"; }
    framework::Result<void> set_title_impl(std::string_view, const std::string&) override { return {}; }
    framework::Result<void> run_script_impl(std::string_view label, const std::string& script) override
    {
        scripts.emplace_back(std::string(label), script);
        return {};
    }
    framework::Result<void> with_native_webview_impl(std::string_view,
                                                     const std::function<void(framework::NativeWebView&)>&) override
    {
        return {};
    }
    bool quit_impl(int exit_code) override
    {
        quit_code = exit_code;
        return true;
    }
    framework::Result<void> open_uri_impl(const std::string& uri) override
    {
        opened_uris.push_back(uri);
        return {};
    }
};
