// The releases that the run command's update server publishes, so that a
// person can walk the update without writing a test. By default it offers a
// signed release of the running version (the shell's check then logs "无可用更新");
// `bash scripts/publish-update.sh` makes a newer one, which it offers instead
// until `bash scripts/publish-update.sh --withdraw`.
//
// A release is a ZIP holding setup.exe, a shell script that writes the arguments
// it was given to <standinReleaseDir>/installer-arguments.txt, one per line, and
// shows them on its standard output (the run command's terminal); it is signed
// with the local configuration's update key.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const releaseFile = 'release.json';

const shellQuoted = (text) => `'${text.replaceAll("'", "'\\''")}'`;

function installerScript(version, output) {
  return `#!/bin/sh
# The stand-in installer of ${version}: it installs nothing.
output=${shellQuoted(output)}
printf '%s\\n' "$@" > "$output"
echo "stand-in installer ${version} started with: $*"
echo "(written to $output)"
`;
}

/** The file that the installer of every release writes its arguments to. */
export const installerOutputOf = (settings) => join(settings.standinReleaseDir, 'installer-arguments.txt');

/**
 * Makes the signed release of `version` in `folder` (emptied first) and
 * records it there. Resolves with { version, packageName, signature }.
 */
export async function makeRelease(settings, version, folder) {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  const content = join(folder, 'content');
  mkdirSync(content);
  writeFileSync(join(content, 'setup.exe'), installerScript(version, installerOutputOf(settings)), { mode: 0o755 });
  writeFileSync(join(content, 'readme.txt'), `The stand-in installer of tarno-tools ${version}.\n`);
  const packageName = `tarno-tools-${version}.zip`;
  const packagePath = join(folder, packageName);
  await run('zip', ['-q', '-j', packagePath, join(content, 'setup.exe'), join(content, 'readme.txt')]);
  await run('minisign', ['-S', '-s', join(settings.standinKeyDir, 'update.key'), '-m', packagePath,
    '-x', `${packagePath}.minisig`, '-t', `stand-in release ${version}`]);
  const release = { version, packageName, signature: readFileSync(`${packagePath}.minisig`).toString('base64') };
  writeFileSync(join(folder, releaseFile), JSON.stringify(release, null, 2) + '\n');
  return release;
}

function readRelease(folder) {
  const file = join(folder, releaseFile);
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : undefined;
}

export const newerReleaseFolderOf = (settings) => join(settings.standinReleaseDir, 'newer');

/**
 * Makes the running version's release and gives the update server's answer
 * for a path: the manifest of the newer release when one is published, else of
 * the running version's, and the packages of both; undefined for other paths.
 */
export async function publishedReleases(settings) {
  const manifestPath = new URL(settings.updateEndpoint).pathname;
  const currentFolder = join(settings.standinReleaseDir, 'current');
  await makeRelease(settings, settings.packageVersion, currentFolder);
  return (path, origin) => {
    const [folder, release] = [newerReleaseFolderOf(settings), currentFolder]
      .map((candidate) => [candidate, readRelease(candidate)])
      .find(([, found]) => found);
    if (path === manifestPath) {
      return {
        json: {
          version: release.version,
          notes: `stand-in release ${release.version}`,
          pub_date: new Date().toISOString(),
          url: `${origin}/releases/${release.packageName}`,
          signature: release.signature,
        },
      };
    }
    if (path === `/releases/${release.packageName}`) return { file: join(folder, release.packageName) };
    return undefined;
  };
}
