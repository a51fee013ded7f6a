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

# Waits up to $2 seconds for command $1 to succeed. The bounds are generous: on a busy machine a
# daemon may take a long time to come up, and each wait ends as soon as it does (asked every 50 ms:
# scripts/run waits for its virtual display before every start).
_peers_wait_for() {
    local tries=$(( ${2:-60} * 20 ))
    while (( tries-- > 0 )); do
        eval "$1" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}

# A virtual X display with a window manager (global keys, windows, clipboard). The display's
# programs run in sessions of their own (setsid), so that a terminal's Ctrl+C reaches only the
# program in the foreground, which then quits while its display is still there; peers_stop_all
# stops them after it. Started in the background of a script (no job control), such a program is
# no process group leader, so setsid runs it in place and $! is its own process id.
peers_start_xvfb() {
    local display_number
    for display_number in $(seq 90 140); do
        [[ -e /tmp/.X11-unix/X$display_number || -e /tmp/.X$display_number-lock ]] && continue
        setsid Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp +extension XInputExtension \
            +extension XTEST -noreset >"$peers_workdir/xvfb.log" 2>&1 &
        local pid=$!
        # Ends early when this server gives up (another one took the number meanwhile).
        _peers_wait_for "! kill -0 $pid || xdpyinfo -display :$display_number" 60
        if kill -0 "$pid" 2>/dev/null && xdpyinfo -display ":$display_number" >/dev/null 2>&1; then
            export DISPLAY=":$display_number"
            _peer_stoppers+=("kill $pid")
            if command -v openbox >/dev/null; then
                setsid openbox --sm-disable >"$peers_workdir/openbox.log" 2>&1 &
                _peer_stoppers+=("kill $!")
                # Tests start once it manages windows (it announces itself on the root window).
                _peers_wait_for "xprop -display :$display_number -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" 60 \
                    || echo "peers: openbox did not start managing windows" >&2
            fi
            return 0
        fi
        kill "$pid" 2>/dev/null || true
    done
    echo "peers: could not start Xvfb" >&2
    return 1
}

# A tray (trayer) on the display, to hold tray icons, in a session of its own like the display;
# nothing when trayer is not installed.
peers_start_tray() {
    command -v trayer >/dev/null || return 0
    setsid trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
        >"$peers_workdir/trayer.log" 2>&1 &
    _peer_stoppers+=("kill $!")
}

# A PulseAudio server of our own, in its own runtime folder so parallel runs never meet: a null
# output and pipe sources that behave like live microphones: a 440 Hz tone at half scale (the
# default input), tones that present themselves as a built-in, a USB and a Bluetooth microphone
# (fed in real time by pulse-tone-feeder.py), and "velor_pipe", which the tests feed with 16 kHz
# mono 16-bit audio. Exports PULSE_SERVER (every client of this shell talks to it) and
# VELOR_TEST_PULSE_PIPE (the pipe behind "velor_pipe").
peers_start_pulseaudio() {
    if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
        echo "peers: pulseaudio is not installed" >&2
        return 1
    fi
    local here
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    local dir="$peers_workdir/pulse"
    mkdir -p "$dir/runtime" "$dir/home" "$dir/state"
    chmod 700 "$dir/runtime"
    local socket="$dir/runtime/native"
    cat >"$dir/velor.pa" <<PA
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink sink_name=velor_null
load-module module-pipe-source source_name=velor_sine file=$dir/sine format=float32le rate=48000 channels=1 source_properties='device.description="Test Tone"'
load-module module-pipe-source source_name=velor_builtin file=$dir/builtin format=float32le rate=48000 channels=1 source_properties='device.bus=pci device.form_factor=internal device.description="Built-in Microphone"'
load-module module-pipe-source source_name=velor_usb file=$dir/usb format=float32le rate=44100 channels=1 source_properties='device.bus=usb device.description="USB Microphone"'
load-module module-pipe-source source_name=velor_bluetooth file=$dir/bluetooth format=float32le rate=16000 channels=1 source_properties='device.bus=bluetooth device.description="Bluetooth Headset"'
load-module module-pipe-source source_name=velor_pipe file=$dir/velor_pipe format=s16le rate=16000 channels=1
set-default-sink velor_null
set-default-source velor_sine
PA
    XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" PULSE_STATE_PATH="$dir/state" \
        pulseaudio -n -F "$dir/velor.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
        --use-pid-file=no --log-target=stderr >"$dir/pulseaudio.log" 2>&1 &
    local pid=$!
    if ! _peers_wait_for "pactl -s unix:$socket info" 60; then
        kill "$pid" 2>/dev/null || true
        echo "peers: PulseAudio did not start (see $dir/pulseaudio.log)" >&2
        tail -5 "$dir/pulseaudio.log" >&2 || true
        return 1
    fi
    _peer_stoppers+=("kill $pid")
    /usr/bin/python3 "$here/pulse-tone-feeder.py" "$dir/sine:48000:440:0.5" "$dir/builtin:48000:300:0.5" \
        "$dir/usb:44100:1000:0.5" "$dir/bluetooth:16000:500:0.5" >"$dir/feeder.log" 2>&1 &
    _peer_stoppers+=("kill $!")
    export PULSE_SERVER="unix:$socket"
    export VELOR_TEST_PULSE_PIPE="$dir/velor_pipe"
}

# A D-Bus session bus without service activation, its address in "$1/bus-address"; the rest of the
# arguments are the environment (VAR=value) it runs with.
_peers_private_bus() {
    local dir=$1
    shift
    # A bus that only routes: no service directories, so only the daemons started here answer.
    cp "$(dirname "${BASH_SOURCE[0]}")/../tests/support/private-bus.conf" "$dir/bus.conf" || return 1
    env "$@" dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile --print-address=3 \
        3>"$dir/bus-address" >"$dir/dbus.log" 2>&1 &
    _peer_stoppers+=("kill $!")
    if ! _peers_wait_for "test -s '$dir/bus-address'" 60; then
        echo "peers: could not start a private D-Bus session bus in $dir" >&2
        return 1
    fi
}

# A private D-Bus session bus with a throwaway, unlocked gnome-keyring on it: the secret service
# the keychain tests talk to. The daemons get their own runtime, data and config folders, so
# parallel runs never share a keyring and the user's own keyring is never touched. Exports
# DBUS_SESSION_BUS_ADDRESS and VELOR_TEST_KEYRING=1 (the tests only write to a keyring so marked).
peers_start_keyring() {
    local dir="$peers_workdir/keyring"
    mkdir -p "$dir/runtime" "$dir/data" "$dir/config" "$dir/cache"
    chmod 700 "$dir" "$dir/runtime"
    local -a private_env=(XDG_RUNTIME_DIR="$dir/runtime" XDG_DATA_HOME="$dir/data"
                          XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" HOME="$dir")

    # A session bus without service activation: nothing but the keyring started below can own the
    # secret service name, and a call that comes too early fails instead of starting another daemon.
    _peers_private_bus "$dir" "${private_env[@]}" || return 1
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus-address")

    # --unlock reads the password of the login keyring from stdin and creates it unlocked.
    printf 'velor-test-keyring' | env "${private_env[@]}" gnome-keyring-daemon --foreground --unlock \
        --components=secrets >"$dir/gnome-keyring.log" 2>&1 &
    local keyring_pid=$!
    _peer_stoppers+=("kill $keyring_pid")
    if ! _peers_wait_for "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'" 60 \
        || ! _peers_wait_for "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
            org.freedesktop.Secret.Service.ReadAlias string:default | grep -q collection/" 60; then
        echo "peers: could not start gnome-keyring (see $dir/gnome-keyring.log)" >&2
        return 1
    fi
    export VELOR_TEST_KEYRING=1
}

# Evolution Data Server (the source registry and the calendar factory) on a session bus of its own
# with private XDG folders, so calendar tests never touch the user's calendars. Tests find the bus
# in VELOR_TEST_EDS_BUS (they talk to it as their session bus) and the folders under
# VELOR_TEST_EDS_HOME.
peers_start_eds() {
    local registry=/usr/libexec/evolution-source-registry factory=/usr/libexec/evolution-calendar-factory
    if [[ ! -x $registry || ! -x $factory ]]; then
        echo "peers: evolution-data-server is not installed" >&2
        return 1
    fi
    local dir="$peers_workdir/eds"
    mkdir -p "$dir/runtime" "$dir/data" "$dir/config" "$dir/cache"
    chmod 700 "$dir" "$dir/runtime"
    local -a private_env=(XDG_RUNTIME_DIR="$dir/runtime" XDG_DATA_HOME="$dir/data"
                          XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" HOME="$dir"
                          GIO_USE_VFS=local GSETTINGS_BACKEND=memory)
    # No service activation: only the daemons started here answer.
    _peers_private_bus "$dir" "${private_env[@]}" || return 1
    local address
    address=$(head -n 1 "$dir/bus-address")
    # The factory opens the registry when it starts and nothing activates it on this bus: each
    # daemon owns its name before the next one starts.
    local name
    for name in org.gnome.evolution.dataserver.Sources5 org.gnome.evolution.dataserver.Calendar8; do
        if [[ $name == *Sources5 ]]; then
            env "${private_env[@]}" DBUS_SESSION_BUS_ADDRESS="$address" "$registry" >"$dir/registry.log" 2>&1 &
        else
            # Kept running: by default the factory quits a while after its last client went.
            env "${private_env[@]}" DBUS_SESSION_BUS_ADDRESS="$address" "$factory" --keep-running >"$dir/factory.log" 2>&1 &
        fi
        _peer_stoppers+=("kill $!")
        if ! _peers_wait_for "DBUS_SESSION_BUS_ADDRESS='$address' dbus-send --session --print-reply \
                --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
                string:$name | grep -q 'boolean true'" 60; then
            echo "peers: $name did not start (see $dir)" >&2
            return 1
        fi
    done
    export VELOR_TEST_EDS_BUS="$address" VELOR_TEST_EDS_HOME="$dir"
}
