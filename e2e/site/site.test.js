// The site view's page script and style sheet in headless Chromium against
// local fake site pages. The test plays the app: it joins the two texts as
// the app does, gives the page the app's invoke object and records every
// site_event the script sends.
'use strict';
const { test, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');
const { chromium } = require('playwright-core');
const { createPages } = require('./fake_pages');

const UI = path.join(__dirname, '..', '..', 'ui');
const SCRIPT = fs.readFileSync(path.join(UI, 'inject-site.js'), 'utf8');
const STYLE = fs.readFileSync(path.join(UI, 'inject-site.css'), 'utf8');

const site = createPages();
const other = createPages();
let browser;
let context;
const sent = new Map();  // page -> [{kind, data}]
let pageErrors = [];

// What the app's document-start ipc script leaves in the page world. Events
// leave through the console the shim holds from document start: an answer of
// a Playwright binding is delivered as an evaluation, which hands the page a
// user activation, so a page's own later window.open would look user-made.
// site_look is answered as the app does: at once when the asker has not seen
// the current look, else when the test sets the next one (__zevoTestLook).
const MARK = '__zevoSiteEvent ';
const IPC_SHIM = `(() => { const out = console.debug.bind(console);
  let now = null;
  let waiting = [];
  Object.defineProperty(window, '__zevoTestLook', { value: (theme, look) => {
    now = { theme, look, seq: now ? now.seq + 1 : 1 };
    const answered = waiting;
    waiting = [];
    answered.forEach((resolve) => resolve(now));
  } });
  const askLook = (args) => new Promise((resolve) => {
    if (now && args.seen !== now.seq) resolve(now); else waiting.push(resolve);
  });
  Object.defineProperty(window, '__zevoIpc', { value: Object.freeze({
    invoke: (name, args) => {
      if (name === 'site_look') return askLook(args);
      out(${JSON.stringify(MARK)} + JSON.stringify({ name, args }));
      return Promise.resolve(null);
    } }),
    writable: false, configurable: false }); })();`;

// Reported by the page once the script's first render check has run: page
// timers run in the order they fall due, and the check ticks every 150 ms
// from document start. Waiting on the page's own clock keeps a slow machine
// from reading the events before that check's report.
const SETTLED = '__zevoSettled';
const SETTLE_SCRIPT = `(() => { const out = console.debug.bind(console);
  addEventListener('load', () => setTimeout(() => out(${JSON.stringify(SETTLED)}), 200)); })();`;

function joined(origin) {
  return `${SCRIPT.split('"__ZEVO_CSS__"').join(JSON.stringify(STYLE))}\n(${JSON.stringify(origin)});\n`;
}

before(async () => {
  await site.start();
  await other.start();
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  await site.stop();
  await other.stop();
});

beforeEach(async () => {
  site.reset();
  other.reset();
  pageErrors = [];
  context = await browser.newContext({ viewport: { width: 480, height: 640 } });
  context.on('console', (message) => {
    if (message.type() !== 'debug' || !message.text().startsWith(MARK)) return;
    const msg = JSON.parse(message.text().slice(MARK.length));
    assert.equal(msg.name, 'site_event');
    const page = message.page();
    if (!sent.has(page)) sent.set(page, []);
    sent.get(page).push(msg.args);
  });
  await context.addInitScript(IPC_SHIM);
  await context.addInitScript(joined(site.origin));
  await context.addInitScript(SETTLE_SCRIPT);
});

afterEach(async () => {
  await context.close();
  sent.clear();
  assert.deepEqual(pageErrors, []);
});

// A new page at url, once it has written the console line `ready`.
async function open(url, ready = SETTLED) {
  const page = await context.newPage();
  sent.set(page, []);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const settled = page.waitForEvent('console', (m) => m.text() === ready);
  await page.goto(url);
  await settled;
  return page;
}

function events(page, kind) {
  return sent.get(page).filter((e) => !kind || e.kind === kind).map((e) => (kind ? e.data : e));
}

async function settle(page, ms = 60) {
  await page.waitForTimeout(ms);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
}

async function waitFor(what, fn, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

const mark = (page) => page.evaluate(() => document.documentElement.getAttribute('data-zevo-app'));

// The app's next look, once the page has applied it.
const setLook = (page, theme, look) => page.evaluate(([t, l]) => {
  window.__zevoTestLook(t, l);
  return new Promise((r) => setTimeout(r, 0));
}, [theme, look]);

// ------------------------------------------------------------------- the join

test('the script holds the quoted style placeholder exactly once', () => {
  assert.equal(SCRIPT.split('"__ZEVO_CSS__"').length, 2);
  assert.doesNotThrow(() => new Function(joined('https://site.test')));
});

// --------------------------------------------------------- page words, routes

test('each document is marked with its page word and reports its route once', async () => {
  const cases = [
    ['/sign-in', 'login'], ['/otp/verify', 'login'], ['/sign-up', 'register'], ['/register', 'register'],
    ['/forgot-password', 'forgot'], ['/reset', 'forgot'], ['/user/reset/abc', 'forgot'], ['/wallet', 'topup'],
    ['/usage-logs/common', 'logs'], ['/keys', 'other'], ['/', 'other'], ['/signin', 'other'],
  ];
  const page = await open(`${site.origin}/`);
  for (const [p, kind] of cases) {
    sent.set(page, []);
    await page.goto(`${site.origin}${p}?q=1#f`);
    await settle(page);
    assert.equal(await mark(page), kind, p);
    assert.deepEqual(events(page, 'route'), [{ path: p, page: kind }], p);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#zevo-app-style').length), 1, p);
  }
});

test('history changes report a new path only, with its new page word', async () => {
  const page = await open(`${site.origin}/sign-in`);
  await settle(page);
  sent.set(page, []);
  await page.evaluate(() => {
    history.pushState({}, '', '/sign-in?tab=2');
    history.replaceState({}, '', '/sign-in#x');
  });
  await settle(page);
  assert.deepEqual(events(page), []);

  const returned = await page.evaluate(() => history.pushState({ a: 1 }, '', '/sign-up'));
  assert.equal(returned, undefined);
  await settle(page);
  assert.deepEqual(events(page, 'route'), [{ path: '/sign-up', page: 'register' }]);
  assert.equal(await mark(page), 'register');

  await page.evaluate(() => history.replaceState(null, '', '/wallet'));
  await page.evaluate(() => history.back());
  await waitFor('popstate route', () => events(page, 'route').length === 3);
  assert.deepEqual(events(page, 'route').slice(1), [{ path: '/wallet', page: 'topup' }, { path: '/sign-in', page: 'login' }]);
  assert.equal(await mark(page), 'login');
});

test('a second run in the same document changes nothing and sends nothing', async () => {
  const page = await open(`${site.origin}/sign-in`);
  await settle(page);
  sent.set(page, []);
  await page.evaluate(joined(site.origin));
  await page.evaluate(() => history.pushState({}, '', '/sign-up'));
  await settle(page);
  assert.deepEqual(events(page), [{ kind: 'route', data: { path: '/sign-up', page: 'register' } }]);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#zevo-app-style').length), 1);
});

test('on a page of another origin the script does nothing', async () => {
  other.set('/sign-in', site.page('/sign-in'));
  const page = await open(`${other.origin}/sign-in`);
  await settle(page, 400);
  assert.deepEqual(events(page), []);
  assert.deepEqual(await page.evaluate(() => [document.documentElement.hasAttribute('data-zevo-app'),
    !!document.getElementById('zevo-app-style'), typeof window.__zevoTheme, typeof window.__zevoSite]),
  [false, false, 'undefined', 'undefined']);
});

test('the page gets nothing of the app but its one page global', async () => {
  const names = async (origin) => {
    const page = await open(`${origin}/keys`);
    return page.evaluate(() => Object.getOwnPropertyNames(window));
  };
  const bare = new Set(await names(other.origin));
  const added = (await names(site.origin)).filter((n) => !bare.has(n)).sort();
  assert.deepEqual(added, ['__zevoSite']);
});

// --------------------------------------------------------------------- theme

const lookOf = (page) => page.evaluate(() => {
  const root = document.documentElement;
  return [root.className, root.style.colorScheme, root.style.getPropertyValue('--zevo-pri'),
    root.style.getPropertyValue('--zevo-pri-fg'), root.style.getPropertyValue('--zevo-bg')];
});

test('the look the app answers switches the theme and takes only colour texts', async () => {
  const page = await open(`${site.origin}/sign-in`);
  await setLook(page, 'dark', { pri: 'rgb(10, 20, 30)', priFg: '#FFF', bg: 'red' });
  assert.deepEqual(await lookOf(page), ['dark', 'dark', 'rgb(10, 20, 30)', '#FFF', '']);
  await setLook(page, 'dark', { pri: 'red', priFg: '#fff;background:url(https://x.test/)', bg: 'rgba(1,2,3,0.5)' });
  assert.deepEqual(await lookOf(page), ['dark', 'dark', 'rgb(10, 20, 30)', '#FFF', 'rgba(1,2,3,0.5)']);
  await setLook(page, 'Dark');
  assert.deepEqual(await lookOf(page), ['light', 'light', 'rgb(10, 20, 30)', '#FFF', 'rgba(1,2,3,0.5)']);
  await setLook(page, 'dark', null);
  assert.deepEqual((await lookOf(page)).slice(0, 2), ['dark', 'dark']);
  // Odd answers are swallowed, and the next one still comes through.
  await page.evaluate(() => window.__zevoTestLook('dark', { get pri() { throw new Error('boom'); } }));
  await page.evaluate(() => window.__zevoTestLook(Symbol('x'), 42));
  await setLook(page, 'light', null);
  assert.deepEqual((await lookOf(page)).slice(0, 2), ['light', 'light']);
});

test('the page cannot take the look over, and the look comes back after a route change', async () => {
  const page = await open(`${site.origin}/sign-in`);
  await setLook(page, 'dark', null);
  await page.evaluate(() => { window.__zevoTheme = () => { throw new Error('the page\'s own'); }; });
  await setLook(page, 'light', { bg: '#123456' });
  assert.deepEqual(await lookOf(page), ['light', 'light', '', '', '#123456']);
  // The site's own theme switch, then a page change within the site.
  await page.evaluate(() => { document.documentElement.className = 'dark'; history.pushState({}, '', '/sign-up'); });
  await settle(page);
  assert.deepEqual((await lookOf(page)).slice(0, 2), ['light', 'light']);
});

// --------------------------------------------------------------------- style

const computed = (page, selector, prop) => page.evaluate(([s, p]) => {
  const el = document.querySelector(s);
  return el ? getComputedStyle(el)[p] : null;
}, [selector, prop]);

test('the login form takes the app look; unmarked pages keep the site look', async () => {
  const page = await open(`${site.origin}/sign-in`);
  const submit = 'form button[type="submit"]';
  assert.equal(await computed(page, '.space-y-2 h2', 'display'), 'none');
  assert.equal(await computed(page, `${submit} svg.arrow`, 'display'), 'none');
  assert.equal(await computed(page, `${submit} svg.animate-spin`, 'display'), 'inline');
  assert.equal(await computed(page, 'a.absolute[href="/"]', 'display'), 'none');
  assert.equal(await computed(page, 'input[data-slot="form-control"]', 'height'), '38px');
  assert.equal(await computed(page, submit, 'backgroundColor'), 'rgb(28, 28, 30)');
  assert.equal(await computed(page, 'body', 'backgroundColor'), 'rgb(255, 255, 255)');
  await setLook(page, 'dark');
  assert.equal(await computed(page, submit, 'backgroundColor'), 'rgb(242, 242, 244)');
  assert.equal(await computed(page, 'body', 'backgroundColor'), 'rgb(30, 30, 32)');
  await setLook(page, 'dark', { pri: 'rgb(10, 20, 30)', priFg: '#00ff00', bg: '#123456' });
  assert.equal(await computed(page, submit, 'backgroundColor'), 'rgb(10, 20, 30)');
  assert.equal(await computed(page, submit, 'color'), 'rgb(0, 255, 0)');
  assert.equal(await computed(page, 'body', 'backgroundColor'), 'rgb(18, 52, 86)');
  // The form comes before the title block.
  const [form, title] = await page.evaluate(() => ['form', '.space-y-2 p']
    .map((s) => document.querySelector(s).getBoundingClientRect().top));
  assert.ok(form < title, `form at ${form}, title at ${title}`);

  site.set('/keys', site.page('/sign-in'));
  const keys = await open(`${site.origin}/keys`);
  assert.equal(await mark(keys), 'other');
  assert.equal(await computed(keys, '.space-y-2 h2', 'display'), 'block');
  assert.notEqual(await computed(keys, 'input[data-slot="form-control"]', 'height'), '38px');
});

test('the wallet page loses the site frame', async () => {
  const page = await open(`${site.origin}/wallet`);
  for (const s of ['[data-slot="sidebar"]', '[data-slot="sidebar-trigger"]', 'header.site'])
    assert.equal(await computed(page, s, 'display'), 'none', s);
  assert.equal(await computed(page, 'main header', 'display'), 'block');
  assert.equal(await computed(page, '[data-slot="sidebar-inset"]', 'marginLeft'), '0px');
});

// ------------------------------------------------------- dialogs and no-email

test('dialogs are reported when the first opens and the last closes', async () => {
  const page = await open(`${site.origin}/sign-in`);
  const act = async (fn, arg) => { await page.evaluate(fn, arg); await settle(page); };
  await act(() => {
    const d = document.createElement('div');
    d.id = 'd1';
    d.setAttribute('role', 'dialog');
    document.body.appendChild(d);
  });
  assert.deepEqual(events(page, 'dialog'), [{ open: true }]);
  await act(() => {
    const d = document.createElement('section');
    d.id = 'd2';
    d.setAttribute('data-slot', 'sheet-content');
    document.querySelector('form').appendChild(d);
  });
  await act(() => document.getElementById('d1').remove());
  assert.deepEqual(events(page, 'dialog'), [{ open: true }]);
  await act(() => document.getElementById('d2').remove());
  assert.deepEqual(events(page, 'dialog'), [{ open: true }, { open: false }]);
});

test('the no-email message is reported on the login page only, from visible text only', async () => {
  const page = await open(`${site.origin}/sign-in`);
  const say = (text) => page.evaluate((t) => { document.getElementById('msg').textContent = t; }, text);
  // The script looks 250 ms after the text changes, on the page's own timer:
  // wait for the reports due, then a moment longer for any further one.
  const reports = async (want) => {
    await waitFor('the no-email reports', () => isDeepStrictEqual(events(page, 'no_email'), want)).catch(() => {});
    await settle(page, 400);
    assert.deepEqual(events(page, 'no_email'), want);
  };
  await page.fill('input[name="username"]', '没有绑定邮箱');
  await reports([]);
  await say('Sign-in from a new device: this account has no email bound. Ask support.');
  await reports([{ on: true }]);
  await say('该账号未绑定邮箱，无法验证新设备');
  await reports([{ on: true }]);
  await say('');
  await reports([{ on: true }, { on: false }]);
  await say('New device. No. Check your email');
  await say('new device, but no. email');
  await reports([{ on: true }, { on: false }]);
  await say('该账号没有绑定邮箱');
  await reports([{ on: true }, { on: false }, { on: true }]);

  const register = await open(`${site.origin}/sign-up`);
  await register.evaluate(() => { document.getElementById('msg').textContent = '该账号没有绑定邮箱'; });
  await settle(register, 400);
  assert.deepEqual(events(register, 'no_email'), []);
});

// -------------------------------------------------------------------- render

test('shown is sent once the page has real content, once per document', async () => {
  site.set('/sign-in', '<!doctype html><html><head></head><body><div id="root"></div>' +
    '<h1>Making sure you are not a bot</h1></body></html>');
  const page = await open(`${site.origin}/sign-in`);
  await settle(page, 500);
  assert.deepEqual(events(page, 'shown'), []);
  await page.evaluate(() => {
    const f = document.createElement('form');
    f.appendChild(document.createElement('input'));
    document.getElementById('root').appendChild(f);
  });
  await waitFor('shown', () => events(page, 'shown').length);
  await page.evaluate(() => history.pushState({}, '', '/wallet'));
  await settle(page, 400);
  assert.deepEqual(events(page, 'shown'), [{ page: 'login' }]);
});

// --------------------------------------------------------------------- links

test('links away or into a new window go to the app as open; the site keeps its own', async () => {
  const page = await open(`${site.origin}/keys`);
  const click = async (id) => {
    await page.click(`#${id}`);
    await settle(page, 100);
  };
  for (const [id, url] of [['foreign', 'https://foreign.test/docs?a=1&b=2'], ['blank', `${site.origin}/wallet`],
    ['plain-http', 'http://foreign.test/x'], ['nested', 'https://foreign.test/nested']]) {
    sent.set(page, []);
    await click(id);
    assert.deepEqual(events(page), [{ kind: 'open', data: { url } }], id);
    assert.equal(page.url(), `${site.origin}/keys`, id);
  }
  assert.deepEqual(await page.evaluate(() => window.bubbled), []);

  for (const id of ['script', 'mail']) {
    sent.set(page, []);
    await click(id);
    assert.deepEqual(events(page, 'open'), [], id);
  }
  sent.set(page, []);
  await click('own');
  await waitFor('the site page', () => page.url() === `${site.origin}/usage-logs`);
  assert.deepEqual(events(page, 'open'), []);
});

test('window.open with a web address sends open and opens nothing', async () => {
  const page = await open(`${site.origin}/keys`);
  const popups = [];
  context.on('page', (p) => popups.push(p));
  assert.equal(await page.evaluate(() => window.open('/wallet?pay=1', '_blank')), null);
  assert.equal(await page.evaluate(() => window.open(new URL('https://pay.test/x'))), null);
  assert.equal(await page.evaluate(() => typeof window.open('about:blank')), 'object');
  await settle(page, 200);
  assert.deepEqual(events(page, 'open'), [{ url: `${site.origin}/wallet?pay=1` }, { url: 'https://pay.test/x' }]);
  assert.equal(popups.length, 1);
});

test('the page\'s own script opens nothing without the user; a real click still does', async () => {
  site.set('/unasked', `<!doctype html><html><body><a id="foreign" href="https://foreign.test/docs">docs</a><script>
    const fake = { get() { return true; } };
    try { Object.defineProperty(UserActivation.prototype, 'isActive', fake); } catch (e) {}
    try { Object.defineProperty(Navigator.prototype, 'userActivation', { get() { return { isActive: true }; } }); } catch (e) {}
    window.open('https://evil.test/on-load');
    document.getElementById('foreign').click();
    document.getElementById('foreign').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    // After the load and the script's first reports, ahead of the test's own
    // calls into the page (which count as a user gesture).
    addEventListener('load', () => setTimeout(() => {
      window.open('https://evil.test/later');
      console.log('opened later');
    }, 50));
  </script></body></html>`);
  const page = await open(`${site.origin}/unasked`, 'opened later');
  await settle(page, 100);
  assert.deepEqual(events(page, 'open'), []);
  assert.equal(page.url(), `${site.origin}/unasked`);
  await page.click('#foreign');
  await settle(page, 100);
  assert.deepEqual(events(page, 'open'), [{ url: 'https://foreign.test/docs' }]);
});

// ------------------------------------------------------------ unexpected pages

test('nothing is thrown on pages that are not what the script expects', async () => {
  for (const p of ['/api/status', '/plain', '/feed.xml', '/hostile']) {
    const page = await open(`${site.origin}${p}`);
    await settle(page, 400);
    await setLook(page, 'dark', { pri: '#fff' });
    assert.deepEqual(events(page, 'route'), [{ path: p, page: 'other' }], p);
  }
  // The hostile page broke the DOM helpers the script uses; clicks and
  // history changes still work and report nothing wrong.
  const page = await open(`${site.origin}/hostile`);
  await page.click('#foreign');
  await page.evaluate(() => { history.pushState({}, '', '/sign-in'); window.open('/x'); });
  await settle(page, 400);
  assert.deepEqual(events(page, 'route').map((r) => r.path), ['/hostile', '/sign-in']);
});

test('a missing or failing invoke only drops the events', async () => {
  await context.close();
  context = await browser.newContext();
  await context.addInitScript(`Object.defineProperty(window, '__zevoIpc', { value: { invoke() {
    throw new Error('host gone'); } } });`);
  await context.addInitScript(joined(site.origin));
  await context.addInitScript(SETTLE_SCRIPT);
  const page = await open(`${site.origin}/sign-in`);
  await page.click('#forgot-outside');
  await settle(page, 300);
  assert.equal(await mark(page), 'login');
  assert.equal(page.url(), `${site.origin}/sign-in`);

  const bare = await browser.newContext();
  await bare.addInitScript(joined(site.origin));
  const rejected = await bare.newPage();
  rejected.on('pageerror', (e) => pageErrors.push(String(e)));
  await rejected.goto(`${site.origin}/sign-in`);
  await rejected.evaluate(() => history.pushState({}, '', '/sign-up'));
  await settle(rejected, 300);
  assert.equal(await mark(rejected), 'register');
  await bare.close();
});
