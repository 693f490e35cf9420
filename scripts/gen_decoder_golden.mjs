// Generates the decoder golden files of tests/source/data from reference decoders:
//   decoder_cases.tsv   label, input hex, output (UTF-8 hex), malformed flag, source
//   decoder_sweeps.tsv  label, sweep name, FNV-1a-64 of the output, output length, malformed, source
//   labels.tsv          every label of the Encoding Standard and the encoding it names
//
// Usage (npm is needed only here, never by the build or the tests):
//   mkdir -p /tmp/encgen && (cd /tmp/encgen && npm install text-encoding@0.7.0 @kayahr/text-encoding@2.2.0)
//   node scripts/gen_decoder_golden.mjs /tmp/encgen/node_modules tests/source/data
//
// Node's own TextDecoder (ICU) is the first oracle. For some legacy encodings ICU's tables are
// not the standard's (windows-1252 decoded as Latin-1, IBM866, KOI8-U, windows-874, Big5,
// EUC-JP, Shift_JIS, EUC-KR, GBK); there, and for the encodings Node lacks, the expected value
// comes from @kayahr/text-encoding, a JavaScript implementation of the current standard, and the
// line's source column says "std". Lines where Node agrees say "node".
import fs from 'fs';
import path from 'path';

const [modules, outDir] = process.argv.slice(2);
if (!modules || !outDir) {
  console.error('usage: node gen_decoder_golden.mjs NODE_MODULES_DIR OUT_DIR');
  process.exit(2);
}
const kayahr = await import(path.resolve(modules, '@kayahr/text-encoding/lib/main/index.js'));

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const utf8hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const fnv = (buf) => {
  let h = 0xcbf29ce484222325n;
  for (const b of buf) h = BigInt.asUintN(64, (h ^ BigInt(b)) * 0x100000001b3n);
  return h.toString(16).padStart(16, '0');
};

function run(makeDecoder, label, bytes) {
  let text, malformed;
  try {
    text = makeDecoder(label, { ignoreBOM: true }).decode(bytes);
    try {
      makeDecoder(label, { ignoreBOM: true, fatal: true }).decode(bytes);
      malformed = false;
    } catch {
      malformed = true;
    }
  } catch {
    return null;  // the implementation lacks the encoding
  }
  return { text, malformed };
}
const nodeDecode = (label, bytes) => run((l, o) => new TextDecoder(l, o), label, bytes);
const stdDecode = (label, bytes) => {
  if (label === 'replacement') return { text: bytes.length ? '\uFFFD' : '', malformed: bytes.length > 0 };
  return run((l, o) => new kayahr.TextDecoder(l, o), label, bytes);
};

const disagreements = {};
function expected(label, bytes) {
  const s = stdDecode(label, bytes);
  if (!s) throw new Error(`no reference decoder for ${label}`);
  const n = nodeDecode(label, bytes);
  if (n && n.text === s.text && n.malformed === s.malformed) return { ...s, source: 'node' };
  disagreements[label] = (disagreements[label] || 0) + 1;
  return { ...s, source: 'std' };
}

const singleByte = [
  'ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6', 'iso-8859-7',
  'iso-8859-8', 'iso-8859-8-i', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14', 'iso-8859-15',
  'iso-8859-16', 'koi8-r', 'koi8-u', 'macintosh', 'windows-874', 'windows-1250', 'windows-1251',
  'windows-1252', 'windows-1253', 'windows-1254', 'windows-1255', 'windows-1256', 'windows-1257',
  'windows-1258', 'x-mac-cyrillic', 'x-user-defined',
];
const B = (...xs) => Uint8Array.from(xs.flat());
const A = (s) => [...Buffer.from(s, 'latin1')];

// Hand-picked inputs: state-machine paths, truncation, and bytes put back after an error.
const cases = [];
const add = (label, ...inputs) => { for (const i of inputs) cases.push([label, B(i)]); };
const all256 = [...Array(256).keys()];
for (const label of singleByte) add(label, all256);
add('utf-8', [], A('abc'), [0xc3, 0xa9], [0xe2, 0x82], [0xe2, 0x82, 0x41], [0xed, 0xa0, 0x80],
    [0xf0, 0x9f, 0x98, 0x80], [0xf4, 0x90, 0x80, 0x80], [0xc0, 0xaf], [0x80, 0xbf], [0xf0, 0x9f, 0x98]);
add('gbk', [0x80], [0x81, 0x40], [0xa6, 0xd9], [0xfe, 0xa0], [0x81, 0x30, 0x81, 0x30], [0x81, 0x30],
    [0x81, 0x30, 0x81], [0x81, 0x30, 0x41], [0x81, 0x30, 0x81, 0x41], [0x81, 0x7f], [0x81, 0x41 - 1],
    [0xff], [0x81], [0x84, 0x31, 0xa4, 0x39], [0x84, 0x31, 0xa5, 0x30], [0x90, 0x30, 0x81, 0x30],
    [0xe3, 0x32, 0x9a, 0x35], [0xe3, 0x32, 0x9a, 0x36], [0x81, 0x35, 0xf4, 0x37], [0x84, 0x31, 0x82, 0x36],
    A('x = 1  # '), [0xd6, 0xd0, 0xce, 0xc4]);
add('gb18030', [0x81, 0x35, 0xf4, 0x37], [0xa6, 0xd9, 0xa6, 0xda], [0x95, 0x32, 0x82, 0x36]);
add('big5', [0x88, 0x62], [0x88, 0x64], [0x88, 0xa3], [0x88, 0xa5], [0x87, 0x40], [0xa4, 0x40],
    [0xa1, 0x41], [0x81, 0x40], [0xfe, 0xfe], [0xa4, 0x7f], [0xa4, 0x30], [0xa4], [0x80], [0xff],
    [0xa4, 0xa1, 0xa4], [0x8e, 0x69], [0xc8, 0x7b]);
add('euc-jp', [0xa4, 0xa2], [0x8e, 0xa1], [0x8e, 0xdf], [0x8e, 0xe0], [0x8f, 0xb0, 0xa1], [0x8f, 0xa2, 0xaf],
    [0x8f, 0xa1, 0xa1], [0x8f, 0x41], [0x8f, 0xb0, 0x41], [0xa4, 0x41], [0xa4], [0x8e], [0x80], [0xff],
    [0xad, 0xa1], [0xf5, 0xa1], A('# coding: EUC_JP\n'), [0xc6, 0xfc, 0xcb, 0xdc]);
add('iso-2022-jp', A('abc'), A('\x1b$B0!\x1b(BA'), A('\x1b$@0!'), A('\x1b(J\\~'), A('\x1b(I!_'),
    A('\x1b(I\x60'), A('\x1b$B0'), A('\x1b$B0\x1b(B'), A('\x1b$B\x1b(B'), A('\x1b'), A('\x1b$'),
    A('\x1b$A'), A('\x1b(C'), A('\x0e'), [0x80], A('\x1b$B\x7f'), A('\x1b$B0\x7f'),
    A('\x1b(B\x1b(Bx'), A('\x1b$B0!0'), A('\x1b(J\x1b$B'), A('\x1b$B\x22\x2f'), A('\x1b(Ja\x0e'));
add('shift_jis', [0x82, 0xa0], [0x81, 0x40], [0x80], [0xa1], [0xdf], [0xa0], [0xfd], [0xf0, 0x40],
    [0xf9, 0xfc], [0xfa, 0x40], [0x81, 0x7f], [0x81, 0x30], [0x81], [0xe0, 0xfd], [0x88, 0x9f],
    A('#!/usr/bin/env python\n# coding: cp932\n'), [0x93, 0xfa, 0x96, 0x7b]);
add('euc-kr', [0xb0, 0xa1], [0x81, 0x41], [0xc7, 0x41], [0xa1, 0x40], [0xa1, 0xa1], [0xfe, 0xfe],
    [0x80], [0xff], [0xb0], [0xb0, 0x30], [0xc8, 0xfe], [0xc9, 0xa1], A('# coding: euc-kr\n'),
    [0xc7, 0xd1, 0xb1, 0xdb]);
add('utf-16le', [], [0x41, 0x00], [0x41], [0x3d, 0xd8, 0x00, 0xde], [0x3d, 0xd8], [0x3d, 0xd8, 0x41, 0x00],
    [0x00, 0xdc, 0x41, 0x00], [0xff, 0xfe, 0x41, 0x00], [0x3d, 0xd8, 0x3d, 0xd8, 0x00, 0xde]);
add('utf-16be', [0x00, 0x41], [0xd8, 0x3d, 0xde, 0x00], [0xd8, 0x3d, 0x00, 0x41], [0xdc, 0x00], [0x00],
    [0xfe, 0xff, 0x00, 0x41]);
add('replacement', [], A('abc'));

const caseLines = cases.map(([label, bytes]) => {
  const e = expected(label, bytes);
  return [label, hex(bytes), utf8hex(e.text), e.malformed ? 1 : 0, e.source].join('\t');
});

// Sweeps: every lead byte with every trail byte, each pair followed by a space; for gb18030
// every four-byte sequence of one first byte.
const sweepLines = [];
const sweep = (label, name, bytes) => {
  const e = expected(label, bytes);
  const out = Buffer.from(e.text, 'utf8');
  sweepLines.push([label, name, fnv(out), out.length, e.malformed ? 1 : 0, e.source].join('\t'));
};
for (const label of ['gbk', 'big5', 'euc-jp', 'shift_jis', 'euc-kr', 'utf-16le', 'utf-16be']) {
  for (let lead = 0x80; lead <= 0xff; lead++) {
    const bytes = [];
    for (let t = 0; t < 256; t++) bytes.push(lead, t, 0x20);
    sweep(label, `lead-${lead.toString(16)}`, B(bytes));
  }
}
for (let lead = 0x8e; lead <= 0x8f; lead++) {
  for (let second = 0xa1; second <= 0xfe; second++) {
    const bytes = [];
    for (let t = 0; t < 256; t++) bytes.push(lead, second, t, 0x20);
    sweep('euc-jp', `lead-${lead.toString(16)}-${second.toString(16)}`, B(bytes));
  }
}
for (let first = 0x81; first <= 0xfe; first++) {
  const bytes = [];
  for (let b2 = 0x30; b2 <= 0x39; b2++)
    for (let b3 = 0x81; b3 <= 0xfe; b3++)
      for (let b4 = 0x30; b4 <= 0x39; b4++) bytes.push(first, b2, b3, b4);
  sweep('gb18030', `four-${first.toString(16)}`, B(bytes));
}
{
  const bytes = [];
  for (let lead = 0x21; lead <= 0x7e; lead++) for (let t = 0x21; t <= 0x7e; t++) bytes.push(lead, t);
  sweep('iso-2022-jp', 'jis0208', B([0x1b, 0x24, 0x42, ...bytes]));
}

// Labels: the table Node carries, read back through TextDecoder where Node supports the
// encoding, plus texts that are not labels.
const nodeLabels = fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), 'whatwg_labels.txt'), 'utf8')
  .split('\n').filter((l) => l && !l.startsWith('#')).map((l) => l.split('\t'));
const labelLines = [];
for (const [label, name] of nodeLabels) {
  let node = null;
  try { node = new TextDecoder(label).encoding; } catch {}
  if (node !== null && node !== name) throw new Error(`label ${label}: ${node} vs ${name}`);
  labelLines.push(`${label}\t${name}`);
  const upper = label.toUpperCase();
  if (upper !== label) labelLines.push(`${upper}\t${name}`);
}
for (const notLabel of ['utf-8-sig', 'utf_8', 'latin-1', 'cp932', 'euc_jp', 'iso-8859-11x', ' utf-8', 'utf-8 ', '',
                        'x-user-defined2', 'utf-32', 'iso-8859-1\0']) {
  let node = null;
  try { node = new TextDecoder(notLabel).encoding; } catch {}
  if (node !== null && notLabel.trim() === notLabel) throw new Error(`unexpected label ${notLabel}`);
  labelLines.push(`${hex(Buffer.from(notLabel))}\t-`);
}

const header = (cols) => `# generated by scripts/gen_decoder_golden.mjs; columns: ${cols}\n`;
fs.writeFileSync(path.join(outDir, 'decoder_cases.tsv'),
  header('label, input hex, output UTF-8 hex, malformed, source') + caseLines.join('\n') + '\n');
fs.writeFileSync(path.join(outDir, 'decoder_sweeps.tsv'),
  header('label, sweep, FNV-1a-64 of the output, output bytes, malformed, source') + sweepLines.join('\n') + '\n');
fs.writeFileSync(path.join(outDir, 'labels.tsv'),
  header('label (hex for non-labels), encoding name or -') + labelLines.join('\n') + '\n');
console.error('Node differs from the standard on:', JSON.stringify(disagreements));
