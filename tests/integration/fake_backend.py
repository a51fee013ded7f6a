#!/usr/bin/python3
"""A scriptable stand-in for the Velor backend, for integration tests.

It listens on 127.0.0.1 (port 0 unless --port is given) and prints one line
"LISTENING <port>" on stdout when ready; it exits when its stdin closes. With
--tls-cert and --tls-key (PEM files) it also serves the same routes over https on
a second port, announced first as "LISTENING-TLS <port>"; the control API stays
on the plain port. Every
test starts its own instance (tests/support/FakeBackend.h), so tests running in
parallel never share scripts or recordings. Tests drive it through a control
API under /__control/ and talk to it like to the real service:

  POST /__control/script   {"method": "POST", "path": "/dictate",
                            "responses": [<response>, ...], "repeat": false}
      Queues responses for one route. Each request to the route takes the next
      response; with "repeat" the last one keeps answering. Paths match exactly
      (without the query) or, when they end in "*", by prefix; a later script
      for the same route replaces the earlier one.
  POST /__control/reset    forgets scripts and recorded requests (and opens every held gate)
  POST /__control/release  {"name"}: opens the gate of answers scripted with "hold"
  GET  /__control/requests recorded requests, oldest first:
                           {"method", "path" (decoded), "rawPath" (as sent,
                           with the query), "query" (decoded), "headers" (lower-case
                           names), "body" (base64), "arrivedNs" (when its last
                           body byte was read) and "writes" [{"ns", "bytes"}] (each
                           write of the answer, stamped once it was handed to the
                           socket; a plain answer is one write, stamped as the
                           handler hands it over), times on CLOCK_MONOTONIC in
                           nanoseconds (time.monotonic_ns(), the clock_gettime
                           clock of every other process); a multipart/form-data
                           body is also read back with Python's e-mail parser:
                           "parts" [{"name", "filename", "contentType",
                           "content" (base64)}] and "partDefects" (count); an
                           application/json body is also read back with Python's
                           json: "json" (the value) or "jsonError" (why it did not
                           parse)

A <response> is an object; every field is optional:
  status        HTTP status (default 200)
  headers       extra headers {name: value}: "Retry-After", the session
                rotation pair "X-Velor-Session-Token" and
                "X-Velor-Session-Expires-At", "X-Velor-Sync", ...
  json          a JSON body (sent with application/json)
  body          a text body;  bodyBase64: raw bytes;  file: the bytes of a local file
  contentType   overrides the content type
  delayMs       wait before answering at all
  hold          a name: the request is recorded, then its answer waits until
                POST /__control/release {"name": <name>} (a gate the test
                opens when it has done what must happen meanwhile)
  silence       true: take the request and never answer (time-outs)
  drop          true: cut the connection without answering anything
  truncate      n: announce the whole body's Content-Length, send only its
                first n bytes, then cut the connection
  redirect      a URL or path: answers 302 (or "status") with Location
  chunks        a streamed body, written one by one:
                  [{"data": text | "dataBase64": b64, "delayMs": n}, ...]
  events        an event stream built from events:
                  [{"event": name, "data": text | JSON, "delayMs": n}, ...]
                each written as "event: <name>\\ndata: <data>\\n\\n"
                (JSON data compact, one line; text data split into one
                "data:" line per line)
  splitAt       with "events": byte offsets at which the serialized stream is
                cut into separate writes (inside a line or a UTF-8 character,
                as the test likes); each event's delay applies to the write
                holding its first byte
  dropAfterChunks  n: with "chunks" or "events", reset the connection after
                the n-th write (no clean end)

Routes without a script answer from the table DEFAULTS below (endpoint areas
add their fixed answers there, in the same <response> form), then from the
table STATEFUL (routes that keep an account's data between requests, reset
with the rest), else 404 {"error": "not_found"}. A default's path may end in
"*" (exact paths win, then the longest matching prefix) and its answer may be
a function of the request's JSON body (None when the body is not JSON), for
endpoints whose answer echoes what was sent.

Voice WebSocket ("/voice/v1/", any query):
  POST /__control/voice    {"reject": status} answers the next upgrades with that
                           HTTP status instead; {"holdUpgradeMs": n} leaves them
                           unanswered for n ms (a client still opening), then
                           refuses them with 503; otherwise {"steps": [<step>,
                           ...]} is played to every connection that opens, in order:
                             {"afterClientText": n}  wait for the client's n-th text frame
                                                     (counted from the connection's start)
                             {"afterClientClose": true}  wait for the client's close frame; the
                                                     server answers it only after the rest of
                                                     the steps, so later frames reach a client
                                                     that is already closing
                             {"delayMs": n}
                             {"hold": name}          wait until POST /__control/release {"name": name}
                             {"text": text} | {"json": value}   a text frame
                             {"binary": n}           a binary frame of n bytes
                             {"close": code}         close the connection with that code
                           After the steps the server keeps reading until the client
                           closes.
  GET  /__control/voice    the connections, oldest first: {"headers" (lower-case
                           names of the upgrade request), "frames" [{"kind": "text",
                           "text"} | {"kind": "binary", "length"}], "closeCode" (the
                           client's close code, or the script's when the server
                           closed; null when none), "ended" (true once over)}

Stateful routes:
  GET  /me/settings   the account's synchronised settings {"rev", "items": [{"key",
                      "value", "rev", "updatedAt"}]}
  POST /me/settings   applies a mutation {"mutationId", "changes": [{"key",
                      "value"}]}; answers {"rev", "applied", "rejected"}; a repeated
                      mutationId gets its first answer again
  GET  /me/clipboard  the account's clipboard library {"items": [{"id", "text", "at"}]},
                      newest first
  POST /me/clipboard  applies one change {"op": "copy" | "remove", "at", "id", "text"
                      (with "copy")}: a copy replaces the item of its id and goes
                      first, a removal drops it; answers the list
  They answer 401 without "Authorization: Bearer ...". Every device of the test
  is one account.

  POST /__control/personas {"system": [soul, ...], "presetOrder": [ids] | null,
                            "accounts": {token: {"souls": [soul, ...], "active": id | null}}}
      serves the persona routes from then on (until reset) as the service keeps them,
      each account by its bearer token (a token not named starts with none):
      GET /me/system-souls, GET /me/preset-order, GET|POST /me/souls (a known id
      answers 409), PUT|DELETE /me/souls/<id> (an unknown id answers 404),
      GET|PUT /me/active-soul {"soulId"}; 401 without a bearer token.
"""

import argparse
import asyncio
import base64
import email.policy
import json
import sys
import time
from email.parser import BytesParser

from aiohttp import web

# Built-in answers for routes no test scripted: (method, path) -> response, or a function of
# the request's JSON body returning one.
SESSION = {"sessionToken": "fake-session-token", "expiresAt": 4102444800,
           "email": "user@example.com"}
SKILL = {"id": 1, "ownerUid": "u1", "name": "周报", "description": "写周报时",
         "body": "用要点写", "enabled": True, "sortOrder": 0, "createdAt": 1700000000000}

DEFAULTS = {
    ("GET", "/health"): {"status": 200, "json": {"ok": True}},
    # Service, configuration and usage
    ("GET", "/config"): {"json": {"tips": ["按住说话"]}},
    ("GET", "/me/usage/daily"): {"json": {"days": [{"date": "2024-05-01", "total": 120}]}},
    ("GET", "/me/stats"): {"json": {"totalDictateSeconds": 60, "totalCharsAllTime": 500,
                                    "secondsSavedAllTime": 30, "averageCharsPerMinute": 90,
                                    "dictateCount": 4}},
    ("GET", "/me/quota"): {"json": {"daily": {"used": 10, "limit": 1000},
                                    "weekly": {"used": 10, "limit": 5000}, "unlimited": False}},
    # Sign-in and profile
    ("POST", "/auth/email/request-code"): {"json": {"ok": True}},
    ("POST", "/auth/email/verify"): {"json": SESSION},
    ("POST", "/auth/sms/request-code"): {"json": {"ok": True}},
    ("POST", "/auth/sms/verify"): {"json": SESSION},
    ("POST", "/auth/google/exchange"): {"json": SESSION},
    ("POST", "/auth/google/start"): {"json": {"authorizeUrl": "https://accounts.example.com/o/auth?x=1"}},
    ("POST", "/auth/email/bind"): {"json": {"ok": True}},
    ("POST", "/auth/sms/bind"): {"json": {"ok": True}},
    ("POST", "/auth/google/bind"): {"json": {"ok": True}},
    ("POST", "/auth/apple/bind"): {"json": {"ok": True}},
    ("PATCH", "/me"): lambda body: {"json": {"displayName": (body or {}).get("displayName", "")}},
    # History
    ("POST", "/me/usage/log"): {"json": {"ok": True}},
    ("GET", "/me/interaction-logs"): {"json": {"logs": [], "clearedAt": None}},
    ("DELETE", "/me/interaction-logs"): {"json": {"ok": True}},
    ("DELETE", "/me/interaction-logs/*"): {"json": {"ok": True}},
    # Memories, account, invites, outcome, feedback
    ("GET", "/me/memories"): {"json": {"memories": []}},
    ("POST", "/me/memories"): lambda body: {"json": {"memory": {
        "id": 1, "content": (body or {}).get("content", ""), "createdAt": 1700000000000}}},
    ("PUT", "/me/memories/*"): {"json": {"ok": True}},
    ("DELETE", "/me/memories/*"): {"json": {"ok": True}},
    ("POST", "/me/deletion-challenge"): {"json": {"token": "deletion-proof"}},
    ("DELETE", "/me"): {"json": {"ok": True}},
    ("GET", "/me/invites"): {"json": {"codes": [], "rewards": {}}},
    ("POST", "/me/dictate/outcome"): {"json": {"autoAddedTerms": []}},
    ("POST", "/feedback"): {"json": {"ok": True}},
    # Dictionary, settings, phrases
    ("GET", "/me/dictionary"): {"json": {"terms": []}},
    ("GET", "/me/dictionary/detail"): {"json": {"terms": []}},
    ("PUT", "/me/dictionary"): lambda body: {"json": {"terms": (body or {}).get("terms", [])}},
    ("POST", "/me/dictionary/mutations"): lambda body: {"json": {
        "terms": (body or {}).get("addedTerms", []), "mutationId": (body or {}).get("mutationId")}},
    ("GET", "/me/phrases"): {"json": {"phrases": [], "rev": 0}},
    ("POST", "/me/phrases/mutations"): {"json": {"phrases": [], "rev": 1}},
    ("PUT", "/me/phrases"): lambda body: {"json": {"phrases": (body or {}).get("phrases", [])}},
    # Knowledge
    ("GET", "/me/knowledge"): {"json": {"items": []}},
    ("PUT", "/me/knowledge"): lambda body: {"json": {"items": (body or {}).get("items", [])}},
    ("POST", "/me/knowledge/summarize"): {"json": {"summary": "摘要"}},
    ("PATCH", "/me/knowledge/*"): lambda body: {"json": {"item": {
        "id": "00000000-0000-0000-0000-000000000000", "enabled": (body or {}).get("enabled")}}},
    ("POST", "/me/knowledge/*"): {"json": {"ok": True}},
    # Skills and souls
    ("GET", "/me/skills"): {"json": {"skills": [SKILL]}},
    ("POST", "/me/skills"): {"json": {"skill": SKILL}},
    ("POST", "/me/skills/*"): {"json": {"ok": True}},
    ("PUT", "/me/skills/*"): {"json": {"ok": True}},
    ("DELETE", "/me/skills/*"): {"json": {"ok": True}},
    ("GET", "/me/system-souls"): {"json": {"souls": []}},
    ("GET", "/me/souls"): {"json": {"souls": []}},
    ("POST", "/me/souls"): {"json": {"ok": True}},
    ("PUT", "/me/souls/*"): {"json": {"ok": True}},
    ("DELETE", "/me/souls/*"): {"json": {"ok": True}},
    ("GET", "/me/active-soul"): {"json": {"soulId": None}},
    ("PUT", "/me/active-soul"): {"json": {"ok": True}},
    ("GET", "/me/preset-order"): {"json": {}},
    # Announcements: an empty list and a delivered events batch.
    ("GET", "/me/announcements"): {"json": {"settings": {"minIntervalHours": 24}, "items": []}},
    ("POST", "/me/announcements/events"): {"json": {"ok": True}},
    # Voice requests: a dictation answered as one JSON body with its timing headers, an ask and a
    # selection translation answered as event streams.
    ("POST", "/dictate"): {"json": {"text": "你好"},
                           "headers": {"x-asr-ms": "120", "x-polish-ms": "80", "x-total-ms": "200"}},
    ("POST", "/ask"): {"events": [
        {"event": "transcription", "data": {"text": "今天天气怎么样"}},
        {"event": "answer_chunk", "data": {"delta": "晴"}},
        {"event": "answer", "data": {"text": "晴", "totalMs": 300}},
    ]},
    ("POST", "/keyboard/action"): {"events": [
        {"event": "answer_chunk", "data": {"delta": "Hello"}},
        {"event": "answer", "data": {"text": "Hello"}},
    ]},
}


class SettingsStore:
    """The account's synchronised settings as the service keeps them."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.rev = 0
        self.items = {}    # key -> {"value", "rev", "updatedAt"}
        self.answers = {}  # mutationId -> the answer given

    def listing(self):
        return {"rev": self.rev,
                "items": [dict(key=key, **item) for key, item in self.items.items()]}

    def apply(self, body):
        mutation_id = body.get("mutationId") if isinstance(body, dict) else None
        changes = body.get("changes") if isinstance(body, dict) else None
        if not isinstance(mutation_id, str) or not isinstance(changes, list):
            return 400, {"error": "bad_request"}
        if mutation_id in self.answers:
            return 200, self.answers[mutation_id]
        if any(not isinstance(c, dict) or not isinstance(c.get("key"), str) or "value" not in c
               for c in changes):
            return 400, {"error": "bad_request"}
        applied = []
        for change in changes:
            self.rev += 1
            self.items[change["key"]] = {"value": change["value"], "rev": self.rev,
                                         "updatedAt": time.time()}
            applied.append({"key": change["key"], "rev": self.rev})
        answer = {"rev": self.rev, "applied": applied, "rejected": []}
        self.answers[mutation_id] = answer
        return 200, answer


class ClipboardStore:
    """The account's clipboard library as the service keeps it, newest first."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.items = []

    def listing(self):
        return {"items": list(self.items)}

    def apply(self, change):
        if not isinstance(change, dict) or change.get("op") not in ("copy", "remove"):
            return 400, {"error": "bad_request"}
        at = change.get("at")
        if not isinstance(change.get("id"), str) or not isinstance(at, int) or isinstance(at, bool):
            return 400, {"error": "bad_request"}
        if change["op"] == "copy" and not isinstance(change.get("text"), str):
            return 400, {"error": "bad_request"}
        self.items = [item for item in self.items if item["id"] != change["id"]]
        if change["op"] == "copy":
            self.items.insert(0, {"id": change["id"], "text": change["text"], "at": at})
        return 200, self.listing()


def signed_in(request):
    return request.headers.get("Authorization", "").startswith("Bearer ")


def listing(store):
    """A GET route answering the listing of the store of the backend (store(backend).listing)."""
    def get(request, backend, raw):
        if not signed_in(request):
            return web.json_response({"error": "unauthorized"}, status=401)
        return web.json_response(store(backend).listing())
    return get


def applying(store):
    """A POST route that hands its JSON body to the store of the backend (store(backend).apply)."""
    def post(request, backend, raw):
        if not signed_in(request):
            return web.json_response({"error": "unauthorized"}, status=401)
        try:
            body = json.loads(raw.decode("utf-8"))
        except ValueError:
            return web.json_response({"error": "bad_request"}, status=400)
        status, payload = store(backend).apply(body)
        return web.json_response(payload, status=status)
    return post


settings_get = listing(lambda backend: backend.settings)
settings_post = applying(lambda backend: backend.settings)
clipboard_get = listing(lambda backend: backend.clipboard)
clipboard_post = applying(lambda backend: backend.clipboard)


class PersonaStore:
    """The personas of every account (by its bearer token), once a test seeded them."""

    ROUTES = [("GET", "/me/system-souls"), ("GET", "/me/preset-order"), ("GET", "/me/souls"),
              ("POST", "/me/souls"), ("PUT", "/me/souls/*"), ("DELETE", "/me/souls/*"),
              ("GET", "/me/active-soul"), ("PUT", "/me/active-soul")]

    def __init__(self):
        self.reset()

    def reset(self):
        self.enabled = False
        self.system = []
        self.order = None
        self.accounts = {}

    def seed(self, body):
        self.enabled = True
        self.system = list(body.get("system", []))
        self.order = body.get("presetOrder")
        self.accounts = {token: {"souls": list(account.get("souls", [])), "active": account.get("active")}
                         for token, account in body.get("accounts", {}).items()}

    def serves(self, method, path):
        return self.enabled and any(m == method and match(p, path) for m, p in self.ROUTES)

    def answer(self, request, raw):
        if not signed_in(request):
            return web.json_response({"error": "unauthorized"}, status=401)
        token = request.headers["Authorization"][len("Bearer "):]
        account = self.accounts.setdefault(token, {"souls": [], "active": None})
        method, path = request.method, request.path
        try:
            body = json.loads(raw.decode("utf-8")) if raw else None
        except ValueError:
            body = None
        if path == "/me/system-souls":
            return web.json_response({"souls": self.system})
        if path == "/me/preset-order":
            return web.json_response({} if self.order is None else {"ids": self.order})
        if path == "/me/active-soul":
            if method == "PUT":
                if not isinstance(body, dict) or "soulId" not in body:
                    return web.json_response({"error": "bad_request"}, status=400)
                account["active"] = body["soulId"]
                return web.json_response({"ok": True})
            return web.json_response({"soulId": account["active"]})
        souls = account["souls"]
        if path == "/me/souls":
            if method == "GET":
                return web.json_response({"souls": souls})
            if not isinstance(body, dict) or not isinstance(body.get("id"), str):
                return web.json_response({"error": "bad_request"}, status=400)
            if any(soul["id"] == body["id"] for soul in souls):
                return web.json_response({"error": "exists"}, status=409)
            souls.append(body)
            return web.json_response({"ok": True})
        soul_id = path[len("/me/souls/"):]
        index = next((i for i, soul in enumerate(souls) if soul["id"] == soul_id), None)
        if index is None:
            return web.json_response({"error": "not_found"}, status=404)
        if method == "DELETE":
            del souls[index]
        else:
            if not isinstance(body, dict):
                return web.json_response({"error": "bad_request"}, status=400)
            souls[index] = dict(body, id=soul_id)
        return web.json_response({"ok": True})


# Routes that keep the account's data between requests: (method, path) ->
# handler(request, backend, raw body) giving the answer.
STATEFUL = {
    ("GET", "/me/settings"): settings_get,
    ("POST", "/me/settings"): settings_post,
    ("GET", "/me/clipboard"): clipboard_get,
    ("POST", "/me/clipboard"): clipboard_post,
}


def multipart_parts(content_type, raw):
    """The parts of a multipart/form-data body as a server reads them (Python's e-mail parser)."""
    head = ("Content-Type: " + content_type + "\r\n\r\n").encode("utf-8")
    message = BytesParser(policy=email.policy.HTTP).parsebytes(head + raw)
    parts = []
    defects = len(message.defects)
    for part in message.iter_parts():
        defects += len(part.defects)
        payload = part.get_payload(decode=True) or b""
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "contentType": part.get_content_type() if part["content-type"] else None,
            "content": base64.b64encode(payload).decode("ascii"),
        })
    return parts, defects


def match(pattern, path):
    return pattern == path or (pattern.endswith("*") and path.startswith(pattern[:-1]))


def default_answer(method, path, raw):
    response = DEFAULTS.get((method, path))
    if response is None:
        # The longest matching prefix pattern.
        best = None
        for (m, p), candidate in DEFAULTS.items():
            if m == method and p.endswith("*") and match(p, path):
                if best is None or len(p) > len(best[0]):
                    best = (p, candidate)
        response = best[1] if best else None
    if callable(response):
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            body = None
        response = response(body)
    return response


class Backend:
    def __init__(self):
        self.scripts = {}  # (method, path) -> {"responses": [...], "repeat": bool}
        self.requests = []
        self.settings = SettingsStore()
        self.clipboard = ClipboardStore()
        self.personas = PersonaStore()
        self.voice_plan = {"steps": []}
        self.voice_connections = []
        self.gates = {}  # name -> asyncio.Event

    def gate(self, name):
        if name not in self.gates:
            self.gates[name] = asyncio.Event()
        return self.gates[name]

    def reset(self):
        for gate in self.gates.values():
            gate.set()
        self.gates = {}
        self.scripts.clear()
        self.requests.clear()
        self.settings.reset()
        self.clipboard.reset()
        self.personas.reset()
        self.voice_plan = {"steps": []}
        self.voice_connections = []

    def take(self, method, path, raw=b""):
        for (m, p), script in self.scripts.items():
            if m != method or not match(p, path):
                continue
            responses = script["responses"]
            if not responses:
                continue
            if len(responses) == 1 and script.get("repeat"):
                return responses[0]
            return responses.pop(0)
        if self.personas.serves(method, path):
            return None
        return default_answer(method, path, raw)


def body_bytes(plan):
    if "json" in plan:
        return json.dumps(plan["json"], ensure_ascii=False).encode("utf-8"), "application/json"
    if "bodyBase64" in plan:
        return base64.b64decode(plan["bodyBase64"]), "application/octet-stream"
    if "file" in plan:
        with open(plan["file"], "rb") as source:
            return source.read(), "application/octet-stream"
    if "body" in plan:
        return plan["body"].encode("utf-8"), "text/plain; charset=utf-8"
    return b"", None


def chunk_bytes(chunk):
    if "dataBase64" in chunk:
        return base64.b64decode(chunk["dataBase64"])
    return chunk.get("data", "").encode("utf-8")


def event_bytes(event):
    data = event.get("data", "")
    if not isinstance(data, str):
        data = json.dumps(data, ensure_ascii=False, separators=(",", ":"))
    lines = []
    if event.get("event"):
        lines.append("event: " + event["event"])
    lines.extend("data: " + line for line in data.split("\n"))
    return ("\n".join(lines) + "\n\n").encode("utf-8")


def event_writes(plan):
    """The writes of an "events" answer: [(delay ms, bytes)], cut at "splitAt"."""
    stream = b""
    starts = []  # (offset of the event's first byte, its delay)
    for event in plan["events"]:
        starts.append((len(stream), event.get("delayMs", 0)))
        stream += event_bytes(event)
    cuts = sorted({0, len(stream)} | {start for start, _ in starts}
                  | {n for n in plan.get("splitAt", []) if 0 < n < len(stream)})
    writes = []
    for begin, end in zip(cuts, cuts[1:]):
        delay = sum(d for start, d in starts if start == begin)
        writes.append((delay, stream[begin:end]))
    return writes


def stamp(record, size):
    record["writes"].append({"ns": time.monotonic_ns(), "bytes": size})


async def stream(request, record, plan, status, headers, writes, default_type):
    drop_after = plan.get("dropAfterChunks")
    response = web.StreamResponse(status=status, headers=headers)
    response.content_type = plan.get("contentType", default_type)
    await response.prepare(request)
    for index, (delay, data) in enumerate(writes):
        if drop_after is not None and index >= drop_after:
            break
        if delay:
            await asyncio.sleep(delay / 1000)
        await response.write(data)
        stamp(record, len(data))
    if drop_after is not None:
        # Let the client read what was sent, then reset the connection (no closing chunk).
        await asyncio.sleep(0.05)
        request.transport.abort()
        return response
    await response.write_eof()
    return response


async def answer(request, record, plan, backend):
    if plan.get("hold"):
        await backend.gate(plan["hold"]).wait()
    if plan.get("delayMs"):
        await asyncio.sleep(plan["delayMs"] / 1000)
    if plan.get("silence"):
        await asyncio.sleep(3600)
    if plan.get("drop"):
        request.transport.abort()
        return web.Response(status=500)  # never reaches the client
    status = plan.get("status", 200)
    headers = dict(plan.get("headers", {}))
    if "redirect" in plan:
        headers["Location"] = plan["redirect"]
        return web.Response(status=plan.get("status", 302), headers=headers)
    if "chunks" in plan:
        writes = [(chunk.get("delayMs", 0), chunk_bytes(chunk)) for chunk in plan["chunks"]]
        return await stream(request, record, plan, status, headers, writes, "text/event-stream")
    if "events" in plan:
        return await stream(request, record, plan, status, headers, event_writes(plan), "text/event-stream")
    body, content_type = body_bytes(plan)
    if "contentType" in plan:
        content_type = plan["contentType"]
    if content_type:
        headers["Content-Type"] = content_type
    if "truncate" in plan:
        response = web.StreamResponse(status=status, headers=headers)
        response.content_length = len(body)
        await response.prepare(request)
        await response.write(body[:plan["truncate"]])
        stamp(record, plan["truncate"])
        await asyncio.sleep(0.05)
        request.transport.abort()
        return response
    stamp(record, len(body))
    return web.Response(status=status, body=body, headers=headers)


def make_app(backend):
    async def control_script(request):
        script = await request.json()
        key = (script.get("method", "GET").upper(), script["path"])
        backend.scripts[key] = {"responses": list(script.get("responses", [])),
                                "repeat": bool(script.get("repeat", False))}
        return web.json_response({"ok": True})

    async def control_reset(request):
        backend.reset()
        return web.json_response({"ok": True})

    async def control_release(request):
        backend.gate((await request.json())["name"]).set()
        return web.json_response({"ok": True})

    async def control_personas(request):
        backend.personas.seed(await request.json())
        return web.json_response({"ok": True})

    async def control_requests(request):
        return web.json_response(backend.requests)

    async def serve(request):
        raw = await request.read()
        arrived = time.monotonic_ns()
        record = {
            "method": request.method,
            "path": request.path,
            "rawPath": request.raw_path,
            "query": request.query_string,
            "headers": {k.lower(): v for k, v in request.headers.items()},
            "body": base64.b64encode(raw).decode("ascii"),
            "arrivedNs": arrived,
            "writes": [],
        }
        content_type = request.headers.get("Content-Type", "")
        if content_type.lower().startswith("multipart/form-data"):
            record["parts"], record["partDefects"] = multipart_parts(content_type, raw)
        elif content_type.lower().startswith("application/json"):
            try:
                record["json"] = json.loads(raw.decode("utf-8"))
            except ValueError as error:  # UnicodeDecodeError is one
                record["jsonError"] = str(error)
        backend.requests.append(record)
        plan = backend.take(request.method, request.path, raw)
        if plan is not None:
            return await answer(request, record, plan, backend)
        stateful = STATEFUL.get((request.method, request.path))
        if backend.personas.serves(request.method, request.path):
            response = backend.personas.answer(request, raw)
        elif stateful is not None:
            response = stateful(request, backend, raw)
        else:
            response = web.json_response({"error": "not_found"}, status=404)
        stamp(record, len(response.body or b""))
        return response

    async def control_voice_plan(request):
        backend.voice_plan = await request.json()
        return web.json_response({"ok": True})

    async def control_voice_record(request):
        return web.json_response(backend.voice_connections)

    async def voice(request):
        record = {"headers": {k.lower(): v for k, v in request.headers.items()},
                  "frames": [], "closeCode": None, "ended": False}
        backend.voice_connections.append(record)
        plan = backend.voice_plan
        if plan.get("reject"):
            record["ended"] = True
            return web.json_response({"error": "unauthorized"}, status=plan["reject"])
        if plan.get("holdUpgradeMs"):
            # Held until the time is up or the client goes away (which does not end the handler).
            until = time.monotonic() + plan["holdUpgradeMs"] / 1000
            while time.monotonic() < until and request.transport is not None and not request.transport.is_closing():
                await asyncio.sleep(0.05)
            record["ended"] = True
            return web.json_response({"error": "unavailable"}, status=503)
        steps = plan.get("steps", [])
        # Answering a client's close frame is held back when the script still sends after it.
        holds_close = any(step.get("afterClientClose") for step in steps)
        ws = web.WebSocketResponse(autoclose=not holds_close)
        await ws.prepare(request)
        texts = {"count": 0}
        changed = asyncio.Event()

        async def read():
            async for message in ws:
                if message.type == web.WSMsgType.TEXT:
                    record["frames"].append({"kind": "text", "text": message.data})
                    texts["count"] += 1
                elif message.type == web.WSMsgType.BINARY:
                    record["frames"].append({"kind": "binary", "length": len(message.data)})
                changed.set()
            record["closeCode"] = ws.close_code
            changed.set()

        reader = asyncio.create_task(read())
        try:
            for step in steps:
                if "afterClientText" in step:
                    while texts["count"] < step["afterClientText"] and not reader.done():
                        changed.clear()
                        await changed.wait()
                if step.get("afterClientClose"):
                    await asyncio.shield(reader)
                if "delayMs" in step:
                    await asyncio.sleep(step["delayMs"] / 1000)
                if step.get("hold"):
                    # Or until the client goes away: a held step never keeps a closed connection.
                    released = asyncio.ensure_future(backend.gate(step["hold"]).wait())
                    await asyncio.wait([released, reader], return_when=asyncio.FIRST_COMPLETED)
                    released.cancel()
                if ws.closed:
                    break
                if "text" in step:
                    await ws.send_str(step["text"])
                if "json" in step:
                    await ws.send_str(json.dumps(step["json"], ensure_ascii=False))
                if "binary" in step:
                    await ws.send_bytes(bytes(step["binary"]))
                if "close" in step:
                    await ws.close(code=step["close"])
                    break
            if holds_close and not ws.closed:
                await ws.close()
        except (ConnectionError, RuntimeError):
            pass  # the client went away mid-script
        await reader
        record["ended"] = True
        return ws

    app = web.Application(client_max_size=256 * 1024 * 1024)
    app.router.add_post("/__control/script", control_script)
    app.router.add_post("/__control/reset", control_reset)
    app.router.add_get("/__control/requests", control_requests)
    app.router.add_post("/__control/release", control_release)
    app.router.add_post("/__control/personas", control_personas)
    app.router.add_post("/__control/voice", control_voice_plan)
    app.router.add_get("/__control/voice", control_voice_record)
    app.router.add_get("/voice/v1/", voice)
    app.router.add_route("*", "/{tail:.*}", serve)
    return app


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    backend = Backend()
    runner = web.AppRunner(make_app(backend), access_log=None)
    await runner.setup()
    # A silent answer must not hold up the exit for long.
    site = web.TCPSite(runner, "127.0.0.1", args.port, shutdown_timeout=0.2)
    await site.start()
    if args.tls_cert and args.tls_key:
        import ssl
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        tls_site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=context, shutdown_timeout=0.2)
        await tls_site.start()
        print(f"LISTENING-TLS {tls_site._server.sockets[0].getsockname()[1]}", flush=True)
    port = site._server.sockets[0].getsockname()[1]
    print(f"LISTENING {port}", flush=True)
    # Exit when the test that started us goes away (stdin closes).
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    await reader.read()
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
