// Update button and forced update, the app-location banner, the line tag and
// the menu-bar actions.
const LINE_SLOW_MS = 1000;
const LINE_FRONT = 60000;
const LINE_BACK = 180000;
let lineTimer = 0;
let forceShown = false;

function renderUpdate() {
  const u = S.update || {};
  $('upd').hidden = !(u.enabled !== false && u.stage === 'ready');
  if (u.version) $('upd-text').textContent = '新版本 ' + u.version + ' 已就绪 · 重启更新';
  if (forceShown && u.stage === 'downloading' && u.pct !== null && u.pct !== undefined) {
    $('force-bar').style.width = Math.floor(Number(u.pct)) + '%';
  }
}

$('upd').addEventListener('click', () => call('update_apply').catch(() => toast('更新失败，下次启动时重试')));

async function loadRulesInfo() {
  try {
    S.update = await call('update_state');
    renderUpdate();
  } catch (e) { /* keeps the last status */ }
  try {
    const r = await call('rules_info');
    S.paused = r && r.paused ? r.paused : null;
    if (r && r.too_old === true) showForce();
  } catch (e) { /* nothing changes */ }
}

function showForce() {
  forceShown = true;
  $('force').hidden = false;
  // The site view lies above the page: it must not cover the screen or let anyone sign in.
  hideSite();
  if (!(S.update && S.update.enabled)) return;
  $('force-go').hidden = true;
  $('force-bar-wrap').hidden = false;
  $('force-sub').textContent = '正在更新到新版本，完成后自动重启。已完成的 Codex 配置不受影响，可正常使用。';
  call('update_apply', { force: true }).catch((e) => {
    // Nothing is updating any more: the line says why and the bar goes.
    $('force-bar-wrap').hidden = true;
    $('force-sub').textContent = '没能自动更新（' + String(e) + '）。请打开下载页下载新版本。已完成的 Codex 配置不受影响，可正常使用。';
    $('force-go').hidden = false;
  });
}

$('force-go').addEventListener('click', () => call('open_external', { url: APP_SITE_URL }).catch(() => {}));

listen('update', (e) => {
  S.update = e.payload || {};
  renderUpdate();
});

const LOC_TEXT = {
  downloads: 'Zevo API 当前位于「下载」文件夹，',
  dmg: 'Zevo API 当前直接从安装包运行，',
};

async function loadLocation() {
  let r;
  try {
    r = await call('app_location');
  } catch (e) {
    return;
  }
  const banner = $('loc');
  if (!r || r.needs_move !== true) {
    banner.hidden = true;
    return;
  }
  const text = $('loc-text');
  text.textContent = LOC_TEXT[r.where] || 'Zevo API 未在「应用程序」文件夹中，';
  text.appendChild(el('b', '', '移到「应用程序」后才能自动更新'));
  banner.hidden = false;
}

$('loc-go').addEventListener('click', async () => {
  const btn = $('loc-go');
  btn.disabled = true;
  btn.textContent = '正在移动…';
  try {
    const r = await call('move_to_applications');
    if (r && r.moved === false) $('loc').hidden = true;
    else btn.textContent = '已移动，正在重新打开…';
  } catch (e) {
    btn.disabled = false;
    btn.textContent = '移到「应用程序」';
    toast('移动失败：' + String(e));
  }
});

async function lineTick() {
  clearTimeout(lineTimer);
  lineTimer = 0;
  if (S.win === 'main' && !document.hidden) {
    let r = null;
    try {
      r = await call('line_probe');
    } catch (e) {
      r = null;
    }
    const line = $('line');
    let k = 'down';
    if (r && r.ok) k = Number(r.ms) < LINE_SLOW_MS ? 'ok' : 'slow';
    line.dataset.k = k;
    $('line-text').textContent = k === 'ok' ? '线路正常' : k === 'slow' ? '线路较慢' : '无法连接';
    line.title = r && r.ok ? '延迟 ' + r.ms + ' 毫秒' : '无法连接 Zevo';
  }
  clearTimeout(lineTimer);
  lineTimer = setTimeout(lineTick, S.winFocused ? LINE_FRONT : LINE_BACK);
}

function lineStop() {
  clearTimeout(lineTimer);
  lineTimer = 0;
}

const MENU_PAGES = { set: 'set', home: 'home', topup: 'topup', logs: 'logs', keys: 'keys', support: 'support' };

function menuGo(action) {
  if (S.win !== 'main' || S.setupRunning || topLayer()) return;
  closeDrawer();
  closePopups();
  if (action === 'update') {
    // The settings page's "检查更新" button starts the check there.
    setPage('set').then(() => {
      const btn = $('set-update');
      if (btn) btn.click();
    });
  } else if (action === 'fix') {
    openDoctor();
  } else if (action === 'status' || action === 'contact') {
    openHelp(action);
  } else if (MENU_PAGES[action]) {
    setPage(MENU_PAGES[action]);
  }
}

listen('menu', (e) => {
  if (e.payload && e.payload.action) menuGo(e.payload.action);
});
