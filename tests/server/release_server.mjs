// A local HTTPS release server for the tests: serves files from a folder with
// HEAD and GET, and misbehaves per path as a rules file says.
//
//   node release_server.mjs --root DIR --cert server.pem --key server-key.pem
//        [--port 0] [--port-wait-ms 0] [--rules rules.json] [--log requests.log]
//        [--connections connections.log]
//
// Listens on 127.0.0.1 only. Prints "listening PORT" on standard output once
// ready, PORT being the one it bound (any free one for --port 0). With
// --port-wait-ms, a port that is in use is tried again until that time has
// passed, so that tests sharing a fixed port take turns; it then prints
// "waiting PORT" first.
//
// The rules file is read again for every request (a missing file means no
// rules), so a test changes behaviour by rewriting it. It maps a request path
// (without the query) to a rule; every field is optional:
//   status              answer HEAD and GET with this status and a short text body
//   head_status         answer HEAD with this status; GET is served normally
//   head_content_length Content-Length value sent on HEAD, verbatim (string);
//                       null sends no Content-Length at all
//   body_delta          GET announces the file's length but sends this many bytes
//                       more (filler bytes "x") or fewer (then closes the connection)
//   chunked             true: GET uses chunked transfer coding, no Content-Length
//   content_encoding    adds this Content-Encoding; the stored bytes are sent as they are
//   rate                body bytes per second
//   stall_after, stall_ms   after stall_after body bytes, send nothing for stall_ms
//   hold_after          after this many body bytes, send nothing until the path's
//                       rule no longer has hold_after (a test lets the body go on
//                       when it is ready, whatever the machine's speed)
//   hold_headers        answer nothing at all, headers included, until the path's
//                       rule no longer has hold_headers
//   cut_headers         GET sends the first header lines of a 200 response, then
//                       closes the connection in the middle of the next one
//   corrupt_at          GET sends the body byte at this offset changed (all bits flipped)
//   reset_after         after this many body bytes, reset the connection
//   redirects           answer with a chain of this many 302 redirects
//                       (?hop=1, ?hop=2, ...) before the file is served
//   redirect_to         answer with a 302 to this address
// Every response carries X-Seen-User-Agent with the request's User-Agent.
// With --log, every request is appended as one line "METHOD /path?query".
// With --connections, every TCP connection accepted is appended as one line.
import https from 'node:https';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';

function parseArguments(argv) {
  const options = { port: 0, portWaitMs: 0 };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`missing value for ${name}`);
    switch (name) {
      case '--root': options.root = path.resolve(value); break;
      case '--cert': options.cert = value; break;
      case '--key': options.key = value; break;
      case '--port': options.port = Number(value); break;
      case '--port-wait-ms': options.portWaitMs = Number(value); break;
      case '--rules': options.rules = value; break;
      case '--log': options.log = value; break;
      case '--connections': options.connections = value; break;
      default: throw new Error(`unknown option ${name}`);
    }
  }
  if (!options.root || !options.cert || !options.key) throw new Error('--root, --cert and --key are required');
  return options;
}

const options = parseArguments(process.argv.slice(2));

function rulesFor(requestPath) {
  if (!options.rules) return {};
  try {
    const rules = JSON.parse(fs.readFileSync(options.rules, 'utf8'));
    return rules[requestPath] ?? {};
  } catch (error) {
    if (error.code === 'ENOENT') return {};
    throw error;
  }
}

function fileFor(requestPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(requestPath);
  } catch {
    return null;
  }
  const file = path.resolve(options.root, '.' + decoded);
  if (file !== options.root && !file.startsWith(options.root + path.sep)) return null;
  return file;
}

function answerStatus(req, res, status) {
  const body = `status ${status}\n`;
  res.writeHead(status, { 'Content-Type': 'text/plain', 'Content-Length': Buffer.byteLength(body) });
  res.end(req.method === 'HEAD' ? undefined : body);
}

function redirect(res, location) {
  res.writeHead(302, { Location: location, 'Content-Length': 0 });
  res.end();
}

function drainedOrClosed(res) {
  return new Promise((resolve) => {
    const done = () => {
      res.off('drain', done);
      res.off('close', done);
      resolve();
    };
    res.on('drain', done);
    res.on('close', done);
  });
}

async function holdWhileRuled(res, requestPath, field) {
  while (!res.destroyed && rulesFor(requestPath)[field] !== undefined) await sleep(20);
}

// Sends `length` body bytes: the file's bytes, then filler, paced and broken
// as the rule says. Resolves to false when the connection was cut on purpose.
async function pumpBody(res, requestPath, file, fileSize, length, rule) {
  const handle = await fsp.open(file, 'r');
  const buffer = Buffer.alloc(64 * 1024);
  let sent = 0;
  let stalled = false;
  let held = false;
  try {
    while (sent < length && !res.destroyed) {
      let want = Math.min(buffer.length, length - sent);
      if (rule.rate) want = Math.min(want, Math.max(1, Math.floor(rule.rate / 20)));
      if (rule.hold_after !== undefined && !held) {
        if (sent >= rule.hold_after) {
          await holdWhileRuled(res, requestPath, 'hold_after');
          held = true;
          continue;
        }
        want = Math.min(want, rule.hold_after - sent);
      }
      if (rule.stall_after !== undefined && !stalled) {
        if (sent >= rule.stall_after) {
          await sleep(rule.stall_ms ?? 0);
          stalled = true;
          continue;
        }
        want = Math.min(want, rule.stall_after - sent);
      }
      if (rule.reset_after !== undefined) {
        if (sent >= rule.reset_after) {
          // An RST, not an orderly close: the client sees "connection reset".
          // NOTE: only the TCP socket under the TLS socket can send one.
          const tcp = res.socket._parent ?? res.socket;
          try {
            tcp.resetAndDestroy();
          } catch {
            res.socket.destroy();
          }
          return false;
        }
        want = Math.min(want, rule.reset_after - sent);
      }
      let chunk;
      if (sent < fileSize) {
        const { bytesRead } = await handle.read(buffer, 0, Math.min(want, fileSize - sent), sent);
        chunk = Buffer.from(buffer.subarray(0, bytesRead));
      } else {
        chunk = Buffer.alloc(want, 'x');
      }
      const corrupt = rule.corrupt_at;
      if (corrupt !== undefined && corrupt >= sent && corrupt < sent + chunk.length) chunk[corrupt - sent] ^= 0xff;
      sent += chunk.length;
      if (!res.write(chunk)) await drainedOrClosed(res);
      if (rule.rate) await sleep((chunk.length / rule.rate) * 1000);
    }
  } finally {
    await handle.close();
  }
  return !res.destroyed;
}

async function serveFile(req, res, requestPath, file, rule) {
  let stat;
  try {
    stat = await fsp.stat(file);
  } catch {
    return answerStatus(req, res, 404);
  }
  if (!stat.isFile()) return answerStatus(req, res, 404);

  const headers = { 'Content-Type': 'application/octet-stream' };
  if (rule.content_encoding) headers['Content-Encoding'] = rule.content_encoding;

  if (req.method === 'HEAD') {
    if (rule.head_status) return answerStatus(req, res, rule.head_status);
    if (!('head_content_length' in rule)) headers['Content-Length'] = String(stat.size);
    else if (rule.head_content_length !== null) headers['Content-Length'] = String(rule.head_content_length);
    res.writeHead(200, headers);
    return res.end();
  }

  const bodyLength = Math.max(0, stat.size + (rule.body_delta ?? 0));
  if (!rule.chunked) headers['Content-Length'] = String(stat.size);
  res.writeHead(200, headers);
  const whole = await pumpBody(res, requestPath, file, stat.size, bodyLength, rule);
  if (!whole) return;
  if (bodyLength < stat.size) {
    // Fewer bytes than announced: end the connection so the client sees it.
    res.socket.end();
    return;
  }
  res.end();
}

async function handle(req, res) {
  const address = new URL(req.url, `https://${req.headers.host ?? 'localhost'}`);
  if (options.log) fs.appendFileSync(options.log, `${req.method} ${address.pathname}${address.search}\n`);
  if (req.method !== 'GET' && req.method !== 'HEAD') return answerStatus(req, res, 405);

  // Lets tests see the User-Agent the client sent.
  res.setHeader('X-Seen-User-Agent', req.headers['user-agent'] ?? '');
  const rule = rulesFor(address.pathname);
  if (rule.hold_headers !== undefined) {
    await holdWhileRuled(res, address.pathname, 'hold_headers');
    if (res.destroyed) return;
  }
  if (rule.cut_headers && req.method === 'GET') {
    res.socket.end('HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Le');
    return;
  }
  if (rule.status) return answerStatus(req, res, rule.status);
  if (rule.redirect_to) return redirect(res, rule.redirect_to);
  if (rule.redirects) {
    const hop = Number(address.searchParams.get('hop') ?? 0);
    if (hop < rule.redirects) {
      return redirect(res, `https://${req.headers.host}${address.pathname}?hop=${hop + 1}`);
    }
  }
  const file = fileFor(address.pathname);
  if (!file) return answerStatus(req, res, 404);
  return serveFile(req, res, address.pathname, file, rule);
}

const server = https.createServer(
  { cert: fs.readFileSync(options.cert), key: fs.readFileSync(options.key) },
  (req, res) => {
    handle(req, res).catch((error) => {
      process.stderr.write(`release server: ${error.stack ?? error}\n`);
      if (!res.headersSent) answerStatus(req, res, 500);
      else res.destroy();
    });
  },
);

async function listen() {
  const giveUpAt = Date.now() + options.portWaitMs;
  let announced = false;
  for (;;) {
    try {
      server.listen(options.port, '127.0.0.1');
      await once(server, 'listening');
      return;
    } catch (error) {
      if (error.code !== 'EADDRINUSE' || Date.now() >= giveUpAt) throw error;
      if (!announced) process.stdout.write(`waiting ${options.port}\n`);
      announced = true;
      await sleep(100);
    }
  }
}

if (options.connections) {
  server.on('connection', () => fs.appendFileSync(options.connections, 'connection\n'));
}

process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
try {
  await listen();
} catch (error) {
  process.stderr.write(`release server: cannot listen on port ${options.port}: ${error.message}\n`);
  process.exit(1);
}
process.stdout.write(`listening ${server.address().port}\n`);
