#!/usr/bin/env bash
# Installs the Debian packages that building and testing bbsad need. Installs only what is
# missing, so it is quick to run again.
set -euo pipefail

packages=(
  g++ clang clang-format libclang-rt-14-dev cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenmpt-dev libsdl2-dev libx11-dev libncurses-dev xvfb
  tmux ncurses-bin strace
  openssh-server openssh-client inetutils-telnetd inetutils-telnet
  zlib1g-dev libpng-dev console-data fonts-pc libfreetype-dev xvfb xdotool
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg ansilove
  lld llvm lib32stdc++-12-dev libc6-dev-i386 dosbox
  wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 binaryen
  chromium firefox-esr nodejs pulseaudio pulseaudio-utils
  scdoc groff-base man-db python3 dpkg-dev lintian bash-completion
  g++-mingw-w64-x86-64-posix wine wine64
)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web page's tests drive the system's Chromium and Firefox through puppeteer-core, from the npm
# registry at the versions of the lock file; no browser is downloaded.
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends npm
fi
web_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
if [ ! -f "$web_tests/node_modules/.package-lock.json" ] ||
   ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.package-lock.json.bbsad"; then
  echo "setup: installing the web page tests' Node packages"
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$web_tests" --no-audit --no-fund --loglevel=error
  cp "$web_tests/package-lock.json" "$web_tests/node_modules/.package-lock.json.bbsad"
fi
