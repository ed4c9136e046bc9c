/*
 * Checks the application context built from the embedded asset table. built_context runs
 * context_thread_body directly on the test thread, and each test then checks one part of the
 * result: the configured and window values, the package version, the updater plugin settings and
 * the access authority. The last two tests go through context_creation_thread, which hands the
 * asset table to a body on a separate thread. One checks that thread and its stack size; the other
 * checks that a failing or throwing body ends the process with code 101 and a fixed last line on
 * standard error.
 */
#include <pthread.h>

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <framework/access_authority.hpp>
#include <framework/asset_table.hpp>

#include "lib/application_context.hpp"
#include "lib/context_creation_thread.hpp"
#include "lib/embedded_assets.hpp"

#include <build_settings.hpp>

namespace {

framework::ApplicationContext built_context()
{
    auto context = context_thread_body(make_embedded_asset_table());
    // EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's fatal assertions only work in
    // functions returning void; the streamed text shows the build error when there is one.
    EXPECT_TRUE(context) << (context ? "" : context.error().text);
    return std::move(*context);
}

TEST(ApplicationContext, HoldsTheConfiguredValues)
{
    framework::ApplicationContext context = built_context();
    const framework::ApplicationConfig& config = context.config;
    ASSERT_EQ(config.windows.size(), 1u);
    const framework::WindowSettings& window = config.windows.front();

    // Each row turns both sides into text, so one loop can compare them all and the label names
    // whichever row differs.
    struct Row {
        const char* what;
        std::string actual;
        std::string expected;
    };
    // Turns a flag into "true" or "false", so a boolean row compares as text.
    auto text = [](bool value) { return std::string(value ? "true" : "false"); };
    // Both sides go through the same std::to_string call, so 1280 becomes "1280.000000" on each
    // side and they match exactly.
    auto number = [](double value) { return std::to_string(value); };
    // Some rows fold several flags together with && or || so that a single row checks they are all
    // true or all false. The bytes rows check encoded lengths in bytes, not characters. min width
    // and min height use value_or(-1), so an unset value shows as -1.000000 and fails against 960
    // or 600.
    const Row rows[] = {
        {"product name", config.product_name, "Pemmel画书"},
        {"product name bytes", std::to_string(config.product_name.size()), "12"},
        {"version", config.version, "3.3.7"},
        {"identifier", config.identifier, "com.tarno.tarnotools"},
        {"main binary name", text(config.main_binary_name.has_value()), "false"},
        {"development url", config.development_url.value_or(""), "http://localhost:1420/"},
        {"front-end folder", config.frontend_folder.string(), "../dist"},
        {"csp", text(config.security.content_security_policy.has_value()), "false"},
        {"dev csp", text(config.security.development_content_security_policy.has_value()), "false"},
        {"freeze prototype", text(config.security.freeze_prototype), "false"},
        {"asset protocol", text(config.security.asset_protocol_enabled), "false"},
        {"asset scope", std::to_string(config.security.asset_protocol_scope.size()), "0"},
        {"global script", text(config.with_global_script), "false"},
        {"icons", config.bundle.icons.size() == 1 ? config.bundle.icons[0] : "", "icons/icon.ico"},
        {"plugin settings", std::to_string(config.plugins.size()), "1"},
        {"label", window.label, "main"},
        {"create", text(window.create), "true"},
        {"url", window.url, "index.html"},
        {"user agent", text(window.user_agent.has_value()), "false"},
        {"drag drop", text(window.drag_drop_enabled), "true"},
        {"center", text(window.center), "false"},
        {"x", text(window.x.has_value() || window.y.has_value()), "false"},
        {"width", number(window.width), number(1280)},
        {"height", number(window.height), number(800)},
        {"min width", number(window.min_width.value_or(-1)), number(960)},
        {"min height", number(window.min_height.value_or(-1)), number(600)},
        {"max size", text(window.max_width.has_value() || window.max_height.has_value()), "false"},
        {"resizable", text(window.resizable && window.maximizable && window.minimizable && window.closable), "true"},
        {"title", window.title, "Pemmel画书"},
        {"fullscreen", text(window.fullscreen), "false"},
        {"focus", text(window.focus && window.focusable), "true"},
        {"transparent/maximized", text(window.transparent || window.maximized), "false"},
        {"visible/decorations", text(window.visible && window.decorations), "true"},
        {"always on top/bottom", text(window.always_on_top || window.always_on_bottom), "false"},
        {"skip taskbar", text(window.skip_taskbar || window.content_protected || window.visible_on_all_workspaces), "false"},
        {"shadow", text(window.shadow), "true"},
        {"incognito", text(window.incognito), "false"},
        {"zoom hotkeys", text(window.zoom_hotkeys_enabled), "false"},
        {"https scheme", text(window.use_https_scheme), "false"},
        {"devtools", text(window.devtools.has_value()), "false"},
        {"javascript disabled", text(window.javascript_disabled), "false"},
        {"link preview", text(window.allow_link_preview), "true"},
        {"data directory", text(window.data_directory.has_value() || window.data_store_identifier.has_value()), "false"},
        {"autofill", text(window.general_autofill_enabled), "true"},
        {"package name", context.package.name, "Pemmel画书"},
        {"package version", context.package.version.to_string(), "3.3.7"},
        {"authors", std::string(context.package.authors), "olvane"},
        {"description", std::string(context.package.description), "Jiv-Tools 壳"},
        {"description bytes", std::to_string(context.package.description.size()), "13"},
        {"package", std::string(context.package.package_name), "tarno-tools"},
        {"application icon", text(context.application_icon.has_value()), "false"},
        {"default icon", std::to_string(context.default_window_icon.width) + "x" + std::to_string(context.default_window_icon.height) + " " + std::to_string(context.default_window_icon.rgba.size()), "16x16 1024"},
        {"page pattern plain", text(context.page_pattern == framework::PagePattern::plain), "true"},
        {"authority", text(context.access_authority != nullptr), "true"},
        {"assets", text(context.assets && context.assets->get("/index.html").has_value()), "true"},
    };
    // The row label is streamed with each comparison, so a failure names its field.
    for (const Row& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.what;
}

// The release must sort above its own pre-release and below 3.3.10. The second check shows that
// components compare as numbers: as text, "3.3.10" would sort before "3.3.7".
TEST(ApplicationContext, VersionIsASemanticVersion)
{
    framework::ApplicationContext context = built_context();
    const framework::SemanticVersion& version = context.package.version;
    EXPECT_EQ(version.major, 3u);
    EXPECT_EQ(version.minor, 3u);
    EXPECT_EQ(version.patch, 7u);
    EXPECT_TRUE(version.pre_release.empty());
    EXPECT_TRUE(version.build.empty());
    auto older = framework::SemanticVersion::parse("3.3.7-rc.1");
    auto newer = framework::SemanticVersion::parse("3.3.10");
    ASSERT_TRUE(older && newer);
    EXPECT_TRUE(version.compare(*older) > 0);
    EXPECT_TRUE(version.compare(*newer) < 0);
}

// The key order is checked by walking the object from begin(). The values are compared with the
// build_settings constants, so the test follows whatever endpoint and key the build is configured
// with.
TEST(ApplicationContext, UpdaterSettingsHoldOneEndpointThenTheKey)
{
    framework::ApplicationContext context = built_context();
    const auto& settings = context.config.plugins.at("updater");
    ASSERT_TRUE(settings.is_object());
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings.begin().key(), "endpoints");
    EXPECT_EQ(std::next(settings.begin()).key(), "pubkey");
    ASSERT_EQ(settings["endpoints"].size(), 1u);
    EXPECT_EQ(settings["endpoints"][0], build_settings::update_endpoint);
    EXPECT_EQ(settings["pubkey"], build_settings::update_pubkey);
}

// The command and window are the same in both calls, and only the caller origin differs: the local
// page is admitted and the remote one is refused with the ACL text.
TEST(ApplicationContext, AuthorityAdmitsTheLocalMainWindowOnly)
{
    framework::ApplicationContext context = built_context();
    auto local = context.access_authority->admit_page_call("plugin:app|version", "main",
                                                           framework::CallerOrigin::local_page);
    EXPECT_TRUE(local);
    auto remote = context.access_authority->admit_page_call("plugin:app|version", "main",
                                                            framework::CallerOrigin::remote_page);
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error().text, "Command plugin:app|version not allowed by ACL");
}

// The lambda stands in for the body. It records the stack size of the thread it runs on, using the
// GNU pthread_getattr_np call, and that thread's id. It then calls context_thread_body, so the
// returned context is a real one.
TEST(ContextCreationThread, BuildsOnAThreadOfItsOwnWithAnEightMebibyteStack)
{
    std::size_t stack_size = 0;
    std::thread::id builder;
    framework::ApplicationContext context =
        context_creation_thread(make_embedded_asset_table(), [&](framework::EmbeddedAssetTable assets) {
            pthread_attr_t attributes;
            // If the attributes cannot be read, stack_size stays 0 and the check below fails.
            if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                pthread_attr_getstacksize(&attributes, &stack_size);
                pthread_attr_destroy(&attributes);
            }
            builder = std::this_thread::get_id();
            return context_thread_body(std::move(assets));
        });
    EXPECT_NE(builder, std::this_thread::get_id());
    // The check is "at least" 8 MiB, so a stack size rounded up by the system still passes.
    EXPECT_GE(stack_size, 8u * 1024 * 1024);
    EXPECT_EQ(context.package.version.to_string(), "3.3.7");
}

TEST(ContextCreationThreadDeathTest, AFailedBuildEndsWithTheFixedLineLastAndCode101)
{
    // The threadsafe style re-runs the test binary for the death test instead of continuing in a
    // plain fork, because the code under test starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ContextThreadBody failing = [](framework::EmbeddedAssetTable) -> framework::Result<framework::ApplicationContext> {
        return framework::make_error("broken");
    };
    const ContextThreadBody throwing = [](framework::EmbeddedAssetTable) -> framework::Result<framework::ApplicationContext> {
        throw std::runtime_error("broken");
    };
    // An error result and a thrown exception must both end the same way.
    for (const ContextThreadBody& body : {failing, throwing}) {
        // The trailing \n$ in the pattern requires the fixed line to be the very last thing
        // written to standard error.
        EXPECT_EXIT((void)context_creation_thread(make_embedded_asset_table(), body), testing::ExitedWithCode(101),
                    "thread 'context-builder' failed: broken\nthe generated application context failed during creation\n$");
    }
}

}  // namespace
