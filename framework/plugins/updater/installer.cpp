/*
 * Turns a downloaded update package into a running installer. prepare_installer looks at the
 * package's leading bytes and makes a private folder under the system temporary folder. It then
 * either extracts a zip archive there and picks an .exe or .msi from it, or writes the whole
 * package out as an .exe or .msi. Last it builds the command: the .exe itself with nsis_arguments,
 * or msiexec with msi_arguments for an .msi. launch_installer runs the caller's clean-up just
 * before starting that command and takes it back if the start fails, and install_update ends the
 * process once the installer has started.
 */
#include "framework/updater/installer.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "framework/os/environment.hpp"
#include "framework/os/file_system.hpp"
#include "framework/os/process.hpp"
#include "framework/os/random.hpp"
#include "framework/updater/archive_extraction.hpp"
#include "framework/utf8_text.hpp"

namespace framework::updater {
namespace {

enum class InstallerKind { nsis, msi };

// True only when the package is at least as long as the prefix and begins with it, so a short read
// never matches a longer prefix.
bool starts_with_bytes(std::span<const std::uint8_t> package, std::initializer_list<std::uint8_t> prefix)
{
    return package.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), package.begin());
}

// The 62 characters from which the temporary folder's six-character random suffix is drawn.
constexpr std::string_view alphanumerics = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The extension after the last dot of a name that does not begin with it.
std::string_view extension_of(std::string_view name)
{
    // rfind takes the last dot, so "app.tar.exe" gives "exe"; a dot at index 0 (".exe") or no dot
    // gives an empty extension. Callers compare the result case-sensitively, so "SETUP.EXE" yields
    // "EXE" and does not match "exe".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

}  // namespace

PackageKind detect_package_kind(std::span<const std::uint8_t> package)
{
    // Only the leading bytes are looked at, in this order, the zip forms first. The longest prefix
    // needs eight bytes, which is why prepare_installer reads eight. A package matching none is
    // unknown and is refused by prepare_installer.
    if (starts_with_bytes(package, {0x50, 0x4B, 0x03, 0x04}) || starts_with_bytes(package, {0x50, 0x4B, 0x05, 0x06})
        || starts_with_bytes(package, {0x50, 0x4B, 0x07, 0x08})
        || starts_with_bytes(package, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}))
        return PackageKind::zip;
    if (starts_with_bytes(package, {0x4D, 0x5A}))
        return PackageKind::executable;
    if (starts_with_bytes(package, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}))
        return PackageKind::compound_file;
    return PackageKind::unknown;
}

std::string quote_nsis_argument(std::string_view argument)
{
    // Quotes the argument only when it is empty or holds a space, tab or slash. Backslashes are
    // counted until the next other character. Before a quote they are doubled and one more is
    // added to escape the quote, so x\"y becomes x\\\"y.
    const bool is_quoted = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    std::string quoted;
    if (is_quoted)
        quoted += '"';
    std::size_t backslashes = 0;
    for (const char character : argument) {
        if (character == '\\') {
            ++backslashes;
        } else {
            if (character == '"')
                quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        quoted += character;
    }
    if (is_quoted) {
        quoted.append(backslashes, '\\');
        quoted += '"';
    }
    return quoted;
}

std::string escape_msi_argument(std::string_view argument)
{
    // An empty argument becomes four quote characters, and one with no space or quote passes
    // unchanged. Otherwise each quote becomes four quotes and the whole is wrapped in doubled
    // quotes, because it goes inside the quoted LAUNCHAPPARGS value: a b becomes ""a b"".
    if (argument.empty())
        return "\"\"\"\"";
    if (argument.find_first_of(" \"") == std::string_view::npos)
        return std::string(argument);
    std::string escaped;
    for (const char character : argument) {
        if (character == '"')
            escaped += "\"\"\"\"";
        else
            escaped += character;
    }
    // For the form -name=value only the value is wrapped, so -k=v w becomes -k=""v w"". The first
    // '=' of the escaped text splits the name from the value.
    const std::size_t equals = escaped.find('=');
    if (escaped.starts_with('-') && equals != std::string::npos)
        return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
    return "\"\"" + escaped + "\"\"";
}

std::vector<std::string> nsis_arguments(const AvailableUpdate& update)
{
    std::vector<std::string> arguments;
    // quiet adds /S and passive adds /P; basicUi and any other mode add no mode switch. /UPDATE is
    // always present. For a restart, /R is added except in basicUi, then /ARGS and the program's
    // arguments from index 1, which skips its own path. The configured installer arguments always
    // go last. For example, passive with program arguments [app, --x] gives /P /UPDATE /R /ARGS
    // --x.
    if (update.install_mode == "quiet")
        arguments.emplace_back("/S");
    else if (update.install_mode == "passive")
        arguments.emplace_back("/P");
    arguments.emplace_back("/UPDATE");
    if (update.restart_after_install) {
        if (update.install_mode != "basicUi")
            arguments.emplace_back("/R");
        arguments.emplace_back("/ARGS");
        for (std::size_t index = 1; index < update.program_arguments.size(); ++index)
            arguments.push_back(quote_nsis_argument(update.program_arguments[index]));
    }
    arguments.insert(arguments.end(), update.installer_arguments.begin(), update.installer_arguments.end());
    return arguments;
}

std::vector<std::string> msi_arguments(const AvailableUpdate& update, const std::filesystem::path& package_path)
{
    // The quotes around the package path are part of the argument text. Any mode other than
    // basicUi or quiet falls back to /passive. The installer arguments come before the relaunch
    // properties. For example, quiet with a restart and program arguments [app, a b] gives /i
    // "pkg.msi" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""a b""".
    std::vector<std::string> arguments{"/i", "\"" + package_path.string() + "\""};
    if (update.install_mode == "basicUi")
        arguments.emplace_back("/qb+");
    else if (update.install_mode == "quiet")
        arguments.emplace_back("/quiet");
    else
        arguments.emplace_back("/passive");
    arguments.emplace_back("/promptrestart");
    arguments.insert(arguments.end(), update.installer_arguments.begin(), update.installer_arguments.end());
    if (update.restart_after_install) {
        arguments.emplace_back("AUTOLAUNCHAPP=True");
        // Arguments from index 1 are joined with single spaces. With only the program's own path,
        // the value is an empty pair of quotes: LAUNCHAPPARGS="".
        std::string value = "LAUNCHAPPARGS=\"";
        for (std::size_t index = 1; index < update.program_arguments.size(); ++index) {
            if (index > 1)
                value += ' ';
            value += escape_msi_argument(update.program_arguments[index]);
        }
        value += '"';
        arguments.push_back(std::move(value));
    }
    return arguments;
}

std::filesystem::path msiexec_path(const std::optional<std::string>& system_root)
{
    // Without a usable SYSTEMROOT only the bare file name is returned; otherwise the path is
    // SYSTEMROOT/System32/msiexec.exe.
    if (!system_root)
        return "msiexec.exe";
    return std::filesystem::path(*system_root) / "System32" / "msiexec.exe";
}

Result<InstallerLaunch> prepare_installer(const AvailableUpdate& update, const PackageBytes& package)
{
    // Up to eight leading bytes are read. A shorter package yields a shorter span, so only
    // prefixes that fit can match. An empty package reads zero bytes and is refused as an invalid
    // format.
    std::array<std::uint8_t, 8> leading{};
    auto leading_count = package.read_at(0, leading);
    if (!leading_count)
        return failure_of(leading_count);
    const PackageKind kind = detect_package_kind(std::span(leading.data(), *leading_count));
    if (kind == PackageKind::unknown)
        return make_error("invalid updater binary format");

    auto temporary = os::temporary_folder();
    if (!temporary)
        return failure_of(temporary);
    // The folder is named application-version-updater-suffix, for example app-1.2.0-updater-
    // followed by six random characters from alphanumerics.
    auto suffix = os::random_text(6, alphanumerics);
    if (!suffix)
        return failure_of(suffix);
    InstallerLaunch launch;
    launch.temporary_folder = *temporary / (update.application_name + "-" + update.version + "-updater-" + *suffix);
    if (auto made = os::make_folder(launch.temporary_folder); !made)
        return failure_of(made);

    InstallerKind installer_kind = InstallerKind::nsis;
    std::filesystem::path installer;
    // For a zip, the first name in the folder listing's order whose extension is exe or msi wins,
    // and other extracted files stay in the folder. written_installer stays empty on this path, so
    // a failed start removes nothing.
    if (kind == PackageKind::zip) {
        if (auto extracted = extract_archive(package, launch.temporary_folder); !extracted)
            return failure_of(extracted);
        auto names = os::list_folder(launch.temporary_folder);
        if (!names)
            return failure_of(names);
        const auto found = std::find_if(names->begin(), names->end(), [](const std::string& name) {
            const std::string_view extension = extension_of(name);
            return extension == "exe" || extension == "msi";
        });
        if (found == names->end())
            return make_error("binary for the current target not found in the archive");
        installer = launch.temporary_folder / *found;
        installer_kind = extension_of(*found) == "msi" ? InstallerKind::msi : InstallerKind::nsis;
        // Archives made elsewhere rarely carry the execute bit.
        if (installer_kind == InstallerKind::nsis) {
            if (auto executable = os::make_executable(installer); !executable)
                return failure_of(executable);
        }
    } else {
        // The executable prefix means an .exe run directly and the compound-file prefix means an
        // .msi. The package is copied whole with mode 0700 (read, write and execute for the owner
        // only), and its path is kept so that a failed start can remove it.
        installer_kind = kind == PackageKind::executable ? InstallerKind::nsis : InstallerKind::msi;
        installer = launch.temporary_folder
                    / (update.application_name + "-" + update.version + "-installer"
                       + (installer_kind == InstallerKind::nsis ? ".exe" : ".msi"));
        if (auto written = package.copy_to_new_file(installer, 0700); !written)
            return failure_of(written);
        launch.written_installer = installer;
    }

    // An .exe is started itself, while an .msi is handed to msiexec with the installer's path as
    // an argument.
    if (installer_kind == InstallerKind::nsis) {
        launch.file = installer;
        launch.arguments = nsis_arguments(update);
    } else {
        // SYSTEMROOT counts only when it is Unicode text.
        std::optional<std::string> system_root = os::environment_variable("SYSTEMROOT");
        if (system_root && !is_valid_utf8(*system_root))
            system_root.reset();
        launch.file = msiexec_path(system_root);
        launch.arguments = msi_arguments(update, installer);
    }
    return launch;
}

Result<pid_t> launch_installer(const AvailableUpdate& update, const PackageBytes& package,
                               const ExitCleanup& cleanup)
{
    // Preparation comes first, so a package that cannot be prepared leaves the program and its
    // clean-up untouched.
    auto launch = prepare_installer(update, package);
    if (!launch)
        return failure_of(launch);
    // Both hooks are optional. The clean-up runs only once the command is ready, immediately
    // before the start.
    if (cleanup.run)
        cleanup.run();
    auto started = os::spawn(launch->file, launch->arguments);
    if (!started) {
        // The program runs on as it was before the clean-up.
        if (cleanup.take_back)
            cleanup.take_back();
        // The failed start is the answer; a file left in the private
        // temporary folder harms nothing.
        if (!launch->written_installer.empty())
            (void)os::remove_file(launch->written_installer);
        return failure_of(started);
    }
    // The installer's process id; nothing here waits for the installer.
    return *started;
}

Result<void> install_update(const AvailableUpdate& update, const PackageBytes& package,
                            const ExitCleanup& cleanup)
{
    // On failure the error is returned and the program keeps running; the process ends only after
    // the installer has started.
    auto started = launch_installer(update, package, cleanup);
    if (!started)
        return failure_of(started);
    // Ends at once, from this worker: no static destructor runs under the
    // other threads, and nothing waits for them.
    std::fflush(nullptr);
    // fflush(nullptr) above writes out every buffered C output stream before the immediate exit.
    os::exit_now(0);
}

}  // namespace framework::updater
