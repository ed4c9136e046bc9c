// The application script of a realistic workbench page, for benchmarks: about
// 300 KB of generated code, like a bundled web application, that builds a DOM
// of a few thousand nodes (toolbar, outline, a table of script lines, an
// inspector) and draws a timeline on a canvas. The code is made from a seeded
// generator, so every page name always gets the same script.
//
// With `animate`, the canvas is redrawn on every animation frame; after a
// warm-up the page counts frames for `seconds` and POSTs
// { page, frames, seconds, clicks } to /__standin/canvas-rate on its own
// origin, and does so again, from a new warm-up, once the page has had its
// third click from real input (`clicks` is the number it had at the report).

const targetBytes = 300 * 1024;

const words = [
  '剧本', '角色', '旁白', '情绪', '配音', '插图', '场景', '音乐', '章节', '段落', '画书', '合成', '导出', '预览',
  'scene', 'voice', 'track', 'layer', 'prompt', 'render', 'queue', 'asset', 'frame', 'batch', 'mixer', 'style',
];

// A small deterministic generator (mulberry32), seeded from the page name.
function generator(name) {
  let state = 0x9e3779b9;
  for (const character of name) state = Math.imul(state ^ character.charCodeAt(0), 0x85ebca6b) >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let value = state;
    value = Math.imul(value ^ (value >>> 15), value | 1);
    value ^= value + Math.imul(value ^ (value >>> 7), value | 61);
    return ((value ^ (value >>> 14)) >>> 0) / 4294967296;
  };
}

function phrase(random, count) {
  const parts = [];
  for (let index = 0; index < count; index++) parts.push(words[Math.floor(random() * words.length)]);
  return parts.join(' ');
}

// One component of the application: builds a small subtree from its props.
function component(random, index) {
  const tag = ['section', 'div', 'article', 'aside'][index % 4];
  const fields = Array.from({ length: 3 + Math.floor(random() * 4) }, (_, field) => `f${field}`);
  const rows = fields
    .map((field) => `    row.append(h('span', { class: 'k' }, ${JSON.stringify(phrase(random, 2))}), h('span', { class: 'v' }, String(props.${field} ?? ${Math.floor(random() * 1000)})));`)
    .join('\n');
  return `
function component${index}(props) {
  // ${phrase(random, 8)}
  const root = h('${tag}', { class: 'cmp cmp-${index % 37}', 'data-id': 'c${index}' });
  const title = h('h4', { class: 'cmp-title' }, ${JSON.stringify(phrase(random, 3))} + ' #' + (props.n ?? ${index}));
  root.append(title);
  const row = h('div', { class: 'cmp-row' });
${rows}
  root.append(row);
  if ((props.n ?? 0) % ${2 + (index % 5)} === 0) root.classList.add('accent');
  return root;
}
registry.set('c${index}', component${index});`;
}

function tableData(random, count) {
  const lines = [];
  for (let index = 0; index < count; index++) {
    lines.push({
      n: index + 1,
      role: phrase(random, 1),
      text: phrase(random, 6 + Math.floor(random() * 6)),
      mood: ['平静', '激动', '悲伤', '欢快', '紧张'][Math.floor(random() * 5)],
      ms: Math.floor(random() * 9000) + 500,
    });
  }
  return lines;
}

// Runs in the page; `data`, `registry` and the components are defined before it.
function applicationMain(animate, seconds) {
  const style = document.createElement('style');
  style.textContent = `
    body { font: 13px sans-serif; margin: 0; color: #1f2d27; }
    .wb { display: grid; grid-template-columns: 220px 1fr 260px; grid-template-rows: 40px 1fr 180px; height: 100vh; }
    .bar { grid-column: 1 / 4; display: flex; gap: 4px; align-items: center; background: linear-gradient(#eef7f1, #dcefe3); }
    .bar button { border: 1px solid #b7d8c4; border-radius: 4px; background: #fff; padding: 2px 6px; }
    .outline, .inspector { overflow: auto; border-right: 1px solid #d6e4dc; }
    .outline li { list-style: none; padding: 1px 0 1px 10px; }
    .table { overflow: auto; }
    .table td { border-bottom: 1px solid #edf2ef; padding: 2px 6px; }
    .cmp { margin: 4px; padding: 4px; border: 1px solid #e4ece7; border-radius: 6px; box-shadow: 0 1px 2px #0001; }
    .cmp.accent { background: #f3fbf6; }
    .k { color: #6b8577; margin-right: 4px; } .v { font-weight: 600; margin-right: 10px; }
    canvas { grid-column: 1 / 4; width: 100%; height: 180px; }`;
  document.head.append(style);

  const root = h('div', { class: 'wb' });
  const bar = h('div', { class: 'bar' });
  for (let index = 0; index < 48; index++) bar.append(h('button', { type: 'button', title: 'tool ' + index }, 'T' + index));
  const outline = h('ul', { class: 'outline' });
  for (let chapter = 0; chapter < 30; chapter++) {
    const item = h('li', {}, '第 ' + (chapter + 1) + ' 章');
    const children = h('ul');
    for (let scene = 0; scene < 12; scene++) children.append(h('li', {}, '场景 ' + (scene + 1)));
    item.append(children);
    outline.append(item);
  }
  const table = h('table', { class: 'table' });
  for (const line of data) {
    table.append(h('tr', {}, [h('td', {}, String(line.n)), h('td', {}, line.role), h('td', {}, line.text),
      h('td', {}, line.mood), h('td', {}, (line.ms / 1000).toFixed(1) + ' s')]));
  }
  const inspector = h('div', { class: 'inspector' });
  let made = 0;
  for (const [, make] of registry) {
    if (made++ % 3 === 0) inspector.append(make({ n: made, f0: made * 3, f1: made * 7 }));
  }
  const canvas = h('canvas', { width: 1200, height: 180 });
  root.append(bar, outline, table, inspector, canvas);
  document.body.append(root);

  const context = canvas.getContext('2d');
  function draw(phase) {
    const gradient = context.createLinearGradient(0, 0, 0, 180);
    gradient.addColorStop(0, '#f7fbf9');
    gradient.addColorStop(1, '#dcefe3');
    context.fillStyle = gradient;
    context.fillRect(0, 0, 1200, 180);
    context.strokeStyle = '#c9ddd1';
    context.beginPath();
    for (let x = 0; x < 1200; x += 24) {
      context.moveTo(x, 0);
      context.lineTo(x, 180);
    }
    context.stroke();
    for (let index = 0; index < data.length; index++) {
      const line = data[index];
      context.fillStyle = `hsla(${(index * 37 + phase) % 360}, 55%, 60%, 0.5)`;
      context.fillRect((index * 53 + phase) % 1200, 20 + (index % 6) * 24, line.ms / 60, 18);
    }
    context.strokeStyle = '#34a06a';
    context.beginPath();
    for (let x = 0; x < 4000; x++) {
      const t = x / 4000;
      const y = 90 + Math.sin(t * 180 + phase / 10) * 40 * Math.sin(t * 7) + Math.sin(t * 1300) * 8;
      if (x === 0) context.moveTo(t * 1200, y);
      else context.lineTo(t * 1200, y);
    }
    context.stroke();
    context.fillStyle = '#2f6b4f';
    context.font = '12px sans-serif';
    for (let x = 0; x < 1200; x += 96) context.fillText(((x + phase) / 96).toFixed(1) + ' s', x + 2, 174);
  }
  draw(0);
  if (!animate) return;

  let frames = 0;
  let counting = false;
  let phase = 0;
  let clicks = 0;
  function tick() {
    phase += 3;
    draw(phase);
    if (counting) frames++;
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
  function count() {
    setTimeout(() => {
      frames = 0;
      counting = true;
      setTimeout(() => {
        counting = false;
        fetch('/__standin/canvas-rate', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ page: location.pathname, frames, seconds, clicks }),
        }).catch(() => {});
      }, seconds * 1000);
    }, 2000);
  }
  count();
  // The third click from real input counts once more.
  document.addEventListener('click', (event) => {
    if (event.isTrusted && ++clicks === 3) count();
  });
}

const helpers = `
const registry = new Map();
function h(tag, attributes = {}, children = []) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  for (const child of Array.isArray(children) ? children : [children])
    element.append(typeof child === 'string' ? document.createTextNode(child) : child);
  return element;
}`;

const cache = new Map();

/** The generated script of the workbench page `name`. */
export function workbenchApplicationScript(name, { animate = false, seconds = 10 } = {}) {
  const key = `${name}|${animate}|${seconds}`;
  if (cache.has(key)) return cache.get(key);
  const random = generator(name);
  const parts = [`'use strict';\n// ${name}\n`, helpers, `const data = ${JSON.stringify(tableData(random, 220))};`];
  let size = parts.reduce((total, part) => total + part.length, 0);
  for (let index = 0; size < targetBytes; index++) {
    const part = component(random, index);
    parts.push(part);
    size += part.length;
  }
  parts.push(`(${applicationMain.toString()})(${JSON.stringify(animate)}, ${JSON.stringify(seconds)});`);
  const script = parts.join('\n');
  cache.set(key, script);
  return script;
}
