// Runs the fake site with its control routes for tests in other processes;
// prints its origin on the first line and serves until stdin closes. $1: the
// port (any free one when not given), or "fd:N" for a bound socket it inherited;
// $2: JSON of state changes in force before the first request.
'use strict';
const { createSite } = require('./fake_site');

const where = process.argv[2] || '';
const site = createSite({ control: true });
if (process.argv[3]) site.change(JSON.parse(process.argv[3]));
site.start(where.startsWith('fd:') ? { fd: Number(where.slice(3)) } : Number(where) || 0).then((origin) => {
  process.stdout.write(`${origin}\n`);
  process.stdin.resume();
  process.stdin.on('end', () => site.stop().then(() => process.exit(0)));
});
