// The official openai client reads answers converted by the local relay. A
// local fake of the Messages endpoint plays the recorded transcripts of
// src/relay/testdata/streams, a few bytes at a time; the last user text of a
// request names the transcript to play.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const { OpenAI } = require('openai');

const STREAMS = path.join(__dirname, '..', '..', 'src', 'relay', 'testdata', 'streams');
const MODEL = 'claude-sonnet-4-6';

const seen = [];  // requests the fake endpoint received: {headers, body}
let upstream;
let relay;
let relayUrl;
let client;

function lastUserText(body) {
  const last = body.messages[body.messages.length - 1];
  const texts = last.content.filter((b) => b.type === 'text');
  return texts.length ? texts[texts.length - 1].text : '';
}

async function playTranscript(res, name) {
  const bytes = fs.readFileSync(path.join(STREAMS, `${name}.sse`));
  res.socket.setNoDelay(true);
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  // Small odd-sized writes, so events and characters are split across reads.
  for (let at = 0; at < bytes.length; at += 5) {
    res.write(bytes.subarray(at, at + 5));
    if (at % 200 === 0) await new Promise((r) => setImmediate(r));
  }
  res.end();
}

function startUpstream() {
  upstream = http.createServer((req, res) => {
    let raw = '';
    req.setEncoding('utf8');
    req.on('data', (d) => { raw += d; });
    req.on('end', () => {
      if (req.method !== 'POST' || req.url !== '/v1/messages') {
        res.writeHead(404).end();
        return;
      }
      const body = JSON.parse(raw);
      seen.push({ headers: req.headers, body });
      const name = lastUserText(body);
      if (name === 'status_429') {
        res.writeHead(429, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ type: 'error', error: { type: 'rate_limit_error', message: 'slow down' } }));
        return;
      }
      playTranscript(res, name).catch(() => res.destroy());
    });
  });
  return new Promise((resolve) => upstream.listen(0, '127.0.0.1', resolve));
}

before(async () => {
  await startUpstream();
  const origin = `http://127.0.0.1:${upstream.address().port}`;
  relay = spawn(process.env.RELAY_HOST, [origin, `${origin}/v1`], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: relay.stdout });
  relay.lines = lines[Symbol.asyncIterator]();
  relayUrl = (await relay.lines.next()).value;
  assert.match(relayUrl, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/v1$/);
  client = new OpenAI({ apiKey: 'sk-e2e', baseURL: relayUrl, maxRetries: 0, timeout: 20000 });
});

after(async () => {
  relay.stdin.end();
  const records = JSON.parse((await relay.lines.next()).value);
  await new Promise((r) => relay.on('exit', r));
  upstream.close();
  // Every converted request that reached the endpoint left a record.
  assert.equal(records.ready, true);
  assert.ok(records.recent.length >= 5);
});

test('a streamed answer reads through responses.stream().finalResponse()', async () => {
  const stream = client.responses.stream({ model: MODEL, input: 'text_only', instructions: 'Be brief.' });
  let deltas = '';
  stream.on('response.output_text.delta', (e) => { deltas += e.delta; });
  const response = await stream.finalResponse();
  assert.equal(response.status, 'completed');
  assert.equal(response.output_text, '你好，世界 🌏!');
  assert.equal(deltas, '你好，世界 🌏!');
  assert.deepEqual(response.usage, {
    input_tokens: 115, input_tokens_details: { cached_tokens: 100 }, output_tokens: 50,
    output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 165,
  });
  const sent = seen[seen.length - 1];
  assert.equal(sent.headers.authorization, 'Bearer sk-e2e');
  assert.equal(sent.headers['anthropic-version'], '2023-06-01');
  assert.equal(sent.body.stream, true);
  assert.equal(sent.body.system[0].text, 'Be brief.');
});

test('responses.create without streaming gets the whole response', async () => {
  const response = await client.responses.create({ model: MODEL, input: 'text_only' });
  assert.equal(response.object, 'response');
  assert.equal(response.status, 'completed');
  assert.match(response.id, /^resp_[0-9a-f]{12}$/);
  assert.equal(response.output_text, '你好，世界 🌏!');
  assert.equal(response.usage.total_tokens, 165);
});

test('a tool call comes back as a function call with its arguments', async () => {
  const stream = client.responses.stream({
    model: MODEL, input: 'tool_call_after_text',
    tools: [{ type: 'function', name: 'shell', parameters: { type: 'object', properties: { cmd: { type: 'array' } } } }],
  });
  let args = '';
  stream.on('response.function_call_arguments.delta', (e) => { args += e.delta; });
  const response = await stream.finalResponse();
  const call = response.output.find((item) => item.type === 'function_call');
  assert.deepEqual([call.name, call.call_id, call.arguments], ['shell', 'toolu_01', '{"cmd": ["ls"]}']);
  assert.equal(args, '{"cmd": ["ls"]}');
  assert.equal(seen[seen.length - 1].body.tools[0].name, 'shell');
});

test('reasoning travels back to Claude through the next request', async () => {
  const first = await client.responses.stream({ model: MODEL, input: 'thinking_then_text' }).finalResponse();
  const reasoning = first.output.find((item) => item.type === 'reasoning');
  assert.equal(reasoning.summary[0].text, '先看文件。');
  assert.match(reasoning.encrypted_content, /^zevo1:/);
  await client.responses.create({
    model: MODEL,
    input: [{ role: 'user', content: 'thinking_then_text' }, ...first.output, { role: 'user', content: 'text_only' }],
  });
  const assistant = seen[seen.length - 1].body.messages[1];
  assert.equal(assistant.role, 'assistant');
  assert.deepEqual(assistant.content[0], { type: 'thinking', thinking: '先看文件。', signature: 'c2ln' });
});

test('a refusal and a cut-off answer still complete', async () => {
  const refused = await client.responses.stream({ model: MODEL, input: 'refusal' }).finalResponse();
  assert.match(refused.output_text, /^Claude 没有回答这个请求/);
  const cut = await client.responses.stream({ model: MODEL, input: 'max_tokens' }).finalResponse();
  assert.equal(cut.output_text, 'Long answer');
  assert.deepEqual(cut.incomplete_details, { reason: 'max_output_tokens' });
});

test('an error event in the stream fails the response', async () => {
  const events = [];
  for await (const event of client.responses.stream({ model: MODEL, input: 'upstream_error' })) events.push(event);
  assert.equal(events[events.length - 1].type, 'response.failed');
  const failed = events.find((e) => e.type === 'response.failed');
  assert.ok(failed, 'response.failed was delivered');
  assert.deepEqual(failed.response.error, { code: 'server_is_overloaded', message: 'Overloaded' });
  await assert.rejects(client.responses.create({ model: MODEL, input: 'upstream_error' }),
    (e) => e.status === 502 && e.message.includes('Claude 那边没有正常写完'));
});

test('a refusal of the whole request comes back with its status and mapped code', async () => {
  await assert.rejects(client.responses.create({ model: MODEL, input: 'status_429' }),
    (e) => e.status === 429 && e.code === 'rate_limit_exceeded' && e.message.includes('slow down'));
});
