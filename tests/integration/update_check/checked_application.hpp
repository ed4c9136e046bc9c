#pragma once

#include <memory>
#include <string>
#include <vector>

#include <framework/application_core.hpp>
#include <framework/plugins/updater.hpp>
#include <nlohmann/json.hpp>

#include "fake_backend.hpp"

// An application of version 3.3.7 with the update client set up for the
// given endpoints, public key and the stand-in's certificate, and any further
// plugins, all initialised, on a fake window backend whose page listens to
// "update-available".
struct CheckedApplication {
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<framework::ApplicationCore> core;
    framework::Result<void> initialised;

    explicit CheckedApplication(const std::vector<std::string>& endpoints, const std::string& public_key = "cHVia2V5",
                                std::vector<std::shared_ptr<framework::Plugin>> plugins = {},
                                std::string identifier = {})
    {
        framework::ApplicationContext context;
        context.package.name = "tarno-tools";
        context.config.identifier = std::move(identifier);
        context.package.version = *framework::SemanticVersion::parse("3.3.7");
        context.config.plugins["updater"] = {{"endpoints", endpoints}, {"pubkey", public_key}};
        framework::plugins::UpdaterOptions options;
        options.extra_ca_file = std::string(STANDIN_KEY_DIR) + "/update-server.crt";
        plugins.insert(plugins.begin(), framework::plugins::make_updater(options));
        core = std::make_shared<framework::ApplicationCore>(std::move(context), std::move(plugins),
                                                            framework::InvokeHandler{}, framework::SetupHook{});
        core->attach_backend(backend);
        initialised = core->initialise_plugins();
        // The page's listener: its id is not needed, events are found by the handler 7.
        (void)core->add_listener("update-available", "main", 7);
    }

    // The payloads of the "update-available" events that reached the page.
    [[nodiscard]] std::vector<nlohmann::json> events() const
    {
        std::vector<nlohmann::json> payloads;
        const std::string marker = "__dispatch(7,";
        for (const auto& [label, script] : backend->scripts) {
            const auto start = script.find(marker);
            if (start == std::string::npos)
                continue;
            const std::string literal = script.substr(start + marker.size(), script.size() - start - marker.size() - 1);
            payloads.push_back(nlohmann::json::parse(literal).at("payload"));
        }
        return payloads;
    }
};
