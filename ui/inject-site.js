// Page script of the site view. It runs at the start of every document there,
// in the site's own page world, so it trusts nothing the page may have
// changed: it keeps its own references to what it needs, hands the page no
// way to the app but the site_event kinds below, and a page whose markup is
// not the expected one only gets fewer reports. It asks the app for the look
// itself, as a script the app ran in the page would count as the user's
// gesture. The app puts the style sheet in place of the quoted placeholder
// and calls this function with the service site's origin.
(function (siteOrigin) {
  'use strict';
  var win = window;
  var doc = document;
  try {
    if ('__zevoSite' in win || win.location.origin !== siteOrigin) return;
    win.__zevoSite = true;
  } catch (e) {
    return;
  }

  var STYLE_ID = 'zevo-app-style';
  var CSS = "__ZEVO_CSS__";
  var DIALOGS = '[role="dialog"], [role="alertdialog"], [data-slot="dialog-content"], ' +
    '[data-slot="drawer-content"], [data-slot="sheet-content"]';
  var RENDERED = 'form input, main table, main [data-slot="card"], main h1, main h2';
  var COLOUR = /^(#[0-9a-f]{3,8}|rgba?\([0-9., %]+\))$/i;
  var NO_EMAIL_ZH = /没有绑定邮箱|未绑定邮箱/;
  var NEW_DEVICE = /new device/i;
  var NO_EMAIL_EN = /\b(?:no|not|without)[^.]{0,30}email/i;
  var KINDS = [
    [['/sign-in', '/otp'], 'login'],
    [['/sign-up', '/register'], 'register'],
    [['/forgot-password', '/reset', '/user/reset'], 'forgot'],
    [['/wallet'], 'topup'],
    [['/usage-logs'], 'logs'],
  ];

  // Own references, taken before any script of the page runs.
  var ipc = win.__zevoIpc;
  var invoke = ipc && typeof ipc.invoke === 'function' ? ipc.invoke : null;
  var URLCtor = win.URL;
  var setTimer = win.setTimeout.bind(win);
  var setTicker = win.setInterval.bind(win);
  var stopTicker = win.clearInterval.bind(win);
  var Observer = win.MutationObserver;
  var pageOpen = typeof win.open === 'function' ? win.open : null;
  var promiseThen = win.Promise.prototype.then;
  var history = win.history;
  var location = win.location;
  // The user's activation and its getter, taken before the page can replace them.
  var activation = null;
  var activeNow = null;
  try {
    activation = win.navigator.userActivation;
    var isActive = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(activation), 'isActive');
    activeNow = isActive && typeof isActive.get === 'function' ? isActive.get : null;
  } catch (e) {
    activeNow = null;
  }

  function send(kind, data) {
    if (!invoke) return;
    try {
      var answer = invoke.call(ipc, 'site_event', { kind: kind, data: data });
      if (answer && typeof answer.then === 'function') answer.then(null, function () {});
    } catch (e) {
      // The page goes on without the app hearing of it.
    }
  }

  function later(fn, ms) {
    setTimer(function () {
      try { fn(); } catch (e) { /* a page that differs only gets fewer reports */ }
    }, ms);
  }

  function watch(target, options, fn) {
    try {
      new Observer(function () {
        try { fn(); } catch (e) { /* as above */ }
      }).observe(target, options);
    } catch (e) {
      // No observer: the first check stands.
    }
  }

  function pathNow() {
    var path = String(location.pathname || '/');
    return path || '/';
  }

  function kindOf(path) {
    for (var i = 0; i < KINDS.length; i++) {
      var prefixes = KINDS[i][0];
      for (var j = 0; j < prefixes.length; j++) {
        if (path.indexOf(prefixes[j]) === 0) return KINDS[i][1];
      }
    }
    return 'other';
  }

  var lastPath = null;
  var dialogOpen = false;
  var noEmail = false;
  var noEmailPending = false;
  var shown = false;

  function mark() {
    var kind = kindOf(pathNow());
    var root = doc.documentElement;
    if (root) root.setAttribute('data-zevo-app', kind);
    return kind;
  }

  function route() {
    var page = mark();
    guarded(applyLook);  // the site's own theme may have changed it with the page
    var path = pathNow();
    if (path === lastPath) return;
    lastPath = path;
    send('route', { path: path, page: page });
  }

  function installStyle() {
    if (doc.getElementById(STYLE_ID)) return;
    var parent = doc.head || doc.documentElement;
    if (!parent) return;
    var style = doc.createElement('style');
    style.id = STYLE_ID;
    style.textContent = typeof CSS === 'string' ? CSS : '';
    parent.appendChild(style);
  }

  function start() {
    try { mark(); } catch (e) { /* keep going */ }
    try { installStyle(); } catch (e) { /* the page keeps the site's look */ }
    guarded(applyLook);
    try { route(); } catch (e) { /* nothing to report */ }
  }

  function watchDialogs() {
    var body = doc.body;
    if (!body) return;
    function check() {
      var open = !!body.querySelector(DIALOGS);
      if (open === dialogOpen) return;
      dialogOpen = open;
      send('dialog', { open: open });
    }
    check();
    watch(body, { childList: true, subtree: true }, check);
  }

  function saysNoEmail(text) {
    return NO_EMAIL_ZH.test(text) || (NEW_DEVICE.test(text) && NO_EMAIL_EN.test(text));
  }

  function watchNoEmail() {
    var body = doc.body;
    if (!body) return;
    function check() {
      noEmailPending = false;
      // The body's text, never a field's value; read on the login page only.
      var text = kindOf(pathNow()) === 'login' ? String(body.innerText || '') : '';
      var on = saysNoEmail(text);
      if (on === noEmail) return;
      noEmail = on;
      send('no_email', { on: on });
    }
    check();
    watch(body, { childList: true, subtree: true, characterData: true }, function () {
      if (noEmailPending) return;
      noEmailPending = true;
      later(check, 250);
    });
  }

  function watchRender() {
    var ticker = setTicker(function () {
      try {
        if (shown || !doc.querySelector(RENDERED)) return;
        shown = true;
        stopTicker(ticker);
        send('shown', { page: kindOf(pathNow()) });
      } catch (e) {
        // Try again at the next tick.
      }
    }, 150);
  }

  // An http(s) address resolved against the page's address, or null.
  function webAddress(raw) {
    try {
      var url = new URLCtor(String(raw), location.href);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
    } catch (e) {
      return null;
    }
  }

  // Only while the user is active is an address sent (the app still wants a
  // real pointer press in the view): the page's own script (a window.open on
  // load, a scripted click) opens nothing.
  function userActive() {
    try {
      return !!activeNow && activeNow.call(activation) === true;
    } catch (e) {
      return false;
    }
  }

  function captureLinks() {
    doc.addEventListener('click', function (event) {
      try {
        var target = event.target;
        var link = target && typeof target.closest === 'function' ? target.closest('a[href]') : null;
        if (!link) return;
        var url = webAddress(link.getAttribute('href'));
        if (!url) return;
        var blank = String(link.getAttribute('target') || '').toLowerCase() === '_blank';
        if (url.host === location.host && !blank) return;
        event.preventDefault();
        event.stopPropagation();
        if (event.isTrusted && userActive()) send('open', { url: url.href });
      } catch (e) {
        // Left to the site and the view's own navigation rules.
      }
    }, true);
  }

  function captureWindowOpen() {
    win.open = function (address) {
      var url = address === undefined || address === null || address === '' ? null : webAddress(address);
      if (url) {
        if (userActive()) send('open', { url: url.href });
        return null;
      }
      return pageOpen ? pageOpen.apply(win, arguments) : null;
    };
  }

  function wrapHistory() {
    ['pushState', 'replaceState'].forEach(function (name) {
      var own = history[name];
      if (typeof own !== 'function') return;
      history[name] = function () {
        var result = own.apply(this, arguments);
        later(route, 0);
        return result;
      };
    });
    win.addEventListener('popstate', function () { later(route, 0); });
  }

  function setColour(style, name, value) {
    if (typeof value === 'string' && COLOUR.test(value)) style.setProperty(name, value);
  }

  // The app's last answer to site_look: {theme, look, seq}.
  var appLook = null;

  function applyLook() {
    var root = doc.documentElement;
    if (!appLook || !root) return;
    var dark = appLook.theme === 'dark';
    root.classList.toggle('dark', dark);
    root.classList.toggle('light', !dark);
    root.style.colorScheme = dark ? 'dark' : 'light';
    var look = appLook.look;
    if (look && typeof look === 'object') {
      setColour(root.style, '--zevo-pri', look.pri);
      setColour(root.style, '--zevo-pri-fg', look.priFg);
      setColour(root.style, '--zevo-bg', look.bg);
    }
  }

  // The app answers at once with its look and then holds the next ask until
  // the look changes.
  function askLook(seen) {
    if (!invoke) return;
    try {
      promiseThen.call(invoke.call(ipc, 'site_look', { seen: seen }), function (answer) {
        if (!answer || typeof answer !== 'object') return;
        appLook = answer;
        guarded(applyLook);
        askLook(answer.seq);
      }, function () { /* refused or replaced: the page keeps the look it has */ });
    } catch (e) {
      // No look from the app: the site's own stays.
    }
  }

  function guarded(fn) {
    try { fn(); } catch (e) { /* one missing piece leaves the others working */ }
  }

  if (doc.documentElement) {
    start();
  } else {
    guarded(function () {
      var waitRoot = new Observer(function () {
        if (!doc.documentElement) return;
        waitRoot.disconnect();
        start();
      });
      waitRoot.observe(doc, { childList: true });
    });
  }
  doc.addEventListener('DOMContentLoaded', function () {
    start();
    guarded(watchDialogs);
    guarded(watchNoEmail);
  });
  // Once more after the site's own scripts have set up the page.
  win.addEventListener('load', function () { guarded(applyLook); });
  askLook(null);
  guarded(wrapHistory);
  guarded(watchRender);
  guarded(captureLinks);
  guarded(captureWindowOpen);
})
