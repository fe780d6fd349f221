// The mock host's answers are checked against the real host's recorded ones
// (contract.js): a field the host never sends, or one of another type, fails.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { checkAnswer, checkEvent } = require('./contract');

test('mock answers must have the real host\'s shape', () => {
  const block = (extra) => Object.assign({ host: null, backups: [{ id: 'b1', at: '2026-12-01 10:00:00', reason: '一键配置前', first: true }] }, extra);
  const refused = [
    ['backups_list', { codex: block({ linked: 'zevo' }) }, /backups_list\.codex\.linked: the host never sends it/],
    ['backups_list', { codex: block({ link: 'zevo', backups: 'none' }) }, /backups_list\.codex\.backups: string, the host sends array/],
    ['account_call', { $op: { topup_info: { online: true, methodz: [] } } }, /account_call:topup_info\.methodz/],
    // Fields the recordings see filled: a backup, a key in use, a priced model, a priced log row.
    ['backups_list', { codex: block({ link: 'zevo', backups: [{ id: 'b1', at: 1765000000, reason: '', first: true }] }) },
      /backups_list\.codex\.backups\[0\]\.at: number, the host sends string/],
    ['key_tails', { codex: 1234, claude_code: null, claude_desktop: null }, /key_tails\.codex: number, the host sends string/],
    ['market_load', { items: [{ name: 'gpt-5', per_call: '0.04' }] }, /market_load\.items\[0\]\.per_call: string/],
    ['account_call', { $op: { logs: { items: [{ model_price: '0.5' }] } } }, /account_call:logs\.items\[0\]\.model_price: string/],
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

test('mock events must have the real host\'s shape', () => {
  const refused = [
    ['download', { phase: 'downloading', received: 1, total: 2, speed: 1, percent: 50 }, /event:download\.percent: the host never sends it/],
    ['setup-step', { step: 'check', state: 'done', ms: '400', extra: {} }, /event:setup-step\.ms: string, the host sends number/],
    ['launch', { phase: 'window', ms: 10, pid: 4242 }, /event:launch\.pid/],
    // A field the host sends only with another kind of the same event.
    ['download', { phase: 'verifying', received: 1 }, /event:download\.received: the host never sends it/],
    ['setup_step', { step: 'check' }, /never sent it/],
  ];
  for (const [name, payload, why] of refused) assert.throws(() => checkEvent(name, payload), why, name);
  for (const [name, payload] of [
    ['download', { phase: 'error', reason: 'verify_failed' }],
    ['download', { phase: 'downloading', received: 1, total: 2, speed: 1, bg: true }],
    // A kind never recorded is held to the fields of all kinds.
    ['download', { phase: 'switching' }],
    ['update', { enabled: true, stage: 'error', version: null, notes: null, pct: null }],
    ['menu', { action: 'keys' }],
  ]) assert.doesNotThrow(() => checkEvent(name, payload), name);
});
