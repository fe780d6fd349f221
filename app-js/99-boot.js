// Boot: theme, the host's facts, then the workbench for a remembered sign-in
// or the login window.
async function start() {
  applyTheme();
  buildNav();
  loadRulesInfo();
  let b = {};
  try {
    b = (await call('boot')) || {};
  } catch (e) {
    b = {};
  }
  S.rm = b.reduce_motion === true;
  S.dev = b.dev === true;
  S.demo = b.demo === true;
  S.cpuOk = b.codex_cpu_ok !== false;
  S.os = 'mac';
  body.dataset.os = S.os;
  if (S.rm) body.dataset.rm = '1';
  S.codex = b.codex || null;
  S.config = b.config || null;
  S.hasBackup = b.has_backup === true;
  drawHand($('hand-side'), false);
  const ver = $('set-ver');
  if (ver) ver.textContent = b.version ? String(b.version) : '';
  const signedIn = store.get('zevo.in') === '1' || S.demo;
  const firstStart = store.get('zevo.seen') === null;
  store.set('zevo.seen', '1');
  if (signedIn) await bootMain();
  else await bootLogin(firstStart);
}

async function bootMain() {
  drawHand($('hand-login'), false);
  S.win = 'main';
  body.dataset.win = 'main';
  opening();
  await setPage('home', true);
  await call('ui_ready', { mode: 'main' }).catch(() => {});
  renderState();
  renderCC();
  renderCD();
  loadNews();
  loadCC();
  loadCD();
  let r;
  try {
    r = await call('session_check');
  } catch (e) {
    S.ovError = 'offline';
    renderState();
    return;
  }
  if (!r || !r.logged_in) {
    await onLoggedOut(true);
    return;
  }
  S.user = r.user || null;
  S.demo = !!r.demo;
  renderUser();
  await loadOverview(false);
  balNext();
  await loadCodex();
  afterCodexRead();
  lineTick();
  loadLocation();
}

async function bootLogin(firstStart) {
  S.win = 'login';
  body.dataset.win = 'login';
  await call('ui_ready', { mode: 'login' }).catch(() => {});
  drawHand($('hand-login'), firstStart && !S.rm);
  showLoginSite(false);
  checkSession(false);
}

window.__dev = {
  S, P, PAGES, setPage, toast, ask, renderState, renderCC, renderCD, menuGo, loadOverview, readBalance, loadCodex,
  loadCC, loadCD, checkNow, runSetup, openPick, startDownload, pickPackage, onLoggedOut, checkSession, lineTick,
  drawHand, applyTheme, loadNews,
};

start();
