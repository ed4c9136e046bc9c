// Publishes a newer signed release for the run command's update server
// (releases.mjs), or withdraws it.
//
//   node tests/stand-in/publish_update.mjs --settings <build>/generated/build_settings.json [--version X.Y.Z | --withdraw]
//
// Without --version the release is the running version with its patch number
// raised by one.
import { readFileSync, rmSync } from 'node:fs';
import { installerOutputOf, makeRelease, newerReleaseFolderOf } from './releases.mjs';

const argv = process.argv.slice(2);
const option = (name) => {
  const index = argv.indexOf(name);
  return index >= 0 ? argv[index + 1] : undefined;
};
const settingsFile = option('--settings');
if (!settingsFile) {
  console.error('usage: publish_update.mjs --settings <build_settings.json> [--version X.Y.Z | --withdraw]');
  process.exit(2);
}
const settings = JSON.parse(readFileSync(settingsFile, 'utf8'));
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
const version = option('--version') ?? `${major}.${minor}.${patch + 1}`;
if (!/^\d+\.\d+\.\d+$/.test(version)) {
  console.error(`publish_update: ${version} is no version of the form X.Y.Z`);
  process.exit(2);
}
await makeRelease(settings, version, newerReleaseFolderOf(settings));
rmSync(installerOutputOf(settings), { force: true });
console.log(`publish_update: ${version} published; the next start of bash scripts/run.sh offers it four seconds after start.`);
console.log(`publish_update: its installer writes the arguments it was given to ${installerOutputOf(settings)}`);
