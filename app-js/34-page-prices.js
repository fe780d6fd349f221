// Model price list, the second tab of the usage page: prices for the chosen
// group, status, search, vendor chips, and switching a tool to a model.
const M = { data: null, at: 0, q: '', vendor: '', group: '', busy: false, err: false, menuFor: null };
const MARKET_MS = 60000;
const MARKET_COLS = 6;
const TOOL_CN = { codex: 'Codex', claude_code: 'Claude Code' };
const M_STATE = { ok: '正常', slow: '响应慢', down: '故障' };
let mGroupsKey = '';

const MK = (() => {
  const panel = LOGS.panels.market;
  panel.classList.add('m-panel');
  const top = el('div', 'm-top');
  const search = el('input', 'm-search');
  search.id = 'm-q';
  search.type = 'search';
  search.placeholder = '搜索模型，如 opus、gpt-6';
  search.setAttribute('aria-label', '搜索模型');
  search.addEventListener('input', () => {
    M.q = search.value.trim();
    renderMarket();
  });
  const gl = el('label', 'm-glab', '分组');
  const group = el('select');
  group.id = 'm-group';
  group.addEventListener('change', () => {
    M.group = group.value;
    renderMarket();
  });
  gl.appendChild(group);
  top.append(search, gl);
  panel.appendChild(top);
  const chips = el('div', 'm-chips');
  chips.id = 'm-chips';
  panel.appendChild(chips);
  const note = el('p', 'm-note');
  note.id = 'm-note';
  panel.appendChild(note);
  const table = el('table', 'tbl m-tbl');
  const head = el('tr');
  for (const h of ['模型', '输入', '输出', '缓存读取', '缓存写入', '']) head.appendChild(el('th', '', h));
  const thead = el('thead');
  thead.appendChild(head);
  const tbody = el('tbody');
  tbody.id = 'm-rows';
  table.append(thead, tbody);
  panel.appendChild(table);
  const menu = el('div', 'menu');
  menu.id = 'm-menu';
  panel.appendChild(menu);
  return { panel, menu };
})();

function marketMenuClose() {
  MK.menu.classList.remove('on');
  M.menuFor = null;
}
POPUPS.push(marketMenuClose);

document.addEventListener('click', (e) => {
  if (!M.menuFor) return;
  const t = e.target instanceof Element ? e.target : null;
  if (t && (t.closest('#m-menu') || t.closest('.m-use'))) return;
  marketMenuClose();
});

async function loadMarket(force) {
  if (M.data && !force && Date.now() - M.at < MARKET_MS) {
    renderMarket();
    return;
  }
  if (M.busy) return;
  M.busy = true;
  M.err = false;
  if (!M.data) renderMarket();
  try {
    const r = await call('market_load');
    M.data = r || {};
    M.at = Date.now();
    const groups = Array.isArray(M.data.groups) ? M.data.groups : [];
    if (!groups.some((g) => g.id === M.group)) {
      const own = groups.find((g) => g.id === M.data.own);
      M.group = own ? own.id : groups.length ? groups[0].id : '';
    }
  } catch (e) {
    if (String(e) === 'logged_out') {
      M.busy = false;
      onLoggedOut(true);
      return;
    }
    if (!M.data) M.err = true;
  }
  M.busy = false;
  renderMarket();
}

function mPrice(v) {
  const n = Number(v);
  if (v === null || v === undefined || !Number.isFinite(n)) return '';
  const a = Math.abs(n);
  const d = a >= 100 ? 0 : a >= 1 ? 2 : a >= 0.01 ? 3 : 4;
  return '$' + trimZeros(n, d);
}

const ratioOf = (g) => (Number.isFinite(Number(g && g.ratio)) ? Number(g.ratio) : 1);

function mToolsLeft(item, using) {
  const tools = Array.isArray(item.tools) ? item.tools.filter((t) => TOOL_CN[t]) : [];
  return { tools, left: tools.filter((t) => using[t] !== item.name) };
}

function renderMarket() {
  const tbody = $('m-rows');
  const d = M.data;
  if (!d) {
    const td = tableLine(tbody, MARKET_COLS, M.err ? '无法获取价格，请检查网络。' : '正在加载…');
    if (M.err) td.appendChild(button('重试', 'btn sm', () => loadMarket(true)));
    return;
  }
  const groups = Array.isArray(d.groups) ? d.groups : [];
  const key = JSON.stringify(groups);
  const sel = $('m-group');
  if (key !== mGroupsKey) {
    mGroupsKey = key;
    sel.textContent = '';
    for (const g of groups) {
      sel.appendChild(new Option(g.name + ' ×' + trimZeros(ratioOf(g), 3) + (g.id === d.own ? '（账号默认）' : ''), g.id));
    }
  }
  sel.value = M.group;
  const g = groups.find((x) => x.id === M.group) || { name: '默认分组', ratio: 1 };
  const ratio = ratioOf(g);
  const words = M.q.toLowerCase().split(/\s+/).filter(Boolean);
  const items = (Array.isArray(d.items) ? d.items : []).filter((it) => {
    const gs = Array.isArray(it.groups) ? it.groups : [];
    if (gs.length && !gs.includes(M.group)) return false;
    const name = String(it.name || '').toLowerCase();
    const vendor = String(it.vendor || '').toLowerCase();
    return words.every((w) => name.includes(w) || vendor.includes(w));
  });
  const counts = {};
  for (const it of items) counts[it.vendor || ''] = (counts[it.vendor || ''] || 0) + 1;
  if (M.vendor && !counts[M.vendor]) M.vendor = '';
  const chips = $('m-chips');
  chips.textContent = '';
  const vendors = Object.keys(counts).sort((a, b) => counts[b] - counts[a] || (a < b ? -1 : a > b ? 1 : 0));
  for (const [v, label, n] of [['', '全部', items.length], ...vendors.map((x) => [x, x, counts[x]])]) {
    const c = button(null, 'm-chip', () => {
      M.vendor = v;
      renderMarket();
    });
    c.appendChild(el('span', '', label));
    c.appendChild(el('span', 'm-n', n));
    onMark(c, v === M.vendor);
    chips.appendChild(c);
  }
  const rows = M.vendor ? items.filter((it) => (it.vendor || '') === M.vendor) : items;
  let note = '单位：美元 / 百万 tokens，按「' + g.name + '」×' + trimZeros(ratio, 3) + ' 计算';
  if (rows.some((it) => it.per_call !== null && it.per_call !== undefined)) note += ' · 按次计费的为每次价格';
  if (rows.some((it) => it.long)) note += ' · 长上下文另计：超长上下文单价更高';
  $('m-note').textContent = note;
  if (!rows.length) {
    tableLine(tbody, MARKET_COLS, M.q ? '未找到与「' + M.q + '」匹配的模型' : '此分组暂无可用模型');
    return;
  }
  tbody.textContent = '';
  const using = d.using || {};
  const status = d.status || {};
  for (const it of rows) tbody.appendChild(marketRow(it, ratio, using, status));
}

function marketRow(it, ratio, using, status) {
  const tr = el('tr');
  const nameTd = el('td', 'name m-name');
  const line = el('div', 'm-line');
  const st = status[it.name] && status[it.name].state;
  if (M_STATE[st]) {
    const dot = el('span', 'dot');
    dot.dataset.k = st;
    dot.title = M_STATE[st];
    line.appendChild(dot);
  }
  line.appendChild(cutName(it.name, 'mono m-id'));
  nameTd.appendChild(line);
  const sub = el('div', 'm-sub');
  sub.appendChild(el('span', '', it.vendor || ''));
  if (using.codex === it.name) sub.appendChild(el('span', 'tag on', 'Codex 使用中'));
  if (using.claude_code === it.name) sub.appendChild(el('span', 'tag on', 'Claude Code 使用中'));
  if (it.long) {
    const t = el('span', 'tag', '长上下文另计');
    t.title = '超长上下文按更高单价计费';
    sub.appendChild(t);
  }
  nameTd.appendChild(sub);
  tr.appendChild(nameTd);
  const cells = [];
  if (it.per_call !== null && it.per_call !== undefined) cells.push(mPrice(Number(it.per_call) * ratio) + ' / 次', '', '', '');
  else if (it.input === null || it.input === undefined) cells.push('动态计费', '', '', '');
  else {
    for (const v of [it.input, it.output, it.cache_read, it.cache_write]) {
      cells.push(v === null || v === undefined ? '—' : mPrice(Number(v) * ratio));
    }
  }
  for (const c of cells) tr.appendChild(el('td', 'num', c));
  const act = el('td', 'm-act');
  const { tools, left } = mToolsLeft(it, using);
  if (tools.length && !left.length) act.appendChild(el('span', 'm-using', '使用中'));
  else if (left.length) {
    const label = tools.length > 1 && left.length === 1 ? '用于 ' + TOOL_CN[left[0]] : '使用';
    const b = button(label, 'btn sm m-use', () => marketUse(it, left, b));
    act.appendChild(b);
  }
  tr.appendChild(act);
  return tr;
}

function marketUse(it, left, btn) {
  if (left.length === 1) {
    marketMenuClose();
    marketApply(left[0], it.name);
    return;
  }
  if (M.menuFor === it.name && MK.menu.classList.contains('on')) {
    marketMenuClose();
    return;
  }
  closePopups();
  const menu = MK.menu;
  menu.textContent = '';
  menu.appendChild(el('div', 'menu-h', '将 ' + it.name + ' 用于'));
  for (const t of ['claude_code', 'codex'].filter((x) => left.includes(x))) {
    const label = t === 'codex' && /^claude-/.test(it.name) ? 'Codex（本机转换）' : TOOL_CN[t];
    menu.appendChild(button(label, '', () => {
      marketMenuClose();
      marketApply(t, it.name);
    }));
  }
  const pr = MK.panel.getBoundingClientRect();
  const br = btn.getBoundingClientRect();
  menu.style.left = br.right - pr.left - 190 + 'px';
  menu.style.top = br.bottom - pr.top + 4 + 'px';
  menu.classList.add('on');
  M.menuFor = it.name;
  menuFrom(menu, btn);
}

async function marketApply(tool, model) {
  if (S.setupRunning || S.launching || S.downloading) return;
  const cfg = tool === 'codex' ? S.config : S.cc && S.cc.config;
  if (cfg && (cfg.linked === 'other' || cfg.locked_by)) {
    toast(TOOL_CN[tool] + ' 当前接入其他服务，请先在工作台切换到 Zevo');
    return;
  }
  if (tool === 'codex' && S.codex && S.codex.installed === false && !S.codex.cli) {
    toast(S.cpuOk === false ? '未安装 Codex。本机装不了 Codex 桌面版，装好 Codex 命令行版后即可一键配置'
      : '未安装 Codex，可在工作台一键安装并配置');
    return;
  }
  if (tool === 'claude_code' && S.cc && S.cc.app && S.cc.app.installed === false) {
    toast('未安装 Claude Code，请先在工作台按说明安装');
    return;
  }
  const effort = tool === 'codex' ? (M.data && M.data.effort) || (S.config && S.config.effort) || 'medium' : null;
  const ok = await runSetup(false, { group: M.group, model, effort }, { tool: tool === 'codex' ? 'codex' : 'cc', stay: true, fix: true });
  if (ok) loadMarket(true);
}

// The price list and the tools' models belong to the account that read them.
ON_LOGGED_OUT.push(() => {
  M.data = null;
  M.at = 0;
});
