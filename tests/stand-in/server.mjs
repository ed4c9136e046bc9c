// Loopback stand-in for the outside services of the local configuration: the
// account service, the API host and the web site, on the ports of the build
// settings (standinPortBase + 1, + 2, + 3). Tests script its replies through
// a small control interface; a person can walk the pairing through /phone.
//
//   node tests/stand-in/server.mjs --settings <build>/generated/build_settings.json [--port-base N]
//
// So started (the run command), it also runs the update server on + 4 with the
// published releases of releases.mjs.
//
// Route modules. Every tests/stand-in/routes/*.mjs is loaded at start and
// exports `routes`, an array of
//     { service: 'account' | 'api' | 'site',
//       method: 'GET' | 'POST' | ...,
//       path: '/exact/path' | /^\/a\/regexp$/,
//       handle(request, standIn) -> reply | undefined | Promise<...> }
// and optionally `reset(standIn)`, called on every control reset.
// Module routes are consulted before the core routes (so a module may take over
// a core path); a handler answering undefined passes the request on.
//   request: { service, method, path, query (URLSearchParams), headers (lower-case
//              names), body (text), json (parsed body or undefined), match (RegExp match) }
//   standIn: { settings, origins: { account, api, site }, store (a Map shared by
//              all routes, emptied on reset), log (the request log),
//              workbench (the `workbench` option of startStandIn) }
//   reply:   { status = 200, json?, body? (text or Buffer), type?, headers?,
//              delayMs?, drop? (close the connection without an answer) }
//
// Control interface, on every service port (paths under /__standin/):
//   POST /__standin/script  { service, method?, path, replies: [reply, ...] }
//        queues replies for that service and path (exact, or a prefix ending
//        in "*"); each is used once, before any route, then routes answer again.
//   GET  /__standin/log[?service=api]   the requests seen, oldest first:
//        { service, method, path, query, headers, body, at (ms since 1970) }
//   POST /__standin/reset               empties log, scripts and stored state
// Core routes (core_routes.mjs) hold a small pairing store, so the default
// replies walk the whole flow:
//   POST /__standin/confirm { code, userId?, pemmelId? } (account service)
//        confirms a shown code, as the phone app would
//   GET  /phone (account service)       a page that does the same for a person
import { createServer } from 'node:http';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { coreRoutes } from './core_routes.mjs';
import { readBody } from './read_body.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const services = ['account', 'api', 'site'];
const corsHeaders = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type, Authorization, x-user-id',
  'Access-Control-Allow-Private-Network': 'true',
  'Access-Control-Max-Age': '600',
};

function pathMatches(route, path) {
  if (typeof route.path === 'string') return route.path === path ? [path] : null;
  return route.path.exec(path);
}

function scriptMatches(script, service, method, path) {
  if (script.service !== service) return false;
  if (script.method && script.method.toUpperCase() !== method) return false;
  return script.path.endsWith('*') ? path.startsWith(script.path.slice(0, -1)) : script.path === path;
}

async function loadRouteModules() {
  const folder = join(here, 'routes');
  if (!existsSync(folder)) return [];
  const files = readdirSync(folder).filter((name) => name.endsWith('.mjs')).sort();
  return Promise.all(files.map((name) => import(pathToFileURL(join(folder, name)).href)));
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function send(response, reply) {
  if (reply.drop) {
    response.socket?.destroy();
    return;
  }
  let body = reply.body ?? '';
  let type = reply.type;
  if (reply.json !== undefined) {
    body = JSON.stringify(reply.json);
    type ??= 'application/json; charset=utf-8';
  }
  response.writeHead(reply.status ?? 200, {
    ...corsHeaders,
    'Cache-Control': 'no-store',
    'Content-Type': type ?? 'text/plain; charset=utf-8',
    ...(reply.headers ?? {}),
  });
  response.end(body);
}

/**
 * Starts the three services, and the update server of update_server.mjs when
 * that file exists and `withUpdateServer` holds, publishing releases with
 * `publishReleases`. `portBase` overrides the settings' port base.
 * `workbench` shapes the workbench pages (see routes/workbench_protocol.mjs).
 * Resolves with { origins, standIn, close() }.
 */
export async function startStandIn({
  settings, portBase = settings.standinPortBase, host = '127.0.0.1', withUpdateServer = true, publishReleases = false,
  workbench = {},
}) {
  const origins = {
    account: `http://${host}:${portBase + 1}`,
    api: `http://${host}:${portBase + 2}`,
    site: `http://${host}:${portBase + 3}`,
  };
  const scripts = [];
  // The replies are copied, since answering uses them up.
  const addScript = (script) => scripts.push({ ...script, replies: [...script.replies] });
  const standIn = { settings, origins, store: new Map(), log: [], scripts, addScript, workbench };
  const modules = await loadRouteModules();
  const moduleRoutes = modules.flatMap((module) => module.routes ?? []);
  const routes = [...moduleRoutes, ...coreRoutes];

  const control = {
    'POST /__standin/script': (request) => {
      const script = request.json;
      if (!script || !services.includes(script.service) || typeof script.path !== 'string' || !Array.isArray(script.replies)) {
        return { status: 400, json: { message: 'script needs service, path and replies' } };
      }
      addScript(script);
      return { json: { ok: true } };
    },
    'GET /__standin/log': (request) => {
      const service = request.query.get('service');
      return { json: service ? standIn.log.filter((entry) => entry.service === service) : standIn.log };
    },
    'POST /__standin/reset': () => {
      standIn.log.length = 0;
      standIn.store.clear();
      scripts.length = 0;
      for (const module of modules) module.reset?.(standIn);
      return { json: { ok: true } };
    },
  };

  async function answer(service, httpRequest, response) {
    const address = new URL(httpRequest.url, 'http://stand-in');
    const method = httpRequest.method.toUpperCase();
    if (method === 'OPTIONS') {
      send(response, { status: 204 });
      return;
    }
    const text = await readBody(httpRequest);
    const request = {
      service,
      method,
      path: address.pathname,
      query: address.searchParams,
      headers: httpRequest.headers,
      body: text,
      json: parseJson(text),
      match: null,
    };
    const controlHandler = control[`${method} ${request.path}`];
    if (controlHandler) {
      send(response, controlHandler(request));
      return;
    }
    standIn.log.push({
      service, method, path: request.path, query: address.search, headers: httpRequest.headers, body: text, at: Date.now(),
    });

    let reply;
    const script = scripts.find((entry) => scriptMatches(entry, service, method, request.path));
    if (script) {
      reply = script.replies.shift();
      if (script.replies.length === 0) scripts.splice(scripts.indexOf(script), 1);
    }
    for (const route of routes) {
      if (reply) break;
      if (route.service !== service || route.method !== method) continue;
      const match = pathMatches(route, request.path);
      if (!match) continue;
      reply = await route.handle({ ...request, match }, standIn);
    }
    reply ??= { status: 404, json: { message: 'not found' } };
    if (reply.delayMs) await new Promise((resolve) => setTimeout(resolve, reply.delayMs));
    send(response, reply);
  }

  const servers = await Promise.all(
    services.map(
      (service, index) =>
        new Promise((resolve, reject) => {
          const server = createServer((httpRequest, response) => {
            answer(service, httpRequest, response).catch((error) => {
              if (!response.headersSent) send(response, { status: 500, json: { message: String(error) } });
            });
          });
          server.keepAliveTimeout = 1000;
          server.once('error', reject);
          server.listen(portBase + 1 + index, host, () => resolve(server));
        }),
    ),
  );

  let updateServer;
  const updateModule = join(here, 'update_server.mjs');
  if (withUpdateServer && existsSync(updateModule)) {
    const module = await import(pathToFileURL(updateModule).href);
    const start = module.startUpdateServer ?? module.start;
    if (typeof start === 'function') updateServer = await start({ settings, portBase, host, publishReleases });
  }

  return {
    origins,
    standIn,
    async close() {
      await updateServer?.close?.();
      await Promise.all(
        servers.map((server) => new Promise((resolve) => {
          server.closeAllConnections?.();
          server.close(() => resolve());
        })),
      );
    },
  };
}

function parseArguments(argv) {
  const options = {};
  for (let index = 0; index < argv.length; index++) {
    if (argv[index] === '--settings') options.settingsFile = argv[++index];
    else if (argv[index] === '--port-base') options.portBase = Number(argv[++index]);
  }
  return options;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const options = parseArguments(process.argv.slice(2));
  if (!options.settingsFile) {
    console.error('usage: server.mjs --settings <build_settings.json> [--port-base N]');
    process.exit(2);
  }
  const settings = JSON.parse(readFileSync(options.settingsFile, 'utf8'));
  const { origins } = await startStandIn({ settings, portBase: options.portBase ?? settings.standinPortBase, publishReleases: true });
  console.log(`stand-in: account ${origins.account}, api ${origins.api}, site ${origins.site}`);
  console.log(`stand-in: phone page ${origins.account}/phone`);
  const stop = () => process.exit(0);
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
