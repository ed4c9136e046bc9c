/*
 * Checks the access authority that decides whether a page call is admitted, given its command
 * name, window label and caller origin, and which plugin and command an admitted "plugin:" call
 * routes to. A table of cases is fed to admit_page_call, and each result is compared with either
 * the exact refusal text or the route. Further tests cover resolve_command_access, an authority
 * built by hand with an application manifest, the split_plugin_command parser, glob matching of
 * window labels, and the fixed counts of the generated permission catalogue and main-window grant.
 */
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "framework/access_authority.hpp"
#include "main_window_access.hpp"

namespace {

using framework::CallerOrigin;

// Short aliases keep each case row on one line; the origin is the only input that separates the
// "remote page is refused everything" rows from the rest.
constexpr CallerOrigin local = CallerOrigin::local_page;
constexpr CallerOrigin remote = CallerOrigin::remote_page;

// One row of the admission table: a non-empty refusal means the call must fail with exactly that
// text, and plugin_route is read only when the call is admitted. Its default lets rows for the
// program's own commands give four fields.
struct AdmissionCase {
    std::string_view command;
    std::string_view window_label;
    CallerOrigin origin;
    // Empty: admitted. Otherwise the refusal text.
    std::string_view refusal;
    // For an admitted plugin call, "<plugin>|<command>" as routed; empty for the handler.
    std::string_view plugin_route = {};
};

TEST(AccessAuthority, AdmitsAndRefusesPageCallsOfTheMainWindow)
{
    const auto authority = permissions::make_access_authority();
    // Refusal texts repeat the command byte for byte. For example, "plugin:app|version " leaves
    // two spaces before "not", and the NUL row uses explicit lengths: a 19-byte command inside a
    // 46-byte text (8 + 19 + 19).
    const AdmissionCase cases[] = {
        // Granted plugin commands from the local page of "main".
        {"plugin:app|version", "main", local, "", "app|version"},
        {"plugin:event|listen", "main", local, "", "event|listen"},
        {"plugin:event|unlisten", "main", local, "", "event|unlisten"},
        {"plugin:shell|open", "main", local, "", "shell|open"},
        {"plugin:process|exit", "main", local, "", "process|exit"},
        {"plugin:window|title", "main", local, "", "window|title"},
        {"plugin:updater|download_and_install", "main", local, "", "updater|download_and_install"},
        // The program's own commands need no grant entry from a local page, in any window.
        {"exit_app", "main", local, ""},
        {"open_url", "main", local, ""},
        {"engine_path", "main", local, ""},
        {"get_token", "main", local, ""},
        {"spawn_engine", "main", local, ""},
        {"confirm_update", "main", local, ""},
        {"get_token", "other", local, ""},
        // Unknown names without the prefix reach the handler, which answers "not found".
        {"no_such_command", "main", local, ""},
        {"PLUGIN:app|version", "main", local, ""},
        {"", "main", local, ""},
        // A remote page is refused everything.
        {"exit_app", "main", remote, "Command exit_app not allowed by ACL"},
        {"get_token", "main", remote, "Command get_token not allowed by ACL"},
        {"confirm_update", "main", remote, "Command confirm_update not allowed by ACL"},
        {"plugin:app|version", "main", remote, "Command plugin:app|version not allowed by ACL"},
        {"plugin:event|listen", "main", remote, "Command plugin:event|listen not allowed by ACL"},
        {"no_such_command", "main", remote, "Command no_such_command not allowed by ACL"},
        // Catalogue commands outside the grant, and malformed plugin names.
        {"plugin:window|close", "main", local, "Command plugin:window|close not allowed by ACL"},
        {"plugin:shell|execute", "main", local, "Command plugin:shell|execute not allowed by ACL"},
        {"plugin:app|app_hide", "main", local, "Command plugin:app|app_hide not allowed by ACL"},
        {"plugin:app", "main", local, "Command plugin:app not allowed by ACL"},
        {"plugin:app|", "main", local, "Command plugin:app| not allowed by ACL"},
        {"plugin:", "main", local, "Command plugin: not allowed by ACL"},
        {"plugin:core:app|version", "main", local, "Command plugin:core:app|version not allowed by ACL"},
        {"plugin:nothing|version", "main", local, "Command plugin:nothing|version not allowed by ACL"},
        // Letter case and whitespace count.
        {"plugin:APP|version", "main", local, "Command plugin:APP|version not allowed by ACL"},
        {"plugin:app|Version", "main", local, "Command plugin:app|Version not allowed by ACL"},
        {"plugin:app|version ", "main", local, "Command plugin:app|version  not allowed by ACL"},
        {std::string_view("plugin:app|version\0", 19), "main", local,
         std::string_view("Command plugin:app|version\0 not allowed by ACL", 46)},
        // Only the window "main" is granted.
        {"plugin:app|version", "Main", local, "Command plugin:app|version not allowed by ACL"},
        {"plugin:app|version", "main2", local, "Command plugin:app|version not allowed by ACL"},
        {"plugin:app|version", "", local, "Command plugin:app|version not allowed by ACL"},
        {"plugin:app|version", "settings", local, "Command plugin:app|version not allowed by ACL"},
    };
    for (const AdmissionCase& row : cases) {
        // One test runs every row, so the trace names the command, window and origin of any
        // failing row.
        SCOPED_TRACE(std::string(row.command) + " from window \"" + std::string(row.window_label) + "\", "
                     + (row.origin == local ? "local" : "remote"));
        const auto admitted = authority->admit_page_call(row.command, row.window_label, row.origin);
        if (!row.refusal.empty()) {
            // This is an ASSERT, so a wrongly admitted row ends the whole test; error() is only
            // read once the missing value is confirmed.
            ASSERT_FALSE(admitted.has_value());
            EXPECT_EQ(admitted.error().text, row.refusal);
            continue;
        }
        // The streamed message is evaluated only when the assertion fails, so error() is read only
        // when there is no value.
        ASSERT_TRUE(admitted.has_value()) << admitted.error().text;
        if (row.plugin_route.empty()) {
            // Own commands and unknown names go to the handler, so they carry no plugin_command.
            EXPECT_FALSE(admitted->plugin_command.has_value());
            continue;
        }
        ASSERT_TRUE(admitted->plugin_command.has_value());
        // Rebuilds "<plugin>|<command>" from the two parts to compare with the row. For example,
        // "plugin:updater|download_and_install" must give "updater" and "download_and_install".
        EXPECT_EQ(std::string(admitted->plugin_command->plugin) + "|" + std::string(admitted->plugin_command->command),
                  row.plugin_route);
    }
}

TEST(AccessAuthority, ResolvesOnlyLocalCallsOfTheGrantedWindow)
{
    const auto authority = permissions::make_access_authority();
    // The same label is passed in both label arguments. The one grant entry for this command names
    // only the window pattern "main" and no webview patterns.
    const auto entries = authority->resolve_command_access("plugin:app|version", "main", "main", local);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].window_patterns.size(), 1u);
    EXPECT_EQ(entries[0].window_patterns[0].text(), "main");
    EXPECT_TRUE(entries[0].webview_patterns.empty());
    // A remote origin or another window resolves to no entries at all, rather than to a refusal.
    EXPECT_TRUE(authority->resolve_command_access("plugin:app|version", "main", "main", remote).empty());
    EXPECT_TRUE(authority->resolve_command_access("plugin:app|version", "other", "other", local).empty());
    // get_token has no grant entry, so nothing resolves, even though admit_page_call admits it
    // from a local page in the first test.
    EXPECT_TRUE(authority->resolve_command_access("get_token", "main", "main", local).empty());
}

// With ApplicationManifest::present, the program's own commands go through the grant like plugin
// commands. get_token, admitted by the default authority, is refused here because only
// "granted_command" is listed.
TEST(AccessAuthority, ApplicationManifestMakesOwnCommandsNeedAGrant)
{
    framework::CommandGrant grant;
    grant["granted_command"].push_back(framework::GrantEntry{{framework::GlobPattern("main")}, {}});
    // The empty first argument and the grant holding a single command for window "main" make this
    // authority independent of the generated permission data.
    const framework::AccessAuthority authority({}, std::move(grant), framework::ApplicationManifest::present);
    EXPECT_TRUE(authority.admit_page_call("granted_command", "main", local).has_value());
    const auto refused = authority.admit_page_call("get_token", "main", local);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "Command get_token not allowed by ACL");
}

// split_plugin_command needs the exact lowercase "plugin:" prefix and splits at the first '|':
// "plugin:shell|open|x" gives "shell" and "open|x". Without a bar, the rest is the plugin and the
// command is empty. Such a split still succeeds even though admit_page_call refuses "plugin:app".
TEST(AccessAuthority, SplitsPluginNamesAndWordsNotFound)
{
    EXPECT_FALSE(framework::split_plugin_command("get_token").has_value());
    EXPECT_FALSE(framework::split_plugin_command("Plugin:app|version").has_value());
    const auto split = framework::split_plugin_command("plugin:shell|open|x");
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->plugin, "shell");
    EXPECT_EQ(split->command, "open|x");
    const auto no_bar = framework::split_plugin_command("plugin:app");
    ASSERT_TRUE(no_bar.has_value());
    EXPECT_EQ(no_bar->plugin, "app");
    EXPECT_EQ(no_bar->command, "");
    EXPECT_EQ(framework::command_not_found("no_such_command").text, "Command no_such_command not found");
}

// Patterns match the whole label and are case sensitive: '*' matches any run including an empty
// one, and '?' matches exactly one character. "a*b*c" against "aXbYbc" matches only if the second
// '*' takes "Yb" so that the final 'c' lines up. The empty pattern matches only the empty label.
TEST(GlobPattern, MatchesLabels)
{
    struct Row {
        std::string_view pattern;
        std::string_view label;
        bool matches;
    };
    const Row rows[] = {
        {"main", "main", true},     {"main", "main2", false}, {"main", "mai", false},  {"main", "Main", false},
        {"main", "", false},        {"*", "", true},          {"*", "anything", true}, {"m*n", "main", true},
        {"m*n", "mainx", false},    {"*-*", "a-b-c", true},   {"?ain", "main", true},  {"?ain", "ain", false},
        {"a*b*c", "aXbYbc", true},  {"", "", true},           {"", "main", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(framework::GlobPattern(std::string(row.pattern)).matches(row.label), row.matches)
            << row.pattern << " vs " << row.label;
    }
}

// The sizes of the catalogue and the grant are a contract of the build's data.
TEST(PermissionData, HasTheCataloguedManifestsAndTheMainWindowGrant)
{
    const framework::PermissionCatalogue catalogue = permissions::make_permission_catalogue();
    // The catalogue has thirteen manifests, the keys of default_set_sizes below.
    EXPECT_EQ(catalogue.manifests().size(), 13u);
    // 348 = 2 × 174, because every command has one allow and one deny permission, as the loop
    // below checks per permission.
    EXPECT_EQ(catalogue.permission_count(), 348u);
    EXPECT_EQ(catalogue.command_count(), 174u);

    const std::map<std::string, std::size_t> default_set_sizes = {
        {"core", 9},       {"core:app", 8},      {"core:event", 4}, {"core:image", 5},
        {"core:menu", 22}, {"core:path", 8},     {"core:resources", 1}, {"core:tray", 12},
        {"core:webview", 4}, {"core:window", 28}, {"process", 2},    {"shell", 1},
        {"updater", 4},
    };
    for (const auto& [key, manifest] : catalogue.manifests()) {
        SCOPED_TRACE(key);
        // Every manifest has a default set named "default" with an empty description and no other
        // permission sets.
        ASSERT_TRUE(manifest.default_set.has_value());
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->description, "");
        EXPECT_EQ(manifest.default_set->permissions.size(), default_set_sizes.at(key));
        EXPECT_TRUE(manifest.permission_sets.empty());
        // Two permissions per command: allow and deny.
        for (const auto& [identifier, permission] : manifest.permissions) {
            EXPECT_EQ(identifier, permission.identifier);
            // Each permission lists exactly one command, on either the allowed or the denied side,
            // never both.
            EXPECT_EQ(permission.allowed_commands.size() + permission.denied_commands.size(), 1u) << identifier;
        }
    }
    const framework::PermissionManifest* app = catalogue.find("core:app");
    // find returns a pointer, so it is checked before the fields of core:app are read.
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->permissions.at("allow-supports-multiple-windows").allowed_commands,
              std::vector<std::string>{"supports_multiple_windows"});
    EXPECT_EQ(app->permissions.at("deny-version").denied_commands, std::vector<std::string>{"version"});
    // The "core" default set lists the nine core:* default sets, and vector equality checks their
    // order as well.
    const std::vector<std::string> core_default = {
        "core:path:default",  "core:event:default",     "core:window:default",
        "core:webview:default", "core:app:default",     "core:image:default",
        "core:resources:default", "core:menu:default", "core:tray:default",
    };
    EXPECT_EQ(catalogue.find("core")->default_set->permissions, core_default);
    EXPECT_EQ(catalogue.find("shell")->default_set->permissions, std::vector<std::string>{"allow-open"});
    const std::vector<std::string> app_default = {
        "allow-version",           "allow-name",          "allow-framework-version", "allow-identifier",
        "allow-bundle-type",       "allow-register-listener", "allow-remove-listener",
        "allow-supports-multiple-windows",
    };
    EXPECT_EQ(app->default_set->permissions, app_default);

    const permissions::MainWindowGrant grant = permissions::make_main_window_grant();
    // 99 is the sum of the per-plugin counts below (8+4+5+22+8+2+1+1+12+4+4+28). Each count equals
    // the default-set size of the matching manifest, so the grant holds one command for each
    // default permission outside the "core" set of sets.
    EXPECT_EQ(grant.size(), 99u);
    std::map<std::string, std::size_t> per_plugin;
    for (const auto& [key, entries] : grant) {
        SCOPED_TRACE(key);
        // Every grant key must parse as a plugin command. Its plugin part is counted, so
        // "plugin:app|version" adds one to "app".
        const auto split = framework::split_plugin_command(key);
        ASSERT_TRUE(split.has_value());
        ++per_plugin[std::string(split->plugin)];
        // Each granted command has a single entry limited to window "main" with no webview
        // patterns, the same shape resolve_command_access returns above.
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_EQ(entries[0].window_patterns.size(), 1u);
        EXPECT_EQ(entries[0].window_patterns[0].text(), "main");
        EXPECT_TRUE(entries[0].webview_patterns.empty());
    }
    const std::map<std::string, std::size_t> expected_per_plugin = {
        {"app", 8},  {"event", 4},     {"image", 5}, {"menu", 22}, {"path", 8},     {"process", 2},
        {"resources", 1}, {"shell", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 28},
    };
    EXPECT_EQ(per_plugin, expected_per_plugin);
}

}  // namespace
