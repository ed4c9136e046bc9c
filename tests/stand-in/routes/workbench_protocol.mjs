// The workbench pages of the stand-in speak the shell's frame message
// protocol. Each page records every message its parent window sends it and
// sends messages on command:
//   in the page (a test's frame.evaluate, or the buttons for a person):
//     jivSend(type, fields)   posts { type, ...fields } to the parent window
//     jivPost(data)           posts data exactly as given (texts, null, odd shapes)
//     jivReceived             [{ at, origin, data, keys }] in arrival order
//     jivClear()              empties jivReceived
//   on the stand-in (every service port):
//     GET /__standin/frames/received[?page=/help.html]   the same records, with `page`
// A page of the same kind on the account service, /__standin/foreign-workbench.html,
// comes from an origin the shell does not accept messages from.
//
// Benchmarks start the stand-in with the option workbench: { realistic: true }
// (and optionally animate: '<page path>', seconds: N): each page then also
// loads its generated application script (realistic_workbench.mjs) from
// /__standin/workbench-app.js, and the canvas rates the animated page reports
// are kept in the store under 'canvasRates'.
import { escapeHtml, htmlPage, storedValue, workbenchPages } from '../core_routes.mjs';
import { workbenchApplicationScript } from '../realistic_workbench.mjs';

const foreignPage = '/__standin/foreign-workbench.html';

const receivedLog = (standIn) => storedValue(standIn, 'frameReceived', () => []);

// Runs inside the workbench page. Kept free of outside values: the page's
// identity comes from its own address.
function protocolScript() {
  const page = location.pathname;
  const received = [];
  let deductCount = 0;
  window.jivReceived = received;
  window.jivClear = () => {
    received.length = 0;
  };
  window.jivPost = (data) => window.parent.postMessage(data, '*');
  window.jivSend = (type, fields = {}) => window.jivPost({ type, ...fields });

  const list = document.getElementById('received');
  window.addEventListener('message', (event) => {
    if (event.source !== window.parent) return;
    const data = event.data;
    const keys = data !== null && typeof data === 'object' ? Object.keys(data) : [];
    const entry = { at: Date.now(), origin: event.origin, data, keys };
    received.push(entry);
    const line = document.createElement('li');
    line.textContent = JSON.stringify(data);
    list.append(line);
    fetch('/__standin/frames/received', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ page, ...entry }),
    }).catch(() => {});
  });

  const value = (id) => document.getElementById(id).value;
  const actions = {
    'jiv-power-req': () => window.jivSend('jiv-power-req'),
    'jiv-open-ebook': () => window.jivSend('jiv-open-ebook'),
    'jiv-open-url': () => window.jivSend('jiv-open-url', { url: value('url') }),
    'jiv-deduct': () =>
      window.jivSend('jiv-deduct', {
        module: document.title,
        msg: value('deductMsg'),
        amountHint: value('amountHint'),
        reqId: page + '#' + ++deductCount,
      }),
  };
  for (const button of document.querySelectorAll('button[data-send]')) {
    button.addEventListener('click', () => actions[button.dataset.send]());
  }
}

function applicationScriptTag(request, standIn) {
  if (!standIn.workbench?.realistic) return '';
  return `<script src="/__standin/workbench-app.js?page=${encodeURIComponent(request.path)}"></script>`;
}

function workbenchPage(title, request, standIn) {
  return htmlPage(
    title,
    `
<h1>${escapeHtml(title)}</h1>
<p class="query">${escapeHtml(request.query.toString())}</p>
<p>
  <button type="button" data-send="jiv-power-req">请求算力</button>
  <button type="button" data-send="jiv-open-ebook">打开音频</button>
  <input id="url" value="https://example.com/" size="30">
  <button type="button" data-send="jiv-open-url">打开链接</button>
</p>
<p>
  <input id="deductMsg" value="本次生成将扣除Ruvo" size="24">
  <input id="amountHint" value="约 10 Ruvo" size="10">
  <button type="button" data-send="jiv-deduct">扣费确认</button>
</p>
<ol id="received"></ol>
<script>(${protocolScript.toString()})();</script>
${applicationScriptTag(request, standIn)}
`,
  );
}

const recordRoutes = ['account', 'api', 'site'].flatMap((service) => [
  {
    service, method: 'POST', path: '/__standin/frames/received',
    handle: (request, standIn) => {
      if (request.json === undefined) return { status: 400, json: { message: 'JSON body expected' } };
      receivedLog(standIn).push({ service, ...request.json });
      return { json: { ok: true } };
    },
  },
  {
    service, method: 'GET', path: '/__standin/frames/received',
    handle: (request, standIn) => {
      const page = request.query.get('page');
      return { json: receivedLog(standIn).filter((entry) => !page || entry.page === page) };
    },
  },
]);

const applicationRoutes = ['api', 'site'].flatMap((service) => [
  {
    service, method: 'GET', path: '/__standin/workbench-app.js',
    handle: (request, standIn) => {
      const page = request.query.get('page') ?? '';
      const { animate, seconds } = standIn.workbench ?? {};
      return {
        type: 'text/javascript; charset=utf-8',
        headers: { 'Cache-Control': 'max-age=3600' },
        body: workbenchApplicationScript(page, { animate: animate === page, seconds }),
      };
    },
  },
  {
    service, method: 'POST', path: '/__standin/canvas-rate',
    handle: (request, standIn) => {
      storedValue(standIn, 'canvasRates', () => []).push(request.json);
      return { json: { ok: true } };
    },
  },
]);

export const routes = [
  ...Object.entries(workbenchPages).flatMap(([service, pages]) =>
    Object.entries(pages).map(([path, title]) => ({
      service, method: 'GET', path,
      handle: (request, standIn) => workbenchPage(title, request, standIn),
    })),
  ),
  {
    service: 'account', method: 'GET', path: foreignPage,
    handle: (request, standIn) => workbenchPage('foreign', request, standIn),
  },
  ...recordRoutes,
  ...applicationRoutes,
];
