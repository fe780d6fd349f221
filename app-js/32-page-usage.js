// Usage page: the tab switch, and the usage details with filters, paging and
// each call's charge breakdown.
const U = { range: 1, model: '', token: '', p: 1, size: 20, total: 0, gen: 0, filtersAt: 0 };
const FILTERS_MS = 300000;
const LOG_COLS = 7;

const LOGS = (() => {
  const box = $('page-logs');
  box.textContent = '';
  const bar = el('div', 'tabs');
  bar.setAttribute('role', 'tablist');
  const tabs = {};
  const panels = {};
  for (const [t, label] of [['usage', '使用明细'], ['market', '模型价格']]) {
    const b = button(label, 'tab', () => logsTab(t));
    b.setAttribute('role', 'tab');
    b.id = 'logs-tab-' + t;
    bar.appendChild(b);
    tabs[t] = b;
    const p = el('div', 'logs-panel');
    p.dataset.tab = t;
    p.setAttribute('role', 'tabpanel');
    p.setAttribute('aria-labelledby', b.id);
    panels[t] = p;
  }
  box.appendChild(bar);
  box.append(panels.usage, panels.market);

  const filters = el('div', 'u-bar');
  const seg = segment([[1, '今天'], [7, '7 天'], [30, '30 天']], (v) => {
    U.range = Number(v);
    U.p = 1;
    markSeg(seg, U.range);
    fetchLogs();
  });
  seg.id = 'u-range';
  const model = el('select');
  model.id = 'u-model';
  model.setAttribute('aria-label', '模型');
  model.appendChild(new Option('全部模型', ''));
  model.addEventListener('change', () => {
    U.model = model.value;
    U.p = 1;
    fetchLogs();
  });
  const token = el('select');
  token.id = 'u-token';
  token.setAttribute('aria-label', '密钥');
  token.appendChild(new Option('全部密钥', ''));
  token.addEventListener('change', () => {
    U.token = token.value;
    U.p = 1;
    fetchLogs();
  });
  const sum = el('span', 'u-sum');
  sum.id = 'u-sum';
  filters.append(seg, model, token, sum);
  panels.usage.appendChild(filters);
  const table = el('table', 'tbl u-tbl');
  const head = el('tr');
  for (const h of ['时间', '来源', '模型', '输入', '输出', '首字', '费用']) head.appendChild(el('th', '', h));
  const thead = el('thead');
  thead.appendChild(head);
  const tbody = el('tbody');
  tbody.id = 'u-rows';
  table.append(thead, tbody);
  panels.usage.appendChild(table);
  const pager = el('div', 'u-pager');
  pager.id = 'u-pager';
  pager.hidden = true;
  const prev = button('上一页', 'btn sm', () => {
    if (U.p > 1) {
      U.p -= 1;
      fetchLogs();
    }
  });
  prev.id = 'u-prev';
  const at = el('span', 'u-page num');
  at.id = 'u-page';
  const next = button('下一页', 'btn sm', () => {
    if (U.p * U.size < U.total) {
      U.p += 1;
      fetchLogs();
    }
  });
  next.id = 'u-next';
  pager.append(prev, at, next);
  panels.usage.appendChild(pager);
  return { box, tabs, panels, seg };
})();

PAGES.logs = () => logsTab(S.logsTab || 'usage');

function logsTab(t) {
  S.logsTab = t === 'market' ? 'market' : 'usage';
  LOGS.box.dataset.tab = S.logsTab;
  for (const [w, b] of Object.entries(LOGS.tabs)) onMark(b, w === S.logsTab);
  if (S.logsTab === 'usage') loadUsage();
  else loadMarket();
}

function fillSelect(sel, allLabel, names) {
  const cur = sel.value;
  sel.textContent = '';
  sel.appendChild(new Option(allLabel, ''));
  for (const n of names) sel.appendChild(new Option(n, n));
  sel.value = names.includes(cur) ? cur : '';
}

function loadUsage() {
  markSeg(LOGS.seg, U.range);
  if (Date.now() - U.filtersAt > FILTERS_MS) {
    U.filtersAt = Date.now();
    acct('models', { group: '' }).then((r) => {
      const names = (r && Array.isArray(r.models) ? r.models : []).map(String).sort();
      fillSelect($('u-model'), '全部模型', names);
      U.model = $('u-model').value;
    }, () => {});
    acct('keys_list').then((r) => {
      const names = [];
      for (const k of r && Array.isArray(r.items) ? r.items : []) {
        const n = k && k.name ? String(k.name) : '';
        if (n && !names.includes(n)) names.push(n);
      }
      fillSelect($('u-token'), '全部密钥', names);
      U.token = $('u-token').value;
    }, () => {});
  }
  return fetchLogs();
}

function dayStart() {
  const d = new Date();
  d.setHours(0, 0, 0, 0);
  return Math.floor(d.getTime() / 1000);
}

async function fetchLogs() {
  const gen = ++U.gen;
  const now = Math.floor(Date.now() / 1000);
  const start = U.range === 1 ? dayStart() : now - U.range * 86400;
  const tbody = $('u-rows');
  let r;
  try {
    r = (await acct('logs', { p: U.p, size: U.size, model: U.model, token: U.token, start, end: now + 3600 })) || {};
  } catch (e) {
    if (gen !== U.gen) return;
    const say = errSay(e, '无法加载使用明细，请重试');
    if (say) tableLine(tbody, LOG_COLS, say);
    return;
  }
  if (gen !== U.gen) return;
  U.total = Number(r.total) || 0;
  $('u-sum').textContent = U.total ? '共 ' + U.total + ' 次 · 费用 ' + money(r.sum) : '';
  const items = Array.isArray(r.items) ? r.items : [];
  if (!items.length) tableLine(tbody, LOG_COLS, U.range === 1 ? '今日暂无使用记录' : '该时段暂无记录');
  else {
    tbody.textContent = '';
    for (const it of items) tbody.appendChild(logRow(it));
  }
  const pages = Math.ceil(U.total / U.size);
  $('u-pager').hidden = pages <= 1;
  $('u-page').textContent = U.p + ' / ' + pages;
  $('u-prev').disabled = U.p <= 1;
  $('u-next').disabled = U.p >= pages;
}

function logRow(it) {
  const tr = el('tr', 'u-row');
  const today = Number(it.at) >= dayStart();
  tr.appendChild(el('td', 'num', today ? hhmm(it.at) : mmdd(it.at) + ' ' + hhmm(it.at)));
  const token = el('td', 'name');
  token.appendChild(cutName(it.token || '—'));
  tr.appendChild(token);
  const model = el('td', 'name mono');
  model.appendChild(cutName(it.model || ''));
  tr.appendChild(model);
  tr.appendChild(el('td', 'num', int(it.input)));
  tr.appendChild(el('td', 'num', int(it.output)));
  tr.appendChild(el('td', 'num', it.frt === null || it.frt === undefined ? '—' : (Number(it.frt) / 1000).toFixed(1) + ' 秒'));
  tr.appendChild(el('td', 'num', money(it.quota)));
  tr.tabIndex = 0;
  tr.setAttribute('role', 'button');
  tr.setAttribute('aria-expanded', 'false');
  tr.title = '查看扣费明细';
  tr.addEventListener('click', () => {
    const open = tr.nextElementSibling && tr.nextElementSibling.classList.contains('u-detail');
    if (open) tr.nextElementSibling.remove();
    else {
      const d = el('tr', 'u-detail');
      const td = el('td');
      td.colSpan = LOG_COLS;
      td.appendChild(costDetail(it));
      d.appendChild(td);
      tr.after(d);
    }
    tr.setAttribute('aria-expanded', open ? 'false' : 'true');
  });
  return tr;
}

const orOne = (v, d) => (v === null || v === undefined || !Number.isFinite(Number(v)) ? d : Number(v));
const unitPrice = (r) => '$' + trimZeros(r * 2, 3) + '/M';

function costParts(it) {
  const parts = [];
  const quota = Number(it.quota) || 0;
  if (it.model_ratio === null || it.model_ratio === undefined) {
    if (it.model_price !== null && it.model_price !== undefined) parts.push(['按次', '$' + it.model_price]);
    parts.push(['本次', money(quota)]);
  } else {
    const mr = Number(it.model_ratio);
    const gr = orOne(it.group_ratio, 1);
    const cr = orOne(it.completion_ratio, 1);
    const car = orOne(it.cache_ratio, 1);
    const ccr = orOne(it.cache_creation_ratio, 1.25);
    const cache = Number(it.cache_tokens) || 0;
    const made = Number(it.cache_creation_tokens) || 0;
    let unit = '输入 ' + unitPrice(mr) + ' · 输出 ' + unitPrice(mr * cr);
    if (cache) unit += ' · 缓存读取 ' + unitPrice(mr * car);
    if (made) unit += ' · 缓存写入 ' + unitPrice(mr * ccr);
    parts.push(['单价', unit]);
    if (gr !== 1) parts.push(['分组倍率', '×' + gr]);
    const input = it.claude ? Number(it.input) || 0 : Math.max(0, (Number(it.input) || 0) - cache);
    const a = input * mr * gr;
    const b = (cache * car + made * ccr) * mr * gr;
    const c = (Number(it.output) || 0) * cr * mr * gr;
    const est = a + b + c;
    if (est > 0 && Math.abs(est - quota) <= 0.2 * Math.max(est, quota)) {
      const k = quota / est;
      parts.push(['扣费', '输入 ' + money(a * k) + ' + 缓存 ' + money(b * k) + ' + 输出 ' + money(c * k) + ' = ' + money(quota)]);
    } else {
      parts.push(['扣费', money(quota)]);
    }
    if (cache) parts.push(['缓存读取', int(cache) + ' tokens']);
  }
  const secs = Number(it.secs) || 0;
  if (secs) parts.push(['用时', secs + ' 秒' + (it.stream ? '（流式）' : '')]);
  if (it.group) parts.push(['分组', String(it.group)]);
  return parts;
}

function costDetail(it) {
  const box = el('div', 'u-cost');
  for (const [label, value] of costParts(it)) {
    const part = el('span', 'u-part');
    part.appendChild(document.createTextNode(label + ' '));
    part.appendChild(el('b', '', value));
    box.appendChild(part);
  }
  return box;
}

// The next account reads its own filter lists.
ON_LOGGED_OUT.push(() => {
  U.filtersAt = 0;
  U.model = '';
  U.token = '';
  U.p = 1;
  $('u-model').value = '';
  $('u-token').value = '';
});
