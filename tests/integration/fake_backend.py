#!/usr/bin/python3
"""A scriptable stand-in for the Velor backend, for integration tests.

It listens on 127.0.0.1 (port 0 unless --port is given) and prints one line
"LISTENING <port>" on stdout when ready. Tests drive it through a control API
under /__control/ and talk to it like to the real service:

  POST /__control/script   {"method": "POST", "path": "/dictate",
                            "responses": [<response>, ...], "repeat": false}
      Queues responses for one route. Each request to the route takes the next
      response; with "repeat" the last one keeps answering. Paths match exactly
      (without the query) or, when they end in "*", by prefix.
  POST /__control/reset    forgets scripts and recorded requests
  GET  /__control/requests recorded requests, oldest first:
                           {"method", "path", "query", "headers" (lower-case
                           names), "body" (base64)}

A <response> is an object:
  status        HTTP status (default 200)
  headers       extra headers {name: value}
  json          a JSON body (sent with application/json)
  body          a text body;  bodyBase64: raw bytes
  chunks        a streamed body: [{"data": text | "dataBase64": b64,
                                   "delayMs": n}, ...] written one by one
  contentType   overrides the content type
  delayMs       wait before answering at all
  silence       true: accept the request and never answer (time-outs)
  dropAfterChunks  n: close the connection after n chunks (no clean end)
  redirect      a URL or path: answers 302 with Location

Routes without a script answer from the built-in table DEFAULTS (endpoint
areas add their defaults there), then from the stateful routes below, else
404 {"error": "not_found"}.

Stateful routes (reset with the rest):
  GET  /me/settings   the account's synchronised settings {"rev", "items": [{"key",
                      "value", "rev", "updatedAt"}]}
  POST /me/settings   applies a mutation {"mutationId", "changes": [{"key",
                      "value"}]}; answers {"rev", "applied", "rejected"}; a repeated
                      mutationId gets its first answer again
  Both answer 401 without "Authorization: Bearer ...". Every device of the test
  is one account.
"""

import argparse
import asyncio
import base64
import json
import sys
import time

from aiohttp import web

# Built-in answers for routes no test scripted: (method, path) -> response.
DEFAULTS = {
    ("GET", "/health"): {"status": 200, "json": {"ok": True}},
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


class Backend:
    def __init__(self):
        self.scripts = {}  # (method, path) -> {"responses": [...], "repeat": bool}
        self.requests = []
        self.settings = SettingsStore()

    def reset(self):
        self.scripts.clear()
        self.requests.clear()
        self.settings.reset()

    def take(self, method, path):
        for (m, p), script in self.scripts.items():
            if m != method:
                continue
            if p == path or (p.endswith("*") and path.startswith(p[:-1])):
                responses = script["responses"]
                if not responses:
                    continue
                if len(responses) == 1 and script.get("repeat"):
                    return responses[0]
                return responses.pop(0)
        return DEFAULTS.get((method, path))


def body_bytes(spec):
    if "json" in spec:
        return json.dumps(spec["json"], ensure_ascii=False).encode("utf-8"), "application/json"
    if "bodyBase64" in spec:
        return base64.b64decode(spec["bodyBase64"]), "application/octet-stream"
    if "body" in spec:
        return spec["body"].encode("utf-8"), "text/plain; charset=utf-8"
    return b"", None


def chunk_bytes(chunk):
    if "dataBase64" in chunk:
        return base64.b64decode(chunk["dataBase64"])
    return chunk.get("data", "").encode("utf-8")


async def answer(request, backend, spec):
    if spec.get("delayMs"):
        await asyncio.sleep(spec["delayMs"] / 1000)
    if spec.get("silence"):
        await asyncio.sleep(3600)
    status = spec.get("status", 200)
    headers = dict(spec.get("headers", {}))
    if "redirect" in spec:
        headers["Location"] = spec["redirect"]
        return web.Response(status=spec.get("status", 302), headers=headers)
    if "chunks" in spec:
        drop_after = spec.get("dropAfterChunks")
        response = web.StreamResponse(status=status, headers=headers)
        response.content_type = spec.get("contentType", "text/event-stream")
        await response.prepare(request)
        for index, chunk in enumerate(spec["chunks"]):
            if drop_after is not None and index >= drop_after:
                break
            if chunk.get("delayMs"):
                await asyncio.sleep(chunk["delayMs"] / 1000)
            await response.write(chunk_bytes(chunk))
        if drop_after is not None:
            # Let the client read what was sent, then reset the connection (no closing chunk).
            await asyncio.sleep(0.05)
            request.transport.abort()
            return response
        await response.write_eof()
        return response
    body, content_type = body_bytes(spec)
    if "contentType" in spec:
        content_type = spec["contentType"]
    response = web.Response(status=status, body=body, headers=headers)
    if content_type:
        response.headers["Content-Type"] = content_type
    return response


async def answer_stateful(request, backend, raw):
    if request.path != "/me/settings" or request.method not in ("GET", "POST"):
        return None
    if not request.headers.get("Authorization", "").startswith("Bearer "):
        return web.json_response({"error": "unauthorized"}, status=401)
    if request.method == "GET":
        return web.json_response(backend.settings.listing())
    try:
        body = json.loads(raw.decode("utf-8"))
    except ValueError:
        return web.json_response({"error": "bad_request"}, status=400)
    status, payload = backend.settings.apply(body)
    return web.json_response(payload, status=status)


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

    async def control_requests(request):
        return web.json_response(backend.requests)

    async def serve(request):
        raw = await request.read()
        backend.requests.append({
            "method": request.method,
            "path": request.path,
            "query": request.query_string,
            "headers": {k.lower(): v for k, v in request.headers.items()},
            "body": base64.b64encode(raw).decode("ascii"),
        })
        spec = backend.take(request.method, request.path)
        if spec is None:
            stateful = await answer_stateful(request, backend, raw)
            if stateful is not None:
                return stateful
            return web.json_response({"error": "not_found"}, status=404)
        return await answer(request, backend, spec)

    app = web.Application(client_max_size=256 * 1024 * 1024)
    app.router.add_post("/__control/script", control_script)
    app.router.add_post("/__control/reset", control_reset)
    app.router.add_get("/__control/requests", control_requests)
    app.router.add_route("*", "/{tail:.*}", serve)
    return app


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    backend = Backend()
    runner = web.AppRunner(make_app(backend), access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", args.port)
    await site.start()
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
