// Wallet page: figures, top-up by amount and method with a watch for the
// payment to arrive, redeem codes, recent top-ups. Also the account call and
// its failure words that the usage and keys pages share.
const PAY_NAME = { alipay: '支付宝', wxpay: '微信' };
const STATUS_NAME = { success: '已到账', pending: '未付款', expired: '已过期' };
const DEFAULT_AMOUNTS = [10, 20, 50, 100, 200, 500];
const WATCH_FAST_MS = 180000;
const WATCH_END_MS = 3600000;

const WL = { info: null, prices: {}, amount: null, method: null, watch: null };
let payGen = 0;

function acct(op, args) {
  return call('account_call', { op, args: args || {} });
}

// The shared failure rule; null means nothing is shown (the session ended).
const errSay = accountError;

const trimZeros = (v, d) => String(Number(Number(v).toFixed(d)));

function cny(v) {
  return '¥' + trimZeros(v, 2);
}

function promoText(r) {
  const f = Number(r);
  if (!(f > 0 && f < 1)) return '';
  return trimZeros((1 - f) * 100, 1) + '% 优惠';
}

function mmdd(sec) {
  const d = new Date(Number(sec) * 1000);
  return pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}

function hhmm(sec) {
  const d = new Date(Number(sec) * 1000);
  return pad(d.getHours()) + ':' + pad(d.getMinutes());
}

// Grid columns of each amount card: at most three a row, fuller rows first.
function amtSpans(n) {
  const spans = [];
  if (n <= 0) return spans;
  const rows = Math.ceil(n / 3);
  for (let r = 0; r < rows; r++) {
    const count = Math.floor(n / rows) + (r < n % rows ? 1 : 0);
    for (let i = 0; i < count; i++) spans.push(6 / count);
  }
  return spans;
}

function figure(box, label) {
  const f = el('div', 'wl-fig');
  f.appendChild(el('div', 'lab', label));
  const v = el('div', 'wl-num num', '—');
  f.appendChild(v);
  const sub = el('div', 'wl-sub');
  f.appendChild(sub);
  box.appendChild(f);
  return { v, sub };
}

const WLV = (() => {
  const box = $('page-topup');
  box.textContent = '';
  const figs = el('div', 'wl-figs');
  const bal = figure(figs, '余额');
  const today = figure(figs, '今日');
  const week = figure(figs, '近 7 天');
  box.appendChild(figs);
  const cols = el('div', 'wl-cols');
  const left = el('div', 'wl-left');
  left.appendChild(el('div', 'wl-h', '充值金额'));
  const amts = el('div', 'wl-amts');
  amts.id = 'wl-amts';
  left.appendChild(amts);
  const methodsLab = el('div', 'wl-h', '支付方式');
  left.appendChild(methodsLab);
  const methods = el('div', 'seg');
  methods.id = 'wl-methods';
  left.appendChild(methods);
  const offline = el('p', 'note', '在线充值暂不可用，可使用兑换码或联系客服。');
  offline.id = 'wl-offline';
  offline.hidden = true;
  left.appendChild(offline);
  const payRow = el('div', 'wl-pay');
  const due = el('div', 'wl-due');
  due.appendChild(el('span', 'lab', '应付'));
  const cnyV = el('span', 'wl-cny num', '—');
  cnyV.id = 'wl-cny';
  due.appendChild(cnyV);
  due.appendChild(el('span', 'lab', '到账'));
  const usd = el('span', 'wl-usd num', '—');
  usd.id = 'wl-usd';
  due.appendChild(usd);
  payRow.appendChild(due);
  const payBtn = button('付款', 'btn pri big', pay);
  payBtn.id = 'wl-pay';
  payRow.appendChild(payBtn);
  left.appendChild(payRow);
  const hint = el('p', 'hint');
  hint.id = 'wl-hint';
  left.appendChild(hint);
  const wait = el('div', 'wl-wait');
  wait.id = 'wl-wait';
  wait.hidden = true;
  const qr = el('img', 'wl-qr');
  qr.id = 'wl-qr';
  qr.alt = '微信付款二维码';
  qr.hidden = true;
  wait.appendChild(qr);
  const wt = el('div', 'wl-wait-t');
  const waitTitle = el('div', 'wl-wait-title');
  waitTitle.id = 'wl-wait-title';
  const waitLine = el('div', 'wl-wait-line');
  waitLine.id = 'wl-wait-line';
  wt.append(waitTitle, waitLine, button('取消付款', 'btn sm', stopWatch));
  wait.appendChild(wt);
  left.appendChild(wait);
  cols.appendChild(left);

  const right = el('div', 'wl-right');
  right.appendChild(el('div', 'wl-h', '兑换码'));
  const redeemRow = el('div', 'wl-redeem');
  const code = el('input');
  code.id = 'wl-code';
  code.placeholder = '粘贴兑换码';
  code.setAttribute('aria-label', '兑换码');
  code.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !composing(e)) redeem();
  });
  const redeemBtn = button('兑换', 'btn', redeem);
  redeemBtn.id = 'wl-redeem';
  redeemRow.append(code, redeemBtn);
  right.appendChild(redeemRow);
  right.appendChild(el('div', 'wl-h', '最近充值'));
  const list = el('div', 'wl-list');
  list.id = 'wl-list';
  right.appendChild(list);
  cols.appendChild(right);
  box.appendChild(cols);
  return { bal, today, week, methodsLab };
})();

function renderWalletStats() {
  const o = S.ov;
  if (!o) {
    for (const f of [WLV.bal, WLV.today, WLV.week]) f.v.textContent = '—';
    WLV.today.sub.textContent = '';
    return;
  }
  WLV.bal.v.textContent = money(o.quota);
  WLV.today.v.textContent = money(o.today_quota);
  WLV.today.sub.textContent = int(o.today_count) + ' 次';
  const week = Array.isArray(o.week) ? o.week.reduce((s, v) => s + (Number(v) || 0), 0) : 0;
  WLV.week.v.textContent = money(week);
}
PAGES.topupFigures = renderWalletStats;

const payOnline = () => !!(WL.info && WL.info.online !== false && WL.info.methods.length);

PAGES.topup = async () => {
  renderWalletStats();
  loadOverview(false);
  loadTopups();
  if (WL.info) {
    renderWallet();
    return;
  }
  let info;
  try {
    info = (await acct('topup_info')) || {};
  } catch (e) {
    const say = errSay(e, '无法加载充值金额，请重新打开「钱包」');
    const box = $('wl-amts');
    box.textContent = '';
    if (say) box.appendChild(el('p', 'empty', say));
    // Without the settings nothing can be paid.
    $('wl-pay').disabled = true;
    $('wl-methods').hidden = true;
    WLV.methodsLab.hidden = true;
    return;
  }
  const options = (Array.isArray(info.options) ? info.options : []).map(Number).filter((n) => n > 0);
  const methods = (Array.isArray(info.methods) ? info.methods : [])
    .filter((m) => m && (m.type === 'alipay' || m.type === 'wxpay'));
  WL.info = { online: info.online !== false, options: options.length ? options : DEFAULT_AMOUNTS,
    discount: info.discount && typeof info.discount === 'object' ? info.discount : {}, methods };
  if (WL.amount === null) WL.amount = WL.info.options[WL.info.options.length > 1 ? 1 : 0];
  const stored = store.get('zevo.paym');
  WL.method = methods.some((m) => m.type === stored) ? stored : methods.length ? methods[0].type : null;
  renderWallet();
  for (const a of WL.info.options) priceOf(a).then(() => renderWallet());
};

async function priceOf(a) {
  if (WL.prices[a] !== undefined) return WL.prices[a];
  try {
    const r = await acct('topup_amount', { amount: a });
    if (r && r.money !== undefined && r.money !== null && r.money !== '') {
      WL.prices[a] = r.money;
      return r.money;
    }
  } catch (e) { /* asked again next time */ }
  return undefined;
}

function renderWallet() {
  if (!WL.info) return;
  const box = $('wl-amts');
  box.textContent = '';
  const opts = WL.info.options;
  const spans = amtSpans(opts.length);
  opts.forEach((a, i) => {
    const card = button(null, 'wl-amt');
    card.style.gridColumn = 'span ' + spans[i];
    card.classList.toggle('on', a === WL.amount);
    card.setAttribute('aria-pressed', a === WL.amount ? 'true' : 'false');
    card.appendChild(el('div', 'wl-amt-v num', '$' + a));
    const price = WL.prices[a];
    card.appendChild(el('div', 'wl-amt-p', price === undefined ? '…' : '支付 ' + cny(price)));
    const r = Number(WL.info.discount[String(a)]);
    if (price !== undefined && r > 0 && r < 1) {
      card.appendChild(el('div', 'wl-amt-save', '节省 ' + cny(Number(price) / r - Number(price))));
    }
    const promo = promoText(r);
    if (promo) card.appendChild(el('span', 'wl-promo', promo));
    card.addEventListener('click', () => {
      WL.amount = a;
      renderWallet();
    });
    box.appendChild(card);
  });
  const seg = $('wl-methods');
  seg.textContent = '';
  for (const m of WL.info.methods) {
    const b = button(PAY_NAME[m.type] || m.name || m.type, '', () => {
      WL.method = m.type;
      store.set('zevo.paym', m.type);
      renderWallet();
    });
    onMark(b, m.type === WL.method);
    seg.appendChild(b);
  }
  const online = payOnline();
  seg.hidden = !online;
  WLV.methodsLab.hidden = !online;
  $('wl-offline').hidden = online;
  renderPay();
}

function renderPay() {
  const gen = ++payGen;
  const a = WL.amount;
  $('wl-usd').textContent = a === null ? '—' : '$' + a;
  const cnyV = $('wl-cny');
  if (a === null) cnyV.textContent = '—';
  else if (WL.prices[a] !== undefined) cnyV.textContent = cny(WL.prices[a]);
  else {
    cnyV.textContent = '…';
    priceOf(a).then((p) => {
      if (gen !== payGen) return;
      cnyV.textContent = p === undefined ? '无法计算' : cny(p);
    });
  }
  const btn = $('wl-pay');
  btn.disabled = !(a !== null && WL.method && payOnline() && !WL.watch);
  btn.classList.toggle('out', WL.method !== 'wxpay');
  $('wl-hint').textContent = WL.method === 'wxpay' ? '将显示付款二维码，使用微信扫码付款后自动到账。'
    : '将在浏览器中打开付款页面，付款后自动到账，无需刷新。';
}

async function pay() {
  if (WL.amount === null || WL.watch) return;
  const a = WL.amount;
  $('wl-pay').disabled = true;
  let r;
  try {
    r = (await call('topup_pay', { amount: a, method: WL.method })) || {};
  } catch (e) {
    const say = errSay(e, '下单失败，请重试');
    if (say) toast(say);
    renderPay();
    return;
  }
  showPayWait(r, a);
  watchTopup(r.trade_no, a);
  $('wl-wait').scrollIntoView({ behavior: S.rm ? 'auto' : 'smooth', block: 'nearest' });
}

function showPayWait(r, a) {
  const qr = $('wl-qr');
  const price = WL.prices[a];
  if (r.kind === 'qr') {
    qr.src = 'data:image/svg+xml;utf8,' + encodeURIComponent(String(r.svg || ''));
    qr.hidden = false;
    $('wl-wait-title').textContent = '使用微信扫码支付' + (price !== undefined ? ' ' + cny(price) : '');
    $('wl-wait-line').textContent = '付款后自动到账，二维码将自动关闭。';
  } else {
    qr.hidden = true;
    qr.removeAttribute('src');
    $('wl-wait-title').textContent = '已在浏览器中打开付款页面';
    $('wl-wait-line').textContent = '付款后余额自动到账，无需刷新。如未看到付款页面，请再次点「付款」。';
  }
  $('wl-wait').hidden = false;
}

function watchTopup(no, a) {
  if (WL.watch) clearTimeout(WL.watch.timer);
  WL.watch = null;
  if (!no) {
    renderPay();
    return;
  }
  const w = { no, a, t0: Date.now(), timer: 0 };
  WL.watch = w;
  renderPay();
  const check = async () => {
    if (WL.watch !== w) return;
    let r = null;
    try {
      r = await acct('topup_check', { trade_no: no });
    } catch (e) {
      if (String(e) === 'logged_out' && WL.watch === w) {
        stopWatch();
        onLoggedOut(true);
        return;
      }
    }
    if (WL.watch !== w) return;
    if (r && r.status === 'success') {
      stopWatch();
      toast('充值成功，$' + (Number(r.amount) > 0 ? r.amount : a) + ' 已到账');
      readBalance();
      loadOverview(true);
      loadTopups();
      return;
    }
    round();
  };
  const round = () => {
    if (WL.watch !== w) return;
    const gone = Date.now() - w.t0;
    if (gone > WATCH_END_MS) {
      stopWatch();
      return;
    }
    if (gone > WATCH_FAST_MS) $('wl-wait-line').textContent = '支付平台通知较慢，到账后余额将自动更新，请勿重复付款。';
    w.timer = setTimeout(check, gone < WATCH_FAST_MS ? 4000 : 20000);
  };
  round();
}

function stopWatch() {
  if (WL.watch) clearTimeout(WL.watch.timer);
  WL.watch = null;
  $('wl-wait').hidden = true;
  $('wl-qr').hidden = true;
  renderPay();
}

async function redeem() {
  const input = $('wl-code');
  const code = input.value.trim();
  if (!code) {
    input.focus();
    return;
  }
  const btn = $('wl-redeem');
  if (btn.disabled) return;
  btn.disabled = true;
  try {
    const r = (await acct('redeem', { key: code })) || {};
    input.value = '';
    toast('兑换成功，' + money(r.quota) + ' 已到账');
    readBalance();
    loadOverview(true);
  } catch (e) {
    const say = errSay(e, '兑换失败，请重试');
    if (say) toast(say);
  }
  btn.disabled = false;
}

async function loadTopups() {
  const box = $('wl-list');
  let r;
  try {
    r = (await acct('topup_list', { p: 1, size: 8 })) || {};
  } catch (e) {
    const say = errSay(e, '加载失败');
    if (say) {
      box.textContent = '';
      box.appendChild(el('div', 'empty', say));
    }
    return;
  }
  box.textContent = '';
  const items = Array.isArray(r.items) ? r.items : [];
  if (!items.length) {
    box.appendChild(el('div', 'empty', '暂无充值记录'));
    return;
  }
  for (const t of items) {
    const row = el('div', 'wl-row');
    row.appendChild(el('span', 'wl-date num', mmdd(t.at)));
    row.appendChild(el('b', 'num', '$' + t.amount));
    const m = Number(t.money) ? '¥' + Number(t.money).toFixed(2) + ' · ' : '';
    row.appendChild(el('span', 'wl-how', m + (PAY_NAME[t.method] || t.method || '')));
    row.appendChild(el('span', 'wl-gap'));
    const st = el('span', 'wl-st', STATUS_NAME[t.status] || t.status || '');
    st.dataset.k = t.status === 'success' ? 'ok' : 'wait';
    row.appendChild(st);
    box.appendChild(row);
  }
}

// A watch never outlives the session that paid.
ON_LOGGED_OUT.push(() => {
  if (WL.watch) stopWatch();
});
