// Announcements: the short list, the drawer, the unread dots.
const BULLET = /^[-*]\s+/;
const plain = (t) => String(t).replace(/\*\*/g, '').replace(BULLET, '').replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');

function newsLines(content) {
  return String(content || '').split('\n').map((l) => l.trim()).filter((l) => l);
}

function newsTitle(content) {
  const lines = newsLines(content);
  if (!lines.length) return '';
  let title = plain(lines[0].replace(/^#+\s*/, ''));
  const rest = lines.slice(1);
  if (title.startsWith('欢迎') && rest.length) {
    const bold = rest.find((l) => l.length > 4 && l.startsWith('**') && l.endsWith('**'));
    if (bold) {
      title = plain(bold);
      const bullet = rest.find((l) => BULLET.test(l));
      if (bullet) title += '：' + plain(bullet);
    }
  } else if (rest.length === 1 && [...plain(rest[0])].length <= 18) {
    title += '：' + plain(rest[0]);
  }
  return title.replace(/\s+/g, ' ').replace(/[：:]\s*$/, '').trim();
}

// One line of an announcement body: bold runs and link texts, all plain text.
function inlineInto(node, text) {
  const parts = String(text).replace(/\[([^\]]*)\]\([^)]*\)/g, '$1').split('**');
  parts.forEach((part, i) => {
    if (!part) return;
    node.appendChild(i % 2 ? el('b', '', part) : document.createTextNode(part));
  });
}

function newsBody(content) {
  const box = el('div', 'news-body');
  const lines = String(content || '').split('\n').slice(1);
  let list = null;
  for (const raw of lines) {
    const line = raw.trim();
    if (!line) {
      list = null;
      continue;
    }
    if (BULLET.test(line)) {
      if (!list) {
        list = el('ul');
        box.appendChild(list);
      }
      const li = el('li');
      inlineInto(li, line.replace(BULLET, ''));
      list.appendChild(li);
    } else {
      list = null;
      const p = el('p');
      inlineInto(p, line.replace(/^#+\s*/, ''));
      box.appendChild(p);
    }
  }
  return box;
}

function newsKind(type) {
  if (type === 'success') return 'ok';
  if (type === 'error' || type === 'warning') return 'bad';
  return 'idle';
}

function newsDate(date) {
  const d = new Date(date);
  if (!date || Number.isNaN(d.getTime())) return '';
  return pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}

function orderedNews() {
  return S.news.map((n, i) => [n, i]).sort((a, b) => (!!b[0].important - !!a[0].important) || a[1] - b[1]).map((x) => x[0]);
}

function newsRow(n, tag) {
  const row = el(tag || 'div', 'news-row');
  const dot = el('span', 'dot news-dot');
  dot.dataset.k = newsKind(n.type);
  row.appendChild(dot);
  row.appendChild(el('span', 't', newsTitle(n.content)));
  row.appendChild(el('span', 'd', newsDate(n.date)));
  return row;
}

function asButton(row, fn) {
  row.setAttribute('role', 'button');
  row.tabIndex = 0;
  row.addEventListener('click', fn);
}

async function loadNews() {
  let list;
  try {
    list = await call('announcements');
  } catch (e) {
    if (!S.news.length) {
      S.newsFailed = true;
      for (const id of ['news4', 'drawer-list', 'help-news-list']) {
        const box = $(id);
        if (!box) continue;
        box.textContent = '';
        box.appendChild(el('div', 'empty', '公告加载失败'));
      }
    }
    return;
  }
  S.news = Array.isArray(list) ? list : [];
  S.newsFailed = false;
  renderNews();
  renderState();
}

// Lists with bodies for other pages (the help page's announcements tab).
function newsList(box, collapsible) {
  box.textContent = '';
  const list = orderedNews();
  if (!list.length) {
    // A list that could not be read is not an empty one.
    box.appendChild(el('div', 'empty', S.newsFailed ? '公告加载失败' : '暂无公告'));
    return;
  }
  for (const n of list) {
    const item = el('div', 'news-item');
    item.dataset.id = String(n.id);
    const row = newsRow(n);
    item.appendChild(row);
    item.appendChild(newsBody(n.content));
    if (collapsible) {
      asButton(row, () => {
        const open = item.classList.toggle('open');
        row.setAttribute('aria-expanded', open ? 'true' : 'false');
      });
      row.setAttribute('aria-expanded', 'false');
    } else {
      item.classList.add('open');
    }
    box.appendChild(item);
  }
}

function renderNews() {
  const box = $('news4');
  box.textContent = '';
  const list = orderedNews();
  if (!list.length) box.appendChild(el('div', 'empty', '暂无公告'));
  for (const n of list.slice(0, 3)) {
    const row = newsRow(n);
    asButton(row, () => openDrawer(n.id));
    box.appendChild(row);
  }
  newsList($('drawer-list'), true);
  const help = $('help-news-list');
  if (help) newsList(help, false);
  S.newsMax = S.news.reduce((m, n) => Math.max(m, Number(n.id) || 0), 0);
  newsDots(S.newsMax > (Number(store.get('zevo.newsSeen')) || 0));
}

function newsDots(on) {
  for (const id of ['bell-new', 'help-new', 'help-news-new']) {
    const d = $(id);
    if (d) d.hidden = !on;
  }
}

function newsSeen() {
  store.set('zevo.newsSeen', String(S.newsMax || 0));
  newsDots(false);
}

function drawerOpen() {
  return $('drawer').classList.contains('on');
}

function openDrawer(openId) {
  if (!drawerOpen()) overlayOpen();
  $('drawer').classList.add('on');
  $('bell').classList.add('cur');
  $('drawer-p').focus();
  newsSeen();
  const list = $('drawer-list');
  list.scrollTop = 0;
  for (const item of list.querySelectorAll('.news-item')) {
    const open = openId !== undefined && openId !== null && item.dataset.id === String(openId);
    item.classList.toggle('open', open);
    const row = item.querySelector('.news-row');
    if (row) row.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (open) list.scrollTop = item.offsetTop - list.offsetTop - 8;
  }
}

function closeDrawer() {
  if (!drawerOpen()) return;
  $('drawer').classList.remove('on');
  $('bell').classList.remove('cur');
  overlayClose();
}

$('bell').addEventListener('click', () => (drawerOpen() ? closeDrawer() : openDrawer()));
$('drawer-x').addEventListener('click', closeDrawer);
$('drawer').addEventListener('click', (e) => {
  if (e.target === $('drawer')) closeDrawer();
});
