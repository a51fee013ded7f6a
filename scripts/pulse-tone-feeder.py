#!/usr/bin/python3
"""Feeds sine tones into PulseAudio pipe sources in real time, 10 ms at a time, the way a live
microphone delivers audio. A source nobody records from does not read its pipe: audio it would
not take is dropped (as a microphone nobody listens to), and the pipes are kept small so that a
recording never starts with more than a few tens of milliseconds of old audio.

Usage: pulse-tone-feeder.py FIFO:RATE:FREQUENCY:AMPLITUDE ...  (32-bit float mono)
"""
import array
import fcntl
import math
import os
import sys
import time

TICK = 0.01

feeds = []
for spec in sys.argv[1:]:
    path, rate, frequency, amplitude = spec.rsplit(":", 3)
    rate, frequency, amplitude = int(rate), float(frequency), float(amplitude)
    # One second of the tone: a whole number of periods for the test frequencies, so it loops.
    table = array.array("f", (amplitude * math.sin(2 * math.pi * frequency * i / rate) for i in range(rate)))
    fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, 16384)
    feeds.append({"fd": fd, "rate": rate, "table": table.tobytes() * 2, "position": 0, "written": 0})

start = time.monotonic()
tick = 0
while True:
    tick += 1
    due = tick * TICK
    for feed in feeds:
        # Whole frames up to now, so rates that are not a multiple of 100 stay exact.
        frames = int(due * feed["rate"]) - feed["written"]
        begin = feed["position"] * 4
        # Pieces of at most PIPE_BUF bytes are written whole or not at all, so frames stay
        # aligned; what the pipe cannot take now is dropped.
        for offset in range(0, frames * 4, 4096):
            try:
                os.write(feed["fd"], feed["table"][begin + offset:begin + min(frames * 4, offset + 4096)])
            except BlockingIOError:
                break
        feed["written"] += frames
        feed["position"] = (feed["position"] + frames) % feed["rate"]
    delay = start + due - time.monotonic()
    if delay > 0:
        time.sleep(delay)
