// The login and registration windows around the site view, the move into the
// workbench and sign-out.
const LOGIN_WAIT_MS = 30000;
let loginTimer = 0;
let checking = false;
// A check asked for while one ran (null: none; else its fromLogin), run when
// that one ends: a sign-in during a slow start-up check must not be lost.
let checkAgain = null;

const slotOf = (page) => $(page === 'login' || page === 'register' ? 'slot-login' : 'slot-' + page);

function placeSite(reload) {
  if (!S.sitePage || S.overlay > 0 || forceShown) return;
  // After the wait ran out only "重试" shows the site again.
  if (S.win !== 'main' && $('lw').dataset.s === 'fail') return;
  const slot = slotOf(S.sitePage);
  if (!slot) return;
  const r = slot.getBoundingClientRect();
  if (r.width < 10 || r.height < 10) return;
  let rect = { x: r.left, y: r.top, w: r.width, h: r.height };
  if (S.siteFull && S.win !== 'main') rect = { x: 0, y: 30, w: window.innerWidth, h: window.innerHeight - 30 };
  const style = getComputedStyle(body);
  const look = {
    pri: cssColor(style.getPropertyValue('--pri').trim()),
    priFg: cssColor(style.getPropertyValue('--pri-fg').trim()),
    bg: cssColor(style.getPropertyValue('--win').trim()),
  };
  call('site_show', Object.assign({ page: S.sitePage, theme: theme(), reload: !!reload, look }, rect)).catch(() => {});
}

function hideSite() {
  return call('site_hide').catch(() => {});
}

function loginState(s) {
  $('lw').dataset.s = s;
}

function showLoginSite(reload) {
  loginState('wait');
  S.sitePage = S.win === 'register' ? 'register' : 'login';
  requestAnimationFrame(() => placeSite(reload));
  clearTimeout(loginTimer);
  loginTimer = setTimeout(() => {
    if ($('lw').dataset.s !== 'wait') return;
    loginState('fail');
    hideSite();
  }, LOGIN_WAIT_MS);
}

async function setLoginWin(mode) {
  S.win = mode;
  body.dataset.win = mode;
  S.sitePage = mode;
  await call('window_mode', { mode, animate: true }).catch(() => {});
  placeSite();
}

async function checkSession(fromLogin) {
  if (checking) {
    checkAgain = checkAgain === true || !!fromLogin;
    return;
  }
  checking = true;
  let r = null;
  try {
    r = await call('session_check');
  } catch (e) {
    r = null;
  }
  checking = false;
  const again = checkAgain;
  checkAgain = null;
  if (!r || !r.logged_in) {
    if (again !== null) await checkSession(again);
    return;
  }
  S.user = r.user || null;
  S.demo = !!r.demo;
  await onLoggedIn(fromLogin);
}

async function onLoggedIn(fromLogin) {
  if (S.win === 'main') return;
  store.set('zevo.in', '1');
  clearTimeout(loginTimer);
  S.sitePage = null;
  const hidden = hideSite();
  if (fromLogin) {
    loginState('ok');
    S.win = 'main';
    await hidden;
    await sleep(S.rm ? 0 : 400);
  } else {
    S.win = 'main';
    await hidden;
  }
  await enterMain(true);
}

async function enterMain(animate) {
  S.win = 'main';
  noEmailHint(false);
  renderUser();
  await call('window_mode', { mode: 'main', animate: !!animate }).catch(() => {});
  body.dataset.win = 'main';
  opening();
  await setPage('home', true);
  loadNews();
  balNext();
  await loadCodex();
  afterCodexRead();
  lineTick();
  loadLocation();
}

// The automatic check and the one-time pre-download after the first Codex read.
function afterCodexRead() {
  checkNow(false).then(() => prefetchOnce());
}

async function onLoggedOut(animate) {
  if (S.win !== 'main') return;
  S.win = 'login';
  store.del('zevo.in');
  balStop();
  lineStop();
  closePick();
  sheetHide();
  closeDrawer();
  closePopups();
  askDone(false);
  for (const hook of ON_LOGGED_OUT) hook();
  S.user = null;
  S.ov = null;
  S.shownBal = null;
  S.sitePage = null;
  await hideSite();
  body.dataset.win = 'login';
  await call('window_mode', { mode: 'login', animate: !!animate }).catch(() => {});
  showLoginSite(true);
}

function noEmailHint(on) {
  $('lw-noemail').hidden = !on;
}

$('lw-noemail-text').textContent = '该账号未绑定邮箱，无法在新设备上完成验证。请先在浏览器中登录 ' + SITE_DOMAIN
  + '，于「个人设置」中绑定邮箱，再返回此处登录。';
$('lw-noemail-open').textContent = '在浏览器中打开 ' + SITE_DOMAIN;
$('lw-noemail-open').addEventListener('click', () => {
  call('open_external', { url: SITE_URL }).catch(() => toast('无法打开浏览器，请访问 ' + SITE_DOMAIN));
});
for (const n of document.querySelectorAll('.site-domain')) n.textContent = SITE_DOMAIN;

$('login-retry').addEventListener('click', () => {
  showLoginSite(true);
  checkSession(false);
});

listen('site-shown', (e) => {
  const p = e.payload || {};
  const page = p.page;
  // The host's own "cached" answer only says the view's address is that page,
  // which it also is while loading or after a failed load.
  if (S.win === 'main' || p.cached || $('lw').dataset.s === 'fail') return;
  if (page === 'login' || page === 'register' || page === 'forgot') {
    loginState('shown');
    clearTimeout(loginTimer);
  }
});

listen('site-dialog', (e) => {
  S.siteFull = !!(e.payload && e.payload.open);
  placeSite();
});

listen('site-no-email', (e) => {
  if (S.win === 'main') return;
  noEmailHint(!!(e.payload && e.payload.on));
});

listen('site-route', (e) => {
  if (S.win === 'main') return;
  const page = e.payload && e.payload.page;
  if (page === 'register') {
    if (S.win !== 'register') setLoginWin('register');
  } else if (page === 'login' || page === 'forgot') {
    if (S.win !== 'login') setLoginWin('login');
  } else {
    checkSession(true);
  }
});

if (window.ResizeObserver) new ResizeObserver(() => placeSite()).observe($('slot-login'));
window.addEventListener('resize', () => placeSite());
