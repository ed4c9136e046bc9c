#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/os/process.hpp"
#include "framework/result.hpp"
#include "framework/updater/updater.hpp"

namespace framework::updater {

enum class PackageKind { zip, executable, compound_file, unknown };

// The package's kind from its leading bytes alone.
[[nodiscard]] PackageKind detect_package_kind(std::span<const std::uint8_t> package);

// One program argument quoted for an NSIS installer's command line.
[[nodiscard]] std::string quote_nsis_argument(std::string_view argument);

// One program argument escaped for msiexec's LAUNCHAPPARGS value.
[[nodiscard]] std::string escape_msi_argument(std::string_view argument);

// The argument list of an NSIS installer.
[[nodiscard]] std::vector<std::string> nsis_arguments(const AvailableUpdate& update);

// The argument list of msiexec for the package at `package_path`.
[[nodiscard]] std::vector<std::string> msi_arguments(const AvailableUpdate& update,
                                                     const std::filesystem::path& package_path);

// msiexec under SYSTEMROOT, or "msiexec.exe" (looked up in PATH) without it.
[[nodiscard]] std::filesystem::path msiexec_path(const std::optional<std::string>& system_root);

// What install_update() starts.
struct InstallerLaunch {
    std::filesystem::path file;
    std::vector<std::string> arguments;
    std::filesystem::path temporary_folder;
    // The file written from an executable or compound-file package, deleted
    // again when the start fails; empty for an extracted archive.
    std::filesystem::path written_installer;
};

// Puts the installer on disk in a new temporary folder and builds what to
// start. Fails with "invalid updater binary format" (nothing written), "binary
// for the current target not found in the archive", the archive reader's text,
// a refusal of an archive entry that would land outside the folder, or the
// system error text.
[[nodiscard]] Result<InstallerLaunch> prepare_installer(const AvailableUpdate& update, const PackageBytes& package);

// The application's clean-up before exit, which frees what the installer's
// relaunch of the program needs, and the step that takes it back when the
// installer does not start and the program runs on.
struct ExitCleanup {
    std::function<void()> run;
    std::function<void()> take_back;
};

// prepare_installer(), then the clean-up, then the start. Gives the started
// process, or the system error text of a failed start, once the clean-up has
// been taken back (and the written installer file deleted again).
[[nodiscard]] Result<pid_t> launch_installer(const AvailableUpdate& update, const PackageBytes& package,
                                             const ExitCleanup& cleanup);

// launch_installer(), then ends the process at once with exit code 0. Returns
// only with an error. The package must have passed verify_update_signature().
[[nodiscard]] Result<void> install_update(const AvailableUpdate& update, const PackageBytes& package,
                                          const ExitCleanup& cleanup);

}  // namespace framework::updater
