// The mock host may only answer and emit in the shapes the real host does: the
// answers and events recorded from the real app (fixtures/, written by
// e2e/desktop_contract_test.py) give, for each command and event, the fields
// and types it can send. A mock answer or event with a field the host never
// sends, or a field of another type, is refused, so a page reading such a
// field fails its test.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// host-variants.json is kept by hand: answers the recording does not reach (a
// paused setup, a Claude Code setup that cannot write, a downloaded update),
// written as the host's answer builders make them.
const FILES = ['host-demo.json', 'host-site.json', 'host-filled.json', 'host-download.json', 'host-variants.json'];

// Objects whose keys are data (model ids, amounts, tool names, group ids):
// any key, each value in the shape of the recorded ones.
const MAPS = new Set([
  'setup_options.status', 'setup_models.status', 'market_load.status', 'account_call:topup_info.discount',
]);

// Commands no recording can cover: a modal file chooser waits for a person;
// the update restarts the app.
const UNRECORDED = new Set(['pick_package', 'update_apply']);

// The fields that tell an event's kinds apart; a kind the recordings saw is
// held to its own shapes, any other kind to the shapes of all kinds.
const EVENT_KINDS = { download: ['phase'], 'setup-step': ['step', 'state'], launch: ['phase'], update: ['stage'] };

// Events the recordings leave out: those of the native menu, tray and window,
// and the ones the site view's own script reports.
const UNRECORDED_EVENTS = new Set([
  'menu', 'tray', 'win-focus', 'site-route', 'site-shown', 'site-dialog', 'site-no-email', 'site-loaded',
]);

const typeOf = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);

// A shape: { types: Set, keys: Map name -> shape (objects; '*' for any key of
// a map), items: shape (arrays) }.
function grow(shape, value, where) {
  const s = shape || { types: new Set(), keys: null, items: null, map: MAPS.has(where) };
  const t = typeOf(value);
  s.types.add(t);
  if (t === 'object') {
    s.keys = s.keys || new Map();
    for (const [k, v] of Object.entries(value)) {
      const key = s.map ? '*' : k;
      s.keys.set(key, grow(s.keys.get(key), v, where + '.' + key));
    }
  } else if (t === 'array') {
    for (const v of value) s.items = grow(s.items, v, where + '[]');
  }
  return s;
}

function load() {
  const shapes = new Map();
  for (const file of FILES) {
    const answers = JSON.parse(fs.readFileSync(path.join(__dirname, 'fixtures', file), 'utf8'));
    for (const [key, a] of Object.entries(answers)) {
      // "command@case": another recorded answer of the same command; events
      // are kept as "event:name@kind", "#2".. for more shapes of one kind.
      const name = key.split('@')[0];
      if ('ok' in a) shapes.set(name, grow(shapes.get(name), a.ok, name));
      else if (!shapes.has(name)) shapes.set(name, null);
      if (name.startsWith('event:')) {
        const kind = key.split('#')[0];
        shapes.set(kind, grow(shapes.get(kind), a.ok, name));
      }
    }
  }
  return shapes;
}

const SHAPES = load();

// What in value the host would never send, as "where: why" lines. Parts the
// recordings only saw as null (or not at all, for an error answer) are not
// known, and pass.
function problems(value, shape, where, out) {
  if (!shape || value === null || value === undefined) return out;
  const t = typeOf(value);
  const seen = [...shape.types].filter((x) => x !== 'null');
  if (!seen.length) return out;
  if (!shape.types.has(t)) {
    out.push(`${where}: ${t}, the host sends ${seen.join(' or ')}`);
    return out;
  }
  if (t === 'object' && shape.keys) {
    for (const [k, v] of Object.entries(value)) {
      const sub = shape.keys.get(shape.map ? '*' : k);
      if (!sub && !shape.map) out.push(`${where}.${k}: the host never sends it`);
      else problems(v, sub, `${where}.${k}`, out);
    }
  } else if (t === 'array' && shape.items) {
    value.forEach((v, i) => problems(v, shape.items, `${where}[${i}]`, out));
  }
  return out;
}

// Throws when a mock answer of command name (account_call's by "account_call:op")
// is not one the host could give. Rejections and holds are not answers.
function checkAnswer(name, value) {
  if (value && typeof value === 'object' && ('$reject' in value || '$hold' in value)) return;
  if (name === 'account_call' && value && value.$op) {
    for (const [op, v] of Object.entries(value.$op)) checkAnswer('account_call:' + op, v);
    return;
  }
  if (UNRECORDED.has(name)) return;
  if (!SHAPES.has(name)) throw new Error(`mock answer for ${name}: the real host's answer was never recorded`);
  const out = problems(value, SHAPES.get(name), name, []);
  if (out.length) throw new Error('mock answer unlike the real host\'s:\n  ' + out.join('\n  '));
}

function checkAnswers(answers) {
  for (const [name, value] of Object.entries(answers)) checkAnswer(name, value);
}

// Throws when a mock event is not one the host could send.
function checkEvent(name, payload) {
  if (UNRECORDED_EVENTS.has(name)) return;
  const key = 'event:' + name;
  if (!SHAPES.has(key)) throw new Error(`mock event ${name}: the real host never sent it`);
  const p = payload || {};
  const kind = `${key}@${(EVENT_KINDS[name] || []).map((f) => String(p[f])).join('/')}`;
  const out = problems(payload, SHAPES.get(SHAPES.has(kind) ? kind : key), key, []);
  if (out.length) throw new Error('mock event unlike the real host\'s:\n  ' + out.join('\n  '));
}

module.exports = { checkAnswer, checkAnswers, checkEvent, problems, SHAPES };
