// The command lines of the stand-in's programs.
import { readFileSync } from 'node:fs';

/** The value after `name` in `argv`, or undefined. */
export function optionOf(argv, name) {
  const index = argv.indexOf(name);
  return index >= 0 ? argv[index + 1] : undefined;
}

/** The build settings of the file after --settings; without one, the usage goes to stderr and the process ends with 2. */
export function settingsOf(argv, usage) {
  const settingsFile = optionOf(argv, '--settings');
  if (!settingsFile) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  return JSON.parse(readFileSync(settingsFile, 'utf8'));
}
