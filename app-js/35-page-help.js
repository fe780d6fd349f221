// Help page: its four tabs, check-and-repair and the service status.
const STATUS_URL = 'https://status.' + SITE_DOMAIN + '/';
const HELP_TABS = [['news', '公告'], ['contact', '客服'], ['check', '检查修复'], ['status', '服务状态']];
const DOC_ITEMS = [['site', ['site']], ['account', ['login', 'balance']], ['apps', ['codex', 'cc']],
  ['config', ['config']], ['keys', ['keys']]];
const DOC_NAMES = { site: '网站连接', login: '登录', balance: '余额', codex: 'Codex', cc: 'Claude Code', config: '配置',
  keys: '密钥和模型' };
const CFG_ACTS = ['codex', 'codex_switch', 'cc', 'cc_switch'];
const SS_WORD = { ok: '正常', slow: '响应慢', down: '故障', unknown: '未检测' };
const SS_ORDER = { down: 0, slow: 1, unknown: 2, ok: 3 };

const D = { running: false, at: 0, rows: [], want: false, action: null };
const SS = { data: null, at: 0, busy: false };

// One headline box: a big round mark, a title and a line.
function bigBox(cls) {
  const box = el('div', 'big-box ' + cls);
  const mark = el('span', 'big-mark');
  mark.dataset.k = 'idle';
  const text = el('div', 'big-text');
  const title = el('div', 'big-title');
  const line = el('div', 'big-line');
  text.append(title, line);
  const btns = el('div', 'big-btns');
  box.append(mark, text, btns);
  return { box, mark, title, line, btns };
}

const HELP = (() => {
  const box = $('page-support');
  box.textContent = '';
  box.dataset.tab = S.helpTab;
  const bar = el('div', 'tabs');
  bar.setAttribute('role', 'tablist');
  const tabs = {};
  const panels = {};
  for (const [t, label] of HELP_TABS) {
    const b = button(label, 'tab', () => helpTab(t));
    b.setAttribute('role', 'tab');
    b.dataset.tab = t;
    b.id = 'help-tab-' + t;
    if (t === 'news') {
      const dot = el('span', 'new');
      dot.id = 'help-news-new';
      dot.hidden = true;
      b.appendChild(dot);
    }
    bar.appendChild(b);
    tabs[t] = b;
    const p = el('div', 'help-panel');
    p.dataset.tab = t;
    p.setAttribute('role', 'tabpanel');
    p.setAttribute('aria-labelledby', b.id);
    panels[t] = p;
  }
  box.appendChild(bar);
  for (const [t] of HELP_TABS) box.appendChild(panels[t]);

  const news = el('div', 'help-news');
  news.id = 'help-news-list';
  panels.news.appendChild(news);

  contactPanel(panels.contact);

  panels.check.appendChild(el('p', 'page-note', '逐项检查，不产生费用；发现问题可一键修复。'));
  const rows = el('div', 'doc-rows');
  rows.id = 'doc-rows';
  panels.check.appendChild(rows);
  const sum = bigBox('doc-sum');
  sum.box.id = 'doc-sum';
  sum.box.hidden = true;
  const again = button('重新检查', 'btn', () => doctorRun());
  again.id = 'doc-again';
  const act = button('', 'btn pri', doctorAct);
  act.id = 'doc-act';
  sum.btns.append(again, act);
  panels.check.appendChild(sum.box);

  const head = bigBox('ss-head');
  head.title.textContent = '正在加载…';
  const open = button('打开状态页', 'btn sm out', () => {
    call('open_external', { url: STATUS_URL }).catch(() => toast('无法打开状态页'));
  });
  const refresh = iconButton('i-refresh', '刷新', () => loadStatusPage(true));
  refresh.id = 'ss-refresh';
  head.btns.append(open, refresh);
  panels.status.appendChild(head.box);
  const mine = el('div', 'ss-mine');
  const all = el('div', 'ss-all');
  panels.status.append(mine, all);
  return { box, tabs, sum, head, mine, all, refresh };
})();

PAGES.support = () => {
  loadDiag();
  helpTab(S.helpTab);
};

function helpTab(t) {
  if (!HELP.tabs[t]) t = 'contact';
  S.helpTab = t;
  HELP.box.dataset.tab = t;
  for (const [w, b] of Object.entries(HELP.tabs)) onMark(b, w === t);
  if (t === 'news') {
    newsList($('help-news-list'), false);
    newsSeen();
  } else if (t === 'status') {
    loadStatusPage(false);
  } else if (t === 'check') {
    if (!D.running && (D.want || !D.at || Date.now() - D.at > 60000)) doctorRun();
  }
  D.want = false;
}

function openHelp(tab) {
  S.helpTab = tab;
  if (S.page === 'support') helpTab(tab);
  else setPage('support');
}

function openDoctor() {
  if (S.win !== 'main') return;
  D.want = true;
  openHelp('check');
}

// Check-and-repair.
function docRow(id) {
  const row = el('div', 'doc-row');
  row.dataset.id = id;
  row.dataset.k = 'doing';
  const dot = el('span', 'doc-dot');
  dot.appendChild(el('span', 'spin'));
  row.appendChild(dot);
  row.appendChild(el('span', 'doc-name', DOC_NAMES[id] || id));
  row.appendChild(el('span', 'doc-text', '正在检查…'));
  return row;
}

function docFill(row, r) {
  row.dataset.k = r.k || 'idle';
  const dot = row.querySelector('.doc-dot');
  dot.textContent = '';
  dot.appendChild(el('span', 'dot'));
  dot.firstChild.dataset.k = row.dataset.k;
  row.querySelector('.doc-text').textContent = String(r.text || '');
}

async function doctorRun() {
  if (D.running) return;
  D.running = true;
  const box = $('doc-rows');
  box.textContent = '';
  $('doc-sum').hidden = true;
  D.rows = [];
  let online = true;
  const pace = S.rm ? 0 : 1;
  let problem = null;
  for (const [item, ids] of DOC_ITEMS) {
    const prepared = ids.map((id) => {
      const row = docRow(id);
      box.appendChild(row);
      return row;
    });
    const t0 = Date.now();
    let got;
    try {
      const r = await call('doctor_check', { item, online });
      got = r && Array.isArray(r.rows) ? r.rows : [];
      if (!problem && r && r.codex_problem) problem = r.codex_problem;
    } catch (e) {
      got = ids.map((id) => ({ id, k: 'bad', text: '检查失败：' + String(e), fix: ['support'] }));
    }
    const left = 260 * pace - (Date.now() - t0);
    if (left > 0) await sleep(left);
    for (let i = 0; i < got.length; i++) {
      if (i > 0 && pace) await sleep(140 * pace);
      const r = got[i] || {};
      const at = ids.indexOf(r.id);
      const row = prepared[at >= 0 ? at : i];
      if (row) docFill(row, r);
      D.rows.push(r);
    }
    // A row the answer left out stops spinning.
    for (const row of prepared) if (row.dataset.k === 'doing') docFill(row, { k: 'idle', text: '' });
    if (item === 'site' && got[0] && got[0].k === 'bad') online = false;
  }
  D.running = false;
  D.at = Date.now();
  S.diag = problem && problem.kind ? problem : null;
  renderState();
  doctorSum();
  loadCodex();
  loadCC();
}

function doctorActs() {
  const acts = [];
  for (const r of D.rows) {
    for (const f of Array.isArray(r.fix) ? r.fix : []) if (!acts.includes(f)) acts.push(f);
  }
  return acts;
}

function fixLine(acts) {
  const tools = [];
  if (acts.includes('codex') || acts.includes('codex_switch')) tools.push('Codex');
  if (acts.includes('cc') || acts.includes('cc_switch')) tools.push('Claude Code');
  const sw = [];
  if (acts.includes('codex_switch')) sw.push('Codex');
  if (acts.includes('cc_switch')) sw.push('Claude Code');
  return '将重新配置 ' + tools.join('、') + (sw.length ? '（' + sw.join('、') + ' 切换到 Zevo）' : '')
    + '：配置前自动备份，配置后立即测试，可恢复。' + (acts.includes('top_up') ? '余额不足，修复后还需充值。' : '');
}

function doctorSum() {
  const rows = D.rows;
  const need = rows.filter((r) => r.k === 'bad' || (r.k === 'warn' && Array.isArray(r.fix) && r.fix.length)).length;
  const warn = rows.filter((r) => r.k === 'warn').length;
  const acts = doctorActs();
  const cfg = acts.filter((a) => CFG_ACTS.includes(a));
  let action = null;
  let label = '';
  let line = '';
  if (acts.includes('retry') && !cfg.length) {
    [action, label, line] = ['again', '重新检查', '网络连接异常。如使用代理或加速器，请切换节点或暂时关闭后重新检查。'];
  } else if (acts.includes('login')) {
    [action, label, line] = ['login', '重新登录', '登录已过期，请重新登录后再检查。'];
  } else if (cfg.length) {
    [action, label, line] = ['fix', '一键修复', fixLine(acts)];
  } else if (acts.includes('top_up')) {
    [action, label, line] = ['topup', '充值', '余额不足，充值后即可继续使用。'];
  } else if (acts.includes('support')) {
    [action, label, line] = ['support', '复制诊断信息', '此项需由客服处理：请复制诊断信息并发给客服。'];
  } else if (need === 0) {
    const config = rows.find((r) => r.id === 'config');
    if (config && config.k === 'idle') {
      line = S.cpuOk === false ? '两个软件均未安装。本机装不了 Codex 桌面版，装好 Codex 命令行版后即可在工作台一键配置。'
        : '两个软件均未安装。在工作台点 Codex 的「一键配置」可自动安装。';
    }
    else if (warn > 0) line = warn + ' 项提醒（黄色标记），不影响使用。';
    else line = '两个软件均已连接 Zevo，可正常使用。';
  }
  D.action = action;
  const sum = HELP.sum;
  sum.mark.dataset.k = need === 0 ? 'ok' : rows.some((r) => r.k === 'bad') ? 'bad' : 'warn';
  sum.title.textContent = need === 0 ? '全部通过' : need + ' 项需处理';
  sum.line.textContent = line;
  const act = $('doc-act');
  act.hidden = !action || action === 'again';
  act.textContent = label;
  $('doc-again').classList.toggle('pri', action === 'again');
  sum.box.hidden = false;
}

async function doctorAct() {
  const action = D.action;
  if (action === 'login') onLoggedOut(true);
  else if (action === 'topup') setPage('topup');
  else if (action === 'support') {
    if (!(await diagCopy('诊断信息已复制，请通过 QQ 发给客服'))) toast('复制失败');
    helpTab('contact');
  } else if (action === 'fix') doctorFix();
  else if (action === 'again') doctorRun();
}

async function doctorFix() {
  if (S.setupRunning || S.launching || S.downloading || D.running) return;
  const acts = doctorActs();
  if (acts.includes('codex') || acts.includes('codex_switch')) {
    if (!(await runSetup(acts.includes('codex_switch'), null, { fix: true, stay: true }))) return;
  }
  if (acts.includes('cc') || acts.includes('cc_switch')) {
    if (!(await runSetup(acts.includes('cc_switch'), null, { tool: 'cc', fix: true, stay: true }))) return;
  }
  doctorRun();
}

// Service status.
async function loadStatusPage(force) {
  if (SS.busy) return;
  if (SS.data && !force && Date.now() - SS.at < 60000) {
    renderStatusPage();
    return;
  }
  SS.busy = true;
  HELP.refresh.classList.add('spin');
  const t0 = Date.now();
  try {
    SS.data = (await call('service_status', { force: !!force })) || {};
    SS.at = Date.now();
  } catch (e) {
    if (!SS.data) SS.data = {};
  }
  const left = S.rm ? 0 : 500 - (Date.now() - t0);
  if (left > 0) await sleep(left);
  SS.busy = false;
  HELP.refresh.classList.remove('spin');
  renderStatusPage();
}

function hm(sec) {
  const n = Number(sec);
  if (!n) return '—';
  const d = new Date(n * 1000);
  return pad(d.getHours()) + ':' + pad(d.getMinutes());
}

const firstToken = (ms) => (Number(ms) > 0 ? (Number(ms) / 1000).toFixed(1) + ' 秒' : '');
const knownPct = (v) => v !== undefined && v !== null && Number.isFinite(Number(v));

function ssDot(state) {
  const d = el('span', 'dot ss-dot');
  d.dataset.k = SS_WORD[state] ? state : 'unknown';
  return d;
}

function renderStatusPage() {
  const data = SS.data || {};
  const snap = data.snapshot || null;
  const using = data.using || {};
  const models = snap && Array.isArray(snap.models) ? snap.models : [];
  const byId = (id) => models.find((m) => m.id === id);
  const down = models.filter((m) => m.state === 'down');
  const slow = models.filter((m) => m.state === 'slow');
  const mine = [['Codex', using.codex, 'codex'], ['Claude Code', using.claude_code, 'cc']].filter((p) => p[1]);
  const mineDown = mine.filter((p) => {
    const m = byId(p[1]);
    return m && m.state === 'down';
  });
  const head = HELP.head;
  let k = 'idle';
  let title;
  let line;
  if (!snap) {
    title = '无法获取服务状态';
    line = '可能是网络问题。可打开状态页查看，或稍后刷新。';
  } else if (snap.stale) {
    title = '状态数据超过 1 小时未更新';
    line = '以下状态暂标为未检测。上次检测：' + hm(snap.checked_at) + '。';
  } else {
    if (mineDown.length) {
      k = 'bad';
      title = '当前使用的 ' + [...new Set(mineDown.map((p) => p[1]))].join('、') + ' 出现故障';
    } else if (down.length) {
      k = 'warn';
      title = down.length + ' 个模型故障' + (slow.length ? '，' + slow.length + ' 个响应慢' : '') + '；当前使用的模型正常';
    } else if (slow.length) {
      k = 'warn';
      title = slow.length + ' 个模型响应慢，其余正常';
    } else {
      k = 'ok';
      title = '全部正常';
    }
    const checks = (models[0] && Number(models[0].availability_checks)) || 48;
    line = (mineDown.length ? '建议暂时切换到其他模型，恢复后再切回。' : '') + '上次检测 ' + hm(snap.checked_at)
      + ' · 下次检测 ' + hm(snap.next_check_at) + '。每 30 分钟检测一次，可用率按最近 ' + checks + ' 次检测计算。';
  }
  head.mark.dataset.k = k;
  head.title.textContent = title;
  head.line.textContent = line;

  const mineBox = HELP.mine;
  mineBox.textContent = '';
  if (snap) {
    for (const [name, id, tool] of mine) {
      const m = byId(id);
      const card = el('div', 'ss-card');
      const top = el('div', 'ss-cap');
      top.appendChild(ssDot(m ? m.state : 'unknown'));
      top.appendChild(el('span', '', name + ' 当前模型'));
      card.appendChild(top);
      card.appendChild(cutName(id, 'ss-id mono'));
      let facts = '暂无检测数据';
      if (m) {
        facts = SS_WORD[m.state] || SS_WORD.unknown;
        if (Number(m.first_token_ms) > 0) facts += ' · 首字 ' + firstToken(m.first_token_ms);
        if (knownPct(m.availability_pct)) facts += ' · 可用率 ' + m.availability_pct + '%';
      }
      card.appendChild(el('div', 'ss-facts', facts));
      if (m && m.state === 'down') {
        card.classList.add('down');
        card.appendChild(button('切换模型', 'btn sm', () => openPick(false, tool)));
      }
      mineBox.appendChild(card);
    }
  }

  const all = HELP.all;
  all.textContent = '';
  const families = [];
  const groups = {};
  for (const m of models) {
    const f = String(m.family || '');
    if (!groups[f]) {
      groups[f] = [];
      families.push(f);
    }
    groups[f].push(m);
  }
  for (const f of families) {
    const list = groups[f].map((m, i) => [m, i]).sort((a, b) => {
      const d = (SS_ORDER[a[0].state] ?? 2) - (SS_ORDER[b[0].state] ?? 2);
      return d || a[1] - b[1];
    }).map((x) => x[0]);
    const g = el('div', 'ss-fam');
    g.appendChild(el('div', 'ss-fam-h', f + ' · ' + list.length));
    for (const m of list) {
      const row = el('div', 'ss-row');
      row.dataset.k = SS_WORD[m.state] ? m.state : 'unknown';
      row.appendChild(ssDot(m.state));
      row.appendChild(cutName(m.id, 'ss-mid mono'));
      row.appendChild(el('span', 'ss-word', m.state === 'ok' ? '' : SS_WORD[m.state] || SS_WORD.unknown));
      row.appendChild(el('span', 'ss-ft num', firstToken(m.first_token_ms) || '—'));
      const av = el('span', 'ss-av num');
      if (knownPct(m.availability_pct)) {
        const pct = Number(m.availability_pct);
        const barBox = el('span', 'ss-bar');
        const fill = el('span');
        fill.style.width = Math.max(0, Math.min(100, pct)) + '%';
        barBox.dataset.k = pct < 80 ? 'bad' : pct < 95 ? 'warn' : 'ok';
        barBox.appendChild(fill);
        av.appendChild(barBox);
        av.appendChild(el('span', '', Math.round(pct) + '%'));
      } else {
        av.textContent = '—';
      }
      row.appendChild(av);
      g.appendChild(row);
    }
    all.appendChild(g);
  }
}

ON_LOGGED_OUT.push(() => {
  SS.data = null;
  SS.at = 0;
  D.at = 0;
});
