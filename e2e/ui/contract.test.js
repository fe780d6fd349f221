// The mock host's answers are checked against the real host's recorded ones
// (contract.js): a field the host never sends, or one of another type, fails.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { checkAnswer } = require('./contract');

test('mock answers must have the real host\'s shape', () => {
  const block = (extra) => Object.assign({ host: null, backups: [{ id: 'b1', at: '2026-12-01 10:00:00', reason: '一键配置前', first: true }] }, extra);
  const refused = [
    ['backups_list', { codex: block({ linked: 'zevo' }) }, /backups_list\.codex\.linked: the host never sends it/],
    ['backups_list', { codex: block({ link: 'zevo', backups: 'none' }) }, /backups_list\.codex\.backups: string, the host sends array/],
    ['account_call', { $op: { topup_info: { online: true, methodz: [] } } }, /account_call:topup_info\.methodz/],
    ['no_such_command', {}, /never recorded/],
  ];
  for (const [name, value, why] of refused) assert.throws(() => checkAnswer(name, value), why, name);
  for (const [name, value] of [
    ['backups_list', { codex: block({ link: 'zevo' }), claude_code: block({ link: null }) }],
    ['session_check', { $reject: 'timeout' }],
    ['setup_run', { $hold: true }],
    ['pick_package', { reason: 'cancelled' }],
  ]) assert.doesNotThrow(() => checkAnswer(name, value), name);
});
