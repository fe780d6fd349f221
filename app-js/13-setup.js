// The one-click setup run for Codex, Claude Code and the Claude desktop app:
// the sheet's run face, the step events and every answer.
const STEP_SPAN = { check: [4, 33], config: [38, 66], test: [70, 100] };
const STEP_DOING = { check: [4, 300], config: [63, 9000], test: [94, 7000] };
const SETUP_CMD = { codex: 'setup_run', cc: 'cc_setup_run', cd: 'cd_setup_run' };
let stepChain = Promise.resolve();
let slowTimer = 0;

const toolName = (tool) => (tool === 'cc' ? 'Claude Code' : tool === 'cd' ? 'Claude 桌面版' : 'Codex');

function took(ms) {
  const v = Number(ms) || 0;
  if (v < 90000) return Math.max(1, Math.round(v / 1000)) + ' 秒';
  return Math.round(v / 60000) + ' 分钟';
}

const stepRow = (name) => $('steps').querySelector('li[data-step="' + name + '"]');

function setBar(pct, ms) {
  const bar = $('setup-bar');
  bar.style.transition = 'width ' + ms + 'ms cubic-bezier(0.3, 0.7, 0.2, 1)';
  bar.style.width = pct + '%';
}

function sheetShow(view) {
  const veil = $('pickveil');
  $('pick').dataset.view = view;
  if (!veil.classList.contains('on')) {
    overlayOpen();
    veil.classList.add('on');
  }
  $('pick').focus();
}

function sheetHide() {
  const veil = $('pickveil');
  if (!veil.classList.contains('on')) return;
  veil.classList.remove('on');
  P.open = false;
  overlayClose();
}

function setupReset() {
  const name = toolName(S.setupTool);
  for (const li of $('steps').children) {
    li.className = '';
    li.querySelector('.st-time').textContent = li.dataset.step === 'test' ? '约 6 秒' : '';
  }
  $('step-check-text').textContent = '检查 ' + name;
  $('setup-wait').hidden = true;
  $('setup-pan').hidden = true;
  $('setup-pick').hidden = true;
  setBar(0, 0);
  $('setup-bar').style.width = '0%';
  $('setup-fail').hidden = true;
  $('setup-title').textContent = '正在配置';
  $('setup-sub').textContent = '请稍候，无需操作。';
  $('pick').classList.remove('ok');
  slowHint(false);
}

function slowHint(on) {
  clearTimeout(slowTimer);
  $('setup-slow').hidden = true;
  if (!on) return;
  slowTimer = setTimeout(() => {
    $('setup-slow').textContent = '正在为 ' + toolName(S.setupTool) + ' 准备专用密钥并写入配置，通常需要 5～10 秒。';
    $('setup-slow').hidden = false;
  }, 3000);
}

function setupWait(text) {
  $('setup-wait').hidden = false;
  $('setup-wait-text').textContent = text;
}

function stepShow(name, state, ms) {
  const li = stepRow(name);
  if (!li) return;
  li.className = '';
  if (state === 'doing' || state === 'download') li.classList.add('doing');
  else if (state === 'done' || state === 'fail') li.classList.add(state);
  const time = li.querySelector('.st-time');
  if (state === 'done') time.textContent = took(ms);
  if (name === 'check') {
    if (state === 'download') {
      $('step-check-text').textContent = '下载 Codex';
      setupWait('正在连接下载服务器…');
      $('setup-title').textContent = '正在下载 Codex';
      $('setup-sub').textContent = '下载并安装后自动继续配置。';
    } else if (state !== 'doing') {
      $('setup-wait').hidden = true;
      if (state !== 'fail') $('step-check-text').textContent = '检查 ' + toolName(S.setupTool);
      if (state !== 'done') time.textContent = '';
      if (state === 'done') {
        $('setup-title').textContent = '正在配置';
        $('setup-sub').textContent = '请稍候，无需操作。';
      }
    }
  }
  if (state === 'download' || state === 'idle') return;
  if (name === 'config') slowHint(state === 'doing');
  if (state === 'doing') setBar(STEP_DOING[name][0], STEP_DOING[name][1]);
  else if (state === 'done') setBar(STEP_SPAN[name][1], 300);
  else if (state === 'fail') {
    const bar = $('setup-bar');
    const width = getComputedStyle(bar).width;
    bar.style.transition = 'none';
    bar.style.width = width;
  }
}

listen('setup-step', (e) => {
  const p = e.payload || {};
  stepChain = stepChain.then(async () => {
    stepShow(p.step, p.state, p.ms);
    await sleep(S.rm ? 0 : 220);
  });
});

function cardGlow(id) {
  const card = $(id);
  if (!card || S.rm) return;
  card.classList.remove('just');
  void card.offsetWidth;
  card.classList.add('just');
  setTimeout(() => card.classList.remove('just'), 1500);
}

// Codex's main button: force when Codex is locked or linked elsewhere.
function startSetup() {
  const g = S.config || {};
  return runSetup(!!(g.locked_by || g.linked === 'other'), null, {});
}

async function runSetup(force, pick, opts) {
  if (S.setupRunning || S.launching || S.downloading) return false;
  opts = opts || {};
  S.lastPick = pick || null;
  S.lastForce = !!force;
  S.lastOpts = opts;
  S.failAction = null;
  S.setupRunning = true;
  const tool = opts.tool === 'cc' || opts.tool === 'cd' ? opts.tool : 'codex';
  if (tool === 'codex') S.trouble = null;
  S.setupTool = tool;
  setupReset();
  if (!opts.stay && S.page !== 'home') await setPage('home', true);
  sheetShow('run');
  const args = { force: !!force, group: pick ? pick.group : null, model: pick ? pick.model : null };
  if (tool === 'codex') args.effort = pick && pick.effort ? pick.effort : null;
  let r;
  try {
    r = await call(SETUP_CMD[tool], args);
  } catch (e) {
    r = { ok: false, reason: 'crash' };
  }
  if (!r || typeof r !== 'object') r = { ok: false, reason: 'crash' };
  await stepChain;
  S.setupRunning = false;
  // "选择已下载的安装包" belongs to this run only.
  const pickNext = S.afterCancel === 'pick';
  S.afterCancel = null;
  return r.ok ? setupOk(tool, r, opts) : setupFail(tool, r, pickNext);
}

function reloadTool(tool) {
  if (tool === 'cc') return loadCC();
  if (tool === 'cd') return loadCD();
  return loadCodex();
}

async function setupOk(tool, r, opts) {
  $('setup-title').textContent = '配置完成';
  $('setup-sub').textContent = '';
  $('pick').classList.add('ok');
  if (tool === 'codex') {
    S.diag = null;
    S.needRestart = r.codex_running ? { pid: r.codex_pid === undefined ? null : r.codex_pid } : false;
  }
  await sleep(S.rm ? 0 : 900);
  sheetHide();
  setTimeout(() => cardGlow(tool === 'cc' ? 'cc' : tool === 'cd' ? 'cd' : 'hero'), 250);
  await reloadTool(tool);
  loadOverview(true);
  let said = tool === 'codex' && r.installed_now ? 'Codex 已安装并配置完成' : '配置完成';
  if (r.model_changed_from) said += '；' + r.model_changed_from + ' 暂不可用，已切换到 ' + r.model;
  if (tool === 'codex') codexOkNotice(r, opts, said);
  else if (tool === 'cc') ccOkNotice(r, opts, said);
  else cdOkNotice(r, opts, said);
  return true;
}

function codexOkNotice(r, opts, said) {
  const open = !opts.fix && (r.first_time || r.installed_now) && !S.needRestart && !r.cli_only;
  if (r.via_local) said += '（Claude 模型：使用期间请保持 Zevo API 运行）';
  if (r.switched_from) toast('已切换到 Zevo', { label: '撤销', fn: undoSwitch });
  else if (S.config && S.config.official_login === true) toast(said + '。请在 Codex 中退出 ChatGPT 账号，只使用 Zevo', null, 7000);
  else if (r.cli_only) toast(said + '，可在命令行中直接使用 Codex');
  else if (open) toast(said + '，正在打开 Codex');
  else if (S.needRestart || r.model_changed_from) toast(said);
  else toast(said + '，点「打开 Codex」即可使用');
  if (open) openCodex();
}

function ccOkNotice(r, opts, said) {
  const open = !opts.fix && r.first_time;
  if (r.switched_from) toast('Claude Code 已切换到 Zevo', { label: '撤销', fn: ccUndo });
  else if (open) toast(said + '，正在打开 Claude Code。' + '终端' + '会询问是否信任此文件夹，请按 ↓ 选择 Yes 后回车', null, 7000);
  else toast(said + '，点「打开 Claude Code」即可使用');
  if (open) ccOpen();
}

function cdOkNotice(r, opts, said) {
  if (r.switched_from) {
    toast('Claude 桌面版已切换到 Zevo' + (r.running ? '，重新打开后生效' : ''), { label: '撤销', fn: cdUndo });
  } else if (r.running) {
    toast(said + '，重新打开 Claude 桌面版后生效', { label: '重新打开', fn: () => cdOpen(true) }, 7000);
  } else if (!opts.fix && r.first_time) {
    toast(said + '，正在打开 Claude 桌面版');
    cdOpen(false);
  } else {
    toast(said + '，点「打开 Claude 桌面版」即可使用');
  }
}

const FAIL_TEXT = {
  offline: () => '无法连接，请检查网络。',
  key_failed: () => '无法获取账号密钥，请稍后重试。',
  group_failed: () => '分组切换失败，请稍后重试或选择其他分组。',
  no_models: (t) => (t === 'codex' ? '当前分组没有 Codex 可用的模型，请切换分组。未做任何修改。' : '当前分组没有 Claude 模型，请切换分组。未做任何修改。'),
  verify_failed: (t) => (t === 'codex' ? '安装包校验未通过，已删除。重试时将重新下载。' : null),
  install_timeout: (t) => (t === 'codex' ? '30 分钟内未完成安装。安装完成后请再次点「一键配置」。' : null),
  unsupported_cpu: (t) => (t === 'codex' ? 'Codex 桌面版只有 Apple 芯片 Mac 的安装包，Linux 上装不了，没有下载。未做任何修改。' : null),
  download_failed: (t) => (t === 'codex' ? 'Codex 下载失败，请重试。' : null),
  locked: (t, r) => (t === 'cc' ? '本机的「强制设置」将 Claude Code 指定到其他服务（' + (r.path || '') + '），需由电脑管理员修改。未做任何修改。' : null),
  managed: (t) => (t === 'cd' ? '本机的 Claude 桌面版由管理员统一设置，无法更改。未做任何修改。' : null),
  write_failed: (t, r) => r.message || { codex: 'Codex 配置写入失败。', cc: 'Claude Code 设置写入失败。', cd: 'Claude 桌面版设置写入失败。' }[t],
  config_broken: (t, r) => r.message || { codex: '无法读取 Codex 配置文件。', cc: '无法读取 Claude Code 设置文件。', cd: '无法读取 Claude 桌面版设置文件。' }[t],
  crash: () => '发生意外错误，请重试。',
};

function testFailText(tool, r) {
  let text;
  if (r.trouble === 'offline') {
    if (r.written === false) text = '无法连接 Zevo，请检查网络。如使用代理或加速器，请切换节点或暂时关闭后重试。';
    else text = tool === 'codex' ? '配置已写入，但当前无法连接，请检查网络。' : '设置已写入，但当前无法连接，请检查网络。';
  } else if (r.trouble === 'key_invalid') {
    text = '密钥验证未通过，请稍后重试；如仍失败，请联系客服。';
  } else if (r.trouble === 'server') {
    text = 'Zevo 服务异常，请稍后重试，与本机无关。';
  } else if (r.trouble === 'no_model') {
    text = '该模型暂不可用，请点「切换模型…」选择其他模型。';
  } else if (tool === 'codex' && r.problem && r.problem.say) {
    text = r.problem.say + '。';
  } else {
    text = '连接失败，请重试。';
  }
  if (r.reverted === true) text += ' 已恢复到配置前的状态。';
  else if (r.written === false && r.trouble !== 'offline') text += ' 未做任何修改。';
  return text;
}

function failText(tool, r) {
  if (r.reason === 'test_failed') return testFailText(tool, r);
  const f = FAIL_TEXT[r.reason];
  return (f && f(tool, r)) || '配置失败，请重试。';
}

async function setupFail(tool, r, pickNext) {
  const reason = r.reason;
  if (reason === 'other' || reason === 'no_cli' || reason === 'no_app') {
    sheetHide();
    await reloadTool(tool);
    return false;
  }
  if (reason === 'paused') {
    sheetHide();
    if (tool === 'codex') {
      S.paused = r.message || null;
      renderState();
    } else {
      await reloadTool(tool);
    }
    if (r.message) toast(r.message);
    return false;
  }
  if (reason === 'logged_out') {
    sheetHide();
    onLoggedOut(true);
    return false;
  }
  if (reason === 'download_paused' && tool === 'codex') {
    sheetHide();
    await loadCodex();
    if (pickNext) {
      pickPackage();
    } else {
      toast('已暂停安装，下次继续下载');
    }
    return false;
  }
  if (reason === 'test_failed' && r.trouble === 'no_balance') {
    if (tool === 'codex') S.trouble = 'no_balance';
    sheetHide();
    await reloadTool(tool);
    loadOverview(true);
    toast('配置完成，但余额不足，充值后即可使用');
    return true;
  }
  $('setup-title').textContent = '配置失败';
  $('setup-sub').textContent = '';
  $('setup-fail-text').textContent = failText(tool, r);
  $('setup-fail').hidden = false;
  if (reason === 'no_models') S.failAction = 'pick';
  $('setup-again').textContent = S.failAction === 'pick' ? '切换分组' : '重试';
  if (tool === 'codex' && reason === 'test_failed' && r.written !== false) S.trouble = r.trouble || null;
  reloadTool(tool);
  return false;
}

async function undoSwitch() {
  try {
    const r = await call('restore_original');
    S.needRestart = false;
    await loadCodex();
    toast(r && r.codex_running ? '已恢复原配置，重新打开 Codex 后生效' : '已恢复原配置');
  } catch (e) {
    toast('恢复失败：' + String(e));
  }
}

$('setup-back').addEventListener('click', () => {
  if (!S.setupRunning) sheetHide();
});
$('setup-again').addEventListener('click', () => {
  if (S.failAction === 'pick') {
    openPick(S.lastForce, S.setupTool);
    return;
  }
  runSetup(S.lastForce, S.lastPick, S.lastOpts);
});
