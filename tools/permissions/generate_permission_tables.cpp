// Build-time generator of the permission tables.
//
//   generate_permission_tables <catalogue.json> <output.cpp> <capability.json>...
//
// catalogue.json maps each manifest key to {"commands": [...], "default": [...]}.
// Every command gets the permissions "allow-<command>" and "deny-<command>"
// ("_" written as "-"). A capability names the windows (and web views) whose
// local pages it serves and a list of permission references; the generator
// resolves them to command keys "plugin:<plugin>|<command>", where the plugin
// is the manifest key less its "core:" prefix. Any dangling reference, denied
// command or remote capability fails the build with a message.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

struct GeneratedPermission {
    std::string identifier;
    std::string command;
    bool allows;
};

struct Manifest {
    std::vector<std::string> commands;
    std::optional<std::vector<std::string>> default_set;
    std::map<std::string, GeneratedPermission> permissions;
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::set<std::string> command_keys;
};

[[noreturn]] void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

[[nodiscard]] json read_json(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        fail("cannot read " + path);
    return json::parse(file);
}

[[nodiscard]] std::string permission_suffix(std::string command)
{
    for (char& character : command) {
        if (character == '_')
            character = '-';
    }
    return command;
}

[[nodiscard]] std::vector<std::string> string_list(const json& value, const std::string& where)
{
    if (!value.is_array())
        fail(where + " must be a list of texts");
    std::vector<std::string> list;
    for (const json& item : value) {
        if (!item.is_string())
            fail(where + " must be a list of texts");
        list.push_back(item.get<std::string>());
    }
    return list;
}

[[nodiscard]] std::map<std::string, Manifest> read_catalogue(const json& document)
{
    if (!document.is_object())
        fail("the catalogue must be an object of manifests");
    std::map<std::string, Manifest> catalogue;
    for (const auto& [key, value] : document.items()) {
        Manifest manifest;
        manifest.commands = string_list(value.at("commands"), key + ".commands");
        if (value.contains("default"))
            manifest.default_set = string_list(value.at("default"), key + ".default");
        for (const std::string& command : manifest.commands) {
            for (const bool allows : {true, false}) {
                const std::string identifier = (allows ? "allow-" : "deny-") + permission_suffix(command);
                if (!manifest.permissions.emplace(identifier, GeneratedPermission{identifier, command, allows}).second)
                    fail(key + ": permission " + identifier + " twice");
            }
        }
        catalogue.emplace(key, std::move(manifest));
    }
    return catalogue;
}

// Adds the commands that `reference` allows, seen from `manifest_key`.
void resolve_reference(const std::map<std::string, Manifest>& catalogue, const std::string& manifest_key,
                       const std::string& reference, std::set<std::string>& command_keys, int depth)
{
    if (depth > 16)
        fail("permission sets nest too deep at " + reference);
    const std::size_t colon = reference.rfind(':');
    const std::string target_key = colon == std::string::npos ? manifest_key : reference.substr(0, colon);
    const std::string name = colon == std::string::npos ? reference : reference.substr(colon + 1);
    const auto manifest = catalogue.find(target_key);
    if (manifest == catalogue.end())
        fail("no manifest " + target_key + " for " + reference);
    if (name == "default") {
        if (!manifest->second.default_set)
            fail(target_key + " has no default set");
        for (const std::string& inner : *manifest->second.default_set)
            resolve_reference(catalogue, target_key, inner, command_keys, depth + 1);
        return;
    }
    const auto permission = manifest->second.permissions.find(name);
    if (permission == manifest->second.permissions.end())
        fail("no permission " + name + " in " + target_key);
    if (!permission->second.allows)
        fail("denied commands are not supported: " + reference);
    const std::string core_prefix = "core:";
    const std::string plugin =
        target_key.starts_with(core_prefix) ? target_key.substr(core_prefix.size()) : target_key;
    command_keys.insert("plugin:" + plugin + "|" + permission->second.command);
}

[[nodiscard]] Capability read_capability(const std::map<std::string, Manifest>& catalogue, const json& document)
{
    Capability capability;
    capability.identifier = document.at("identifier").get<std::string>();
    if (!document.value("local", false) || document.contains("remote"))
        fail(capability.identifier + ": only capabilities for local pages are supported");
    capability.windows = string_list(document.value("windows", json::array()), capability.identifier + ".windows");
    capability.webviews = string_list(document.value("webviews", json::array()), capability.identifier + ".webviews");
    for (const std::string& reference :
         string_list(document.at("permissions"), capability.identifier + ".permissions")) {
        if (reference.find(':') == std::string::npos)
            fail(capability.identifier + ": reference " + reference + " names no manifest");
        resolve_reference(catalogue, "", reference, capability.command_keys, 0);
    }
    return capability;
}

// A C++ string literal; the data is plain ASCII, anything else is escaped.
[[nodiscard]] std::string literal(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char character : text) {
        if (character == '"' || character == '\\') {
            out += '\\';
            out += static_cast<char>(character);
        } else if (character < 0x20 || character >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", character);
            out += escaped;
        } else {
            out += static_cast<char>(character);
        }
    }
    return out + "\"";
}

void write_table(std::ostream& out, const std::string& type, const std::string& function,
                 const std::vector<std::string>& rows)
{
    if (rows.empty()) {
        out << "std::span<const " << type << "> " << function << "() { return {}; }\n\n";
        return;
    }
    out << "namespace {\nconstexpr " << type << " " << function << "_data[] = {\n";
    for (const std::string& row : rows)
        out << "    {" << row << "},\n";
    out << "};\n}  // namespace\n\n";
    out << "std::span<const " << type << "> " << function << "() { return " << function << "_data; }\n\n";
}

[[nodiscard]] std::string generate(const std::map<std::string, Manifest>& catalogue,
                                   const std::vector<Capability>& capabilities)
{
    std::vector<std::string> manifest_rows;
    std::vector<std::string> permission_rows;
    std::vector<std::string> default_set_rows;
    for (const auto& [key, manifest] : catalogue) {
        manifest_rows.push_back(literal(key) + ", " + (manifest.default_set ? "true" : "false"));
        for (const auto& [identifier, permission] : manifest.permissions) {
            permission_rows.push_back(literal(key) + ", " + literal(identifier) + ", " + literal(permission.command)
                                      + ", PermissionEffect::" + (permission.allows ? "allow" : "deny"));
        }
        for (const std::string& reference : manifest.default_set.value_or(std::vector<std::string>{})) {
            std::set<std::string> ignored;
            resolve_reference(catalogue, key, reference, ignored, 0);  // fails on a dangling reference
            default_set_rows.push_back(literal(key) + ", " + literal(reference));
        }
    }

    std::vector<std::string> pattern_rows;
    std::map<std::string, std::vector<std::size_t>> grants;
    for (std::size_t index = 0; index < capabilities.size(); ++index) {
        for (const std::string& window : capabilities[index].windows)
            pattern_rows.push_back(std::to_string(index) + ", PatternTarget::window, " + literal(window));
        for (const std::string& webview : capabilities[index].webviews)
            pattern_rows.push_back(std::to_string(index) + ", PatternTarget::webview, " + literal(webview));
        for (const std::string& key : capabilities[index].command_keys)
            grants[key].push_back(index);
    }
    std::vector<std::string> grant_rows;
    for (const auto& [key, indices] : grants) {
        for (const std::size_t index : indices)
            grant_rows.push_back(literal(key) + ", " + std::to_string(index));
    }

    std::ostringstream out;
    out << "// Generated from config/permissions by tools/permissions. Do not edit.\n"
           "#include \"permission_rows.hpp\"\n\n"
           "namespace permissions::rows {\n\n";
    write_table(out, "ManifestRow", "manifest_rows", manifest_rows);
    write_table(out, "PermissionRow", "permission_rows", permission_rows);
    write_table(out, "DefaultSetRow", "default_set_rows", default_set_rows);
    write_table(out, "CapabilityPatternRow", "capability_pattern_rows", pattern_rows);
    write_table(out, "GrantRow", "grant_rows", grant_rows);
    out << "}  // namespace permissions::rows\n";
    return out.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file)
        fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " <catalogue.json> <output.cpp> <capability.json>...\n";
        return 2;
    }
    try {
        const std::map<std::string, Manifest> catalogue = read_catalogue(read_json(argv[1]));
        std::vector<Capability> capabilities;
        for (int index = 3; index < argc; ++index)
            capabilities.push_back(read_capability(catalogue, read_json(argv[index])));
        write_file(argv[2], generate(catalogue, capabilities));
    } catch (const std::exception& error) {
        std::cerr << "permission tables: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
