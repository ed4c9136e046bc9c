/*
 * Checks the pieces the updater uses for Windows installers: NSIS and MSI argument lists built
 * from an AvailableUpdate, the quoting rule for each installer, the msiexec path, package kind
 * detection from leading bytes, placeholder replacement in endpoint URLs, platform keys, and the
 * rules checked by Updater::create.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "framework/updater/installer.hpp"
#include "framework/updater/updater.hpp"

using namespace framework::updater;

namespace {

// Joins the items with single spaces and no leading space; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& list)
{
    std::string text;
    for (const std::string& item : list)
        text += (text.empty() ? "" : " ") + item;
    return text;
}

// The first program argument stands for the executable itself; the expected lists below leave it
// out and pass only the arguments after it.
AvailableUpdate update_with_arguments(std::vector<std::string> program_arguments, std::string mode = "passive")
{
    AvailableUpdate update;
    update.version = "3.4.0";
    update.install_mode = std::move(mode);
    update.program_arguments = std::move(program_arguments);
    return update;
}

TEST(InstallerArguments, NsisAndMsiListsWithoutProgramArguments)
{
    const AvailableUpdate update = update_with_arguments({"/opt/app/shell"});
    // With the passive mode, NSIS gets /P and /R, and MSI gets /passive. With no further program
    // arguments, /ARGS stands alone and LAUNCHAPPARGS is an empty quoted value.
    EXPECT_EQ(joined(nsis_arguments(update)), "/P /UPDATE /R /ARGS");
    EXPECT_EQ(joined(msi_arguments(update, "/tmp/x/app.msi")),
              "/i \"/tmp/x/app.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

TEST(InstallerArguments, ProgramArgumentsAreQuotedPerInstaller)
{
    // NSIS quotes "--mode=a b" as a whole, while MSI doubles the quotes that sit inside the quoted
    // LAUNCHAPPARGS value.
    const AvailableUpdate update = update_with_arguments({"/opt/app/shell", "--mode=a b", "C:\\x\\"});
    EXPECT_EQ(joined(nsis_arguments(update)), "/P /UPDATE /R /ARGS \"--mode=a b\" C:\\x\\");
    EXPECT_EQ(joined(msi_arguments(update, "/tmp/p.msi")),
              "/i \"/tmp/p.msi\" /passive /promptrestart AUTOLAUNCHAPP=True "
              "LAUNCHAPPARGS=\"--mode=\"\"a b\"\" C:\\x\\\"");
}

TEST(InstallerArguments, ModesAndFurtherArguments)
{
    // In basicUi mode, NSIS gets neither /P nor /R, and MSI gets /qb+. The installer arguments
    // follow the /ARGS list for NSIS but come before AUTOLAUNCHAPP for MSI.
    AvailableUpdate update = update_with_arguments({"self", "x"}, "basicUi");
    update.installer_arguments = {"/D=here"};
    EXPECT_EQ(joined(nsis_arguments(update)), "/UPDATE /ARGS x /D=here");
    EXPECT_EQ(joined(msi_arguments(update, "p.msi")),
              "/i \"p.msi\" /qb+ /promptrestart /D=here AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"x\"");
    update.install_mode = "quiet";
    EXPECT_EQ(joined(nsis_arguments(update)), "/S /UPDATE /R /ARGS x /D=here");
    // Index 2 is the mode flag, which follows "/i" and the quoted package path.
    EXPECT_EQ(msi_arguments(update, "p.msi")[2], "/quiet");
}

TEST(InstallerArguments, NsisQuotingRule)
{
    // An empty argument, or one containing whitespace or starting with a slash, is wrapped in
    // quotes. Backslashes directly before a quote are doubled and the quote is escaped. Trailing
    // backslashes are doubled only when the argument is wrapped, so "C:\x\" stays as it is but
    // "C:\my x\" ends in four backslashes before the closing quote.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"/x", "\"/x\""},
        {"C:\\x\\", "C:\\x\\"},
        {"C:\\my x\\", "\"C:\\my x\\\\\""},
        {"say\"hi\"", "say\\\"hi\\\""},
        {"a\\\"b", "a\\\\\\\"b"},
        {"a \\\"b", "\"a \\\\\\\"b\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(quote_nsis_argument(argument), quoted) << argument;
}

TEST(InstallerArguments, MsiEscapingRule)
{
    // An argument containing a space or a quote has the part after any '=' wrapped in doubled
    // quotes, and each inner quote becomes four. For example, in -k="v" the value "v" becomes two
    // quotes, four, v, four and two, which is six quotes on each side of v.
    const std::pair<const char*, const char*> cases[] = {
        {"", "\"\"\"\""},
        {"plain", "plain"},
        {"--mode=a b", "--mode=\"\"a b\"\""},
        {"a b", "\"\"a b\"\""},
        {"say\"hi", "\"\"say\"\"\"\"hi\"\""},
        {"-k=\"v\"", "-k=\"\"\"\"\"\"v\"\"\"\"\"\""},
        {"-k", "-k"},
    };
    for (const auto& [argument, escaped] : cases)
        EXPECT_EQ(escape_msi_argument(argument), escaped) << argument;
}

TEST(InstallerArguments, MsiexecUnderSystemRoot)
{
    // A system root gives that root followed by /System32/msiexec.exe; with no root only the bare
    // name is returned.
    EXPECT_EQ(msiexec_path(std::string("/win")), "/win/System32/msiexec.exe");
    EXPECT_EQ(msiexec_path(std::nullopt), "msiexec.exe");
}

TEST(PackageKind, LeadingBytesDecide)
{
    // Some kinds are found after a prefix: the fourth row's matching bytes start at offset 4, and
    // the fifth row, one byte shorter, is unknown. Rows cut short of a full match, and an empty
    // input, give unknown.
    const std::pair<std::vector<std::uint8_t>, PackageKind> cases[] = {
        {{0x50, 0x4B, 0x03, 0x04, 0}, PackageKind::zip},
        {{0x50, 0x4B, 0x05, 0x06}, PackageKind::zip},
        {{0x50, 0x4B, 0x07, 0x08}, PackageKind::zip},
        {{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}, PackageKind::zip},
        {{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}, PackageKind::unknown},
        {{'M', 'Z'}, PackageKind::executable},
        {{'M', 'Z', 0x90, 0}, PackageKind::executable},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, PackageKind::compound_file},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, PackageKind::unknown},
        {{'M'}, PackageKind::unknown},
        {{}, PackageKind::unknown},
        {{'h', 'e', 'l', 'l', 'o'}, PackageKind::unknown},
    };
    for (const auto& [bytes, kind] : cases)
        EXPECT_EQ(detect_package_kind(bytes), kind) << bytes.size();
}

TEST(Placeholders, EncodedFormsFirstThenPlain)
{
    const auto version = framework::SemanticVersion::parse("3.3.7").value();
    const Platform windows{"windows", "x86_64", "nsis"};
    // Placeholders written in percent-encoded form are replaced as well as the plain ones, as the
    // second call shows with both forms in one URL.
    EXPECT_EQ(replace_placeholders("https://h/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}", version, windows),
              "https://h/windows/x86_64/3.3.7/nsis");
    EXPECT_EQ(replace_placeholders("https://h/%7B%7Btarget%7D%7D-{{target}}?v=%7B%7Bcurrent_version%7D%7D", version,
                                   windows),
              "https://h/windows-windows?v=3.3.7");
    // The bundle type of current_platform() is "unknown" on this build.
    EXPECT_EQ(replace_placeholders("https://h/{{bundle_type}}", version, current_platform()), "https://h/unknown");
    const auto with_build = framework::SemanticVersion::parse("1.0.0-rc.1+b.2").value();
    // The '+' before the build metadata is sent as %2B, so it is not read as a space or a
    // separator in the URL.
    EXPECT_EQ(replace_placeholders("https://h/{{current_version}}", with_build, windows), "https://h/1.0.0-rc.1%2Bb.2");
}

TEST(Placeholders, PlatformKeysInOrder)
{
    // The keys run from most to least specific: first with the bundle type, then without it.
    EXPECT_EQ(platform_keys(Platform{"windows", "x86_64", "nsis"}),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    // The architecture is the build target's; a native build runs on a machine of that name.
    utsname machine{};
    ASSERT_EQ(uname(&machine), 0);
    // With an unknown bundle type, only the key without the bundle suffix is produced.
    EXPECT_EQ(platform_keys(current_platform()), (std::vector<std::string>{"linux-" + std::string(machine.machine)}));
}

TEST(UpdaterSetUp, EndpointRules)
{
    UpdaterSettings settings;
    settings.executable_path = "/opt/app/shell";
    // A missing endpoint list is reported before the executable path is looked at.
    EXPECT_EQ(Updater::create(settings).error().text, "Updater does not have any endpoints set.");
    settings.endpoints = {"https://h/m.json"};
    settings.executable_path = "shell";
    // A relative executable path leaves no folder to extract the package into, so the updater is
    // not created.
    EXPECT_EQ(Updater::create(settings).error().text, "Failed to determine updater package extract path.");
    settings.executable_path = "/opt/app/shell";
    EXPECT_TRUE(Updater::create(settings));
    // The scheme match ignores case, so "HTTPS" passes, and a single http endpoint fails the whole
    // list.
    EXPECT_TRUE(check_endpoints_are_secure({"https://h/a", "https://h/b", "HTTPS://h/c"}));
    EXPECT_EQ(check_endpoints_are_secure({"https://h/a", "http://h/b"}).error().text,
              "The configured updater endpoint must use a secure protocol like `https`.");
}

}  // namespace
