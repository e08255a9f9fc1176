#!/usr/bin/env bash
# Checks the package that scripts/package.sh made: lintian (no errors; its
# warnings and notes are printed), the AppStream metainfo and the desktop
# entry as the package holds them; then installs it with apt-get, plays the
# demo song with the installed program into a WAV file, and removes it again
# (also when a check fails).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh lintian appstream desktop-file-utils

debs=(build/varnel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "check-package: expected one build/varnel_*.deb (bash scripts/package.sh makes it)" >&2
  exit 1
fi
deb=$PWD/${debs[0]}
version=$(dpkg-deb --field "$deb" Version)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

work=$(mktemp -d)
remove_package() {
  if dpkg-query -W -f='${Status}' varnel 2>/dev/null | grep -q 'install ok installed'; then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q varnel >/dev/null
  fi
  rm -rf "$work"
}
trap remove_package EXIT

echo "check-package: lintian $deb"
lintian --fail-on error --display-info "$deb"

dpkg-deb --extract "$deb" "$work/contents"
echo "check-package: appstreamcli validate"
appstreamcli validate --no-net --strict "$work"/contents/usr/share/metainfo/*.metainfo.xml
echo "check-package: desktop-file-validate"
desktop-file-validate "$work"/contents/usr/share/applications/*.desktop

echo "check-package: apt-get install $deb"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$deb" >/dev/null
[ "$(/usr/bin/varnel --version)" = "varnel $version" ] ||
  { echo "check-package: varnel --version is not \"varnel $version\"" >&2; exit 1; }
man -w varnel >/dev/null

echo "check-package: varnel --headless /usr/share/varnel/demo.mid --output synth"
(cd "$work" && VARNEL_AUDIO_DRIVER=file JACK_NO_START_SERVER=1 \
  /usr/bin/varnel --headless /usr/share/varnel/demo.mid --output synth)
python3 - "$work/varnel.wav" <<'PY'
import array, sys, wave
with wave.open(sys.argv[1]) as w:
    samples = array.array("h", w.readframes(w.getnframes()))
peak = max(map(abs, samples), default=0)
print(f"check-package: {len(samples) // 2 / 48000:.1f} s of audio, peak {peak}")
sys.exit(0 if peak > 0 else "check-package: the demo song made no sound")
PY

echo "check-package: apt-get remove varnel"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q varnel >/dev/null
if [ -e /usr/bin/varnel ]; then
  echo "check-package: /usr/bin/varnel is still there after the package's removal" >&2
  exit 1
fi
echo "check-package: $(basename "$deb") passed"
