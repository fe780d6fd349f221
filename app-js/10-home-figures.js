// Workbench figures: the full read, the balance roll, polling, recent uses.
const BAL_FRONT = 5000;
const BAL_BACK = 30000;
const FULL_EVERY = 60000;
const BUSY_HOLD = 60000;
let ovBusy = null;
let lastFull = 0;
let balTimer = 0;
let balBusy = false;
let balHold = 0;
let balAt = 0;
let balGen = 0;
let balRun = null;

const KEY_SOURCE = { 'Codex 助手': 'Codex', 'Claude Code 助手': 'Claude Code', 'Claude 桌面版助手': 'Claude 桌面版' };

function renderUser() {
  $('me-name').textContent = S.user && S.user.name ? S.user.name : '…';
  $('me-av').textContent = S.user && S.user.initial ? S.user.initial : 'Z';
}

function loadOverview(animate) {
  if (S.win !== 'main') return Promise.resolve();
  if (ovBusy) return ovBusy;
  ovBusy = (async () => {
    let r;
    try {
      r = await call('account_overview');
    } catch (e) {
      S.ovError = 'offline';
      ovBusy = null;
      renderState();
      return;
    }
    if (r && r.logged_in === false) {
      ovBusy = null;
      onLoggedOut(true);
      return;
    }
    if (r && r.error) {
      S.ovError = String(r.error);
    } else if (r) {
      S.ov = r;
      S.ovError = null;
      lastFull = Date.now();
      if (r.user) {
        S.user = r.user;
        renderUser();
      }
      renderOverview(animate);
      if (S.page === 'topup' && typeof PAGES.topupFigures === 'function') PAGES.topupFigures();
    }
    ovBusy = null;
    renderState();
  })();
  return ovBusy;
}

function renderOverview(animate) {
  const o = S.ov || {};
  $('demo-tag').hidden = o.demo !== true;
  setBalance(o.quota, animate);
  $('today').textContent = '今日用量 ' + money(o.today_quota) + ' · ' + (Number(o.today_count) || 0) + ' 次';
  renderRecent(Array.isArray(o.recent) ? o.recent : []);
}

function useTime(at) {
  const d = new Date(Number(at) * 1000);
  const midnight = new Date();
  midnight.setHours(0, 0, 0, 0);
  if (d >= midnight) return pad(d.getHours()) + ':' + pad(d.getMinutes());
  return pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}

function sourceTag(token) {
  const raw = String(token || '');
  const name = KEY_SOURCE[raw] || raw || '—';
  const tag = el('span', 'src');
  tag.dataset.src = name === 'Claude Code' ? 'cc' : name === 'Claude 桌面版' ? 'cd' : '';
  tag.title = raw;
  tag.appendChild(el('i'));
  tag.appendChild(cutName(name));
  return tag;
}

function renderRecent(list) {
  const tb = $('rec4');
  tb.textContent = '';
  if (!list.length) {
    const tr = el('tr');
    const td = el('td', 'empty', '暂无使用记录');
    td.colSpan = 6;
    tr.appendChild(td);
    tb.appendChild(tr);
    return;
  }
  for (const u of list.slice(0, 4)) {
    const tr = el('tr');
    tr.appendChild(el('td', '', useTime(u.at)));
    const src = el('td', 'name');
    src.appendChild(sourceTag(u.token));
    tr.appendChild(src);
    const model = el('td', 'name');
    model.appendChild(cutName(u.model || ''));
    tr.appendChild(model);
    tr.appendChild(el('td', 'io', int(u.input)));
    tr.appendChild(el('td', 'io', int(u.output)));
    tr.appendChild(el('td', '', money(u.quota)));
    tb.appendChild(tr);
  }
}

function setBalance(q, animate) {
  const usd = (Number(q) || 0) / QUOTA_PER_USD;
  const text = '$' + usd.toFixed(2);
  $('bal-small').textContent = text;
  if (balRun && balRun.text === text && Date.now() < balRun.end) {
    S.shownBal = usd;
    return;
  }
  const gen = ++balGen;
  balRun = null;
  const known = S.shownBal !== null && S.shownBal !== undefined;
  const up = !!animate && known && usd > S.shownBal + 0.004;
  const first = !known && usd > 0;
  const bal = $('bal');
  if (up) {
    const row = bal.parentNode;
    row.classList.remove('got');
    void row.offsetWidth;
    row.classList.add('got');
  }
  if ((up || first) && !S.rm) {
    const from = first ? 0 : S.shownBal;
    const dur = first ? 900 : 800;
    const start = performance.now();
    const step = (now) => {
      if (gen !== balGen) return;
      const k = Math.min(1, (now - start) / dur);
      bal.textContent = '$' + (from + (usd - from) * (1 - Math.pow(1 - k, 3))).toFixed(2);
      if (k < 1) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
    setTimeout(() => {
      if (gen === balGen) bal.textContent = text;
    }, dur + 100);
    balRun = { text, end: Date.now() + dur };
  } else {
    bal.textContent = text;
  }
  S.shownBal = usd;
}

function balNext(ms) {
  clearTimeout(balTimer);
  balTimer = setTimeout(balTick, ms || (S.winFocused ? BAL_FRONT : BAL_BACK));
}

function balStop() {
  clearTimeout(balTimer);
  balTimer = 0;
}

async function balTick() {
  balTimer = 0;
  if (S.win === 'main' && !document.hidden && !S.setupRunning && Date.now() >= balHold) await readBalance();
  if (S.win === 'main') balNext();
}

async function readBalance() {
  if (balBusy || ovBusy || S.win !== 'main') return;
  if (!S.ov) {
    await loadOverview(true);
    return;
  }
  balBusy = true;
  balAt = Date.now();
  let r = null;
  try {
    r = await call('account_balance');
  } catch (e) {
    r = null;
  }
  balBusy = false;
  if (!r || S.win !== 'main') return;
  if (r.logged_in === false) {
    onLoggedOut(true);
    return;
  }
  if (r.error) {
    if (r.error === 'busy') balHold = Date.now() + BUSY_HOLD;
    return;
  }
  if (!S.ov || typeof r.quota !== 'number') return;
  if (r.quota === S.ov.quota) {
    if (S.page === 'home' && Date.now() - lastFull > FULL_EVERY) await loadOverview(true);
    return;
  }
  const rose = r.quota > S.ov.quota;
  if (S.page === 'topup' && rose) {
    S.trouble = null;
    await setPage('home');
    return;
  }
  S.ov.quota = r.quota;
  if (S.page === 'home') {
    setBalance(r.quota, true);
    renderState();
    await loadOverview(true);
  } else if (S.page === 'topup') {
    $('bal-small').textContent = '$' + (r.quota / QUOTA_PER_USD).toFixed(2);
  }
}

let balSpinning = false;
$('bal-refresh').addEventListener('click', async () => {
  if (balSpinning) return;
  balSpinning = true;
  const b = $('bal-refresh');
  b.classList.add('spin');
  const started = Date.now();
  await loadOverview(true);
  const left = 600 - (Date.now() - started);
  if (left > 0) await sleep(left);
  b.classList.remove('spin');
  balSpinning = false;
  if (S.ovError) toast('刷新失败，请检查网络');
});

// The window came to the front: read at once when the last read is stale.
function balFocus() {
  if (S.winFocused && Date.now() - balAt > 1500) readBalance();
  balNext();
}
