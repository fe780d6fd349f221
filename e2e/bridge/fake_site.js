// A local fake of the service site's account API, enough for the bridge page
// script: session cookie, token refresh with its 409 answers, keys, top-up,
// logs, prices. Tests change `site.state` directly and read `site.log`.
'use strict';
const http = require('node:http');

const SESSION = 'sess-1';

function freshState() {
  return {
    now: null,             // fixed Unix seconds for token expiry; null = real clock
    tokenTtl: 3600,
    sessionValid: true,
    sid: 'sid-1',
    tokens: new Set(),
    tokenSeq: 0,
    refreshQueue: [],      // forced refresh answers: {status, code} or 'hang'
    refreshDelayMs: 0,
    refreshesInFlight: 0,
    maxRefreshesInFlight: 0,
    overrides: new Map(),  // "METHOD path-prefix" -> {status, body} or 'drop'
    user: { id: 1, username: 'alice', email: 'alice@example.com', display_name: ' bob ', quota: 2500000, group: 'default' },
    groups: { default: { desc: '默认分组', ratio: 1 }, vip: { desc: '', ratio: null }, auto: { desc: '自动', ratio: 1.5 } },
    models: ['claude-sonnet-4', 'gpt-5'],
    usage: [],
    logs: [],
    logTotal: 0,
    logSum: 0,
    keys: [],
    keySeq: 100,
    topups: [],
    topupInfo: null,
    pricing: { success: true, data: [{ model_name: 'gpt-5' }], vendors: [{ id: 1 }], group_ratio: { default: 1 }, usable_group: { default: '默认' } },
    failKeyCreateAfter: Infinity,
    grantSession: false,   // /api/status hands out the session cookie (a stand-in for signing in)
    pages: {},             // path -> HTML of a site page (the sign-in page of the desktop tests)
  };
}

// control: also answer "/__ctl/state" (POST: merge simple fields into the
// state; GET: the state's simple fields) and "/__ctl/log", for tests that run
// the site in another process.
function createSite({ control = false } = {}) {
  const site = { state: freshState(), log: [] };
  site.reset = () => { site.state = freshState(); site.log = []; };
  site.refreshes = () => site.log.filter((r) => r.path === '/api/user/auth/refresh');
  site.calls = (prefix) => site.log.filter((r) => r.path.startsWith(prefix));

  function now() { return site.state.now ?? Math.floor(Date.now() / 1000); }

  function send(res, status, body) {
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    res.writeHead(status, { 'Content-Type': typeof body === 'string' ? 'text/html; charset=utf-8' : 'application/json' });
    res.end(text);
  }

  function hasSession(req) {
    return site.state.sessionValid && /(?:^|;\s*)session=sess-1(?:;|$)/.test(req.headers.cookie || '');
  }

  async function refresh(req, res) {
    const s = site.state;
    const forced = s.refreshQueue.shift();
    if (forced === 'hang') return;  // never answers
    const racing = s.refreshesInFlight > 0;
    s.refreshesInFlight++;
    s.maxRefreshesInFlight = Math.max(s.maxRefreshesInFlight, s.refreshesInFlight);
    try {
      if (s.refreshDelayMs) await new Promise((r) => setTimeout(r, s.refreshDelayMs));
      if (forced) return send(res, forced.status, { success: false, code: forced.code, message: forced.code });
      if (racing) return send(res, 409, { success: false, code: 'AUTH_REFRESH_RACE' });
      if (!hasSession(req)) return send(res, 401, { success: false, message: '未登录' });
      const token = `tok-${++s.tokenSeq}`;
      s.tokens.add(token);
      send(res, 200, {
        success: true,
        data: { access_token: token, access_expires_at: now() + s.tokenTtl, session: { sid: s.sid }, user: s.user },
      });
    } finally {
      s.refreshesInFlight--;
    }
  }

  function ok(res, data, extra) { send(res, 200, Object.assign({ success: true, message: '', data }, extra)); }

  function keyById(id) { return site.state.keys.find((k) => k.id === Number(id)); }

  function api(req, res, url, body) {
    const s = site.state;
    const p = url.pathname;
    const m = req.method;
    const q = url.searchParams;
    if (m === 'GET' && p === '/api/user/self') return ok(res, s.user);
    if (m === 'GET' && p === '/api/user/self/groups') return ok(res, s.groups);
    if (m === 'GET' && p === '/api/user/models') return ok(res, s.models);
    if (m === 'GET' && p === '/api/data/self') return ok(res, s.usage);
    if (m === 'GET' && p === '/api/log/self') return ok(res, { items: s.logs.slice(0, Number(q.get('page_size'))), total: s.logTotal });
    if (m === 'GET' && p === '/api/log/self/stat') return ok(res, { quota: s.logSum });
    if (m === 'GET' && p === '/api/token/') return ok(res, { items: s.keys, total: s.keys.length });
    if (m === 'POST' && p === '/api/token/') {
      if (s.keys.length >= s.failKeyCreateAfter) return send(res, 200, { success: false, message: '密钥数量已达上限' });
      const key = Object.assign({ id: ++s.keySeq, status: 1, key: 'abcd**********wxyz', used_quota: 0, created_time: now() }, body);
      s.keys.push(key);
      return ok(res, null);
    }
    if (m === 'PUT' && p === '/api/token/') {
      const key = keyById(body.id);
      if (!key) return send(res, 200, { success: false, message: '令牌不存在' });
      if (q.get('status_only') === 'true') key.status = body.status;
      else Object.assign(key, body);
      return ok(res, key);
    }
    let hit = /^\/api\/token\/(\d+)$/.exec(p);
    if (m === 'DELETE' && hit) {
      if (!keyById(hit[1])) return send(res, 200, { success: false, message: '' });
      s.keys = s.keys.filter((k) => k.id !== Number(hit[1]));
      return ok(res, null);
    }
    hit = /^\/api\/token\/(\d+)\/key$/.exec(p);
    if (m === 'POST' && hit) {
      const key = keyById(hit[1]);
      return key ? ok(res, { key: key.full ?? `full${key.id}` }) : send(res, 200, { success: false, message: 'no' });
    }
    if (m === 'GET' && p === '/api/user/topup/info') return ok(res, s.topupInfo);
    if (m === 'POST' && p === '/api/user/amount') return send(res, 200, { message: 'success', data: (body.amount * 7.3).toFixed(2) });
    if (m === 'POST' && p === '/api/user/pay') {
      if (body.payment_method === 'wxpay') {
        return send(res, 200, { message: 'success', data: { qrcode: 'weixin://wxpay/bizpayurl?pr=abc', trade_no: 'T1' } });
      }
      return send(res, 200, {
        message: 'success', url: 'https://pay.example.com/submit.php',
        data: { out_trade_no: 'A1', money: 7.3, sign: 'x&y', nested: { a: 1 }, none: null },
      });
    }
    if (m === 'GET' && p === '/api/user/topup/self') {
      const kw = q.get('keyword');
      const items = kw === null ? s.topups : s.topups.filter((t) => t.trade_no.includes(kw));
      return ok(res, { items: items.slice(0, Number(q.get('page_size'))), total: items.length });
    }
    if (m === 'POST' && p === '/api/user/topup') {
      return body.key === 'GOOD' ? ok(res, 500000) : send(res, 200, { success: false, message: '兑换码无效' });
    }
    if (m === 'GET' && p === '/api/pricing') return send(res, 200, s.pricing);
    return send(res, 404, { success: false, message: 'not found' });
  }

  function controlAnswer(req, res, p, body) {
    if (p === '/__ctl/log') return send(res, 200, site.log.filter((r) => !r.path.startsWith('/__ctl/')));
    if (p !== '/__ctl/state') return send(res, 404, {});
    if (req.method === 'POST') {
      for (const [k, v] of Object.entries(body ?? {})) {
        if (k in site.state && typeof site.state[k] !== 'object') site.state[k] = v;
        else if (['user', 'topupInfo', 'logs', 'topups', 'pages', 'keys'].includes(k)) site.state[k] = v;
        else if (k === 'overrides') site.state.overrides = new Map(Object.entries(v));
      }
    }
    const simple = Object.fromEntries(Object.entries(site.state).filter(([, v]) => typeof v !== 'object'));
    return send(res, 200, Object.assign(simple, { user: site.state.user }));
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url, 'http://127.0.0.1');
      const raw = Buffer.concat(chunks).toString('utf8');
      let body;
      try { body = raw ? JSON.parse(raw) : undefined; } catch { body = raw; }
      site.log.push({
        method: req.method, path: url.pathname, search: url.search, body,
        auth: req.headers.authorization || null, sid: req.headers['x-auth-session'] || null,
        cacheControl: req.headers['cache-control'] || null, cookie: req.headers.cookie || null, at: Date.now(),
      });
      const p = url.pathname;
      for (const [key, forced] of site.state.overrides) {
        const [method, prefix] = key.split(' ');
        if (req.method === method && p.startsWith(prefix)) {
          if (forced === 'drop') return req.socket.destroy();
          return send(res, forced.status, forced.body);
        }
      }
      if (control && p.startsWith('/__ctl/')) return controlAnswer(req, res, p, body);
      if (p === '/api/status') {
        if (site.state.grantSession) res.setHeader('Set-Cookie', `session=${SESSION}; Path=/; HttpOnly; SameSite=Lax`);
        return send(res, 200, { success: true, data: { system_name: 'fake' } });
      }
      if (req.method === 'GET' && Object.hasOwn(site.state.pages, p)) return send(res, 200, String(site.state.pages[p]));
      if (p === '/site.html') return send(res, 200, '<!doctype html><title>site</title><p>site page');
      if (p === '/api/user/auth/refresh' && req.method === 'POST') return refresh(req, res);
      if (p === '/api/user/auth/logout' && req.method === 'POST') {
        site.state.sessionValid = false;
        return send(res, 200, { success: true });
      }
      if (!p.startsWith('/api/')) return send(res, 404, 'not found');
      const auth = /^Bearer (.+)$/.exec(req.headers.authorization || '');
      if (!auth || !site.state.tokens.has(auth[1])) return send(res, 401, { success: false, message: 'token invalid' });
      return api(req, res, url, body ?? {});
    });
  });

  site.start = (port = 0) => new Promise((resolve) => server.listen(port, '127.0.0.1', () => {
    site.origin = `http://127.0.0.1:${server.address().port}`;
    resolve(site.origin);
  }));
  site.stop = () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); });
  return site;
}

module.exports = { createSite, SESSION };
