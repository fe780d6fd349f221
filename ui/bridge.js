// Page script of the invisible bridge view. It runs at the start of every
// document there, in an isolated script world, and carries out the account
// operations the app asks for with the user's web login. The short-lived
// access token stays in this page's memory; whole keys leave it only as
// answers to the app. The app calls this function with
// {origin, handler, nonce[, refreshTimeoutMs]}.
(function (cfg) {
  'use strict';
  if (window.__zevoBridge || location.origin !== cfg.origin) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[cfg.handler];
  if (!channel || typeof channel.postMessage !== 'function') return;

  var LOCK = 'new-api:auth-refresh';  // the name the site's own pages use
  var DELAYS = [0, 80, 200, 500];
  var REFRESH_TIMEOUT_MS = cfg.refreshTimeoutMs || 15000;
  var KEY_NAMES = ['Codex 助手', 'Claude Code 助手', 'Claude 桌面版助手'];

  var token = null;
  var expiry = 0;
  var sid = null;
  var user = null;

  // Sent as JSON text: WebKit does not keep the key order of a posted object,
  // and a payment form's fields must reach the app in the site's order. The
  // id and nonce go before the payload, so a payload the app cannot read
  // still answers its call.
  function reply(id, payload) {
    try {
      var sent = channel.postMessage(JSON.stringify({ cmd: 'bridge_reply', args: { id: id, nonce: cfg.nonce, payload: payload } }));
      if (sent && typeof sent.catch === 'function') sent.catch(function () {});
    } catch (e) {
      // The app's time-out covers a reply that cannot be sent.
    }
  }

  // ---- small helpers ----
  function Fail(text) { return new Error(text); }
  function nowSec() { return Math.floor(Date.now() / 1000); }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function num(v) { return typeof v === 'number' && isFinite(v) ? v : 0; }
  function nonEmpty(v) { return typeof v === 'string' && v !== '' ? v : null; }
  function cut(s, n) { return Array.from(s).slice(0, n).join(''); }
  function posInt(v) {
    var n = Math.floor(Number(v));
    return isFinite(n) && n > 0 ? n : 0;
  }
  function numOrNull(v) {
    if (typeof v === 'number') return isFinite(v) ? v : null;
    if (typeof v === 'string' && v.trim() !== '') {
      var n = Number(v);
      return isFinite(n) ? n : null;
    }
    return null;
  }
  function dataOf(res) { return res.json ? res.json.data : undefined; }
  function messageOf(res) { return res.json ? nonEmpty(res.json.message) : null; }
  function skKey(k) { k = String(k); return k.indexOf('sk-') === 0 ? k : 'sk-' + k; }

  async function readJson(res) {
    try {
      var body = await res.text();
      return body ? JSON.parse(body) : null;
    } catch (e) {
      return null;
    }
  }

  // ---- token ----
  async function refreshOnce(signal) {
    var triedMismatch = false;
    for (var i = 0; i < DELAYS.length; i++) {
      if (DELAYS[i]) await sleep(DELAYS[i]);
      var headers = { 'Cache-Control': 'no-store' };
      if (sid) headers['X-Auth-Session'] = sid;
      var res;
      try {
        res = await fetch('/api/user/auth/refresh', {
          method: 'POST', credentials: 'same-origin', cache: 'no-store', headers: headers, signal: signal
        });
      } catch (e) {
        return { ok: false, status: 0 };
      }
      var body = await readJson(res);
      var data = isObj(body) ? body.data : null;
      if (res.ok && body && body.success === true && isObj(data) && data.access_token != null) {
        token = data.access_token;
        expiry = data.access_expires_at;
        sid = isObj(data.session) && data.session.sid != null ? data.session.sid : null;
        user = isObj(data.user) ? data.user : null;
        return { ok: true };
      }
      var code = isObj(body) ? body.code : null;
      if (res.status === 409 && code === 'AUTH_REFRESH_RACE') continue;
      if (res.status === 409 && code === 'AUTH_SESSION_MISMATCH' && !triedMismatch) {
        triedMismatch = true;
        sid = null;
        token = null;
        i = -1;  // start over at once
        continue;
      }
      if (res.status === 401) {
        token = null;
        user = null;
        sid = null;
        return { ok: false, status: 401 };
      }
      return { ok: false, status: res.status };
    }
    return { ok: false, status: 409 };
  }

  // One pass under the site's refresh lock, so this page and the site's own
  // pages never exchange the token at the same time. A pass that hangs is
  // given up (status 0) so the lock is released.
  function refresh() {
    var ctl = new AbortController();
    var timer = setTimeout(function () { ctl.abort(); }, REFRESH_TIMEOUT_MS);
    var gaveUp = new Promise(function (resolve) {
      ctl.signal.addEventListener('abort', function () { resolve({ ok: false, status: 0 }); });
    });
    function pass() { return Promise.race([refreshOnce(ctl.signal), gaveUp]); }
    var run = navigator.locks && typeof navigator.locks.request === 'function'
      ? navigator.locks.request(LOCK, { mode: 'exclusive', signal: ctl.signal }, pass)
      : pass();
    return Promise.resolve(run)
      .catch(function () { return { ok: false, status: 0 }; })
      .finally(function () { clearTimeout(timer); });
  }

  function ensure() {
    if (token && expiry - nowSec() > 60) return Promise.resolve({ ok: true });
    return refresh();
  }

  async function api(method, path, body) {
    var valid = await ensure();
    if (!valid.ok) return { status: valid.status, json: null };
    for (var attempt = 0; ; attempt++) {
      var res;
      try {
        res = await fetch(path, {
          method: method, credentials: 'same-origin', cache: 'no-store',
          headers: { 'Content-Type': 'application/json', 'Authorization': 'Bearer ' + token, 'Cache-Control': 'no-store' },
          body: body === undefined ? undefined : JSON.stringify(body)
        });
      } catch (e) {
        return { status: 0, json: null };
      }
      if (res.status === 401 && attempt === 0) {
        token = null;
        var renewed = await refresh();
        if (!renewed.ok) return { status: 401, json: null };
        continue;
      }
      return { status: res.status, json: await readJson(res) };
    }
  }

  // ---- shared routines ----
  function ok(res) {
    return res.status >= 200 && res.status <= 299 && res.json !== null && res.json !== undefined &&
      !(isObj(res.json) && res.json.success === false);
  }
  function need(res, word) {
    if (res.status === 401) throw Fail('logged_out');
    if (!ok(res)) throw Fail(word + '_' + res.status);
  }
  function say(res, fallback) { return Fail('say:' + (messageOf(res) || fallback)); }

  async function listKeys() {
    var res = await api('GET', '/api/token/?p=1&size=100');
    if (res.status === 401) throw Fail('logged_out');
    if (!ok(res)) throw Fail('list_' + res.status);
    var data = dataOf(res);
    return isObj(data) && Array.isArray(data.items) ? data.items.filter(isObj) : [];
  }

  async function ownGroup() {
    try {
      var res = await api('GET', '/api/user/self');
      var data = dataOf(res);
      return ok(res) && isObj(data) ? text(data.group) : '';
    } catch (e) {
      return '';
    }
  }

  function keyName(a) {
    return typeof a.name === 'string' && KEY_NAMES.indexOf(a.name) >= 0 ? a.name : KEY_NAMES[0];
  }

  function newest(keys, name, enabledOnly) {
    var best = null;
    keys.forEach(function (k) {
      if (k.name !== name || (enabledOnly && k.status !== 1)) return;
      if (!best || num(k.id) > num(best.id)) best = k;
    });
    return best;
  }
  function pickMine(keys, name) { return newest(keys, name, true); }

  function mask(s) {
    var chars = Array.from(s);
    var at = chars.indexOf('@', 1);
    if (at > 0) return chars.slice(0, Math.min(at, 2)).join('') + '***' + chars.slice(at).join('');
    return chars.slice(0, 2).join('') + '***';
  }

  function who() {
    if (!user) return null;
    var shown = nonEmpty(user.email) || nonEmpty(user.username) || '';
    var from = [user.display_name, user.username, shown].map(function (v) { return text(v).trim(); })
      .filter(function (v) { return v !== ''; })[0];
    var first = from ? Array.from(from)[0] : '';
    return { name: mask(shown), initial: first ? first.toUpperCase() : 'Z' };
  }

  function keyRow(k) {
    return {
      id: num(k.id), name: text(k.name), key: text(k.key), status: num(k.status), group: text(k.group),
      used: num(k.used_quota), remain: num(k.remain_quota), unlimited: k.unlimited_quota === true,
      expires: k.expired_time === null || k.expired_time === undefined ? -1 : num(k.expired_time),
      created: num(k.created_time), accessed: num(k.accessed_time), limit_on: k.model_limits_enabled === true,
      models: text(k.model_limits), ips: text(k.allow_ips), retry: k.cross_group_retry === true
    };
  }

  function keyFields(a) {
    var name = cut(text(a.name).trim(), 50) || '新密钥';
    var models = text(a.models).split(',').map(function (m) { return m.trim(); })
      .filter(function (m) { return /^[A-Za-z0-9._:\-\/]{1,80}$/.test(m); }).slice(0, 300);
    var ips = text(a.ips).split(/[\s,]+/).map(function (m) { return m.trim(); })
      .filter(function (m) { return /^[0-9a-fA-F:.\/]{2,49}$/.test(m); }).slice(0, 100);
    var unlimited = a.unlimited !== false;
    var remain = Math.floor(Number(a.remain));
    var expires = Math.floor(Number(a.expires));
    var group = cut(text(a.group), 64);
    return {
      name: name,
      remain_quota: unlimited || !isFinite(remain) ? 0 : Math.max(0, remain),
      unlimited_quota: unlimited,
      expired_time: typeof a.expires === 'number' && isFinite(expires) && a.expires > 0 ? expires : -1,
      model_limits_enabled: a.limit_on === true && models.length > 0,
      model_limits: models.join(','),
      allow_ips: ips.join('\n'),
      group: group,
      cross_group_retry: group === 'auto' ? a.retry === true : false
    };
  }

  function groupEntries(data) {
    if (!isObj(data)) return [];
    return Object.keys(data).map(function (id) {
      var g = isObj(data[id]) ? data[id] : {};
      return { id: id, name: nonEmpty(g.desc) || id, ratio: g.ratio === null || g.ratio === undefined ? '' : String(g.ratio) };
    });
  }

  function logFilter(a) {
    var f = '';
    if (nonEmpty(text(a.model))) f += '&model_name=' + encodeURIComponent(cut(text(a.model), 80));
    if (nonEmpty(text(a.token))) f += '&token_name=' + encodeURIComponent(cut(text(a.token), 50));
    if (posInt(a.start) > 0) f += '&start_timestamp=' + posInt(a.start);
    if (posInt(a.end) > 0) f += '&end_timestamp=' + posInt(a.end);
    return f;
  }

  function otherOf(v) {
    if (typeof v !== 'string') return isObj(v) ? v : {};
    try {
      var o = JSON.parse(v);
      return isObj(o) ? o : {};
    } catch (e) {
      return {};
    }
  }

  function logItem(r) {
    var o = otherOf(r.other);
    var ugr = o.user_group_ratio;
    return {
      at: num(r.created_at), model: text(r.model_name), token: text(r.token_name), group: text(r.group),
      input: num(r.prompt_tokens), output: num(r.completion_tokens), quota: num(r.quota), secs: num(r.use_time),
      stream: r.is_stream === true,
      frt: numOrNull(o.frt), claude: o.claude === true,
      model_ratio: numOrNull(o.model_ratio), completion_ratio: numOrNull(o.completion_ratio),
      cache_ratio: numOrNull(o.cache_ratio), cache_creation_ratio: numOrNull(o.cache_creation_ratio),
      group_ratio: typeof ugr === 'number' && isFinite(ugr) && ugr !== -1 ? ugr : numOrNull(o.group_ratio),
      model_price: numOrNull(o.model_price),
      cache_tokens: num(o.cache_tokens), cache_creation_tokens: num(o.cache_creation_tokens)
    };
  }

  function topupRow(r) {
    return {
      trade_no: text(r.trade_no), amount: num(r.amount), money: num(r.money), method: text(r.payment_method),
      at: num(r.create_time), done_at: num(r.complete_time), status: text(r.status)
    };
  }

  function placed(res) {
    return isObj(res.json) && (res.json.message === 'success' || res.json.success === true);
  }

  // ---- operations ----
  var ops = Object.create(null);

  ops.session = async function () {
    var r = await refresh();
    return r.ok ? { logged_in: true, user: who() } : { logged_in: false, status: r.status };
  };

  ops.overview = async function () {
    var now = nowSec();
    var midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    var today = Math.floor(midnight.getTime() / 1000);
    var weekStart = today - 6 * 86400;
    var all = await Promise.all([
      api('GET', '/api/user/self'),
      api('GET', '/api/data/self?start_timestamp=' + weekStart + '&end_timestamp=' + (now + 3600)),
      api('GET', '/api/log/self?p=1&page_size=4&type=2')
    ]);
    var self = all[0], usage = all[1], log = all[2];
    if (self.status === 401) return { logged_in: false };
    if (!ok(self)) return { logged_in: true, error: 'status_' + self.status };
    var week = [0, 0, 0, 0, 0, 0, 0], todayQuota = 0, todayCount = 0;
    var records = ok(usage) && Array.isArray(dataOf(usage)) ? dataOf(usage) : [];
    records.filter(isObj).forEach(function (x) {
      var at = num(x.created_at);
      var i = Math.floor((at - weekStart) / 86400);
      if (i >= 0 && i < 7) week[i] += num(x.quota);
      if (at >= today) {
        todayQuota += num(x.quota);
        todayCount += num(x.count);
      }
    });
    var logData = dataOf(log);
    var rows = ok(log) && isObj(logData) && Array.isArray(logData.items) ? logData.items : [];
    var recent = rows.filter(isObj).slice(0, 4).map(function (r) {
      return { at: num(r.created_at), model: text(r.model_name), token: text(r.token_name),
        input: num(r.prompt_tokens), output: num(r.completion_tokens), quota: num(r.quota) };
    });
    var me = isObj(dataOf(self)) ? dataOf(self) : {};
    return { logged_in: true, user: who(), quota: num(me.quota), today_quota: todayQuota, today_count: todayCount,
      week: week, recent: recent };
  };

  ops.balance = async function () {
    var res = await api('GET', '/api/user/self');
    if (res.status === 401) return { logged_in: false };
    if (res.status === 429) return { logged_in: true, error: 'busy' };
    if (!ok(res)) return { logged_in: true, error: 'status_' + res.status };
    var me = isObj(dataOf(res)) ? dataOf(res) : {};
    return { logged_in: true, quota: num(me.quota) };
  };

  ops.groups = async function (a) {
    var all = await Promise.all([
      api('GET', '/api/user/self/groups'),
      ownGroup(),
      listKeys().catch(function () { return []; })
    ]);
    need(all[0], 'groups');
    var own = all[1];
    var mine = pickMine(all[2], keyName(a));
    return { groups: groupEntries(dataOf(all[0])), own: own, current: mine ? (text(mine.group) || own) : '' };
  };

  ops.models = async function (a) {
    var group = typeof a.group === 'string' ? a.group : '';
    var res = await api('GET', '/api/user/models' + (group ? '?group=' + encodeURIComponent(group) : ''));
    need(res, 'models');
    var data = dataOf(res);
    return { models: Array.isArray(data) ? data.map(text) : [] };
  };

  ops.ensure_key = async function (a) {
    var want = nonEmpty(a.group);
    var name = keyName(a);
    var mine = pickMine(await listKeys(), name);
    var created = false;
    if (!mine) {
      var made = await api('POST', '/api/token/', {
        name: name, remain_quota: 0, expired_time: -1, unlimited_quota: true, model_limits_enabled: false,
        model_limits: '', allow_ips: '', group: want || '', auto_groups: [], cross_group_retry: false
      });
      if (!ok(made)) throw Fail('create_' + made.status);
      created = true;
      mine = newest(await listKeys(), name, false);
      if (!mine) throw Fail('create_missing');
    } else if (want !== null) {
      var current = text(mine.group) || await ownGroup();
      if (current !== want) {
        var moved = await api('PUT', '/api/token/', {
          id: mine.id, name: mine.name, status: mine.status, expired_time: mine.expired_time,
          remain_quota: mine.remain_quota, unlimited_quota: mine.unlimited_quota === true,
          model_limits_enabled: mine.model_limits_enabled === true, model_limits: text(mine.model_limits),
          allow_ips: text(mine.allow_ips), group: want,
          cross_group_retry: want === 'auto' ? mine.cross_group_retry === true : false
        });
        if (!ok(moved)) throw Fail('group_' + moved.status);
      }
    }
    var res = await api('POST', '/api/token/' + encodeURIComponent(text(mine.id)) + '/key');
    var data = dataOf(res);
    if (!ok(res) || !isObj(data) || data.key === null || data.key === undefined) throw Fail('reveal_' + res.status);
    return { key: skKey(data.key), created: created };
  };

  ops.topup_info = async function () {
    var res = await api('GET', '/api/user/topup/info');
    need(res, 'topup_info');
    var d = isObj(dataOf(res)) ? dataOf(res) : {};
    var options = Array.isArray(d.amount_options) ? d.amount_options : [];
    var methods = Array.isArray(d.pay_methods) ? d.pay_methods : [];
    return {
      online: d.enable_online_topup === true,
      redeem: d.enable_redemption !== false,
      options: options.filter(function (x) { return typeof x === 'number' || (typeof x === 'string' && x.trim() !== ''); })
        .map(Number).filter(function (x) { return isFinite(x); }),
      discount: isObj(d.discount) ? d.discount : {},
      link: typeof d.topup_link === 'string' ? d.topup_link : '',
      methods: methods.filter(function (m) { return isObj(m) && (m.type === 'alipay' || m.type === 'wxpay'); })
        .map(function (m) { return { type: m.type, name: text(m.name) }; })
    };
  };

  ops.topup_amount = async function (a) {
    var res = await api('POST', '/api/user/amount', { amount: posInt(a.amount) });
    if (res.status === 401) throw Fail('logged_out');
    if (placed(res)) return { money: text(dataOf(res)) };
    throw Fail('say:' + (nonEmpty(dataOf(res)) || messageOf(res) || '无法计算价格'));
  };

  ops.topup_pay = async function (a) {
    var method = a.method === 'wxpay' ? 'wxpay' : 'alipay';
    var res = await api('POST', '/api/user/pay', { amount: posInt(a.amount), payment_method: method });
    if (res.status === 401) throw Fail('logged_out');
    if (!placed(res)) throw Fail('say:' + (nonEmpty(dataOf(res)) || messageOf(res) || '下单失败'));
    var d = isObj(dataOf(res)) ? dataOf(res) : {};
    if (method === 'wxpay' && typeof d.qrcode === 'string' && typeof d.trade_no === 'string') {
      return { kind: 'qr', qrcode: d.qrcode, trade_no: d.trade_no };
    }
    var url = res.json.url || d.url;
    if (typeof url === 'string' && url.indexOf('https://') === 0) {
      var params = {};
      Object.keys(d).forEach(function (k) {
        var v = d[k];
        params[k] = v !== null && typeof v === 'object' ? JSON.stringify(v) : text(v);
      });
      var trade = [d.out_trade_no, d.trade_no].map(text).filter(function (t) { return t !== ''; })[0] || '';
      return { kind: 'form', url: url, params: params, trade_no: trade };
    }
    throw Fail('say:下单失败，请更换支付方式');
  };

  ops.topup_check = async function (a) {
    var trade = cut(text(a.trade_no), 80);
    if (!trade) throw Fail('no_trade');
    var res = await api('GET', '/api/user/topup/self?p=1&page_size=5&keyword=' + encodeURIComponent(trade));
    need(res, 'topup_check');
    var d = dataOf(res);
    var rows = isObj(d) && Array.isArray(d.items) ? d.items : [];
    var hit = rows.filter(function (r) { return isObj(r) && r.trade_no === trade; })[0];
    return hit ? { status: text(hit.status), amount: num(hit.amount) } : { status: 'unknown', amount: 0 };
  };

  ops.topup_list = async function (a) {
    var page = posInt(a.p) || 1;
    var size = Math.min(posInt(a.size) || 10, 50);
    var res = await api('GET', '/api/user/topup/self?p=' + page + '&page_size=' + size);
    need(res, 'topup_list');
    var d = isObj(dataOf(res)) ? dataOf(res) : {};
    return { total: num(d.total), items: (Array.isArray(d.items) ? d.items : []).filter(isObj).map(topupRow) };
  };

  ops.redeem = async function (a) {
    var code = cut(text(a.key).trim(), 64);
    if (!code) throw Fail('say:请输入兑换码');
    var res = await api('POST', '/api/user/topup', { key: code });
    if (res.status === 401) throw Fail('logged_out');
    if (placed(res)) return { quota: num(Number(dataOf(res))) };
    throw say(res, '兑换失败');
  };

  ops.keys_list = async function () {
    return { items: (await listKeys()).map(keyRow) };
  };

  ops.key_create = async function (a) {
    var f = keyFields(a);
    var n = Math.min(posInt(a.count) || 1, 20);
    var made = 0;
    for (var i = 1; i <= n; i++) {
      var body = Object.assign({}, f, { name: n > 1 ? f.name + '-' + i : f.name });
      var res = await api('POST', '/api/token/', body);
      if (res.status === 401) throw Fail('logged_out');
      if (!ok(res)) {
        if (made === 0) throw say(res, '创建失败');
        break;
      }
      made++;
    }
    return { made: made };
  };

  ops.key_update = async function (a) {
    var id = posInt(a.id);
    var current = (await listKeys()).filter(function (k) { return Number(k.id) === id; })[0];
    if (!current) throw Fail('say:该密钥已不存在');
    var f = keyFields(Object.assign({}, keyRow(current), a));
    var res = await api('PUT', '/api/token/', Object.assign({ id: id, status: current.status }, f));
    if (res.status === 401) throw Fail('logged_out');
    if (!ok(res)) throw say(res, '修改失败');
    return { ok: true };
  };

  ops.key_status = async function (a) {
    var res = await api('PUT', '/api/token/?status_only=true', { id: posInt(a.id), status: a.on === true ? 1 : 2 });
    if (res.status === 401) throw Fail('logged_out');
    if (!ok(res)) throw say(res, '修改失败');
    return { ok: true };
  };

  ops.key_delete = async function (a) {
    var res = await api('DELETE', '/api/token/' + posInt(a.id));
    if (res.status === 401) throw Fail('logged_out');
    if (!ok(res)) throw say(res, '删除失败');
    return { ok: true };
  };

  ops.key_reveal = async function (a) {
    var res = await api('POST', '/api/token/' + posInt(a.id) + '/key');
    if (res.status === 401) throw Fail('logged_out');
    var data = dataOf(res);
    if (!ok(res) || !isObj(data) || data.key === null || data.key === undefined) throw Fail('reveal_' + res.status);
    return { key: skKey(data.key) };
  };

  ops.pricing = async function () {
    var all = await Promise.all([api('GET', '/api/pricing'), ownGroup()]);
    need(all[0], 'pricing');
    var j = isObj(all[0].json) ? all[0].json : {};
    function or(v, empty) { return v === null || v === undefined ? empty : v; }
    return { data: or(j.data, []), vendors: or(j.vendors, []), group_ratio: or(j.group_ratio, {}),
      usable_group: or(j.usable_group, {}), own: all[1] };
  };

  ops.user_groups = async function () {
    var res = await api('GET', '/api/user/self/groups');
    need(res, 'groups');
    return { groups: groupEntries(dataOf(res)) };
  };

  ops.logs = async function (a) {
    var page = posInt(a.p) || 1;
    var size = Math.min(posInt(a.size) || 20, 100);
    var filter = logFilter(a);
    var all = await Promise.all([
      api('GET', '/api/log/self?p=' + page + '&page_size=' + size + '&type=2' + filter),
      api('GET', '/api/log/self/stat?type=2' + filter)
    ]);
    need(all[0], 'logs');
    var d = isObj(dataOf(all[0])) ? dataOf(all[0]) : {};
    var stat = dataOf(all[1]);
    return { total: num(d.total), sum: ok(all[1]) && isObj(stat) ? num(stat.quota) : 0,
      items: (Array.isArray(d.items) ? d.items : []).filter(isObj).map(logItem) };
  };

  ops.logout = async function () {
    var headers = { 'Cache-Control': 'no-store' };
    if (sid) headers['X-Auth-Session'] = sid;
    if (token) headers['Authorization'] = 'Bearer ' + token;
    var status = 0;
    try {
      var res = await fetch('/api/user/auth/logout', {
        method: 'POST', credentials: 'same-origin', cache: 'no-store', headers: headers
      });
      status = res.status;
    } catch (e) {
      status = 0;
    }
    token = null;
    user = null;
    sid = null;
    expiry = 0;
    return { status: status };
  };

  function run(id, op, args) {
    if (typeof op !== 'string' || !Object.prototype.hasOwnProperty.call(ops, op)) {
      reply(id, { error: 'unknown_op' });
      return;
    }
    var a = args === null || args === undefined ? {} : args;
    Promise.resolve().then(function () { return ops[op](a); }).then(function (value) {
      reply(id, { ok: value === undefined ? null : value });
    }, function (e) {
      reply(id, { error: e && typeof e.message === 'string' && e.message ? e.message : String(e) });
    });
  }

  // The app hands its calls as the answer to an ask it holds until there are
  // some: a script the app ran here would run as the user's gesture. The
  // answer is the text of the reply's rejection, {ok, value}. Any other
  // answer ends the asking: refused, or a newer page of the app's asks now.
  function ask() {
    var sent;
    try {
      sent = channel.postMessage(JSON.stringify({ cmd: 'bridge_next', args: { nonce: cfg.nonce } }));
    } catch (e) {
      return;
    }
    if (!sent || typeof sent.then !== 'function') return;
    sent.then(function () {}, function (e) {
      var answer = null;
      try { answer = JSON.parse(e.message); } catch (x) { answer = null; }
      if (!isObj(answer) || answer.ok !== true || !Array.isArray(answer.value)) return;
      answer.value.forEach(function (c) {
        if (isObj(c)) run(c.id, c.op, c.args);
      });
      ask();
    });
  }

  Object.defineProperty(window, '__zevoBridge', { value: Object.freeze({ run: run }) });
  reply(0, { ready: true });
  ask();
})
