// A local npm-style registry for the benchmarks, out of the measured
// process: HTTP/1.1 on one port, HTTP/2 over TLS on another.
//
//   node registry.js <key.pem> <cert.pem> <delay ms>
//
// Prints one line of JSON with both ports. Every request is answered after
// the delay. "/<name>/latest" is the latest-version document, "/<name>" the
// whole document npm asks for. A package bench-tool-<even number> has a
// newer version 1.1.0, every other bench-tool-<n> is at 1.0.0; any other
// name is at 2.0.0. "/-/stats" tells how many connections and sessions each
// server has accepted.
'use strict';
const fs = require('fs');
const http = require('http');
const http2 = require('http2');

const [keyFile, certFile, delayText] = process.argv.slice(2);
const delay = Number(delayText || 0);
const stats = { http1Connections: 0, http1Open: 0, http1Peak: 0, http2Sessions: 0, requests: 0 };

function newest(name) {
  const match = /^bench-tool-(\d+)$/.exec(name);
  if (!match) return '2.0.0';
  return Number(match[1]) % 2 === 0 ? '1.1.0' : '1.0.0';
}

function document(path) {
  if (path === '/-/stats') return stats;
  const parts = decodeURIComponent(path.split('?')[0]).slice(1).split('/');
  const latest = parts[parts.length - 1] === 'latest';
  const name = latest ? parts.slice(0, -1).join('/') : parts.join('/');
  const version = newest(name);
  if (latest) return { name, version };
  const versions = {};
  for (const v of new Set(['1.0.0', version])) {
    versions[v] = { name, version: v, dist: { tarball: 'http://127.0.0.1:1/none.tgz' } };
  }
  return { name, 'dist-tags': { latest: version }, versions };
}

function answer(path, respond) {
  if (path !== '/-/stats') stats.requests++;
  const send = () => respond(JSON.stringify(document(path)));
  if (delay > 0 && path !== '/-/stats') setTimeout(send, delay);
  else send();
}

const plain = http.createServer((request, response) => {
  answer(request.url, (body) => {
    response.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
    response.end(body);
  });
});
plain.keepAliveTimeout = 60000;
plain.on('connection', (socket) => {
  stats.http1Connections++;
  stats.http1Peak = Math.max(stats.http1Peak, ++stats.http1Open);
  socket.on('close', () => stats.http1Open--);
});

const secure = http2.createSecureServer({ key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) });
secure.on('session', () => stats.http2Sessions++);
secure.on('stream', (stream, headers) => {
  answer(headers[':path'], (body) => {
    if (stream.destroyed) return;
    stream.respond({ ':status': 200, 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
    stream.end(body);
  });
});
secure.on('error', () => {});

plain.listen(0, '127.0.0.1', () => {
  secure.listen(0, '127.0.0.1', () => {
    console.log(JSON.stringify({ http1: plain.address().port, http2: secure.address().port }));
  });
});
