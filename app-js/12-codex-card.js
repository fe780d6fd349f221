// The Codex card: its state rows, the main button, opening and restarting
// Codex, the automatic check, the one-click fix and the pre-download.
const TROUBLE = {
  offline: ['无法连接', '请检查网络连接。'],
  key_invalid: ['配置已失效', '点「一键配置」重新配置。'],
  no_balance: ['余额不足', '充值后即可继续使用。'],
  server: ['Zevo 服务异常', '请稍后重试，与本机无关。'],
  no_model: ['当前模型不可用', '点「切换模型…」选择其他模型。'],
  other: ['连接失败', '点「一键配置」重新检查。'],
};
const FIX = {
  reconfigure: ['一键修复', '自动备份当前配置，重新配置并测试连接。'],
  choose_model: ['一键修复', '自动切换到可用的模型，其他设置不变。'],
  retry: ['重试', '网络连接异常，请检查本机网络。'],
  wait: ['重新检查', '与本机无关，请稍后再检查。'],
  support: ['联系客服', '诊断信息已准备好，复制后发给客服即可。'],
};
const DIAG_TITLE = {
  wrong_address: '服务地址错误', key_missing: '缺少 Zevo 密钥', key_invalid: '密钥已失效', manual_zevo: '手动配置的 Zevo',
  drift: '配置已被修改', no_model: '当前模型不可用', offline: '无法连接 Zevo', server: 'Zevo 服务异常',
  config_broken: '配置文件已损坏', other: '连接测试未通过',
};
const DIAG_SKIP = ['not_configured', 'other_vendor', 'locked'];
const EFFORT_NAME = { low: '低', medium: '中', high: '高' };
const NEWS_RECENT_MS = 12 * 3600 * 1000;
let goTimer = 0;

async function loadCodex() {
  try {
    const r = await call('codex_status');
    S.codex = r.codex || null;
    S.config = r.config || null;
    S.hasBackup = !!r.has_backup;
  } catch (e) {
    if (!S.codex) S.codex = { installed: true };
    if (!S.config) S.config = { linked: 'official' };
  }
  renderState();
  return S.config;
}

const diagKind = (d) => (d && d.kind && typeof d.kind === 'object' ? d.kind.kind : d && d.kind);

function diagSub(d) {
  const say = String(d.say || '');
  const stop = say.indexOf('。');
  if (stop > 0 && stop < say.length - 1) return say.slice(stop + 1) + '。';
  if (diagKind(d) === 'manual_zevo') return say + '。';
  return FIX[d.fix][1];
}

// The first matching row of the card's state table.
function codexRow() {
  const c = S.codex;
  const g = S.config;
  if (!c || !g) return { dot: 'idle', title: '正在检查…', sub: '', go: '打开 Codex' };
  const none = !c.installed && !c.cli;
  const cliOnly = !c.installed && !!c.cli;
  if (none && S.cpuOk === false) {
    return { dot: 'idle', title: '本机装不了 Codex 桌面版', sub: 'Codex 桌面版只有 Apple 芯片 Mac 的安装包，Linux 上装不了。装好 Codex 命令行版后即可一键配置。', go: null };
  }
  if (none) {
    return { dot: 'idle', title: '未安装 Codex',
      sub: '自动下载 Codex、安装到「应用程序」并完成配置。' + (S.dlBytes ? '安装包 ' + mb(S.dlBytes) + ' MB。' : ''), go: '一键配置' };
  }
  if (g.locked_by || g.linked === 'other') {
    return { dot: 'warn', title: 'Codex 已接入其他服务',
      sub: (g.host ? '当前服务：' + g.host + '。' : '') + '切换前自动备份原配置，切换后可撤销。', go: '切换到 Zevo' };
  }
  const d = S.diag && !DIAG_SKIP.includes(diagKind(S.diag)) ? S.diag : null;
  if (d && d.fix === 'top_up') return { dot: 'bad', low: true, title: d.say, sub: '充值后即可继续使用。', go: '打开 Codex' };
  if (d && FIX[d.fix]) {
    return { dot: d.fix === 'retry' || d.fix === 'wait' ? 'warn' : 'bad', title: DIAG_TITLE[diagKind(d)] || d.say,
      sub: diagSub(d), go: FIX[d.fix][0], fix: d.fix };
  }
  if (g.linked !== 'zevo') {
    return { dot: 'idle', title: '未配置', go: '一键配置',
      sub: cliOnly ? '已检测到 Codex 命令行版。一键完成配置，无需手动填写。' : '一键完成配置，无需在 Codex 中手动填写。' };
  }
  if (S.ov && Number(S.ov.quota) <= 0) return { dot: 'bad', low: true, title: '余额不足', sub: '充值后即可继续使用。', go: '打开 Codex' };
  if (S.trouble && TROUBLE[S.trouble]) return { dot: 'bad', title: TROUBLE[S.trouble][0], sub: TROUBLE[S.trouble][1], go: '打开 Codex', mid: true };
  if (S.ovError) return { dot: 'bad', title: '无法连接', sub: '请检查网络连接。', go: '打开 Codex', mid: true };
  if (S.needRestart && c.running && (S.needRestart.pid === null || S.needRestart.pid === c.pid)) {
    return { ok: true, sub: 'Codex 正在运行，重新打开后才会使用 Zevo。请先保存未保存的内容。', go: '重新打开 Codex', mid: true };
  }
  if (cliOnly) {
    return { ok: true, cliOnly: true, sub: '已配置，可在命令行中直接使用' + (g.model ? ' · ' + g.model : ''), go: null, mid: true };
  }
  return { ok: true, last: true, go: '打开 Codex', mid: true,
    sub: (g.model || '') + (EFFORT_NAME[g.effort] ? ' · 推理强度 ' + EFFORT_NAME[g.effort] : '') };
}

function recentTrouble() {
  const n = S.news.find((x) => !x.important);
  if (!n || (n.type !== 'error' && n.type !== 'warning')) return false;
  const at = new Date(n.date).getTime();
  return Number.isFinite(at) && Date.now() - at < NEWS_RECENT_MS;
}

function renderState() {
  const row = codexRow();
  const c = S.codex || {};
  const g = S.config || {};
  let note = null;
  if (row.last && recentTrouble()) note = 'Zevo 部分线路异常，正在处理，详见公告。如使用不畅，与本机无关。';
  if ((c.installed || c.cli) && g.linked === 'zevo' && g.official_login === true && row.dot !== 'bad') {
    note = 'Codex 仍登录着 ChatGPT 账号，部分对话可能不经过 Zevo 而出错。请在 Codex 中退出该账号。';
  }
  if (S.paused) note = '一键配置已暂停：' + S.paused;
  $('st-note').hidden = !note;
  $('st-note').textContent = note || '';
  S.fixAction = row.fix || null;
  $('st-chip').hidden = !row.ok;
  $('st-dot').parentNode.hidden = !!row.ok;
  $('st-dot').dataset.k = row.dot || 'ok';
  $('st-title').textContent = row.title || '';
  if (row.ok) monoLead($('st-sub'), row.sub, g.model);
  else $('st-sub').textContent = row.sub || '';
  body.dataset.state = row.low ? 'bad' : 'ok';
  $('go-topup').hidden = !row.low;
  const go = $('go');
  go.classList.toggle('pri', !row.low);
  if (!S.launching && !S.downloading && !row.cliOnly && row.go) $('go-label').textContent = row.go;
  go.hidden = !row.go && !(row.cliOnly && S.downloading);
  $('dl-desk').hidden = !(!c.installed && c.cli && !S.downloading && S.cpuOk !== false);
  $('cfg').hidden = !(row.mid && !S.downloading);
}

function goFill(pct, ms) {
  const f = $('go-fill');
  f.style.transition = 'width ' + ms + 'ms ease-out';
  f.style.width = pct + '%';
}

function goBusy(label) {
  const go = $('go');
  go.classList.add('busy');
  go.classList.remove('done');
  $('go-label').textContent = label;
}

function goReset() {
  clearTimeout(goTimer);
  const go = $('go');
  go.classList.remove('busy', 'done');
  goFill(0, 1);
  $('go-retry').hidden = true;
  S.launching = false;
  renderState();
}

function restartPending() {
  const c = S.codex || {};
  return !!(S.needRestart && c.running && (S.needRestart.pid === null || S.needRestart.pid === c.pid));
}

async function openCodex() {
  if (S.launching || S.downloading || S.setupRunning) return;
  if (S.fixAction) {
    doFix(S.fixAction);
    return;
  }
  const c = S.codex || {};
  const g = S.config || {};
  if (!c.installed && !c.cli) {
    if (S.cpuOk === false) return;
    const yes = await ask({ title: '本机未安装 Codex', line: '将先下载约 ' + (S.dlBytes ? mb(S.dlBytes) : '500') + ' MB 安装包，安装后继续配置。',
      no: '取消', yes: '下载并配置' });
    if (yes) startSetup();
    return;
  }
  if (!c.installed && c.cli) {
    startSetup();
    return;
  }
  if (g.locked_by || g.linked !== 'zevo') {
    startSetup();
    return;
  }
  if (restartPending()) {
    restartCodex();
    return;
  }
  S.needRestart = false;
  goBusy('正在打开 Codex…');
  S.launching = true;
  goFill(10, 100);
  let r;
  try {
    r = await call('codex_open');
  } catch (e) {
    goReset();
    toast('无法打开 Codex');
    return;
  }
  if (r && r.state === 'launching') {
    goFill(42, 5000);
    return;
  }
  goReset();
  const state = r && r.state;
  if (state === 'other' || state === 'no_codex') loadCodex();
  else if (state === 'needs_setup') startSetup();
}

async function restartCodex() {
  S.needRestart = false;
  S.launching = true;
  goBusy('正在重新打开 Codex…');
  goFill(10, 100);
  let quit = false;
  try {
    quit = (await call('codex_quit')) === true;
  } catch (e) {
    quit = false;
  }
  S.launching = false;
  $('go').classList.remove('busy');
  goFill(0, 1);
  if (quit) {
    await sleep(400);
    openCodex();
    return;
  }
  S.needRestart = { pid: S.codex && S.codex.pid !== undefined ? S.codex.pid : null };
  renderState();
  toast('Codex 未能退出，请手动退出后再点「打开 Codex」');
}

listen('launch', (e) => {
  const phase = e.payload && e.payload.phase;
  const go = $('go');
  if (phase === 'process') {
    goFill(58, 250);
    clearTimeout(goTimer);
    goTimer = setTimeout(() => {
      if (S.launching && !go.classList.contains('done')) goFill(92, 7000);
    }, 260);
  } else if (phase === 'window') {
    goFill(100, 180);
    clearTimeout(goTimer);
    goTimer = setTimeout(() => {
      go.classList.remove('busy');
      go.classList.add('done');
      $('go-label').textContent = 'Codex 已打开';
      goTimer = setTimeout(goReset, 1200);
    }, 180);
  } else if (phase === 'slow') {
    $('go-label').textContent = '启动较慢，请稍候';
    $('go-retry').hidden = false;
  } else if (phase === 'timeout' || phase === 'error') {
    goReset();
    toast('Codex 未能打开，请重试');
  }
});

async function checkNow(manual) {
  if (S.checking || S.setupRunning) return;
  S.checking = true;
  const btn = $('check');
  btn.disabled = true;
  if (manual) btn.textContent = '正在检查…';
  try {
    const r = await call('diagnose_run', { online: true });
    S.diag = r && Array.isArray(r.problems) && r.problems.length ? r.problems[0] : null;
    S.paused = r && r.paused ? r.paused : null;
    if (manual && !S.diag) toast('一切正常，Codex 已连接 Zevo');
  } catch (e) {
    if (manual) toast('检查失败，请重试');
  }
  S.checking = false;
  btn.disabled = false;
  btn.textContent = '检查并修复…';
  loadCC();
  loadCD();
  await loadCodex();
}

function doFix(fix) {
  if (fix === 'reconfigure' || fix === 'choose_model') runSetup(false, null, { fix: true });
  else if (fix === 'support') setPage('support');
  else if (fix === 'retry' || fix === 'wait') checkNow(true);
}

function prefetchOnce() {
  if (S.prefetched) return;
  const c = S.codex;
  if (!c || c.installed || c.cli) return;
  S.prefetched = true;
  call('codex_prefetch').catch(() => {});
}

$('go').addEventListener('click', openCodex);
$('go-retry').addEventListener('click', () => {
  goReset();
  openCodex();
});
$('cfg').addEventListener('click', () => openPick(false, 'codex'));
$('dl-desk').addEventListener('click', () => startDownload());
$('check').addEventListener('click', () => {
  if (!S.setupRunning) openDoctor();
});
