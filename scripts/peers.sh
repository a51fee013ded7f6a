# Test peers: the services tests and a headless run need. Sourced by scripts/test and scripts/run.
# Each peers_start_* function starts one service for this shell and its children and registers
# how to stop it; peers_stop_all stops everything started, in reverse order.

_peer_stoppers=()
peers_workdir=${peers_workdir:-$(mktemp -d /tmp/velor-peers.XXXXXX)}

peers_stop_all() {
    local i
    for (( i=${#_peer_stoppers[@]}-1; i>=0; i-- )); do
        eval "${_peer_stoppers[$i]}" >/dev/null 2>&1 || true
    done
    _peer_stoppers=()
    rm -rf "$peers_workdir"
}

# Waits up to $2 seconds for command $1 to succeed.
_peers_wait_for() {
    local tries=$(( ${2:-10} * 10 ))
    while (( tries-- > 0 )); do
        eval "$1" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# A virtual X display with a window manager (global keys, windows, clipboard).
peers_start_xvfb() {
    local display_number
    for display_number in $(seq 90 140); do
        [[ -e /tmp/.X11-unix/X$display_number || -e /tmp/.X$display_number-lock ]] && continue
        Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp +extension XInputExtension \
            +extension XTEST -noreset >"$peers_workdir/xvfb.log" 2>&1 &
        local pid=$!
        if _peers_wait_for "xdpyinfo -display :$display_number" 10; then
            export DISPLAY=":$display_number"
            _peer_stoppers+=("kill $pid")
            if command -v openbox >/dev/null; then
                openbox --sm-disable >"$peers_workdir/openbox.log" 2>&1 &
                _peer_stoppers+=("kill $!")
            fi
            return 0
        fi
        kill "$pid" 2>/dev/null || true
    done
    echo "peers: could not start Xvfb" >&2
    return 1
}
