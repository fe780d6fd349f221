// Codex download progress: inside the setup sheet, or on the Codex card's
// main button; the cloud drive and a package picked by hand.
const MIB = 1048576;

function mb(n) {
  const v = Number(n) / MIB;
  return Number(n) > 100 * MIB ? String(Math.round(v)) : v.toFixed(1);
}

function rate(bps) {
  const v = Number(bps) || 0;
  if (v >= MIB) return (v / MIB).toFixed(1) + ' MB/秒';
  return Math.max(1, Math.round(v / 1024)) + ' KB/秒';
}

function eta(received, total, speed) {
  if (!speed || !total || received >= total) return '';
  const s = (total - received) / speed;
  if (s < 90) return '剩余不到 2 分钟';
  if (s < 5400) return '剩余约 ' + Math.round(s / 60) + ' 分钟';
  return '剩余约 ' + (s / 3600).toFixed(1) + ' 小时';
}

const pctOf = (p) => (p.total ? (Number(p.received) / Number(p.total)) * 100 : 0);

function checkCell(text, time) {
  $('step-check-text').textContent = text;
  stepRow('check').querySelector('.st-time').textContent = time || '';
}

function setupDownload(p) {
  switch (p.phase) {
    case 'downloading': {
      const pct = pctOf(p);
      checkCell('下载 Codex ' + Math.floor(pct) + '%',
        mb(p.received) + ' / ' + mb(p.total) + ' MB' + (p.speed ? ' · ' + rate(p.speed) : ''));
      setBar(4 + pct * 0.2, 300);
      const left = eta(p.received, p.total, p.speed);
      setupWait((left ? left + '。' : '') + '可随时暂停，下次继续下载。');
      $('setup-pick').hidden = false;
      break;
    }
    case 'slow':
      $('setup-pan').hidden = false;
      $('setup-pick').hidden = false;
      break;
    case 'switching':
      checkCell('正在切换线路继续下载');
      break;
    case 'verifying':
      checkCell('校验安装包');
      setupWait('正在校验是否为 OpenAI 官方安装包。');
      break;
    case 'installing':
      checkCell('安装到「应用程序」');
      setupWait('正在将 Codex 安装到「应用程序」，无需操作。');
      break;
    case 'installed':
      checkCell('Codex 已安装');
      $('setup-wait').hidden = true;
      setBar(27, 300);
      break;
    case 'opened':
      checkCell('安装 Codex');
      $('setup-title').textContent = '安装 Codex';
      $('setup-sub').textContent = '已打开安装包。';
      setBar(27, 300);
      setupWait('请将 Codex 拖到「应用程序」文件夹，安装完成后自动继续配置。');
      break;
    default:
  }
}

function cardDownload(p) {
  if (p.phase === 'downloading') {
    const pct = pctOf(p);
    goFill(pct, 300);
    $('go-label').textContent = '正在下载 Codex ' + Math.floor(pct) + '%' + (p.speed ? ' · ' + rate(p.speed) : '');
  } else if (p.phase === 'verifying') {
    $('go-label').textContent = '正在校验安装包…';
    goFill(100, 200);
  } else if (p.phase === 'installing') {
    $('go-label').textContent = '正在安装 Codex…';
  } else if (p.phase === 'opened') {
    toast('已打开安装包：请将 Codex 拖到「应用程序」');
    waitForInstall();
  }
}

listen('download', (e) => {
  const p = e.payload || {};
  if (S.setupRunning) setupDownload(p);
  else if (!p.bg) cardDownload(p);
});

const DOWNLOAD_FAIL = {
  offline: '下载中断，重试即可继续下载',
  verify_failed: '安装包校验未通过，已删除，请重新下载',
  unsupported_cpu: 'Codex 桌面版只有 Apple 芯片 Mac 的安装包，Linux 上装不了，没有下载',
};

async function startDownload() {
  if (S.downloading || S.setupRunning) return;
  S.downloading = true;
  goBusy('正在连接下载服务器…');
  goFill(1, 100);
  $('cfg').hidden = true;
  $('go').hidden = false;
  try {
    const r = await call('download_codex');
    const state = r && r.state;
    if (state === 'installed') {
      await loadCodex();
      toast('Codex 已重新安装');
    } else if (state === 'running') {
      toast('Codex 未能退出，请手动退出后重新安装');
    }
  } catch (e) {
    toast(DOWNLOAD_FAIL[String(e)] || '下载失败，请重试');
  }
  S.downloading = false;
  $('go').classList.remove('busy');
  goFill(0, 1);
  renderState();
}

let installWatch = 0;
function waitForInstall() {
  clearInterval(installWatch);
  let reads = 0;
  installWatch = setInterval(async () => {
    reads += 1;
    if (reads > 301) {
      clearInterval(installWatch);
      return;
    }
    await loadCodex();
    if (S.codex && S.codex.installed) clearInterval(installWatch);
  }, 2000);
}

const PACKAGE_FAIL = {
  not_openai: '该安装包不是 OpenAI 官方安装包，未安装',
  unsupported: '该安装包仅支持搭载 Apple 芯片的 Mac，未安装',
};

async function pickPackage() {
  let r;
  try {
    r = await call('pick_package');
  } catch (e) {
    toast('安装失败，请重试');
    return;
  }
  if (!r || r.reason === 'cancelled') return;
  if (r.ok === false) {
    toast(PACKAGE_FAIL[r.reason] || 'Codex 安装失败，请重试');
    return;
  }
  await loadCodex();
  toast('Codex 已安装，继续配置');
  startSetup();
}

$('setup-cancel').addEventListener('click', () => call('download_cancel').catch(() => {}));
$('setup-pick').addEventListener('click', () => {
  S.afterCancel = 'pick';
  call('download_cancel').catch(() => {});
});
$('setup-pan').addEventListener('click', async () => {
  let r;
  try {
    r = await call('pan_open');
  } catch (e) {
    toast('无法打开网盘');
    return;
  }
  if (!r) toast('网盘暂不可用，请继续等待，或选择已下载的安装包');
  else if (r.code) toast('提取码 ' + r.code + ' 已复制，请在网盘页面粘贴；下载后点「选择已下载的安装包」', null, 7000);
  else toast('已打开网盘，下载后点「选择已下载的安装包」');
});
