// The reference reader for bench/stream_bench: the same ~100 MB shield event stream, read the way a
// Node.js client reads it (16 KiB chunks through a streaming UTF-8 decoder, split into lines, each
// data line through JSON.parse, the fields the program reads of every event
// taken from the result, as stream_bench does).
// Prints one line: "reference MB/s <figure>".
const line = (i) =>
  'data: {"kind":"signal","action":"block","title":"SQL injection attempt",' +
  `"rule":"sqli-union-select","severity":"high","actor":"ip:203.0.113.${i % 250}",` +
  `"ip":"203.0.113.${i % 250}","country":"FR","method":"POST","path":"/api/v1/payments/transfer?id=${100000 + i}",` +
  '"detail":"union select in parameter amount","engagement":"",' +
  '"time":"2026-03-14T09:00:00.123Z","enforced":true}\n';

const parts = [];
let size = 0;
for (let i = 0; size < 100 * 1024 * 1024; ++i) {
  const l = line(i);
  parts.push(l);
  size += l.length;
  if (i % 50 === 49) {
    parts.push(':ping\n\n');
    size += 7;
  }
}
const body = Buffer.from(parts.join(''), 'utf8');

function read(chunk) {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  let pending = '';
  let events = 0;
  let sink = 0;
  for (let at = 0; at < body.length; at += chunk) {
    pending += decoder.decode(body.subarray(at, at + chunk), { stream: true });
    let start = 0;
    for (let nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n', start)) {
      const l = pending.slice(start, nl);
      start = nl + 1;
      if (!l.startsWith('data:')) continue;
      const e = JSON.parse(l.slice(5).trim());
      if (typeof e !== 'object' || e === null) continue;
      sink += e.kind.length + e.action.length + e.severity.length + (e.enforced ? 1 : 0) + e.ip.length +
        e.country.length + e.path.length + e.title.length;
      ++events;
    }
    pending = pending.slice(start);
  }
  return [events, sink];
}

read(16384); // warm-up
const rounds = 5;
const rates = [];
for (let r = 0; r < rounds; ++r) {
  const t0 = process.hrtime.bigint();
  read(16384);
  const s = Number(process.hrtime.bigint() - t0) / 1e9;
  rates.push(body.length / s / (1024 * 1024));
}
rates.sort((a, b) => a - b);
console.log(`reference MB/s ${rates[Math.floor(rounds / 2)].toFixed(1)}`);
