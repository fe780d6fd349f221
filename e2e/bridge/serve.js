// Runs the fake site with its control routes for tests in other processes;
// prints its origin on the first line and serves until stdin closes.
'use strict';
const { createSite } = require('./fake_site');

const site = createSite({ control: true });
site.start().then((origin) => {
  process.stdout.write(`${origin}\n`);
  process.stdin.resume();
  process.stdin.on('end', () => site.stop().then(() => process.exit(0)));
});
