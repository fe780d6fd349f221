// Settings page (appearance, version, Codex package and Chinese interface,
// account, configuration backups) and the contact panel of the help page.
// The two support numbers are deployment values.
const SUPPORT_GROUP = '958316204';
const SUPPORT_ACCOUNT = '3287410596';

// Small builders shared by the pages of this and the following files.
function button(label, cls, fn) {
  const b = el('button', cls === undefined ? 'btn' : cls, label);
  b.type = 'button';
  if (fn) b.addEventListener('click', fn);
  return b;
}

function iconButton(id, title, fn) {
  const b = button(null, 'ib', fn);
  b.appendChild(icon(id));
  b.title = title;
  b.setAttribute('aria-label', title);
  return b;
}

function segment(items, pick) {
  const seg = el('div', 'seg');
  for (const [value, label] of items) {
    const b = button(label, '', () => pick(value));
    b.dataset.v = value;
    seg.appendChild(b);
  }
  return seg;
}

function markSeg(seg, value) {
  for (const b of seg.querySelectorAll('button')) onMark(b, b.dataset.v === String(value));
}

// One row across a table: a loading, empty or failure line.
function tableLine(tbody, cols, text) {
  tbody.textContent = '';
  const tr = el('tr');
  const td = el('td', 'empty', text);
  td.colSpan = cols;
  tr.appendChild(td);
  tbody.appendChild(tr);
  return td;
}

const LINKED_TEXT = {
  zevo: '已连接 Zevo',
  zevo_stale: '指向 Zevo，需重新配置',
  official: '官方登录（未配置 Zevo）',
  other: '已接入其他服务',
  relay: '经其他工具转发',
};

const OLD_REASON = {
  '一键配置之前': '一键配置前',
  '命令行一键配置之前': '命令行一键配置前',
  '换回之前': '恢复前',
  '换回官方登录之前': '恢复官方登录前',
  '改 Codex 界面语言之前': '修改 Codex 界面语言前',
};

const BK_TOOLS = [['codex', 'Codex'], ['claude_code', 'Claude Code'], ['claude_desktop', 'Claude 桌面版']];

function backupReason(r) {
  return OLD_REASON[r] || r || '';
}

function linkedText(block) {
  const t = LINKED_TEXT[block && block.link];
  if (!t) return '—';
  if (block.link === 'other' && block.host) return t + '（' + block.host + '）';
  return t;
}

function setGroup(box, title) {
  box.appendChild(el('div', 'set-gt', title));
  const g = el('div', 'set-group');
  box.appendChild(g);
  return g;
}

function setRow(group, name, line) {
  const row = el('div', 'set-row');
  const left = el('div', 'set-l');
  left.appendChild(el('div', 'set-name', name));
  const l = el('div', 'set-line', line);
  left.appendChild(l);
  row.appendChild(left);
  const right = el('div', 'set-r');
  row.appendChild(right);
  group.appendChild(row);
  return { line: l, right };
}

const SET = (() => {
  const box = $('page-set');
  box.textContent = '';
  const general = setGroup(box, '通用');
  const look = setRow(general, '外观', '浅色、深色，或跟随系统自动切换');
  const seg = el('div', 'seg');
  seg.id = 'seg-theme';
  for (const [t, label] of [['system', '跟随系统'], ['light', '浅色'], ['dark', '深色']]) {
    const b = button(label, '', () => setTheme(t));
    b.dataset.t = t;
    seg.appendChild(b);
  }
  look.right.appendChild(seg);
  const app = setRow(general, 'Zevo API 桌面版', '当前版本 ');
  const ver = el('span', 'sel');
  ver.id = 'set-ver';
  app.line.appendChild(ver);
  const upd = button('检查更新', 'btn sm', checkUpdate);
  upd.id = 'set-update';
  app.right.appendChild(upd);

  const codex = setGroup(box, 'Codex');
  const inst = setRow(codex, '安装', '');
  inst.line.id = 'set-inst';
  const pkg = button('选择已下载的安装包…', 'btn sm', () => {
    if (!S.setupRunning && !S.downloading) pickPackage();
  });
  pkg.id = 'set-pkg';
  const again = button('重新安装', 'btn sm', reinstall);
  again.id = 'set-reinst';
  inst.right.append(pkg, again);
  const zh = setRow(codex, '中文界面', '菜单和按钮显示中文');
  zh.line.id = 'set-zh-line';
  const sw = button(null, 'tg', zhToggle);
  sw.id = 'set-zh';
  sw.setAttribute('role', 'switch');
  sw.setAttribute('aria-checked', 'false');
  sw.setAttribute('aria-label', 'Codex 中文界面');
  zh.right.appendChild(sw);

  const account = setGroup(box, '账号');
  const who = setRow(account, '当前登录', '');
  who.line.id = 'set-user';
  who.right.appendChild(button('退出登录', 'btn sm', signOut));

  const bk = setGroup(box, '配置与备份');
  bk.appendChild(el('p', 'set-note', '每次修改配置前自动备份，可恢复到任一版本。停用 Zevo 时可恢复官方登录。'));
  const boxes = {};
  for (const [tool] of BK_TOOLS) {
    const b = el('div', 'bk');
    b.id = 'bk-' + tool;
    b.hidden = true;
    bk.appendChild(b);
    boxes[tool] = b;
  }
  box.appendChild(el('p', 'set-foot', 'Zevo API 桌面版'));
  return { boxes };
})();

PAGES.set = () => {
  renderSettings();
  loadBackups();
};

function renderSettings() {
  const c = S.codex;
  const installed = !!(c && c.installed);
  // The command-line Codex counts as Codex being here, as on the card.
  let line = installed ? '已安装 ' + (c.version || '') : c && c.cli ? '已安装命令行版' : '未安装';
  if (S.cpuOk === false && !installed) line = c && c.cli ? '已安装命令行版（本机装不了桌面版）' : '本机（Linux）装不了 Codex 桌面版';
  $('set-inst').textContent = line;
  const again = $('set-reinst');
  again.textContent = installed ? '重新安装' : '下载';
  again.hidden = S.cpuOk === false;
  $('set-pkg').hidden = S.cpuOk === false;
  $('set-user').textContent = S.user && S.user.name ? S.user.name : '';
  loadZh();
}

function zhMark(on) {
  const sw = $('set-zh');
  sw.classList.toggle('on', !!on);
  sw.setAttribute('aria-checked', on ? 'true' : 'false');
}

async function loadZh() {
  let r;
  try {
    r = await call('codex_zh');
  } catch (e) {
    return;
  }
  if (!r) return;
  zhMark(r.on === true);
  const w = r.written;
  $('set-zh-line').textContent = w && w !== 'zh-CN' && r.on !== true
    ? '当前为 ' + w + '，开启后切换为中文' : '菜单和按钮显示中文';
}

async function zhToggle() {
  const sw = $('set-zh');
  if (sw.disabled) return;
  const was = sw.getAttribute('aria-checked') === 'true';
  const on = !was;
  sw.disabled = true;
  zhMark(on);
  try {
    const r = (await call('codex_zh_set', { on })) || {};
    if (r.changed === true) {
      toast((on ? 'Codex 已切换为中文界面' : 'Codex 界面语言已恢复为跟随系统')
        + (r.codex_running === true ? '，重新打开 Codex 后生效' : ''));
    } else {
      toast(on ? '已开启，下次一键配置时生效' : '已关闭，一键配置不再修改 Codex 界面语言');
    }
  } catch (e) {
    zhMark(was);
    toast('修改失败：' + String(e));
  }
  sw.disabled = false;
  loadZh();
}

let updChecking = false;

async function checkUpdate() {
  if (!(S.update && S.update.enabled)) {
    toast('此版本不支持自动更新');
    return;
  }
  if (updChecking) return;
  updChecking = true;
  const btn = $('set-update');
  btn.disabled = true;
  btn.textContent = '正在检查…';
  let said = null;
  try {
    const r = (await call('update_check')) || {};
    if (r.stage === 'ready') said = '新版本 ' + (r.version || '') + ' 已就绪，点左栏「重启更新」完成更新';
    else if (r.stage === 'downloading') said = '正在下载新版本，完成后左栏会提示';
    else if (r.stage === 'none') said = '已是最新版本';
  } catch (e) { /* a failure, told below */ }
  if (said === null) {
    // Outside an app folder no retry can help: this copy can never replace itself.
    const loc = await call('app_location').catch(() => null);
    said = loc && loc.where === 'dev' ? '程序不在应用包里，不能自动更新。请打开下载页下载新版本'
      : '检查更新失败，请稍后重试';
  }
  toast(said);
  updChecking = false;
  btn.disabled = false;
  btn.textContent = '检查更新';
}

async function reinstall() {
  if (S.setupRunning || S.downloading) return;
  if (S.codex && S.codex.installed === false) {
    await setPage('home');
    startSetup();
    return;
  }
  const size = S.dlBytes ? mb(S.dlBytes) : '500';
  const yes = await ask({ title: '重新安装 Codex？',
    line: '将下载约 ' + size + ' MB 安装包并替换当前的 Codex，Codex 正在运行时会先退出。', no: '取消', yes: '重新安装' });
  if (!yes) return;
  await setPage('home');
  startDownload();
}

async function signOut() {
  const yes = await ask({ title: '退出登录？', line: '已完成的 Codex 配置不受影响。', no: '取消', yes: '退出登录' });
  if (!yes) return;
  await call('logout').catch(() => {});
  onLoggedOut(true);
}

async function loadBackups() {
  let r;
  try {
    r = await call('backups_list');
  } catch (e) {
    return;
  }
  if (!r) return;
  for (const [tool, name] of BK_TOOLS) renderBk(tool, name, r[tool]);
}

function renderBk(tool, name, block) {
  const box = SET.boxes[tool];
  box.textContent = '';
  box.hidden = !block;
  if (!block) return;
  const head = el('div', 'bk-head');
  head.appendChild(el('span', 'bk-name', name));
  head.appendChild(el('span', 'bk-linked', linkedText(block)));
  if (block.link === 'zevo' || block.link === 'zevo_stale') {
    head.appendChild(button('恢复官方登录', 'btn sm', () => officialLogin(tool, name)));
  }
  box.appendChild(head);
  const list = Array.isArray(block.backups) ? block.backups : [];
  if (!list.length) {
    box.appendChild(el('p', 'bk-none', '暂无备份（首次配置时自动备份）'));
    return;
  }
  for (const b of list.slice(0, 5)) {
    const row = el('div', 'bk-row');
    row.appendChild(el('span', 'bk-at mono', b.at ? String(b.at).slice(5, 16) : b.id));
    row.appendChild(el('span', 'bk-why', b.first ? '首次接入 Zevo 前' : backupReason(b.reason)));
    row.appendChild(button('恢复', 'btn sm', () => restoreBackup(tool, name, b.id)));
    box.appendChild(row);
  }
}

function reloadTools() {
  loadBackups();
  loadCodex();
  loadCC();
  loadCD();
}

async function officialLogin(tool, name) {
  const line = tool === 'codex'
    ? '恢复后 Codex 将改用 ChatGPT 账号登录，不再连接 Zevo；当前设置会自动备份，可随时恢复。'
    : '恢复后 ' + name + ' 将改用 Claude 账号登录，不再连接 Zevo；当前设置会自动备份，可随时恢复。';
  const yes = await ask({ title: '将 ' + name + ' 恢复为官方登录？', line, no: '取消', yes: '恢复官方登录', danger: true });
  if (!yes) return;
  try {
    const r = (await call('official_login', { tool })) || {};
    if (r.changed === false) toast('当前未连接 Zevo');
    else if (tool === 'codex' && r.codex_running) toast('已恢复，重新打开 Codex 后生效');
    else if (r.desktop_running) toast('已恢复，重新打开 Claude 桌面版后生效');
    else toast('已恢复');
  } catch (e) {
    toast('恢复失败：' + String(e));
  }
  reloadTools();
}

async function restoreBackup(tool, name, id) {
  const yes = await ask({ title: '将 ' + name + ' 恢复到此版本？', line: '当前配置将被替换，替换前会自动备份，可随时恢复。',
    no: '取消', yes: '恢复' });
  if (!yes) return;
  try {
    const r = (await call('backup_restore', { tool, id })) || {};
    if (tool === 'codex' && r.codex_running) toast('已恢复，重新打开 Codex 后生效');
    else if (tool === 'claude_desktop') toast('已恢复，重新打开 Claude 桌面版后生效');
    else toast('已恢复');
  } catch (e) {
    toast('恢复失败：' + String(e));
  }
  reloadTools();
}

// The contact panel: support numbers, the diagnostics and common questions.
const FAQ = [
  ['点「打开 Codex」后无响应', [
    '请先完全退出 Codex（菜单栏 Codex → 退出 Codex），再点「打开 Codex」。仍无响应时，请点 ',
    ['check', '检查并修复'], '。']],
  ['余额与充值金额不符', [
    '余额以美元计，充值以人民币付款，两者按充值页的价格换算。每一笔扣费都可在 ', ['logs', '使用明细'],
    ' 中查看；如仍有疑问，请复制诊断信息发给客服。']],
  ['Mac 提示「无法验证开发者」', [
    '打开「系统设置 → 隐私与安全性」，在页面下方找到 Zevo API，点「仍要打开」。该按钮在打开失败后的一小时内可用。']],
  ['提示「Codex 已接入其他服务」', [
    '在工作台点「切换到 Zevo」即可。切换前会自动备份原来的配置，切换后可在提示中点「撤销」恢复。']],
];

function contactPanel(panel) {
  const grid = el('div', 'sup-grid');
  const left = el('div', 'sup-left');
  for (const [label, num, said] of [['QQ 群', SUPPORT_GROUP, '群号已复制'], ['客服号', SUPPORT_ACCOUNT, '客服号已复制']]) {
    const row = el('div', 'sup-row');
    row.appendChild(el('div', 'sup-lab', label));
    const line = el('div', 'sup-line');
    line.appendChild(el('span', 'sup-num sel num', num));
    const b = button('复制', 'btn sm');
    b.dataset.copy = num;
    b.dataset.said = said;
    line.appendChild(b);
    row.appendChild(line);
    left.appendChild(row);
  }
  left.appendChild(el('div', 'sup-h', '诊断信息'));
  left.appendChild(el('p', 'sup-p', '把诊断信息发给客服，能更快找到原因。其中不含密钥、密码和聊天内容。'));
  const pre = el('div', 'diag');
  pre.id = 'diag-rows';
  left.appendChild(pre);
  left.appendChild(button('复制诊断信息', 'btn', copyDiag));
  grid.appendChild(left);
  const right = el('div', 'sup-right');
  right.appendChild(el('div', 'sup-h', '常见问题'));
  const faq = el('div', 'faq');
  for (const [q, answer] of FAQ) {
    const item = el('div', 'faq-item');
    const qb = button(null, 'faq-q');
    qb.appendChild(el('span', '', q));
    qb.appendChild(icon('i-chev'));
    qb.setAttribute('aria-expanded', 'false');
    item.appendChild(qb);
    const a = el('p', 'faq-a');
    for (const part of answer) {
      if (typeof part === 'string') a.appendChild(document.createTextNode(part));
      else {
        const u = el('u', '', part[1]);
        u.dataset.act = part[0];
        a.appendChild(u);
      }
    }
    item.appendChild(a);
    faq.appendChild(item);
  }
  right.appendChild(faq);
  grid.appendChild(right);
  panel.appendChild(grid);
}

async function loadDiag() {
  let r;
  try {
    r = await call('diag_text');
  } catch (e) {
    return;
  }
  if (!r || !Array.isArray(r.rows)) return;
  const box = $('diag-rows');
  if (!box) return;
  box.textContent = '';
  for (const pair of r.rows) {
    const row = el('div', 'diag-row');
    row.appendChild(el('span', 'diag-k', pair[0]));
    const v = el('span', 'diag-v', pair[1]);
    v.title = String(pair[1] === undefined || pair[1] === null ? '' : pair[1]);
    row.appendChild(v);
    box.appendChild(row);
  }
}

async function diagCopy(said) {
  let r;
  try {
    r = await call('diag_text');
  } catch (e) {
    return false;
  }
  try {
    await call('copy_text', { text: String((r && r.text) || '') });
    toast(said);
  } catch (e) {
    toast('复制失败');
  }
  return true;
}

function copyDiag() {
  diagCopy('已复制，请通过 QQ 发给客服');
}

function faqToggle(q) {
  const item = q.closest('.faq-item');
  const wasOpen = item.classList.contains('open');
  for (const it of item.parentNode.querySelectorAll('.faq-item')) {
    it.classList.remove('open');
    it.querySelector('.faq-q').setAttribute('aria-expanded', 'false');
  }
  if (!wasOpen) {
    item.classList.add('open');
    q.setAttribute('aria-expanded', 'true');
  }
}

// The page's one click listener for copy buttons, questions and answer links.
document.addEventListener('click', async (e) => {
  const t = e.target instanceof Element ? e.target : null;
  if (!t) return;
  const copier = t.closest('[data-copy-from], [data-copy]');
  if (copier) {
    const from = copier.getAttribute('data-copy-from');
    const src = from ? $(from) : null;
    const textToCopy = from ? (src ? src.textContent : '') : copier.getAttribute('data-copy');
    try {
      await call('copy_text', { text: String(textToCopy || '') });
      toast(copier.dataset.said || '已复制');
    } catch (err) {
      toast('复制失败');
    }
    return;
  }
  const q = t.closest('.faq-q');
  if (q) {
    faqToggle(q);
    return;
  }
  const u = t.closest('u[data-act]');
  if (u) {
    const act = u.dataset.act;
    if (act === 'setup') {
      await setPage('home');
      startSetup();
    } else if (act === 'check') {
      openDoctor();
    } else if (TITLES[act]) {
      setPage(act);
    }
  }
});
