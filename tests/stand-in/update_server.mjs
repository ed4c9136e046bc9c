// Loopback stand-in of the update server: https with the certificate of the
// local configuration, serving manifests and packages that a test scripts.
//
//   node tests/stand-in/update_server.mjs --settings <build>/generated/build_settings.json [--port N]
//
// Listens on standinPortBase + 4 unless a port is given (0 picks a free one);
// prints "update-server listening on <port>" once ready. Unscripted requests get
// 404, unless the server is started with `publishReleases` (the run command's
// stand-in, releases.mjs), which answers them with the published releases.
//
// Control interface (paths under /__standin/):
//   POST /__standin/route  { path, reply }   answers GET <path> with `reply` until reset
//   POST /__standin/reset                    forgets routes and the request log
//   GET  /__standin/log                      the requests seen: { method, path, headers }
//   GET  /__standin/redirect/<n>?to=<path>   302 to redirect/<n-1>, and at 0 to <path>
// reply: { status = 200, json?, body? (text), bodyBase64?, file? (path, streamed),
//          type?, headers?, contentLength? (number or text sent as is, "none" to
//          leave it out), cutAfter? (bytes sent before the connection is dropped),
//          chunkSize?, chunkDelayMs? (a slow body) }
import { createServer } from 'node:https';
import { createReadStream, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { optionOf, settingsOf } from './command_line.mjs';
import { readBody } from './read_body.mjs';
import { publishedReleases } from './releases.mjs';

function bodyOf(reply) {
  if (reply.json !== undefined) return Buffer.from(JSON.stringify(reply.json));
  if (reply.bodyBase64 !== undefined) return Buffer.from(reply.bodyBase64, 'base64');
  if (reply.body !== undefined) return Buffer.from(reply.body);
  return Buffer.alloc(0);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function sendBody(response, body, reply) {
  const limit = reply.cutAfter ?? body.length;
  const chunkSize = reply.chunkSize ?? 64 * 1024;
  let written = Promise.resolve();
  for (let offset = 0; offset < limit; offset += chunkSize) {
    const chunk = body.subarray(offset, Math.min(offset + chunkSize, limit));
    let isBelowLimit = true;
    written = new Promise((resolve) => (isBelowLimit = response.write(chunk, resolve)));
    if (!isBelowLimit) await new Promise((resolve) => response.once('drain', resolve));
    if (reply.chunkDelayMs) await sleep(reply.chunkDelayMs);
  }
  if (reply.cutAfter !== undefined) {
    // The sent bytes leave before the connection drops.
    await written;
    response.socket?.destroy();
    return;
  }
  response.end();
}

async function send(response, reply) {
  const status = reply.status ?? 200;
  const fileSize = reply.file ? statSync(reply.file).size : undefined;
  const body = reply.file ? undefined : bodyOf(reply);
  const headers = {
    'Cache-Control': 'no-store',
    'Content-Type': reply.type ?? (reply.json !== undefined ? 'application/json' : 'application/octet-stream'),
    ...(reply.headers ?? {}),
  };
  const length = reply.contentLength ?? fileSize ?? body.length;
  if (length !== 'none') headers['Content-Length'] = String(length);
  else headers['Transfer-Encoding'] = 'chunked';
  response.writeHead(status, headers);
  if (reply.file) {
    await new Promise((resolve, reject) => {
      createReadStream(reply.file, { highWaterMark: 1024 * 1024 }).on('error', reject).pipe(response).on('finish', resolve);
    });
    return;
  }
  await sendBody(response, body, reply);
}

/**
 * Starts the update server. Resolves with { port, origin, close() }.
 * `port` overrides settings.standinPortBase + 4.
 */
export async function start({
  settings, portBase = settings.standinPortBase, port = portBase + 4, host = '127.0.0.1', publishReleases = false,
}) {
  const keyDir = settings.standinKeyDir;
  let routes = new Map();
  const log = [];
  const releases = publishReleases ? await publishedReleases(settings) : () => undefined;
  let origin;

  const server = createServer(
    { cert: readFileSync(join(keyDir, 'update-server.crt')), key: readFileSync(join(keyDir, 'update-server.key')) },
    (request, response) => {
      answer(request, response).catch((error) => {
        if (!response.headersSent) response.writeHead(500).end(String(error));
        else response.socket?.destroy();
      });
    },
  );

  async function answer(request, response) {
    const address = new URL(request.url, 'https://stand-in');
    const text = await readBody(request);
    if (request.method === 'POST' && address.pathname === '/__standin/route') {
      const { path, reply } = JSON.parse(text);
      routes.set(path, reply);
      return send(response, { json: { ok: true } });
    }
    if (request.method === 'POST' && address.pathname === '/__standin/reset') {
      routes = new Map();
      log.length = 0;
      return send(response, { json: { ok: true } });
    }
    if (request.method === 'GET' && address.pathname === '/__standin/log') return send(response, { json: log });
    log.push({ method: request.method, path: address.pathname + address.search, headers: request.headers });

    const redirect = /^\/__standin\/redirect\/(\d+)$/.exec(address.pathname);
    if (redirect) {
      const remaining = Number(redirect[1]);
      const to = address.searchParams.get('to') ?? '/';
      const next = remaining > 0 ? `/__standin/redirect/${remaining - 1}?to=${encodeURIComponent(to)}` : to;
      return send(response, { status: 302, headers: { Location: next } });
    }
    const reply = request.method === 'GET' ? routes.get(address.pathname) ?? releases(address.pathname, origin) : undefined;
    return send(response, reply ?? { status: 404, body: 'not found', type: 'text/plain' });
  }

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const actualPort = server.address().port;
  origin = `https://${host}:${actualPort}`;
  return {
    port: actualPort,
    origin,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const argv = process.argv.slice(2);
  const settings = settingsOf(argv, 'node update_server.mjs --settings <build_settings.json> [--port N]');
  const port = optionOf(argv, '--port');
  const server = await start({ settings, ...(port !== undefined ? { port: Number(port) } : {}) });
  console.log(`update-server listening on ${server.port}`);
  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
