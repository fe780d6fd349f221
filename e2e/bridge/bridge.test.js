// The bridge page script in headless Chromium against the local fake site.
// The test plays the app: it installs the script with its config, hands calls
// to the script's ask (bridge_next) as the app does, and reads the replies
// posted to the handler.
'use strict';
const { test, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { createSite, SESSION } = require('./fake_site');

const SCRIPT = fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'bridge.js'), 'utf8');
const NONCE = 'test-nonce-7f3a';
const LOCK = 'new-api:auth-refresh';

const site = createSite();
let context;
let userDataDir;
const boxes = new Map();  // page -> {replies: [], waiters: Map id -> resolve}
let seq = 0;

before(async () => {
  await site.start();
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zevo-e2e-bridge-'));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  await context.exposeBinding('__bridgeOut', ({ page }, posted) => {
    const box = boxes.get(page);
    if (!box) return;
    box.kinds.push(typeof posted);
    const msg = typeof posted === 'string' ? JSON.parse(posted) : posted;
    box.replies.push(msg);
    const waiter = box.waiters.get(msg.args.id);
    if (waiter) { box.waiters.delete(msg.args.id); waiter(msg.args); }
  });
});

after(async () => {
  await context?.close();
  await site.stop();
  fs.rmSync(userDataDir, { recursive: true, force: true });
});

beforeEach(async () => {
  site.reset();
  await context.clearCookies();
  await context.addCookies([{ name: 'session', value: SESSION, url: site.origin }]);
});

afterEach(async () => {
  for (const page of context.pages()) await page.close();
  boxes.clear();
});

// The handler the app registers in the bridge view's script world. Like the
// app, it holds the script's ask for calls until the test hands some, and
// answers it with the text {ok, value} as the reply's rejection.
const HANDLER_SHIM = `(() => {
  const queue = [];
  let waiting = null;
  const hand = () => {
    if (!waiting || !queue.length) return;
    const settle = waiting;
    waiting = null;
    settle(JSON.stringify({ ok: true, value: queue.splice(0) }));
  };
  window.__appCall = (call) => { queue.push(call); hand(); };
  window.__asks = [];
  window.webkit = { messageHandlers: { zevoBridge: { postMessage: (m) => {
    const msg = JSON.parse(m);
    if (msg.cmd !== 'bridge_next') return Promise.resolve().then(() => window.__bridgeOut(m));
    window.__asks.push(msg.args);
    return new Promise((resolve, reject) => {
      waiting = (text) => reject(new Error(text));
      hand();
    });
  } } } };
})();`;

function installScript(cfg) {
  return `${SCRIPT}\n(${JSON.stringify(cfg)});`;
}

async function openBridge({ config = {}, before: setup } = {}) {
  const page = await context.newPage();
  boxes.set(page, { replies: [], kinds: [], waiters: new Map() });
  if (setup) await setup(page);
  await page.addInitScript(HANDLER_SHIM);
  const cfg = Object.assign({ origin: site.origin, handler: 'zevoBridge', nonce: NONCE, refreshTimeoutMs: 5000 }, config);
  await page.addInitScript(installScript(cfg));
  const ready = waitReply(page, 0);
  await page.goto(`${site.origin}/api/status`);
  if (!config.origin) await ready;
  return page;
}

function waitReply(page, id) {
  const box = boxes.get(page);
  const seen = box.replies.find((m) => m.args.id === id);
  if (seen) return Promise.resolve(seen.args);
  return new Promise((resolve) => box.waiters.set(id, resolve));
}

async function call(page, op, args = {}) {
  const id = ++seq;
  const answer = waitReply(page, id);
  await page.evaluate((c) => window.__appCall(c), { id, op, args });
  const reply = await answer;
  assert.equal(reply.nonce, NONCE);
  return reply.payload;
}

async function okOf(page, op, args) {
  const payload = await call(page, op, args);
  assert.ok('ok' in payload, `${op} failed: ${JSON.stringify(payload)}`);
  return payload.ok;
}

async function errorOf(page, op, args) {
  const payload = await call(page, op, args);
  assert.ok('error' in payload, `${op} succeeded: ${JSON.stringify(payload)}`);
  return payload.error;
}

function key(fields) {
  return Object.assign({ status: 1, key: 'sk-ab**cd', group: '', used_quota: 5, remain_quota: 0, unlimited_quota: true,
    expired_time: -1, created_time: 1700000000, accessed_time: 0, model_limits_enabled: false, model_limits: '',
    allow_ips: '', cross_group_retry: false }, fields);
}

// ---------------------------------------------------------------- installation

test('installs once per document on the site origin and signals ready with the nonce', async () => {
  const page = await openBridge();
  const box = boxes.get(page);
  assert.deepEqual(box.replies, [{ cmd: 'bridge_reply', args: { id: 0, payload: { ready: true }, nonce: NONCE } }]);
  assert.deepEqual(box.kinds, ['string'], 'replies are JSON text, so key order survives the handler');
  assert.deepEqual(Object.keys(box.replies[0].args), ['id', 'nonce', 'payload'],
    'id and nonce come before the payload, so the app can answer the call of a reply it cannot read');
  assert.deepEqual(await page.evaluate(() => window.__asks), [{ nonce: NONCE }], 'one ask for calls, with the nonce');
  await page.evaluate(installScript({ origin: site.origin, handler: 'zevoBridge', nonce: 'other' }));
  await page.waitForTimeout(50);
  assert.equal(box.replies.length, 1, 'a second run installs nothing');
  assert.equal(await errorOf(page, 'no_such_op'), 'unknown_op');
  assert.equal(await errorOf(page, 'toString'), 'unknown_op');
  assert.equal(site.log.filter((r) => r.path.startsWith('/api/') && r.path !== '/api/status').length, 0,
    'unknown ops make no request');
  await page.reload();
  await page.waitForFunction(() => !!window.__zevoBridge);
  assert.equal(box.replies.filter((m) => m.args.id === 0).length, 2, 'each load signals ready again');
});

test('another origin or a missing handler installs nothing and asks for no calls', async () => {
  const page = await openBridge({ config: { origin: 'https://example.invalid' } });
  await page.waitForFunction(() => document.readyState === 'complete');
  assert.equal(boxes.get(page).replies.length, 0);
  assert.deepEqual(await page.evaluate(() => window.__asks), []);

  const bare = await context.newPage();
  await bare.addInitScript(installScript({ origin: site.origin, handler: 'zevoBridge', nonce: NONCE }));
  await bare.goto(`${site.origin}/api/status`);
  assert.equal(await bare.evaluate(() => typeof window.__zevoBridge), 'undefined');
});

// ---------------------------------------------------------------- token

test('session always refreshes and reports the masked user or the failure status', async () => {
  const page = await openBridge();
  const cases = [
    [{ email: 'alice@example.com', username: 'alice', display_name: ' bob ' }, { name: 'al***@example.com', initial: 'B' }],
    [{ email: 'a@x.cn', username: 'zed' }, { name: 'a***@x.cn', initial: 'Z' }],
    [{ email: '', username: 'ab', display_name: '' }, { name: 'ab***', initial: 'A' }],
    [{ username: 'élan-user' }, { name: 'él***', initial: 'É' }],
    [{}, { name: '***', initial: 'Z' }],
  ];
  for (const [user, summary] of cases) {
    site.state.user = user;
    assert.deepEqual(await okOf(page, 'session'), { logged_in: true, user: summary });
  }
  assert.equal(site.refreshes().length, cases.length);
  site.state.sessionValid = false;
  assert.deepEqual(await okOf(page, 'session'), { logged_in: false, status: 401 });
});

test('the token is reused until 60 s before it expires', async () => {
  for (const [ttl, refreshes] of [[61, 1], [60, 2]]) {
    site.reset();
    const page = await openBridge({ before: (p) => p.clock.setFixedTime(new Date(1750000000 * 1000)) });
    site.state.now = 1750000000;
    site.state.tokenTtl = ttl;
    await okOf(page, 'balance');
    await okOf(page, 'balance');
    assert.equal(site.refreshes().length, refreshes, `ttl ${ttl}`);
    await page.close();
  }
});

test('refresh retries race answers with growing delays and gives 409 after four', async () => {
  const page = await openBridge();
  const race = { status: 409, code: 'AUTH_REFRESH_RACE' };
  site.state.refreshQueue = [race, race, race, race];
  assert.equal(await errorOf(page, 'models', {}), 'models_409');
  site.log = [];
  site.state.refreshQueue = [race, race];
  assert.equal((await okOf(page, 'session')).logged_in, true);
  assert.equal(site.refreshes().length, 3);

  site.log = [];
  site.state.refreshQueue = [race, race, race, race];
  const started = Date.now();
  assert.deepEqual(await okOf(page, 'session'), { logged_in: false, status: 409 });
  assert.ok(Date.now() - started >= 700, 'waits 80 + 200 + 500 ms between attempts');
  assert.equal(site.refreshes().length, 4);
});

// The delays of the timers the page sets from now on, in window.__delays.
const RECORD_DELAYS = () => {
  const set = window.setTimeout;
  window.__delays = [];
  window.setTimeout = function (fn, ms, ...rest) {
    window.__delays.push(ms);
    return set.call(this, fn, ms, ...rest);
  };
};

test('a session mismatch starts over once without the session header, a second one fails', async () => {
  const page = await openBridge({ before: (p) => p.addInitScript(RECORD_DELAYS) });
  await okOf(page, 'session');
  assert.equal(site.refreshes()[0].sid, null);
  const mismatch = { status: 409, code: 'AUTH_SESSION_MISMATCH' };
  site.log = [];
  site.state.refreshQueue = [mismatch];
  assert.equal((await okOf(page, 'session')).logged_in, true);
  assert.deepEqual(site.refreshes().map((r) => r.sid), ['sid-1', null]);

  site.log = [];
  site.state.refreshQueue = [mismatch, mismatch];
  await page.evaluate(() => { window.__delays = []; });
  assert.deepEqual(await okOf(page, 'session'), { logged_in: false, status: 409 });
  // No wait before starting over: no timer but the refresh's give-up.
  assert.deepEqual(await page.evaluate(() => window.__delays), [5000]);
  assert.deepEqual(site.refreshes().map((r) => r.sid), ['sid-1', null]);
});

test('a 401 on a valid-looking token renews once and repeats the call once', async () => {
  const page = await openBridge();
  await okOf(page, 'balance');
  site.state.tokens.clear();  // the site dropped the token early
  site.log = [];
  assert.deepEqual(await okOf(page, 'balance'), { logged_in: true, quota: 2500000 });
  const selfCalls = site.calls('/api/user/self');
  assert.equal(selfCalls.length, 2);
  assert.notEqual(selfCalls[0].auth, selfCalls[1].auth);
  assert.equal(site.refreshes().length, 1);
  for (const r of site.log) assert.equal(r.cacheControl, 'no-store');
});

test('refreshes wait for the site page holding the shared Web Lock', async () => {
  const bridge = await openBridge();
  const sitePage = await context.newPage();
  await sitePage.goto(`${site.origin}/site.html`);
  site.state.refreshDelayMs = 300;
  // The site's own front end renews under the same lock.
  const siteRefresh = sitePage.evaluate((lock) => navigator.locks.request(lock, async () => {
    window.__siteHolding = true;
    await fetch('/api/user/auth/refresh', { method: 'POST', credentials: 'same-origin' });
  }), LOCK);
  await sitePage.waitForFunction(() => window.__siteHolding === true);
  const balance = await okOf(bridge, 'balance');
  await siteRefresh;
  assert.equal(balance.quota, 2500000);
  assert.equal(site.state.maxRefreshesInFlight, 1, 'never two refreshes at once');
  assert.equal(site.refreshes().length, 2);
});

test('without Web Locks a refresh that meets the site page retries after the race answer', async () => {
  const bridge = await openBridge({
    before: (p) => p.addInitScript(() => Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined })),
  });
  const sitePage = await context.newPage();
  await sitePage.goto(`${site.origin}/site.html`);
  // Long enough that the bridge's refresh meets it even on a loaded machine.
  site.state.refreshDelayMs = 1500;
  const siteRefresh = sitePage.evaluate(() => fetch('/api/user/auth/refresh', { method: 'POST', credentials: 'same-origin' }));
  while (site.state.refreshesInFlight === 0) await new Promise((r) => setTimeout(r, 5));
  assert.equal((await okOf(bridge, 'balance')).logged_in, true);
  await siteRefresh;
  assert.ok(site.refreshes().length >= 3, 'the bridge got a race answer and tried again');
});

test('a refresh that hangs is given up and releases the lock', async () => {
  const page = await openBridge({ config: { refreshTimeoutMs: 500 } });
  site.state.refreshQueue = ['hang'];
  assert.deepEqual(await okOf(page, 'session'), { logged_in: false, status: 0 });
  const free = await page.evaluate((lock) => navigator.locks.request(lock, { ifAvailable: true }, (l) => l !== null), LOCK);
  assert.equal(free, true);
  assert.equal((await okOf(page, 'session')).logged_in, true);
});

test('logged out and unreachable answers', async () => {
  const page = await openBridge();
  site.state.sessionValid = false;
  assert.deepEqual(await okOf(page, 'balance'), { logged_in: false });
  assert.deepEqual(await okOf(page, 'overview'), { logged_in: false });
  for (const op of ['keys_list', 'topup_info', 'topup_list', 'pricing', 'logs', 'user_groups', 'models', 'groups']) {
    assert.equal(await errorOf(page, op), 'logged_out', op);
  }
  assert.equal(await errorOf(page, 'ensure_key', {}), 'logged_out');

  site.state.sessionValid = true;
  site.state.overrides.set('POST /api/user/auth/refresh', 'drop');
  assert.deepEqual(await okOf(page, 'balance'), { logged_in: true, error: 'status_0' });
  assert.equal(await errorOf(page, 'pricing'), 'pricing_0');
  site.state.overrides.clear();
  site.state.overrides.set('GET /api/user/models', 'drop');
  assert.equal(await errorOf(page, 'models'), 'models_0');
});

// ---------------------------------------------------------------- operations

test('overview adds up the week, today and the last four log rows', async () => {
  const page = await openBridge();
  const today = await page.evaluate(() => { const d = new Date(); d.setHours(0, 0, 0, 0); return Math.floor(d / 1000); });
  site.state.usage = [
    { created_at: today + 10, quota: 100, count: 2 },
    { created_at: today - 6 * 86400 + 5, quota: 7, count: 1 },
    { created_at: today - 7 * 86400, quota: 1000, count: 9 },
    { created_at: today - 86400, quota: 30, count: 3 },
  ];
  site.state.logs = Array.from({ length: 6 }, (_, i) => ({
    created_at: 1000 + i, model_name: `m${i}`, token_name: 'Codex 助手', prompt_tokens: 10, completion_tokens: 2, quota: 50,
  }));
  const o = await okOf(page, 'overview');
  assert.deepEqual(o.week, [7, 0, 0, 0, 0, 30, 100]);
  assert.equal(o.today_quota, 100);
  assert.equal(o.today_count, 2);
  assert.equal(o.quota, 2500000);
  assert.deepEqual(o.user, { name: 'al***@example.com', initial: 'B' });
  assert.equal(o.recent.length, 4);
  assert.deepEqual(o.recent[0], { at: 1000, model: 'm0', token: 'Codex 助手', input: 10, output: 2, quota: 50 });
  const data = site.calls('/api/data/self')[0].search;
  assert.match(data, new RegExp(`start_timestamp=${today - 6 * 86400}&end_timestamp=\\d+`));

  site.state.overrides.set('GET /api/log/self', { status: 500, body: {} });
  assert.deepEqual((await okOf(page, 'overview')).recent, []);
  site.state.overrides.set('GET /api/user/self', { status: 502, body: {} });
  assert.deepEqual(await okOf(page, 'overview'), { logged_in: true, error: 'status_502' });
});

test('balance makes one request and reports busy and other failures in its answer', async () => {
  const page = await openBridge();
  await okOf(page, 'session');
  site.log = [];
  assert.deepEqual(await okOf(page, 'balance'), { logged_in: true, quota: 2500000 });
  assert.equal(site.log.length, 1);
  for (const [status, error] of [[429, 'busy'], [500, 'status_500']]) {
    site.state.overrides.set('GET /api/user/self', { status, body: {} });
    assert.deepEqual(await okOf(page, 'balance'), { logged_in: true, error });
  }
});

test('groups, user_groups and models', async () => {
  const page = await openBridge();
  site.state.keys = [key({ id: 5, name: 'Claude Code 助手', group: '' }), key({ id: 6, name: 'Codex 助手', status: 2, group: 'vip' })];
  const groups = [
    { id: 'default', name: '默认分组', ratio: '1' },
    { id: 'vip', name: 'vip', ratio: '' },
    { id: 'auto', name: '自动', ratio: '1.5' },
  ];
  assert.deepEqual(await okOf(page, 'groups', { name: 'Claude Code 助手' }), { groups, own: 'default', current: 'default' });
  assert.deepEqual(await okOf(page, 'groups', { name: 'other' }), { groups, own: 'default', current: '' });
  assert.deepEqual(await okOf(page, 'user_groups'), { groups });
  site.state.overrides.set('GET /api/token/', { status: 500, body: {} });
  assert.equal((await okOf(page, 'groups', {})).current, '', 'a failing key list counts as empty');
  site.state.overrides.set('GET /api/user/self/groups', { status: 500, body: {} });
  assert.equal(await errorOf(page, 'groups', {}), 'groups_500');
  assert.equal(await errorOf(page, 'user_groups'), 'groups_500');

  site.state.models = ['a', 2];
  assert.deepEqual(await okOf(page, 'models', { group: 'a b/c' }), { models: ['a', '2'] });
  assert.deepEqual(await okOf(page, 'models', { group: 7 }), { models: ['a', '2'] });
  assert.deepEqual(site.calls('/api/user/models').map((r) => r.search), ['?group=a%20b%2Fc', '']);
});

test('ensure_key finds, creates, regroups and reveals the tool key', async () => {
  const page = await openBridge();
  // No key yet: create one in the wanted group, then reveal the newest of that name.
  assert.deepEqual(await okOf(page, 'ensure_key', { name: 'Claude Code 助手', group: 'vip' }),
    { key: 'sk-full101', created: true });
  const made = site.calls('/api/token/').find((r) => r.method === 'POST' && r.path === '/api/token/');
  assert.deepEqual(made.body, { name: 'Claude Code 助手', remain_quota: 0, expired_time: -1, unlimited_quota: true,
    model_limits_enabled: false, model_limits: '', allow_ips: '', group: 'vip', auto_groups: [], cross_group_retry: false });

  // A disabled key of that name is not used; any other name means the Codex key.
  site.log = [];
  site.state.keys = [key({ id: 7, name: 'Codex 助手', status: 2 })];
  assert.equal((await okOf(page, 'ensure_key', { name: 'Codex' })).created, true);
  assert.equal(site.state.keys.at(-1).name, 'Codex 助手');

  // Same group (own group when the key has none): no rewrite.
  site.log = [];
  site.state.keys = [key({ id: 8, name: 'Codex 助手', group: '', full: 'sk-already' }), key({ id: 9, name: 'Codex 助手', status: 2 })];
  assert.deepEqual(await okOf(page, 'ensure_key', { group: 'default' }), { key: 'sk-already', created: false });
  assert.deepEqual(await okOf(page, 'ensure_key', { group: '' }), { key: 'sk-already', created: false });
  assert.equal(site.log.filter((r) => r.method === 'PUT').length, 0);

  // Another group: the whole key goes back with only the group changed.
  site.state.keys = [key({ id: 8, name: 'Codex 助手', group: 'vip', cross_group_retry: true, allow_ips: null,
    model_limits: 'gpt-5', model_limits_enabled: true, remain_quota: 9, unlimited_quota: false, expired_time: 1800000000 })];
  await okOf(page, 'ensure_key', { group: 'auto' });
  const put = site.log.find((r) => r.method === 'PUT');
  assert.deepEqual(put.body, { id: 8, name: 'Codex 助手', status: 1, expired_time: 1800000000, remain_quota: 9,
    unlimited_quota: false, model_limits_enabled: true, model_limits: 'gpt-5', allow_ips: '', group: 'auto',
    cross_group_retry: true });

  site.state.keys = [];
  site.state.overrides.set('POST /api/token/', { status: 500, body: {} });
  assert.equal(await errorOf(page, 'ensure_key', {}), 'create_500');
  site.state.overrides.clear();
  site.state.keys = [key({ id: 8, name: 'Codex 助手', group: 'vip' })];
  site.state.overrides.set('PUT /api/token/', { status: 401, body: {} });
  site.state.sessionValid = true;
  assert.equal(await errorOf(page, 'ensure_key', { group: 'x' }), 'group_401');
  site.state.overrides.clear();
  site.state.overrides.set('POST /api/token/8/key', { status: 200, body: { success: true, data: {} } });
  assert.equal(await errorOf(page, 'ensure_key', {}), 'reveal_200');
});

test('top-up info, amount, order, check and list', async () => {
  const page = await openBridge();
  site.state.topupInfo = {
    enable_online_topup: 1, enable_redemption: false, amount_options: [10, '20', 'x', null, Infinity],
    discount: { 10: 0.9 }, topup_link: 5,
    pay_methods: [{ type: 'alipay', name: '支付宝' }, { type: 'stripe', name: 'S' }, { type: 'wxpay' }],
  };
  assert.deepEqual(await okOf(page, 'topup_info'), {
    online: false, redeem: false, options: [10, 20], discount: { 10: 0.9 }, link: '',
    methods: [{ type: 'alipay', name: '支付宝' }, { type: 'wxpay', name: '' }],
  });
  site.state.overrides.set('GET /api/user/topup/info', { status: 503, body: {} });
  assert.equal(await errorOf(page, 'topup_info'), 'topup_info_503');

  assert.deepEqual(await okOf(page, 'topup_amount', { amount: 10.9 }), { money: '73.00' });
  assert.deepEqual(site.calls('/api/user/amount')[0].body, { amount: 10 });

  assert.deepEqual(await okOf(page, 'topup_pay', { amount: 5, method: 'wxpay' }),
    { kind: 'qr', qrcode: 'weixin://wxpay/bizpayurl?pr=abc', trade_no: 'T1' });
  assert.deepEqual(await okOf(page, 'topup_pay', { amount: 5, method: 'WXPAY' }), {
    kind: 'form', url: 'https://pay.example.com/submit.php', trade_no: 'A1',
    params: { out_trade_no: 'A1', money: '7.3', sign: 'x&y', nested: '{"a":1}', none: '' },
  });
  assert.equal(site.calls('/api/user/pay')[1].body.payment_method, 'alipay');
  site.state.overrides.set('POST /api/user/pay', { status: 200, body: { message: 'success', url: 'http://pay.example.com/', data: {} } });
  assert.equal(await errorOf(page, 'topup_pay', { amount: 5 }), 'say:下单失败，请更换支付方式');
  site.state.overrides.set('POST /api/user/pay', { status: 200, body: { message: '余额不足', data: null } });
  assert.equal(await errorOf(page, 'topup_pay', { amount: 5 }), 'say:余额不足');
  site.state.overrides.set('POST /api/user/amount', { status: 200, body: { success: false, data: '金额太小' } });
  assert.equal(await errorOf(page, 'topup_amount', { amount: 1 }), 'say:金额太小');

  site.state.topups = [
    { trade_no: 'A10', amount: 5, money: 36.5, payment_method: 'alipay', create_time: 9, complete_time: 0, status: 'pending' },
    { trade_no: 'A1', amount: 10, money: 73, payment_method: 'wxpay', create_time: 8, complete_time: 12, status: 'success' },
  ];
  const before = site.log.length;
  assert.equal(await errorOf(page, 'topup_check', { trade_no: '' }), 'no_trade');
  assert.equal(site.log.length, before, 'no request without a trade number');
  assert.deepEqual(await okOf(page, 'topup_check', { trade_no: 'A1' }), { status: 'success', amount: 10 });
  assert.deepEqual(await okOf(page, 'topup_check', { trade_no: 'A' }), { status: 'unknown', amount: 0 });

  const list = await okOf(page, 'topup_list', { p: 0, size: 80 });
  assert.equal(site.calls('/api/user/topup/self').at(-1).search, '?p=1&page_size=50');
  assert.deepEqual(list.items[1], { trade_no: 'A1', amount: 10, money: 73, method: 'wxpay', at: 8, done_at: 12, status: 'success' });
  assert.equal(list.total, 2);
});

test('redeem', async () => {
  const page = await openBridge();
  assert.equal(await errorOf(page, 'redeem', { key: '   ' }), 'say:请输入兑换码');
  assert.deepEqual(await okOf(page, 'redeem', { key: ' GOOD ' }), { quota: 500000 });
  assert.equal(await errorOf(page, 'redeem', { key: 'BAD' }), 'say:兑换码无效');
  site.state.overrides.set('POST /api/user/topup', { status: 500, body: {} });
  assert.equal(await errorOf(page, 'redeem', { key: 'BAD' }), 'say:兑换失败');
});

test('keys: list rows, create, update, status, delete, reveal', async () => {
  const page = await openBridge();
  site.state.keys = [{ id: 3, name: 'k', key: 'sk-12**34', status: 1, used_quota: 7, expired_time: null, allow_ips: null }];
  assert.deepEqual(await okOf(page, 'keys_list'), { items: [{ id: 3, name: 'k', key: 'sk-12**34', status: 1, group: '',
    used: 7, remain: 0, unlimited: false, expires: -1, created: 0, accessed: 0, limit_on: false, models: '', ips: '', retry: false }] });

  site.state.keys = [];
  assert.deepEqual(await okOf(page, 'key_create', {
    count: 25, name: `  ${'名'.repeat(60)}  `, models: 'gpt-5, bad model,claude:x/y', ips: '1.2.3.4, ,  5 10.0.0.0/8\n::1',
    unlimited: false, remain: -5, expires: 1800000000.7, limit_on: true, group: 'auto', retry: true,
  }), { made: 20 });
  const created = site.calls('/api/token/').filter((r) => r.method === 'POST').map((r) => r.body);
  assert.equal(created.length, 20);
  assert.equal(created[0].name, `${'名'.repeat(50)}-1`);
  assert.equal(created[19].name, `${'名'.repeat(50)}-20`);
  assert.deepEqual(Object.assign({}, created[0], { name: null }), {
    name: null, remain_quota: 0, unlimited_quota: false, expired_time: 1800000000, model_limits_enabled: true,
    model_limits: 'gpt-5,claude:x/y', allow_ips: '1.2.3.4\n10.0.0.0/8\n::1', group: 'auto', cross_group_retry: true,
  });
  site.state.keys = [];
  assert.deepEqual(await okOf(page, 'key_create', { count: 1, name: 'one' }), { made: 1 });
  assert.equal(site.state.keys[0].name, 'one');
  site.state.keys = [];
  site.state.failKeyCreateAfter = 2;
  assert.deepEqual(await okOf(page, 'key_create', { count: 5 }), { made: 2 });
  assert.equal(site.state.keys[0].name, '新密钥-1');
  assert.equal(await errorOf(page, 'key_create', { count: 1 }), 'say:密钥数量已达上限');

  site.state.keys = [key({ id: 11, name: 'old', group: 'vip', model_limits: 'gpt-5', model_limits_enabled: true,
    allow_ips: '1.2.3.4', unlimited_quota: false, remain_quota: 99, expired_time: 1900000000 })];
  site.log = [];
  assert.deepEqual(await okOf(page, 'key_update', { id: 11, name: 'new' }), { ok: true });
  assert.deepEqual(site.log.find((r) => r.method === 'PUT').body, { id: 11, status: 1, name: 'new', remain_quota: 99,
    unlimited_quota: false, expired_time: 1900000000, model_limits_enabled: true, model_limits: 'gpt-5',
    allow_ips: '1.2.3.4', group: 'vip', cross_group_retry: false });
  assert.equal(await errorOf(page, 'key_update', { id: 12 }), 'say:该密钥已不存在');

  assert.deepEqual(await okOf(page, 'key_status', { id: 11, on: false }), { ok: true });
  assert.equal(site.state.keys[0].status, 2);
  await okOf(page, 'key_status', { id: '11', on: true });
  assert.equal(site.state.keys[0].status, 1);
  assert.equal(await errorOf(page, 'key_status', { id: 99, on: true }), 'say:令牌不存在');

  assert.deepEqual(await okOf(page, 'key_reveal', { id: 11 }), { key: 'sk-full11' });
  assert.equal(await errorOf(page, 'key_reveal', { id: 99 }), 'reveal_200');
  assert.deepEqual(await okOf(page, 'key_delete', { id: 11 }), { ok: true });
  assert.equal(await errorOf(page, 'key_delete', { id: 11 }), 'say:删除失败');
});

test('pricing and usage logs', async () => {
  const page = await openBridge();
  assert.deepEqual(await okOf(page, 'pricing'), { data: [{ model_name: 'gpt-5' }], vendors: [{ id: 1 }],
    group_ratio: { default: 1 }, usable_group: { default: '默认' }, own: 'default' });
  site.state.pricing = { success: true };
  assert.deepEqual(await okOf(page, 'pricing'), { data: [], vendors: [], group_ratio: {}, usable_group: {}, own: 'default' });

  site.state.logs = [
    { created_at: 5, model_name: 'claude-x', token_name: 't', group: 'vip', prompt_tokens: 3, completion_tokens: 4, quota: 9,
      use_time: 2, is_stream: true, other: JSON.stringify({ frt: 812, claude: true, model_ratio: 1.5, completion_ratio: '',
        cache_ratio: '0.1', user_group_ratio: -1, group_ratio: 0.8, cache_tokens: 40 }) },
    { created_at: 6, other: '{broken', is_stream: 1 },
    { created_at: 7, other: { user_group_ratio: 2, group_ratio: 1, claude: 'yes' } },
  ];
  site.state.logTotal = 3;
  site.state.logSum = 123;
  const logs = await okOf(page, 'logs', { p: 2, size: 500, model: 'claude x', token: 'Codex 助手', start: 10.5, end: 0 });
  assert.equal(site.calls('/api/log/self').find((r) => r.path === '/api/log/self').search,
    '?p=2&page_size=100&type=2&model_name=claude%20x&token_name=Codex%20%E5%8A%A9%E6%89%8B&start_timestamp=10');
  assert.equal(site.calls('/api/log/self/stat')[0].search,
    '?type=2&model_name=claude%20x&token_name=Codex%20%E5%8A%A9%E6%89%8B&start_timestamp=10');
  assert.equal(logs.total, 3);
  assert.equal(logs.sum, 123);
  assert.deepEqual(logs.items[0], { at: 5, model: 'claude-x', token: 't', group: 'vip', input: 3, output: 4, quota: 9,
    secs: 2, stream: true, frt: 812, claude: true, model_ratio: 1.5, completion_ratio: null, cache_ratio: 0.1,
    cache_creation_ratio: null, group_ratio: 0.8, model_price: null, cache_tokens: 40, cache_creation_tokens: 0 });
  assert.equal(logs.items[1].stream, false);
  assert.equal(logs.items[1].frt, null);
  assert.equal(logs.items[2].group_ratio, 2);
  assert.equal(logs.items[2].claude, false);

  site.log = [];
  site.state.overrides.set('GET /api/log/self/stat', { status: 500, body: {} });
  assert.equal((await okOf(page, 'logs', { size: 0 })).sum, 0);
  assert.equal(site.calls('/api/log/self')[0].search, '?p=1&page_size=20&type=2');
  site.state.overrides.set('GET /api/log/self', { status: 500, body: {} });
  assert.equal(await errorOf(page, 'logs', {}), 'logs_500');
});

test('logout ends the site session and forgets the token even when the site is unreachable', async () => {
  const page = await openBridge();
  await okOf(page, 'balance');
  site.state.overrides.set('POST /api/user/auth/logout', 'drop');
  assert.deepEqual(await okOf(page, 'logout'), { status: 0 });
  site.state.overrides.clear();
  site.log = [];
  await okOf(page, 'balance');
  assert.equal(site.refreshes().length, 1, 'the token was forgotten');

  site.log = [];
  assert.deepEqual(await okOf(page, 'logout'), { status: 200 });
  const sent = site.log[0];
  assert.equal(sent.sid, 'sid-1');
  assert.match(sent.auth, /^Bearer tok-/);
  assert.deepEqual(await okOf(page, 'balance'), { logged_in: false });
});

test('concurrent operations each answer under their own id', async () => {
  const page = await openBridge();
  site.state.refreshDelayMs = 50;
  const ops = ['balance', 'user_groups', 'keys_list', 'pricing', 'models', 'session'];
  const answers = await Promise.all(ops.map((op) => call(page, op, {})));
  for (const a of answers) assert.ok('ok' in a, JSON.stringify(a));
  assert.equal(site.state.maxRefreshesInFlight, 1, 'renewals are serialised');
});
