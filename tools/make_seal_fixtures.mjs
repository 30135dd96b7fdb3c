#!/usr/bin/env node
// Seals sample pushes the way a shield does, with Node's own crypto, so that the envelope
// opener is checked against an independent sender. Writes tests/data/seal/envelopes.json.
//
//   node tools/make_seal_fixtures.mjs > tests/data/seal/envelopes.json
import crypto from 'node:crypto';

const LABEL = Buffer.from('quellmarch-push-v1', 'ascii');
if (LABEL.length !== 18) throw new Error('the envelope label has 18 bytes');

// Fixed device seeds, so the test knows the private keys.
const SEEDS = {
  a: Buffer.from('a8abababababababababababababababababababababababababababababab6b', 'hex'),
  b: Buffer.from('77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a', 'hex'),
};
const PKCS8_X25519 = Buffer.from('302e020100300506032b656e04220420', 'hex');

function devicePrivate(seed) {
  return crypto.createPrivateKey({ key: Buffer.concat([PKCS8_X25519, seed]), format: 'der', type: 'pkcs8' });
}
function rawPublic(key) {
  const spki = crypto.createPublicKey(key).export({ format: 'der', type: 'spki' });
  return spki.subarray(spki.length - 32);
}
const b64url = (buf, padded) => {
  const s = buf.toString('base64url');
  return padded ? s + '='.repeat((4 - (s.length % 4)) % 4) : s;
};

function seal(devicePub, plaintext, { padded = true, extra = {} } = {}) {
  const eph = crypto.generateKeyPairSync('x25519');
  const epk = rawPublic(eph.privateKey);
  const peer = crypto.createPublicKey({
    key: Buffer.concat([Buffer.from('302a300506032b656e032100', 'hex'), devicePub]),
    format: 'der',
    type: 'spki',
  });
  const shared = crypto.diffieHellman({ privateKey: eph.privateKey, publicKey: peer });
  const key = Buffer.from(crypto.hkdfSync('sha256', shared, Buffer.concat([epk, devicePub]), LABEL, 32));
  const nonce = crypto.randomBytes(12);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce);
  cipher.setAAD(LABEL);
  const body = Buffer.concat([cipher.update(Buffer.from(plaintext, 'utf8')), cipher.final(), cipher.getAuthTag()]);
  return JSON.stringify({ v: 1, epk: b64url(epk, padded), n: b64url(nonce, padded), c: b64url(body, padded), ...extra });
}

const keys = Object.entries(SEEDS).map(([name, seed]) => ({
  name,
  seed: seed.toString('base64'),
  public: rawPublic(devicePrivate(seed)).toString('base64'),
}));
const pub = Object.fromEntries(Object.entries(SEEDS).map(([n, s]) => [n, rawPublic(devicePrivate(s))]));

const notification = JSON.stringify({ t: 'attack', install: 'inst-7', level: 'high', count: 3, title: 'SQL injection', ip: '203.0.113.9' });
const cases = [
  { name: 'notification', key: 'a', plaintext: notification },
  { name: 'unpadded', key: 'a', plaintext: notification, padded: false },
  { name: 'empty', key: 'a', plaintext: '' },
  { name: 'unicode', key: 'b', plaintext: JSON.stringify({ title: 'Attaque bloquée 🛡️', detail: 'café — 東京' }) },
  { name: 'extra_keys', key: 'b', plaintext: '{"t":"test"}', extra: { kid: 'ignored', ts: 1767000000 } },
  { name: 'long', key: 'a', plaintext: JSON.stringify({ detail: 'x'.repeat(3000) }) },
];

const envelopes = cases.map((c) => ({
  name: c.name,
  key: c.key,
  text: seal(pub[c.key], c.plaintext, { padded: c.padded ?? true, extra: c.extra ?? {} }),
  plaintext: c.plaintext,
}));

process.stdout.write(JSON.stringify({ label: LABEL.toString('ascii'), keys, envelopes }, null, 2) + '\n');
