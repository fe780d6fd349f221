// IPC wrappers and the small tools every page uses.
const host = window.__zevoHost;

function call(cmd, args) {
  if (!host) return Promise.reject('host_missing');
  try {
    return Promise.resolve(host.invoke(cmd, args || {}));
  } catch (e) {
    return Promise.reject(String(e));
  }
}

function listen(name, fn) {
  if (host) host.listen(name, fn);
}

const $ = (id) => document.getElementById(id);
const body = document.body;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r()));

function money(q) {
  const v = Number(q) / QUOTA_PER_USD;
  if (v > 0 && v < 0.01) return '<$0.01';
  return '$' + (Number.isFinite(v) ? v : 0).toFixed(2);
}

function int(n) {
  const v = Math.round(Number(n) || 0);
  const s = String(Math.abs(v)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return v < 0 ? '-' + s : s;
}

const pad = (n) => (n < 10 ? '0' : '') + n;

function el(tag, cls, text) {
  const n = document.createElement(tag);
  if (cls) n.className = cls;
  if (text !== undefined && text !== null) n.textContent = String(text);
  return n;
}

// A name that may be long (a key name, a model id): cut with an ellipsis, the
// whole of it on hover.
function cutName(text, cls) {
  const n = el('span', 'cut' + (cls ? ' ' + cls : ''), text);
  n.title = n.textContent;
  return n;
}

const SVG_NS = 'http://www.w3.org/2000/svg';
function svgEl(tag) {
  return document.createElementNS(SVG_NS, tag);
}

function icon(id) {
  const s = svgEl('svg');
  s.setAttribute('class', 'i');
  s.setAttribute('aria-hidden', 'true');
  const u = svgEl('use');
  u.setAttribute('href', '#' + id);
  s.appendChild(u);
  return s;
}

const theme = () => body.dataset.theme;

function monoLead(node, text, model) {
  node.textContent = '';
  text = String(text || '');
  if (model && text.startsWith(model)) {
    node.appendChild(el('span', 'mono', model));
    node.appendChild(document.createTextNode(text.slice(model.length)));
  } else {
    node.textContent = text;
  }
}

function onMark(n, on) {
  n.classList.toggle('on', !!on);
  n.setAttribute(n.getAttribute('role') === 'tab' ? 'aria-selected' : 'aria-pressed', on ? 'true' : 'false');
}

let colorProbe = null;
function cssColor(v) {
  if (!colorProbe) {
    colorProbe = el('span');
    colorProbe.style.display = 'none';
    body.appendChild(colorProbe);
  }
  colorProbe.style.color = '';
  colorProbe.style.color = v;
  return getComputedStyle(colorProbe).color;
}

// Local storage that never throws: a storage failure only loses the memory.
const store = {
  get(k) {
    try { return localStorage.getItem(k); } catch (e) { return null; }
  },
  set(k, v) {
    try { localStorage.setItem(k, v); } catch (e) { /* kept in memory only */ }
  },
  del(k) {
    try { localStorage.removeItem(k); } catch (e) { /* kept in memory only */ }
  },
};

// The one rule for failures of account calls: the caller's own sentence
// unless the error is an ended session, no connection, or a text for the user.
function accountError(e, own) {
  const t = String(e);
  if (t === 'logged_out') {
    onLoggedOut(true);
    return null;
  }
  if (t === 'offline' || t === 'timeout') return '无法连接，请检查网络';
  if (t.startsWith('say:')) return t.slice(4);
  return own;
}
