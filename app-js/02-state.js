// The page's one state record and the page table.
const S = {
  win: 'login',
  page: 'home',
  user: null,
  ov: null,
  ovError: null,
  news: [],
  newsFailed: false,
  codex: null,
  config: null,
  hasBackup: false,
  trouble: null,
  sitePage: null,
  overlay: 0,
  launching: false,
  downloading: false,
  setupRunning: false,
  setupTool: 'codex',
  lastPick: null,
  lastForce: false,
  failAction: null,
  needRestart: false,
  shownBal: null,
  rm: false,
  demo: false,
  winFocused: true,
  cc: null,
  helpTab: 'contact',
};

const TITLES = { home: '工作台', topup: '钱包', logs: '用量', keys: '密钥', support: '帮助', set: '设置' };

// Loaders of the pages, by page name; each page file registers its own.
const PAGES = {};

// Hooks the frame runs at sign-out, so each page can drop its own state.
const ON_LOGGED_OUT = [];
