// Page build: one module script and one style sheet with hashed names, and the
// service origins of the build settings compiled in. The settings file is named
// by TT_BUILD_SETTINGS (written by CMake from config/); without it (unit tests)
// harmless placeholder origins are used.
import { readFileSync } from 'node:fs';
import { defineConfig, type Plugin } from 'vitest/config';

interface BuildSettings {
  accountOrigin: string;
  apiOrigin: string;
  siteOrigin: string;
}

function readBuildSettings(): BuildSettings {
  const file = process.env.TT_BUILD_SETTINGS;
  if (!file) {
    return {
      accountOrigin: 'https://account.test',
      apiOrigin: 'https://api.test',
      siteOrigin: 'https://site.test',
    };
  }
  const settings = JSON.parse(readFileSync(file, 'utf8')) as Partial<BuildSettings>;
  for (const name of ['accountOrigin', 'apiOrigin', 'siteOrigin'] as const) {
    if (typeof settings[name] !== 'string' || settings[name] === '') {
      throw new Error(`${file}: ${name} is missing`);
    }
  }
  return settings as BuildSettings;
}

const settings = readBuildSettings();

// The document's markup carries no text that is only white space, so the
// white space between tags goes.
const collapseDocumentWhiteSpace: Plugin = {
  name: 'collapse-document-white-space',
  apply: 'build',
  transformIndexHtml: { order: 'post', handler: (html) => html.replace(/>\s+</g, '><').trim() + '\n' },
};

export default defineConfig({
  base: './',
  plugins: [collapseDocumentWhiteSpace],
  define: {
    __TT_ACCOUNT_ORIGIN__: JSON.stringify(settings.accountOrigin),
    __TT_API_ORIGIN__: JSON.stringify(settings.apiOrigin),
    __TT_SITE_ORIGIN__: JSON.stringify(settings.siteOrigin),
  },
  build: {
    target: 'es2020',
    minify: true,
    modulePreload: false,
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['test/**/*.test.ts'],
    // A page test takes about a second; on a machine with every core busy, many more.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // With every core busy, forked workers' reports to the main process ran
    // into Vitest's 60 s limit for them ("Timeout calling onTaskUpdate");
    // worker threads' did not.
    pool: 'threads',
  },
});
