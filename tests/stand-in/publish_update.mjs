// Publishes a newer signed release for the run command's update server
// (releases.mjs), or withdraws it.
//
//   node tests/stand-in/publish_update.mjs --settings <build>/generated/build_settings.json [--version X.Y.Z | --withdraw]
//
// Without --version the release is the running version with its patch number
// raised by one.
import { rmSync } from 'node:fs';
import { optionOf, settingsOf } from './command_line.mjs';
import { installerOutputOf, makeRelease, newerReleaseFolderOf } from './releases.mjs';

const argv = process.argv.slice(2);
const settings = settingsOf(argv, 'node publish_update.mjs --settings <build_settings.json> [--version X.Y.Z | --withdraw]');
if (settings.configuration !== 'local') {
  console.error('publish_update: only the local configuration has a stand-in update server');
  process.exit(2);
}

if (argv.includes('--withdraw')) {
  rmSync(newerReleaseFolderOf(settings), { recursive: true, force: true });
  console.log(`publish_update: withdrawn; the stand-in offers ${settings.packageVersion}, the running version`);
  process.exit(0);
}

const [major, minor, patch] = settings.packageVersion.split('.').map(Number);
const version = optionOf(argv, '--version') ?? `${major}.${minor}.${patch + 1}`;
if (!/^\d+\.\d+\.\d+$/.test(version)) {
  console.error(`publish_update: ${version} is no version of the form X.Y.Z`);
  process.exit(2);
}
await makeRelease(settings, version, newerReleaseFolderOf(settings));
rmSync(installerOutputOf(settings), { force: true });
console.log(`publish_update: ${version} published; the next start of bash scripts/run.sh offers it four seconds after start.`);
console.log(`publish_update: its installer writes the arguments it was given to ${installerOutputOf(settings)}`);
