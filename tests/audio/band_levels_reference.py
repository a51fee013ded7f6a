# The spectrum of the HUD's voice wave, written independently with numpy: the band layout in
# single precision as the analyser computes it, and the bands of a buffer through a textbook
# rfft (scaled by 2, with the normalised Hann window). Reads {"rates", "samples", "rate"} as JSON
# on stdin and prints {"layouts", "bands"}.
import json, sys
import numpy as np

def layout(rate):
    r = np.float32(rate)
    if not (np.isfinite(r) and r > 0):
        r, high, low = np.float32(48000), np.float32(5000), np.float32(500)
    else:
        h = np.float32(0.45) * r
        if h < 5000:
            high, low = h, np.float32(min(np.float32(0.5) * h, np.float32(500)))
        else:
            high, low = np.float32(5000), np.float32(500)
    bw = r / np.float32(1024)
    L = np.log2(low)
    S = np.log2(high) - L
    bands = []
    for i in range(13):
        flo = np.exp2(np.float32(i) * S / np.float32(13) + L)
        fhi = np.exp2(np.float32(i + 1) * S / np.float32(13) + L)
        lo = int(flo / bw)
        lo = 1 if lo < 2 else lo
        lo = min(lo, 510)
        hi = max(int(fhi / bw), lo + 1)
        hi = min(hi, 511)
        tilt = np.float32(9) * np.log2(np.sqrt(flo * fhi) / low)
        bands.append((lo, hi, float(tilt)))
    return bands

def bands(samples, rate):
    n = np.arange(1024)
    window = (0.8165 * (1.0 - np.cos(2.0 * np.pi * n / 1024))).astype(np.float32)
    x = np.asarray(samples[-1024:], dtype=np.float32) * window
    spectrum = 2.0 * np.fft.rfft(x.astype(np.float64))
    power = np.abs(spectrum[:512]) ** 2
    values = []
    for lo, hi, tilt in layout(rate):
        end = min(hi, 512)
        if lo >= end:
            values.append(0.0)
            continue
        v = np.sqrt(power[lo:end].mean() + 1e-12) / 256.0
        db = 20.0 * np.log10(max(v, 1e-6))
        values.append(float(min(max((db + tilt + 55.0) / 55.0, 0.0), 1.0)))
    return values

request = json.load(sys.stdin)
out = {"layouts": {str(rate): layout(rate) for rate in request["rates"]}}
out["bands"] = bands(request["samples"], request["rate"])
print(json.dumps(out))
